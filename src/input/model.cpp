/*
 * Builds the in-memory program and answers lookups on it. Symbols are stored in creation order
 * while list order is the reverse, so the indexes by offset and id keep the highest vector index
 * for a key. Expressions share one array of 32-bit words and refer to each other by index, which
 * stays valid when the array grows. Section contents are not held here: byte runs point into
 * program.file, and a cursor reads through them.
 */
#include "input/model.hpp"

#include <algorithm>

namespace tandrel {

Section& find_or_add_section(Program& program, uint32_t number) {
    // The position stored in the map is the index push_back will fill below, so nothing may be
    // added to section_list in between.
    const auto position = static_cast<uint32_t>(program.section_list.size());
    const auto [found, added] = program.section_by_number.find_or_insert(number, position);
    if (!added) return *program.section_list[*found];
    auto section = std::make_unique<Section>();
    section->number = number;
    section->position = position;
    program.section_list.push_back(std::move(section));
    return *program.section_list.back();
}

void add_symbol(Program& program, Section& section, SymbolKind kind, uint32_t id, uint32_t offset,
                std::string name, uint32_t size) {
    const auto index = static_cast<uint32_t>(section.symbols.size());
    section.symbols.push_back(Symbol{std::move(name), offset, id, size, kind});
    // The new symbol is first in list order, so it wins every index it is in.
    section.first_at_offset.set(offset, index);
    section.first_with_id.set(id, index);
    // Keeps the lowest section position for an id: added at position 3, then 1, then 5, it ends as
    // 1.
    const auto [oldest, added] = program.first_section_with_id.find_or_insert(id, section.position);
    if (!added && section.position < *oldest) *oldest = section.position;
}

uint32_t add_local_symbol(Program& program, Section& section, uint32_t offset, std::string name) {
    const uint32_t id = program.next_local_id++;
    add_symbol(program, section, SymbolKind::Local, id, offset, std::move(name));
    return id;
}

void add_patch(Section& section, PatchForm form, uint32_t offset, ExprRef expr) {
    section.patches.push_back(Patch{offset, expr, form});
}

namespace {

// A leaf takes two words, the kind and then the value; the returned index is that of the kind.
ExprRef new_leaf(Program& program, ExprKind kind, uint32_t value) {
    const auto at = static_cast<ExprRef>(program.exprs.size());
    program.exprs.push_back(static_cast<uint32_t>(kind));
    program.exprs.push_back(value);
    return at;
}

}  // namespace

ExprRef new_const_expr(Program& program, uint32_t value) { return new_leaf(program, ExprKind::Const, value); }

ExprRef new_sectbase_expr(Program& program, uint16_t number) {
    return new_leaf(program, ExprKind::SectBase, number);
}

ExprRef new_symref_expr(Program& program, uint32_t id) { return new_leaf(program, ExprKind::SymRef, id); }

ExprRef begin_add_expr(Program& program) {
    const auto at = static_cast<ExprRef>(program.exprs.size());
    program.exprs.push_back(static_cast<uint32_t>(ExprKind::Add));
    return at;
}

// Call this after the first operand is complete and before the second begins, since the length is
// measured to the end of the array. The low two bits keep the kind. With the sum at 10 and a leaf
// at 11 and 12, the size is 13 and the length 2, so the second operand starts at 10 + 1 + 2 = 13.
void close_first_operand(Program& program, ExprRef add) {
    const auto length = static_cast<uint32_t>(program.exprs.size() - (add + 1));
    program.exprs[add] = (length << 2) | static_cast<uint32_t>(ExprKind::Add);
}

// Rewrites two words in place, so e must be a leaf; in a sum the second word belongs to its first
// operand.
void replace_with_symref(Program& program, ExprRef e, uint32_t id) {
    program.exprs[e] = static_cast<uint32_t>(ExprKind::SymRef);
    program.exprs[e + 1] = id;
}

// Where sections share an id, the one earliest in section_list wins. The pointer goes into the
// section's symbol vector, so adding or sorting symbols there can invalidate it.
const Symbol* find_symbol_by_id(const Program& program, uint32_t id) {
    const uint32_t* position = program.first_section_with_id.find(id);
    if (position == nullptr) return nullptr;
    const Section& section = *program.section_list[*position];
    const uint32_t* index = section.first_with_id.find(id);
    return index == nullptr ? nullptr : &section.symbols[*index];
}

const Symbol* first_symbol_at(const Section& section, uint32_t offset) {
    const uint32_t* index = section.first_at_offset.find(offset);
    return index == nullptr ? nullptr : &section.symbols[*index];
}

void sort_symbols_by_offset(Section& section) {
    auto& symbols = section.symbols;
    // Sort the list order (the reversed vector) stably, then store it back reversed.
    std::reverse(symbols.begin(), symbols.end());
    // Stability keeps the newest first among equal offsets. Symbols created as A at 8, B at 4, C
    // at 4 are stored back as A, B, C, and offset 4 still finds C.
    std::stable_sort(symbols.begin(), symbols.end(),
                     [](const Symbol& a, const Symbol& b) { return a.offset < b.offset; });
    std::reverse(symbols.begin(), symbols.end());

    // Both indexes hold vector positions, which the sort has changed. The program-wide id map
    // holds section positions and needs no update.
    section.first_at_offset.clear();
    section.first_with_id.clear();
    // Oldest to newest: the last one set for a key is the first in list order.
    for (size_t i = 0; i < symbols.size(); ++i) {
        section.first_at_offset.set(symbols[i].offset, static_cast<uint32_t>(i));
        section.first_with_id.set(symbols[i].id, static_cast<uint32_t>(i));
    }
}

namespace {

// Records in creation order, keyed: one entry per key in ascending order,
// naming the newest record with that key (the first in list order).
template <typename Record, typename Key>
std::vector<IndexEntry> index_by_key(const std::vector<Record>& records, Key key) {
    std::vector<IndexEntry> entries;
    bool ascending = true;
    for (size_t i = 1; i < records.size() && ascending; ++i) ascending = key(records[i - 1]) <= key(records[i]);
    if (ascending) {
        // The usual case: objects list their symbols and relocations in order.
        for (size_t i = 0; i < records.size(); ++i) {
            const IndexEntry entry{key(records[i]), static_cast<uint32_t>(i)};
            if (!entries.empty() && entries.back().key == entry.key) {
                // A later record with the same key replaces the earlier one: keys 0, 4, 4 give
                // records 0 and 2.
                entries.back() = entry;
            } else {
                entries.push_back(entry);
            }
        }
        return entries;
    }
    entries.reserve(records.size());
    // Entries go in newest first, so the stable sort leaves the newest at the head of each group
    // of equal keys, the one std::unique keeps. Keys 8, 4, 4 give records 2 and 0.
    for (size_t i = records.size(); i-- > 0;) entries.push_back({key(records[i]), static_cast<uint32_t>(i)});
    std::stable_sort(entries.begin(), entries.end(),
                     [](const IndexEntry& a, const IndexEntry& b) { return a.key < b.key; });
    const auto last = std::unique(entries.begin(), entries.end(),
                                  [](const IndexEntry& a, const IndexEntry& b) { return a.key == b.key; });
    entries.erase(last, entries.end());
    return entries;
}

}  // namespace

std::vector<IndexEntry> symbols_by_offset(const Section& section) {
    return index_by_key(section.symbols, [](const Symbol& symbol) { return symbol.offset; });
}

// Patches whose offsets agree under the mask share one entry: with the low two bits masked off,
// 0x10 and 0x12 both become 0x10 and the newer patch is named.
std::vector<IndexEntry> patches_by_offset(const Section& section, uint32_t mask) {
    return index_by_key(section.patches, [mask](const Patch& patch) { return patch.offset & mask; });
}

// Needs runs in ascending offset order. The cursor stays where the last search ended, so forward
// reads rarely search again.
const ByteRun* ByteCursor::run_covering(uint32_t offset) {
    const auto& runs = section->runs;
    if (runs.empty()) return nullptr;
    if (run >= runs.size()) run = runs.size() - 1;
    if (offset < runs[run].offset) {
        // Asked behind the cursor: find the last run starting at or before offset.
        const auto it = std::upper_bound(runs.begin(), runs.end(), offset,
                                         [](uint32_t o, const ByteRun& r) { return o < r.offset; });
        if (it == runs.begin()) return nullptr;
        run = static_cast<size_t>(it - runs.begin()) - 1;
    }
    // Here offset is at or past the run's start, so the unsigned subtraction cannot wrap. With
    // 4-byte runs at 0 and 16, offset 8 lies past the first and before the second, giving null.
    while (offset - runs[run].offset >= runs[run].length) {
        if (run + 1 >= runs.size() || offset < runs[run + 1].offset) return nullptr;  // a gap
        ++run;
    }
    return &runs[run];
}

uint8_t ByteCursor::byte_at(uint32_t offset) {
    const ByteRun* r = run_covering(offset);
    return r == nullptr ? 0 : file[r->start + (offset - r->offset)];
}

uint32_t ByteCursor::word_at(uint32_t offset) {
    const ByteRun* r = run_covering(offset);
    // The fast path needs all four bytes in one run. At offset 4 of a 6-byte run only two remain,
    // so the loop below fetches each byte separately, taking 0 for those in a gap.
    if (r != nullptr && r->length - (offset - r->offset) >= 4) {
        const uint8_t* b = file.data() + r->start + (offset - r->offset);
        return b[0] | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
    }
    uint32_t word = 0;
    for (uint32_t i = 0; i < 4; ++i) word |= uint32_t{byte_at(offset + i)} << (8 * i);
    return word;
}

}  // namespace tandrel
