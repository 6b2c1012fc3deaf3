/*
 * Serialises members into one library archive. The list is checked in full first, so a rejected
 * member stops the run before anything is put out. The length stored in a header is computed by
 * one function and the header's bytes are written by another, so a change to the layout has to be
 * made in both.
 */
#include <limits>

#include "archive/archive.hpp"
#include "support/error.hpp"

namespace tandrel {

namespace {

inline constexpr size_t export_name_limit = 255;  // one length byte; 0 ends the list

void put_u32(Writer& out, uint32_t value) {
    // Lowest byte first: 0x01020304 goes out as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint64_t header_length(const NewMember& member) {
    uint64_t length = member_least_header_size;
    for (const std::string& name : member.exports) length += 1 + name.size();
    return length;
}

}  // namespace

void check_new_member(const NewMember& member) {
    if (member.name.size() > member_name_size)
        report_error("member name \"%s\" is longer than %zu bytes", member.name.c_str(), member_name_size);
    for (const std::string& name : member.exports) {
        // Its length byte would be 0, which ends the list early.
        if (name.empty()) report_error("an exported symbol with an empty name cannot be listed in an archive");
        if (name.size() > export_name_limit)
            report_error("an exported name of %zu bytes is longer than an archive allows (%zu)", name.size(),
                         export_name_limit);
    }
    constexpr uint64_t limit = std::numeric_limits<uint32_t>::max();
    const uint64_t header = header_length(member);
    // Testing the header first keeps the subtraction from wrapping. Passing both tests means
    // header plus object fits 32 bits, so the casts in write_archive lose nothing.
    if (header > limit || limit - header < member.object.size())
        report_error("an object of %zu bytes is too large for an archive member", member.object.size());
}

void write_archive(std::span<const NewMember> members, Writer& out) {
    for (const NewMember& member : members) check_new_member(member);
    out.put("LIB");
    out.put(static_cast<char>(archive_version));
    for (const NewMember& member : members) {
        const auto header = static_cast<uint32_t>(header_length(member));
        std::string name = member.name;
        // Only ever pads: check_new_member has refused longer names.
        name.resize(member_name_size, ' ');
        out.put(name);
        put_u32(out, member.timestamp);
        put_u32(out, header);
        put_u32(out, static_cast<uint32_t>(header + member.object.size()));
        for (const std::string& exported : member.exports) {
            out.put(static_cast<char>(exported.size()));
            out.put(exported);
        }
        out.put('\0');
        out.put(std::string_view(reinterpret_cast<const char*>(member.object.data()), member.object.size()));
    }
}

}  // namespace tandrel
