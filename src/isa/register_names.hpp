#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "support/packed_text.hpp"

namespace tandrel {

// Where each register bank starts in `register_names`: register n of a bank
// is row bank + n.
inline constexpr uint32_t cpu_bank = 0;
inline constexpr uint32_t cop0_bank = 32;
inline constexpr uint32_t gte_data_bank = 64;
inline constexpr uint32_t gte_control_bank = 96;

// The names the listing prints for registers, lower case throughout.
// CPU register 30 is only ever "s8". COP0 registers 17-31 and GTE data
// register 23 have no name of their own: "r" and the decimal number.
inline constexpr std::array<std::string_view, 128> register_names{
    // CPU general registers (rows 0-31)
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3",
    "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7",
    "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra",
    // coprocessor 0 (rows 32-63)
    "inx", "rand", "tlblo", "bpc", "ctxt", "bda", "pidmask", "dcic",
    "badvaddr", "bdam", "tlbhi", "bpcm", "sr", "cause", "epc", "prid",
    "erreg", "r17", "r18", "r19", "r20", "r21", "r22", "r23",
    "r24", "r25", "r26", "r27", "r28", "r29", "r30", "r31",
    // GTE data registers (rows 64-95)
    "vxy0", "vz0", "vxy1", "vz1", "vxy2", "vz2", "rgb", "otz",
    "ir0", "ir1", "ir2", "ir3", "sxy0", "sxy1", "sxy2", "sxyp",
    "sz0", "sz1", "sz2", "sz3", "rgb0", "rgb1", "rgb2", "r23",
    "mac0", "mac1", "mac2", "mac3", "irgb", "orgb", "lzcs", "lzcr",
    // GTE control registers (rows 96-127)
    "r11r12", "r13r21", "r22r23", "r31r32", "r33", "trx", "try", "trz",
    "l11l12", "l13l21", "l22l23", "l31l32", "l33", "rbk", "gbk", "bbk",
    "lr1lr2", "lr3lg1", "lg2lg3", "lb1lb2", "lb3", "rfc", "gfc", "bfc",
    "ofx", "ofy", "h", "dqa", "dqb", "zsf3", "zsf4", "flag",
};

static_assert(register_names.size() == 128);
static_assert(std::ranges::none_of(register_names, [](std::string_view name) { return name.empty(); }));
static_assert(register_names[cpu_bank + 0] == "zero" && register_names[cpu_bank + 30] == "s8");
static_assert(register_names[cpu_bank + 31] == "ra");
static_assert(register_names[cop0_bank + 12] == "sr" && register_names[cop0_bank + 17] == "r17");
static_assert(register_names[gte_data_bank + 12] == "sxy0" && register_names[gte_data_bank + 23] == "r23");
static_assert(register_names[gte_control_bank + 13] == "rbk" && register_names[gte_control_bank + 31] == "flag");

// `register_names` packed for the writer, row for row.
inline constexpr std::array<PackedText, 128> packed_register_names = [] {
    std::array<PackedText, 128> packed{};
    for (size_t row = 0; row < register_names.size(); ++row) packed[row] = PackedText(register_names[row]);
    return packed;
}();

static_assert(packed_register_names[cop0_bank + 8].view() == "badvaddr");

}  // namespace tandrel
