#include <algorithm>
#include <cstring>

#include "isa/instructions.hpp"
#include "labels/labels.hpp"
#include "model/section_bytes.hpp"

namespace tandrel {

MadeLabels find_branch_labels(const Program& program, const Section& section,
                              std::unique_ptr<MadeLabels> known) {
    // The instructions are the whole words of stored bytes, exactly the words
    // the code listing decodes. Space between stored stretches reads as zero
    // words, which are no branches, so only words touching stored bytes are
    // looked at: a file may declare gigabytes of space.
    MadeLabelsBuilder labels = known != nullptr ? MadeLabelsBuilder(std::move(*known)) : MadeLabelsBuilder(section);
    const uint32_t end = section.stored_end;
    if (end < 4) return labels.finish();

    const uint32_t last_word = (end - 4) & ~3u;
    ByteCursor bytes{&section, program};
    uint64_t next_word = 0;  // words below this one have been looked at
    for (const ByteRun& run : section.runs) {
        uint64_t offset = run.offset & ~3u;
        if (offset < next_word) offset = next_word;
        const uint64_t run_end = uint64_t{run.offset} + run.length;
        while (offset < run_end && offset <= last_word) {
            const auto o = static_cast<uint32_t>(offset);
            const uint32_t word = bytes.word_at(o);
            if (is_relative_branch(word)) labels.add(branch_target(o, split_word(word)));
            offset += 4;
            // The words after it that lie whole in the same stored stretch,
            // straight from its bytes.
            if (bytes.words == nullptr || o < bytes.first_word || o > bytes.last_word) continue;
            const uint64_t stretch_end = std::min<uint64_t>({uint64_t{bytes.last_word}, last_word, run_end - 1});
            const uint8_t* at = bytes.words + (offset - bytes.first_word);
            for (; offset <= stretch_end; offset += 4, at += 4) {
                uint32_t next;
                std::memcpy(&next, at, 4);  // little-endian, as the host
                if (is_relative_branch(next)) labels.add(branch_target(static_cast<uint32_t>(offset), split_word(next)));
            }
        }
        next_word = offset;
    }
    return labels.finish();
}

}  // namespace tandrel
