#pragma once

// The in-memory picture of one object file: sections with their bytes,
// symbols and patches (relocations), and the expression trees of the patches.
//
// List orders are part of the tool's observable behaviour: sections are kept
// oldest first; a section's symbols and patches are met newest first by every
// walk ("list order"). Both are stored as vectors in creation order, so list
// order is the reverse of the vector; `symbol_list` and `patch_list` give that
// view. The indexes below always answer with the first match in list order.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <span>
#include <utility>
#include <vector>

#include "support/big_block.hpp"
#include "support/byte_reader.hpp"
#include "support/pod_vector.hpp"

namespace tandrel {

enum class SymbolKind : uint8_t { Exported = 0, External = 1, Reserved = 2, Local = 3 };
enum class PatchForm : uint8_t { Plain = 0, Lo = 1, Hi = 2, GpRel = 3 };
enum class ExprKind : uint8_t { Const = 0, SectBase = 1, SymRef = 2, Add = 3 };

// Expressions live in one arena of 32-bit words per program, in the prefix
// order of the file: a leaf is a tag word and its value word; an Add is a tag
// word holding the length of its first operand, then its first operand (the
// right one) and its second (the left one). No walk over a tree, however
// deep, recurses. Small trees leave the arena for their patch (see Patch).
using ExprRef = uint32_t;  // index of a node's tag word

// A symbol's name lives in the program's name arena. A program holds a
// symbol every few words of code: each takes 16 bytes. (A Reserved symbol's
// block is the space its section grew by where it stands.)
struct Symbol {
    uint32_t offset = 0;
    uint32_t id = 0;
    uint32_t name_low = 0;   // where the name starts in the arena: the low 32 bits...
    uint16_t name_high = 0;  // ...and the 16 above them
    uint8_t name_length = 0;  // names from the file hold at most 255 characters
    SymbolKind kind = SymbolKind::Local;

    uint64_t name_at() const { return name_low | uint64_t{name_high} << 32; }
};
static_assert(sizeof(Symbol) == 16);

// Nearly every patch's tree is a leaf or an Add of two leaves; such a tree
// is kept in the patch itself ("shape" tells which), other trees in the
// expression arena. An Add kept in the patch holds its Const operand, if it
// has one, in `value` and the other in `narrow`; without a Const, its right
// operand is in `value`. Operands other than constants are 16-bit numbers
// from the file.
struct Patch {
    uint32_t offset = 0;
    uint32_t value = 0;   // a leaf's value, an Add's wide operand, or the arena index of the tree
    uint16_t narrow = 0;  // an Add's other operand
    PatchForm form = PatchForm::Plain;
    uint8_t shape = 0;
};

inline constexpr uint8_t tree_in_arena = 0xFF;
// A reference to a label the listing made (see name_section_references):
// `narrow` holds the position of its section (sections have 16-bit numbers,
// so there are at most 65536), `value` its offset.
inline constexpr uint8_t made_label_shape = 0xFE;
constexpr uint8_t leaf_shape(ExprKind kind) { return static_cast<uint8_t>(kind); }
constexpr uint8_t sum_shape(ExprKind left, ExprKind right) {
    return static_cast<uint8_t>(4 + 4 * static_cast<int>(left) + static_cast<int>(right));
}
inline bool is_leaf_shape(uint8_t shape) { return shape < 4; }
inline ExprKind sum_left(uint8_t shape) { return ExprKind((shape - 4) / 4); }
inline ExprKind sum_right(uint8_t shape) { return ExprKind((shape - 4) % 4); }

// One stretch of stored bytes: `length` bytes at section offset `offset`,
// standing at `start` in Program::file (the object file, or what is kept of
// it). Space between stretches was added by chunks that carry no bytes and
// reads as zero.
struct ByteRun {
    uint32_t offset = 0;
    uint32_t length = 0;
    uint64_t start = 0;
};

struct Section {
    std::string name;  // empty until a section-name chunk names it
    uint32_t second_attribute = 0;
    uint16_t first_attribute = 0;
    uint32_t number = 0;
    uint32_t position = 0;  // index in Program::section_list

    std::vector<ByteRun> runs;   // the stored bytes, in ascending offset
    uint32_t stored_end = 0;     // end of the last stored byte: the length of the section's data
    uint32_t size = 0;           // bytes and reserved space together

    PodVector<Patch> patches;   // creation order; list order is the reverse
    PodVector<Symbol> symbols;  // creation order (or re-sorted); list order is the reverse
};

// Where a symbol stands: its section's position in section_list and its index
// in that section's `symbols`.
struct SymbolPlace {
    uint32_t position = UINT32_MAX;
    uint32_t index = UINT32_MAX;
};

// Ids from the file are 16-bit values; Local ids count up from 1000000 and
// each belongs to one symbol. So every id is found through a plain array.
inline constexpr uint32_t first_local_id = 1000000;
inline constexpr uint32_t last_file_id = 0xFFFF;

struct Program {
    // The object file, which outlives the program; or, once it has been
    // read, the bytes of its sections alone, kept in section_bytes; or
    // nothing, when they stayed in a file that can be read again: then
    // `read_stored` reads them from there (ByteRun::start is a position in
    // the file), as ByteCursor asks for them.
    std::span<const uint8_t> file;
    PodVector<uint8_t> section_bytes;
    ByteReadAt read_stored;
    std::vector<std::unique_ptr<Section>> section_list;  // oldest first
    uint32_t next_local_id = first_local_id;

