#include "code/decoders.hpp"
#include "code/operands.hpp"

namespace tandrel {

void decode_cpu(CodeContext& ctx, uint32_t word, const Patch*, uint32_t) { print_raw_word(ctx.out, word); }

}  // namespace tandrel

namespace tandrel {
void decode_word(CodeContext& ctx, uint32_t word, const Patch* patch, uint32_t next_offset) {
    decode_cpu(ctx, word, patch, next_offset);
}
}  // namespace tandrel
