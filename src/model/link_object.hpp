#pragma once

// The whole of one object file as a linker sees it: every section with its
// bytes and space, every symbol, every patch with the raw patch type and its
// full expression, and what the debug records say of function extents. The
// listing keeps its own, leaner picture (model.hpp); this one is for the
// programs that turn objects into other objects.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tandrel {

// Expression operators, with the numbers the file gives them.
enum class LinkOp : uint8_t {
    Const = 0,
    Symbol = 2,     // a symbol by id
    SectBase = 4,   // where this object's part of a section starts
    SectStart = 12, // where the whole linked section starts
    SectEnd = 22,   // where the whole linked section ends
    Add = 44,
    Sub = 46,
    Div = 50,
    And = 52,
    Shr = 60,       // logical
};

constexpr bool is_binary(LinkOp op) { return op >= LinkOp::Add; }

// One node of an expression. The nodes of a tree stand in the file's prefix
// order, so each node's operands come after it: first the right-hand one
// (the file holds it first), then, after the whole of that, the left-hand
// one. Eight bytes a node: a hostile object may hold millions.
struct LinkExpr {
    LinkOp op = LinkOp::Const;
    uint32_t value = 0;  // a constant, a symbol id or a section number
};

// No expression that objects of this processor hold nests more than a few
// operators deep; the reader refuses one that nests deeper than this, which
// bounds whatever works an expression out.
inline constexpr size_t most_expression_depth = 256;

// Patch types, with the numbers the file gives them. What each writes is in
// patches/patch_rules.hpp.
enum class PatchType : uint8_t {
    Word = 16,        // the whole word
    ShiftedLow = 26,  // the low half of a value already shifted: sym>>16
    PlainLow = 30,    // the low half, the expression written as is: sym&$ffff
    Jump = 74,        // a jump's 26-bit target
    High = 82,        // the high half, with the carry of the low half
    Low = 84,         // the low half
    GpRelative = 100, // the low half of the distance from gp
};

struct LinkPatch {
    PatchType type = PatchType::Word;
    uint32_t offset = 0;  // in its section
    uint32_t root = 0;    // index of the expression's first node
    uint32_t end = 0;     // one past its last node
};

// Bytes that the file stores for a section: they stand at section offset
// `offset`; a view into the file, which outlives the object.
struct StoredBytes {
    uint32_t offset = 0;
    std::span<const uint8_t> bytes;
};

struct LinkSection {
    uint16_t number = 0;
    bool named = false;     // a section-name chunk gave it a name
    std::string name;
    uint16_t group = 0;
    uint8_t alignment = 0;  // in bytes, as the section-name chunk gives it
    uint32_t size = 0;         // bytes, space and common blocks together
    uint32_t content_end = 0;  // the end of its bytes and space, common blocks left out
    std::vector<StoredBytes> stored;  // in ascending offset
    std::vector<LinkPatch> patches;   // in file order
};

enum class LinkSymbolKind : uint8_t {
    Exported,  // a definition other objects may use
    External,  // used here, defined elsewhere
    Common,    // a block of a size that the linker places
    Local,     // a definition for this object alone
};

struct LinkSymbol {
    LinkSymbolKind kind = LinkSymbolKind::Local;
    uint16_t id = 0;       // Exported, External, Common: the id expressions use
    uint16_t section = 0;  // Exported, Common, Local: the section's number
    uint32_t offset = 0;   // Exported, Local: in the section; Common: where the listing places it
    uint32_t size = 0;     // Common: the block's size
    std::string name;
};

// A function's extent from the debug records: its start to its end record.
struct FunctionExtent {
    uint16_t section = 0;
    uint32_t start = 0;
    uint32_t end = 0;
};

struct LinkObject {
    std::vector<LinkSection> sections;  // in the order of their first mention
    std::vector<LinkSymbol> symbols;    // in file order
    std::vector<LinkExpr> exprs;        // the nodes of every patch's expression
    std::string file_name;              // the first source-file name, if any
    std::vector<FunctionExtent> functions;
};

}  // namespace tandrel
