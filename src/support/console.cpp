/*
 * Builds message lines for standard error, turns failures of a run into exit statuses, and escapes
 * raw bytes for plain text and JSON. Errors and warnings share one path, which flushes standard
 * output and then sends one finished line. Member names pass through the text escaping before they
 * are put between parentheses; the archive's name is used as given.
 */
#include "support/console.hpp"

#include <cerrno>
#include <cstring>
#include <new>

namespace tandrel {

namespace {

constexpr const char* hex_digits = "0123456789ABCDEF";

void put_line(Console& console, std::string_view where, std::string_view kind, std::string_view message) {
    // Outside the try below: a failure of standard output reaches the caller, while one of
    // standard error is dropped.
    console.out.flush();
    std::string line(console.program);
    line.append(": ");
    line.append(where);
    line.append(": ");
    line.append(kind);
    line.append(message);
    line.push_back('\n');
    console.err.put(line);
    try {
        console.err.flush();
    } catch (const OutputFailed&) {
        // Standard error is gone: there is nowhere left to say so.
    }
}

}  // namespace

void Console::error(std::string_view where, std::string_view message) { put_line(*this, where, "", message); }

int run_guarded(Console& console, const std::function<int()>& work) {
    try {
        const int status = work();
        // Flushed inside the try, so that a failure to write the last buffered bytes gives status
        // 1 instead of the work's own status.
        console.out.flush();
        return status;
    } catch (const OutputFailed& failure) {
        if (failure.error_number != EPIPE)
            console.error("standard output", std::string("cannot write: ") + std::strerror(failure.error_number));
        return 1;
    } catch (const std::bad_alloc&) {
        console.out.flush();
        std::string line(console.program);
        line.append(": out of memory\n");
        console.err.put(line);
        console.err.flush();
        return 1;
    }
}

void Console::warning(std::string_view where, std::string_view message) {
    put_line(*this, where, "warning: ", message);
}

std::string shown(std::string_view name) {
    std::string text;
    text.reserve(name.size());
    for (const char c : name) {
        // Plain char may be signed; unsigned, 0xE9 stays 233 and its high half indexes hex_digits
        // within range.
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so an escape can't be confused with the same characters in
        // a name: "a b" gives a\x20b, and a backslash gives \x5C.
        if (byte > 0x20 && byte < 0x7F && c != '\\') {
            text.push_back(c);
        } else {
            text.append("\\x");
            text.push_back(hex_digits[byte >> 4]);
            text.push_back(hex_digits[byte & 15]);
        }
    }
    return text;
}

std::string member_place(std::string_view archive, std::string_view member_name) {
    std::string place(archive);
    place.push_back('(');
    place.append(shown(member_name));
    place.push_back(')');
    return place;
}

void put_json_string(Writer& out, std::string_view bytes) {
    out.put('"');
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.put('\\');
            out.put(c);
        } else if (byte >= 0x20 && byte < 0x7F) {
            out.put(c);
        } else if (c == '\n') {
            out.put("\\n");
        } else if (c == '\t') {
            out.put("\\t");
        } else {
            const char escape[] = {'\\', 'u', '0', '0', hex_digits[byte >> 4], hex_digits[byte & 15]};
            out.put(std::string_view(escape, sizeof escape));
        }
    }
    out.put('"');
}

}  // namespace tandrel
