#include "code/fields.hpp"
#include "labels/labels.hpp"

namespace tandrel {

void label_branch_targets(Program& program, Section& section) {
    // Only whole words of stored bytes are instructions; the code listing
    // decodes exactly these.
    ByteCursor bytes{&section};
    const uint32_t end = section.stored_end;
    for (uint32_t offset = 0; end >= 4 && offset <= end - 4; offset += 4) {
        const uint32_t word = bytes.word_at(offset);
        if (!is_relative_branch(word)) continue;
        const uint32_t target = branch_target(offset, word);
        if (first_symbol_at(section, target) == nullptr)
            add_local_symbol(program, section, target, make_label_name(section.name, target));
    }
}

}  // namespace tandrel
