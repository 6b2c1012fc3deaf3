#pragma once

// The command line of tandrel-elf: one INPUT, "-o OUTPUT", and options that
// may stand before or after them (as in the GNU tools; "--" ends them).

#include <span>
#include <string>

#include "elf/convert.hpp"
#include "support/writer.hpp"

namespace tandrel {

enum class ConverterAction { convert, help, version };

struct ConverterOptions {
    ConverterAction action = ConverterAction::convert;
    std::string input;   // "-": standard input
    std::string output;  // "-": standard output; with split, a folder
    bool split = false;  // an archive becomes one file per member in the folder `output`
    ElfOptions elf;
};

// An unknown option, a missing or doubled argument, or options that do not
// go together: the run ends with a usage line and status 2.
struct ConverterUsageError {
    std::string message;
};

// `words` are the arguments after the program's name.
ConverterOptions parse_converter_command_line(std::span<const std::string> words);

void print_converter_help(Writer& out);
void print_converter_version(Writer& out);
// The one line that follows a usage error.
void print_converter_usage_line(Writer& out);

}  // namespace tandrel
