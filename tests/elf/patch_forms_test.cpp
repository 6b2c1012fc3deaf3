// Every patch form, converted and linked by the real GNU ld at two
// placements of the sections, against the bytes the format's linker writes:
//   16: the word V           74: (V >> 2) & 0x3FFFFFF
//   82: ((V + 0x8000) >> 16)  84, 30, 26: V & 0xFFFF
//   100: (V - gp) & 0xFFFF
// where V is the patch expression's value once everything has an address.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "cross_tools.hpp"
#include "elf/convert.hpp"
#include "elf_file.hpp"
#include "object_builder.hpp"
#include "support/error.hpp"

namespace tandrel {
namespace {

using test::Bytes;
namespace ex = test::ex;

// Addresses the link chose, read back from the linked program.
struct Placed {
    // Filled from the linked program's symbol table by link(), so a case reads where ld really put
    // a symbol, whatever the script asked for.
    std::map<std::string, uint32_t> symbols;
    // Stays 0 until link() copies the address of _gp here. Only patch type 100 uses it, in
    // written().
    uint32_t gp = 0;
    // std::map::at throws on an unknown name, so a misspelt or dropped symbol stops the test
    // instead of being compared as address 0.
    uint32_t at(const std::string& name) const { return symbols.at(name); }
};

// One patch with the means to predict its result. A case's index in the selected table is also its
// word's index in .text, so the order of the table decides every offset.
struct Case {
    const char* what;  // cases starting with "*" need explicit addends (RELA)
    // Selects the branch of written() that computes the expected bits, and is passed unchanged to
    // the builder's patch().
    uint8_t type;
    // Bits outside the patched field must come through the link unchanged. Some whole-word cases
    // start from 0xFFFFFFFF rather than 0, so old contents that leaked into the result would show.
    uint32_t word;  // the instruction or data word the patch lands in
    Bytes expr;
    // Called once per placement, after the link, because no address is known while the table is
    // built. It computes V in plain 32-bit arithmetic, without going through the converter.
    std::function<uint32_t(const Placed&)> value;  // V
};

// Section numbers and symbol ids of the object under test.
constexpr uint16_t text = 1, data = 2, sdata = 3;
// These ids must match the external() calls of each test's builder. The cases also use ids 13 to
// 16, which object_under_test exports as data_sym, local_fn, sdata_sym and odd_place.
constexpr uint16_t ext_fn = 1, ext_data = 2, ext_small = 3;

// Short names keep each expression of the tables below on one line. An id is not checked here: the
// refusal table passes the undeclared id 9 on purpose.
Bytes sym(uint16_t id) { return ex::symbol(id); }
Bytes k(uint32_t v) { return ex::constant(v); }
Bytes base(uint16_t section) { return ex::sectbase(section); }

// Instruction words whose immediate or target field is zero, so whatever appears there after the
// link came from the patch. The load uses gp (register 28) as its base, as a gp-relative access
// needs.
constexpr uint32_t lui = 0x3C020000, addiu = 0x24420000, jal = 0x0C000000, lw_gp = 0x8F820000;

// Returns one shared table, built on the first call. Moving an entry changes which high and low
// halves stand near each other, and several cases exist only for that order: two high halves
// before their low halves, or a low half before its high half.
const std::vector<Case>& cases() {
    // Some values rest on the layout in object_under_test. data_sym lies at .data+0x40, so
    // subtracting the section base leaves 0x40 wherever ld puts .data. odd_place lies at
    // .text+0x1E, so adding 2 gives 0x20, a multiple of 4. The jump to .text+0x42 ends up at
    // .text+0x40, because the field drops the two lowest bits.
    static const std::vector<Case> table = {
        {"word: an external symbol", 16, 0, sym(ext_data), [](const Placed& p) { return p.at("ext_data"); }},
        {"word: a section base plus an offset", 16, 0, ex::add(base(data), k(0x20)),
         [](const Placed& p) { return p.at("data_base") + 0x20; }},
        {"word: a large positive addend", 16, 0, ex::add(sym(ext_data), k(0x12345678)),
         [](const Placed& p) { return p.at("ext_data") + 0x12345678; }},
        {"word: a negative addend written as a subtraction", 16, 0, ex::sub(sym(ext_data), k(0x10)),
         [](const Placed& p) { return p.at("ext_data") - 0x10; }},
        {"word: a backward reference before its section", 16, 0, ex::sub(base(data), k(4)),
         [](const Placed& p) { return p.at("data_base") - 4; }},
        {"word: an exported symbol of the object", 16, 0, sym(13), [](const Placed& p) { return p.at("data_sym"); }},
        {"word: a difference within one section is a constant", 16, 0xFFFFFFFF,
         ex::sub(ex::add(base(data), k(0x48)), base(data)), [](const Placed&) { return 0x48u; }},
        {"word: a symbol less its section base is a constant", 16, 0, ex::sub(sym(13), base(data)),
         [](const Placed&) { return 0x40u; }},
        {"word: (end - start) / 4 of one object's section", 16, 0,
         ex::div(ex::sub(ex::add(base(data), k(0x40)), base(data)), k(4)), [](const Placed&) { return 0x10u; }},
        {"jump: an external function", 74, jal, sym(ext_fn), [](const Placed& p) { return p.at("ext_fn"); }},
        {"jump: an external function plus 8", 74, jal, ex::add(sym(ext_fn), k(8)),
         [](const Placed& p) { return p.at("ext_fn") + 8; }},
        {"jump: forward in its own section", 74, jal, ex::add(base(text), k(0x40)),
         [](const Placed& p) { return p.at("text_base") + 0x40; }},
        {"jump: to the start of its own section", 74, jal, base(text),
         [](const Placed& p) { return p.at("text_base"); }},
        {"jump: an exported function", 74, jal, sym(14), [](const Placed& p) { return p.at("local_fn"); }},
        {"jump: a place not on a word, within an aligned section", 74, jal, ex::add(base(text), k(0x42)),
         [](const Placed& p) { return p.at("text_base") + 0x42; }},
        {"jump: a symbol off the word plus 2, a place on the word", 74, jal, ex::add(sym(16), k(2)),
         [](const Placed& p) { return p.at("odd_place") + 2; }},
        {"high half: a section base plus an offset", 82, lui, ex::add(base(data), k(0x20)),
         [](const Placed& p) { return p.at("data_base") + 0x20; }},
        {"low half: its partner", 84, addiu, ex::add(base(data), k(0x20)),
         [](const Placed& p) { return p.at("data_base") + 0x20; }},
        {"high half with a carry, its low half further on", 82, lui, ex::add(sym(ext_data), k(0x9000)),
         [](const Placed& p) { return p.at("ext_data") + 0x9000; }},
        {"a second high half of that address", 82, lui, ex::add(sym(ext_data), k(0x9000)),
         [](const Placed& p) { return p.at("ext_data") + 0x9000; }},
        {"low half of ext_data + 0x9000", 84, addiu, ex::add(sym(ext_data), k(0x9000)),
         [](const Placed& p) { return p.at("ext_data") + 0x9000; }},
        {"a second low half of that address", 84, addiu, ex::add(sym(ext_data), k(0x9000)),
         [](const Placed& p) { return p.at("ext_data") + 0x9000; }},
        {"a low half before its high half", 84, addiu, ex::sub(sym(ext_data), k(0x8000)),
         [](const Placed& p) { return p.at("ext_data") - 0x8000; }},
        {"the high half after it", 82, lui, ex::sub(sym(ext_data), k(0x8000)),
         [](const Placed& p) { return p.at("ext_data") - 0x8000; }},
        {"high half of a large addend", 82, lui, ex::add(sym(ext_data), k(0x12348000)),
         [](const Placed& p) { return p.at("ext_data") + 0x12348000; }},
        {"its low half", 84, addiu, ex::add(sym(ext_data), k(0x12348000)),
         [](const Placed& p) { return p.at("ext_data") + 0x12348000; }},
        {"*a high half with no low half at all", 82, lui, ex::add(sym(ext_fn), k(0x7FFC)),
         [](const Placed& p) { return p.at("ext_fn") + 0x7FFC; }},
        {"a low half alone", 84, addiu, ex::add(base(text), k(0x10)),
         [](const Placed& p) { return p.at("text_base") + 0x10; }},
        {"gp-relative: an external small datum", 100, lw_gp, sym(ext_small),
         [](const Placed& p) { return p.at("ext_small"); }},
        {"gp-relative: the object's small data plus 4", 100, lw_gp, ex::add(base(sdata), k(4)),
         [](const Placed& p) { return p.at("sdata_base") + 4; }},
        {"gp-relative: an addend beyond 32 KB of the section base", 100, lw_gp, ex::add(base(sdata), k(0x9000)),
         [](const Placed& p) { return p.at("sdata_base") + 0x9000; }},
        {"gp-relative: a negative addend", 100, lw_gp, ex::sub(sym(15), k(8)),
         [](const Placed& p) { return p.at("sdata_sym") - 8; }},
        {"low half as is: (sym & $FFFF) + 4", 30, addiu, ex::add(ex::and_(sym(ext_data), k(0xFFFF)), k(4)),
         [](const Placed& p) { return (p.at("ext_data") & 0xFFFF) + 4; }},
        {"low half as is: a section base", 30, addiu, ex::and_(ex::add(base(data), k(0x30)), k(0xFFFF)),
         [](const Placed& p) { return (p.at("data_base") + 0x30) & 0xFFFF; }},
        {"*high half without carry: sym >> 16", 26, lui, ex::shr(sym(ext_data), k(16)),
         [](const Placed& p) { return p.at("ext_data") >> 16; }},
        {"*high half without carry of a far address", 26, lui, ex::shr(ex::add(base(data), k(0x18000)), k(16)),
         [](const Placed& p) { return (p.at("data_base") + 0x18000) >> 16; }},
        {"*jump: before its section's start", 74, jal, ex::sub(base(text), k(8)),
         [](const Placed& p) { return p.at("text_base") - 8; }},
        {"*jump: off the word, rounding down before its section's start", 74, jal, ex::sub(base(text), k(2)),
         [](const Placed& p) { return p.at("text_base") - 2; }},
        {"*jump: an exported function plus 128 MB", 74, jal, ex::add(sym(14), k(0x08000000)),
         [](const Placed& p) { return p.at("local_fn") + 0x08000000; }},
        {"word: the low half of an address, the upper half zero", 16, 0xFFFFFFFF, ex::and_(sym(ext_data), k(0xFFFF)),
         [](const Placed& p) { return p.at("ext_data") & 0xFFFF; }},
        {"*word: sym >> 16, the upper half zero", 16, 0xFFFFFFFF, ex::shr(sym(ext_data), k(16)),
         [](const Placed& p) { return p.at("ext_data") >> 16; }},
        {"*high half without carry, plus one", 26, lui, ex::add(ex::shr(ex::add(sym(ext_data), k(0xC000)), k(16)), k(1)),
         [](const Placed& p) { return ((p.at("ext_data") + 0xC000) >> 16) + 1; }},
    };
    return table;
}

// The expected word, worked out from V alone and independently of the converter's relocations.
// Each branch keeps the bits of `word` that its patch type leaves untouched; type 16 replaces them
// all.
uint32_t written(uint8_t type, uint32_t word, uint32_t v, uint32_t gp) {
    switch (type) {
        case 16: return v;
        // For V = 0x80010042 the shift gives 0x20004010 and the mask leaves 0x4010, so a jal
        // becomes 0x0C004010. The top four address bits are lost here, since the processor takes
        // them from the jump's own location.
        case 74: return (word & 0xFC000000) | ((v >> 2) & 0x03FFFFFF);
        // Adding 0x8000 makes up for the sign extension of the low half. For V = 0x80029100 the
        // high half is 0x8003, and the low half 0x9100 counts as -0x6F00, which leads back to
        // 0x80029100.
        case 82: return (word & 0xFFFF0000) | (((v + 0x8000) >> 16) & 0xFFFF);
        // The difference may be negative and wraps to 16 bits. With gp 0x7FF0 above the start of
        // .sdata, the datum at .sdata+4 gives 4 - 0x7FF0 = -0x7FEC, stored as 0x8014.
        case 100: return (word & 0xFFFF0000) | ((v - gp) & 0xFFFF);
        // Types 84, 30 and 26 share this branch. For 26 the shift by 16 is already part of the
        // expression, so V arrives as the high half itself and gets no carry added.
        default: return (word & 0xFFFF0000) | (v & 0xFFFF);
    }
}

// A REL relocation keeps its addend in the patched field. A lui has room for 16 bits only, so the
// rest of the addend has to come from a matching low half; a high half without one needs the
// addend stored in the relocation. The star stays in the name that a failure prints.
bool needs_rela(const Case& c) { return c.what[0] == '*'; }

// The cases of one run: all of them, or those that REL expresses.
std::vector<Case> selected(bool with_rela) {
    // Leaving cases out moves the later ones to lower offsets, so a caller must use the same
    // returned table both to build the object and to check the link.
    std::vector<Case> out;
    for (const Case& c : cases())
        if (with_rela || !needs_rela(c)) out.push_back(c);
    return out;
}

// The object under test: one word per case in .text (split over two
// chunks of section bytes, as the assembler writes long sections), data,
// and small data big enough for a far gp-relative addend.
Bytes object_under_test(const std::vector<Case>& table) {
    // The section numbers and symbol ids declared here are the ones the cases' expressions name,
    // so both have to change together.
    test::ObjectBuilder b;
    b.cpu().file_name(1, "forms.s");
    b.section_def(text, ".text", 0, 8).section_def(data, ".data", 0, 8).section_def(sdata, ".sdata", 0, 8);
    b.external(ext_fn, "ext_fn").external(ext_data, "ext_data").external(ext_small, "ext_small");
    // With all 42 cases each chunk gets 21 words; with the 34 that REL expresses, 17. An odd count
    // would put the extra case in the second chunk.
    const size_t half = table.size() / 2;
    b.section(text);
    // A patch offset counts from the start of its chunk, not of the section, hence i - from. Of 42
    // cases, number 21 is patched at offset 0 of the second chunk, yet its word lies at
    // .text+0x54. The words go in before the patches that refer to them.
    for (size_t part = 0; part < 2; ++part) {
        const size_t from = part == 0 ? 0 : half;
        const size_t to = part == 0 ? half : table.size();
        std::vector<uint32_t> words;
        for (size_t i = from; i < to; ++i) words.push_back(table[i].word);
        b.words(words);
        for (size_t i = from; i < to; ++i) b.patch(table[i].type, uint16_t((i - from) * 4), table[i].expr);
    }
    b.words({0, 0, 0, 0, 0, 0, 0, 0});  // room for the jumps' targets
    // 64 words make 0x100 bytes, enough to hold the offsets 0x20 to 0x48 that the cases add to the
    // section base.
    b.section(data).words(std::vector<uint32_t>(64, 0x11111111));
    // The section is 0xA010 bytes long, so offset 0x9000 falls inside it. That offset is too large
    // for a signed 16-bit addend, but the address is only 0x1010 above gp, so the linked result
    // still fits.
    b.section(sdata).words({1, 2, 3, 4}).space(0xA000);
    // The three base symbols sit at offset 0 so that the tests can find the object's sections in
    // the linked program. The linker script also names text_base as its entry point.
    b.exported(10, text, 0, "text_base").exported(11, data, 0, "data_base").exported(12, sdata, 0, "sdata_base");
    b.exported(13, data, 0x40, "data_sym").exported(14, text, 8, "local_fn").exported(15, sdata, 0x20, "sdata_sym");
    // Deliberately off a word boundary: a jump to this symbol is valid only together with the
    // addend 2.
    b.exported(16, text, 0x1E, "odd_place");
    return b.end().build();
}

// What the object refers to, in an object of the GNU assembler's.
constexpr const char* other_source = R"(
    .text
    .globl ext_fn
ext_fn: nop
    nop
    .data
    .globl ext_data
ext_data: .word 1, 2, 3, 4
    .section .sdata,"aw"
    .globl ext_small
ext_small: .word 5
)";

// Only .text and .data get fixed addresses. Small data follows .data, so _gp moves along with
// data_at. Setting _gp 0x7FF0 past the start of .sdata lets signed 16-bit offsets reach from that
// start to almost 64 KB beyond it.
std::string script(uint32_t text_at, uint32_t data_at) {
    // snprintf cuts off what does not fit, so a longer script needs a larger buffer.
    char s[1024];
    std::snprintf(s, sizeof s,
                  "ENTRY(text_base)\nSECTIONS {\n . = 0x%X;\n .text : { *(.text) }\n . = 0x%X;\n"
                  " .data : { *(.data) }\n .sdata : { _gp = . + 0x7FF0; *(.sdata) }\n .sbss : { *(.sbss) *(.scommon) }\n"
                  " .bss : { *(.bss) *(COMMON) }\n /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.pdr) *(.gnu.attributes) *(.comment) }\n}\n",
                  text_at, data_at);
    return s;
}

// Assembles the partner object once per test; link() can then run several times with different
// addresses, overwriting its files in the test's directory.
class PatchForms : public ::testing::Test {
protected:
    // A skip or a failed assertion here also keeps the test body from running, so the tests may
    // rely on the tools and on other.o being there.
    void SetUp() override {
        tools = test::find_cross_tools();
        if (!tools.found()) GTEST_SKIP() << "GNU cross tools for mipsel not found (" << tools.missing << ")";
        test::write_file(dir / "other.s", std::string_view(other_source));
        // Takes the assembler from the same toolchain by replacing the last two letters of the
        // linker's path: mipsel-linux-gnu-ld becomes mipsel-linux-gnu-as. The path must therefore
        // end in "ld".
        const std::string as = tools.ld.substr(0, tools.ld.size() - 2) + "as";
        auto assembled = test::run_command({as, "-march=r3000", "-mabi=32", "-G8", "-o", (dir / "other.o").string(),
                                            (dir / "other.s").string()});
        ASSERT_EQ(assembled.status, 0) << assembled.err;
    }

