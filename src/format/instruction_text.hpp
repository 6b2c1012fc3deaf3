#pragma once

#include "isa/instructions.hpp"
#include "model/model.hpp"
#include "support/writer.hpp"

namespace tandrel {

// What an instruction's text takes from beyond its word.
struct WordContext {
    Program& program;
    const Patch* patch = nullptr;          // the patch covering the word, or null
    const Symbol* target_label = nullptr;  // a branch's: the symbol at its target, or null
};

// Writes the line of a decoded word: a tab, the mnemonic, a tab and the
// operands its layout names (or a raw word), and the newline.
void write_instruction_line(Writer& out, const Instruction& ins, const WordContext& context);

}  // namespace tandrel
