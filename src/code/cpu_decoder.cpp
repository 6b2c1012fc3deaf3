/*
 * Passes the word to print_raw_word; patch and offset change nothing.
 */
#include "code/decoders.hpp"
#include "code/operands.hpp"

namespace tandrel {

void decode_cpu(CodeContext& ctx, uint32_t word, const Patch*, uint32_t) { print_raw_word(ctx.out, word); }

}  // namespace tandrel
