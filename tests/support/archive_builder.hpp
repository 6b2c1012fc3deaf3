#pragma once

// Writes library archives byte by byte for tests and the fuzz corpus, with
// every length either computed or stated, so that a damaged archive reads as
// what is wrong with it. (The project's own writer is src/archive; this one
// is independent of it, so that the two check each other.)

#include <cstdint>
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

}  // namespace tandrel::test
