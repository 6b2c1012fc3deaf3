#pragma once

#include <span>

#include "isa/instructions.hpp"
#include "model/model.hpp"
#include "support/writer.hpp"

namespace tandrel {

// What an instruction's text takes from beyond its word.
struct WordContext {
    Program& program;
    const Patch* patch = nullptr;          // the patch covering the word, or null
    const Symbol* target_label = nullptr;  // a branch's: the symbol at its target, or null
    // A branch's target without a symbol that has a label the listing made
    // there: its section (null: none) and offset.
    const Section* made_label_section = nullptr;
    uint32_t made_label_offset = 0;
    // By section position, the prefixes of made names (made_name_prefix),
    // where the listing keeps them.
    std::span<const PackedText> made_prefixes = {};
};

// Writes the line of a decoded word: a tab, the mnemonic, a tab and the
// operands its layout names (or a raw word), and the newline.
void write_instruction_line(Writer& out, const Instruction& ins, const WordContext& context);

}  // namespace tandrel
