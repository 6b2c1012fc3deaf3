#pragma once

#include <string>

namespace tandrel {

// The one kind of failure: bad input (or a resource the run cannot get).
// Thrown by report_error, caught once by whoever runs the listing: the
// command line writes "*ERROR* : <message>" and exits 1, the fuzz harness
// simply goes on with the next input.
struct InputError {
    std::string message;
};

// Formats the message in the manner of printf and throws InputError.
// The message is never cut short: a long path is reported whole.
[[noreturn]] void report_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tandrel
