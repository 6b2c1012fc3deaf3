/*
 * Checks the text that decode_word writes for single 32-bit instruction words. WordDecoder sets up
 * a small program once, then turns a word, with or without a patch, into a string, and all the
 * tests go through it. The first test compares a table of known words with their exact text. The
 * second sweeps the selector fields to pin down which encodings fall back to a raw DW line. The
 * last runs through the coprocessor 2 commands, including the bits that may vary without changing
 * the mnemonic.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "format/decoders.hpp"

namespace tandrel {
namespace {

// Used both when the symbol is added and inside the patch; the two must agree for a patched
// operand to print as "counter".
constexpr uint32_t counter_id = 7;
constexpr uint32_t word_offset = 8;  // every decoded word lies here

// Section 1 holds the label "loop" at offset 0; a patch refers to the
// External symbol "counter". Words are decoded at offset 8.
struct WordDecoder {
    // Declaration order matters: section is initialised from program, and out is built on text, so
    // each must follow what it uses. A copied WordDecoder would have a section still referring to
    // the source's program, so use one in place.
    Program program;
    Section& section = make_section(program);
    std::string text;
    Writer out = Writer::to_string(text);

    // Static because it runs while the members are still being initialised. Section 0 exists only
    // to own the external symbol; the returned section 1 is the one being decoded, and its label
    // gets an id different from counter_id.
    static Section& make_section(Program& program) {
        add_symbol(program, find_or_add_section(program, 0), SymbolKind::External, counter_id, 0, "counter");
        Section& section = find_or_add_section(program, 1);
        add_symbol(program, section, SymbolKind::Local, 1000, 0, "loop");
        return section;
    }

    // Decodes one word and returns its text as a copy, so the result outlives the next call.
    std::string operator()(uint32_t word, std::optional<PatchForm> form = std::nullopt) {
        // Built even when no form is given; the Plain fallback is then never seen, because
        // decode_word receives a null pointer instead.
        const Patch patch{word_offset, counter_id, 0, form.value_or(PatchForm::Plain), leaf_shape(ExprKind::SymRef)};
        CodeContext ctx{program, section, out};
        // The string is shared between calls, so the previous word's text has to go first; the
        // flush below must come before text is read.
        text.clear();
        decode_word(ctx, word, form ? &patch : nullptr, word_offset + 4);
        out.flush();
        return text;
    }
};

// Assembles a little-endian word: E8 FF BD 27 becomes 0x27BDFFE8. Widening each byte before the
// shift keeps the arithmetic unsigned even when the top byte is 0x80 or more.
constexpr uint32_t from_file_order(std::array<uint8_t, 4> b) {
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// Gives the fallback form, always eight upper-case digits, so 1 becomes $00000001. That takes 12
// characters plus the terminator, which fits the buffer.
std::string raw_text(uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "DW\t$%08X", word);
    return text;
}

struct Example {
    std::array<uint8_t, 4> bytes;  // in file order
    std::string_view expected;
    std::optional<PatchForm> patch = std::nullopt;
};

// Branch rows depend on word_offset. FD FF 85 10 holds -3, so -12 bytes from offset 12 reaches 0,
// where "loop" sits, and the label is printed. FE FF holds -2 and reaches 4, which has no symbol,
// so the distance *-8 is printed. Moving the word or the label changes these texts.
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
    {{0x00, 0x00, 0x02, 0x3C}, "lui\tv0,_hi(counter)", PatchForm::Hi},
    {{0x00, 0x00, 0x42, 0x8C}, "lw\tv0,_lo(counter)(v0)", PatchForm::Lo},
    {{0x00, 0x00, 0x82, 0x8F}, "lw\tv0,counter\t;(gp)", PatchForm::GpRel},
    {{0x00, 0x00, 0x00, 0x0C}, "jal\tcounter", PatchForm::Plain},
    {{0x08, 0x00, 0x42, 0x24}, "addiu\tv0,v0,_lo(counter)", PatchForm::Lo},
    {{0x34, 0x12, 0x42, 0x34}, "ori\tv0,v0,_lo(counter)", PatchForm::Lo},
    {{0x04, 0x00, 0x80, 0xC8}, "lwc2\tvxy0,_lo(counter)(a0)", PatchForm::Lo},
    // A patch on a word without a relocatable operand changes nothing.
    {{0x03, 0x00, 0x85, 0x10}, "beq\ta0,a1,*+12", PatchForm::Lo},
    {{0x0C, 0x00, 0x00, 0x00}, "syscall\t$0", PatchForm::Plain},
    {{0x00, 0x60, 0x02, 0x40}, "mfc0\tv0,sr", PatchForm::Lo},
    {{0x01, 0x00, 0x18, 0x4A}, "rtps", PatchForm::Plain},
    {{0x00, 0x00, 0x00, 0x4C}, "DW\t$4C000000", PatchForm::Plain},
};

// A single decoder serves all rows, so text left over from one row would show up in the next. A
// mismatch doesn't stop the loop, and the trace names the word that failed.
TEST(Decoder, ExampleWordsGiveTheirText) {
    WordDecoder decode;
    for (const Example& example : examples) {
        const uint32_t word = from_file_order(example.bytes);
        SCOPED_TRACE(raw_text(word));
        EXPECT_EQ(decode(word, example.patch), example.expected);
    }
}

// Expects `word` to come out raw exactly when `raw` says so.
void expect_raw(WordDecoder& decode, uint32_t word, bool raw) {
    const std::string text = decode(word);
    if (raw) {
        EXPECT_EQ(text, raw_text(word));
    } else {
        // Checks only that some mnemonic came out, not which one; exact texts are the job of the
        // other two tests.
        EXPECT_FALSE(text.starts_with("DW")) << text;
    }
}

// N is deduced from the array, so the lists below can grow or shrink without a separate count.
template <size_t N>
bool listed(const uint32_t (&values)[N], uint32_t value) {
    for (uint32_t v : values)
        if (v == value) return true;
    return false;
}

TEST(Decoder, RawWordsAreExactlyTheUnassignedEncodings) {
    WordDecoder decode;
    // Every other field holds nonzero bits, which the selectors must ignore.
    constexpr uint32_t raw_ops[] = {0x11, 0x13, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x27, 0x2C,
                                    0x2D, 0x2F, 0x31, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3B, 0x3C,
                                    0x3D, 0x3E, 0x3F};
    // Starts at 2 because opcodes 0 and 1 select by a further field and get their own loops below.
    // The 4 in bits 25-21 is also a valid move selector for 0x10 and 0x12, which is why those two
    // are absent from raw_ops.
    for (uint32_t op = 2; op < 64; ++op) {
        SCOPED_TRACE(op);
        expect_raw(decode, op << 26 | 4u << 21 | 5u << 16 | 0x0010, listed(raw_ops, op));
    }

    constexpr uint32_t raw_functs[] = {0x01, 0x05, 0x0A, 0x0B, 0x0E, 0x0F, 0x14, 0x15, 0x16, 0x17, 0x1C, 0x1D,
                                       0x1E, 0x1F, 0x28, 0x29, 0x2C, 0x2D, 0x2E, 0x2F, 0x35, 0x37, 0x38, 0x39,
                                       0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    // Opcode 0 is selected by the low six bits; the registers and shift amount are filled with 1,
    // 2, 3 and 4.
    for (uint32_t funct = 0; funct < 64; ++funct) {
        SCOPED_TRACE(funct);
        expect_raw(decode, 1u << 21 | 2u << 16 | 3u << 11 | 4u << 6 | funct, listed(raw_functs, funct));
    }

    // Opcode 1 is selected by bits 20-16, where only 0 to 3 decode.
    for (uint32_t rt = 0; rt < 32; ++rt) {
        SCOPED_TRACE(rt);
        expect_raw(decode, 0x01u << 26 | 4u << 21 | rt << 16 | 0x0003, rt > 3);
    }

    // For opcodes 0x10 and 0x12 bits 25-21 are the selector. The first accepts only 0 and 4, so
    // its values from 16 up stay raw, unlike those of the second.
    for (uint32_t rs = 0; rs < 32; ++rs) {
        SCOPED_TRACE(rs);
        expect_raw(decode, 0x10u << 26 | rs << 21 | 2u << 16 | 12u << 11, rs != 0 && rs != 4);
        // With bit 25 set (rs 16-31) a COP2 word is a command, never raw.
        expect_raw(decode, 0x12u << 26 | rs << 21 | 2u << 16 | 12u << 11, rs < 16 && rs != 0 && rs != 2 && rs != 4 && rs != 6);
    }
}

// The low 25 bits are zero so a command can be ORed in: 0x0180001 gives 0x4A180001, the rtps row
// of the table above.
constexpr uint32_t gte_command_word = 0x4A000000;  // COP2 with bit 25 set

TEST(Decoder, EveryGteCommandDecodesToItsMnemonic) {
    WordDecoder decode;
    struct Fixed {
        uint32_t command;
        const char* mnemonic;
    };
    constexpr Fixed fixed[] = {
        {0x0180001, "rtps"}, {0x0280030, "rtpt"}, {0x0680029, "dcpl"},  {0x0780010, "dcps"},
        {0x0980011, "intpl"}, {0x0C8041E, "ncs"}, {0x0D80420, "nct"},   {0x0E80413, "ncds"},
        {0x0F80416, "ncdt"}, {0x0F8002A, "dpct"}, {0x108041B, "nccs"},  {0x118043F, "ncct"},
        {0x1280414, "cdp"},  {0x138041C, "cc"},   {0x1400006, "nclip"}, {0x158002D, "avsz3"},
        {0x168002E, "avsz4"},
    };
    for (const Fixed& entry : fixed) {
        SCOPED_TRACE(entry.mnemonic);
        EXPECT_EQ(decode(gte_command_word | entry.command), entry.mnemonic);
        // Only the exact value is recognised: with sf flipped it is a bare cop2.
        const uint32_t flipped = entry.command ^ (1u << 19);
        char expected[32];
        std::snprintf(expected, sizeof expected, "cop2\t$%x", flipped);
        EXPECT_EQ(decode(gte_command_word | flipped), expected);
    }

    struct Parameterised {
        uint32_t pattern;
        const char* mnemonic;
        bool all_fields;  // sf,mx,v,cv,lm rather than sf alone
    };
    constexpr Parameterised parameterised[] = {
        {0x0400012, "mvmva", true}, {0x0A00428, "sqr", false}, {0x170000C, "op", false},
        {0x190003D, "gpf", false},  {0x1A0003E, "gpl", false},
    };
    // Bits 19-10 are free: every value of them still names the command.
    for (const Parameterised& entry : parameterised) {
        SCOPED_TRACE(entry.mnemonic);
        for (uint32_t free_bits = 0; free_bits < 1024; ++free_bits) {
            // The mask keeps bits 24-20 and 9-0 and clears the free ones, since a pattern may have
            // some set: sqr's 0x0A00428 becomes 0x0A00028 before the loop value goes in. A
            // free_bits of 512 sets bit 19 and gives "sqr 1".
            const uint32_t command = (entry.pattern & 0x1F003FF) | free_bits << 10;
            char expected[32];
            if (entry.all_fields) {
                // With free_bits 0x218 the mvmva command is 0x0486012, which prints 1,0,0,3,0.
                // Bits 12 and 11 vary too but are not printed.
                std::snprintf(expected, sizeof expected, "%s\t%u,%u,%u,%u,%u", entry.mnemonic, command >> 19 & 1,
                              command >> 17 & 3, command >> 15 & 3, command >> 13 & 3, command >> 10 & 1);
            } else {
                std::snprintf(expected, sizeof expected, "%s\t%u", entry.mnemonic, command >> 19 & 1);
            }
            // Stops the test at the first mismatch, as one wrong field could otherwise report
            // hundreds of failures.
            ASSERT_EQ(decode(gte_command_word | command), expected);
        }
    }
}

}  // namespace
}  // namespace tandrel
