#include <algorithm>
#include <cstring>

#include "archive/archive.hpp"
#include "support/byte_reader.hpp"
#include "support/error.hpp"

namespace tandrel {

namespace {

unsigned long long ull(uint64_t value) { return value; }

std::string stored_name(std::span<const uint8_t> field) {
    size_t length = field.size();
    while (length > 0 && (field[length - 1] == ' ' || field[length - 1] == '\0')) --length;
    return std::string(reinterpret_cast<const char*>(field.data()), length);
}

// The export list fills the header from its 20th byte up to the header's
// end: names of one length byte and that many bytes, then a zero byte.
std::vector<std::string> read_exports(std::span<const uint8_t> list, uint64_t member_offset) {
    std::vector<std::string> names;
    size_t at = 0;
    for (;;) {
        if (at == list.size())
            report_error("member at offset 0x%llX: the export list runs to the end of the header without its ending "
                         "zero byte",
                         ull(member_offset));
        const uint8_t length = list[at++];
        if (length == 0) break;
        if (list.size() - at < length)
            report_error("member at offset 0x%llX: the export name at offset 0x%llX runs past the header",
                         ull(member_offset), ull(member_offset + member_fixed_header_size + at - 1));
        names.emplace_back(reinterpret_cast<const char*>(list.data() + at), length);
        at += length;
    }
    if (at != list.size())
        report_error("member at offset 0x%llX: %llu bytes follow the end of the export list inside the header",
                     ull(member_offset), ull(list.size() - at));
    return names;
}

// Version 1: members one after the other up to the end of the file, each a
// header (name, timestamp, header and member lengths, export list) and its
// object.
Archive read_version_1(std::span<const uint8_t> file) {
    ByteReader reader{file};
    Archive archive;
    archive.version = 1;
    uint64_t offset = archive_header_size;
    while (offset < file.size()) {
        const uint64_t remaining = file.size() - offset;
        if (remaining < member_fixed_header_size)
            report_error("member at offset 0x%llX: the file ends inside the member's header (%llu of its %u bytes)",
                         ull(offset), ull(remaining), member_fixed_header_size);
        // The fixed part of the header is there whole: these reads stay inside it.
        reader.pos = offset + member_name_size;
        const uint32_t timestamp = reader.read_u32();
        const uint32_t header_length = reader.read_u32();
        const uint32_t member_length = reader.read_u32();
        if (header_length < member_least_header_size)
            report_error("member at offset 0x%llX: header length %u is below %u, the least a header takes",
                         ull(offset), header_length, member_least_header_size);
        if (member_length < header_length)
            report_error("member at offset 0x%llX: member length %u is less than its header length %u", ull(offset),
                         member_length, header_length);
        if (remaining < member_length)
            report_error("member at offset 0x%llX: member length %u runs past the end of the file (%llu bytes remain)",
                         ull(offset), member_length, ull(remaining));

        const auto member = file.subspan(static_cast<size_t>(offset), member_length);
        ArchiveMember entry;
        entry.name = stored_name(member.first(member_name_size));
        entry.timestamp = timestamp;
        entry.offset = offset;
        entry.exports = read_exports(member.subspan(member_fixed_header_size, header_length - member_fixed_header_size),
                                     offset);
        entry.object = member.subspan(header_length);
        archive.members.push_back(std::move(entry));
        offset += member_length;
    }
    return archive;
}

// Version 2: "LIB", 2, the u32 offset and u32 length of the directory, which
// ends the file; the objects stand anywhere between the header and the
// directory, in any order, with or without bytes between them. The directory
// is one entry per member, back to back up to its end:
//
//   u32 object offset (from the start of the file), u32 object length,
//   u32 timestamp (as in version 1),
//   u8 name length, the name, one byte more,
//   u8 count of export items, then that many items, each:
//     u16 (meaning unknown), u8 name length, the name, one byte more, u8.
//
// The count before the items says how many follow. What the u16, the byte
// after each name and each item's last byte mean is not known (the last is
// described only as "a count for the next item", which the count before the
// items already gives): they are read past, never checked and not kept.
// Names keep their bytes as stated, less trailing blanks and NUL bytes as in
// version 1, and may be longer than 8 bytes.
//
// A member's offset is that of its directory entry: that is where most damage
// lies, and it tells members apart where two empty objects share an offset.
// Refused: a directory outside the file or followed by more bytes, an entry
// cut short by the directory's end, an object that does not lie between the
// header and the directory, an export with an empty name, and objects that
// share a byte (each member owns its object).

struct DirectoryReader {
    ByteReader reader;       // over the directory alone
    uint64_t directory = 0;  // offset of the directory in the file
    uint64_t entry = 0;      // offset of the entry being read, in the file

