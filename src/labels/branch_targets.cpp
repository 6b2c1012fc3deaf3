#include <vector>

#include "isa/instructions.hpp"
#include "model/section_bytes.hpp"
#include "support/flat_map.hpp"
#include "labels/labels.hpp"

namespace tandrel {

namespace {

// A set of word offsets of one section: one bit per word of the section,
// and a map for offsets past its words. A section that is mostly space
// without bytes uses the map alone: memory follows the bytes the file
// holds, not the size it declares.
struct WordSet {
    uint32_t words = 0;
    BigVector<uint64_t> bits;
    FlatMap beyond;

    explicit WordSet(const Section& section) {
        uint64_t stored = 0;
        for (const ByteRun& run : section.runs) stored += run.length;
        const uint32_t end = section.stored_end;
        words = end / 32 <= stored + 4096 ? end / 4 : 0;
        bits.assign((words + 63) / 64, 0);
    }
    // Adds the offset; tells whether it was new.
    bool add(uint32_t offset) {
        if (offset / 4 < words) {
            uint64_t& bucket = bits[offset / 256];
            const uint64_t bit = uint64_t{1} << (offset / 4 % 64);
            const bool added = (bucket & bit) == 0;
            bucket |= bit;
            return added;
        }
        return beyond.find_or_insert(offset, 0).second;
    }
};

// Every target of a relative branch, each once, in the order the words
// first name them.
BigVector<uint32_t> find_branch_targets(std::span<const uint8_t> file, const Section& section) {
    // The instructions are the whole words of stored bytes, exactly the words
    // the code listing decodes. Space between stored stretches reads as zero
    // words, which are no branches, so only words touching stored bytes are
    // looked at: a file may declare gigabytes of space.
    BigVector<uint32_t> targets;
    const uint32_t end = section.stored_end;
    if (end < 4) return targets;
    const uint32_t last_word = (end - 4) & ~3u;
    ByteCursor bytes{&section, file};
    WordSet seen(section);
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
            if (seen.add(target)) targets.push_back(target);
        }
        next_word = offset;
    }
    return targets;
}

}  // namespace

void label_branch_targets(Program& program, Section& section) {
    const BigVector<uint32_t> targets = find_branch_targets(program.file, section);
    // Targets are always whole words: only symbols at whole words can stand there.
    WordSet labelled(section);
    for (const Symbol& symbol : section.symbols)
        if (symbol.offset % 4 == 0) labelled.add(symbol.offset);
    for (const uint32_t target : targets)
        if (labelled.add(target)) add_made_label(program, section, target);
}

}  // namespace tandrel
