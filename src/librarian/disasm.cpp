// disasm: Tandrel's own listing of each member's object, made in this
// process on the same pipeline, with a fresh model for each member.
//
// Members are listed on two threads into buffers of their own and written
// out in archive order. A member whose listing outgrows its buffer is listed
// again when its turn comes, straight to the output.

#include <string>
#include <string_view>

#include "librarian/commands.hpp"
#include "librarian/selection.hpp"
#include "listing/document.hpp"
#include "object/object_reader.hpp"
#include "support/error.hpp"
#include "support/in_order.hpp"
#include "support/pod_vector.hpp"

namespace tandrel {

namespace {

// A member's listing as one of the two threads made it.
struct MemberListing {
    PodVector<char> text;
    std::string error;  // why the object was refused
    bool refused = false;
    bool too_long = false;  // past the buffer's bound: to be listed to the output
};

// How much of one member's listing waits in memory, and how many members'
// listings at most. Longer listings stream out instead.
constexpr uint64_t buffered_listing_bytes = uint64_t{8} << 20;
constexpr size_t members_ahead = 32;
constexpr size_t member_writer_bytes = size_t{64} << 10;
constexpr size_t member_text_bytes = size_t{128} << 10;

MemberListing list_into_memory(const ArchiveMember& member) {
    MemberListing listing;
    // Room for a typical member's listing from the start, in huge pages
    // that the members taken before have given back.
    listing.text.reserve(member_text_bytes);
    Writer out = Writer::to_memory(listing.text, member_writer_bytes);
    out.set_limit(buffered_listing_bytes);
    try {
        list_object(member.object, out);
        out.flush();
    } catch (const InputError& error) {
        listing = {};
        listing.refused = true;
        listing.error = error.message;
    } catch (const OutputLimitReached&) {
        listing = {};
        listing.too_long = true;
    }
    return listing;
}

}  // namespace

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

    if (members.size() == 1) {
        list_to_output(*members[0]);
        return status;
    }
    make_and_take_in_order<MemberListing>(
        members.size(), members_ahead, [&](size_t i) { return list_into_memory(*members[i]); },
        [&](size_t i, MemberListing& listing) {
            const ArchiveMember& member = *members[i];
            if (listing.refused) {
                refuse(member, listing.error);
            } else if (listing.too_long) {
                list_to_output(member);
            } else {
                put_header(member);
                console.out.put_made(std::string_view(listing.text.data(), listing.text.size()));
            }
        });
    return status;
}

}  // namespace tandrel
