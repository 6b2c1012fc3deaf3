#pragma once

#include <cstdint>

namespace tandrel {

// The fields of an instruction word, split in this one place. Each is cut
// out when asked for: a line needs only a few of them.
struct InstrFields {
    uint32_t word;

    constexpr uint32_t op() const { return word >> 26; }               // 31-26 major opcode
    constexpr uint32_t rs() const { return (word >> 21) & 0x1F; }      // 25-21
    constexpr uint32_t rt() const { return (word >> 16) & 0x1F; }      // 20-16
    constexpr uint32_t rd() const { return (word >> 11) & 0x1F; }      // 15-11
    constexpr uint32_t sa() const { return (word >> 6) & 0x1F; }       // 10-6  shift amount
    constexpr uint32_t funct() const { return word & 0x3F; }           // 5-0   SPECIAL selector
    constexpr int32_t imm() const { return static_cast<int16_t>(word & 0xFFFF); }  // 15-0 sign-extended
    constexpr uint32_t uimm() const { return word & 0xFFFF; }          // 15-0
    constexpr uint32_t target() const { return word & 0x03FFFFFF; }    // 25-0  jump field
    constexpr uint32_t code() const { return (word >> 6) & 0xFFFFF; }  // 25-6  syscall/break code
};

constexpr InstrFields split_word(uint32_t w) { return InstrFields{w}; }

static_assert(split_word(0x27BDFFE8).op() == 0x09);  // addiu sp,sp,-24
static_assert(split_word(0x27BDFFE8).rs() == 29 && split_word(0x27BDFFE8).rt() == 29);
static_assert(split_word(0x27BDFFE8).imm() == -24);
static_assert(split_word(0x0007000D).code() == 0x1C00);  // break $1C00

}  // namespace tandrel
