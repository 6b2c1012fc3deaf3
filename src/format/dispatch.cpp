#include <array>

#include "format/decoders.hpp"
#include "format/operands.hpp"

namespace tandrel {

namespace {

// Which decoder takes a word, by major opcode.
enum class Route : uint8_t { Raw, Cpu, Cop };

// The major-opcode map. Row: bits 31-29 of the word; column: bits 28-26.
//
//   op   | +0      | +1     | +2    | +3    | +4   | +5   | +6    | +7
//   -----+---------+--------+-------+-------+------+------+-------+------
//   0x00 | SPECIAL | REGIMM | j     | jal   | beq  | bne  | blez  | bgtz
//   0x08 | addi    | addiu  | slti  | sltiu | andi | ori  | xori  | lui
//   0x10 | COP0    | raw    | COP2  | raw   | beql | bnel | blezl | bgtzl
//   0x18 | raw     | raw    | raw   | raw   | raw  | raw  | raw   | raw
//   0x20 | lb      | lh     | lwl   | lw    | lbu  | lhu  | lwr   | raw
//   0x28 | sb      | sh     | swl   | sw    | raw  | raw  | swr   | raw
//   0x30 | ll      | raw    | LWC2  | raw   | raw  | raw  | raw   | raw
//   0x38 | raw     | raw    | SWC2  | raw   | raw  | raw  | raw   | raw
//
// SPECIAL, REGIMM and the mnemonics go to the CPU decoder; COP0, COP2, LWC2
// and SWC2 to the coprocessor decoder; raw cells are written as "DW".
constexpr Route R = Route::Raw;
constexpr Route C = Route::Cpu;
constexpr Route P = Route::Cop;

constexpr std::array<Route, 64> major_routes{
    C, C, C, C, C, C, C, C,  // 0x00
    C, C, C, C, C, C, C, C,  // 0x08
    P, R, P, R, C, C, C, C,  // 0x10
    R, R, R, R, R, R, R, R,  // 0x18
    C, C, C, C, C, C, C, R,  // 0x20
    C, C, C, C, R, R, C, R,  // 0x28
    C, R, P, R, R, R, R, R,  // 0x30
    R, R, P, R, R, R, R, R,  // 0x38
};

static_assert(major_routes[0x00] == Route::Cpu && major_routes[0x01] == Route::Cpu);
static_assert(major_routes[0x10] == Route::Cop && major_routes[0x12] == Route::Cop);
static_assert(major_routes[0x32] == Route::Cop && major_routes[0x3A] == Route::Cop);
static_assert(major_routes[0x27] == Route::Raw && major_routes[0x30] == Route::Cpu);

}  // namespace

void decode_word(CodeContext& ctx, uint32_t word, const Patch* patch, uint32_t next_offset) {
    switch (major_routes[word >> 26]) {
        case Route::Cpu: decode_cpu(ctx, word, patch, next_offset); return;
        case Route::Cop: decode_cop(ctx, word, patch); return;
        case Route::Raw: print_raw_word(ctx.out, word); return;
    }
}

}  // namespace tandrel
