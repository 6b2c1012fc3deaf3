#include "code/decoders.hpp"
#include "code/operands.hpp"
#include "labels/labels.hpp"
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

// Finds the patch covering each word, words asked in ascending order: the
// first patch in list order (the newest) whose offset lies in the word.
// Patches an assembler wrote in offset order are walked where they stand;
// others through an index.
struct PatchCursor {
    const Section& section;
    bool in_order = true;
    std::vector<IndexEntry> entries;
    size_t next = 0;

    explicit PatchCursor(const Section& s) : section(s) {
        for (size_t i = 1; i < s.patches.size() && in_order; ++i)
            in_order = (s.patches[i - 1].offset & ~3u) <= (s.patches[i].offset & ~3u);
        if (!in_order) entries = patches_by_offset(s, ~3u);
    }

    const Patch* covering(uint32_t word) {
        if (!in_order) {
            while (next < entries.size() && entries[next].key < word) ++next;
            return next < entries.size() && entries[next].key == word ? &section.patches[entries[next].index]
                                                                       : nullptr;
        }
        const PodVector<Patch>& patches = section.patches;
        while (next < patches.size() && (patches[next].offset & ~3u) < word) ++next;
        const Patch* newest = nullptr;
        for (size_t i = next; i < patches.size() && (patches[i].offset & ~3u) == word; ++i) newest = &patches[i];
        return newest;
    }
};

void write_label(const Program& program, Writer& out, const Symbol& symbol) {
    if (symbol.kind == SymbolKind::Exported) out.put('\n');
    put_name(out, program, symbol);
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
        put_name(out, program, symbol);
        out.put('\n');
    }
    if (section.size == 0) return;

    LabelCursor labels{section};
    PatchCursor patches{section};
    CodeContext ctx{program, section, out, &labels.entries};
    ByteCursor bytes{&section, program.file};

    // Every whole word of stored bytes is one instruction line.
    const uint32_t end = section.stored_end;
    uint32_t offset = 0;
    for (; end >= 4 && offset <= end - 4; offset += 4) {
        if (const Symbol* symbol = labels.at(offset)) write_label(program, out, *symbol);
        const Patch* patch = patches.covering(offset);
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
