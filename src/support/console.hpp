#pragma once

// Where a program's output and messages go, and how names are shown.

#include <functional>
#include <string>
#include <string_view>

#include "support/writer.hpp"

namespace tandrel {

struct Console {
    std::string_view program;  // the name that starts every message line, e.g. "tandrel-lib"
    Writer& out;               // standard output
    Writer& err;               // standard error

    // "PROGRAM: WHERE: MESSAGE" on standard error. What was written to
    // standard output before is flushed first, so that the two keep their
    // order on a terminal.
    void error(std::string_view where, std::string_view message);
    // The same with "warning: " before the message.
    void warning(std::string_view where, std::string_view message);
};

// Runs a program's work and returns its status. Output that cannot be
// written ends the run with status 1, with a line saying why (none for a
// reader that stopped reading, as `| head` does), and so does memory running
// out. A usage error is the caller's to catch inside `work`.
int run_guarded(Console& console, const std::function<int()>& work);

// A name as it is shown in text: bytes outside printable ASCII, the blank
// and the backslash as \xHH, so that a shown name is one word of the line.
std::string shown(std::string_view name);

// "ARCHIVE(NAME)", the way a member is named in messages and by find.
std::string member_place(std::string_view archive, std::string_view member_name);

// A JSON string of any bytes: quotes, backslashes and control characters
// escaped as JSON wants them, and bytes above 0x7F as \u00HH (the bytes read
// as Latin-1), so that the document is valid whatever a name holds.
void put_json_string(Writer& out, std::string_view bytes);

}  // namespace tandrel
