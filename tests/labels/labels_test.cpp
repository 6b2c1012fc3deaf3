// Labels for section-relative references and for branch targets.

#include <gtest/gtest.h>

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
    name_section_references(program);
    const Section& data = *program.section_list[0];
    // Patches are visited newest first: 0x24 gets the first id.
    EXPECT_EQ(labels_of(program, data), (std::vector<Label>{{"data_20", 0x20, 1000001}, {"data_24", 0x24, 1000000}}));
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
    name_section_references(program);
    Section& text = *program.section_list[1];
    EXPECT_EQ(expr_text(program, text.patches[0]), "table");
    EXPECT_EQ(expr_text(program, text.patches[1]), "data_30");
    const Section& data = *program.section_list[0];
    EXPECT_EQ(data.symbols.size(), 3u);
    EXPECT_EQ(data.symbols[2].offset, 0x30u);  // a second data_30, at its own offset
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
    name_section_references(program);
    Section& text = *program.section_list[1];
    const char* expected[] = {"sectbase(.data)",
                              "(null)+$4",
                              "$1+$2",
                              "sectbase(.data)+sectbase(.data)",
                              "sectbase(.data)+$4+$8",
                              "sectbase()+$4"};
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(expr_text(program, text.patches[i]), expected[i]);
    EXPECT_TRUE(program.section_list[0]->symbols.empty());
    EXPECT_EQ(program.next_local_id, 1000000u);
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
    name_section_references(program);
    Section& text = *program.section_list[0];
    EXPECT_EQ(expr_text(program, text.patches[0]), "text_0");
    EXPECT_EQ(expr_text(program, text.patches[1]), "text_FFFFFFFC");
    ASSERT_EQ(program.section_list.size(), 2u);
    EXPECT_EQ(program.section_list[1]->number, 7u);
    EXPECT_EQ(expr_text(program, text.patches[2]), "_20");
}

// ---------------------------------------------------------------------------
// Branch targets.

constexpr uint32_t beq(uint32_t rs, uint32_t rt, int16_t imm) {
    return (0x04u << 26) | (rs << 21) | (rt << 16) | uint16_t(imm);
}

TEST(BranchTargets, EveryRelativeBranchTargetGetsOneLabel) {
    const std::vector<uint32_t> words = {
        beq(0, 0, -1),           // 0x00: to itself -> text_0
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
    LoadedProgram loaded_program = read_program(ObjectBuilder{}.open_section(1, ".text").words(words).end().build());
    Program& program = loaded_program.program;
    label_branch_targets(program, *program.section_list[0]);
    EXPECT_EQ(labels_of(program, *program.section_list[0]),
              (std::vector<Label>{{"text_18", 0x18, 1000001}, {"text_0", 0, 1000000}}));

    LoadedProgram loaded_wrapped = read_program(ObjectBuilder{}.open_section(1, ".text").words({beq(0, 0, -2)}).end().build());
    Program& wrapped = loaded_wrapped.program;
    label_branch_targets(wrapped, *wrapped.section_list[0]);
    EXPECT_EQ(labels_of(wrapped, *wrapped.section_list[0]), (std::vector<Label>{{"text_FFFFFFFC", 0xFFFFFFFC, 1000000}}));
}

TEST(BranchTargets, EachBranchFormAloneLabelsItsTarget) {
    // One branch per section, to a place nothing else names: the REGIMM
    // forms (selected by rt) count as much as the major-opcode ones.
    const std::pair<uint32_t, const char*> branches[] = {
        {0x04800002, "bltz"}, {0x04810002, "bgez"}, {0x04820002, "bltzl"}, {0x04830002, "bgezl"},
        {0x10850002, "beq"},  {0x14850002, "bne"},  {0x18800002, "blez"},  {0x1C800002, "bgtz"},
        {0x50850002, "beql"}, {0x54850002, "bnel"}, {0x58800002, "blezl"}, {0x5C800002, "bgtzl"},
    };
    for (const auto& [word, mnemonic] : branches) {
        LoadedProgram loaded = read_program(ObjectBuilder{}.open_section(1, ".text").words({0, word, 0, 0, 0}).end().build());
        Program& program = loaded.program;
        label_branch_targets(program, *program.section_list[0]);
        EXPECT_EQ(labels_of(program, *program.section_list[0]), (std::vector<Label>{{"text_10", 0x10, 1000000}}))
            << mnemonic;
    }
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
    LoadedProgram loaded_program = read_program(file);
    Program& program = loaded_program.program;
    label_branch_targets(program, *program.section_list[0]);
    EXPECT_EQ(labels_of(program, *program.section_list[0]),
              (std::vector<Label>{{"text_10000C", 0x10000C, 1000001}, {"text_8", 8, 1000000}}));
}

TEST(BranchTargets, SymbolsAlreadyThereAreUsed) {
    const Bytes file = ObjectBuilder{}
                           .open_section(1, ".text")
                           .words({beq(0, 0, 0), beq(0, 0, 0), beq(0, 0, 0), 0})
                           .exported(1, 1, 4, "exported")
                           .local(1, 8, "local")
                           .patch(patch_plain, 0, ex::add(ex::sectbase(1), ex::constant(12)))
                           .end()
                           .build();
    LoadedProgram loaded_program = read_program(file);
    Program& program = loaded_program.program;
    name_section_references(program);
    label_branch_targets(program, *program.section_list[0]);
    EXPECT_EQ(labels_of(program, *program.section_list[0]),
              (std::vector<Label>{{"text_C", 12, 1000001}, {"local", 8, 1000000}, {"exported", 4, 1}}));
}

TEST(BranchTargets, AReferenceLabelAtATargetStandsAlone) {
    // The reference pass runs first and makes text_C; the branch pass then
    // finds a symbol at 12 and labels only the other target.
    const Bytes file = ObjectBuilder{}
                           .open_section(1, ".text")
                           .words({beq(0, 0, 2), beq(0, 0, 1), beq(0, 0, -3), 0, 0})
                           .patch(patch_plain, 16, ex::add(ex::sectbase(1), ex::constant(12)))
                           .end()
                           .build();
    LoadedProgram loaded = read_program(file);
    name_section_references(loaded.program);
    label_branch_targets(loaded.program, *loaded.program.section_list[0]);
    EXPECT_EQ(labels_of(loaded.program, *loaded.program.section_list[0]),
              (std::vector<Label>{{"text_0", 0, 1000001}, {"text_C", 12, 1000000}}));
}

TEST(BranchTargets, SectionsWithoutWholeStoredWordsGetNothing) {
    for (const Bytes& file : {
             ObjectBuilder{}.open_section(1, ".text").space(16).end().build(),
             ObjectBuilder{}.open_section(1, ".text").end().build(),
             ObjectBuilder{}.open_section(1, ".text").bytes({0xFF, 0xFF, 0x00}).end().build(),
         }) {
        LoadedProgram loaded_program = read_program(file);
        Program& program = loaded_program.program;
        label_branch_targets(program, *program.section_list[0]);
        EXPECT_TRUE(program.section_list[0]->symbols.empty());
    }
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

TEST(LocalIds, CountInCreationOrderAcrossChunksAndBothPasses) {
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
    label_branch_targets(program, *program.section_list[0]);
    EXPECT_EQ(labels_of(program, *program.section_list[0]),
              (std::vector<Label>{{"text_8", 8, 1000002}, {"text_4", 4, 1000001}, {"from_file", 0, 1000000}}));
}

}  // namespace
}  // namespace tandrel::test
