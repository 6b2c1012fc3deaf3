#pragma once

// The instruction set as data: what each encoding of the R3000A, its
// coprocessor 0 and the GTE (coprocessor 2) is, and a decoder that turns a
// word into that description. Printing a decoded word is the formatter's
// business; the branch-label pass reads the same description.

#include <cstdint>
#include <string_view>

#include "isa/fields.hpp"
#include "isa/opcode_tables.hpp"

namespace tandrel {

// A decoded word: the word, the row that describes it and the spelling
// chosen (the row's own or its shorter one), so that none of the word's
// users chooses again. An empty mnemonic means a raw word, written
// "DW\t$%08X".
struct Instruction {
    uint32_t word = 0;
    const Form* form = nullptr;
    const PackedText* spelling = nullptr;
    Layout spelled_layout = Layout::None;

    InstrFields fields() const { return split_word(word); }
    const PackedText& mnemonic() const { return *spelling; }
    Layout layout() const { return spelled_layout; }
    Field field() const { return form->field; }
    Kind kind() const { return form->kind; }
    bool is_raw() const { return form->mnemonic.empty(); }
};

// The relative branches as bits, read from the same tables as decode():
// by op in the major table, and by rt among the REGIMM rows. Only these two
// tables hold branches (checked in the tables).
inline constexpr uint64_t branch_ops = [] {
    uint64_t bits = 0;
    for (uint32_t op = 0; op < 64; ++op)
        if (major_forms[op].kind == Kind::Branch) bits |= uint64_t{1} << op;
    return bits;
}();
inline constexpr uint32_t regimm_op = 0x01;
static_assert(major_forms[regimm_op].group == Group::Regimm && (branch_ops & (uint64_t{1} << regimm_op)) == 0);
inline constexpr uint32_t regimm_branch_rts = [] {
    uint32_t bits = 0;
    for (uint32_t rt = 0; rt < 32; ++rt)
        if (regimm_forms[rt].kind == Kind::Branch) bits |= uint32_t{1} << rt;
    return bits;
}();

// Whether a word is a relative branch, without choosing a spelling: the
// branch-label pass asks it of every word, so it tests bits rather than
// reading the rows.
inline bool is_relative_branch(uint32_t word) {
    const InstrFields f = split_word(word);
    const bool major = ((branch_ops >> f.op()) & 1) != 0;
    const bool regimm = f.op() == regimm_op && ((regimm_branch_rts >> f.rt()) & 1) != 0;
    return major || regimm;
}

// Where a relative branch at `offset` goes: the following word plus imm words.
constexpr uint32_t branch_target(uint32_t offset, const InstrFields& f) {
    return offset + 4 + static_cast<uint32_t>(f.imm()) * 4;
}

// The 25-bit command field of a GTE command word.
constexpr uint32_t gte_command(const InstrFields& f) { return f.word & 0x1FFFFFF; }

// The row of a GTE command (bit 25 set in a COP2 word), by its 25-bit field.
const Form& gte_form(uint32_t command);

constexpr bool short_form_applies(ShortWhen when, const InstrFields& f) {
    switch (when) {
        case ShortWhen::Never: return false;
        case ShortWhen::WordIsZero: return f.word == 0;
        case ShortWhen::RtIsZero: return f.rt() == 0;
        case ShortWhen::RsIsZero: return f.rs() == 0;
    }
    return false;
}

// Decodes a word: the listing calls this for every word, twice.
inline Instruction decode(uint32_t word) {
    const InstrFields f = split_word(word);
    const Form* form = &major_forms[f.op()];
    switch (form->group) {
        case Group::None: break;
        case Group::Special: form = &special_forms[f.funct()]; break;
        case Group::Regimm: form = &regimm_forms[f.rt()]; break;
        case Group::Cop0: form = &cop0_forms[f.rs()]; break;
        case Group::Cop2:
            // Bit 25 set: a GTE command; clear: a move, by rs 0-15.
            form = (word & (1u << 25)) != 0 ? &gte_form(gte_command(f)) : &cop2_forms[f.rs()];
            break;
    }
    if (short_form_applies(form->short_form.when, f))
        return {word, form, &form->short_form.mnemonic, form->short_form.layout};
    return {word, form, &form->mnemonic, form->layout};
}

}  // namespace tandrel
