#include "code/decoders.hpp"
#include "code/operands.hpp"
#include "sections/sections.hpp"

namespace tandrel {

namespace {

// Walks the section's first-symbol-per-offset index in ascending order.
struct LabelCursor {
    const Section& section;
    std::vector<IndexEntry> entries = symbols_by_offset(section);
    size_t next = 0;

    // The first symbol in list order at exactly this offset, or null.
    // Offsets must be asked in ascending order.
    const Symbol* at(uint32_t offset) {
        while (next < entries.size() && entries[next].key < offset) ++next;
        if (next < entries.size() && entries[next].key == offset) return &section.symbols[entries[next].index];
        return nullptr;
    }
    // The offset of the next symbol at or after `offset` and before `end`, if any.
    bool next_before(uint32_t offset, uint32_t end, uint32_t& found) {
        while (next < entries.size() && entries[next].key < offset) ++next;
        if (next < entries.size() && entries[next].key < end) {
            found = entries[next].key;
            return true;
        }
        return false;
    }
};

void write_label(const Program& program, Writer& out, const Symbol& symbol) {
    if (symbol.kind == SymbolKind::Exported) out.put('\n');
    out.put(name_of(program, symbol));
    out.put(":\n");
}

void write_space(Writer& out, uint32_t count) {
    out.put("\tDSB\t");
    out.put_dec(count);
    out.put('\n');
}

}  // namespace

void list_code(Program& program, Section& section, Writer& out) {
    for (const Symbol& symbol : symbol_list(section)) {
        if (symbol.kind != SymbolKind::Exported) continue;
        out.put("\tXDEF\t");
        out.put(name_of(program, symbol));
        out.put('\n');
    }
    if (section.size == 0) return;

    LabelCursor labels{section};
    const std::vector<IndexEntry> patches = patches_by_offset(section, ~3u);
    size_t next_patch = 0;
    CodeContext ctx{program, section, out, &labels.entries};
    ByteCursor bytes{&section, program.file};

    // Every whole word of stored bytes is one instruction line.
    const uint32_t end = section.stored_end;
    uint32_t offset = 0;
    for (; end >= 4 && offset <= end - 4; offset += 4) {
        if (const Symbol* symbol = labels.at(offset)) write_label(program, out, *symbol);
        const Patch* patch = nullptr;
        while (next_patch < patches.size() && patches[next_patch].key < offset) ++next_patch;
        if (next_patch < patches.size() && patches[next_patch].key == offset)
            patch = &section.patches[patches[next_patch].index];
        const uint32_t word = bytes.word_at(offset);
        ctx.label_hint = labels.next;
        out.put('\t');
        decode_word(ctx, word, patch, offset + 4);
        out.put('\n');
    }

    // One to three stored bytes that make no whole word: a DB line.
    if (offset < end) {
        if (const Symbol* symbol = labels.at(offset)) write_label(program, out, *symbol);
        out.put("\tDB\t");
        for (uint32_t o = offset; o < end; ++o) {
            if (o != offset) out.put(',');
            out.put('$');
            out.put_hex(bytes.byte_at(o), 2);
        }
        out.put('\n');
    }

    // Space past the stored bytes holds no instructions: DSB lines, split
    // where symbols stand so that their labels are kept.
    uint32_t position = end;  // start of the space not written yet
    uint32_t search = end;
    uint32_t label_offset = 0;
    while (search < section.size && labels.next_before(search, section.size, label_offset)) {
        if (label_offset > position) {
            write_space(out, label_offset - position);
            position = label_offset;
        }
        write_label(program, out, *labels.at(label_offset));
        search = label_offset + 1;
    }
    if (position < section.size) write_space(out, section.size - position);
}

}  // namespace tandrel
