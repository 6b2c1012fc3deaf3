#include "format/names.hpp"
#include "listing/sections.hpp"

namespace tandrel {

void list_reserved(Program& program, Section& section, Writer& out) {
    // The section keeps this order: later lookups by offset or id see it.
    sort_symbols_by_offset(program, section);

    // One line per symbol: its block runs to the next symbol or to the end
    // of the section (a symbol past the end gives a negative count).
    const PodVector<Symbol>& symbols = section.symbols;  // list order is the reverse
    for (size_t i = symbols.size(); i-- > 0;) {
        const Symbol& symbol = symbols[i];
        const uint32_t end = i > 0 ? symbols[i - 1].offset : section.size;
        put_name(out, program, symbol);
        out.put(":\tDSB\t");
        out.put_dec(static_cast<int32_t>(end - symbol.offset));
        out.put('\n');
    }
}

}  // namespace tandrel
