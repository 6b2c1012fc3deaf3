#include <algorithm>
#include <bit>
#include <iterator>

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

MadeLabelsBuilder::MadeLabelsBuilder(const Section& section) {
    // A bit per byte of the stored bytes, unless the section is mostly space
    // without bytes: memory follows the bytes the file holds, not the size
    // it declares (a file may hold tens of thousands of sections, each with
    // a byte far out), so the bits take no more than those bytes, or 64.
    uint64_t stored = 0;
    for (const ByteRun& run : section.runs) stored += run.length;
    const uint32_t end = section.stored_end;
    labels.bytes = end / 8 <= stored + 64 ? end : 0;
    labels.bits.assign((uint64_t{labels.bytes} + 63) / 64, 0);
}

MadeLabels MadeLabelsBuilder::finish() {
    std::sort(labels.beyond.begin(), labels.beyond.end());
    seen_beyond.clear();
    return std::move(labels);
}

void merge_made_labels(MadeLabels& labels, const MadeLabels& more) {
    for (size_t i = 0; i < labels.bits.size() && i < more.bits.size(); ++i) labels.bits[i] |= more.bits[i];
    BigVector<uint32_t> beyond;
    beyond.reserve(labels.beyond.size() + more.beyond.size());
    std::set_union(labels.beyond.begin(), labels.beyond.end(), more.beyond.begin(), more.beyond.end(),
                   std::back_inserter(beyond));
    labels.beyond = std::move(beyond);
}

}  // namespace tandrel
