// list: what each archive holds, from the member headers alone (the objects
// themselves are never read).

#include "archive/timestamp.hpp"
#include "librarian/commands.hpp"
#include "librarian/selection.hpp"
#include "support/error.hpp"

namespace tandrel {

namespace {

// Both widths are minimums: a longer name or size is written whole and pushes the rest of its line
// to the right.
constexpr size_t name_column = 8;
constexpr size_t size_column = 8;

// Takes four bits at a time from the top, so there are always eight digits: 0x1A0 gives
// 0x000001A0. `shift` must be signed, since the loop ends when it reaches -4.
std::string hex_word(uint32_t value) {
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) text.push_back("0123456789ABCDEF"[(value >> shift) & 15]);
    return text;
}

void put_padded(Writer& out, std::string_view text, size_t width) {
    out.put(text);
    for (size_t i = text.size(); i < width; ++i) out.put(' ');
}

// NAME  DATE  SIZE  EXPORT...
// A date out of range shows as its raw value, in the date's width.
void put_member_line(Writer& out, const ArchiveMember& member) {
    put_padded(out, shown(member.name), name_column);
    out.put("  ");
    const auto date = decode_timestamp(member.timestamp);
    // The raw form is 14 characters ("raw " and a ten-character hex word), so it gets five spaces
    // to reach 19 and the sizes stay in line.
    put_padded(out, date ? format_calendar_time(*date) : "raw " + hex_word(member.timestamp), 19);
    out.put("  ");
    const std::string size = std::to_string(member.object.size());
    // Sizes are aligned to the right: 1234 gets four spaces before it.
    for (size_t i = size.size(); i < size_column; ++i) out.put(' ');
    out.put(size);
    // Together with the space before each name this sets the first export two spaces from the size
    // and the others one apart. A member without exports ends its line at the size, with no
    // trailing space.
    if (!member.exports.empty()) out.put(' ');
    for (const std::string& name : member.exports) {
        out.put(' ');
        out.put(shown(name));
    }
    out.put('\n');
}

// {"archive": PATH, "version": 1 or 2, "members": [{"name": ..., "date": ..., ...}]}
void put_json_document(Writer& out, const LoadedArchive& loaded) {
    out.put("{\"archive\": ");
    put_json_string(out, loaded.path);
    out.put(", \"version\": ");
    out.put_dec(loaded.archive.version);
    out.put(", \"members\": [");
    bool first_member = true;
    for (const ArchiveMember& member : loaded.archive.members) {
        out.put(first_member ? "{\"name\": " : ", {\"name\": ");
        first_member = false;
        put_json_string(out, member.name);
        out.put(", \"date\": ");
        // A timestamp that holds no date gives null here; its number follows under "timestamp" in
        // either case.
        if (const auto date = decode_timestamp(member.timestamp)) {
            put_json_string(out, format_calendar_time(*date, 'T'));
        } else {
            out.put("null");
        }
        out.put(", \"timestamp\": ");
        out.put_dec(member.timestamp);
        out.put(", \"offset\": ");
        out.put_dec(static_cast<int64_t>(member.offset));
        out.put(", \"size\": ");
        out.put_dec(static_cast<int64_t>(member.object.size()));
        out.put(", \"exports\": [");
        for (size_t i = 0; i < member.exports.size(); ++i) {
            if (i != 0) out.put(", ");
            put_json_string(out, member.exports[i]);
        }
        out.put("]}");
    }
    // The only line break of the document, so with several archives each output line can be parsed
    // on its own.
    out.put("]}\n");
}

}  // namespace

int list_command(const Invocation& invocation, Console& console) {
    int status = 0;
    // Counts the archives asked for, not those that load, so a listing keeps its heading when the
    // other archive could not be read.
    const bool several = invocation.arguments.size() > 1;
    bool first = true;
    for (const std::string& path : invocation.arguments) {
        LoadedArchive loaded;
        try {
            loaded = load_archive(path);
        } catch (const InputError& error) {
            console.error(path, error.message);
            status = 1;
            // A failed archive is left out and the rest are still listed; status 1 remains to the
            // end.
            continue;
        }
        // The document carries the archive's path itself, so it needs no heading or blank line.
        if (invocation.json) {
            put_json_document(console.out, loaded);
            continue;
        }
        // Several archives: each under its name, as ls shows several folders.
        if (several) {
            if (!first) console.out.put('\n');
            console.out.put(path);
            console.out.put(":\n");
        }
        // Cleared only once a listing is about to be written, so an unreadable first archive does
        // not leave a blank line at the top.
        first = false;
        for (const ArchiveMember& member : loaded.archive.members) put_member_line(console.out, member);
    }
    return status;
}

}  // namespace tandrel
