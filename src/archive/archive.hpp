#pragma once

// Library archives ("LIB" files): many LNK objects in one file, each member
// with an 8-byte name, a packed date and the names of the symbols its object
// exports, so that a linker can pick members without reading the objects.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/writer.hpp"

namespace tandrel {

inline constexpr uint8_t archive_version = 1;          // the version write_archive writes
inline constexpr size_t archive_header_size = 4;          // "LIB" and the version byte
inline constexpr size_t archive_v2_header_size = 12;      // and the directory's offset and length
inline constexpr size_t member_name_size = 8;             // blank-padded
inline constexpr uint32_t member_fixed_header_size = 20;  // name, timestamp, two lengths
// The fixed part and the zero byte that ends an empty export list.
inline constexpr uint32_t member_least_header_size = member_fixed_header_size + 1;

// One member as the reader found it. The object is a view into the bytes of
// the archive, which must outlive it.
struct ArchiveMember {
    std::string name;  // stored bytes without the trailing blanks and NUL bytes
    uint32_t timestamp = 0;
    // Where the member's record starts in the archive: in version 1 the
    // member's first byte (its header), in version 2 its directory entry.
    uint64_t offset = 0;
    std::vector<std::string> exports;
    std::span<const uint8_t> object;
};

struct Archive {
    uint8_t version = archive_version;  // as the file states it: 1 or 2
    std::vector<ArchiveMember> members;
};

// Reads and checks a whole archive of version 1 or 2 held in memory. Every
// offset and length in it is untrusted: anything wrong throws InputError with
// a message that names the offset of the member (version 1) or directory
// entry (version 2) at fault, before any member is handed out.
Archive read_archive(std::span<const uint8_t> file);

// A member to be written: the name (at most 8 bytes) is padded with blanks.
struct NewMember {
    std::string name;
    uint32_t timestamp = 0;
    std::vector<std::string> exports;  // each 1 to 255 bytes
    std::span<const uint8_t> object;
};

// Throws InputError when the member cannot be stored: a name longer than 8
// bytes, an export name that is empty or longer than 255 bytes, or a member
// whose length does not fit in 32 bits.
void check_new_member(const NewMember& member);

// Writes a version 1 archive of the members, in their order. Every member is
// checked before anything is written.
void write_archive(std::span<const NewMember> members, Writer& out);

}  // namespace tandrel
