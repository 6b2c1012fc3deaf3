#pragma once

// What a patch writes into the word at its offset, once its expression has
// a value V: one row per field, shared by everything that writes patched
// bytes (the ELF converter, through the relocation that stands for each
// field) and everything that reads them back (the matcher, which solves a
// field for what it says of V).

#include <array>
#include <cstdint>

#include "model/link_object.hpp"

namespace tandrel {

enum class PatchField : uint8_t {
    Word,       // all 32 bits: V
    Jump,       // the low 26 bits: (V >> 2) & 0x3FFFFFF, V inside the 256 MB region of the jump
    HighCarry,  // the low 16 bits: ((V + 0x8000) >> 16) & 0xFFFF, the high half less the low half's sign
    High,       // the low 16 bits: (V >> 16) & 0xFFFF, the high half without carry
    Low,        // the low 16 bits: V & 0xFFFF
    GpLow,      // the low 16 bits: (V - gp) & 0xFFFF
};

struct FieldRule {
    PatchField field;
    const char* name;
    uint32_t mask;       // the bits of the word it writes
    uint8_t first_byte;  // the bytes of the word it writes: first_byte .. first_byte + bytes - 1
    uint8_t bytes;
};

// clang-format off
inline constexpr std::array<FieldRule, 6> field_rules{{
    {PatchField::Word,      "word",                        0xFFFFFFFF, 0, 4},
    {PatchField::Jump,      "jump target",                 0x03FFFFFF, 0, 4},
    {PatchField::HighCarry, "high half",                   0x0000FFFF, 0, 2},
    {PatchField::High,      "high half without carry",     0x0000FFFF, 0, 2},
    {PatchField::Low,       "low half",                    0x0000FFFF, 0, 2},
    {PatchField::GpLow,     "gp-relative low half",        0x0000FFFF, 0, 2},
}};
// clang-format on

constexpr const FieldRule& field_rule(PatchField field) { return field_rules[static_cast<size_t>(field)]; }
static_assert(field_rule(PatchField::GpLow).field == PatchField::GpLow, "one row per field, in the enum's order");

// The bits a field holds for the value V (gp matters to GpLow alone), in
// the field's place within the word.
constexpr uint32_t field_bits(PatchField field, uint32_t value, uint32_t gp = 0) {
    switch (field) {
        case PatchField::Word: return value;
        case PatchField::Jump: return (value >> 2) & 0x03FFFFFF;
        case PatchField::HighCarry: return ((value + 0x8000) >> 16) & 0xFFFF;
        case PatchField::High: return value >> 16;
        case PatchField::Low: return value & 0xFFFF;
        case PatchField::GpLow: return (value - gp) & 0xFFFF;
    }
    return 0;
}

// The word with the field set to V's bits.
constexpr uint32_t with_field(PatchField field, uint32_t word, uint32_t value, uint32_t gp = 0) {
    const uint32_t mask = field_rule(field).mask;
    return (word & ~mask) | (field_bits(field, value, gp) & mask);
}

static_assert(with_field(PatchField::Jump, 0x0C000000, 0x80012340) == 0x0C0048D0);
static_assert(field_bits(PatchField::HighCarry, 0x80019000) == 0x8002);
static_assert(field_bits(PatchField::GpLow, 0x80010010, 0x80018000) == 0x8010);

// The field each patch type writes. The low-half types differ only in the
// expressions that the assembler writes with them: (sym & $ffff) for
// PlainLow, sym >> 16 for ShiftedLow; the bytes are V & 0xFFFF for all three.
constexpr PatchField patch_field(PatchType type) {
    switch (type) {
        case PatchType::Word: return PatchField::Word;
        case PatchType::Jump: return PatchField::Jump;
        case PatchType::High: return PatchField::HighCarry;
        case PatchType::Low:
        case PatchType::PlainLow:
        case PatchType::ShiftedLow: return PatchField::Low;
        case PatchType::GpRelative: return PatchField::GpLow;
    }
    return PatchField::Word;
}

constexpr unsigned patch_number(PatchType type) { return static_cast<unsigned>(type); }

}  // namespace tandrel