    // The next `size` bytes of the entry, which hold its `part`, are inside
    // the directory.
    void need(uint64_t size, const char* part, unsigned number = 0) const {
        if (reader.file.size() - reader.pos >= size) return;
        const uint64_t end = directory + reader.file.size();
        if (number == 0)
            report_error("directory entry at offset 0x%llX: the directory ends at offset 0x%llX, inside the entry's %s",
                         ull(entry), ull(end), part);
        report_error("directory entry at offset 0x%llX: the directory ends at offset 0x%llX, inside the entry's %s %u",
                     ull(entry), ull(end), part, number);
    }
    // A name: its length byte, its bytes and the byte after them.
    std::span<const uint8_t> name(const char* part, unsigned number = 0) {
        need(1, part, number);
        const auto length = static_cast<uint8_t>(reader.read_u8());
        need(uint64_t{length} + 1, part, number);
        const auto bytes = reader.read_block(length);
        reader.skip(1);
        return bytes;
    }
};

uint64_t object_offset(std::span<const uint8_t> file, const ArchiveMember& member) {
    return static_cast<uint64_t>(member.object.data() - file.data());
}

// No byte of the file belongs to two objects. The objects are taken in the
// order of their offsets; each is checked against the one of those before it
// that reaches furthest. Of two that overlap, the later entry is reported.
void check_no_overlap(std::span<const uint8_t> file, const std::vector<ArchiveMember>& members) {
    std::vector<size_t> order;
    for (size_t i = 0; i < members.size(); ++i)
        if (!members[i].object.empty()) order.push_back(i);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const uint64_t at_a = object_offset(file, members[a]);
        const uint64_t at_b = object_offset(file, members[b]);
        return at_a != at_b ? at_a < at_b : a < b;
    });
    const ArchiveMember* furthest = nullptr;
    uint64_t furthest_end = 0;
    for (const size_t index : order) {
        const ArchiveMember& member = members[index];
        const uint64_t start = object_offset(file, member);
        if (furthest != nullptr && start < furthest_end) {
            const bool later = member.offset > furthest->offset;
            const ArchiveMember& blamed = later ? member : *furthest;
            const ArchiveMember& other = later ? *furthest : member;
            report_error("directory entry at offset 0x%llX: its object of %llu bytes at offset 0x%llX overlaps the "
                         "object of the directory entry at offset 0x%llX (%llu bytes at offset 0x%llX)",
                         ull(blamed.offset), ull(blamed.object.size()), ull(object_offset(file, blamed)),
                         ull(other.offset), ull(other.object.size()), ull(object_offset(file, other)));
        }
        if (start + member.object.size() > furthest_end) {
            furthest = &member;
            furthest_end = start + member.object.size();
        }
    }
}

Archive read_version_2(std::span<const uint8_t> file) {
    if (file.size() < archive_v2_header_size)
        report_error("the file ends inside the version 2 archive header (%llu of its %llu bytes)", ull(file.size()),
                     ull(archive_v2_header_size));
    ByteReader header{file, archive_header_size};
    const uint32_t directory_offset = header.read_u32();
    const uint32_t directory_length = header.read_u32();
    if (directory_offset < archive_v2_header_size)
        report_error("the directory offset 0x%X lies inside the archive's %llu-byte header", directory_offset,
                     ull(archive_v2_header_size));
    if (directory_offset > file.size() || file.size() - directory_offset < directory_length)
        report_error("the directory of %u bytes at offset 0x%X runs past the end of the file (%llu bytes)",
                     directory_length, directory_offset, ull(file.size()));
    const uint64_t directory_end = uint64_t{directory_offset} + directory_length;
    if (directory_end != file.size())
        report_error("%llu bytes follow the end of the directory at offset 0x%llX", ull(file.size() - directory_end),
                     ull(directory_end));

    Archive archive;
    archive.version = 2;
    DirectoryReader directory{ByteReader{file.subspan(directory_offset, directory_length)}, directory_offset};
    while (!directory.reader.at_end()) {
        ArchiveMember member;
        member.offset = directory_offset + directory.reader.pos;
        directory.entry = member.offset;
        directory.need(12, "object offset, length and timestamp");
        const uint32_t object_at = directory.reader.read_u32();
        const uint32_t object_length = directory.reader.read_u32();
        member.timestamp = directory.reader.read_u32();
        member.name = stored_name(directory.name("name"));
        directory.need(1, "export count");
        const auto count = static_cast<uint8_t>(directory.reader.read_u8());
        for (unsigned item = 1; item <= count; ++item) {
            directory.need(2, "export", item);
            directory.reader.skip(2);
            const auto name = directory.name("export", item);
            directory.need(1, "export", item);
            directory.reader.skip(1);
            if (name.empty())
                report_error("directory entry at offset 0x%llX: export %u has an empty name", ull(member.offset), item);
            member.exports.emplace_back(reinterpret_cast<const char*>(name.data()), name.size());
        }

        if (object_at < archive_v2_header_size)
            report_error("directory entry at offset 0x%llX: its object at offset 0x%X starts inside the archive's "
                         "%llu-byte header",
                         ull(member.offset), object_at, ull(archive_v2_header_size));
        if (object_at > file.size() || file.size() - object_at < object_length)
            report_error("directory entry at offset 0x%llX: its object of %u bytes at offset 0x%X runs past the end "
                         "of the file (%llu bytes)",
                         ull(member.offset), object_length, object_at, ull(file.size()));
        if (object_at > directory_offset || directory_offset - object_at < object_length)
            report_error("directory entry at offset 0x%llX: its object of %u bytes at offset 0x%X runs past the "
                         "start of the directory at offset 0x%X",
                         ull(member.offset), object_length, object_at, directory_offset);
        member.object = file.subspan(object_at, object_length);
        archive.members.push_back(std::move(member));
    }
    check_no_overlap(file, archive.members);
    return archive;
}

}  // namespace

Archive read_archive(std::span<const uint8_t> file) {
    if (file.size() < 3 || std::memcmp(file.data(), "LIB", 3) != 0)
        report_error("not a library archive: it does not start with \"LIB\"");
    if (file.size() < archive_header_size) report_error("the file ends before the archive version");
    if (file[3] == 1) return read_version_1(file);
    if (file[3] == 2) return read_version_2(file);
    report_error("archive version %u is not supported (only versions 1 and 2 can be read)", unsigned{file[3]});
}

}  // namespace tandrel
