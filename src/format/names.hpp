#pragma once

#include "model/model.hpp"
#include "support/writer.hpp"

namespace tandrel {

// Writes a symbol's name: the one the file gave it, or, for a label the
// listing made, the section's name less its first character, "_" and the
// offset in upper-case hexadecimal (text_1A0).
inline void put_name(Writer& out, const Program& program, const Symbol& symbol) {
    if (symbol.name_length != made_label_name) {
        out.put(stored_name(program, symbol));
        return;
    }
    const std::string_view section_name = program.section_list[symbol.name_at]->name;
    if (!section_name.empty()) out.put(section_name.substr(1));
    out.put('_');
    out.put_hex(symbol.offset, 1);
}

}  // namespace tandrel
