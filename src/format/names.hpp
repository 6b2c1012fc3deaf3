#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "model/model.hpp"
#include "support/writer.hpp"

namespace tandrel {

// The name of a generated label: the section's name less its first
// character, "_", and the offset in upper-case hexadecimal (text_1A0).
std::string make_label_name(std::string_view section_name, uint32_t offset);

// A symbol's name: the one the file gave it, or a made label's generated one.
std::string name_of(const Program& program, const Symbol& symbol);
void put_made_name_slowly(Writer& out, const Program& program, const Symbol& symbol);
// Writes a symbol's name (the listing's most frequent text).
inline void put_name(Writer& out, const Program& program, const Symbol& symbol) {
    if (symbol.name_length != made_label_name) {
        out.put(stored_name(program, symbol));
        return;
    }
    if (symbol.name_at < program.label_prefixes.size()) {
        const LabelPrefix& prefix = program.label_prefixes[symbol.name_at];
        if (prefix.length != LabelPrefix::too_long) {
            char* at = out.room(prefix.bytes.size() + 8);
            std::memcpy(at, prefix.bytes.data(), prefix.bytes.size());
            out.used += prefix.length + Writer::format_hex(at + prefix.length, symbol.offset, 1, Writer::upper_digits);
            return;
        }
    }
    put_made_name_slowly(out, program, symbol);
}
// Notes the start of made labels' names for every section, for put_name to
// write in one move; called once section names are final (and before
// listing threads start).
void note_label_prefixes(Program& program);

}  // namespace tandrel
