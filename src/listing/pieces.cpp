#include "listing/pieces.hpp"

#include "format/names.hpp"

namespace tandrel {

void write_xdefs(Writer& out, const Program& program, const Section& section) {
    for (const Symbol& symbol : symbol_list(section)) {
        if (symbol.kind != SymbolKind::Exported) continue;
        out.put("\tXDEF\t");
        put_name(out, program, symbol);
        out.put('\n');
    }
}

void write_label_line(Writer& out, const Program& program, const Symbol& symbol, Lines lines) {
    if (symbol.kind == SymbolKind::Exported) out.put('\n');
    if (lines == Lines::StartWithNewline) out.put('\n');
    put_name(out, program, symbol);
    out.put(lines == Lines::StartWithNewline ? ":" : ":\n");
}

void write_space_line(Writer& out, int64_t count, Lines lines) {
    out.put(lines == Lines::StartWithNewline ? "\n\tDSB\t" : "\tDSB\t");
    out.put_dec(count);
    if (lines == Lines::EndWithNewline) out.put('\n');
}

void list_space(Writer& out, const Program& program, const Section& section, OffsetCursor& labels, uint32_t from,
                Lines lines) {
    uint32_t position = from;  // start of the space not written yet
    while (const IndexEntry* label = labels.first_in(position, section.size)) {
        if (label->key > position) {
            write_space_line(out, label->key - position, lines);
            position = label->key;
        }
        write_label_line(out, program, section.symbols[label->index], lines);
        ++labels.next;
    }
    if (position < section.size) write_space_line(out, section.size - position, lines);
}

}  // namespace tandrel
