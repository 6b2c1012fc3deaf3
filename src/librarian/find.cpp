// find: the members that export a symbol, from the member headers alone.

#include "librarian/commands.hpp"
#include "librarian/selection.hpp"
#include "support/error.hpp"

namespace tandrel {

// The last argument is the symbol and those before it are archives. parse_command_line has made
// sure of at least two, so back() is valid and the loop has an archive to read.
int find_command(const Invocation& invocation, Console& console) {
    const std::string& symbol = invocation.arguments.back();
    bool damaged = false;
    bool found = false;
    for (size_t i = 0; i + 1 < invocation.arguments.size(); ++i) {
        const std::string& path = invocation.arguments[i];
        LoadedArchive loaded;
        try {
            loaded = load_archive(path);
        } catch (const InputError& error) {
            console.error(path, error.message);
            damaged = true;
            continue;
        }
        for (const ArchiveMember& member : loaded.archive.members) {
            for (const std::string& name : member.exports) {
                if (name != symbol) continue;
                console.out.put(member_place(path, member.name));
                console.out.put('\n');
                found = true;
                // One line per member, even if its exports held the name twice.
                break;
            }
        }
    }
    // Matches from readable archives are still printed when another archive fails, but the status
    // is then 1, as it is when nothing matches.
    return found && !damaged ? 0 : 1;
}

}  // namespace tandrel
