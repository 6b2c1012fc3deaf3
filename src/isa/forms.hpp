#pragma once

// The columns of the opcode tables: what an encoding is, how its text is
// laid out, and which field a relocation replaces.

#include <cstdint>
#include "support/packed_text.hpp"

namespace tandrel {

// The operands an instruction text shows, in the order written, after the
// notation of the decoding tables: R(x) is CPU register x, C0(x) coprocessor 0
// register x, GD(x) and GC(x) GTE data and control register x; sa is the
// shift amount in decimal and code the 20-bit code field as "$%X"; O is the
// field a relocation may replace (see Field); T is a relative branch target.
enum class Layout : uint8_t {
    None,       // the mnemonic alone
    RdRtSa,     // R(rd),R(rt),sa
    RdRtRs,     // R(rd),R(rt),R(rs)
    Rs,         // R(rs)
    Rd,         // R(rd)
    RdRs,       // R(rd),R(rs)
    RsRt,       // R(rs),R(rt)
    RdRsRt,     // R(rd),R(rs),R(rt)
    Code,       // code
    RsT,        // R(rs),T
    RsRtT,      // R(rs),R(rt),T
    O,          // O
    RtO,        // R(rt),O
    RtRsO,      // R(rt),R(rs),O
    RtOBase,    // R(rt),O(R(rs))
    GdOBase,    // GD(rt),O(R(rs))
    RtC0,       // R(rt),C0(rd)
    RtGd,       // R(rt),GD(rd)
    RtGc,       // R(rt),GC(rd)
    Sf,         // sf                  (GTE command bit 19)
    SfMxVCvLm,  // sf,mx,v,cv,lm       (GTE command bits 19, 18-17, 16-15, 14-13, 10)
    Command,    // the 25-bit GTE command field as "$%x" (lower case)
};

// Whether a layout has the operand O, the one a patch may replace: a patch
// over a word of any other layout changes nothing in its line.
constexpr bool has_operand(Layout layout) {
    constexpr uint32_t with_operand = (1u << uint32_t(Layout::O)) | (1u << uint32_t(Layout::RtO)) |
                                      (1u << uint32_t(Layout::RtRsO)) | (1u << uint32_t(Layout::RtOBase)) |
                                      (1u << uint32_t(Layout::GdOBase));
    static_assert(uint32_t(Layout::Command) < 32, "a layout is a bit of the mask");
    return ((with_operand >> uint32_t(layout)) & 1) != 0;
}

// The field shown as O, which a relocation replaces, and how it is written
// when none does.
enum class Field : uint8_t {
    None,
    Imm,     // imm, signed decimal
    Uimm,    // uimm, "$%04X"
    Target,  // the jump field times 4, "$%07X"
};

// What an instruction does, as far as the listing cares.
enum class Kind : uint8_t {
    Other,
    Branch,  // a relative branch: its target (see branch_target) gets a label
    Jump,    // an absolute or register jump
};

// The major opcodes that select a further table by another field.
enum class Group : uint8_t {
    None,     // the row itself is the instruction (or raw)
    Special,  // by funct
    Regimm,   // by rt
    Cop0,     // by rs
    Cop2,     // by rs; with bit 25 set, a GTE command
};

// When a row's shorter spelling replaces its own.
enum class ShortWhen : uint8_t { Never, WordIsZero, RtIsZero, RsIsZero };

struct ShortForm {
    ShortWhen when = ShortWhen::Never;
    PackedText mnemonic;
    Layout layout = Layout::None;
};

// One row of an opcode table. An empty mnemonic (in a row without a group)
// means the encoding is no instruction: the word is written raw.
struct Form {
    PackedText mnemonic;
    Layout layout = Layout::None;
    Field field = Field::None;
    Kind kind = Kind::Other;
    ShortForm short_form{};
    Group group = Group::None;
};

}  // namespace tandrel
