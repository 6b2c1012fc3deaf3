#pragma once

// The command line of tandrel-lib: a command, options that may stand before
// or after the other arguments (as in the GNU tools; "--" ends them), and
// the arguments themselves.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/writer.hpp"

namespace tandrel {

enum class Command { list, extract, disasm, find, create, help, version };

struct Invocation {
    Command command = Command::help;
    bool json = false;                     // list --json
    std::optional<std::string> directory;  // extract -C DIR
    std::vector<std::string> arguments;    // after the command
};

// An unknown option, a command that does not take an option, or a missing
// argument: the run ends with a usage line and status 2.
struct UsageError {
    std::string message;
};

// `words` are the arguments after the program's name.
Invocation parse_command_line(std::span<const std::string> words);

void print_help(Writer& out);
void print_version(Writer& out);
// The one line that follows a usage error.
void print_usage_line(Writer& out);

}  // namespace tandrel