    // The converted object linked with the other one, text and data at the
    // addresses given; the program's bytes, and its symbols.
    struct Linked {
        std::vector<uint8_t> bytes;
        test::elf::File program;
        Placed placed;
        // Takes an absolute address, not an offset. The section must exist in the program and hold
        // all four bytes from that address on; neither is checked here.
        uint32_t word(const char* section, uint32_t address) const {
            const test::elf::Section* s = program.find(section);
            const uint8_t* p = s->bytes.data() + (address - s->addr);
            // Puts the little-endian bytes together without depending on the host's byte order.
            // Widening to uint32_t first keeps a top byte of 0x80 or more from being shifted into
            // the sign bit of an int.
            return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
        }
    };

    // Returns nothing because ASSERT_EQ needs a void function, so the result goes into `out`. A
    // fatal failure ends only this function: callers have to test HasFatalFailure() before they
    // read `out`.
    void link(const std::vector<uint8_t>& object, uint32_t text_at, uint32_t data_at, Linked& out) {
        test::write_file(dir / "forms.o", object);
        test::write_file(dir / "link.ld", script(text_at, data_at));
        // forms.o comes first so that its part of each section precedes that of other.o. This puts
        // data_base at the start of .data, and ext_data after the object's own data.
        auto linked = test::run_command({tools.ld, "-T", (dir / "link.ld").string(), "-o", (dir / "out").string(),
                                         (dir / "forms.o").string(), (dir / "other.o").string()});
        ASSERT_EQ(linked.status, 0) << linked.err;
        // ld can warn about a relocation and still exit with 0, so any message at all fails the
        // test.
        EXPECT_EQ(linked.err, "") << "ld warned";
        out.bytes = test::read_file(dir / "out");
        out.program = test::elf::read_file(out.bytes, "linked program");
        // Names are the keys, so if several symbols share one, the last in the table wins. The
        // tests look up only names that the two objects or the script define once.
        for (const auto& sym : out.program.symbols) out.placed.symbols[sym.name] = sym.value;
        out.placed.gp = out.placed.at("_gp");
    }