    PodVector<uint32_t> exprs;  // the expression arena
    PodVector<char> names;      // the names of all symbols

    std::unordered_map<uint32_t, uint32_t> section_by_number;  // number -> position
    // File id -> the symbol that id names: the first in list order of the
    // oldest section holding a symbol with it (none: position UINT32_MAX);
    // grows to the highest id seen
    PodVector<SymbolPlace> file_symbols;
    // Local id - first_local_id -> the symbol with that id
    PodVector<SymbolPlace> local_symbols;
};

// A vector walked from its back: the list order of symbols and patches.
template <typename Vector>
struct NewestFirst {
    Vector& items;
    auto begin() const { return items.rbegin(); }
    auto end() const { return items.rend(); }
};
inline NewestFirst<const PodVector<Symbol>> symbol_list(const Section& section) { return {section.symbols}; }
inline NewestFirst<const PodVector<Patch>> patch_list(const Section& section) { return {section.patches}; }
inline NewestFirst<PodVector<Patch>> patch_list(Section& section) { return {section.patches}; }

// The name the file gave a symbol.
inline std::string_view stored_name(const Program& program, const Symbol& symbol) {
    return {program.names.data() + symbol.name_at(), symbol.name_length};
}

// Returns the section with that number, appending a new one at the end of
// section_list when there is none. The reference stays valid for the run.
Section& find_or_add_section(Program& program, uint32_t number);
// The section with that number, or null; changes nothing.
const Section* find_section(const Program& program, uint32_t number);

// Puts a new symbol at the front of the section's list. Its name holds at
// most 255 characters, as a name in the file does. (The vector may move;
// look symbols up again after adding more.)
void add_symbol(Program& program, Section& section, SymbolKind kind, uint32_t id, uint32_t offset,
                std::string_view name);

// Makes a Local symbol with the next local id; returns that id.
uint32_t add_local_symbol(Program& program, Section& section, uint32_t offset, std::string_view name);

// Keeps the sum left + right of two leaves in the patch when it fits there
// (see Patch); returns whether it did.
inline bool keep_sum_in_patch(Patch& patch, ExprKind left, uint32_t left_value, ExprKind right, uint32_t right_value) {
    if (left == ExprKind::Add || right == ExprKind::Add || (left == ExprKind::Const && right == ExprKind::Const))
        return false;
    const bool left_wide = left == ExprKind::Const;
    const uint32_t wide = left_wide ? left_value : right_value;
    const uint32_t other = left_wide ? right_value : left_value;
    if (other > UINT16_MAX) return false;
    patch.shape = sum_shape(left, right);
    patch.value = wide;
    patch.narrow = static_cast<uint16_t>(other);
    return true;
}

// Adds a patch whose tree was just read into the arena at `expr`: a small
// tree moves into the patch and leaves the arena as it was before it.
void add_patch(Program& program, Section& section, PatchForm form, uint32_t offset, ExprRef expr);

// A patch's tree in the arena's form, wherever it is kept.
struct PatchTree {
    uint32_t unpacked[5];             // a tree kept in the patch, rebuilt
    const uint32_t* arena = nullptr;  // or the arena, for a tree kept there
    ExprRef root = 0;
    const uint32_t* words() const { return arena != nullptr ? arena : unpacked; }
};
PatchTree tree_of(const Program& program, const Patch& patch);
inline ExprKind expr_kind(const PatchTree& tree, ExprRef e) { return ExprKind(tree.words()[e] & 3); }
inline uint32_t expr_value(const PatchTree& tree, ExprRef e) { return tree.words()[e + 1]; }
inline ExprRef expr_right(const PatchTree&, ExprRef add) { return add + 1; }
inline ExprRef expr_left(const PatchTree& tree, ExprRef add) { return add + 1 + (tree.words()[add] >> 2); }

// Expression nodes, appended to the arena. A leaf is a whole tree. An Add is
// begun, then its first operand (the right one) is appended and closed with
// close_first_operand, then its second (the left one).
ExprRef new_const_expr(Program& program, uint32_t value);
ExprRef new_sectbase_expr(Program& program, uint16_t number);
ExprRef new_symref_expr(Program& program, uint32_t id);
ExprRef begin_add_expr(Program& program);
void close_first_operand(Program& program, ExprRef add);

// The symbol an id names: for a file id, the first in list order of the
// oldest section holding it. The listing asks this of every operand naming
// a symbol, so both kinds of id go through a plain array.
inline const Symbol* find_symbol_by_id(const Program& program, uint32_t id) {
    SymbolPlace place;
    if (id - first_local_id < program.local_symbols.size()) {
        place = program.local_symbols[id - first_local_id];
    } else if (id < program.file_symbols.size()) {  // file ids are at most last_file_id
        place = program.file_symbols[id];
    }
    if (place.position == UINT32_MAX) return nullptr;
    return &program.section_list[place.position]->symbols[place.index];
}
// Re-sorts the section's symbol list by ascending unsigned offset, keeping
// list order among equal offsets; the new order is the list order from then on.
void sort_symbols_by_offset(Program& program, Section& section);

}  // namespace tandrel
