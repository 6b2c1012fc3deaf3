// Listing of uninitialised sections: one DSB line per symbol in order of
// offset, and the lasting re-sort of the section's symbols.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/names.hpp"
#include "labels/labels.hpp"
#include "run.hpp"
#include "section_body.hpp"
#include "listing/sections.hpp"

namespace tandrel::test {
namespace {

// Feeds objects with uninitialised sections through Tandrel and compares the text listed between a
// section's header and trailer with the lines expected. Most tests build a whole object in memory
// and run it; one fills a Program by hand and calls list_reserved directly, so that it can also
// inspect the symbol list left behind. Sizes follow one rule throughout: the next label's offset
// minus the symbol's own, with the section's size standing in after the last. Ties in offset fall
// back to list order, in which the symbol read last comes first.
struct BodyCase {
    const char* what;
    Bytes file;
    std::string body;  // what the listing of ".bss" writes between header and trailer
};

TEST(ReservedListing, OneLinePerSymbolInOrderOfOffset) {
    // Each size can be worked out from the offsets given. With b and x both at 4 in 16 bytes, x
    // was added later and so comes first with 4 - 4 = 0, then b gets 16 - 4 = 12. With s at 4 and
    // big at 0x80000000, s gets 2147483644, and big gets 16 - 0x80000000, which wraps to
    // 0x80000010 and reads as -2147483632.
    const BodyCase cases[] = {
        {"blocks read in order a, b, c",
         ObjectBuilder{}
             .section_name(1, ".bss")
             .reserved(1, 1, 4, "a")
             .reserved(2, 1, 8, "b")
             .reserved(3, 1, 4, "c")
             .end()
             .build(),
         "a:\tDSB\t4\nb:\tDSB\t8\nc:\tDSB\t4\n"},
        {"list order b, a, d, c",
         ObjectBuilder{}
             .open_section(1, ".bss")
             .space(32)
             .local(1, 12, "c")
             .local(1, 20, "d")
             .local(1, 0, "a")
             .local(1, 4, "b")
             .end()
             .build(),
         "a:\tDSB\t4\nb:\tDSB\t8\nc:\tDSB\t8\nd:\tDSB\t12\n"},
        {"equal offsets keep list order",
         ObjectBuilder{}.open_section(1, ".bss").space(16).local(1, 0, "a").local(1, 4, "b").local(1, 4, "x").end().build(),
         "a:\tDSB\t4\nx:\tDSB\t0\nb:\tDSB\t12\n"},
        {"one symbol in a section of size 0", ObjectBuilder{}.section_name(1, ".bss").local(1, 0, "z").end().build(),
         "z:\tDSB\t0\n"},
        {"no symbols", ObjectBuilder{}.open_section(1, ".bss").space(16).end().build(), ""},
        {"space below the first symbol gets no line",
         ObjectBuilder{}.open_section(1, ".bss").space(16).local(1, 4, "q").end().build(), "q:\tDSB\t12\n"},
        {"exported symbols get no XDEF line",
         ObjectBuilder{}.open_section(1, ".bss").space(8).exported(1, 1, 0, "ex").end().build(), "ex:\tDSB\t8\n"},
        {"references make labels among the symbols",
         ObjectBuilder{}
             .open_section(1, ".bss")
             .space(16)
             .local(1, 4, "b")
             .open_section(2, ".text")
             .words({0, 0})
             .patch(patch_lo, 0, ex::add(ex::sectbase(1), ex::constant(8)))
             .patch(patch_lo, 4, ex::add(ex::sectbase(1), ex::constant(4)))
             .end()
             .build(),
         "b:\tDSB\t4\nbss_8:\tDSB\t8\n"},
        {"a symbol past the end gives a negative size",
         ObjectBuilder{}.open_section(1, ".bss").space(16).local(1, 0, "p").local(1, 20, "r").end().build(),
         "p:\tDSB\t20\nr:\tDSB\t-4\n"},
        {"offsets compare unsigned, sizes are written signed",
         ObjectBuilder{}.open_section(1, ".bss").space(16).local(1, 4, "s").local(1, 0x80000000, "big").end().build(),
         "s:\tDSB\t2147483644\nbig:\tDSB\t-2147483632\n"},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = run_object(c.file);
        // A failed run ends the test here and shows its error text, since there would be no
        // listing worth comparing.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(section_body(r.out, ".bss"), c.body);
    }
}

// Many symbols on few offsets, some of them at or past 2^31: the order
// listed is the one an exchange of neighbours gives, which keeps list order
// among equal offsets.
TEST(ReservedListing, OrderEqualsNeighbourExchange) {
    struct Entry {
        std::string name;
        uint32_t offset;
    };
    // The values lie on both sides of 2^31, so a signed comparison would put 0x80000000 ahead of 0
    // and fail. Six offsets for 40 symbols also guarantee ties.
    const uint32_t offsets[] = {0, 4, 8, 0x7FFFFFFC, 0x80000000, 0xFFFFFFF0};
    std::vector<Entry> list;  // list order: newest first
    uint32_t state = 12345;
    for (int i = 0; i < 40; ++i) {
        // A fixed start and unsigned wraparound give the same list on every run, so a failure can
        // be repeated.
        state = state * 1103515245u + 12345u;
        // The upper half of the state picks the offset, because the low bits of such a generator
        // repeat after short cycles.
        list.push_back({"n" + std::to_string(i), offsets[(state >> 16) % std::size(offsets)]});
    }

    ObjectBuilder builder;
    builder.open_section(1, ".bss").space(64);
    // Symbols go in backwards because the one read last heads the section's list; n0 is added last
    // and so comes first, as in the vector.
    for (auto it = list.rbegin(); it != list.rend(); ++it) builder.local(1, it->offset, it->name);

    std::vector<Entry> sorted = list;
    for (bool exchanged = true; exchanged;) {
        exchanged = false;
        for (size_t i = 0; i + 1 < sorted.size(); ++i) {
            // Strictly greater, so equal neighbours are never exchanged: that keeps list order
            // among ties and lets the loop end.
            if (sorted[i].offset > sorted[i + 1].offset) {
                std::swap(sorted[i], sorted[i + 1]);
                exchanged = true;
            }
        }
    }
    std::string expected;
    for (size_t i = 0; i < sorted.size(); ++i) {
        // The 64 is the space reserved in the builder above; the two must change together.
        const uint32_t end = i + 1 < sorted.size() ? sorted[i + 1].offset : 64;
        // The subtraction wraps in 32 bits before it is read as signed: a last symbol at
        // 0xFFFFFFF0 would get 64 - 0xFFFFFFF0 = 80.
        expected += sorted[i].name + ":\tDSB\t" + std::to_string(static_cast<int32_t>(end - sorted[i].offset)) + "\n";
    }

    const RunResult r = run_object(builder.end().build());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(section_body(r.out, ".bss"), expected);
}

TEST(ReservedListing, LeavesTheSectionInOrderOfOffset) {
    Program program;
    Section& section = find_or_add_section(program, 1);
    section.name = ".bss";
    section.size = 16;
    add_symbol(program, section, SymbolKind::Reserved, 1, 0, "a");
    add_symbol(program, section, SymbolKind::Reserved, 2, 4, "b");
    add_symbol(program, section, SymbolKind::Reserved, 3, 12, "c");

    std::string text;
    Writer out = Writer::to_string(text);
    // The null pointer stands for no made labels, so the three symbols alone decide the sizes.
    list_reserved(program, section, out, nullptr);
    // Flushed before the string is compared, so that text the writer may still hold is not missed.
    out.flush();
    EXPECT_EQ(text, "a:\tDSB\t4\nb:\tDSB\t8\nc:\tDSB\t4\n");

    // Made labels take their places among the symbols, past the end too.
    MadeLabels made;
    // The offsets show up in hexadecimal in the names: 8 gives bss_8 and 20 gives bss_14. The
    // label at 8 cuts b from 8 bytes to 4, and the one at 20 stretches c to 20 - 12 = 8 and gets
    // 16 - 20 = -4 itself.
    made.beyond = {8, 20};
    text.clear();
    Writer again = Writer::to_string(text);
    list_reserved(program, section, again, &made);
    again.flush();
    EXPECT_EQ(text, "a:\tDSB\t4\nb:\tDSB\t4\nbss_8:\tDSB\t4\nc:\tDSB\t8\nbss_14:\tDSB\t-4\n");

    std::vector<std::string> names;
    // Made labels appear in the text only: after two listings the section still holds just its
    // three symbols, now in order of offset.
    for (const Symbol& symbol : symbol_list(section)) names.emplace_back(name_text(program, symbol));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
}

// Two reserved symbols share id 5: "second", read last, is first in list
// order until the listing sorts "first" (offset 0) ahead of it. A section
// listed after the reserved one names the symbol by id and must see "first".
TEST(ReservedListing, SortedOrderLastsForLaterLookups) {
    // Both blocks are 4 bytes long, so "first" lands at offset 0 and "second" at 4.
    const auto two_blocks = [](ObjectBuilder& builder, uint16_t number, const char* name) -> ObjectBuilder& {
        return builder.section_name(number, name).reserved(5, number, 4, "first").reserved(5, number, 4, "second");
    };
    const auto gp_load = [](ObjectBuilder& builder, uint16_t number) -> ObjectBuilder& {
        // lw v0 with a gp-relative patch naming id 5
        return builder.open_section(number, ".text").bytes({0x00, 0x00, 0x82, 0x8F}).patch(patch_gprel, 0, ex::symbol(5));
    };
    const char* blocks = "first:\tDSB\t4\nsecond:\tDSB\t4\n";
    struct LookupCase {
        const char* what;
        Bytes file;
        const char* reserved_name;
        const char* user_name;
        std::string user_body;
    };
    // Named variables, because the helpers take the builder by non-const reference, which a
    // temporary cannot bind to. One for each case keeps the objects apart.
    ObjectBuilder bss_then_text, text_then_sbss, bss_then_data;
    // The middle case puts .text ahead of .sbss in the object, so it passes only if the listing
    // order, not the order read, decides when the symbols are sorted.
    const LookupCase cases[] = {
        {".bss listed before .text (list order)", gp_load(two_blocks(bss_then_text, 1, ".bss"), 2).end().build(), ".bss",
         ".text", "\tlw\tv0,first\t;(gp)\n"},
        {".sbss listed before .text (ahead of ASSUME)", two_blocks(gp_load(text_then_sbss, 1), 2, ".sbss").end().build(),
         ".sbss", ".text", "\tlw\tv0,first\t;(gp)\n"},
        {".bss listed before .data",
         two_blocks(bss_then_data, 1, ".bss")
             .open_section(2, ".data")
             .bytes({0, 0, 0, 0})
             .patch(patch_plain, 0, ex::symbol(5))
             .end()
             .build(),
         ".bss", ".data", "\n\tDW\tfirst"},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = run_object(c.file);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(section_body(r.out, c.reserved_name), blocks);
        // An operand of "second" here would mean that the lookup still saw the symbols in the
        // order before sorting.
        EXPECT_EQ(section_body(r.out, c.user_name), c.user_body);
    }
}

}  // namespace
}  // namespace tandrel::test
