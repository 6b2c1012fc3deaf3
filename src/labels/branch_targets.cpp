#include <algorithm>

#include "isa/instructions.hpp"
#include "labels/labels.hpp"
#include "model/section_bytes.hpp"
#include "support/flat_map.hpp"

namespace tandrel {

BranchLabels find_branch_labels(std::span<const uint8_t> file, const Section& section) {
    // The instructions are the whole words of stored bytes, exactly the words
    // the code listing decodes. Space between stored stretches reads as zero
    // words, which are no branches, so only words touching stored bytes are
    // looked at: a file may declare gigabytes of space.
    BranchLabels labels;
    const uint32_t end = section.stored_end;
    if (end < 4) return labels;
    // One bit per word of the section, unless it is mostly space without
    // bytes: memory follows the bytes the file holds, not the size it declares.
    uint64_t stored = 0;
    for (const ByteRun& run : section.runs) stored += run.length;
    labels.words = end / 32 <= stored + 4096 ? end / 4 : 0;
    labels.bits.assign((labels.words + 63) / 64, 0);
    FlatMap beyond;  // targets past the bits, each once

    const uint32_t last_word = (end - 4) & ~3u;
    ByteCursor bytes{&section, file};
    uint64_t next_word = 0;  // words below this one have been looked at
    for (const ByteRun& run : section.runs) {
        uint64_t offset = run.offset & ~3u;
        if (offset < next_word) offset = next_word;
        const uint64_t run_end = uint64_t{run.offset} + run.length;
        for (; offset < run_end && offset <= last_word; offset += 4) {
            const auto o = static_cast<uint32_t>(offset);
            const uint32_t word = bytes.word_at(o);
            if (!is_relative_branch(word)) continue;
            const uint32_t target = branch_target(o, split_word(word));
            if (target / 4 < labels.words) {
                labels.bits[target / 256] |= uint64_t{1} << (target / 4 % 64);
            } else if (beyond.find_or_insert(target, 0).second) {
                labels.beyond.push_back(target);
            }
        }
        next_word = offset;
    }
    std::sort(labels.beyond.begin(), labels.beyond.end());
    return labels;
}

}  // namespace tandrel
