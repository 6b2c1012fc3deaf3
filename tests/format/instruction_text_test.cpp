#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "run.hpp"
#include "section_body.hpp"

namespace tandrel::test {
namespace {

// Lists one word as the third of a code section named ".ctors" (listed as
// code, but no branch-label pass runs over it, so branch targets without a
// symbol show as distances). The local symbol "loop" stands at offset 0; a
// patch of the given type at the word refers to the external "counter".
std::string word_text(uint32_t word, std::optional<uint8_t> patch_type = std::nullopt) {
    ObjectBuilder b;
    b.external(7, "counter").open_section(1, ".ctors").words({0, 0, word}).local(1, 0, "loop");
    if (patch_type) b.patch(*patch_type, 8, ex::symbol(7));
    const RunResult run = run_object(b.end().build());
    const std::string body = section_body(run.out, ".ctors");
    const std::string before = "loop:\n\tnop\n\tnop\n\t";
    if (body.compare(0, before.size(), before) != 0 || body.back() != '\n') return "<unexpected> " + run.err + body;
    return body.substr(before.size(), body.size() - before.size() - 1);
}

constexpr uint32_t from_file_order(std::array<uint8_t, 4> b) {
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

std::string raw_text(uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "DW\t$%08X", word);
    return text;
}

struct Example {
    std::array<uint8_t, 4> bytes;  // in file order
    std::string_view expected;
    std::optional<uint8_t> patch = std::nullopt;
};

constexpr Example examples[] = {
    // A function prologue and epilogue.
    {{0xE8, 0xFF, 0xBD, 0x27}, "addiu\tsp,sp,-24"},
    {{0x10, 0x00, 0xBF, 0xAF}, "sw\tra,16(sp)"},
    {{0x00, 0x00, 0x00, 0x0C}, "jal\t$0000000"},
    {{0x10, 0x00, 0xBF, 0x8F}, "lw\tra,16(sp)"},
    {{0x18, 0x00, 0xBD, 0x27}, "addiu\tsp,sp,24"},
    {{0x00, 0x00, 0x00, 0x4C}, "DW\t$4C000000"},
    // SPECIAL
    {{0x00, 0x00, 0x00, 0x00}, "nop"},
    {{0x40, 0x00, 0x00, 0x00}, "sll\tzero,zero,1"},
    {{0x80, 0x10, 0x02, 0x00}, "sll\tv0,v0,2"},
    {{0x04, 0x10, 0x85, 0x00}, "sllv\tv0,a1,a0"},
    {{0x08, 0x00, 0xE0, 0x03}, "jr\tra"},
    {{0x09, 0xF8, 0x40, 0x00}, "jalr\tra,v0"},
    {{0x0C, 0x00, 0x00, 0x00}, "syscall\t$0"},
    {{0x0D, 0x00, 0x07, 0x00}, "break\t$1C00"},
    {{0x10, 0x10, 0x00, 0x00}, "mfhi\tv0"},
    {{0x11, 0x00, 0x40, 0x00}, "mthi\tv0"},
    {{0x13, 0x00, 0x40, 0x00}, "mtlo\tv0"},
    {{0x18, 0x00, 0x85, 0x00}, "mult\ta0,a1"},
    {{0x34, 0x00, 0xA6, 0x00}, "teq\ta1,a2"},
    {{0x21, 0x10, 0xA0, 0x00}, "move\tv0,a1"},
    {{0x21, 0x10, 0xA6, 0x00}, "addu\tv0,a1,a2"},
    {{0x25, 0x10, 0xA0, 0x00}, "or\tv0,a1,zero"},
    {{0x01, 0x00, 0x00, 0x00}, "DW\t$00000001"},
    {{0x3F, 0x00, 0x00, 0x00}, "DW\t$0000003F"},
    // REGIMM and branches (next word at offset 12, "loop" at offset 0)
    {{0x03, 0x00, 0x80, 0x04}, "bltz\ta0,*+12"},
    {{0x01, 0x00, 0x11, 0x04}, "DW\t$04110001"},
    {{0x00, 0x00, 0x13, 0x04}, "DW\t$04130000"},
    {{0x03, 0x00, 0x85, 0x10}, "beq\ta0,a1,*+12"},
    {{0x03, 0x00, 0x80, 0x10}, "beqz\ta0,*+12"},
    {{0x03, 0x00, 0x00, 0x10}, "beqz\tzero,*+12"},
    {{0xFE, 0xFF, 0xA0, 0x14}, "bnez\ta1,*-8"},
    {{0x00, 0x00, 0x00, 0x04}, "bltz\tzero,*+0"},
    {{0x01, 0x00, 0x80, 0x50}, "beql\ta0,zero,*+4"},
    {{0xFD, 0xFF, 0x85, 0x10}, "beq\ta0,a1,loop"},
    // Jumps, immediates, loads and stores
    {{0x40, 0x00, 0x00, 0x0C}, "jal\t$0000100"},
    {{0xFF, 0xFF, 0xFF, 0x0F}, "jal\t$FFFFFFC"},
    {{0xFF, 0xFF, 0x02, 0x24}, "li\tv0,-1"},
    {{0xFF, 0xFF, 0x42, 0x24}, "addiu\tv0,v0,-1"},
    {{0xFF, 0xFF, 0x42, 0x2C}, "sltiu\tv0,v0,-1"},
    {{0xFF, 0xFF, 0x42, 0x30}, "andi\tv0,v0,$FFFF"},
    {{0x01, 0x00, 0x42, 0x34}, "ori\tv0,v0,$0001"},
    {{0x34, 0x12, 0x42, 0x3C}, "lui\tv0,$1234"},
    {{0xF8, 0xFF, 0xBF, 0xAF}, "sw\tra,-8(sp)"},
    {{0x04, 0x00, 0xA2, 0xC0}, "ll\tv0,4(a1)"},
    {{0x00, 0x00, 0xA2, 0x9C}, "DW\t$9CA20000"},
    {{0x00, 0x00, 0xA2, 0xE0}, "DW\t$E0A20000"},
    // Coprocessor 0
    {{0x00, 0x60, 0x02, 0x40}, "mfc0\tv0,sr"},
    {{0x00, 0x60, 0x82, 0x40}, "mtc0\tv0,sr"},
    {{0x10, 0x00, 0x00, 0x42}, "DW\t$42000010"},
    // GTE commands
    {{0x12, 0x00, 0x40, 0x4A}, "mvmva\t0,0,0,0,0"},
    {{0x12, 0x60, 0x48, 0x4A}, "mvmva\t1,0,0,3,0"},
    {{0x28, 0x04, 0xA0, 0x4A}, "sqr\t0"},
    {{0x28, 0x00, 0xA0, 0x4A}, "sqr\t0"},
    {{0x28, 0x04, 0xA8, 0x4A}, "sqr\t1"},
    {{0x0C, 0x00, 0x70, 0x4B}, "op\t0"},
    {{0x0C, 0x00, 0x78, 0x4B}, "op\t1"},
    {{0x01, 0x00, 0x18, 0x4A}, "rtps"},
    {{0x01, 0x00, 0x10, 0x4A}, "cop2\t$100001"},
    {{0x06, 0x00, 0x40, 0x4B}, "nclip"},
    {{0x00, 0x00, 0x00, 0x4A}, "cop2\t$0"},
    {{0xFF, 0xFF, 0xFF, 0x4B}, "cop2\t$1ffffff"},
    // GTE moves and transfers
    {{0x00, 0x60, 0x02, 0x48}, "mfc2\tv0,sxy0"},
    {{0x00, 0x68, 0x42, 0x48}, "cfc2\tv0,rbk"},
    {{0x00, 0x60, 0x82, 0x48}, "mtc2\tv0,sxy0"},
    {{0x00, 0x68, 0xC2, 0x48}, "ctc2\tv0,rbk"},
    {{0x00, 0x60, 0x22, 0x48}, "DW\t$48226000"},
    {{0x00, 0x00, 0x80, 0xC8}, "lwc2\tvxy0,0(a0)"},
    {{0xFC, 0xFF, 0x85, 0xC8}, "lwc2\tvz2,-4(a0)"},
    {{0x08, 0x00, 0xAE, 0xE8}, "swc2\tsxy2,8(a1)"},
    // Relocated operands show the patch's expression, not the stored bits.
    {{0x00, 0x00, 0x02, 0x3C}, "lui\tv0,_hi(counter)", patch_hi},
    {{0x00, 0x00, 0x42, 0x8C}, "lw\tv0,_lo(counter)(v0)", patch_lo},
    {{0x00, 0x00, 0x82, 0x8F}, "lw\tv0,counter\t;(gp)", patch_gprel},
    {{0x00, 0x00, 0x00, 0x0C}, "jal\tcounter", patch_plain},
    {{0x08, 0x00, 0x42, 0x24}, "addiu\tv0,v0,_lo(counter)", patch_lo},
    {{0x34, 0x12, 0x42, 0x34}, "ori\tv0,v0,_lo(counter)", patch_lo},
    {{0x04, 0x00, 0x80, 0xC8}, "lwc2\tvxy0,_lo(counter)(a0)", patch_lo},
    // A patch on a word without a relocatable operand changes nothing.
    {{0x03, 0x00, 0x85, 0x10}, "beq\ta0,a1,*+12", patch_lo},
    {{0x0C, 0x00, 0x00, 0x00}, "syscall\t$0", patch_plain},
    {{0x00, 0x60, 0x02, 0x40}, "mfc0\tv0,sr", patch_lo},
    {{0x01, 0x00, 0x18, 0x4A}, "rtps", patch_plain},
    {{0x00, 0x00, 0x00, 0x4C}, "DW\t$4C000000", patch_plain},
};

TEST(InstructionText, ExampleWordsGiveTheirText) {
    for (const Example& example : examples) {
        const uint32_t word = from_file_order(example.bytes);
        SCOPED_TRACE(raw_text(word));
        EXPECT_EQ(word_text(word, example.patch), example.expected);
    }
}

// Expects `word` to come out raw exactly when `raw` says so.
void expect_raw(uint32_t word, bool raw) {
    const std::string text = word_text(word);
    if (raw) {
        EXPECT_EQ(text, raw_text(word));
    } else {
        EXPECT_FALSE(text.starts_with("DW")) << text;
    }
}

template <size_t N>
bool listed(const uint32_t (&values)[N], uint32_t value) {
    for (uint32_t v : values)
        if (v == value) return true;
    return false;
}

TEST(InstructionText, RawWordsAreExactlyTheUnassignedEncodings) {
    // Every other field holds nonzero bits, which the selectors must ignore.
    constexpr uint32_t raw_ops[] = {0x11, 0x13, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x27, 0x2C,
                                    0x2D, 0x2F, 0x31, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3B, 0x3C,
                                    0x3D, 0x3E, 0x3F};
    for (uint32_t op = 2; op < 64; ++op) {
        SCOPED_TRACE(op);
        expect_raw(op << 26 | 4u << 21 | 5u << 16 | 0x0010, listed(raw_ops, op));
    }

    constexpr uint32_t raw_functs[] = {0x01, 0x05, 0x0A, 0x0B, 0x0E, 0x0F, 0x14, 0x15, 0x16, 0x17, 0x1C, 0x1D,
                                       0x1E, 0x1F, 0x28, 0x29, 0x2C, 0x2D, 0x2E, 0x2F, 0x35, 0x37, 0x38, 0x39,
                                       0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    for (uint32_t funct = 0; funct < 64; ++funct) {
        SCOPED_TRACE(funct);
        expect_raw(1u << 21 | 2u << 16 | 3u << 11 | 4u << 6 | funct, listed(raw_functs, funct));
    }

    for (uint32_t rt = 0; rt < 32; ++rt) {
        SCOPED_TRACE(rt);
        expect_raw(0x01u << 26 | 4u << 21 | rt << 16 | 0x0003, rt > 3);
    }

    for (uint32_t rs = 0; rs < 32; ++rs) {
        SCOPED_TRACE(rs);
        expect_raw(0x10u << 26 | rs << 21 | 2u << 16 | 12u << 11, rs != 0 && rs != 4);
        // With bit 25 set (rs 16-31) a COP2 word is a command, never raw.
        expect_raw(0x12u << 26 | rs << 21 | 2u << 16 | 12u << 11, rs < 16 && rs != 0 && rs != 2 && rs != 4 && rs != 6);
    }
}

// Every GTE command, worked out by hand: the word's bytes in file order
// (COP2 with bit 25 set, the command in bits 24-0) and its text.
constexpr Example gte_commands[] = {
    {{0x01, 0x00, 0x18, 0x4A}, "rtps"},
    {{0x30, 0x00, 0x28, 0x4A}, "rtpt"},
    {{0x29, 0x00, 0x68, 0x4A}, "dcpl"},
    {{0x10, 0x00, 0x78, 0x4A}, "dcps"},
    {{0x11, 0x00, 0x98, 0x4A}, "intpl"},
    {{0x1E, 0x04, 0xC8, 0x4A}, "ncs"},
    {{0x20, 0x04, 0xD8, 0x4A}, "nct"},
    {{0x13, 0x04, 0xE8, 0x4A}, "ncds"},
    {{0x16, 0x04, 0xF8, 0x4A}, "ncdt"},
    {{0x2A, 0x00, 0xF8, 0x4A}, "dpct"},
    {{0x1B, 0x04, 0x08, 0x4B}, "nccs"},
    {{0x3F, 0x04, 0x18, 0x4B}, "ncct"},
    {{0x14, 0x04, 0x28, 0x4B}, "cdp"},
    {{0x1C, 0x04, 0x38, 0x4B}, "cc"},
    {{0x06, 0x00, 0x40, 0x4B}, "nclip"},
    {{0x2D, 0x00, 0x58, 0x4B}, "avsz3"},
    {{0x2E, 0x00, 0x68, 0x4B}, "avsz4"},
    // The fixed commands are recognised only as their exact value: with bit
    // 19 (sf) flipped each is an unknown command, written in lower case.
    {{0x01, 0x00, 0x10, 0x4A}, "cop2\t$100001"},
    {{0x1E, 0x04, 0xC0, 0x4A}, "cop2\t$c0041e"},
    {{0x1B, 0x04, 0x00, 0x4B}, "cop2\t$100041b"},
    {{0x06, 0x00, 0x48, 0x4B}, "cop2\t$1480006"},
    {{0x2E, 0x00, 0x60, 0x4B}, "cop2\t$160002e"},
    {{0x00, 0x00, 0x00, 0x4A}, "cop2\t$0"},
    {{0xFF, 0xFF, 0xFF, 0x4B}, "cop2\t$1ffffff"},
    // mvmva: sf (bit 19), mx (18-17), v (16-15), cv (14-13), lm (10).
    {{0x12, 0x00, 0x40, 0x4A}, "mvmva\t0,0,0,0,0"},
    {{0x12, 0xE4, 0x4C, 0x4A}, "mvmva\t1,2,1,3,1"},
    {{0x12, 0xE4, 0x4F, 0x4A}, "mvmva\t1,3,3,3,1"},
    {{0x12, 0x60, 0x48, 0x4A}, "mvmva\t1,0,0,3,0"},
    // sqr, op, gpf and gpl show sf alone; the other parameter bits are free.
    {{0x28, 0x00, 0xA0, 0x4A}, "sqr\t0"},
    {{0x28, 0x04, 0xA8, 0x4A}, "sqr\t1"},
    {{0x28, 0xFC, 0xA7, 0x4A}, "sqr\t0"},
    {{0x0C, 0x00, 0x70, 0x4B}, "op\t0"},
    {{0x0C, 0x00, 0x78, 0x4B}, "op\t1"},
    {{0x3D, 0x00, 0x90, 0x4B}, "gpf\t0"},
    {{0x3D, 0x00, 0x98, 0x4B}, "gpf\t1"},
    {{0x3E, 0x00, 0xA0, 0x4B}, "gpl\t0"},
    {{0x3E, 0xFC, 0xAF, 0x4B}, "gpl\t1"},
};

TEST(InstructionText, GteCommandsGiveTheirText) {
    for (const Example& example : gte_commands) {
        const uint32_t word = from_file_order(example.bytes);
        SCOPED_TRACE(raw_text(word));
        EXPECT_EQ(word_text(word), example.expected);
    }
}

}  // namespace
}  // namespace tandrel::test
