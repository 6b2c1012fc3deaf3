#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_set>
#include <vector>

#include "model/model.hpp"
#include "model/offset_index.hpp"

namespace tandrel {

// Labels the listing makes where no symbol stands: at the targets of a
// ".text" section's relative branches and at the places that section
// references name. A made label's name follows from its section and offset
// (text_1A0), so made labels are kept as offsets, never as symbols: the
// listings write their lines where no symbol stands, and references and
// branches name them by section and offset.
struct MadeLabels {
    uint32_t bytes = 0;          // labels below this offset are bits...
    BigVector<uint64_t> bits;    // ...one per byte
    BigVector<uint32_t> beyond;  // the others, ascending, each once

    // Whether a label stands at this offset, below `bytes`.
    bool at_byte(uint32_t offset) const { return (bits[offset / 64] >> (offset % 64)) & 1; }
    // Whether a label stands at this offset, anywhere.
    bool has(uint32_t offset) const;
    // The labels' offsets, ascending.
    std::vector<uint32_t> offsets() const;
    // The offset of the first label at or after `offset`, or none.
    static constexpr uint64_t none = UINT64_MAX;
    uint64_t next_from(uint64_t offset) const;
};

// Made labels of one section as they are found, in any order and as often
// as they come: those below `labels.bytes` as bits, the others in `beyond`.
struct MadeLabelsBuilder {
    MadeLabels labels;
    std::unordered_set<uint32_t> seen_beyond;

    // Bits for the section's stored bytes. With a budget (bytes of bits),
    // a section of more space than stored bytes takes bits for all of its
    // size while the budget lasts.
    explicit MadeLabelsBuilder(const Section& section, uint64_t* space_budget = nullptr);
    // Goes on adding to the labels of `known`, finished for the same section.
    explicit MadeLabelsBuilder(MadeLabels known);
    void add(uint32_t offset) {
        if (offset < labels.bytes) {
            labels.bits[offset / 64] |= uint64_t{1} << (offset % 64);
        } else if (seen_beyond.insert(offset).second) {
            labels.beyond.push_back(offset);
        }
    }
    MadeLabels finish();
};

// By section position: the labels made in that section, or null.
using MadeLabelsBySection = std::vector<std::unique_ptr<MadeLabels>>;

// By section position: the section's symbols by offset (symbols_by_offset),
// or null.
using SymbolIndexes = std::vector<std::unique_ptr<IndexEntries>>;

// Turns every patch expression that adds one section base and one constant
// into a reference to the first symbol at that place; where there is none,
// into a reference to a label made there. Returns the labels it made. With
// `indexes`, leaves there the symbols by offset of the sections it looked
// in, for the listings to use as long as those symbols stay as they are.
MadeLabelsBySection name_section_references(Program& program, SymbolIndexes* indexes = nullptr);

// The labels at the targets of the relative branches of a ".text" section's
// whole stored words, added to `known` (the labels made in that section so
// far, or none). Each one names the symbol at its target, or else its made
// label.
MadeLabels find_branch_labels(const Program& program, const Section& section,
                              std::unique_ptr<MadeLabels> known = nullptr);

}  // namespace tandrel
