#include "isa/instructions.hpp"

#include <array>

namespace tandrel {

namespace {

// GTE commands (op 0x12 with bit 25 set), by the 25-bit command field.
// A parameterised command is recognised by bits 24-20 and 9-0 (`mask`); its
// parameters lie in bits 19-10. The others only as their exact value.
struct GteRow {
    uint32_t pattern;
    uint32_t mask;
    Form form;
};
constexpr uint32_t parameterised = 0x1F003FF;
constexpr uint32_t exact = 0x1FFFFFF;

// clang-format off
constexpr std::array<GteRow, 22> gte_commands{{
    {0x0400012, parameterised, {"mvmva", Layout::SfMxVCvLm}},
    {0x0A00428, parameterised, {"sqr",   Layout::Sf}},
    {0x170000C, parameterised, {"op",    Layout::Sf}},
    {0x190003D, parameterised, {"gpf",   Layout::Sf}},
    {0x1A0003E, parameterised, {"gpl",   Layout::Sf}},
    {0x0180001, exact,         {"rtps"}},
    {0x0280030, exact,         {"rtpt"}},
    {0x0680029, exact,         {"dcpl"}},
    {0x0780010, exact,         {"dcps"}},
    {0x0980011, exact,         {"intpl"}},
    {0x0C8041E, exact,         {"ncs"}},
    {0x0D80420, exact,         {"nct"}},
    {0x0E80413, exact,         {"ncds"}},
    {0x0F80416, exact,         {"ncdt"}},
    {0x0F8002A, exact,         {"dpct"}},
    {0x108041B, exact,         {"nccs"}},
    {0x118043F, exact,         {"ncct"}},
    {0x1280414, exact,         {"cdp"}},
    {0x138041C, exact,         {"cc"}},
    {0x1400006, exact,         {"nclip"}},
    {0x158002D, exact,         {"avsz3"}},
    {0x168002E, exact,         {"avsz4"}},
}};
// Any other command is written as its number.
constexpr Form unknown_gte_command{"cop2", Layout::Command};
// clang-format on
// clang-format on

// No command field matches two rows, so their order does not matter.
constexpr bool gte_rows_are_disjoint() {
    for (size_t i = 0; i < gte_commands.size(); ++i)
        for (size_t j = i + 1; j < gte_commands.size(); ++j) {
            const uint32_t common = gte_commands[i].mask & gte_commands[j].mask;
            if (((gte_commands[i].pattern ^ gte_commands[j].pattern) & common) == 0) return false;
        }
    return true;
}
static_assert(gte_rows_are_disjoint());

// Every row has its own opcode in bits 5-0, which both masks keep: a
// command can only be the row with its opcode.
constexpr uint8_t no_gte_row = 0xFF;
constexpr std::array<uint8_t, 64> gte_row_by_opcode = [] {
    std::array<uint8_t, 64> rows{};
    rows.fill(no_gte_row);
    for (size_t i = 0; i < gte_commands.size(); ++i) {
        const uint32_t opcode = gte_commands[i].pattern & 0x3F;
        if (rows[opcode] != no_gte_row || (gte_commands[i].mask & 0x3F) != 0x3F) throw "two rows share an opcode";
        rows[opcode] = static_cast<uint8_t>(i);
    }
    return rows;
}();

}  // namespace

const Form& gte_form(uint32_t command) {
    const uint8_t row = gte_row_by_opcode[command & 0x3F];
    if (row == no_gte_row) return unknown_gte_command;
    const GteRow& gte = gte_commands[row];
    return ((command ^ gte.pattern) & gte.mask) == 0 ? gte.form : unknown_gte_command;
}

}  // namespace tandrel
