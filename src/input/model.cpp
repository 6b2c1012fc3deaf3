#include "input/model.hpp"

#include <algorithm>

namespace tandrel {

Section& find_or_add_section(Program& program, uint32_t number) {
    const auto [it, added] = program.section_by_number.try_emplace(
        number, static_cast<uint32_t>(program.section_list.size()));
    if (added) {
        auto section = std::make_unique<Section>();
        section->number = number;
        section->position = it->second;
        program.section_list.push_back(std::move(section));
    }
    return *program.section_list[it->second];
}

void add_symbol(Program& program, Section& section, SymbolKind kind, uint32_t id, uint32_t offset,
                std::string name, uint32_t size) {
    const auto index = static_cast<uint32_t>(section.symbols.size());
    section.symbols.push_back(Symbol{std::move(name), offset, id, size, kind});
    // The new symbol is first in list order, so it wins every index it is in.
    section.first_at_offset[offset] = index;
    section.first_with_id[id] = index;
    const auto [it, added] = program.first_section_with_id.try_emplace(id, section.position);
    if (!added && section.position < it->second) it->second = section.position;
}

uint32_t add_local_symbol(Program& program, Section& section, uint32_t offset, std::string name) {
    const uint32_t id = program.next_local_id++;
    add_symbol(program, section, SymbolKind::Local, id, offset, std::move(name));
    return id;
}

void add_patch(Section& section, PatchForm form, uint32_t offset, ExprRef expr) {
    section.patches.push_back(Patch{form, expr, offset});
}

static ExprRef new_expr(Program& program, Expr node) {
    if (!program.free_exprs.empty()) {
        const ExprRef ref = program.free_exprs.back();
        program.free_exprs.pop_back();
        program.exprs[ref] = node;
        return ref;
    }
    program.exprs.push_back(node);
    return static_cast<ExprRef>(program.exprs.size() - 1);
}

ExprRef new_const_expr(Program& program, uint32_t value) {
    return new_expr(program, Expr{ExprKind::Const, value, no_expr, no_expr});
}

ExprRef new_sectbase_expr(Program& program, uint16_t number) {
    return new_expr(program, Expr{ExprKind::SectBase, number, no_expr, no_expr});
}

ExprRef new_symref_expr(Program& program, uint32_t id) {
    return new_expr(program, Expr{ExprKind::SymRef, id, no_expr, no_expr});
}

ExprRef new_add_expr(Program& program, ExprRef left, ExprRef right) {
    return new_expr(program, Expr{ExprKind::Add, 0, left, right});
}

void free_expr(Program& program, ExprRef root) {
    std::vector<ExprRef> pending;
    if (root != no_expr) pending.push_back(root);
    while (!pending.empty()) {
        const ExprRef ref = pending.back();
        pending.pop_back();
        const Expr& node = program.exprs[ref];
        if (node.left != no_expr) pending.push_back(node.left);
        if (node.right != no_expr) pending.push_back(node.right);
        program.free_exprs.push_back(ref);
    }
}

const Symbol* find_symbol_by_id(const Program& program, uint32_t id) {
    const auto section_it = program.first_section_with_id.find(id);
    if (section_it == program.first_section_with_id.end()) return nullptr;
    const Section& section = *program.section_list[section_it->second];
    const auto it = section.first_with_id.find(id);
    return it == section.first_with_id.end() ? nullptr : &section.symbols[it->second];
}

const Symbol* first_symbol_at(const Section& section, uint32_t offset) {
    const auto it = section.first_at_offset.find(offset);
    return it == section.first_at_offset.end() ? nullptr : &section.symbols[it->second];
}

void sort_symbols_by_offset(Section& section) {
    auto& symbols = section.symbols;
    // Sort the list order (the reversed vector) stably, then store it back reversed.
    std::reverse(symbols.begin(), symbols.end());
    std::stable_sort(symbols.begin(), symbols.end(),
                     [](const Symbol& a, const Symbol& b) { return a.offset < b.offset; });
    std::reverse(symbols.begin(), symbols.end());

    section.first_at_offset.clear();
    section.first_with_id.clear();
    for (size_t i = symbols.size(); i-- > 0;) {
        section.first_at_offset.try_emplace(symbols[i].offset, static_cast<uint32_t>(i));
        section.first_with_id.try_emplace(symbols[i].id, static_cast<uint32_t>(i));
    }
}

std::vector<IndexEntry> symbols_by_offset(const Section& section) {
    std::vector<IndexEntry> entries;
    entries.reserve(section.first_at_offset.size());
    for (const auto& [offset, index] : section.first_at_offset) entries.push_back({offset, index});
    std::sort(entries.begin(), entries.end(),
              [](const IndexEntry& a, const IndexEntry& b) { return a.key < b.key; });
    return entries;
}

std::vector<IndexEntry> patches_by_offset(const Section& section, uint32_t mask) {
    std::vector<IndexEntry> entries;
    entries.reserve(section.patches.size());
    for (size_t i = section.patches.size(); i-- > 0;)
        entries.push_back({section.patches[i].offset & mask, static_cast<uint32_t>(i)});
    std::stable_sort(entries.begin(), entries.end(),
                     [](const IndexEntry& a, const IndexEntry& b) { return a.key < b.key; });
    const auto last = std::unique(entries.begin(), entries.end(),
                                  [](const IndexEntry& a, const IndexEntry& b) { return a.key == b.key; });
    entries.erase(last, entries.end());
    return entries;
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
    return r == nullptr ? 0 : section->bytes[r->start + (offset - r->offset)];
}

uint32_t ByteCursor::word_at(uint32_t offset) {
    const ByteRun* r = run_covering(offset);
    if (r != nullptr && r->length - (offset - r->offset) >= 4) {
        const uint8_t* b = section->bytes.data() + r->start + (offset - r->offset);
        return b[0] | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
    }
    uint32_t word = 0;
    for (uint32_t i = 0; i < 4; ++i) word |= uint32_t{byte_at(offset + i)} << (8 * i);
    return word;
}

}  // namespace tandrel
