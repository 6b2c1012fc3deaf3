// disasm: Tandrel's own listing of each member's object, made in this
// process on the same pipeline, with a fresh model for each member, and
// written straight to the output in archive order.

#include <string>
#include <string_view>

#include "librarian/commands.hpp"
#include "librarian/selection.hpp"
#include "listing/document.hpp"
#include "object/object_reader.hpp"
#include "support/error.hpp"

namespace tandrel {

int disasm_command(const Invocation& invocation, Console& console) {
    const std::string& path = invocation.arguments[0];
    const std::span<const std::string> names = std::span(invocation.arguments).subspan(1);
    const std::optional<Selection> selection = select_from_arguments(invocation.arguments, console);
    if (!selection) return 1;
    const std::vector<const ArchiveMember*>& members = selection->members;
    // One member asked for by name: its listing alone, ready to assemble.
    const bool headed = !(names.size() == 1 && members.size() == 1);
    int status = 0;
    const auto put_header = [&](const ArchiveMember& member) {
        if (!headed) return;
        console.out.put("; member ");
        console.out.put(shown(member.name));
        console.out.put('\n');
    };
    const auto refuse = [&](const ArchiveMember& member, const std::string& message) {
        console.error(member_place(path, member.name), message);
        status = 1;
    };
    const auto list_to_output = [&](const ArchiveMember& member) {
        try {
            // The object is read once on its own first, so that a member
            // Tandrel refuses leaves not even its header line behind; the
            // listing itself streams out, however long it is.
            read_exported_names(member.object);
            put_header(member);
            list_object(member.object, console.out);
        } catch (const InputError& error) {
            refuse(member, error.message);
        }
    };

    for (const ArchiveMember* member : members) list_to_output(*member);
    return status;
}

}  // namespace tandrel
