/*
 * Writes the lines that the section listings share. The Lines value decides which side of a line
 * its newline goes on, so one section has to keep to one value or lines would run together.
 * list_space combines the pieces, merging symbols and made labels by offset and filling the gaps
 * between them with DSB lines.
 */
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
    // With StartWithNewline this first newline ends the open line and the next one leaves the
    // empty line; with EndWithNewline the line before is already closed, so one is enough.
    if (symbol.kind == SymbolKind::Exported) out.put('\n');
    if (lines == Lines::StartWithNewline) out.put('\n');
    put_name(out, program, symbol);
    out.put(lines == Lines::StartWithNewline ? ":" : ":\n");
}

// The two characters of room beyond the name are the colon and the single newline, whichever side
// it falls on.
void write_made_label_line(Writer& out, const Section& section, uint32_t offset, Lines lines) {
    // The name and the newline before or after it go in at once.
    char* at = out.room(made_name_room(section.name) + 2);
    if (lines == Lines::StartWithNewline) *at++ = '\n';
    at = put_made_name_at(at, section.name, offset);
    *at++ = ':';
    if (lines == Lines::EndWithNewline) *at++ = '\n';
    out.advance_to(at);
}

void write_space_line(Writer& out, int64_t count, Lines lines) {
    out.put(lines == Lines::StartWithNewline ? "\n\tDSB\t" : "\tDSB\t");
    out.put_dec(count);
    if (lines == Lines::EndWithNewline) out.put('\n');
}

// With from 8, size 32, a symbol at 16 and made labels at 16 and 24, this writes DSB 8, the
// symbol, DSB 8, the made label at 24, DSB 8. The cursor must not already be past `from`, since it
// only moves forward.
void list_space(Writer& out, const Program& program, const Section& section, OffsetCursor& labels, uint32_t from,
                Lines lines, const MadeLabels* made_labels_in_section) {
    const auto next_made = [made_labels_in_section](uint64_t offset) {
        return made_labels_in_section != nullptr ? made_labels_in_section->next_from(offset) : MadeLabels::none;
    };
    uint32_t position = from;  // start of the space not written yet
    uint64_t made = next_made(from);
    for (;;) {
        const IndexEntry* label = labels.first_in(position, section.size);
        // The strict comparison lets the symbol win when both stand at one offset.
        const bool made_first = made < section.size && (label == nullptr || made < label->key);
        if (label == nullptr && !made_first) break;
        const uint32_t at = made_first ? static_cast<uint32_t>(made) : label->key;
        if (at > position) {
            write_space_line(out, at - position, lines);
            position = at;
        }
        if (made_first) {
            write_made_label_line(out, section, at, lines);
        } else {
            write_label_line(out, program, section.symbols[label->index], lines);
            // `position` now equals this label's offset and first_in skips only smaller keys, so
            // without this step the same entry would come back forever.
            ++labels.next;
        }
        // The made label gives way to a symbol at the same place.
        if (made == at) made = next_made(uint64_t{at} + 1);
    }
    // Nothing is written when a label used up the space or `from` was already the section's end.
    if (position < section.size) write_space_line(out, section.size - position, lines);
}

}  // namespace tandrel
