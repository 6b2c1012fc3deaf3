#pragma once

#include <cstring>
#include <span>
#include <string_view>

#include "model/model.hpp"
#include "support/writer.hpp"

namespace tandrel {

// The name of a label the listing made at `offset` of the section named
// `section_name`: that name less its first character, "_" and the offset in
// upper-case hexadecimal (text_1A0), written at `at`, which has room for
// made_name_room(section_name) bytes. Returns its end.
inline size_t made_name_room(std::string_view section_name) { return section_name.size() + 16; }
inline char* put_made_name_at(char* at, std::string_view section_name, uint32_t offset) {
    if (section_name.size() > 1) {
        const std::string_view rest = section_name.substr(1);
        if (rest.size() <= 32) {
            at = Writer::put_short_at(at, rest);  // the usual ".text" and its kind
        } else {
            std::memcpy(at, rest.data(), rest.size());
            at += rest.size();
        }
    }
    *at++ = '_';
    return at + Writer::format_hex(at, offset, 1);
}
// The part of a section's made names before the offset ("text_" for
// ".text"), packed so that it goes in with one move; empty where it does
// not fit in a packed text (then the names go through the call above).
inline PackedText made_name_prefix(std::string_view section_name) {
    const std::string_view rest = section_name.size() > 1 ? section_name.substr(1) : std::string_view{};
    PackedText prefix;
    if (rest.size() >= prefix.bytes.size()) return prefix;
    for (size_t i = 0; i < rest.size(); ++i) prefix.bytes[i] = rest[i];
    prefix.bytes[rest.size()] = '_';
    prefix.length = static_cast<uint8_t>(rest.size() + 1);
    return prefix;
}
// The prefix kept for the section at `position`, or null where none is
// kept (or it did not fit).
inline const PackedText* kept_made_prefix(std::span<const PackedText> prefixes, uint32_t position) {
    return position < prefixes.size() && !prefixes[position].empty() ? &prefixes[position] : nullptr;
}
// A made name from a prefix made_name_prefix made (not empty), written at
// `at`, which has room for 16 bytes; returns its end.
inline char* put_made_name_at(char* at, const PackedText& prefix, uint32_t offset) {
    at = Writer::put_packed_at(at, prefix);
    return at + Writer::format_hex(at, offset, 1);
}
// The same name, written to `out` (a call of its own: the lines that write
// it are the rarer ones).
void put_made_name(Writer& out, std::string_view section_name, uint32_t offset);

// Writes the name the file gave a symbol.
inline void put_name(Writer& out, const Program& program, const Symbol& symbol) {
    out.put(stored_name(program, symbol));
}

}  // namespace tandrel
