/*
 * Lays out a GNU ar archive and writes it front to back. The symbol index stands before the
 * members yet holds their offsets, so write_gnu_ar first works out the size of each part and the
 * start of each member, and only then puts bytes. Its checks come before the first put, so a
 * refused archive leaves no partial output. The sizes computed first and the padding written later
 * must agree, or the index points to the wrong places.
 */
#include "elf/ar_writer.hpp"

#include <array>
#include <cstring>
#include <limits>
#include <string_view>

#include "support/console.hpp"
#include "support/error.hpp"

namespace tandrel {

namespace {

constexpr std::string_view ar_magic = "!<arch>\n";
constexpr size_t header_size = 60;
constexpr size_t longest_short_name = 15;  // "NAME/" fills the 16 bytes of the name field

// The fields of a member header, each left-aligned and padded with blanks.
struct HeaderField {
    size_t offset;
    size_t width;
};
constexpr HeaderField name_field{0, 16};
constexpr HeaderField date_field{16, 12};
constexpr HeaderField owner_field{28, 6};
constexpr HeaderField group_field{34, 6};
constexpr HeaderField mode_field{40, 8};
constexpr HeaderField size_field{48, 10};
constexpr size_t end_field = 58;  // "`\n"

using Header = std::array<char, header_size>;

// Copies over the blanks already there, with no terminator. Text longer than the field is cut at
// its width, so it cannot run into the next one.
void put_field(Header& header, HeaderField field, std::string_view text) {
    std::memcpy(header.data() + field.offset, text.data(), text.size() < field.width ? text.size() : field.width);
}

void put_number(Header& header, HeaderField field, uint64_t value) {
    char digits[24];
    const size_t count = Writer::format_dec(digits, static_cast<int64_t>(value));
    put_field(header, field, std::string_view(digits, count));
}

// A header with only the name and the size: the one of the "//" table.
Header bare_header(std::string_view name, uint64_t size) {
    Header header;
    header.fill(' ');
    put_field(header, name_field, name);
    put_number(header, size_field, size);
    std::memcpy(header.data() + end_field, "`\n", 2);
    return header;
}

// A header dated 0, owned by 0:0, with the mode given.
Header dated_header(std::string_view name, std::string_view mode, uint64_t size) {
    Header header = bare_header(name, size);
    put_field(header, date_field, "0");
    put_field(header, owner_field, "0");
    put_field(header, group_field, "0");
    put_field(header, mode_field, mode);
    return header;
}

void put_header(Writer& out, const Header& header) { out.put(std::string_view(header.data(), header.size())); }

void put_big_endian(Writer& out, uint32_t value) {
    const char bytes[] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                          static_cast<char>(value)};
    out.put(std::string_view(bytes, sizeof bytes));
}

// Rounds up to an even size, as ar members start on even offsets: 19 becomes 20, and 20 stays.
uint64_t padded(uint64_t size) { return size + (size & 1); }

void check_member(const ArMember& member) {
    if (member.name.empty()) report_error("a member of a GNU ar archive needs a name");
    // The length 3 is given because a view made from the literal alone would end at its NUL.
    if (member.name.find_first_of(std::string_view("/\n\0", 3)) != std::string::npos)
        report_error("member name %s holds a byte a GNU ar archive cannot store (\"/\", a line end or NUL)",
                     shown(member.name).c_str());
    // A NUL ends each name in the index, so one inside a name would put later names out of step
    // with their offsets.
    for (const std::string& symbol : member.symbols)
        if (symbol.empty() || symbol.find('\0') != std::string::npos)
            report_error("member %s: symbol names in the index must be non-empty and hold no NUL byte",
                         shown(member.name).c_str());
}

}  // namespace

void write_gnu_ar(std::span<const ArMember> members, Writer& out) {
    for (const ArMember& member : members) check_member(member);

    // Sizes first, then where every member starts, then the bytes.
    uint64_t symbol_count = 0;
    uint64_t symbol_text = 0;
    std::string long_names;
    std::vector<std::string> member_names;
    member_names.reserve(members.size());
    for (const ArMember& member : members) {
        symbol_count += member.symbols.size();
        for (const std::string& symbol : member.symbols) symbol_text += symbol.size() + 1;
        if (member.name.size() > longest_short_name) {
            // The offset is taken before the name is appended. A first long name of 20 bytes
            // becomes "/0" and fills 22 bytes with its slash and line end, so the next becomes
            // "/22".
            member_names.push_back("/" + std::to_string(long_names.size()));
            long_names += member.name;
            long_names += "/\n";
        } else {
            member_names.push_back(member.name + "/");
        }
    }
    // The ar program writes an index whenever the archive holds objects, an
    // empty one when none of them defines a symbol, and none in an archive
    // of no members.
    const bool indexed = !members.empty();
    // A count, one offset per symbol, then the names with their NULs. For symbols main and f that
    // is 4 + 8 + 7 = 19, padded to 20; without long names the first member then starts at 8 + 60 +
    // 20 = 88.
    const uint64_t index_size = padded(4 + 4 * symbol_count + symbol_text);
    const uint64_t long_names_size = padded(long_names.size());

    uint64_t offset = ar_magic.size();
    if (indexed) offset += header_size + index_size;
    if (!long_names.empty()) offset += header_size + long_names_size;
    std::vector<uint32_t> starts;
    starts.reserve(members.size());
    for (const ArMember& member : members) {
        // Only the start must fit, so the last member may run past the limit. The test must
        // precede the cast, which would drop the high bits.
        if (offset > std::numeric_limits<uint32_t>::max())
            report_error("the archive passes 4 GiB, beyond the offsets its symbol index holds");
        starts.push_back(static_cast<uint32_t>(offset));
        offset += header_size + padded(member.bytes.size());
    }
    if (symbol_count > std::numeric_limits<uint32_t>::max())
        report_error("the archive's symbol index would hold more than 4294967295 symbols");

    out.put(ar_magic);
    if (indexed) {
        put_header(out, dated_header("/", "0", index_size));
        put_big_endian(out, static_cast<uint32_t>(symbol_count));
        // A member's start is repeated for each of its symbols. The names below go out in the same
        // order, since the nth offset belongs to the nth name.
        for (size_t i = 0; i < members.size(); ++i)
            for (size_t k = 0; k < members[i].symbols.size(); ++k) put_big_endian(out, starts[i]);
        for (const ArMember& member : members)
            for (const std::string& symbol : member.symbols) {
                out.put(symbol);
                out.put('\0');
            }
        if ((symbol_text & 1) != 0) out.put('\0');  // 4-byte fields above: the text alone sets the parity
    }
    if (!long_names.empty()) {
        put_header(out, bare_header("//", long_names_size));
        out.put(long_names);
        if ((long_names.size() & 1) != 0) out.put('\n');
    }
    for (size_t i = 0; i < members.size(); ++i) {
        const ArMember& member = members[i];
        // The size here leaves out the pad byte, unlike the sizes of the two tables above, which
        // include it.
        put_header(out, dated_header(member_names[i], "644", member.bytes.size()));
        out.put_made(std::string_view(reinterpret_cast<const char*>(member.bytes.data()), member.bytes.size()));
        if ((member.bytes.size() & 1) != 0) out.put('\n');
    }
}

}  // namespace tandrel
