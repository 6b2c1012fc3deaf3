#include "model/model.hpp"

#include <algorithm>

#include "support/radix_sort.hpp"

namespace tandrel {

Section& find_or_add_section(Program& program, uint32_t number) {
    // Chunks and expressions name the same section many times in a row.
    if (program.last_found != nullptr && program.last_found->number == number) return *program.last_found;
    const auto position = static_cast<uint32_t>(program.section_list.size());
    const auto [found, added] = program.section_by_number.find_or_insert(number, position);
    if (!added) {
        program.last_found = program.section_list[*found].get();
        return *program.last_found;
    }
    auto section = std::make_unique<Section>();
    section->number = number;
    section->position = position;
    program.section_list.push_back(std::move(section));
    program.last_found = program.section_list.back().get();
    return *program.last_found;
}

const Section* find_section(const Program& program, uint32_t number) {
    const uint32_t* position = program.section_by_number.find(number);
    return position == nullptr ? nullptr : program.section_list[*position].get();
}

void add_symbol(Program& program, Section& section, SymbolKind kind, uint32_t id, uint32_t offset,
                std::string_view name, uint32_t size) {
    const auto index = static_cast<uint32_t>(section.symbols.size());
    const uint64_t name_at = program.names.size();
    program.names.append(name.data(), name.size());
    // Names hold at most 255 characters from the file and 263 for made labels.
    section.symbols.push_back(Symbol{name_at, offset, id, size, static_cast<uint16_t>(name.size()), kind});
    // The new symbol is first in list order, so it wins every index it is in.
    if (section.offset_index_built) section.first_at_offset.set(offset, index);
    if (id <= last_file_id) {
        section.first_with_id.set(id, index);
        if (id >= program.oldest_section_with_id.size()) program.oldest_section_with_id.resize(id + 1, UINT32_MAX);
        uint32_t& oldest = program.oldest_section_with_id[id];
        if (section.position < oldest) oldest = section.position;
    } else if (id >= first_local_id) {
        const size_t slot = id - first_local_id;
        if (slot >= program.local_symbols.size()) program.local_symbols.resize(slot + 1);
        program.local_symbols[slot] = SymbolPlace{section.position, index};
    }
}

uint32_t add_local_symbol(Program& program, Section& section, uint32_t offset, std::string_view name) {
    const uint32_t id = program.next_local_id++;
    add_symbol(program, section, SymbolKind::Local, id, offset, name);
    return id;
}

uint32_t add_made_label(Program& program, Section& section, uint32_t offset) {
    // add_symbol for a Local id without a stored name: the label passes
    // make hundreds of thousands.
    const uint32_t id = program.next_local_id++;
    const auto index = static_cast<uint32_t>(section.symbols.size());
    section.symbols.push_back(Symbol{section.position, offset, id, 0, made_label_name, SymbolKind::Local});
    if (section.offset_index_built) section.first_at_offset.set(offset, index);
    if (id >= first_local_id) {
        const size_t slot = id - first_local_id;
        if (slot >= program.local_symbols.size()) program.local_symbols.resize(slot + 1);
        program.local_symbols[slot] = SymbolPlace{section.position, index};
    }
    return id;
}

void add_patch(Program& program, Section& section, PatchForm form, uint32_t offset, ExprRef expr) {
    Patch patch{offset, expr, 0, form, tree_in_arena};
    const uint32_t* words = program.exprs.data() + expr;
    const size_t length = program.exprs.size() - expr;
    const auto kind = [&](size_t at) { return ExprKind(words[at] & 3); };
    bool kept = false;
    if (length == 2 && kind(0) != ExprKind::Add) {
        patch.shape = leaf_shape(kind(0));
        patch.value = words[1];
        kept = true;
    } else if (length == 5 && words[0] == (2u << 2 | static_cast<uint32_t>(ExprKind::Add))) {
        // Add: right operand at 1, left at 3.
        kept = keep_sum_in_patch(patch, kind(3), words[4], kind(1), words[2]);
    }
    if (kept) program.exprs.resize(expr);
    section.patches.push_back(patch);
}

PatchTree tree_of(const Program& program, const Patch& patch) {
    PatchTree tree{};
    if (patch.shape == tree_in_arena) {
        tree.arena = program.exprs.data();
        tree.root = patch.value;
    } else if (is_leaf_shape(patch.shape)) {
        tree.unpacked[0] = patch.shape;
        tree.unpacked[1] = patch.value;
    } else {
        const ExprKind left = sum_left(patch.shape);
        const ExprKind right = sum_right(patch.shape);
        const bool left_wide = left == ExprKind::Const && right != ExprKind::Const;
        tree.unpacked[0] = 2u << 2 | static_cast<uint32_t>(ExprKind::Add);
        tree.unpacked[1] = static_cast<uint32_t>(right);
        tree.unpacked[2] = left_wide ? patch.narrow : patch.value;
        tree.unpacked[3] = static_cast<uint32_t>(left);
        tree.unpacked[4] = left_wide ? patch.value : patch.narrow;
    }
    return tree;
}

namespace {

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

void close_first_operand(Program& program, ExprRef add) {
    const auto length = static_cast<uint32_t>(program.exprs.size() - (add + 1));
    program.exprs[add] = (length << 2) | static_cast<uint32_t>(ExprKind::Add);
}

const Symbol* find_file_symbol_by_id(const Program& program, uint32_t id) {
    if (id <= last_file_id) {
        if (id >= program.oldest_section_with_id.size()) return nullptr;
        const uint32_t position = program.oldest_section_with_id[id];
        if (position == UINT32_MAX) return nullptr;
        const Section& section = *program.section_list[position];
        return &section.symbols[*section.first_with_id.find(id)];
    }
    if (id < first_local_id || id - first_local_id >= program.local_symbols.size()) return nullptr;
    const SymbolPlace place = program.local_symbols[id - first_local_id];
    if (place.position == UINT32_MAX) return nullptr;
    return &program.section_list[place.position]->symbols[place.index];
}

void prefetch_symbol_place(const Program& program, uint32_t id) {
    if (id <= last_file_id) {
        if (id < program.oldest_section_with_id.size()) __builtin_prefetch(&program.oldest_section_with_id[id]);
    } else if (id >= first_local_id && id - first_local_id < program.local_symbols.size()) {
        __builtin_prefetch(&program.local_symbols[id - first_local_id]);
    }
}

void prefetch_symbol(const Program& program, uint32_t id) {
    if (id >= first_local_id && id - first_local_id < program.local_symbols.size()) {
        const SymbolPlace place = program.local_symbols[id - first_local_id];
        if (place.position != UINT32_MAX) __builtin_prefetch(&program.section_list[place.position]->symbols[place.index]);
    } else if (const Symbol* symbol = find_symbol_by_id(program, id)) {
        __builtin_prefetch(symbol);
    }
}

const Symbol* first_symbol_at(const Section& section, uint32_t offset) {
    if (!section.offset_index_built) {
        // Oldest to newest: the last one set for an offset is the first in list order.
        for (size_t i = 0; i < section.symbols.size(); ++i)
            section.first_at_offset.set(section.symbols[i].offset, static_cast<uint32_t>(i));
        section.offset_index_built = true;
    }
    const uint32_t* index = section.first_at_offset.find(offset);
    return index == nullptr ? nullptr : &section.symbols[*index];
}

void drop_offset_index(const Section& section) {
    section.first_at_offset.clear();
    section.offset_index_built = false;
}

void sort_symbols_by_offset(Program& program, Section& section) {
    auto& symbols = section.symbols;
    // Sort the list order (the reversed vector) stably, then store it back reversed.
    std::reverse(symbols.begin(), symbols.end());
    std::stable_sort(symbols.begin(), symbols.end(),
                     [](const Symbol& a, const Symbol& b) { return a.offset < b.offset; });
    std::reverse(symbols.begin(), symbols.end());

    drop_offset_index(section);
    section.first_with_id.clear();
    // Oldest to newest: the last one set for a key is the first in list order.
    for (size_t i = 0; i < symbols.size(); ++i) {
        const auto index = static_cast<uint32_t>(i);
        const uint32_t id = symbols[i].id;
        if (id <= last_file_id) {
            section.first_with_id.set(id, index);
        } else if (id >= first_local_id && id - first_local_id < program.local_symbols.size()) {
            program.local_symbols[id - first_local_id].index = index;
        }
    }
}

namespace {

// Records in creation order, keyed: one entry per key in ascending order,
// naming the newest record with that key (the first in list order).
template <typename Record, typename Key>
IndexEntries index_by_key(const PodVector<Record>& records, Key key) {
    IndexEntries entries(records.size());
    for (size_t i = 0; i < records.size(); ++i) entries[i] = {key(records[i]), static_cast<uint32_t>(i)};
    stable_sort_by_key(entries, [](const IndexEntry& e) { return e.key; });
    // Keep the newest of each key: the last one of its group.
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (kept > 0 && entries[kept - 1].key == entries[i].key) {
            entries[kept - 1] = entries[i];
        } else {
            entries[kept++] = entries[i];
        }
    }
    entries.resize(kept);
    return entries;
}

}  // namespace

IndexEntries symbols_by_offset(const Section& section) {
    return index_by_key(section.symbols, [](const Symbol& symbol) { return symbol.offset; });
}

IndexEntries patches_by_offset(const Section& section, uint32_t mask) {
    return index_by_key(section.patches, [mask](const Patch& patch) { return patch.offset & mask; });
}

KeyDirectory::KeyDirectory(const IndexEntries& sorted) : entries(sorted) {
    if (entries.empty()) return;
    const uint32_t last = entries.back().key;
    while ((last >> shift) / 2 > entries.size()) ++shift;
    starts.assign(static_cast<size_t>(last >> shift) + 2, 0);
    for (const IndexEntry& entry : entries) ++starts[(entry.key >> shift) + 1];
    for (size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
}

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

uint32_t ByteCursor::word_at_slowly(uint32_t offset) {
    if (offset >= first_zero && offset <= last_zero) return 0;
    const ByteRun* r = run_covering(offset);
    if (r != nullptr && r->length - (offset - r->offset) >= 4) {
        // Remember the run for the words that follow in it.
        first_word = r->offset;
        last_word = r->offset + (r->length - 4);
        words = file.data() + r->start;
        const uint8_t* b = words + (offset - first_word);
        return b[0] | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
    }
    if (r == nullptr) remember_gap(offset);
    uint32_t word = 0;
    for (uint32_t i = 0; i < 4; ++i) word |= uint32_t{byte_at(offset + i)} << (8 * i);
    return word;
}

void ByteCursor::remember_gap(uint32_t offset) {
    // The gap runs from the end of the last run before the offset to the
    // start of the next one (or the end of the stored bytes).
    const auto& runs = section->runs;
    const auto next = std::upper_bound(runs.begin(), runs.end(), offset,
                                       [](uint32_t o, const ByteRun& r) { return o < r.offset; });
    const uint64_t from = next == runs.begin() ? 0 : uint64_t{(next - 1)->offset} + (next - 1)->length;
    const uint64_t to = next == runs.end() ? section->stored_end : next->offset;
    if (from <= offset && to >= uint64_t{offset} + 4) {
        first_zero = static_cast<uint32_t>(from);
        last_zero = static_cast<uint32_t>(to - 4);
    }
}

}  // namespace tandrel
