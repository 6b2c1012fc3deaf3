#include <array>
#include <string_view>

#include "format/decoders.hpp"
#include "isa/fields.hpp"
#include "format/operands.hpp"
#include "isa/register_names.hpp"

namespace tandrel {

namespace {

// A move between a CPU register (rt, written first) and a coprocessor
// register (rd, from the bank given). An empty mnemonic means raw.
struct MoveRow {
    std::string_view mnemonic;
    uint32_t bank = 0;
};

// COP0 moves, by rs. Every other rs, the coprocessor 0 operations with
// bit 25 set among them, is written raw.
constexpr std::array<MoveRow, 32> cop0_moves = [] {
    std::array<MoveRow, 32> t{};
    t[0] = {"mfc0", cop0_bank};
    t[4] = {"mtc0", cop0_bank};
    return t;
}();

// COP2 moves, by rs (bit 25 clear, so rs is 0-15).
constexpr std::array<MoveRow, 16> cop2_moves = [] {
    std::array<MoveRow, 16> t{};
    t[0] = {"mfc2", gte_data_bank};
    t[2] = {"cfc2", gte_control_bank};
    t[4] = {"mtc2", gte_data_bank};
    t[6] = {"ctc2", gte_control_bank};
    return t;
}();

constexpr uint32_t gte_command_bit = 1u << 25;
constexpr uint32_t gte_command_field = 0x1FFFFFF;  // bits 24-0
// Keeps bits 24-20 and 9-0; clears bits 19-10, where sf, mx, v, cv and lm lie.
constexpr uint32_t gte_command_mask = 0x1F003FF;

// What a parameterised GTE command prints after its mnemonic.
enum class GteParams : uint8_t {
    SfMxVCvLm,  // sf,mx,v,cv,lm
    Sf,         // sf
};

struct GteParameterised {
    uint32_t pattern;
    std::string_view mnemonic;
    GteParams params;
};

// Tried in this order, before the fixed words; the first match wins.
constexpr std::array<GteParameterised, 5> gte_parameterised{{
    {0x0400012, "mvmva", GteParams::SfMxVCvLm},
    {0x0A00428, "sqr", GteParams::Sf},
    {0x170000C, "op", GteParams::Sf},
    {0x190003D, "gpf", GteParams::Sf},
    {0x1A0003E, "gpl", GteParams::Sf},
}};

struct GteFixed {
    uint32_t command;
    std::string_view mnemonic;
};

// Commands recognised only as these exact 25-bit values.
constexpr std::array<GteFixed, 17> gte_fixed{{
    {0x0180001, "rtps"},
    {0x0280030, "rtpt"},
    {0x0680029, "dcpl"},
    {0x0780010, "dcps"},
    {0x0980011, "intpl"},
    {0x0C8041E, "ncs"},
    {0x0D80420, "nct"},
    {0x0E80413, "ncds"},
    {0x0F80416, "ncdt"},
    {0x0F8002A, "dpct"},
    {0x108041B, "nccs"},
    {0x118043F, "ncct"},
    {0x1280414, "cdp"},
    {0x138041C, "cc"},
    {0x1400006, "nclip"},
    {0x158002D, "avsz3"},
    {0x168002E, "avsz4"},
}};

static_assert(cop0_moves[4].mnemonic == "mtc0" && cop0_moves[16].mnemonic.empty());
static_assert(cop2_moves[6].bank == gte_control_bank && cop2_moves[1].mnemonic.empty());

void put_digit(Writer& out, uint32_t value) { out.put(static_cast<char>('0' + value)); }

void write_gte_params(Writer& out, GteParams params, uint32_t command) {
    const uint32_t sf = (command >> 19) & 1;
    put_digit(out, sf);
    switch (params) {
        case GteParams::Sf: return;
        case GteParams::SfMxVCvLm:
            out.put(',');
            put_digit(out, (command >> 17) & 3);  // mx
            out.put(',');
            put_digit(out, (command >> 15) & 3);  // v
            out.put(',');
            put_digit(out, (command >> 13) & 3);  // cv
            out.put(',');
            put_digit(out, (command >> 10) & 1);  // lm
            return;
    }
}

void decode_gte_command(Writer& out, uint32_t command) {
    for (const GteParameterised& entry : gte_parameterised) {
        if (((command ^ entry.pattern) & gte_command_mask) != 0) continue;
        out.put(entry.mnemonic);
        out.put('\t');
        write_gte_params(out, entry.params, command);
        return;
    }
    for (const GteFixed& entry : gte_fixed) {
        if (command != entry.command) continue;
        out.put(entry.mnemonic);
        return;
    }
    out.put("cop2\t$");
    out.put_lower_hex(command);
}

void write_move(Writer& out, const MoveRow& row, const InstrFields& f) {
    out.put(row.mnemonic);
    out.put('\t');
    put_packed(out, packed_register_names[cpu_bank + f.rt]);
    out.put(',');
    put_packed(out, packed_register_names[row.bank + f.rd]);
}

// lwc2/swc2: GTE data register rt, displacement, CPU base register rs.
void write_gte_transfer(CodeContext& ctx, std::string_view mnemonic, const InstrFields& f, const Patch* patch) {
    Writer& out = ctx.out;
    out.put(mnemonic);
    out.put('\t');
    put_packed(out, packed_register_names[gte_data_bank + f.rt]);
    out.put(',');
    format_operand(ctx, patch, OperandFormat::Dec, static_cast<uint32_t>(f.imm));
    out.put('(');
    put_packed(out, packed_register_names[cpu_bank + f.rs]);
    out.put(')');
}

}  // namespace

void decode_cop(CodeContext& ctx, uint32_t word, const Patch* patch) {
    const InstrFields f = split_word(word);
    switch (f.op) {
        case 0x10: {
            const MoveRow& row = cop0_moves[f.rs];
            if (row.mnemonic.empty()) break;
            write_move(ctx.out, row, f);
            return;
        }
        case 0x12: {
            if ((word & gte_command_bit) != 0) {
                decode_gte_command(ctx.out, word & gte_command_field);
                return;
            }
            const MoveRow& row = cop2_moves[f.rs];
            if (row.mnemonic.empty()) break;
            write_move(ctx.out, row, f);
            return;
        }
        case 0x32: write_gte_transfer(ctx, "lwc2", f, patch); return;
        case 0x3A: write_gte_transfer(ctx, "swc2", f, patch); return;
        default: break;
    }
    print_raw_word(ctx.out, word);
}

}  // namespace tandrel
