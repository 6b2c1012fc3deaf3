#pragma once

// The MIPS relocation types the converter writes: one row each, with the
// field it writes (patches/patch_rules.hpp) and the addends GNU ld reads
// back from it. A REL entry keeps its addend in the field itself, so ld
// reads back only what the field holds; a RELA entry keeps it whole, except
// where ld itself cuts it.

#include <array>
#include <cstdint>

#include "patches/patch_rules.hpp"

namespace tandrel {

enum class RelocationType : uint8_t {
    Word32 = 2,   // R_MIPS_32
    Jump26 = 4,   // R_MIPS_26
    High16 = 5,   // R_MIPS_HI16: completed by a later R_MIPS_LO16 of the same symbol in REL
    Low16 = 6,    // R_MIPS_LO16
    GpRel16 = 7,  // R_MIPS_GPREL16, relative to _gp
};

// The addends ld reads back, as a range of signed values (the addend's 32
// bits read as two's complement), and the multiple they must be of.
struct AddendRange {
    int64_t least;
    int64_t most;
};

inline constexpr AddendRange any_addend{INT32_MIN, INT32_MAX};

struct RelocationRule {
    RelocationType type;
    const char* name;
    PatchField field;
    // Against a section or other local symbol, and against a global one:
    // in REL, ld adds the jump's region to a local jump's field and reads
    // it unsigned, and sign-extends a global's; in RELA, it still cuts a
    // global jump's addend to 28 signed bits and every gp-relative addend
    // to 16.
    AddendRange rel_local;
    AddendRange rel_global;
    AddendRange rela_local;
    AddendRange rela_global;

    AddendRange range(bool explicit_addend, bool global) const {
        return explicit_addend ? (global ? rela_global : rela_local) : (global ? rel_global : rel_local);
    }
};

inline constexpr AddendRange jump_global{-0x08000000, 0x07FFFFFC};
inline constexpr AddendRange sixteen_signed{-0x8000, 0x7FFF};

// A high half in REL takes its addend from its low half too (the high 16
// bits from its own field, the low 16 from the partner's), so that any
// addend fits once a partner stands after it; pairing the halves is a step
// of its own. Measured with GNU ld 2.40 for mipsel.
// clang-format off
inline constexpr std::array<RelocationRule, 5> relocation_rules{{
    //                                                       REL: local        global          RELA: local     global
    {RelocationType::Word32,  "R_MIPS_32",      PatchField::Word,      any_addend,       any_addend,     any_addend,     any_addend},
    {RelocationType::Jump26,  "R_MIPS_26",      PatchField::Jump,      {0, 0x0FFFFFFC},  jump_global,    any_addend,     jump_global},
    {RelocationType::High16,  "R_MIPS_HI16",    PatchField::HighCarry, any_addend,       any_addend,     any_addend,     any_addend},
    {RelocationType::Low16,   "R_MIPS_LO16",    PatchField::Low,       any_addend,       any_addend,     any_addend,     any_addend},
    {RelocationType::GpRel16, "R_MIPS_GPREL16", PatchField::GpLow,     sixteen_signed,   sixteen_signed, sixteen_signed, sixteen_signed},
}};
// clang-format on

constexpr const RelocationRule& relocation_rule(RelocationType type) {
    for (const RelocationRule& rule : relocation_rules)
        if (rule.type == type) return rule;
    return relocation_rules[0];
}

constexpr bool within(AddendRange range, uint32_t addend) {
    const auto value = static_cast<int64_t>(static_cast<int32_t>(addend));
    return value >= range.least && value <= range.most;
}

// What a REL entry's field holds for an addend (the rest of the word as it stands).
constexpr uint32_t rel_field_bits(RelocationType type, uint32_t addend) {
    return field_bits(relocation_rule(type).field, addend) & field_rule(relocation_rule(type).field).mask;
}

constexpr uint8_t elf_number(RelocationType type) { return static_cast<uint8_t>(type); }

}  // namespace tandrel
