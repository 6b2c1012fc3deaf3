#pragma once

// The opcode tables of the R3000A and its coprocessors as data: one row per
// encoding, indexed by the field that selects it. An empty row means raw.

#include <array>

#include "isa/forms.hpp"

namespace tandrel {

// A major-opcode row that hands the word on to the table of its group.
constexpr Form select_by(Group group) {
    Form form;
    form.group = group;
    return form;
}

// clang-format off
using OpcodeTable = std::array<Form, 64>;

// The major opcodes, by op. Row: bits 31-29 of the word; column: bits 28-26.
//
//   op   | +0      | +1     | +2    | +3    | +4   | +5   | +6    | +7
//   -----+---------+--------+-------+-------+------+------+-------+------
//   0x00 | SPECIAL | REGIMM | j     | jal   | beq  | bne  | blez  | bgtz
//   0x08 | addi    | addiu  | slti  | sltiu | andi | ori  | xori  | lui
//   0x10 | COP0    | raw    | COP2  | raw   | beql | bnel | blezl | bgtzl
//   0x18 | raw     | raw    | raw   | raw   | raw  | raw  | raw   | raw
//   0x20 | lb      | lh     | lwl   | lw    | lbu  | lhu  | lwr   | raw
//   0x28 | sb      | sh     | swl   | sw    | raw  | raw  | swr   | raw
//   0x30 | ll      | raw    | lwc2  | raw   | raw  | raw  | raw   | raw
//   0x38 | raw     | raw    | swc2  | raw   | raw  | raw  | raw   | raw
//
// The branch-likely forms have no short spelling; "li" replaces "addiu" only.
inline constexpr OpcodeTable major_forms = [] {
    OpcodeTable t{};
    t[0x00] = select_by(Group::Special);
    t[0x01] = select_by(Group::Regimm);
    t[0x02] = {"j",     Layout::O,       Field::Target, Kind::Jump};
    t[0x03] = {"jal",   Layout::O,       Field::Target, Kind::Jump};
    t[0x04] = {"beq",   Layout::RsRtT,   Field::None,   Kind::Branch, {ShortWhen::RtIsZero, "beqz", Layout::RsT}};
    t[0x05] = {"bne",   Layout::RsRtT,   Field::None,   Kind::Branch, {ShortWhen::RtIsZero, "bnez", Layout::RsT}};
    t[0x06] = {"blez",  Layout::RsT,     Field::None,   Kind::Branch};
    t[0x07] = {"bgtz",  Layout::RsT,     Field::None,   Kind::Branch};
    t[0x08] = {"addi",  Layout::RtRsO,   Field::Imm};
    t[0x09] = {"addiu", Layout::RtRsO,   Field::Imm,    Kind::Other,  {ShortWhen::RsIsZero, "li", Layout::RtO}};
    t[0x0A] = {"slti",  Layout::RtRsO,   Field::Imm};
    t[0x0B] = {"sltiu", Layout::RtRsO,   Field::Imm};
    t[0x0C] = {"andi",  Layout::RtRsO,   Field::Uimm};
    t[0x0D] = {"ori",   Layout::RtRsO,   Field::Uimm};
    t[0x0E] = {"xori",  Layout::RtRsO,   Field::Uimm};
    t[0x0F] = {"lui",   Layout::RtO,     Field::Uimm};
    t[0x10] = select_by(Group::Cop0);
    t[0x12] = select_by(Group::Cop2);
    t[0x14] = {"beql",  Layout::RsRtT,   Field::None,   Kind::Branch};
    t[0x15] = {"bnel",  Layout::RsRtT,   Field::None,   Kind::Branch};
    t[0x16] = {"blezl", Layout::RsT,     Field::None,   Kind::Branch};
    t[0x17] = {"bgtzl", Layout::RsT,     Field::None,   Kind::Branch};
    t[0x20] = {"lb",    Layout::RtOBase, Field::Imm};
    t[0x21] = {"lh",    Layout::RtOBase, Field::Imm};
    t[0x22] = {"lwl",   Layout::RtOBase, Field::Imm};
    t[0x23] = {"lw",    Layout::RtOBase, Field::Imm};
    t[0x24] = {"lbu",   Layout::RtOBase, Field::Imm};
    t[0x25] = {"lhu",   Layout::RtOBase, Field::Imm};
    t[0x26] = {"lwr",   Layout::RtOBase, Field::Imm};
    t[0x28] = {"sb",    Layout::RtOBase, Field::Imm};
    t[0x29] = {"sh",    Layout::RtOBase, Field::Imm};
    t[0x2A] = {"swl",   Layout::RtOBase, Field::Imm};
    t[0x2B] = {"sw",    Layout::RtOBase, Field::Imm};
    t[0x2E] = {"swr",   Layout::RtOBase, Field::Imm};
    t[0x30] = {"ll",    Layout::RtOBase, Field::Imm};
    t[0x32] = {"lwc2",  Layout::GdOBase, Field::Imm};
    t[0x3A] = {"swc2",  Layout::GdOBase, Field::Imm};
    return t;
}();

// SPECIAL (op 0x00), by funct.
inline constexpr OpcodeTable special_forms = [] {
    OpcodeTable t{};
    t[0x00] = {"sll",     Layout::RdRtSa, Field::None, Kind::Other, {ShortWhen::WordIsZero, "nop", Layout::None}};
    t[0x02] = {"srl",     Layout::RdRtSa};
    t[0x03] = {"sra",     Layout::RdRtSa};
    t[0x04] = {"sllv",    Layout::RdRtRs};
    t[0x06] = {"srlv",    Layout::RdRtRs};
    t[0x07] = {"srav",    Layout::RdRtRs};
    t[0x08] = {"jr",      Layout::Rs,     Field::None, Kind::Jump};
    t[0x09] = {"jalr",    Layout::RdRs,   Field::None, Kind::Jump};
    t[0x0C] = {"syscall", Layout::Code};
    t[0x0D] = {"break",   Layout::Code};
    t[0x10] = {"mfhi",    Layout::Rd};
    t[0x11] = {"mthi",    Layout::Rs};
    t[0x12] = {"mflo",    Layout::Rd};
    t[0x13] = {"mtlo",    Layout::Rs};
    t[0x18] = {"mult",    Layout::RsRt};
    t[0x19] = {"multu",   Layout::RsRt};
    t[0x1A] = {"div",     Layout::RsRt};
    t[0x1B] = {"divu",    Layout::RsRt};
    t[0x20] = {"add",     Layout::RdRsRt};
    t[0x21] = {"addu",    Layout::RdRsRt, Field::None, Kind::Other, {ShortWhen::RtIsZero, "move", Layout::RdRs}};
    t[0x22] = {"sub",     Layout::RdRsRt};
    t[0x23] = {"subu",    Layout::RdRsRt};
    t[0x24] = {"and",     Layout::RdRsRt};
    t[0x25] = {"or",      Layout::RdRsRt};
    t[0x26] = {"xor",     Layout::RdRsRt};
    t[0x27] = {"nor",     Layout::RdRsRt};
    t[0x2A] = {"slt",     Layout::RdRsRt};
    t[0x2B] = {"sltu",    Layout::RdRsRt};
    t[0x30] = {"tge",     Layout::RsRt};
    t[0x31] = {"tgeu",    Layout::RsRt};
    t[0x32] = {"tlt",     Layout::RsRt};
    t[0x33] = {"tltu",    Layout::RsRt};
    t[0x34] = {"teq",     Layout::RsRt};
    t[0x36] = {"tne",     Layout::RsRt};
    return t;
}();

// REGIMM (op 0x01), by rt. Only rt 0-3 are decoded; the branch-and-link
// forms (rt 16, 17) are written raw like the rest.
inline constexpr OpcodeTable regimm_forms = [] {
    OpcodeTable t{};
    t[0] = {"bltz",  Layout::RsT, Field::None, Kind::Branch};
    t[1] = {"bgez",  Layout::RsT, Field::None, Kind::Branch};
    t[2] = {"bltzl", Layout::RsT, Field::None, Kind::Branch};
    t[3] = {"bgezl", Layout::RsT, Field::None, Kind::Branch};
    return t;
}();

// COP0 (op 0x10), by rs: only the moves. Every other rs, the coprocessor 0
// operations with bit 25 set among them, is written raw.
inline constexpr OpcodeTable cop0_forms = [] {
    OpcodeTable t{};
    t[0] = {"mfc0", Layout::RtC0};
    t[4] = {"mtc0", Layout::RtC0};
    return t;
}();

// COP2 (op 0x12) with bit 25 clear, by rs (0-15): the moves.
inline constexpr OpcodeTable cop2_forms = [] {
    OpcodeTable t{};
    t[0] = {"mfc2", Layout::RtGd};
    t[2] = {"cfc2", Layout::RtGc};
    t[4] = {"mtc2", Layout::RtGd};
    t[6] = {"ctc2", Layout::RtGc};
    return t;
}();
// clang-format on

constexpr bool holds_no_branch(const OpcodeTable& table) {
    for (const Form& form : table)
        if (form.kind == Kind::Branch) return false;
    return true;
}
static_assert(holds_no_branch(special_forms) && holds_no_branch(cop0_forms) && holds_no_branch(cop2_forms));

static_assert(major_forms[0x27].mnemonic.empty() && major_forms[0x30].mnemonic.view() == "ll");
static_assert(special_forms[0x01].mnemonic.empty() && special_forms[0x21].short_form.mnemonic.view() == "move");
static_assert(regimm_forms[16].mnemonic.empty() && regimm_forms[17].mnemonic.empty());

}  // namespace tandrel
