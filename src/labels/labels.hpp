#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "model/model.hpp"

namespace tandrel {

// Turns every patch expression that adds one section base and one constant
// into a reference to the first symbol at that place, making a Local label
// there when there is none.
void name_section_references(Program& program);

// The targets of the relative branches of a ".text" section. Each one that
// no symbol names has a Local label named by the rule of made labels
// (text_1A0): the listing writes its label line where no symbol stands, and
// a branch there names it. Such labels are never looked up by id, so they
// are kept here as offsets rather than as symbols.
struct BranchLabels {
    uint32_t words = 0;            // targets below words * 4 are bits...
    BigVector<uint64_t> bits;      // ...one per word
    BigVector<uint32_t> beyond;    // the others, ascending: past the words, or wrapped below 0

    // Whether a branch goes to this offset, a multiple of 4 below words * 4.
    bool at_word(uint32_t offset) const { return (bits[offset / 256] >> (offset / 4 % 64)) & 1; }
};

// Every relative branch target of the section's whole stored words.
BranchLabels find_branch_labels(std::span<const uint8_t> file, const Section& section);

}  // namespace tandrel
