#include <vector>

#include "format/names.hpp"
#include "listing/sections.hpp"

namespace tandrel {

void list_reserved(Program& program, Section& section, Writer& out, const MadeLabels* made_labels) {
    // The section keeps this order: later lookups by offset or id see it.
    sort_symbols_by_offset(program, section);

    // One line per label, in ascending offset: its block runs to the next
    // label or to the end of the section (a label past the end gives a
    // negative count). A made label stands only where no symbol does.
    const PodVector<Symbol>& symbols = section.symbols;  // list order is the reverse
    const std::vector<uint32_t> made = made_labels != nullptr ? made_labels->offsets() : std::vector<uint32_t>{};
    size_t next_symbol = symbols.size();  // symbols[next_symbol - 1] comes next
    size_t next_made = 0;
    const auto symbol_first = [&] {
        return next_made == made.size() || (next_symbol > 0 && symbols[next_symbol - 1].offset < made[next_made]);
    };
    while (next_symbol > 0 || next_made < made.size()) {
        const bool is_symbol = symbol_first();
        const uint32_t offset = is_symbol ? symbols[next_symbol - 1].offset : made[next_made];
        if (is_symbol) {
            put_name(out, program, symbols[--next_symbol]);
        } else {
            put_made_name(out, section.name, made[next_made++]);
        }
        uint32_t end = section.size;
        if (next_symbol > 0 || next_made < made.size())
            end = symbol_first() ? symbols[next_symbol - 1].offset : made[next_made];
        out.put(":\tDSB\t");
        out.put_dec(static_cast<int32_t>(end - offset));
        out.put('\n');
    }
}

}  // namespace tandrel
