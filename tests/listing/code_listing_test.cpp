// Whole listings of code sections: the input in a few builder lines, the
// expected document right below it.

#include <gtest/gtest.h>

#include "run.hpp"
#include "section_body.hpp"

namespace tandrel::test {
namespace {

// The document around one code section named ".text" with no external symbols.
std::string text_document(const std::string& body) {
    // The empty line after the prologue closes the place where XREF lines would stand, so this
    // frame fits only files that declare no external symbol. `body` brings its own final newline;
    // the four newlines after it are the trailer of the section.
    return std::string(prologue) + "\n" + assume + "\tSECTION\t.text\n\n" + body + "\n\n\n\n";
}

// The bytes are little-endian words: E8 FF BD 27 is 0x27BDFFE8, whose low half 0xFFE8 reads as -24
// in the first `addiu`. The patch at offset 8 falls on the third word, 0x0C000000, so `jal` shows
// the symbol instead of its own zero target.
TEST(CodeListing, WorkedFunction) {
    const Bytes file = ObjectBuilder{}
                           .external(9, "draw")
                           .open_section(1, ".text")
                           .bytes({0xE8, 0xFF, 0xBD, 0x27, 0x10, 0x00, 0xBF, 0xAF, 0x00, 0x00, 0x00, 0x0C, 0x00,
                                   0x00, 0x00, 0x00, 0x10, 0x00, 0xBF, 0x8F, 0x08, 0x00, 0xE0, 0x03, 0x18, 0x00,
                                   0xBD, 0x27})
                           .exported(1, 1, 0, "main")
                           .patch(patch_plain, 8, ex::symbol(9))
                           .end()
                           .build();
    // `main` appears twice: as an XDEF line ahead of the code and as a label line at offset 0,
    // after the empty line that an exported label gets.
    EXPECT_EQ(run_object(file).out, std::string(prologue) + "\tXREF\tdraw\n\n" + assume +
                                        "\tSECTION\t.text\n\n"
                                        "\tXDEF\tmain\n"
                                        "\n"
                                        "main:\n"
                                        "\taddiu\tsp,sp,-24\n"
                                        "\tsw\tra,16(sp)\n"
                                        "\tjal\tdraw\n"
                                        "\tnop\n"
                                        "\tlw\tra,16(sp)\n"
                                        "\tjr\tra\n"
                                        "\taddiu\tsp,sp,24\n"
                                        "\n\n\n\n");
}

// The loop target comes from the branch word alone: 0x1440FFFC stands at offset 20 and its field
// is -4 words, so it aims at 20 + 4 - 16 = 8, where `text_8` is made. The Hi and Lo sums hold the
// section base and the constant in opposite orders and still have to end in the same name,
// `data_20`.
TEST(CodeListing, RelocationsThroughLabelsAndTheSmallDataPointer) {
    // lui/addiu of .data+0x20, a gp-relative load of an external, a call and a loop.
    const Bytes file = ObjectBuilder{}
                           .external(3, "counter")
                           .external(4, "draw")
                           .section_name(2, ".data")
                           .open_section(1, ".text")
                           .words({0x3C040000, 0x24840000, 0x8F820000, 0x0C000000, 0x00000000, 0x1440FFFC, 0x00000000})
                           .patch(patch_hi, 0, ex::add(ex::sectbase(2), ex::constant(0x20)))
                           .patch(patch_lo, 4, ex::add(ex::constant(0x20), ex::sectbase(2)))
                           .patch(patch_gprel, 8, ex::symbol(3))
                           .patch(patch_plain, 12, ex::symbol(4))
                           .section(2)
                           .bytes(Bytes(0x24))
                           .end()
                           .build();
    const std::string out = run_object(file).out;
    // `.data` comes first because section 2 is named before section 1 is opened. It already
    // carries the label `data_20`, though the references to it stand in the later `.text`, so made
    // labels must be known before the sections are written. The label cuts the nine zero words
    // into six, two and one.
    EXPECT_EQ(out, std::string(prologue) + "\tXREF\tdraw\n\tXREF\tcounter\n\n" + assume +
                       "\tSECTION\t.data\n\n"
                       "\n\tDW\t$00000000,$00000000,$00000000,$00000000,$00000000,$00000000"
                       "\n\tDW\t$00000000,$00000000"
                       "\ndata_20:"
                       "\n\tDW\t$00000000"
                       "\n\n\n\n"
                       "\tSECTION\t.text\n\n"
                       "\tlui\ta0,_hi(data_20)\n"
                       "\taddiu\ta0,a0,_lo(data_20)\n"
                       "text_8:\n"
                       "\tlw\tv0,counter\t;(gp)\n"
                       "\tjal\tdraw\n"
                       "\tnop\n"
                       "\tbnez\tv0,text_8\n"
                       "\tnop\n"
                       "\n\n\n\n");
}

TEST(CodeListing, MadeNamesWhateverTheLengthOfTheSectionName) {
    // A made name is the section's name less its first character, "_" and
    // the offset: short ones and long ones alike, in operands, in label
    // lines and as branch targets.
    struct Case {
        std::string section_name;
        // The offset is uppercase hex without padding. Both patches on section 2 add 0x20, hence
        // "_20"; a section named just "." leaves nothing ahead of the underscore.
        std::string made_name;
    };
    const Case cases[] = {
        {".", "_20"},
        {".d", "d_20"},
        {".abcdefg", "abcdefg_20"},    // seven characters and "_": a full packed text
        {".abcdefgh", "abcdefgh_20"},  // one more
        {"." + std::string(40, 'x'), std::string(40, 'x') + "_20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section_name);
        // The branch at 4 has a field of 0 and so aims at the next word, 4 + 4 + 0 = 8; the jump
        // at 8 is patched to the section base + 0xC, the last word. The patches stand in the order
        // 0, 12, 8, so finding the one for a word cannot rely on their order.
        const Bytes file = ObjectBuilder{}
                               .section_name(2, c.section_name)
                               .open_section(1, ".text")
                               .words({0x3C040000, 0x10000000, 0x08000000, 0x24840000})
                               .patch(patch_hi, 0, ex::add(ex::sectbase(2), ex::constant(0x20)))
                               .patch(patch_lo, 12, ex::add(ex::sectbase(2), ex::constant(0x20)))
                               .patch(patch_plain, 8, ex::add(ex::sectbase(1), ex::constant(0xC)))
                               .end()
                               .build();
        // Only the body of `.text` is compared, because section 2 gets a part of its own in the
        // document, under a name that changes with the case.
        EXPECT_EQ(section_body(run_object(file).out, ".text"), "\tlui\ta0,_hi(" + c.made_name + ")\n"
                                                               "\tbeqz\tzero,text_8\n"
                                                               "text_8:\n"
                                                               "\tj\ttext_C\n"
                                                               "text_C:\n"
                                                               "\taddiu\ta0,a0,_lo(" + c.made_name + ")\n");
    }
}

TEST(CodeListing, LabelLinesOnlyAtWordOffsetsFirstSymbolInListOrder) {
    // The branch at 0 aims at 0 + 4 + 4 = 8, where two local symbols stand. The one added later is
    // first in the list, so `newer` is both the label line and the branch operand, and no `text_8`
    // is made.
    const Bytes file = ObjectBuilder{}
                           .open_section(1, ".text")
                           .words({0x10000001, 0, 0})  // beqz zero to offset 8
                           .local(1, 8, "older")
                           .local(1, 8, "newer")
                           .exported(1, 1, 2, "inside_a_word")
                           .exported(1, 1, 12, "at_the_end")
                           .exported(1, 1, 4, "exported")
                           .end()
                           .build();
    // The three exported symbols all get XDEF lines, newest first, but only the one at 4 gets a
    // label line: offset 2 lies inside a word, and 12 is the end of the three-word section.
    EXPECT_EQ(run_object(file).out, text_document("\tXDEF\texported\n"
                                                  "\tXDEF\tat_the_end\n"
                                                  "\tXDEF\tinside_a_word\n"
                                                  "\tbeqz\tzero,newer\n"
                                                  "\n"
                                                  "exported:\n"
                                                  "\tnop\n"
                                                  "newer:\n"
                                                  "\tnop\n"));
}

TEST(CodeListing, EmptySectionWritesOnlyItsXdefLines) {
    // With no bytes, offset 0 is already the end of the section, so neither symbol gets a label
    // line. The XDEF line of `f` does not depend on its offset and stays.
    const Bytes file = ObjectBuilder{}.open_section(1, ".text").exported(1, 1, 0, "f").local(1, 0, "g").end().build();
    EXPECT_EQ(run_object(file).out, text_document("\tXDEF\tf\n"));
}

// A patch is matched by its offset rounded down to a multiple of four: 1 goes to the word at 0, 6
// and 7 to the word at 4, and 11 to the word at 8. Offset 16 is the end of the four words, so that
// patch applies to none.
TEST(CodeListing, PatchBelongsToTheWordItLiesIn) {
    // Three patches 1, 2 and 3 bytes into their words; one past the section.
    const Bytes file = ObjectBuilder{}
                           .external(1, "a")
                           .external(2, "b")
                           .external(3, "c")
                           .open_section(1, ".text")
                           .words({0x24420000, 0x24420000, 0x24420000, 0x24420000})
                           .patch(patch_lo, 1, ex::symbol(1))
                           .patch(patch_lo, 6, ex::symbol(2))
                           .patch(patch_lo, 11, ex::symbol(3))
                           .patch(patch_lo, 7, ex::symbol(3))  // read last, wins in its word
                           .patch(patch_lo, 16, ex::symbol(1))
                           .end()
                           .build();
    const std::string out = run_object(file).out;
    // The fourth `addiu` keeps its own 0, and the empty line after it shows that it is the last
    // line, so the patch at 16 has neither changed a word nor added one.
    EXPECT_NE(out.find("\taddiu\tv0,v0,_lo(a)\n"
                       "\taddiu\tv0,v0,_lo(c)\n"
                       "\taddiu\tv0,v0,_lo(c)\n"
                       "\taddiu\tv0,v0,0\n\n"),
              std::string::npos)
        << out;
}

TEST(CodeListing, NewestPatchOfAWordWinsWhateverOrderThePatchesStandIn) {
    // Two patches in the word at 4 (at 4 and 6): the one read last applies.
    // Assemblers write patches in offset order, which the listing walks as
    // they stand; any other order goes through an index. Both must agree.
    const auto listing = [](std::initializer_list<std::pair<uint16_t, uint16_t>> patches) {
        // Each pair is a patch offset and the number of an external, so {4, 2} puts `b` on the
        // word at 4.
        ObjectBuilder b;
        b.external(1, "a").external(2, "b").external(3, "c");
        b.open_section(1, ".text").words({0x24420000, 0x24420000, 0x24420000});
        for (const auto& [offset, id] : patches) b.patch(patch_lo, offset, ex::symbol(id));
        return section_body(run_object(b.end().build()).out, ".text");
    };
    // The second list only moves the pair for offset 8 to the front. That breaks the offset order,
    // but {6, 3} still comes after {4, 2}, so the middle word shows `c` both times.
    const std::string expected = "\taddiu\tv0,v0,_lo(a)\n\taddiu\tv0,v0,_lo(c)\n\taddiu\tv0,v0,_lo(b)\n";
    EXPECT_EQ(listing({{0, 1}, {4, 2}, {6, 3}, {8, 2}}), expected);  // in offset order
    EXPECT_EQ(listing({{8, 2}, {0, 1}, {4, 2}, {6, 3}}), expected);  // out of order
}

TEST(CodeListing, LongOperandIsWrittenWhole) {
    const std::string name(255, 'x');
    // The constant has to come out as unsigned hex, not as -4. The operands then take 276
    // characters: 10 for "v0,v0,_lo(", 255 for the name, 10 for "+$FFFFFFFC" and 1 for the closing
    // bracket.
    const Bytes file = ObjectBuilder{}
                           .external(1, name)
                           .open_section(1, ".text")
                           .words({0x24420000})
                           .patch(patch_lo, 0, ex::add(ex::symbol(1), ex::constant(0xFFFFFFFC)))
                           .end()
                           .build();
    EXPECT_NE(run_object(file).out.find("\taddiu\tv0,v0,_lo(" + name + "+$FFFFFFFC)\n"), std::string::npos);
}

TEST(CodeListing, BytesThatMakeNoWholeWordAndSpaceWithoutBytes) {
    struct Case {
        const char* what;
        Bytes file;
        // `text_document` puts the frame around this text, so none of the files in the table may
        // declare an external.
        const char* body;
    };
    // DSB covers only what follows the last stored bytes; a gap with bytes after it is listed as
    // zero words, hence the `nop` in the last case. The branch 0x10000003 at 0 aims at 4 + 12 =
    // 0x10, behind the two stored words. The word at 4 is a `nop` with no operand to show its
    // patch, yet the expression still makes `text_18`. The large section is 0x100000 bytes long,
    // so 1048576 - 24 = 1048552 bytes remain after that label.
    const Case cases[] = {
        {"three trailing bytes", ObjectBuilder{}.open_section(1, ".text").bytes({0, 0, 0, 0, 0xAB, 0xCD, 0xEF}).local(1, 4, "tail").end().build(),
         "\tnop\ntail:\n\tDB\t$AB,$CD,$EF\n"},
        {"space only", ObjectBuilder{}.open_section(1, ".text").space(16).end().build(), "\tDSB\t16\n"},
        {"space after a word, split at symbols",
         ObjectBuilder{}.open_section(1, ".text").words({0}).space(12).local(1, 8, "mid").exported(1, 1, 4, "start").local(1, 16, "past").end().build(),
         "\tXDEF\tstart\n\tnop\n\nstart:\n\tDSB\t4\nmid:\n\tDSB\t8\n"},
        // Labels made in the space: by a branch past the stored words and by
        // a reference, in a small space and in a large one.
        {"labels made in a small space",
         ObjectBuilder{}.open_section(1, ".text").words({0x10000003, 0}).space(0x18)
             .patch(patch_plain, 4, ex::add(ex::sectbase(1), ex::constant(0x18))).end().build(),
         "\tbeqz\tzero,text_10\n\tnop\n\tDSB\t8\ntext_10:\n\tDSB\t8\ntext_18:\n\tDSB\t8\n"},
        {"labels made in a large space",
         ObjectBuilder{}.open_section(1, ".text").words({0x10000003, 0}).space(0x100000 - 8)
             .patch(patch_plain, 4, ex::add(ex::sectbase(1), ex::constant(0x18))).end().build(),
         "\tbeqz\tzero,text_10\n\tnop\n\tDSB\t8\ntext_10:\n\tDSB\t8\ntext_18:\n\tDSB\t1048552\n"},
        {"gap between byte chunks reads as zero",
         ObjectBuilder{}.open_section(1, ".text").words({0x03E00008}).space(4).words({0x24420001}).end().build(),
         "\tjr\tra\n\tnop\n\taddiu\tv0,v0,1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run_object(c.file).out, text_document(c.body));
    }
}

TEST(CodeListing, CtorsAndDtorsAreCode) {
    for (const char* name : {".ctors", ".dtors"}) {
        // The newlines tell which listing wrote the DW line: the code listing ends a line with its
        // newline, while the data listing puts the newline in front, which would show here as one
        // more empty line after the header.
        const RunResult r = run_object(ObjectBuilder{}.open_section(1, name).words({0x4C000000}).end().build());
        EXPECT_EQ(r.out, std::string(prologue) + "\n" + assume + "\tSECTION\t" + name + "\n\n\tDW\t$4C000000\n\n\n\n\n");
    }
}

TEST(CodeListing, LargeSectionListsEveryWordOnce) {
    // 100,000 words, 20,000 symbols, 50,000 patches: every word one line.
    ObjectBuilder b;
    b.external(1, "ext").open_section(1, ".text");
    std::vector<uint32_t> words(100000);
    // 0x1000FFFF has a field of -1 word and so branches to itself: its offset + 4 - 4. One word in
    // eight makes 12,500 such branches.
    for (size_t i = 0; i < words.size(); ++i) words[i] = i % 8 == 0 ? 0x1000FFFF : 0x24420000;
    // Patch offsets are 16 bits wide and count from the bytes added last, so the words go in
    // 16,000 at a time. The highest offset in the inner loop is 15,968 * 4 + 4 = 63,876, which
    // still fits.
    for (size_t start = 0; start < words.size(); start += 16000) {
        const std::vector<uint32_t> chunk(words.begin() + long(start), words.begin() + long(std::min(words.size(), start + 16000)));
        b.words(chunk);
        for (uint32_t i = 0; i < chunk.size(); i += 32) b.patch(patch_lo, uint16_t(i * 4 + 4), ex::symbol(1));
    }
    // Symbols 20 bytes apart cover the 400,000 bytes exactly, one at every fifth word.
    for (uint32_t i = 0; i < 20000; ++i) b.local(1, i * 20, "s" + std::to_string(i));
    // The loop above has added one patch per 32 words, 3,125 in all, so this brings the total to
    // 50,000. The offsets start again at 0, so the patches as a whole are not in offset order.
    for (uint32_t i = 0; i < 50000 - 3125; ++i) b.section(1).patch(patch_plain, uint16_t((i % 16000) * 4), ex::symbol(1));
    const RunResult r = run_object(b.end().build());
    ASSERT_EQ(r.status, 0);
    size_t instructions = 0;
    for (size_t at = r.out.find("\n\t"); at != std::string::npos; at = r.out.find("\n\t", at + 1)) ++instructions;
    // Label lines start without a tab and are not counted, but SECTION and XREF lines are, so the
    // count is only a lower bound.
    EXPECT_GE(instructions, 100000u);
    EXPECT_NE(r.out.find("s0:\n\tbeqz\tzero,s0\n"), std::string::npos);
}

TEST(CodeListing, TwoThreadsListExactlyAsOne) {
    // A code section with labels at every kind of place, patches in offset
    // order or not, every expression shape, branches both ways, trailing
    // bytes and space, split into chunks of every small size.
    const auto object = [](bool patches_in_order, bool unknown_section) {
        ObjectBuilder b;
        b.external(1, "ext").section_name(2, ".data").open_section(1, ".text");
        std::vector<uint32_t> words;
        for (uint32_t i = 0; i < 97; ++i) {
            // 0x1000FFFB branches back and 0x1440000A forward, across chunk edges. From word 0 the
            // first aims at 4 - 20 = -16, before the section; from word 95 the second aims at 380
            // + 4 + 40 = 424, in the space past the stored bytes.
            const uint32_t kinds[] = {0x1000FFFB, 0x24420000, 0x0C000000, 0x8F820000, 0x00000000,
                                      0x1440000A, 0x4A180001, 0x3C020000, 0xFC000000};
            words.push_back(kinds[i % 9]);
        }
        b.words(words).bytes({1, 2}).space(40);
        for (uint32_t i = 0; i < 97; i += 3) {
            const uint16_t offset = uint16_t(patches_in_order ? i * 4 : (96 - i) * 4);
            // `i` picks the shape and also the patch type: the two sums with a section base come
            // as Lo patches, the other two shapes as plain ones. Some references go past the end:
            // i = 57 gives 456 in a section of 388 + 2 + 40 = 430 bytes.
            const Bytes exprs[] = {ex::symbol(1), ex::add(ex::sectbase(1), ex::constant(i * 8)),
                                   ex::add(ex::constant(1), ex::constant(2)),
                                   ex::add(ex::add(ex::symbol(1), ex::constant(4)), ex::sectbase(2))};
            b.patch(i % 2 ? patch_lo : patch_plain, offset, exprs[i % 4]);
        }
        // A section first named by an expression can be added while the listing runs and is then
        // written at the end of the document, so the result must not depend on how the words are
        // split.
        if (unknown_section) {
            // A leaf, and a sum kept in its patch, naming sections the file lacks.
            b.patch(patch_plain, 8, ex::sectbase(9));
            b.patch(patch_plain, 200, ex::add(ex::symbol(1), ex::sectbase(10)));
        }
        for (uint32_t offset = 0; offset < 97 * 4 + 40; offset += 28) b.local(1, offset, "l" + std::to_string(offset));
        b.exported(3, 1, 12, "entry").exported(4, 1, 13, "odd");
        return b.end().build();
    };
    for (const bool in_order : {true, false}) {
        for (const bool unknown_section : {false, true}) {
            const Bytes file = object(in_order, unknown_section);
            // The listing with a chunk size of 0 is the reference that the chunked ones must equal
            // byte for byte.
            const RunResult one = run_object(file, 0);
            ASSERT_EQ(one.status, 0) << one.err;
            // The sizes are set against the 97 words: 96 leaves a last chunk of a single word, and
            // 97 takes them all in one.
            for (const uint32_t chunk_words : {1u, 2u, 3u, 7u, 16u, 96u, 97u}) {
                SCOPED_TRACE(testing::Message() << "in order " << in_order << ", unknown section " << unknown_section
                                                << ", chunk " << chunk_words);
                EXPECT_EQ(run_object(file, chunk_words).out, one.out);
            }
        }
    }
}

}  // namespace
}  // namespace tandrel::test