    test::CrossTools tools;
    test::TempDir dir;
};

// With a lone high half or a high half without carry among them, the
// relocations need explicit addends (RELA); without, they are REL.
class PatchFormsLinked : public PatchForms, public ::testing::WithParamInterface<bool> {};

// Builds and converts the object once, then links the same bytes at both placements, so a constant
// that was right for one set of addresses only would fail at the other.
TEST_P(PatchFormsLinked, EachFormLinksToTheBytesItsPatchWrites) {
    const bool with_rela = GetParam();
    const std::vector<Case> table = selected(with_rela);
    const ElfObject converted = convert_object(object_under_test(table), ElfOptions{});
    const test::elf::File object = test::elf::read_file(converted.bytes, "converted object");
    // Makes sure that the run exercises the relocation kind it is named for; otherwise both runs
    // could pass with the same kind.
    ASSERT_NE(object.find(with_rela ? ".rela.text" : ".rel.text"), nullptr);
    EXPECT_EQ(object.flags, 0x1001u);

    // The second placement puts .data below .text and 16 bytes short of a 64 KB boundary, so small
    // offsets change the high half. For .data+0x18000 the shifted address is 0x8003 at the first
    // placement, one above the base's 0x8002, but 0x8019 at the second, two above 0x8017.
    const std::pair<uint32_t, uint32_t> placements[] = {{0x80010000, 0x80020000}, {0x80400000, 0x8017FFF0}};
    for (const auto& [text_at, data_at] : placements) {
        SCOPED_TRACE("text at " + std::to_string(text_at) + ", data at " + std::to_string(data_at));
        // A new object for each placement, so no address of the previous link can stand in for a
        // missing symbol.
        Linked linked;
        link(converted.bytes, text_at, data_at, linked);
        if (HasFatalFailure()) return;
        for (size_t i = 0; i < table.size(); ++i) {
            const Case& c = table[i];
            // Case i is the i-th word from text_base even across the two chunks, because they join
            // without a gap.
            const uint32_t got = linked.word(".text", linked.placed.at("text_base") + uint32_t(4 * i));
            EXPECT_EQ(got, written(c.type, c.word, c.value(linked.placed), linked.placed.gp)) << c.what;
        }
    }
}

// A table of half words (`sym&$ffff`, low halves): patches of 16-bit
// fields two bytes apart write bytes of their own, and link exactly.
TEST_F(PatchForms, HalfWordsTwoBytesApartLinkExactly) {
    struct Half {
        uint8_t type;
        Bytes expr;
        // May return more than 16 bits: the comparison below masks it, which is why the type 30
        // entries leave out the `& 0xFFFF` of their expressions.
        std::function<uint32_t(const Placed&)> value;
    };
    const Half halves[] = {
        {30, ex::and_(sym(ext_data), k(0xFFFF)), [](const Placed& p) { return p.at("ext_data"); }},
        {30, ex::add(ex::and_(sym(ext_data), k(0xFFFF)), k(8)), [](const Placed& p) { return p.at("ext_data") + 8; }},
        {84, ex::add(base(data), k(0x20)), [](const Placed& p) { return p.at("data_base") + 0x20; }},
        {84, ex::add(sym(ext_data), k(0x9000)), [](const Placed& p) { return p.at("ext_data") + 0x9000; }},
        {26, ex::shr(sym(ext_data), k(16)), [](const Placed& p) { return p.at("ext_data") >> 16; }},
        {30, ex::and_(sym(ext_fn), k(0xFFFF)), [](const Placed& p) { return p.at("ext_fn"); }},
    };
    test::ObjectBuilder b;
    b.cpu().section_def(text, ".text", 0, 8).section_def(data, ".data", 0, 8).section_def(sdata, ".sdata", 0, 8);
    b.external(ext_fn, "ext_fn").external(ext_data, "ext_data").external(ext_small, "ext_small");
    b.section(text).words({0, 0});
    // The six half words fill the first 12 bytes, that is three words. The fourth word has no
    // patch and shows whether a write ran past the table.
    b.section(data).words({0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555, 0x66666666});
    // Entries 0 and 1 share the first word, 2 and 3 the second, 4 and 5 the third, so each patch
    // has a neighbour in its word that it must leave alone.
    for (size_t i = 0; i < std::size(halves); ++i) b.patch(halves[i].type, uint16_t(2 * i), halves[i].expr);
    b.exported(10, text, 0, "text_base").exported(11, data, 0, "data_base");
    const ElfObject converted = convert_object(b.end().build(), ElfOptions{});

    Linked linked;
    link(converted.bytes, 0x80010000, 0x80020000, linked);
    if (HasFatalFailure()) return;
    const uint32_t at = linked.placed.at("data_base");
    for (size_t i = 0; i < std::size(halves); ++i) {
        const uint32_t offset = uint32_t(2 * i);
        // Reads the aligned word around the half word and shifts the wanted half down. Offset 6
        // reads the word at 4 and shifts by 16; offset 8 reads the word at 8 and does not shift.
        const uint32_t got = linked.word(".data", at + (offset & ~3u)) >> (8 * (offset & 2));
        // For an even entry the upper half of `got` still holds its neighbour, so both sides are
        // cut to 16 bits.
        EXPECT_EQ(got & 0xFFFF, halves[i].value(linked.placed) & 0xFFFF) << "half word " << i;
    }
    EXPECT_EQ(linked.word(".data", at + 12), 0x44444444u) << "the word after the table stays";

    // A word and a half word that share bytes are still two writers of one place.
    test::ObjectBuilder clash;
    // The type 16 patch covers bytes 0 to 3 and the type 84 patch bytes 2 and 3, so the two
    // overlap. The conversion itself has to refuse this, before any link.
    clash.section_def(data, ".data", 0, 4).external(ext_data, "ext_data");
    clash.section(data).words({0, 0}).patch(16, 0, sym(ext_data)).patch(84, 2, sym(ext_data)).end();
    try {
        convert_object(clash.build(), ElfOptions{});
        ADD_FAILURE() << "converted";
    } catch (const InputError& e) {
        // The message gives the start of the shared word, 0x0, not the half word's own offset 2.
        EXPECT_EQ(e.message, "section .data: two patches write the word at offset 0x0");
    }
}

// Bool() runs the test with false, then true; the lambda turns these into the readable suffixes
// Rel and Rela.
INSTANTIATE_TEST_SUITE_P(RelAndRela, PatchFormsLinked, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "Rela" : "Rel"; });

