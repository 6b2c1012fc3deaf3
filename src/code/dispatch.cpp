/*
 * Sends each word from list_code to decode_cpu, arguments unchanged.
 */
#include "code/decoders.hpp"

namespace tandrel {

void decode_word(CodeContext& ctx, uint32_t word, const Patch* patch, uint32_t next_offset) {
    decode_cpu(ctx, word, patch, next_offset);
}

}  // namespace tandrel
