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

}  // namespace

Archive read_archive(std::span<const uint8_t> file) {
    if (file.size() < 3 || std::memcmp(file.data(), "LIB", 3) != 0)
        report_error("not a library archive: it does not start with \"LIB\"");
    if (file.size() < archive_header_size) report_error("the file ends before the archive version");
    if (file[3] != archive_version)
        report_error("archive version %u is not supported (only version %u can be read)", unsigned{file[3]},
                     unsigned{archive_version});

    ByteReader reader{file};
    Archive archive;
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

}  // namespace tandrel
