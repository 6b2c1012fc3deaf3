#include "code/fields.hpp"
#include "input/flat_map.hpp"
#include "labels/labels.hpp"

namespace tandrel {

void label_branch_targets(Program& program, Section& section) {
    // The instructions are the whole words of stored bytes, exactly the words
    // the code listing decodes. Space between stored stretches reads as zero
    // words, which are no branches, so only words touching stored bytes are
    // looked at: a file may declare gigabytes of space.
    const uint32_t end = section.stored_end;
    if (end < 4) return;
    const uint32_t last_word = (end - 4) & ~3u;
    ByteCursor bytes{&section, program.file};

    // Where symbols stand: one bit per word of the section, and a map for
    // offsets past its words (targets are always whole words). A section
    // that is mostly space without bytes uses the map alone: memory follows
    // the bytes the file holds, not the size it declares.
    uint64_t stored = 0;
    for (const ByteRun& run : section.runs) stored += run.length;
    const uint32_t words = end / 32 <= stored + 4096 ? end / 4 : 0;
    BigVector<uint64_t> labelled((words + 63) / 64);
    FlatMap beyond;
    const auto mark = [&](uint32_t offset) {
        if (offset / 4 < words) {
            labelled[offset / 256] |= uint64_t{1} << (offset / 4 % 64);
        } else {
            beyond.set(offset, 0);
        }
    };
    const auto marked = [&](uint32_t offset) {
        return offset / 4 < words ? ((labelled[offset / 256] >> (offset / 4 % 64)) & 1) != 0
                                  : beyond.find(offset) != nullptr;
    };
    for (const Symbol& symbol : section.symbols)
        if (symbol.offset % 4 == 0) mark(symbol.offset);
    // This pass tracks the section's symbols itself.
    drop_offset_index(section);
    uint64_t next_word = 0;  // words below this one have been looked at
    for (const ByteRun& run : section.runs) {
        uint64_t offset = run.offset & ~3u;
        if (offset < next_word) offset = next_word;
        const uint64_t run_end = uint64_t{run.offset} + run.length;
        for (; offset < run_end && offset <= last_word; offset += 4) {
            const auto o = static_cast<uint32_t>(offset);
            const uint32_t word = bytes.word_at(o);
            if (!is_relative_branch(word)) continue;
            const uint32_t target = branch_target(o, word);
            if (marked(target)) continue;
            mark(target);
            add_made_label(program, section, target);
        }
        next_word = offset;
    }
}

}  // namespace tandrel
