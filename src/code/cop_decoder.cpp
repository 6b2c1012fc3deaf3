/*
 * Passes the word straight to print_raw_word, whatever its patch.
 */
#include "code/decoders.hpp"
#include "code/operands.hpp"

namespace tandrel {

void decode_cop(CodeContext& ctx, uint32_t word, const Patch*) { print_raw_word(ctx.out, word); }

}  // namespace tandrel
