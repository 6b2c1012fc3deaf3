#pragma once

// Writes library archives byte by byte for tests and the fuzz corpus, with
// every length either computed or stated, so that a damaged archive reads as
// what is wrong with it. (The project's own writer is src/archive; this one
// is independent of it, so that the two check each other.)

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "object_builder.hpp"

namespace tandrel::test {

struct ArchiveBuilder {
    Bytes out{'L', 'I', 'B', 1};

    ArchiveBuilder& raw(const Bytes& bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return *this;
    }
    ArchiveBuilder& u32(uint32_t v) { return raw({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
    // The 8-byte name field: `name` padded on the right with blanks.
    ArchiveBuilder& name_field(std::string_view name) {
        std::string field(name);
        field.resize(8, ' ');
        return raw(Bytes(field.begin(), field.end()));
    }

    // An export list: each name after its length byte, then a zero byte.
    static Bytes export_list(const std::vector<std::string>& names) {
        Bytes list;
        for (const std::string& name : names) {
            list.push_back(uint8_t(name.size()));
            list.insert(list.end(), name.begin(), name.end());
        }
        list.push_back(0);
        return list;
    }

    // A well-formed member.
    ArchiveBuilder& member(std::string_view name, uint32_t timestamp, const std::vector<std::string>& exports,
                           const Bytes& object) {
        const Bytes list = export_list(exports);
        const auto header = uint32_t(20 + list.size());
        name_field(name).u32(timestamp).u32(header).u32(header + uint32_t(object.size()));
        return raw(list).raw(object);
    }

    // A member dated 1996-05-15 16:09:38 with both lengths as stated, followed by `rest` (export list
    // and object, or whatever a damaged file holds).
    ArchiveBuilder& member_stating(std::string_view name, uint32_t header_length, uint32_t member_length,
                                   const Bytes& rest) {
        name_field(name).u32(0x813320AF).u32(header_length).u32(member_length);
        return raw(rest);
    }

    Bytes build() const { return out; }
};

// A version 2 archive: "LIB", 2, the u32 offset and u32 length of the
// directory, the objects from offset 12 on, then the directory, which ends
// the file. An entry of the directory: u32 object offset, u32 object length,
// u32 timestamp, the name (length byte, bytes, one more byte), a u8 count of
// export items and the items, each a u16, a name as above and one more byte.
// The u16 and the two single bytes mean nothing known; they are written as
// odd values (A5 5A, EE, FF), so that a reader that gave them a meaning shows.
struct ArchiveV2Builder {
    Bytes objects;    // from offset 12 on
    Bytes directory;  // after the objects

    static Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
    static Bytes cat(std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    }
    // A name as the directory holds it: length byte, the bytes, one more byte.
    static Bytes name_field(std::string_view name) {
        Bytes field{uint8_t(name.size())};
        field.insert(field.end(), name.begin(), name.end());
        field.push_back(0xEE);
        return field;
    }
    // The count of export items and the items.
    static Bytes export_items(const std::vector<std::string>& names) {
        Bytes items{uint8_t(names.size())};
        for (const std::string& name : names) {
            items.insert(items.end(), {0xA5, 0x5A});
            const Bytes field = name_field(name);
            items.insert(items.end(), field.begin(), field.end());
            items.push_back(0xFF);
        }
        return items;
    }
    // A directory entry that places its object as stated.
    static Bytes entry(uint32_t object_offset, uint32_t object_length, uint32_t timestamp, std::string_view name,
                       const std::vector<std::string>& exports) {
        return cat(
            {le32(object_offset), le32(object_length), le32(timestamp), name_field(name), export_items(exports)});
    }

    // Where the next object bytes land in the file.
    uint32_t next_object_offset() const { return uint32_t(12 + objects.size()); }
    ArchiveV2Builder& object_bytes(const Bytes& bytes) {
        objects.insert(objects.end(), bytes.begin(), bytes.end());
        return *this;
    }
    ArchiveV2Builder& entry_bytes(const Bytes& bytes) {
        directory.insert(directory.end(), bytes.begin(), bytes.end());
        return *this;
    }

    // A well-formed member: its object after the objects so far, its entry
    // after the entries so far.
    ArchiveV2Builder& member(std::string_view name, uint32_t timestamp, const std::vector<std::string>& exports,
                             const Bytes& object) {
        entry_bytes(entry(next_object_offset(), uint32_t(object.size()), timestamp, name, exports));
        return object_bytes(object);
    }
    // An entry dated 1996-05-15 16:09:38, named and placing its object as stated.
    ArchiveV2Builder& entry_stating(std::string_view name, uint32_t object_offset, uint32_t object_length,
                                    const std::vector<std::string>& exports = {}) {
        return entry_bytes(entry(object_offset, object_length, 0x813320AF, name, exports));
    }

    // The header states where the directory is and how long.
    Bytes build() const { return build_stating(next_object_offset(), uint32_t(directory.size())); }
    Bytes build_stating(uint32_t directory_offset, uint32_t directory_length) const {
        return cat({{'L', 'I', 'B', 2}, le32(directory_offset), le32(directory_length), objects, directory});
    }
};

}  // namespace tandrel::test
