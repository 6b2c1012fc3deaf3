// Reading object files into the model, and every way reading can fail.

#include <gtest/gtest.h>

#include <algorithm>

#include "labels/labels.hpp"
#include "model/section_bytes.hpp"
#include "damaged_objects.hpp"
#include "run.hpp"
#include "support/byte_reader.hpp"

namespace tandrel::test {
namespace {

// The numbers come out in the order of section_list, so comparing the whole vector checks the
// order of the sections as well as which ones exist.
std::vector<uint32_t> section_numbers(const Program& program) {
    std::vector<uint32_t> numbers;
    for (const auto& section : program.section_list) numbers.push_back(section->number);
    return numbers;
}

// Goes through symbol_list and not the symbols vector: the list gives the newest symbol first,
// while section.symbols[0] is the oldest.
std::vector<std::string> symbol_names(const Program& program, const Section& section) {
    std::vector<std::string> names;
    for (const Symbol& symbol : symbol_list(section)) names.emplace_back(name_text(program, symbol));
    return names;
}

// These are offsets within the section, with the patch base already added, and they come in
// patch_list order, newest first.
std::vector<uint32_t> patch_offsets(const Section& section) {
    std::vector<uint32_t> offsets;
    for (const Patch& patch : patch_list(section)) offsets.push_back(patch.offset);
    return offsets;
}

// ---------------------------------------------------------------------------
// Errors: the exact line on standard error, status 1, nothing on standard output.

TEST(ReaderErrors, ReportExactMessageAndWriteNothing) {
    // The trace puts the name of the damaged object into a failure, since every case runs through
    // the same three checks.
    for (const DamagedObject& c : damaged_objects()) {
        SCOPED_TRACE(c.what);
        const RunResult r = run_object(c.file);
        EXPECT_EQ(r.status, 1);
        // The whole of standard error is compared, so a second message or a missing newline fails
        // too.
        EXPECT_EQ(r.err, std::string("*ERROR* : ") + c.listing_message + "\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST(ReaderErrors, ErrorAfterSectionsWereReadStillWritesNothing) {
    // A section, a word and two symbols are read before the input breaks off without an end chunk,
    // so the model is already partly filled when the error comes.
    const Bytes file = ObjectBuilder{}
                           .open_section(1, ".text")
                           .words({0x27BDFFE8})
                           .exported(1, 1, 0, "main")
                           .external(2, "draw")
                           .raw({4})
                           .build();
    const RunResult r = run_object(file);
    EXPECT_EQ(r.status, 1);
    // Output is empty only if no listing text is written before the whole object has been read.
    EXPECT_EQ(r.out, "");
}

// ---------------------------------------------------------------------------
// End of file inside a chunk: missing bytes of wide fields are 0xFF, the
// chunk completes, and the run ends at the next chunk type.

TEST(ReaderEndOfFile, ChunkCutShortEndsAtFileLength) {
    struct Case {
        const char* what;
        Bytes file;
        const char* message;
    };
    // Positions count from the start of the file, with the four magic bytes first. A skip adds its
    // length unchecked: 4 + 4 bytes read + 10 skipped is 18, or 0x12. Section bytes and names stop
    // at the file length instead: the name claims 9 bytes but has one, and the run ends at 4 + 8 =
    // 0xC. The type is -1 because a one-byte read at the end of the file gives that.
    const Case cases[] = {
        // chunk 14 with its id cut short: name length reads -1 and nothing moves back
        {"external symbol cut in its id", magic_then({14, 1}), "Chunk -1 at 0x6 not supported"},
        {"external symbol without a name", magic_then({14, 1, 0}), "Chunk -1 at 0x7 not supported"},
        // a skip whose length byte is missing does not move
        {"skipped string without length", magic_then({28, 0, 0}), "Chunk -1 at 0x7 not supported"},
        // a skip may carry the position beyond the end of the file
        {"skip past the end", magic_then({28, 0, 0, 10}), "Chunk -1 at 0x12 not supported"},
        {"section bytes cut short", ObjectBuilder{}.section(1).raw({2, 8, 0, 1, 2}).build(),
         "Chunk -1 at 0xC not supported"},
        {"name cut short", magic_then({16, 1, 0, 0, 0, 0, 9, 'a'}), "Chunk -1 at 0xC not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = run_object(c.file);
        EXPECT_EQ(r.err, std::string("*ERROR* : ") + c.message + "\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST(ReaderEndOfFile, MissingBytesOfWideFieldsReadAsFF) {
    // A chunk 6 whose u16 has only its low byte: section 0xFF05.
    Program program;
    // Four magic bytes and these two make six: the chunk type, then the low byte 0x05 of the
    // section number, whose high byte is filled in as 0xFF.
    const Bytes file = magic_then({6, 0x05});
    // The throw comes from the next chunk type, after chunk 6 has completed. The model is passed
    // in by reference, so what was read up to then can still be looked at.
    EXPECT_THROW(read_object(program, file), InputError);
    ASSERT_EQ(program.section_list.size(), 1u);
    EXPECT_EQ(program.section_list[0]->number, 0xFF05u);

    ByteReader wide{std::span<const uint8_t>(file).subspan(5)};  // one byte left: 0x05
    // Fields are little-endian, so the byte that exists is the lowest one and the three missing
    // bytes above it are 0xFF.
    EXPECT_EQ(wide.read_u32(), 0xFFFFFF05u);
    // The position advances only over bytes that exist: it stands at 1 after a four-byte read.
    EXPECT_EQ(wide.pos, 1u);
    EXPECT_EQ(wide.read_u16(), 0xFFFFu);
    // A single byte is returned as a signed value wide enough for -1, so the end of the file
    // differs from a stored 0xFF. In the wider reads that difference is lost.
    EXPECT_EQ(wide.read_u8(), -1);
}

TEST(ReaderEndOfFile, BytesAfterTheEndChunkAreNotRead) {
    const Bytes plain = ObjectBuilder{}.end().build();
    // The bytes after the end chunk do not form a complete object, so reading on would change the
    // status or the listing.
    const Bytes trailing = ObjectBuilder{}.end().raw({4, 99, 10, 0xFF, 0, 0}).build();
    EXPECT_EQ(run_object(trailing).status, 0);
    EXPECT_EQ(run_object(trailing).out, run_object(plain).out);
}

// ---------------------------------------------------------------------------
// Names.

TEST(ReaderNames, LengthZeroMaximumAndEmbeddedZero) {
    // 255 is the longest name a one-byte length can state.
    const std::string long_name(255, 'n');
    // Chunk 12 is laid out by hand here so that the name can follow as raw bytes: length 6, then
    // six bytes with a zero in fourth place.
    Bytes zero_inside = ObjectBuilder{}.u8(12).u16(3).u16(1).u32(8).build();
    zero_inside.insert(zero_inside.end(), {6, 'a', 'b', 'c', 0, 'x', 'y'});
    // The builder carries on from bytes that already begin with the magic, so the new chunks
    // follow the handmade one in the same file.
    const LoadedProgram loaded_program = read_program(ObjectBuilder{zero_inside}
                                             .exported(1, 1, 0, "")
                                             .exported(2, 1, 4, long_name)
                                             .cpu()  // proves all six name bytes were consumed
                                             .end()
                                             .build());
    const Program& program = loaded_program.program;
    // The name with the zero inside ends before it, as "abc". In list order the offsets are 4, 0
    // and 8, which shows that the list goes by age and not by offset.
    EXPECT_EQ(symbol_names(program, *program.section_list[0]), (std::vector<std::string>{long_name, "", "abc"}));
}

// Both chunks name section 1, so they must meet in one Section, and the later one replaces the
// name and both attributes together.
TEST(ReaderNames, LaterSectionNameChunkWins) {
    const LoadedProgram loaded_program = read_program(
        ObjectBuilder{}.section_name(1, ".data", 8, 0x1234).section_name(1, ".text", 9, 0x5678).end().build());
    const Program& program = loaded_program.program;
    const Section& section = *program.section_list[0];
    EXPECT_EQ(section.name, ".text");
    EXPECT_EQ(section.first_attribute, 9);
    EXPECT_EQ(section.second_attribute, 0x5678u);
}

// ---------------------------------------------------------------------------
// Expressions.

TEST(ReaderExpressions, FirstOperandReadIsTheRightOne) {
    // 44; 0 5; 2 3: Add(left SymRef 3, right Const 5)
    const LoadedProgram loaded =
        read_program(ObjectBuilder{}.section(1).patch(patch_plain, 0, {44, 0, 5, 0, 0, 0, 2, 3, 0}).end().build());
    const Program& p = loaded.program;
    // tree_of needs the program as well as the patch, because a tree may lie in the patch itself
    // or in the program's arena, p.exprs.
    const PatchTree sum = tree_of(p, p.section_list[0]->patches[0]);
    // An assertion, since the left and right lookups below make sense only on an Add.
    ASSERT_EQ(expr_kind(sum, sum.root), ExprKind::Add);
    EXPECT_EQ(expr_kind(sum, expr_left(sum, sum.root)), ExprKind::SymRef);
    EXPECT_EQ(expr_value(sum, expr_left(sum, sum.root)), 3u);
    EXPECT_EQ(expr_kind(sum, expr_right(sum, sum.root)), ExprKind::Const);
    EXPECT_EQ(expr_value(sum, expr_right(sum, sum.root)), 5u);
}

TEST(ReaderExpressions, NestedAddsKeepPrefixOrder) {
    // 44; 44; X; Y; Z gives Add(left Z, right Add(left Y, right X))
    const Bytes expr = {44, 44, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0, 0};
    const LoadedProgram loaded = read_program(ObjectBuilder{}.section(1).patch(patch_plain, 0, expr).end().build());
    const Program& p = loaded.program;
    const PatchTree tree = tree_of(p, p.section_list[0]->patches[0]);
    // The outer Add reads the whole inner Add, with constants 1 and 2, as its first and so right
    // operand. What remains, the constant 3, becomes its left.
    EXPECT_EQ(expr_value(tree, expr_left(tree, tree.root)), 3u);
    const ExprRef inner = expr_right(tree, tree.root);
    ASSERT_EQ(expr_kind(tree, inner), ExprKind::Add);
    EXPECT_EQ(expr_value(tree, expr_left(tree, inner)), 2u);
    EXPECT_EQ(expr_value(tree, expr_right(tree, inner)), 1u);
}

TEST(ReaderExpressions, SmallTreesLiveInTheirPatchAndReadBackTheSame) {
    // Every leaf and every sum of two leaves, operands either way round; a
    // sum of two constants and a deeper tree stay in the arena.
    struct Case {
        Bytes expr;
        std::vector<uint32_t> words;  // the tree in arena form
        // Whether p.exprs must stay empty after both patches have been read.
        bool in_patch;
    };
    // In arena form a leaf is two words, its kind and its value. An Add is one word with 3 in the
    // low two bits and the length of its right operand above them, then the right operand, then
    // the left. With a leaf on the right that word is 2 << 2 | 3 = 11, and the left operand starts
    // three words after the Add. In the last case the right operand is itself a sum of five words,
    // which gives 5 << 2 | 3 = 23.
    const Case cases[] = {
        {{0, 0x78, 0x56, 0x34, 0x12}, {0, 0x12345678}, true},
        {{2, 0xFF, 0xFF}, {2, 0xFFFF}, true},
        {{4, 3, 0}, {1, 3}, true},
        {{44, 0, 0x20, 0, 0, 0, 4, 2, 0}, {2 << 2 | 3, 0, 0x20, 1, 2}, true},
        {{44, 4, 2, 0, 0, 0xFC, 0xFF, 0xFF, 0xFF}, {2 << 2 | 3, 1, 2, 0, 0xFFFFFFFC}, true},
        {{44, 2, 9, 0, 4, 1, 0}, {2 << 2 | 3, 2, 9, 1, 1}, true},
        {{44, 2, 0xFF, 0xFF, 2, 0xFE, 0xFF}, {2 << 2 | 3, 2, 0xFFFF, 2, 0xFFFE}, true},
        {{44, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0}, {2 << 2 | 3, 0, 1, 0, 2}, false},
        {{44, 44, 0, 1, 0, 0, 0, 2, 2, 0, 4, 3, 0}, {5 << 2 | 3, 2 << 2 | 3, 0, 1, 2, 2, 1, 3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        // The same expression goes in under two patch kinds and at two offsets, so the stored form
        // must not depend on either.
        const LoadedProgram loaded = read_program(ObjectBuilder{}
                                                      .section(1)
                                                      .patch(patch_plain, 0, c.expr)
                                                      .patch(patch_hi, 4, c.expr)
                                                      .end()
                                                      .build());
        const Program& p = loaded.program;
        // Checked once for both patches: a single tree put into the arena would make it non-empty.
        EXPECT_EQ(p.exprs.empty(), c.in_patch);
        for (const Patch& patch : p.section_list[0]->patches) {
            const PatchTree tree = tree_of(p, patch);
            // tree.root is an index into tree.words(), so the comparison starts there and takes as
            // many words as the case expects.
            const std::vector<uint32_t> words(tree.words() + tree.root, tree.words() + tree.root + c.words.size());
            EXPECT_EQ(words, c.words);
        }
    }
}

TEST(ReaderExpressions, MillionNestedAddsAreReadAndListedWithoutRecursion) {
    // Both nestings: a chain down the right operands and one down the left.
    constexpr int depth = 1'000'000;
    // Both shapes are needed, because a walk that loops down one operand and recurses into the
    // other would survive one of them and exhaust the stack on the other.
    for (const bool nest_left : {false, true}) {
        SCOPED_TRACE(nest_left ? "left" : "right");
        Bytes expr;
        if (nest_left) {
            // 44 C 44 C ... : each Add's first (right) operand is a constant, its left the next Add
            for (int i = 0; i < depth; ++i) expr.insert(expr.end(), {44, 0, 1, 0, 0, 0});
            // The last Add still lacks its left operand; this constant closes the chain.
            expr.insert(expr.end(), {0, 1, 0, 0, 0});
        } else {
            expr.assign(depth, 44);
            // A tree of depth Adds has depth + 1 leaves, hence the <= in the loop.
            for (int i = 0; i <= depth; ++i) expr.insert(expr.end(), {0, 1, 0, 0, 0});
        }
        const Bytes file =
            ObjectBuilder{}.open_section(1, ".text").words({0x0C000000}).patch(patch_plain, 0, expr).end().build();
        const RunResult r = run_object(file);
        ASSERT_EQ(r.status, 0) << r.err;
        // Both nestings list as the same flat sum. The patched word 0x0C000000 is a jal, and the
        // sum stands as its target.
        EXPECT_NE(r.out.find("\tjal\t$1+$1+$1+"), std::string::npos);
        // Each Add contributes at least the three characters of "$1+", so a listing cut short
        // would fall below three million characters.
        EXPECT_GT(r.out.size(), size_t{3} * depth);
    }
}

// ---------------------------------------------------------------------------
// The model as the chunks build it.

TEST(ReaderModel, SectionsOldestFirstSymbolsAndPatchesNewestFirst) {
    // Section 5 is switched to twice but must be listed once, and the second switch is what puts
    // the two patches into it and not into section 3.
    const LoadedProgram loaded_program = read_program(ObjectBuilder{}
                                             .section(5)
                                             .section(3)
                                             .section(5)
                                             .exported(1, 5, 0, "first")
                                             .local(5, 4, "second")
                                             .reserved(2, 5, 4, "third")
                                             .patch(patch_lo, 8, ex::constant(0))
                                             .patch(patch_hi, 4, ex::constant(0))
                                             .external(7, "ext")
                                             .end()
                                             .build());
    const Program& program = loaded_program.program;
    // Section 0 was never switched to; the external symbol brings it in, after 5 and 3.
    EXPECT_EQ(section_numbers(program), (std::vector<uint32_t>{5, 3, 0}));
    const Section& five = *program.section_list[0];
    EXPECT_EQ(symbol_names(program, five), (std::vector<std::string>{"third", "second", "first"}));
    EXPECT_EQ(patch_offsets(five), (std::vector<uint32_t>{4, 8}));
    // Only the four bytes of the reserved symbol count. Neither the local symbol at offset 4 nor
    // the patch at offset 8 extends the section.
    EXPECT_EQ(five.size, 4u);
}

TEST(ReaderModel, SymbolKindsIdsAndLocalIdsCountFromOneMillion) {
    const LoadedProgram loaded_program = read_program(ObjectBuilder{}
                                             .local(1, 0x10, "a")
                                             .exported(42, 1, 0x20, "b")
                                             .local(1, 0x30, "c")
                                             .reserved(43, 1, 8, "d")
                                             .end()
                                             .build());
    const Program& program = loaded_program.program;
    const Section& s = *program.section_list[0];
    ASSERT_EQ(s.symbols.size(), 4u);
    // The symbols vector holds the oldest first, in file order. Local symbols carry no id in the
    // file and draw one from a counter, which the exported symbol between them does not advance.
    EXPECT_EQ(s.symbols[0].id, 1000000u);
    EXPECT_EQ(s.symbols[0].kind, SymbolKind::Local);
    EXPECT_EQ(s.symbols[1].id, 42u);
    EXPECT_EQ(s.symbols[1].kind, SymbolKind::Exported);
    EXPECT_EQ(s.symbols[2].id, 1000001u);
    EXPECT_EQ(s.symbols[3].kind, SymbolKind::Reserved);
    // A reserved symbol starts at the section's size so far. That is still 0, because symbols at
    // 0x10 to 0x30 add nothing to the size.
    EXPECT_EQ(s.symbols[3].offset, 0u);
    EXPECT_EQ(s.size, 8u);  // the Reserved symbol's block
    // The counter holds the next id to give out: two local symbols have taken 1000000 and 1000001.
    EXPECT_EQ(program.next_local_id, 1000002u);
}

TEST(ReaderModel, ReservedSymbolsStandAtTheSizeBeforeThem) {
    const LoadedProgram loaded_program = read_program(ObjectBuilder{}.reserved(1, 4, 8, "a").reserved(2, 4, 4, "b").end().build());
    const Program& program = loaded_program.program;
    const Section& s = *program.section_list[0];
    EXPECT_EQ(s.symbols[0].offset, 0u);
    // The first block covers 0 to 7, so the second starts at 8 and ends at 12, the final size.
    EXPECT_EQ(s.symbols[1].offset, 8u);
    EXPECT_EQ(s.size, 12u);
    // Reserved blocks take up size but store no bytes, so stored_end does not move.
    EXPECT_EQ(s.stored_end, 0u);
}

TEST(ReaderModel, ExternalSymbolCreatesSectionZeroAtTheEnd) {
    const LoadedProgram loaded_program = read_program(ObjectBuilder{}.section(2).external(1, "ext").section(9).end().build());
    const Program& program = loaded_program.program;
    // Section 0 takes its place in the list when the symbol is read, so section 9, which comes
    // later, stands after it.
    EXPECT_EQ(section_numbers(program), (std::vector<uint32_t>{2, 0, 9}));
}

TEST(ReaderModel, BytesAfterSpaceStandAtTheirOffsetAndSpaceReadsZero) {
    const LoadedProgram loaded =
        read_program(ObjectBuilder{}.section(1).bytes({1, 2}).space(3).bytes({7, 8, 9}).space(4).end().build());
    const Program& program = loaded.program;
    const Section& s = *program.section_list[0];
    EXPECT_EQ(s.size, 12u);
    // The size counts 2 + 3 + 3 + 4 = 12 bytes, while stored_end stops after the last stored byte;
    // the four bytes of space at the end lie beyond it.
    EXPECT_EQ(s.stored_end, 8u);
    ByteCursor cursor{&s, program};
    const std::vector<uint8_t> expected = {1, 2, 0, 0, 0, 7, 8, 9};
    for (uint32_t o = 0; o < 8; ++o) EXPECT_EQ(cursor.byte_at(o), expected[o]) << o;
    // The word spans space and stored bytes: 0, 7, 8 and 9 at offsets 4 to 7, lowest byte first.
    EXPECT_EQ(cursor.word_at(4), 0x09080700u);
    EXPECT_EQ(cursor.word_at(0), 0x00000201u);  // asked behind the cursor
}

TEST(ReaderModel, SpaceDeclaredHugeTakesNoMemory) {
    // Nearly 4 GB of space and one byte after it.
    const LoadedProgram loaded_program = read_program(ObjectBuilder{}.section(1).space(0xFFFFFFF0).bytes({0x5A}).end().build());
    const Program& program = loaded_program.program;
    const Section& s = *program.section_list[0];
    // 0xFFFFFFF0 + 1 still fits in 32 bits, so the size does not wrap.
    EXPECT_EQ(s.size, 0xFFFFFFF1u);
    // Space gets no run of its own; only the stored byte has one, and that is why the huge gap
    // costs nothing.
    ASSERT_EQ(s.runs.size(), 1u);
    EXPECT_EQ(s.runs[0].length, 1u);
    ByteCursor cursor{&s, program};
    EXPECT_EQ(cursor.byte_at(0xFFFFFFF0), 0x5A);
    // An offset inside the gap belongs to no run and reads as zero, here after the cursor has
    // already been at the far end.
    EXPECT_EQ(cursor.byte_at(0x12345678), 0);
}

TEST(ReaderModel, FindSymbolByIdPrefersOldestSectionThenNewestSymbol) {
    // The symbol in section 2 is read first, yet section 1 wins because the section itself
    // appeared first. Within section 1 the later symbol is found before the earlier one.
    const LoadedProgram loaded_program = read_program(ObjectBuilder{}
                                             .section(1)
                                             .section(2)
                                             .exported(7, 2, 0, "in_two")
                                             .exported(7, 1, 0, "in_one_old")
                                             .exported(7, 1, 4, "in_one_new")
                                             .end()
                                             .build());
    const Program& program = loaded_program.program;
    // Asserted before the next line dereferences the result; an unknown id gives a null pointer.
    ASSERT_NE(find_symbol_by_id(program, 7), nullptr);
    EXPECT_EQ(name_text(program, *find_symbol_by_id(program, 7)), "in_one_new");
    EXPECT_EQ(find_symbol_by_id(program, 8), nullptr);
}

TEST(ReaderModel, ReSortingASectionMovesWhatItsIdsNameOnlyWhereItHoldsThem) {
    // Id 5 in two sections, id 6 in the newer one alone. Id 5's symbols go
    // in at offsets 8 then 0 in each section, so the newest (at 0) is first
    // in list order before the sort and after it; id 6's go in at 0 then 8,
    // so the sort puts the older one first, and at another index.
    Program program;
    Section& older = find_or_add_section(program, 1);
    Section& newer = find_or_add_section(program, 2);
    add_symbol(program, newer, SymbolKind::Exported, 6, 0, "six_0");
    add_symbol(program, newer, SymbolKind::Exported, 6, 8, "six_8");
    add_symbol(program, newer, SymbolKind::Exported, 5, 8, "newer_8");
    add_symbol(program, newer, SymbolKind::Exported, 5, 0, "newer_0");
    // Up to here id 5 exists only in the newer section. The older section must take it over even
    // though its symbols are added later.
    add_symbol(program, older, SymbolKind::Exported, 5, 8, "older_8");
    add_symbol(program, older, SymbolKind::Exported, 5, 0, "older_0");
    // Looks the id up afresh on each call, because sorting changes the index at which a symbol
    // stands.
    const auto named = [&](uint32_t id) { return name_text(program, *find_symbol_by_id(program, id)); };
    EXPECT_EQ(named(5), "older_0");
    EXPECT_EQ(named(6), "six_8");
    sort_symbols_by_offset(program, newer);
    EXPECT_EQ(named(5), "older_0");  // the older section still holds it
    // Id 6 exists only in this section, so its answer follows the new order, in which offset 0
    // comes before offset 8.
    EXPECT_EQ(named(6), "six_0");
    sort_symbols_by_offset(program, older);
    EXPECT_EQ(named(5), "older_0");
    EXPECT_EQ(named(6), "six_0");
    EXPECT_EQ(find_symbol_by_id(program, 7), nullptr);
    // An id just past last_file_id must give null, the same as the unused id 7 within the range.
    EXPECT_EQ(find_symbol_by_id(program, last_file_id + 1), nullptr);
}

// ---------------------------------------------------------------------------
// Where patch offsets count from: the section's size where the last chunk
// of bytes started, or where the section was last switched to.

TEST(ReaderPatchBase, CountsFromTheLastBytesChunkOrSectionSwitch) {
    struct Case {
        const char* what;
        Bytes file;
        // The expected offset in the section: the base plus the offset stated in the patch chunk.
        uint32_t offset;
    };
    // In the second case the first section already holds 8 bytes when it is switched to again, so
    // base 8 plus 0 gives 8. With two chunks the second starts at 8, and 8 + 4 is 12. In the last
    // case 0x20000 + 0xFFFF is 0x2FFFF, a sum that needs more than the 16 bits of the stated
    // offset.
    const Case cases[] = {
        {"switch, 8 bytes, patch at 4", ObjectBuilder{}.section(1).bytes(Bytes(8)).patch(patch_plain, 4, ex::constant(0)).end().build(), 4},
        {"switch back to a section of 8 bytes, 8 bytes, patch at 0",
         ObjectBuilder{}.section(1).bytes(Bytes(8)).section(2).section(1).bytes(Bytes(8)).patch(patch_plain, 0, ex::constant(0)).end().build(),
         8},
        {"two chunks of 8 bytes, patch at 4",
         ObjectBuilder{}.section(1).bytes(Bytes(8)).bytes(Bytes(8)).patch(patch_plain, 4, ex::constant(0)).end().build(), 12},
        {"16 bytes of space, 4 bytes, patch at 0",
         ObjectBuilder{}.section(1).space(16).bytes(Bytes(4)).patch(patch_plain, 0, ex::constant(0)).end().build(), 16},
        {"space after bytes leaves the base alone",
         ObjectBuilder{}.section(1).bytes(Bytes(4)).space(16).patch(patch_plain, 2, ex::constant(0)).end().build(), 2},
        {"reserved symbol leaves the base alone",
         ObjectBuilder{}.section(1).bytes(Bytes(4)).reserved(1, 1, 16, "r").patch(patch_plain, 0, ex::constant(0)).end().build(), 0},
        {"16-bit offset on a large base",
         ObjectBuilder{}.section(1).space(0x20000).bytes(Bytes(4)).patch(patch_plain, 0xFFFF, ex::constant(0)).end().build(),
         0x2FFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LoadedProgram loaded_program = read_program(c.file);
        const Program& program = loaded_program.program;
        // Comparing the whole vector also checks that the section holds exactly one patch.
        EXPECT_EQ(patch_offsets(*program.section_list[0]), std::vector<uint32_t>{c.offset});
    }
}

TEST(ReaderPatchBase, SplitChunksPutRelocationsOnTheRightInstructions) {
    // An assembler split its bytes into two chunks; each patch follows its chunk.
    const Bytes file = ObjectBuilder{}
                           .open_section(1, ".text")
                           .external(1, "draw")
                           .external(2, "clear")
                           .words({0x0C000000, 0})
                           .patch(patch_plain, 0, ex::symbol(1))
                           .words({0, 0x0C000000})
                           .patch(patch_plain, 4, ex::symbol(2))
                           .end()
                           .build();
    const RunResult r = run_object(file);
    // Each chunk is two words, or 8 bytes, so the second patch lands at 8 + 4 = 12, the fourth
    // instruction. Counted from the section's start it would fall on the nop at offset 4.
    EXPECT_NE(r.out.find("\tjal\tdraw\n\tnop\n\tnop\n\tjal\tclear\n"), std::string::npos) << r.out;
}

// ---------------------------------------------------------------------------
// Chunks that are read and otherwise ignored.

TEST(ReaderModel, CpuTypeAndSkippedStringChangeNothing) {
    // Both chunks stand before the section, so if either were consumed at the wrong length,
    // everything after it would be misread and the listings would differ.
    const Bytes with = ObjectBuilder{}.cpu(7).skipped(0x1234, "ignored text").open_section(1, ".data").bytes({1}).end().build();
    const Bytes without = ObjectBuilder{}.open_section(1, ".data").bytes({1}).end().build();
    EXPECT_EQ(run_object(with).out, run_object(without).out);
}

}  // namespace
}  // namespace tandrel::test
