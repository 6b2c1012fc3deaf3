#pragma once

// The command line of tandrel-match: a PROGRAM, one or more LIBRARY files,
// and options that may stand anywhere (as in the GNU tools; "--" ends
// them).

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "match/match.hpp"
#include "support/writer.hpp"

namespace tandrel {

enum class MatcherAction { match, help, version };
enum class ReportFormat { text, json, splat, segments, ld };

struct MatcherOptions {
    MatcherAction action = MatcherAction::match;
    ReportFormat format = ReportFormat::text;
    std::string program;
    std::vector<std::string> libraries;
    std::optional<uint32_t> base;  // a raw memory image loaded there
    MatchOptions match;
};

// An unknown option, a missing argument or a value out of range: the run
// ends with a usage line and status 2.
struct MatcherUsageError {
    std::string message;
};

// `words` are the arguments after the program's name.
MatcherOptions parse_matcher_command_line(std::span<const std::string> words);

void print_matcher_help(Writer& out);
void print_matcher_version(Writer& out);
// The one line that follows a usage error.
void print_matcher_usage_line(Writer& out);

}  // namespace tandrel
