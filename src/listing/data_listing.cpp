#include <string_view>
#include <vector>

#include "format/operands.hpp"
#include "listing/pieces.hpp"
#include "listing/sections.hpp"
#include "model/section_bytes.hpp"

namespace tandrel {

namespace {

// A directive line is closed before the next item once it is longer than this.
constexpr uint64_t line_limit = 70;
// Length of "\tDW\t" and the like, with tab stops every 8 columns.
constexpr uint64_t head_columns = 16;

std::string_view head_of(uint32_t width) {
    switch (width) {
        case 1: return "\n\tDB\t";
        case 2: return "\n\tDH\t";
        default: return "\n\tDW\t";
    }
}

// Items are aligned to their width: words on multiples of 4, halfwords on
// multiples of 2, single bytes elsewhere; the last one to three bytes give
// a halfword and/or a byte.
uint32_t item_width(uint32_t position, uint32_t remaining) {
    uint32_t width = (position & 1) != 0 ? 1 : (position & 2) != 0 ? 2 : 4;
    if (remaining < width) width = remaining == 3 ? 2 : remaining;
    return width;
}

}  // namespace

void list_data(Program& program, const Section& section, Writer& out, const MadeLabels* made_labels,
               const IndexEntries* symbols_by_offset_given) {
    write_xdefs(out, program, section);
    if (section.size == 0) return;

    IndexEntries made_here;
    const IndexEntries& label_entries = symbols_by_offset_or(section, symbols_by_offset_given, made_here);
    const IndexEntries patch_entries = patches_by_offset(section, ~0u);
    OffsetCursor labels{label_entries};
    MadeLabelCursor made{made_labels};
    OffsetCursor patches{patch_entries};
    ByteCursor bytes{&section, program};

    // The stored bytes, as DB/DH/DW items. Items stop at the end of the
    // stored bytes, so none reaches into the space that has no bytes.
    const uint32_t stored_end = section.stored_end;
    uint32_t open_width = 0;  // width of the directive line being filled; 0: none
    uint64_t column = 0;
    for (uint32_t position = 0; position < stored_end;) {
        if (const IndexEntry* label = labels.at(position)) {
            write_label_line(out, program, section.symbols[label->index], Lines::StartWithNewline);
            open_width = 0;
        } else if (made.at(position)) {
            write_made_label_line(out, section, position, Lines::StartWithNewline);
            open_width = 0;
        }
        if (column > line_limit) open_width = 0;

        const uint32_t width = item_width(position, stored_end - position);
        if (open_width == width) {
            out.put(',');
            ++column;
        } else {
            out.put(head_of(width));
            column = head_columns;
            open_width = width;
        }

        const Patch* patch = nullptr;
        if (width == 4) {
            if (const IndexEntry* entry = patches.at(position)) patch = &section.patches[entry->index];
        }
        if (patch != nullptr && patch->form == PatchForm::Plain) {
            // A relocated word shows what it refers to.
            const uint64_t before = out.written();
            format_expr(program, out, *patch);
            column += out.written() - before;
        } else {
            uint32_t value = 0;
            if (width == 4) {
                value = bytes.word_at(position);
            } else {
                for (uint32_t i = width; i-- > 0;) value = (value << 8) | bytes.byte_at(position + i);
            }
            out.put('$');
            out.put_hex(value, static_cast<int>(2 * width));
            column += 1 + 2 * width;
        }
        position += width;
    }

    list_space(out, program, section, labels, stored_end, Lines::StartWithNewline, made_labels);
}

}  // namespace tandrel
