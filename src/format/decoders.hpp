#pragma once

#include <cstdint>

#include "format/code_context.hpp"

namespace tandrel {

// Writes the instruction text of one word (without the line's leading tab
// and newline), dispatching on the major opcode. `patch` is the first patch
// covering the word, or null; `next_offset` is the offset of the following word.
void decode_word(CodeContext& ctx, uint32_t word, const Patch* patch, uint32_t next_offset);

// The CPU decoder: SPECIAL, REGIMM and the major opcodes with a mnemonic.
void decode_cpu(CodeContext& ctx, uint32_t word, const Patch* patch, uint32_t next_offset);

// Coprocessor 0 and the GTE: major opcodes 0x10, 0x12, 0x32 and 0x3A.
void decode_cop(CodeContext& ctx, uint32_t word, const Patch* patch);

}  // namespace tandrel
