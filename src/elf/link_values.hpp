#pragma once

// What a patch's expression comes to once everything is linked, worked out
// without knowing any address: a sum of addresses with factors, and a
// constant; or the low or high half of such a sum, with a constant added.
// All arithmetic is modulo 2^32, as the format's linker computes it.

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

struct Sum {
    std::vector<ScaledTerm> terms;  // each term once, none with factor 0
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

// How the object's ids and symbols stand: filled by the converter.
struct SymbolTable {
    // file id -> index in LinkObject::symbols, or UINT32_MAX
    std::vector<uint32_t> by_id;
    // section index -> nothing; for each symbol, its section index and
    // whether the link keeps it where the object places it (a common
    // block left to the linker does not stay there).
    std::vector<uint32_t> section_of;  // per symbol: index in LinkObject::sections, or UINT32_MAX
    std::vector<uint32_t> offset_of;   // per symbol, where section_of is set
    std::vector<uint32_t> section_by_number;  // section number -> index, or UINT32_MAX (65536 entries)
};

struct Evaluation {
    bool ok = false;
    LinkValue value;
    std::string why;  // when not ok
};

// Works out the patch's expression. A sum whose terms cancel within the
// object (a symbol less the base of its section, two bases of one section)
// comes out as a constant.
Evaluation evaluate(const LinkObject& object, const SymbolTable& symbols, const LinkPatch& patch);

// Rewrites a sum's terms that the object itself places (symbols kept where
// the object puts them) as their section's base plus an offset, and merges
// terms: what is left are the terms only the link knows.
void place_terms(const SymbolTable& symbols, Sum& sum);

// The expression as text for messages: symbols by name, sections by name,
// constants in hexadecimal; deep trees cut short.
std::string expression_text(const LinkObject& object, const LinkPatch& patch);

}  // namespace tandrel
