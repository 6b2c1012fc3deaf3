#pragma once

#include <cstdint>

namespace tandrel {

// The fields of an instruction word, split in this one place.
struct InstrFields {
    uint32_t word;
    uint32_t op;      // 31-26 major opcode
    uint32_t rs;      // 25-21
    uint32_t rt;      // 20-16
    uint32_t rd;      // 15-11
    uint32_t sa;      // 10-6  shift amount
    uint32_t funct;   // 5-0   SPECIAL selector
    int32_t imm;      // 15-0  sign-extended
    uint32_t uimm;    // 15-0
    uint32_t target;  // 25-0  jump field
    uint32_t code;    // 25-6  syscall/break code
};

constexpr InstrFields split_word(uint32_t w) {
    return InstrFields{
        w,
        w >> 26,
        (w >> 21) & 0x1F,
        (w >> 16) & 0x1F,
        (w >> 11) & 0x1F,
        (w >> 6) & 0x1F,
        w & 0x3F,
        static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFF)),
        w & 0xFFFF,
        w & 0x03FFFFFF,
        (w >> 6) & 0xFFFFF,
    };
}

static_assert(split_word(0x27BDFFE8).op == 0x09);  // addiu sp,sp,-24
static_assert(split_word(0x27BDFFE8).rs == 29 && split_word(0x27BDFFE8).rt == 29);
static_assert(split_word(0x27BDFFE8).imm == -24);
static_assert(split_word(0x0007000D).code == 0x1C00);  // break $1C00

}  // namespace tandrel
