/*
 * Takes the command line from its words to an exit status. The words are parsed into an
 * Invocation, and its command picks the function that runs and whose status is returned. Both
 * steps happen inside run_guarded, on one Console that holds the two writers. A usage error is
 * caught before any command starts and gives status 2, apart from the 0 or 1 of the commands.
 */
#include "librarian/librarian.hpp"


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
    // Reached only if `command` holds a value that no case names.
    return 1;
}

}  // namespace

int run_librarian(std::span<const std::string> words, Writer& out, Writer& err) {
    Console console{"tandrel-lib", out, err};
    return run_guarded(console, [&] {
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
        return run_command(invocation, console);
    });
}

}  // namespace tandrel
