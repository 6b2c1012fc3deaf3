#include "librarian/librarian.hpp"

#include <cerrno>
#include <cstring>
#include <new>

#include "librarian/commands.hpp"
#include "librarian/options.hpp"
#include "support/error.hpp"

namespace tandrel {

namespace {

int run_command(const Invocation& invocation, Console& console) {
    switch (invocation.command) {
        case Command::help:
            print_help(console.out);
            return 0;
        case Command::version:
            print_version(console.out);
            return 0;
        case Command::list:
            return list_command(invocation, console);
        case Command::find:
            return find_command(invocation, console);
        case Command::extract:
            return extract_command(invocation, console);
        case Command::disasm:
            return disasm_command(invocation, console);
        case Command::create:
            return create_command(invocation, console);
    }
    return 1;
}

}  // namespace

int run_librarian(std::span<const std::string> words, Writer& out, Writer& err) {
    Console console{"tandrel-lib", out, err};
    try {
        Invocation invocation;
        try {
            invocation = parse_command_line(words);
        } catch (const UsageError& usage) {
            err.put("tandrel-lib: ");
            err.put(usage.message);
            err.put('\n');
            print_usage_line(err);
            err.flush();
            return 2;
        }
        const int status = run_command(invocation, console);
        out.flush();
        return status;
    } catch (const OutputFailed& failure) {
        // A reader that stopped reading (| head) is no error worth a message.
        if (failure.error_number != EPIPE)
            console.error("standard output", std::string("cannot write: ") + std::strerror(failure.error_number));
        return 1;
    } catch (const std::bad_alloc&) {
        out.flush();
        err.put("tandrel-lib: out of memory\n");
        err.flush();
        return 1;
    }
}

}  // namespace tandrel
