#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "model/model.hpp"
#include "support/flat_map.hpp"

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
};

// Made labels of one section as they are found, in any order and as often
// as they come. Every builder of a section keeps bits for the same offsets,
// so the labels of two can be merged.
struct MadeLabelsBuilder {
    MadeLabels labels;
    FlatMap seen_beyond;

    explicit MadeLabelsBuilder(const Section& section);
    void add(uint32_t offset) {
        if (offset < labels.bytes) {
            labels.bits[offset / 64] |= uint64_t{1} << (offset % 64);
        } else if (seen_beyond.find_or_insert(offset, 0).second) {
            labels.beyond.push_back(offset);
        }
    }
    MadeLabels finish();
};

// Adds the labels of `more`, made in the same section, to `labels`.
void merge_made_labels(MadeLabels& labels, const MadeLabels& more);

// By section position: the labels made in that section, or null.
using MadeLabelsBySection = std::vector<std::unique_ptr<MadeLabels>>;

// Turns every patch expression that adds one section base and one constant
// into a reference to the first symbol at that place; where there is none,
// into a reference to a label made there. Returns the labels it made.
MadeLabelsBySection name_section_references(Program& program);

// The labels at the targets of the relative branches of a ".text" section's
// whole stored words. Each one names the symbol at its target, or else its
// made label.
MadeLabels find_branch_labels(std::span<const uint8_t> file, const Section& section);

}  // namespace tandrel
