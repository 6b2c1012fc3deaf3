#include <algorithm>
#include <bit>

#include "labels/labels.hpp"

namespace tandrel {

bool MadeLabels::has(uint32_t offset) const {
    if (offset < bytes) return at_byte(offset);
    return std::binary_search(beyond.begin(), beyond.end(), offset);
}

std::vector<uint32_t> MadeLabels::offsets() const {
    std::vector<uint32_t> all;
    for (size_t i = 0; i < bits.size(); ++i)
        for (uint64_t word = bits[i]; word != 0; word &= word - 1)
            all.push_back(static_cast<uint32_t>(i * 64 + static_cast<size_t>(std::countr_zero(word))));
    // Offsets past the bits are all above them.
    all.insert(all.end(), beyond.begin(), beyond.end());
    return all;
}

uint64_t MadeLabels::next_from(uint64_t offset) const {
    if (offset < bytes) {
        size_t i = static_cast<size_t>(offset / 64);
        uint64_t word = bits[i] & (~uint64_t{0} << (offset % 64));
        for (;;) {
            if (word != 0) return i * 64 + static_cast<size_t>(std::countr_zero(word));
            if (++i == bits.size()) break;
            word = bits[i];
        }
    }
    const auto at = std::lower_bound(beyond.begin(), beyond.end(), offset);
    return at == beyond.end() ? none : *at;
}

MadeLabelsBuilder::MadeLabelsBuilder(const Section& section, uint64_t* space_budget) {
    // A bit per byte of the stored bytes, unless the section is mostly space
    // without bytes: memory follows the bytes the file holds, not the size
    // it declares (a file may hold tens of thousands of sections, each with
    // a byte far out), so the bits take no more than those bytes, or 64.
    // Space beyond them takes bits only out of the budget.
    uint64_t stored = 0;
    for (const ByteRun& run : section.runs) stored += run.length;
    const uint32_t end = section.stored_end;
    labels.bytes = end / 8 <= stored + 64 ? end : 0;
    const uint64_t space_bits = (uint64_t{section.size} + 63) / 64 * 8;
    if (space_budget != nullptr && section.size > labels.bytes && space_bits <= *space_budget) {
        *space_budget -= space_bits;
        labels.bytes = section.size;
    }
    labels.bits.assign((uint64_t{labels.bytes} + 63) / 64, 0);
}

MadeLabelsBuilder::MadeLabelsBuilder(MadeLabels known) : labels(std::move(known)) {
    seen_beyond.insert(labels.beyond.begin(), labels.beyond.end());
}

MadeLabels MadeLabelsBuilder::finish() {
    std::sort(labels.beyond.begin(), labels.beyond.end());
    seen_beyond = {};  // gives the memory back
    return std::move(labels);
}

}  // namespace tandrel
