/*
 * Formats a message in two passes, one to measure and one to write, and throws it.
 */
#include "support/error.hpp"

#include <cstdarg>
#include <cstdio>

namespace tandrel {

void report_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up args; the second needs its own copy.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string message;
    if (length > 0) {
        // Room for vsnprintf's terminating null, cut off again below.
        message.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(message.data(), message.size(), format, again);
        message.resize(static_cast<size_t>(length));
    }
    va_end(again);
    throw InputError{std::move(message)};
}

}  // namespace tandrel
