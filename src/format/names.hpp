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

// Writes the name the file gave a symbol.
inline void put_name(Writer& out, const Program& program, const Symbol& symbol) {
    out.put(stored_name(program, symbol));
}

}  // namespace tandrel
