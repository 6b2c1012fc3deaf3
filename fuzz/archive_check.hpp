#pragma once

// One fuzz iteration of the archive reader: any input, fresh state. Returns
// what went wrong, or an empty string when everything that must hold for any
// input held.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.hpp"
#include "support/byte_reader.hpp"
#include "support/error.hpp"
#include "support/writer.hpp"

namespace tandrel::fuzz {

// Version 2: each member's entry lies in the directory after the one before,
// and its object between the header and the directory; no two objects share
// a byte.
inline std::string check_version_2(std::span<const uint8_t> input, const Archive& archive) {
    ByteReader header{input, archive_header_size};
    const uint64_t directory = header.read_u32();
    uint64_t next_entry = directory;
    std::vector<std::pair<uint64_t, uint64_t>> objects;  // start, end
    for (const ArchiveMember& member : archive.members) {
        if (member.offset < next_entry || member.offset >= input.size()) return "an entry outside the directory";
        next_entry = member.offset + 1;
        const auto start = static_cast<uint64_t>(member.object.data() - input.data());
        if (member.object.data() < input.data() || start < archive_v2_header_size ||
            start + member.object.size() > directory)
            return "an object outside the space before the directory";
        if (!member.object.empty()) objects.emplace_back(start, start + member.object.size());
    }
    std::sort(objects.begin(), objects.end());
    for (size_t i = 1; i < objects.size(); ++i)
        if (objects[i].first < objects[i - 1].second) return "two objects share a byte";
    return {};
}

// An archive is refused with a message, or read into members that tile the
// file: each starts where the one before ended, its object lies inside it
// after its header, and the last ends at the end of the file (version 2: see
// check_version_2). Written again by the project's writer and read back, it
// gives the same members (unless a version 2 name is too long for version 1).
inline std::string check_archive_input(std::span<const uint8_t> input) {
    Archive archive;
    try {
        archive = read_archive(input);
    } catch (const InputError& error) {
        if (error.message.empty()) return "an error without a message";
        return {};
    }
    std::vector<NewMember> again;
    if (archive.version == 2) {
        if (std::string problem = check_version_2(input, archive); !problem.empty()) return problem;
        for (const ArchiveMember& member : archive.members) {
            if (member.name.size() > member_name_size) return {};
            again.push_back({member.name, member.timestamp, member.exports, member.object});
        }
    } else {
        uint64_t next = archive_header_size;
        for (const ArchiveMember& member : archive.members) {
            if (member.offset != next) return "a member does not start where the one before ended";
            const uint8_t* start = input.data() + member.offset;
            const uint64_t header = static_cast<uint64_t>(member.object.data() - start);
            if (header < member_least_header_size || member.object.data() < start) return "an object inside its header";
            if (member.name.size() > member_name_size) return "a name longer than its field";
            next = member.offset + header + member.object.size();
            if (next > input.size()) return "a member past the end of the file";
            again.push_back({member.name, member.timestamp, member.exports, member.object});
        }
        if (next != input.size()) return "the members do not reach the end of the file";
    }

    std::string text;
    Writer out = Writer::to_string(text);
    try {
        write_archive(again, out);
        out.flush();
    } catch (const InputError& error) {
        return "a member read could not be written: " + error.message;
    }
    const std::span<const uint8_t> rewritten(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    Archive reread;
    try {
        reread = read_archive(rewritten);
    } catch (const InputError& error) {
        return "the archive written again is refused: " + error.message;
    }
    if (reread.members.size() != archive.members.size()) return "written again, it holds another count of members";
    for (size_t i = 0; i < reread.members.size(); ++i) {
        const ArchiveMember& a = archive.members[i];
        const ArchiveMember& b = reread.members[i];
        if (a.name != b.name || a.timestamp != b.timestamp || a.exports != b.exports ||
            !std::equal(a.object.begin(), a.object.end(), b.object.begin(), b.object.end()))
            return "written again, a member reads back differently";
    }
    return {};
}

}  // namespace tandrel::fuzz
