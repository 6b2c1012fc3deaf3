#pragma once

// One fuzz iteration of the archive reader: any input, fresh state. Returns
// what went wrong, or an empty string when everything that must hold for any
// input held.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "archive/archive.hpp"
#include "support/error.hpp"
#include "support/writer.hpp"

namespace tandrel::fuzz {

// An archive is refused with a message, or read into members that tile the
// file: each starts where the one before ended, its object lies inside it
// after its header, and the last ends at the end of the file. Written again
// by the project's writer and read back, it gives the same members.
inline std::string check_archive_input(std::span<const uint8_t> input) {
    Archive archive;
    try {
        archive = read_archive(input);
    } catch (const InputError& error) {
        if (error.message.empty()) return "an error without a message";
        return {};
    }
    uint64_t next = archive_header_size;
    std::vector<NewMember> again;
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
