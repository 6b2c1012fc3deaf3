// Listing of initialised data sections: DB/DH/DW items, label and XDEF
// lines, relocated words, and the space past the stored bytes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run.hpp"
#include "section_body.hpp"

namespace tandrel::test {
namespace {

// `count` bytes counting up from `first`.
Bytes counting(uint8_t first, size_t count) {
    // The cast keeps the low eight bits, so the values wrap from 255 to 0.
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

// Section 1, named ".data", holding `bytes`; the current section afterwards.
ObjectBuilder data_section(const Bytes& bytes) {
    // The builder is returned with section 1 still open, so calls chained on it continue there.
    // Patch offsets count from the start of `bytes`, even when space has been added in between.
    ObjectBuilder builder;
    builder.open_section(1, ".data").bytes(bytes);
    return builder;
}

// One row of a table. Item lines in `body` have their newline in front and none behind, because
// that is how the data listing writes them.
struct BodyCase {
    const char* what;
    Bytes file;
    std::string body;  // what the data listing writes between header and trailer
};

// Only the `.data` part of the output is compared, so a case may use externals and other sections
// without spelling out what they add to the document.
void expect_bodies(const std::vector<BodyCase>& cases) {
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = run_object(c.file);
        // ASSERT leaves only this helper, so a run that fails drops the remaining rows of its
        // table, but not the test that called it.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(section_body(r.out, ".data"), c.body);
    }
}

// Since each line brings its newline in front, the first one leaves an empty line after the XDEF
// lines, and an exported label adds another. So `tbl` at 0 follows two empty lines, while the
// local `loc` follows one.
TEST(DataListing, ItemsLabelsAndXdefLines) {
    // The width of an item depends on the bytes left: four make a DW, two a DH and one a DB, low
    // byte first, so 01 02 03 04 prints as $04030201 and seven bytes split into 4 + 2 + 1. A
    // symbol does not narrow an item: `mid` at 2 lies inside a word and gets its XDEF line but no
    // label. A label at the start of an item ends the current line, so `M` at 12 cuts the first
    // line to three words.
    expect_bodies({
        {"six bytes with an exported symbol at 0",
         data_section(counting(1, 6)).exported(1, 1, 0, "tbl").end().build(),
         "\tXDEF\ttbl\n\n\ntbl:\n\tDW\t$04030201\n\tDH\t$0605"},
        {"size 1", data_section(counting(0x11, 1)).end().build(), "\n\tDB\t$11"},
        {"size 2", data_section(counting(0x11, 2)).end().build(), "\n\tDH\t$1211"},
        {"size 3", data_section(counting(0x11, 3)).end().build(), "\n\tDH\t$1211\n\tDB\t$13"},
        {"size 4", data_section(counting(0x11, 4)).end().build(), "\n\tDW\t$14131211"},
        {"size 7", data_section(counting(0x11, 7)).end().build(),
         "\n\tDW\t$14131211\n\tDH\t$1615\n\tDB\t$17"},
        {"size 8", data_section(counting(0x11, 8)).end().build(), "\n\tDW\t$14131211,$18171615"},
        {"64 bytes make lines of six, six and four words", data_section(counting(0, 64)).end().build(),
         "\n\tDW\t$03020100,$07060504,$0B0A0908,$0F0E0D0C,$13121110,$17161514"
         "\n\tDW\t$1B1A1918,$1F1E1D1C,$23222120,$27262524,$2B2A2928,$2F2E2D2C"
         "\n\tDW\t$33323130,$37363534,$3B3A3938,$3F3E3D3C"},
        {"a label breaks the line", data_section(counting(0, 26)).local(1, 12, "M").end().build(),
         "\n\tDW\t$03020100,$07060504,$0B0A0908\nM:\n\tDW\t$0F0E0D0C,$13121110,$17161514\n\tDH\t$1918"},
        {"labels before a halfword and a byte",
         data_section(counting(0, 7)).local(1, 4, "L4").local(1, 6, "L6").end().build(),
         "\n\tDW\t$03020100\nL4:\n\tDH\t$0504\nL6:\n\tDB\t$06"},
        {"symbols inside an item or at the end get no label",
         data_section(counting(0, 4)).exported(1, 1, 2, "mid").local(1, 4, "past").end().build(),
         "\tXDEF\tmid\n\n\tDW\t$03020100"},
        {"a section of size 0 writes only its XDEF lines",
         ObjectBuilder{}.section_name(1, ".data").exported(1, 1, 0, "z").local(1, 0, "y").end().build(),
         "\tXDEF\tz\n"},
        {"only the first symbol in list order at an offset is labelled",
         data_section(counting(0, 8)).exported(1, 1, 0, "exp").local(1, 0, "loc").end().build(),
         "\tXDEF\texp\n\nloc:\n\tDW\t$03020100,$07060504"},
        {"an exported label inside the section has an empty line before it",
         data_section(counting(0, 8)).exported(1, 1, 4, "x").end().build(),
         "\tXDEF\tx\n\n\tDW\t$03020100\n\nx:\n\tDW\t$07060504"},
        {"XDEF lines come newest first",
         data_section(counting(0, 4)).exported(1, 1, 8, "older").exported(2, 1, 8, "newer").end().build(),
         "\tXDEF\tnewer\n\tXDEF\tolder\n\n\tDW\t$03020100"},
    });
}

TEST(DataListing, PlainRelocatedWordsShowTheirExpression) {
    const std::string long_name = "an_external_name_of_30_letters";
    // The cases on line length rest on this width: the name and three hex words with their commas
    // make 30 + 3 * 10 = 60 characters, and a fourth hex word would make 70, so it starts a new
    // line.
    ASSERT_EQ(long_name.size(), 30u);
    // Section 2 gets a name but no bytes, so `text_120` and `text_144` come from the section name
    // and the hex offset alone.
    const Bytes text_120 = ex::add(ex::sectbase(2), ex::constant(0x120));
    const Bytes text_144 = ex::add(ex::sectbase(2), ex::constant(0x144));
    const auto with_text = [](ObjectBuilder& builder) -> ObjectBuilder& {
        // This returns the builder it was given, which in the calls below is a temporary, so the
        // chain has to reach `build()` within the same expression.
        return builder.section_name(2, ".text");
    };
    // An expression replaces a word only if the newest patch at that offset is a plain one and
    // stands at the start of a whole word. Under a newer Hi patch the older plain one does not
    // come back; the stored bytes show. With 10 bytes and 8 of space, `data_8` heads the last
    // halfword, and `data_10` splits the space into 6 bytes up to 0x10 and 2 up to the end at 18.
    expect_bodies({
        {"two plain patches name labels of another section",
         with_text(data_section(counting(0, 8)).patch(patch_plain, 0, text_120).patch(patch_plain_alt, 4, text_144))
             .end()
             .build(),
         "\n\tDW\ttext_120,text_144"},
        {"a plain patch into its own section gets a label there",
         data_section(counting(0, 12)).patch(patch_plain, 0, ex::add(ex::sectbase(1), ex::constant(8))).end().build(),
         "\n\tDW\tdata_8,$07060504\ndata_8:\n\tDW\t$0B0A0908"},
        {"labels made before a halfword and in the space past the bytes",
         data_section(counting(0, 10))
             .space(8)
             .patch(patch_plain, 0, ex::add(ex::sectbase(1), ex::constant(8)))
             .patch(patch_plain, 4, ex::add(ex::constant(0x10), ex::sectbase(1)))
             .end()
             .build(),
         "\n\tDW\tdata_8,data_10\ndata_8:\n\tDH\t$0908\n\tDSB\t6\ndata_10:\n\tDSB\t2"},
        {"a sum is written left first",
         data_section(counting(0, 4)).external(7, "ext").patch(patch_plain, 0, ex::add(ex::symbol(7), ex::constant(0x10)))
             .end()
             .build(),
         "\n\tDW\text+$10"},
        {"a Lo patch leaves the bytes", with_text(data_section(counting(0, 4)).patch(patch_lo, 0, text_120)).end().build(),
         "\n\tDW\t$03020100"},
        {"a Hi patch leaves the bytes", with_text(data_section(counting(0, 4)).patch(patch_hi, 0, text_120)).end().build(),
         "\n\tDW\t$03020100"},
        {"a gp-relative patch leaves the bytes",
         with_text(data_section(counting(0, 4)).patch(patch_gprel, 0, text_120)).end().build(), "\n\tDW\t$03020100"},
        {"the newest patch at an offset decides: plain",
         with_text(data_section(counting(0, 4)).patch(patch_hi, 0, text_120).patch(patch_plain, 0, text_144))
             .end()
             .build(),
         "\n\tDW\ttext_144"},
        {"the newest patch at an offset decides: Hi",
         with_text(data_section(counting(0, 4)).patch(patch_plain, 0, text_144).patch(patch_hi, 0, text_120))
             .end()
             .build(),
         "\n\tDW\t$03020100"},
        {"a plain patch inside a word leaves the bytes",
         with_text(data_section(counting(0, 4)).patch(patch_plain, 2, text_120)).end().build(), "\n\tDW\t$03020100"},
        {"a plain patch on a halfword leaves the bytes",
         with_text(data_section(counting(0, 6)).patch(patch_plain, 4, text_120)).end().build(),
         "\n\tDW\t$03020100\n\tDH\t$0504"},
        {"the line breaks by the printed length",
         data_section(counting(0, 20)).external(1, long_name).patch(patch_plain, 0, ex::symbol(1)).end().build(),
         "\n\tDW\t" + long_name + ",$07060504,$0B0A0908,$0F0E0D0C\n\tDW\t$13121110"},
        {"two long names fill a line",
         data_section(counting(0, 12))
             .external(1, long_name)
             .patch(patch_plain, 0, ex::symbol(1))
             .patch(patch_plain, 4, ex::symbol(1))
             .patch(patch_plain, 8, ex::symbol(1))
             .end()
             .build(),
         "\n\tDW\t" + long_name + "," + long_name + "\n\tDW\t" + long_name},
    });
}

// Space, unlike stored items, can be cut at any offset. Five bytes, three reserved for `pad` and
// eight of space make 16: `pad` starts at 5, 7 bytes lead to `tail_x` at 12, 4 more reach the end,
// and `at_end` at 16 gets no label.
TEST(DataListing, SpacePastTheStoredBytes) {
    // 0x90000000 would be negative as a signed 32-bit count. In the last two cases the references
    // stand in `.text`, which comes after `.data`, so they must be gathered before `.data` is
    // written. The large section ends at 0x100000, which leaves 1048576 - 48 = 1048528 bytes after
    // `data_30`.
    expect_bodies({
        {"items stop at the stored bytes, the rest is one DSB line",
         data_section(counting(1, 6)).space(10).end().build(), "\n\tDW\t$04030201\n\tDH\t$0605\n\tDSB\t10"},
        {"a section of space alone", ObjectBuilder{}.open_section(1, ".data").space(16).end().build(),
         "\n\tDSB\t16"},
        {"a gap between stored bytes reads as zero",
         data_section(counting(0, 4)).space(4).bytes(counting(8, 4)).end().build(),
         "\n\tDW\t$03020100,$00000000,$0B0A0908"},
        {"symbols in the space split it",
         data_section(counting(0, 5))
             .reserved(9, 1, 3, "pad")
             .space(8)
             .exported(1, 1, 12, "tail_x")
             .local(1, 16, "at_end")
             .end()
             .build(),
         "\tXDEF\ttail_x\n\n\tDW\t$03020100\n\tDB\t$04\npad:\n\tDSB\t7\n\ntail_x:\n\tDSB\t4"},
        {"the newest symbol at an offset in the space is labelled",
         data_section(counting(0, 4))
             .space(8)
             .local(1, 4, "older")
             .local(1, 4, "newer")
             .local(1, 8, "mid")
             .end()
             .build(),
         "\n\tDW\t$03020100\nnewer:\n\tDSB\t4\nmid:\n\tDSB\t4"},
        {"a label at the very end of the space is not written",
         data_section(counting(0, 4)).space(4).local(1, 8, "end").end().build(), "\n\tDW\t$03020100\n\tDSB\t4"},
        {"counts are unsigned", data_section(counting(0, 4)).space(0x90000000).end().build(),
         "\n\tDW\t$03020100\n\tDSB\t2415919104"},
        // References from code into the space: labels made in a small space
        // and in a large one are listed alike.
        {"labels made in a small space",
         data_section(counting(0, 4)).space(0x3C).open_section(2, ".text").words({0, 0})
             .patch(patch_plain, 0, ex::add(ex::sectbase(1), ex::constant(0x30)))
             .patch(patch_plain, 4, ex::add(ex::constant(0x10), ex::sectbase(1))).end().build(),
         "\n\tDW\t$03020100\n\tDSB\t12\ndata_10:\n\tDSB\t32\ndata_30:\n\tDSB\t16"},
        {"labels made in a large space",
         data_section(counting(0, 4)).space(0x100000 - 4).open_section(2, ".text").words({0, 0})
             .patch(patch_plain, 0, ex::add(ex::sectbase(1), ex::constant(0x30)))
             .patch(patch_plain, 4, ex::add(ex::constant(0x10), ex::sectbase(1))).end().build(),
         "\n\tDW\t$03020100\n\tDSB\t12\ndata_10:\n\tDSB\t32\ndata_30:\n\tDSB\t1048528"},
    });
}

// A large section: 4 MB of bytes, 50,000 symbols (every tenth exported)
// 80 bytes apart, and a plain patch at the start of every 32 KB chunk.
TEST(DataListingScale, FourMegabytesWithFiftyThousandSymbols) {
    // 4,194,304 bytes are 128 chunks, or 1,048,576 words.
    constexpr uint32_t size = 4u << 20;
    constexpr uint32_t chunk = 32768;
    constexpr uint32_t symbol_count = 50000;
    constexpr uint32_t spacing = 80;  // 20 words: lines of 6, 6, 6 and 2 words
    const std::string patched = "extern_01";  // as wide as a "$%08X" item

    ObjectBuilder builder;
    builder.external(1, patched).open_section(1, ".data");
    Bytes block(chunk);
    for (uint32_t start = 0; start < size; start += chunk) {
        // Mixing in the higher bits keeps the 256-byte runs from all being alike. The checks below
        // count the words but do not compare their values.
        for (uint32_t i = 0; i < chunk; ++i) block[i] = static_cast<uint8_t>((start + i) ^ ((start + i) >> 8));
        // The offset counts from the block just added, so 0 is the first word of that chunk.
        builder.bytes(block).patch(patch_plain, 0, ex::symbol(1));
    }
    for (uint32_t i = 0; i < symbol_count; ++i) {
        const std::string name = "s" + std::to_string(i);
        // The numbers start at 2 because 1 belongs to the external; i / 10 then gives each
        // exported symbol its own, up to 5001.
        if (i % 10 == 0)
            builder.exported(static_cast<uint16_t>(2 + i / 10), 1, i * spacing, name);
        else
            builder.local(1, i * spacing, name);
    }
    const RunResult r = run_object(builder.end().build());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string body = section_body(r.out, ".data");
    // Searching backwards from position 0 can match only at the start, so this checks how the body
    // begins. The highest multiple of ten below 50,000 is 49,990, and XDEF lines come newest
    // first.
    ASSERT_EQ(body.rfind("\tXDEF\ts49990\n\tXDEF\ts49980\n", 0), 0u);

    size_t xdef_lines = 0, empty_lines = 0, label_lines = 0, dw_lines = 0, other_lines = 0;
    size_t hex_items = 0, patched_items = 0, longest = 0;
    size_t line_start = 0;
    // The last line has no newline, so its end is set to `body.size()`; the next start is then one
    // past that, which ends the loop.
    while (line_start <= body.size()) {
        size_t line_end = body.find('\n', line_start);
        if (line_end == std::string::npos) line_end = body.size();
        const std::string_view line(body.data() + line_start, line_end - line_start);
        longest = std::max(longest, line.size());
        if (line.empty()) {
            ++empty_lines;
        } else if (line.starts_with("\tXDEF\t")) {
            ++xdef_lines;
        } else if (line.ends_with(":")) {
            ++label_lines;
        } else if (line.starts_with("\tDW\t")) {
            ++dw_lines;
            for (size_t item = 4; item < line.size();) {
                size_t comma = line.find(',', item);
                if (comma == std::string_view::npos) comma = line.size();
                const std::string_view text = line.substr(item, comma - item);
                // The name is as wide as a hex item, so the text decides. An item that fits
                // neither form is left uncounted and makes the total below fall short.
                if (text == patched)
                    ++patched_items;
                else if (text.size() == 9 && text[0] == '$')
                    ++hex_items;
                item = comma + 1;
            }
        } else {
            ++other_lines;
        }
        line_start = line_end + 1;
    }
    // The last symbol stands at 49,999 * 80 = 3,999,920, which leaves 194,384 bytes or 48,596
    // words after it.
    constexpr uint32_t words_after_last = (size - (symbol_count - 1) * spacing) / 4;
    EXPECT_EQ(xdef_lines, symbol_count / 10);
    // one before each exported label, and the one between the XDEF lines
    // and the first line of the listing
    EXPECT_EQ(empty_lines, symbol_count / 10 + 1);
    EXPECT_EQ(label_lines, symbol_count);
    // Each symbol but the last heads four lines, 199,996 in all; the words after the last one
    // round up to 8,100 lines of six.
    EXPECT_EQ(dw_lines, (symbol_count - 1) * 4 + (words_after_last + 5) / 6);
    // The size and the spacing are multiples of four and there is no space past the bytes, so no
    // DH, DB or DSB line may appear.
    EXPECT_EQ(other_lines, 0u);
    EXPECT_EQ(patched_items, size / chunk);
    // The sum must equal the number of words in the section, so a word lost or listed twice at a
    // chunk edge would show here.
    EXPECT_EQ(hex_items + patched_items, size / 4);
    // That is 4 characters for the tabs and "DW", six items of 9 and five commas: 63.
    EXPECT_EQ(longest, 4 + 6 * 9 + 5u);  // six items to a line at most
}

}  // namespace
}  // namespace tandrel::test
