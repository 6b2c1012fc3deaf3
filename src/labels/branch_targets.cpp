#include "code/fields.hpp"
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
            if (first_symbol_at(section, target) == nullptr)
                add_local_symbol(program, section, target, make_label_name(section.name, target));
        }
        next_word = offset;
    }
}

}  // namespace tandrel
