/*
 * Keeps a program's sections, symbols, patches and expressions. Symbols and patches live in their
 * section, while names share one byte arena, expressions share one word array, and id tables refer
 * to symbols by section position and index. An expression is built at the end of the word array
 * and handed to add_patch(), which moves simple ones into the patch and gives the words back;
 * tree_of() undoes this for readers. Sorting a section moves its symbols, so it also renews their
 * indices in the id tables.
 */
#include "model/model.hpp"

#include <algorithm>

#include "support/radix_sort.hpp"

namespace tandrel {

Section& find_or_add_section(Program& program, uint32_t number) {
    // A section that is there is only looked up: the listing's threads
    // look sections up at once.
    const auto found = program.section_by_number.find(number);
    if (found != program.section_by_number.end()) return *program.section_list[found->second];
    const auto position = static_cast<uint32_t>(program.section_list.size());
    program.section_by_number.emplace(number, position);
    // Each section is allocated by itself, so references handed out earlier stay valid when
    // section_list grows.
    auto section = std::make_unique<Section>();
    section->number = number;
    section->position = position;
    program.section_list.push_back(std::move(section));
    return *program.section_list.back();
}

// Never adds a section: an unknown number gives null, which the caller must handle.
const Section* find_section(const Program& program, uint32_t number) {
    const auto found = program.section_by_number.find(number);
    return found == program.section_by_number.end() ? nullptr : program.section_list[found->second].get();
}

void add_symbol(Program& program, Section& section, SymbolKind kind, uint32_t id, uint32_t offset,
                std::string_view name) {
    const auto index = static_cast<uint32_t>(section.symbols.size());
    // The arena holds no more than memory does: far below 2^48 bytes.
    const uint64_t name_at = program.names.size();
    program.names.append(name.data(), name.size());
    // The name's position is split into 32 low and 16 high bits: 0x100000005 is kept as 5 and 1.
    // The length has eight bits, enough for 255 bytes.
    section.symbols.push_back(Symbol{offset, id, static_cast<uint32_t>(name_at), static_cast<uint16_t>(name_at >> 32),
                                     static_cast<uint8_t>(name.size()), kind});
    // The new symbol is first in list order in its section: it names its id
    // unless an older section holds the id too.
    if (id <= last_file_id) {
        if (id >= program.file_symbols.size()) program.file_symbols.resize(id + 1);
        SymbolPlace& place = program.file_symbols[id];
        // The lowest section position wins, and within one section the newest symbol. If section 1
        // holds an id, a symbol in section 3 leaves the entry alone, while one in section 0 or 1
        // replaces it.
        if (section.position <= place.position) place = SymbolPlace{section.position, index};
    } else if (id >= first_local_id) {
        // Local ids are indexed by their distance from first_local_id, which keeps this table
        // dense. Ids between the two ranges enter neither table.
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

// `expr` must be the last expression in the array: its length is taken as everything up to the
// end, and all of that is cut off if the patch can hold it.
void add_patch(Program& program, Section& section, PatchForm form, uint32_t offset, ExprRef expr) {
    // The patch starts out pointing at its tree in the arena and stays so unless one of the cases
    // below fits.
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
    // The values are copied into the patch by now; `words` must not be read past `expr` after
    // this.
    if (kept) program.exprs.resize(expr);
    section.patches.push_back(patch);
}

// A tree left in the arena is returned as a pointer into exprs, which holds only until that array
// grows. The other shapes are rebuilt inside the returned object, with the arena pointer left
// null.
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
        // A lone constant has the 32-bit field and the other operand the narrow one; otherwise the
        // right operand has the wide field. For symbol 7 plus constant 0x12345, value is 0x12345
        // and narrow is 7.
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

// A leaf is two words, kind and value. It is named by index, since a pointer would break when the
// array grows.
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

// The order of calls is fixed: this, the right operand, close_first_operand(), then the left
// operand. The length stays zero until it is closed.
ExprRef begin_add_expr(Program& program) {
    const auto at = static_cast<ExprRef>(program.exprs.size());
    program.exprs.push_back(static_cast<uint32_t>(ExprKind::Add));
    return at;
}

void close_first_operand(Program& program, ExprRef add) {
    const auto length = static_cast<uint32_t>(program.exprs.size() - (add + 1));
    // The length, in words, sits above the two kind bits and lets a reader skip to the left
    // operand. A leaf on the right gives 2 << 2 plus the kind.
    program.exprs[add] = (length << 2) | static_cast<uint32_t>(ExprKind::Add);
}

void sort_symbols_by_offset(Program& program, Section& section) {
    auto& symbols = section.symbols;
    // Sort the list order (the reversed vector) stably, then store it back reversed.
    std::reverse(symbols.begin(), symbols.end());
    stable_sort_by_key(symbols, [](const Symbol& symbol) { return symbol.offset; });
    std::reverse(symbols.begin(), symbols.end());

    // Oldest to newest: the last one set for an id is the first in list
    // order. A file id keeps naming a symbol of an older section if it did.
    for (size_t i = 0; i < symbols.size(); ++i) {
        const auto index = static_cast<uint32_t>(i);
        const uint32_t id = symbols[i].id;
        if (id <= last_file_id) {
            // Only an entry that already names this section is renewed; one that names another
            // section must keep its index there.
            if (id < program.file_symbols.size() && program.file_symbols[id].position == section.position)
                program.file_symbols[id].index = index;
        } else if (id >= first_local_id && id - first_local_id < program.local_symbols.size()) {
            // No check of the section is needed for ids from add_local_symbol(), which gives each
            // out once.
            program.local_symbols[id - first_local_id].index = index;
        }
    }
}

}  // namespace tandrel
