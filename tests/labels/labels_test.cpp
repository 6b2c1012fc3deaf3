// Labels for section-relative references and for branch targets.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>

#include "format/operands.hpp"
#include "labels/labels.hpp"
#include "run.hpp"

namespace tandrel::test {
namespace {

struct Label {
    std::string name;
    uint32_t offset;
    uint32_t id;
    bool operator==(const Label&) const = default;
};

std::vector<Label> labels_of(const Program& program, const Section& section) {
    std::vector<Label> labels;
    for (const Symbol& symbol : symbol_list(section))
        labels.push_back({std::string(name_text(program, symbol)), symbol.offset, symbol.id});
    return labels;
}

// The text a patch's expression renders to.
std::string expr_text(Program& program, const Patch& patch) {
    std::string text;
    Writer out = Writer::to_string(text);
    format_expr(program, out, patch);
    out.flush();
    return text;
}

// ---------------------------------------------------------------------------
// Section base plus constant.

Bytes two_sections_with_patches(std::initializer_list<Bytes> exprs) {
    ObjectBuilder b;
    b.section_name(2, ".data").open_section(1, ".text").words({0, 0, 0, 0});
    uint16_t offset = 0;
    for (const Bytes& e : exprs) {
        b.patch(patch_lo, offset, e);
        offset = uint16_t(offset + 4);
    }
    return b.end().build();
}

TEST(SectionReferences, LabelIsMadeOnceAndSharedWhateverTheOperandOrder) {
    LoadedProgram loaded_program = read_program(two_sections_with_patches({
        ex::add(ex::sectbase(2), ex::constant(0x20)),
        ex::add(ex::constant(0x20), ex::sectbase(2)),
        ex::add(ex::sectbase(2), ex::constant(0x24)),
    }));
    Program& program = loaded_program.program;
    const MadeLabelsBySection made = name_section_references(program);
    ASSERT_TRUE(!made.empty() && made[0] != nullptr);
    EXPECT_EQ(made[0]->offsets(), (std::vector<uint32_t>{0x20, 0x24}));
    // Labels are no symbols: none is added and no id is taken.
    EXPECT_TRUE(program.section_list[0]->symbols.empty());
    EXPECT_EQ(program.next_local_id, first_local_id);
    Section& text = *program.section_list[1];
    EXPECT_EQ(expr_text(program, text.patches[0]), "data_20");
    EXPECT_EQ(expr_text(program, text.patches[1]), "data_20");
    EXPECT_EQ(expr_text(program, text.patches[2]), "data_24");
}

TEST(SectionReferences, ExistingSymbolOfAnyKindIsReusedAndNamesAreNeverCompared) {
    ObjectBuilder b;
    b.section_name(2, ".data")
        .exported(5, 2, 0x20, "table")
        .local(2, 0x40, "data_30")  // a name like a label's, at another offset
        .open_section(1, ".text")
        .words({0, 0})
        .patch(patch_hi, 0, ex::add(ex::sectbase(2), ex::constant(0x20)))
        .patch(patch_lo, 4, ex::add(ex::sectbase(2), ex::constant(0x30)));
    LoadedProgram loaded_program = read_program(b.end().build());
    Program& program = loaded_program.program;
    const MadeLabelsBySection made = name_section_references(program);
    Section& text = *program.section_list[1];
    EXPECT_EQ(expr_text(program, text.patches[0]), "table");
    EXPECT_EQ(expr_text(program, text.patches[1]), "data_30");
    EXPECT_EQ(made[0]->offsets(), (std::vector<uint32_t>{0x30}));  // a second data_30, at its own offset
}

TEST(SectionReferences, OtherExpressionsStayAsTheyAre) {
    LoadedProgram loaded_program = read_program(two_sections_with_patches({
        ex::sectbase(2),
        ex::add(ex::symbol(7), ex::constant(4)),
        ex::add(ex::constant(1), ex::constant(2)),
        ex::add(ex::sectbase(2), ex::sectbase(2)),
        ex::add(ex::add(ex::sectbase(2), ex::constant(4)), ex::constant(8)),
        ex::add(ex::sectbase(0), ex::constant(4)),  // section 0 holds only external symbols
    }));
    Program& program = loaded_program.program;
    const MadeLabelsBySection made = name_section_references(program);
    Section& text = *program.section_list[1];
    const char* expected[] = {"sectbase(.data)",
                              "(null)+$4",
                              "$1+$2",
                              "sectbase(.data)+sectbase(.data)",
                              "sectbase(.data)+$4+$8",
                              "sectbase()+$4"};
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(expr_text(program, text.patches[i]), expected[i]);
    for (const auto& labels : made) EXPECT_TRUE(labels == nullptr || labels->offsets().empty());
}

TEST(SectionReferences, ConstantsAnywhereGetLabelsAndUnknownSectionsAreCreated) {
    ObjectBuilder b;
    b.open_section(1, ".text")
        .words({0, 0, 0})
        .patch(patch_plain, 0, ex::add(ex::sectbase(1), ex::constant(0)))
        .patch(patch_plain, 4, ex::add(ex::sectbase(1), ex::constant(0xFFFFFFFC)))
        .patch(patch_plain, 8, ex::add(ex::constant(0x20), ex::sectbase(7)));
    LoadedProgram loaded_program = read_program(b.end().build());
    Program& program = loaded_program.program;
    const MadeLabelsBySection made = name_section_references(program);
    Section& text = *program.section_list[0];
    EXPECT_EQ(expr_text(program, text.patches[0]), "text_0");
    EXPECT_EQ(expr_text(program, text.patches[1]), "text_FFFFFFFC");
    ASSERT_EQ(program.section_list.size(), 2u);
    EXPECT_EQ(program.section_list[1]->number, 7u);
    EXPECT_EQ(expr_text(program, text.patches[2]), "_20");
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->offsets(), (std::vector<uint32_t>{0, 0xFFFFFFFC}));
    EXPECT_EQ(made[1]->offsets(), (std::vector<uint32_t>{0x20}));
}

// References into a section with tens of thousands of symbols are settled
// apart from the others, in offset order: they must name what references
// into a small section name, each patch its own place.
TEST(SectionReferences, ManySymbolsNameTheSamePlacesAsFew) {
    constexpr uint32_t big_symbols = 40000;  // every 8 bytes of .data
    std::mt19937 random(7);
    const auto below = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    ObjectBuilder b;
    b.section_name(2, ".data").section_name(3, ".rdata");
    for (uint32_t i = 0; i < big_symbols; ++i) b.local(2, i * 8, "d" + std::to_string(i));
    b.local(2, 0x100, "newer_at_100");  // the newest at its offset: the first in list order
    b.local(3, 0x10, "r10");
    struct Reference {
        uint16_t section;
        uint32_t constant;
    };
    std::vector<Reference> references;
    for (int i = 0; i < 3000; ++i) {
        const uint16_t section = below(4) == 0 ? 3 : 2;
        const uint32_t constant = section == 3 ? 0x10 * below(3) : 4 * below(big_symbols * 2 + 8);
        references.push_back({section, constant});
    }
    references.push_back({2, 0x100});
    b.open_section(1, ".text").words(std::vector<uint32_t>(references.size(), 0));
    for (size_t i = 0; i < references.size(); ++i) {
        const Bytes constant = ex::constant(references[i].constant);
        const Bytes base = ex::sectbase(references[i].section);
        b.patch(patch_plain, uint16_t(i * 4), i % 2 == 0 ? ex::add(base, constant) : ex::add(constant, base));
    }
    LoadedProgram loaded_program = read_program(b.end().build());
    Program& program = loaded_program.program;
    const MadeLabelsBySection made = name_section_references(program);

    std::set<uint32_t> made_in_data;
    std::set<uint32_t> made_in_rdata;
    const Section& text = *program.section_list[2];
    ASSERT_EQ(text.number, 1u);
    for (size_t i = 0; i < references.size(); ++i) {
        const auto [section, constant] = references[i];
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", constant);
        std::string expected;
        if (section == 3) {
            expected = constant == 0x10 ? "r10" : std::string("rdata_") + hex;
            if (constant != 0x10) made_in_rdata.insert(constant);
        } else if (constant == 0x100) {
            expected = "newer_at_100";
        } else if (constant % 8 == 0 && constant / 8 < big_symbols) {
            expected = "d" + std::to_string(constant / 8);
        } else {
            expected = std::string("data_") + hex;
            made_in_data.insert(constant);
        }
        EXPECT_EQ(expr_text(program, text.patches[i]), expected) << "patch " << i;
    }
    ASSERT_GE(made.size(), 2u);
    EXPECT_EQ(made[0]->offsets(), std::vector<uint32_t>(made_in_data.begin(), made_in_data.end()));
    EXPECT_EQ(made[1]->offsets(), std::vector<uint32_t>(made_in_rdata.begin(), made_in_rdata.end()));
}

// ---------------------------------------------------------------------------
// Branch targets.

constexpr uint32_t beq(uint32_t rs, uint32_t rt, int16_t imm) {
    return (0x04u << 26) | (rs << 21) | (rt << 16) | uint16_t(imm);
}

// Every branch target the pass found, ascending.
std::vector<uint32_t> targets_in(const Bytes& file) {
    LoadedProgram loaded = read_program(file);
    return find_branch_labels(loaded.program, *loaded.program.section_list[0]).offsets();
}

// The lines of the first section's listing, after its SECTION line.
std::string section_body(const Bytes& file) {
    const RunResult r = run_object(file);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string head = "\tSECTION\t.text\n\n";
    const size_t at = r.out.find(head);
    return at == std::string::npos ? r.out : r.out.substr(at + head.size());
}

TEST(BranchTargets, EveryRelativeBranchTargetIsFoundOnce) {
    const std::vector<uint32_t> words = {
        beq(0, 0, -1),           // 0x00: to itself
        0x04110003,              // 0x04: bltzal, not a branch here
        beq(4, 5, 3),            // 0x08: -> 0x18
        0x04010002,              // 0x0C: bgez -> 0x18 again
        0x1CA00001,              // 0x10: bgtz -> 0x18
        0x50000000,              // 0x14: beql -> 0x18
        0x04130004,              // 0x18: rt 19, not a branch
        0x08000001,              // 0x1C: j, not a branch
        0x0411FFF0,              // 0x20: bgezal... rt 17, not a branch
        0x0400FFF6,              // 0x24: bltz -> 0 again
    };
    EXPECT_EQ(targets_in(ObjectBuilder{}.open_section(1, ".text").words(words).end().build()),
              (std::vector<uint32_t>{0, 0x18}));
    EXPECT_EQ(targets_in(ObjectBuilder{}.open_section(1, ".text").words({beq(0, 0, -2)}).end().build()),
              (std::vector<uint32_t>{0xFFFFFFFC}));
}

TEST(BranchTargets, EachBranchFormAloneHasItsTarget) {
    // The REGIMM forms (selected by rt) count as much as the major-opcode ones.
    const std::pair<uint32_t, const char*> branches[] = {
        {0x04800002, "bltz"}, {0x04810002, "bgez"}, {0x04820002, "bltzl"}, {0x04830002, "bgezl"},
        {0x10850002, "beq"},  {0x14850002, "bne"},  {0x18800002, "blez"},  {0x1C800002, "bgtz"},
        {0x50850002, "beql"}, {0x54850002, "bnel"}, {0x58800002, "blezl"}, {0x5C800002, "bgtzl"},
    };
    for (const auto& [word, mnemonic] : branches)
        EXPECT_EQ(targets_in(ObjectBuilder{}.open_section(1, ".text").words({0, word, 0, 0, 0}).end().build()),
                  (std::vector<uint32_t>{0x10}))
            << mnemonic;
}

TEST(BranchTargets, WordsAcrossAndAfterSpaceAreScanned) {
    // A word made of two bytes of space and two stored bytes, then a branch
    // to itself after a megabyte of space.
    const Bytes file = ObjectBuilder{}
                           .open_section(1, ".text")
                           .bytes({0, 0, 0, 0})
                           .space(2)
                           .bytes({0x00, 0x10, 0, 0, 0, 0})  // word 4: beqz zero,+0 -> 8
                           .space(0x100000)
                           .words({beq(0, 0, -1)})
                           .end()
                           .build();
    EXPECT_EQ(targets_in(file), (std::vector<uint32_t>{8, 0x10000C}));

    // Branches in stretches of odd lengths: one split between two stretches,
    // one wholly inside the second, and one in the last stretch's last word.
    const Bytes split = ObjectBuilder{}
                            .open_section(1, ".text")
                            .bytes({0, 0, 0, 0, 0x01, 0x00})          // word 4 begins: beq ... +1 -> 0xC
                            .bytes({0x00, 0x10, 0, 0, 0, 0, 2, 0})    // word 8: nop; word 12 begins
                            .bytes({0x00, 0x10, 0xFF, 0xFF, 0x00, 0x10})  // word 12: beqz +2 -> 0x18; word 16: beqz -1 -> 0x10
                            .end()
                            .build();
    EXPECT_EQ(targets_in(split), (std::vector<uint32_t>{0xC, 0x10, 0x18}));
    EXPECT_EQ(targets_in(ObjectBuilder{}.open_section(1, ".text").words({0, 0, 0, beq(0, 0, 2)}).end().build()),
              (std::vector<uint32_t>{0x18}));
}

TEST(BranchTargets, SectionsWithoutWholeStoredWordsHaveNone) {
    for (const Bytes& file : {
             ObjectBuilder{}.open_section(1, ".text").space(16).end().build(),
             ObjectBuilder{}.open_section(1, ".text").end().build(),
             ObjectBuilder{}.open_section(1, ".text").bytes({0xFF, 0xFF, 0x00}).end().build(),
         })
        EXPECT_TRUE(targets_in(file).empty());
}

TEST(BranchTargets, SymbolsAlreadyThereAreNamedAndGetTheOnlyLabelLine) {
    // The reference pass makes text_C; the branches name the symbols at 4
    // and 8 and that label, and no second label stands anywhere.
    const Bytes file = ObjectBuilder{}
                           .open_section(1, ".text")
                           .words({beq(0, 0, 0), beq(0, 0, 0), beq(0, 0, 0), 0})
                           .exported(1, 1, 4, "exported")
                           .local(1, 8, "local")
                           .patch(patch_plain, 0, ex::add(ex::sectbase(1), ex::constant(12)))
                           .end()
                           .build();
    EXPECT_EQ(section_body(file),
              "\tXDEF\texported\n\tbeqz\tzero,exported\n\nexported:\n\tbeqz\tzero,local\nlocal:\n"
              "\tbeqz\tzero,text_C\ntext_C:\n\tnop\n\n\n\n\n");

    const Bytes with_reference = ObjectBuilder{}
                                     .open_section(1, ".text")
                                     .words({beq(0, 0, 2), beq(0, 0, 1), beq(0, 0, -3), 0, 0})
                                     .patch(patch_plain, 16, ex::add(ex::sectbase(1), ex::constant(12)))
                                     .end()
                                     .build();
    EXPECT_EQ(section_body(with_reference),
              "text_0:\n\tbeqz\tzero,text_C\n\tbeqz\tzero,text_C\n\tbeqz\tzero,text_0\ntext_C:\n\tnop\n\tnop\n\n\n\n\n");
}

TEST(BranchTargets, LabelsStandBeforeTheLastBytesAndInTheSpaceButNotPastTheEnd) {
    // Targets: the word of the last two bytes, a symbol in the space, the
    // space itself, past the section's end and below 0. Those past the end
    // and below 0 are named by their branches but have no line.
    const Bytes file = ObjectBuilder{}
                           .open_section(1, ".text")
                           .words({beq(0, 0, 4), beq(0, 0, 5), beq(0, 0, 6), beq(0, 0, 100), beq(0, 0, -6)})
                           .bytes({1, 2})
                           .space(0x30)
                           .local(1, 0x1C, "in_space")
                           .end()
                           .build();
    const std::string body =
        "\tbeqz\tzero,text_14\n\tbeqz\tzero,in_space\n\tbeqz\tzero,text_24\n\tbeqz\tzero,text_1A0\n"
        "\tbeqz\tzero,text_FFFFFFFC\ntext_14:\n\tDB\t$01,$02\n\tDSB\t6\nin_space:\n\tDSB\t8\ntext_24:\n\tDSB\t34\n\n\n\n\n";
    EXPECT_EQ(section_body(file), body);

    // The same after a megabyte of space, where the targets are kept apart
    // from the section's words: one of them falls among the zero words of
    // that space.
    const Bytes far = ObjectBuilder{}
                          .open_section(1, ".text")
                          .space(0x100000)
                          .words({beq(0, 0, 3), beq(0, 0, 5), beq(0, 0, 6), beq(0, 0, 100), beq(0, 0, -6), beq(0, 0, 0)})
                          .bytes({1, 2})
                          .space(0x30)
                          .local(1, 0x10001C, "in_space")
                          .end()
                          .build();
    const std::string far_body = section_body(far);
    std::string nops;
    for (int i = 0; i < 0xFFFFC / 4; ++i) nops += "\tnop\n";
    EXPECT_EQ(far_body, nops + "text_FFFFC:\n\tnop\n\tbeqz\tzero,text_100010\n\tbeqz\tzero,in_space\n"
                        "\tbeqz\tzero,text_100024\n\tbeqz\tzero,text_1001A0\ntext_100010:\n\tbeqz\tzero,text_FFFFC\n"
                        "\tbeqz\tzero,text_100018\ntext_100018:\n\tDB\t$01,$02\n\tDSB\t2\nin_space:\n\tDSB\t8\n"
                        "text_100024:\n\tDSB\t38\n\n\n\n\n");
}

TEST(BranchTargets, OnlyTextSectionsAreScannedEachForItself) {
    const uint32_t to_0x10 = beq(0, 0, 3);
    const Bytes file = ObjectBuilder{}
                           .open_section(1, ".text")
                           .words({to_0x10, 0, 0, 0, 0})
                           .open_section(2, ".ctors")
                           .words({to_0x10, 0, 0, 0, 0})
                           .open_section(3, ".text")
                           .words({to_0x10, 0, 0, 0, 0})
                           .end()
                           .build();
    const RunResult r = run_object(file);
    const std::string text_body = "\tbeqz\tzero,text_10\n\tnop\n\tnop\n\tnop\ntext_10:\n\tnop\n";
    const std::string ctors_body = "\tbeqz\tzero,*+12\n\tnop\n\tnop\n\tnop\n\tnop\n";
    EXPECT_EQ(r.out, std::string(prologue) + "\n" + assume + "\tSECTION\t.text\n\n" + text_body + "\n\n\n\n" +
                         "\tSECTION\t.ctors\n\n" + ctors_body + "\n\n\n\n" + "\tSECTION\t.text\n\n" + text_body +
                         "\n\n\n\n");
}

TEST(LocalIds, CountInCreationOrderAndTheReferencePassTakesNone) {
    const Bytes file = ObjectBuilder{}
                           .open_section(1, ".text")
                           .words({beq(0, 0, 1), 0, 0})
                           .local(1, 0, "from_file")
                           .patch(patch_plain, 4, ex::add(ex::sectbase(1), ex::constant(4)))
                           .end()
                           .build();
    LoadedProgram loaded_program = read_program(file);
    Program& program = loaded_program.program;
    name_section_references(program);
    EXPECT_EQ(labels_of(program, *program.section_list[0]), (std::vector<Label>{{"from_file", 0, 1000000}}));
    EXPECT_EQ(program.next_local_id, 1000001u);
}

}  // namespace
}  // namespace tandrel::test
