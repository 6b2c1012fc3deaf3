#pragma once

// What a patch's expression comes to once everything is linked, worked out
// without knowing any address: a sum of addresses with factors, and a
// constant; or the low or high half of such a sum, with a constant added.
// All arithmetic is modulo 2^32, as the format's linker computes it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/link_object.hpp"

namespace tandrel {

enum class TermKind : uint8_t {
    Symbol,     // a symbol of the object, by index in LinkObject::symbols
    SectBase,   // where this object's part of a section starts, by index in LinkObject::sections
    SectStart,  // where the whole linked section starts (section by index)
    SectEnd,    // where it ends
};

struct Term {
    TermKind kind = TermKind::Symbol;
    uint32_t index = 0;
    friend bool operator==(const Term&, const Term&) = default;
};

struct ScaledTerm {
    Term term;
    uint32_t factor = 1;
};

// Real expressions name one or two places: a sum keeps its terms in place,
// and one of more than `most_terms` is refused, which keeps every step short
// however long a hostile expression is.
inline constexpr size_t most_terms = 8;

struct Terms {
    std::array<ScaledTerm, 2 * most_terms> items{};  // room for two full sums added together
    uint8_t count = 0;

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const ScaledTerm* begin() const { return items.data(); }
    const ScaledTerm* end() const { return items.data() + count; }
    ScaledTerm& operator[](size_t i) { return items[i]; }
    const ScaledTerm& operator[](size_t i) const { return items[i]; }
    void push_back(const ScaledTerm& t) { items[count++] = t; }
    void erase(size_t i) {
        for (size_t j = i + 1; j < count; ++j) items[j - 1] = items[j];
        --count;
    }
};

struct Sum {
    Terms terms;  // each term once, none with factor 0
    uint32_t constant = 0;
};

enum class ValueShape : uint8_t {
    Sum,   // the sum
    Low,   // (sum & 0xFFFF) + added
    High,  // (sum >> 16) + added
};

struct LinkValue {
    ValueShape shape = ValueShape::Sum;
    Sum sum;
    uint32_t added = 0;
};

// Where the object itself places a symbol: a section (by index in
// LinkObject::sections) and an offset there; `section` is none for a symbol
// that only the link places (an external, a common block left to the
// linker).
struct SymbolSite {
    static constexpr uint32_t none = UINT32_MAX;
    uint32_t section = none;
    uint32_t offset = 0;
    bool placed() const { return section != none; }
};

// How the object's ids, symbols and sections stand: filled by whoever reads
// the object's values (the converter, the matcher).
struct SymbolTable {
    std::vector<uint32_t> by_id;              // file id -> index in LinkObject::symbols, or UINT32_MAX
    std::vector<SymbolSite> places;          // one per symbol of LinkObject::symbols
    std::vector<uint32_t> section_by_number;  // section number -> index in LinkObject::sections, or UINT32_MAX

    // Each table is as long as the highest number the object uses.
    uint32_t symbol_with_id(uint32_t id) const { return id < by_id.size() ? by_id[id] : UINT32_MAX; }
    uint32_t section_numbered(uint32_t number) const {
        return number < section_by_number.size() ? section_by_number[number] : UINT32_MAX;
    }
};

struct Evaluation {
    bool ok = false;
    LinkValue value;
    std::string why;  // when not ok
};

// Works out the patch's expression. A sum whose terms cancel within the
// object (a symbol less the base of its section, two bases of one section)
// comes out as a constant. `stack` is reused from patch to patch; it holds
// at most most_expression_depth + 1 values.
Evaluation evaluate(const LinkObject& object, const SymbolTable& symbols, const LinkPatch& patch,
                    std::vector<LinkValue>& stack);

// Rewrites a sum's terms that the object itself places (symbols kept where
// the object puts them) as their section's base plus an offset, and merges
// terms: what is left are the terms only the link knows.
void place_terms(const SymbolTable& symbols, Sum& sum);

// The expression as text for messages: symbols by name, sections by name,
// constants in hexadecimal; deep trees cut short.
std::string expression_text(const LinkObject& object, const LinkPatch& patch);

}  // namespace tandrel
