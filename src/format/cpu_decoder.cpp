/*
 * Turns one CPU instruction word into its assembly text. The major opcode picks one of three
 * compile-time tables, the row found there gives a mnemonic and an operand layout, and a shorter
 * spelling may replace both. The text is then written through a raw pointer into room reserved in
 * the writer, whose count of used bytes lags behind until it is set from that pointer. It has to
 * be set before a call that appends through the writer and again at the end, and the pointer has
 * to be fetched anew after such a call.
 */
#include <array>
#include <cstring>

#include "format/decoders.hpp"
#include "isa/fields.hpp"
#include "format/operands.hpp"
#include "isa/register_names.hpp"

namespace tandrel {

namespace {

// The operands of an instruction text, in the order written. R(x) is the
// name of CPU register x, sa the shift amount in decimal, code the 20-bit
// code field as "$%X", O(...) a field that a patch may relocate (imm signed
// decimal, uimm "$%04X", jump target*4 "$%07X"), T a relative branch target.
enum class Layout : uint8_t {
    Bare,        // mnemonic alone
    RdRtSa,      // R(rd),R(rt),sa
    RdRtRs,      // R(rd),R(rt),R(rs)
    Rs,          // R(rs)
    Rd,          // R(rd)
    RdRs,        // R(rd),R(rs)
    RsRt,        // R(rs),R(rt)
    RdRsRt,      // R(rd),R(rs),R(rt)
    Code,        // code
    RsT,         // R(rs),T
    RsRtT,       // R(rs),R(rt),T
    Jump,        // O(jump)
    RtImm,       // R(rt),O(imm)
    RtRsImm,     // R(rt),R(rs),O(imm)
    RtRsUimm,    // R(rt),R(rs),O(uimm)
    RtUimm,      // R(rt),O(uimm)
    RtImmOfRs,   // R(rt),O(imm)(R(rs))
};

// When a row's shorter spelling replaces its own.
enum class ShortWhen : uint8_t { Never, WordIsZero, RtIsZero, RsIsZero };

// The layout goes with the mnemonic because the shorter spelling leaves out operands that the
// longer one writes; replacing one without the other would misprint the line.
struct ShortForm {
    ShortWhen when = ShortWhen::Never;
    PackedText mnemonic;
    Layout layout = Layout::Bare;
};

// One opcode. An empty mnemonic means the word is written raw.
struct Row {
    PackedText mnemonic;
    Layout layout = Layout::Bare;
    // A row that gives no short form keeps the default, whose condition is Never.
    ShortForm short_form{};
};

using Table = std::array<Row, 64>;

// SPECIAL group (major opcode 0x00), by funct.
constexpr Table special_rows = [] {
    // Value-initialised, so a slot not assigned below keeps an empty mnemonic and its word is
    // written raw.
    Table t{};
    // The whole word is tested, not just its registers: 0x00000000 becomes "nop", while 0x00000040
    // stays "sll" with both registers 0 and a shift amount of 1.
    t[0x00] = {"sll", Layout::RdRtSa, {ShortWhen::WordIsZero, "nop", Layout::Bare}};
    t[0x02] = {"srl", Layout::RdRtSa};
    t[0x03] = {"sra", Layout::RdRtSa};
    t[0x04] = {"sllv", Layout::RdRtRs};
    t[0x06] = {"srlv", Layout::RdRtRs};
    t[0x07] = {"srav", Layout::RdRtRs};
    t[0x08] = {"jr", Layout::Rs};
    // Has no short form, so rd is written even when it is the usual link register 31.
    t[0x09] = {"jalr", Layout::RdRs};
    t[0x0C] = {"syscall", Layout::Code};
    t[0x0D] = {"break", Layout::Code};
    t[0x10] = {"mfhi", Layout::Rd};
    t[0x11] = {"mthi", Layout::Rs};
    t[0x12] = {"mflo", Layout::Rd};
    t[0x13] = {"mtlo", Layout::Rs};
    t[0x18] = {"mult", Layout::RsRt};
    t[0x19] = {"multu", Layout::RsRt};
    t[0x1A] = {"div", Layout::RsRt};
    t[0x1B] = {"divu", Layout::RsRt};
    t[0x20] = {"add", Layout::RdRsRt};
    // For example 0x00801021 has rs 4, rt 0 and rd 2, and is written as "move" with registers 2
    // and 4. An "or" with rt zero copies a register too but keeps its full spelling, so the two
    // encodings stay distinct in the listing.
    t[0x21] = {"addu", Layout::RdRsRt, {ShortWhen::RtIsZero, "move", Layout::RdRs}};
    t[0x22] = {"sub", Layout::RdRsRt};
    t[0x23] = {"subu", Layout::RdRsRt};
    t[0x24] = {"and", Layout::RdRsRt};
    t[0x25] = {"or", Layout::RdRsRt};
    t[0x26] = {"xor", Layout::RdRsRt};
    t[0x27] = {"nor", Layout::RdRsRt};
    t[0x2A] = {"slt", Layout::RdRsRt};
    t[0x2B] = {"sltu", Layout::RdRsRt};
    t[0x30] = {"tge", Layout::RsRt};
    t[0x31] = {"tgeu", Layout::RsRt};
    t[0x32] = {"tlt", Layout::RsRt};
    t[0x33] = {"tltu", Layout::RsRt};
    t[0x34] = {"teq", Layout::RsRt};
    t[0x36] = {"tne", Layout::RsRt};
    return t;
}();

// REGIMM group (major opcode 0x01), by rt. Only rt 0-3 exist; the
// branch-and-link forms (rt 16, 17) are written raw like the rest.
constexpr Table regimm_rows = [] {
    Table t{};
    t[0] = {"bltz", Layout::RsT};
    t[1] = {"bgez", Layout::RsT};
    t[2] = {"bltzl", Layout::RsT};
    t[3] = {"bgezl", Layout::RsT};
    return t;
}();

// The other major opcodes of the CPU, by op. The branch-likely forms have
// no short spelling; "li" replaces "addiu" only.
constexpr Table major_rows = [] {
    Table t{};
    t[0x02] = {"j", Layout::Jump};
    t[0x03] = {"jal", Layout::Jump};
    // Only rt is tested: with rs zero and rt 5 the branch keeps "beq" and both registers.
    t[0x04] = {"beq", Layout::RsRtT, {ShortWhen::RtIsZero, "beqz", Layout::RsT}};
    t[0x05] = {"bne", Layout::RsRtT, {ShortWhen::RtIsZero, "bnez", Layout::RsT}};
    t[0x06] = {"blez", Layout::RsT};
    t[0x07] = {"bgtz", Layout::RsT};
    t[0x08] = {"addi", Layout::RtRsImm};
    // For example 0x24020005 has rs 0, rt 2 and immediate 5, and is written as "li" with register
    // 2 and 5.
    t[0x09] = {"addiu", Layout::RtRsImm, {ShortWhen::RsIsZero, "li", Layout::RtImm}};
    t[0x0A] = {"slti", Layout::RtRsImm};
    t[0x0B] = {"sltiu", Layout::RtRsImm};
    t[0x0C] = {"andi", Layout::RtRsUimm};
    t[0x0D] = {"ori", Layout::RtRsUimm};
    t[0x0E] = {"xori", Layout::RtRsUimm};
    t[0x0F] = {"lui", Layout::RtUimm};
    t[0x14] = {"beql", Layout::RsRtT};
    t[0x15] = {"bnel", Layout::RsRtT};
    t[0x16] = {"blezl", Layout::RsT};
    t[0x17] = {"bgtzl", Layout::RsT};
    t[0x20] = {"lb", Layout::RtImmOfRs};
    t[0x21] = {"lh", Layout::RtImmOfRs};
    t[0x22] = {"lwl", Layout::RtImmOfRs};
    t[0x23] = {"lw", Layout::RtImmOfRs};
    t[0x24] = {"lbu", Layout::RtImmOfRs};
    t[0x25] = {"lhu", Layout::RtImmOfRs};
    t[0x26] = {"lwr", Layout::RtImmOfRs};
    t[0x28] = {"sb", Layout::RtImmOfRs};
    t[0x29] = {"sh", Layout::RtImmOfRs};
    t[0x2A] = {"swl", Layout::RtImmOfRs};
    t[0x2B] = {"sw", Layout::RtImmOfRs};
    t[0x2E] = {"swr", Layout::RtImmOfRs};
    t[0x30] = {"ll", Layout::RtImmOfRs};
    return t;
}();

// Compile-time spot checks that gaps in the tables stay empty and that some rows sit at their
// index; a row in a wrong slot would otherwise just print another mnemonic.
static_assert(special_rows[0x01].mnemonic.empty() && special_rows[0x35].mnemonic.empty());
static_assert(special_rows[0x21].short_form.mnemonic.view() == "move");
static_assert(regimm_rows[16].mnemonic.empty() && regimm_rows[17].mnemonic.empty());
static_assert(major_rows[0x00].mnemonic.empty() && major_rows[0x01].mnemonic.empty());
static_assert(major_rows[0x27].mnemonic.empty() && major_rows[0x30].mnemonic.view() == "ll");

// Looks at the instruction's bits alone. A patch plays no part, so a patched "addiu" with rs zero
// is still written as "li", with the relocated operand after it.
constexpr bool short_form_applies(ShortWhen when, const InstrFields& f) {
    switch (when) {
        case ShortWhen::Never: return false;
        case ShortWhen::WordIsZero: return f.word == 0;
        case ShortWhen::RtIsZero: return f.rt == 0;
        case ShortWhen::RsIsZero: return f.rs == 0;
    }
    return false;
}

// Copies the whole fixed-size name array but advances by the name's length, so the next write
// covers the padding. The room at `at` must therefore hold the full array, not just the visible
// characters.
char* put_reg(char* at, uint32_t reg) {
    const PackedText& name = packed_register_names[cpu_bank + reg];
    std::memcpy(at, name.bytes.data(), sizeof name.bytes);
    return at + name.length;
}

// Writes the tab and the operands of one layout from `at`, in room of
// operand_room reserved in ctx.out; returns where the text ends.
char* write_operands(CodeContext& ctx, char* at, Layout layout, const InstrFields& f, const Patch* patch,
                     uint32_t next_offset) {
    Writer& out = ctx.out;
    // Returns before the tab is written, so "nop" ends right after its mnemonic.
    if (layout == Layout::Bare) return at;
    char* p = at;
    *p++ = '\t';
    // A field a patch may relocate, and a branch target: of any length, so
    // written through the writer.
    const auto field = [&](OperandFormat format, uint32_t value) {
        // Without a patch the number is short enough for the room already reserved, and the
        // writer's count can wait.
        if (patch == nullptr) {
            p = put_unrelocated(p, format, value);
            return;
        }
        // The writer appends at its own count, so the mnemonic and registers written through p
        // must be counted first or the operand would overwrite them.
        out.used = static_cast<size_t>(p - out.buffer.get());
        format_operand(ctx, patch, format, value);
        // The operand has moved the end of the text and may have used up the earlier reservation,
        // so the old p no longer holds.
        p = out.room(operand_room);
    };
    const auto target = [&] {
        out.used = static_cast<size_t>(p - out.buffer.get());
        // The immediate counts words from the following instruction, hence the factor 4: with
        // next_offset 0x24 and an immediate of -3 the target is 0x24 - 12 = 0x18. The patch is not
        // consulted for a branch.
        format_branch_target(ctx, next_offset, f.imm * 4);
        p = out.room(operand_room);
    };
    switch (layout) {
        // Already returned above; listed so that the switch names every layout.
        case Layout::Bare: break;
        case Layout::RdRtSa:
            p = put_reg(p, f.rd);
            *p++ = ',';
            p = put_reg(p, f.rt);
            *p++ = ',';
            p += Writer::format_dec(p, f.sa);
            break;
        // The register holding the shift amount, rs, comes last here, unlike the rd, rs, rt order
        // of the arithmetic rows.
        case Layout::RdRtRs:
            p = put_reg(p, f.rd);
            *p++ = ',';
            p = put_reg(p, f.rt);
            *p++ = ',';
            p = put_reg(p, f.rs);
            break;
        case Layout::Rs: p = put_reg(p, f.rs); break;
        case Layout::Rd: p = put_reg(p, f.rd); break;
        case Layout::RdRs:
            p = put_reg(p, f.rd);
            *p++ = ',';
            p = put_reg(p, f.rs);
            break;
        case Layout::RsRt:
            p = put_reg(p, f.rs);
            *p++ = ',';
            p = put_reg(p, f.rt);
            break;
        case Layout::RdRsRt:
            p = put_reg(p, f.rd);
            *p++ = ',';
            p = put_reg(p, f.rs);
            *p++ = ',';
            p = put_reg(p, f.rt);
            break;
        case Layout::Code:
            *p++ = '$';
            p += Writer::format_hex(p, f.code, 1, Writer::upper_digits);
            break;
        case Layout::RsT:
            p = put_reg(p, f.rs);
            *p++ = ',';
            target();
            break;
        case Layout::RsRtT:
            p = put_reg(p, f.rs);
            *p++ = ',';
            p = put_reg(p, f.rt);
            *p++ = ',';
            target();
            break;
        // The 26-bit field counts words: a field of 0x10 gives $0000040, and the largest gives
        // $FFFFFFC, which still fits seven digits.
        case Layout::Jump: field(OperandFormat::Hex7, f.target * 4); break;
        case Layout::RtImm:
            p = put_reg(p, f.rt);
            *p++ = ',';
            // The cast keeps the bits of a negative immediate, and the Dec format reads them back
            // as signed: -8 travels as 0xFFFFFFF8.
            field(OperandFormat::Dec, static_cast<uint32_t>(f.imm));
            break;
        case Layout::RtRsImm:
            p = put_reg(p, f.rt);
            *p++ = ',';
            p = put_reg(p, f.rs);
            *p++ = ',';
            field(OperandFormat::Dec, static_cast<uint32_t>(f.imm));
            break;
        case Layout::RtRsUimm:
            p = put_reg(p, f.rt);
            *p++ = ',';
            p = put_reg(p, f.rs);
            *p++ = ',';
            // Uses the unsigned field, so 0x8000 is written as $8000 and not as a negative number.
            field(OperandFormat::Hex4, f.uimm);
            break;
        case Layout::RtUimm:
            p = put_reg(p, f.rt);
            *p++ = ',';
            field(OperandFormat::Hex4, f.uimm);
            break;
        case Layout::RtImmOfRs:
            p = put_reg(p, f.rt);
            *p++ = ',';
            // This may go through the writer and replace p, so the base register must be written
            // from p afterwards. For 0x8FBF0010 the parts are register 31, 16, and register 29 in
            // parentheses.
            field(OperandFormat::Dec, static_cast<uint32_t>(f.imm));
            *p++ = '(';
            p = put_reg(p, f.rs);
            *p++ = ')';
            break;
    }
    return p;
}

}  // namespace

void decode_cpu(CodeContext& ctx, uint32_t word, const Patch* patch, uint32_t next_offset) {
    const InstrFields f = split_word(word);
    const Row* row = nullptr;
    // Opcodes 0 and 1 are groups told apart by a second field. funct has 6 bits and rt has 5, so
    // neither can index past the 64 rows.
    switch (f.op) {
        case 0x00: row = &special_rows[f.funct]; break;
        case 0x01: row = &regimm_rows[f.rt]; break;
        default: row = &major_rows[f.op]; break;
    }
    // Tested before any text is written, so a raw word leaves no partial mnemonic behind.
    if (row->mnemonic.empty()) {
        print_raw_word(ctx.out, word);
        return;
    }
    const bool short_form = short_form_applies(row->short_form.when, f);
    const PackedText& mnemonic = short_form ? row->short_form.mnemonic : row->mnemonic;
    Writer& out = ctx.out;
    // One reservation covers the mnemonic with its padding, the tab and the operands, up to the
    // point where write_operands reserves again.
    char* at = out.room(operand_room);
    std::memcpy(at, mnemonic.bytes.data(), sizeof mnemonic.bytes);
    at = write_operands(ctx, at + mnemonic.length, short_form ? row->short_form.layout : row->layout, f, patch,
                        next_offset);
    // Counts what was written since the last update. The returned pointer is used because the one
    // taken above may be out of date after a relocated operand or a branch target.
    out.used = static_cast<size_t>(at - out.buffer.get());
}

}  // namespace tandrel
