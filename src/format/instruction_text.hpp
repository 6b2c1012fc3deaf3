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

// Writes the text of a decoded word (without the line's tab and newline):
// the mnemonic, a tab and the operands its layout names, or a raw word.
void print_instruction(Writer& out, const Instruction& ins, const WordContext& context);

}  // namespace tandrel