// Expressions that no ELF relocation expresses are refused with the
// section, the offset and the expression named.
TEST(PatchRefusals, NameTheSectionTheOffsetAndTheExpression) {
    struct Refusal {
        uint8_t type;
        Bytes expr;
        // Compared in full, so a change to the converter's wording or to the way it prints
        // expressions has to be made here too.
        const char* message;
    };
    // Several entries are near misses of forms that link above. An addend of 0x9000 works on the
    // object's own .sdata base but not on the external ext_small, and a jump to symbol plus 2
    // works for odd_place, whose offset is known, but not for ext_fn. Adding 4 to a masked address
    // works in a type 30 field but not in a whole word.
    const Refusal refusals[] = {
        {16, ex::add(ex::sectstart(data), k(4)),
         "section .text, offset 0x4: patch type 16 of (sectstart(.data) + $4) cannot be converted: it needs where a "
         "whole linked section starts or ends, which only the final link knows"},
        {16, ex::div(sym(ext_data), k(4)),
         "section .text, offset 0x4: patch type 16 of (ext_data / $4) cannot be converted: it divides an address"},
        {16, ex::add(sym(ext_data), sym(ext_fn)),
         "section .text, offset 0x4: patch type 16 of (ext_data + ext_fn) cannot be converted: it needs a sum or "
         "difference of addresses that only the link knows"},
        {100, ex::add(sym(ext_small), k(0x9000)),
         "section .text, offset 0x4: patch type 100 of (ext_small + $9000) cannot be converted: a gp-relative addend "
         "beyond 32 KB of a symbol that only the link places"},
        {74, ex::add(sym(ext_fn), k(0x08000000)),
         "section .text, offset 0x4: patch type 74 of (ext_fn + $8000000) cannot be converted: a jump's addend beyond "
         "128 MB of a symbol that only the link places"},
        {74, ex::add(sym(ext_fn), k(2)),
         "section .text, offset 0x4: patch type 74 of (ext_fn + $2) cannot be converted: it jumps to an address that "
         "is not a multiple of 4"},
        {16, ex::add(ex::and_(sym(ext_data), k(0xFFFF)), k(4)),
         "section .text, offset 0x4: patch type 16 of ((ext_data & $FFFF) + $4) cannot be converted: a whole word can "
         "hold the low half of an address only with nothing added"},
        {82, ex::and_(sym(ext_data), k(0xFFFF)),
         "section .text, offset 0x4: patch type 82 of (ext_data & $FFFF) cannot be converted: only a low-half patch "
         "can take the low half of an address"},
        {16, ex::add(ex::shr(sym(ext_data), k(16)), k(1)),
         "section .text, offset 0x4: patch type 16 of ((ext_data >> $10) + $1) cannot be converted: a whole word can "
         "hold a shifted address only with nothing added"},
        {16, sym(9), "section .text, offset 0x4: patch type 16 of symbol 9 cannot be converted: symbol id 9 is not defined"},
        {16, ex::div(k(8), k(0)),
         "section .text, offset 0x4: patch type 16 of ($8 / $0) cannot be converted: it divides by zero"},
    };
    for (const Refusal& r : refusals) {
        // A new builder for each entry, so a refusal can come only from its single patch.
        test::ObjectBuilder b;
        b.section_def(text, ".text", 0, 4).section_def(data, ".data", 0, 4).section_def(sdata, ".sdata", 0, 4);
        b.external(ext_fn, "ext_fn").external(ext_data, "ext_data").external(ext_small, "ext_small");
        // The patch goes on the second word, so the offset 0x4 in every message is a real position
        // and not a default of zero.
        b.section(text).words({0, 0}).patch(r.type, 4, r.expr).end();
        try {
            convert_object(b.build(), ElfOptions{});
            // Reached only when the conversion succeeds. It records the failure without throwing,
            // so the remaining entries are still tried.
            ADD_FAILURE() << "converted: " << r.message;
        } catch (const InputError& e) {
            EXPECT_EQ(e.message, r.message);
        }
    }
}

}  // namespace
}  // namespace tandrel
