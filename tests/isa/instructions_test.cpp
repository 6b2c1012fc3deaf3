// What the decoder says a word is, beyond its text: branches, jumps and
// the field a relocation replaces, read from the opcode tables.

#include <gtest/gtest.h>

#include <string>

#include "isa/instructions.hpp"

namespace tandrel {
namespace {

constexpr uint32_t word_of(uint32_t op, uint32_t rs, uint32_t rt, uint32_t low) {
    return op << 26 | rs << 21 | rt << 16 | (low & 0xFFFF);
}

TEST(Instructions, RelativeBranchesAreExactlyTheListedForms) {
    struct Branch {
        uint32_t op;
        uint32_t rt;  // REGIMM selects by rt
        const char* mnemonic;
    };
    const Branch branches[] = {
        {0x01, 0, "bltz"}, {0x01, 1, "bgez"}, {0x01, 2, "bltzl"}, {0x01, 3, "bgezl"},
        {0x04, 5, "beq"},  {0x05, 5, "bne"},  {0x06, 0, "blez"},  {0x07, 0, "bgtz"},
        {0x14, 5, "beql"}, {0x15, 5, "bnel"}, {0x16, 0, "blezl"}, {0x17, 0, "bgtzl"},
    };
    for (const Branch& b : branches) {
        const uint32_t word = word_of(b.op, 4, b.rt, 0xFFFD);
        const Instruction ins = decode(word);
        EXPECT_EQ(ins.mnemonic().view(), b.mnemonic);
        EXPECT_EQ(ins.kind(), Kind::Branch) << b.mnemonic;
        EXPECT_TRUE(is_relative_branch(word)) << b.mnemonic;
    }
    // Every other word of every major opcode and REGIMM rt: the quick test
    // the branch pass uses agrees with the decoder.
    int seen = 0;
    for (uint32_t op = 0; op < 64; ++op)
        for (uint32_t rt = 0; rt < 32; ++rt) {
            const uint32_t word = word_of(op, 3, rt, 0x0010) | (op == 0x12 ? 0u : 0x0800u);
            const bool branch = decode(word).kind() == Kind::Branch;
            EXPECT_EQ(is_relative_branch(word), branch) << std::hex << word;
            seen += branch;
        }
    EXPECT_EQ(seen, 4 + 8 * 32);  // REGIMM rt 0-3, and the eight major branches for any rt
}

TEST(Instructions, BranchAndLinkFormsAndJumpsAreNoRelativeBranches) {
    for (const uint32_t word : {0x04100001u, 0x04110001u, 0x08000010u, 0x0C000010u, 0x03E00008u, 0x0040F809u}) {
        EXPECT_FALSE(is_relative_branch(word)) << std::hex << word;
        EXPECT_NE(decode(word).kind(), Kind::Branch) << std::hex << word;
    }
    EXPECT_EQ(decode(0x0C000010).kind(), Kind::Jump);  // jal
    EXPECT_EQ(decode(0x03E00008).kind(), Kind::Jump);  // jr ra
}

TEST(Instructions, BranchTargetIsTheNextWordPlusTheDistanceInWords) {
    EXPECT_EQ(branch_target(8, split_word(word_of(0x04, 0, 0, 3))), 8u + 4 + 12);
    EXPECT_EQ(branch_target(8, split_word(word_of(0x04, 0, 0, 0xFFFD))), 0u);
    EXPECT_EQ(branch_target(0, split_word(word_of(0x04, 0, 0, 0xFFFE))), 0xFFFFFFFCu);  // wraps
    EXPECT_EQ(branch_target(0xFFFFFFFC, split_word(word_of(0x04, 0, 0, 0))), 0u);
}

TEST(Instructions, RelocatableFieldFollowsTheRow) {
    struct Case {
        uint32_t word;
        Field field;
    };
    const Case cases[] = {
        {0x0C000040, Field::Target},  // jal
        {0x24420001, Field::Imm},     // addiu
        {0x24020001, Field::Imm},     // li, the short form keeps the row's field
        {0x34420001, Field::Uimm},    // ori
        {0x3C021234, Field::Uimm},    // lui
        {0x8C420004, Field::Imm},     // lw
        {0xC8800000, Field::Imm},     // lwc2
        {0x10850003, Field::None},    // beq: its target is no relocatable field
        {0x00000000, Field::None},    // nop
        {0x40026000, Field::None},    // mfc0
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.word).field(), c.field) << std::hex << c.word;
}

TEST(Instructions, EveryDecodedRowHasAMnemonicAndALayoutThatFitsIt) {
    // Walks every major opcode with the selecting fields of its group: a
    // word that is not raw has a mnemonic; its layout shows O exactly when
    // the row names a relocatable field, and T exactly when it is a branch.
    const auto shows_o = [](Layout layout) {
        return layout == Layout::O || layout == Layout::RtO || layout == Layout::RtRsO || layout == Layout::RtOBase ||
               layout == Layout::GdOBase;
    };
    const auto shows_t = [](Layout layout) { return layout == Layout::RsT || layout == Layout::RsRtT; };
    for (uint32_t op = 0; op < 64; ++op)
        for (uint32_t select = 0; select < 64; ++select) {
            // funct for SPECIAL, rt for REGIMM, rs for the coprocessors.
            const uint32_t word = op << 26 | (select & 31) << 21 | (select & 31) << 16 | 1u << 11 | select;
            const Instruction ins = decode(word);
            if (ins.is_raw()) continue;
            SCOPED_TRACE(testing::Message() << std::hex << word);
            EXPECT_FALSE(ins.mnemonic().empty());
            EXPECT_EQ(shows_o(ins.layout()), ins.field() != Field::None);
            EXPECT_EQ(shows_t(ins.layout()), ins.kind() == Kind::Branch);
        }
}

}  // namespace
}  // namespace tandrel
