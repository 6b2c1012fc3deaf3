#pragma once

#include "model/model.hpp"
#include "support/writer.hpp"

namespace tandrel {

// The name of a label the listing made at `offset` of the section named
// `section_name`: that name less its first character, "_" and the offset in
// upper-case hexadecimal (text_1A0).
inline void put_made_name(Writer& out, std::string_view section_name, uint32_t offset) {
    if (!section_name.empty()) out.put(section_name.substr(1));
    out.put('_');
    out.put_hex(offset, 1);
}

// Writes a symbol's name: the one the file gave it, or, for a label the
// listing made, the name put_made_name gives it.
inline void put_name(Writer& out, const Program& program, const Symbol& symbol) {
    if (symbol.name_length != made_label_name) {
        out.put(stored_name(program, symbol));
        return;
    }
    put_made_name(out, program.section_list[symbol.name_at]->name, symbol.offset);
}

}  // namespace tandrel
