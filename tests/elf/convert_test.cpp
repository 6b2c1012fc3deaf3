// The ELF object one LNK object becomes: sections, symbols, commons, debug
// records, and what the reader refuses.

#include <gtest/gtest.h>

#include "cross_tools.hpp"
#include "damaged_objects.hpp"
#include "elf/convert.hpp"
#include "elf_file.hpp"
#include "object_builder.hpp"
#include "support/error.hpp"

namespace tandrel {
namespace {

using test::Bytes;
namespace ex = test::ex;
namespace elf = test::elf;

elf::File converted(const Bytes& object, const ElfOptions& options = {}) {
    static std::vector<std::vector<uint8_t>> keep;  // the file's views point into these
    keep.push_back(convert_object(object, options).bytes);
    return elf::read_file(keep.back(), "converted object");
}

const elf::Symbol& symbol(const elf::File& file, const std::string& name) {
    for (const elf::Symbol& s : file.symbols)
        if (s.name == name) return s;
    throw std::runtime_error("no symbol " + name);
}

std::string converting_error(const Bytes& object) {
    try {
        convert_object(object, ElfOptions{});
    } catch (const InputError& e) {
        return e.message;
    }
    return "converted";
}

// Names decide types and flags; the alignment byte of the section-name
// chunk the alignment; space alone makes NOBITS; a section the file never
// names is writable data, word-aligned, named after its number.
TEST(ElfSections, TypeFlagsAndAlignmentFollowTheNameAndTheChunk) {
    test::ObjectBuilder b;
    b.section_def(1, ".text", 0, 8).section(1).words({0, 0});
    b.section_def(2, ".rdata", 0, 16).section(2).words({1});
    b.section_def(3, ".sdata", 0, 4).section(3).words({2});
    b.section_def(4, ".sbss", 0, 4).section(4).space(12);
    b.section_def(5, ".bss", 0, 0).section(5).space(0x100000);
    b.section_def(6, ".text.init", 0, 4).section(6).words({3});
    b.section(9).bytes({1, 2, 3}).space(5);
    const elf::File file = converted(b.end().build());
    struct Expected {
        const char* name;
        uint32_t type, flags, align, size;
    };
    const Expected expected[] = {
        {".text", elf::sht_progbits, 0x6, 8, 8},        {".rdata", elf::sht_progbits, 0x2, 16, 4},
        {".sdata", elf::sht_progbits, 0x10000003, 4, 4}, {".sbss", elf::sht_nobits, 0x10000003, 4, 12},
        {".bss", elf::sht_nobits, 0x3, 1, 0x100000},     {".text.init", elf::sht_progbits, 0x6, 4, 4},
        {".lnk.9", elf::sht_progbits, 0x3, 4, 8},
    };
    for (const Expected& e : expected) {
        const elf::Section* s = file.find(e.name);
        ASSERT_NE(s, nullptr) << e.name;
        EXPECT_EQ(s->type, e.type) << e.name;
        EXPECT_EQ(s->flags, e.flags) << e.name;
        EXPECT_EQ(s->align, e.align) << e.name;
        EXPECT_EQ(s->size, e.size) << e.name;
    }
    const elf::Section* unnamed = file.find(".lnk.9");
    EXPECT_EQ(std::vector<uint8_t>(unnamed->bytes.begin(), unnamed->bytes.end()),
              (std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 0, 0}));
    EXPECT_NE(file.find(".note.GNU-stack"), nullptr);
    EXPECT_EQ(file.flags, 0x1001u);
}

// Exported symbols are global functions or objects sized to the next
// symbol or the section's end, or to their extent in the debug records;
// locals stay local; uses are undefined (weak on request); the file's name
// is the file symbol; every name is the file's, byte for byte.
TEST(ElfSymbols, KindsSizesAndNames) {
    test::ObjectBuilder b;
    b.file_name(1, "src/main.c").cpu();
    b.section_def(1, ".text", 0, 8).section(1).words(std::vector<uint32_t>(16, 0));
    b.section_def(2, ".data", 0, 8).section(2).words({1, 2, 3});
    b.exported(1, 1, 0, "main").exported(2, 1, 0x20, "helper").local(1, 0x10, "inner");
    b.exported(3, 2, 4, "table").local(2, 0, "\x7F" "odd name");
    b.external(4, "puts");
    b.function_start(1, 0x20, "helper").raw({56, 0x20, 0, 5, 0, 0, 0}).function_end(1, 0x2C);
    b.raw({82, 2, 0, 4, 0, 0, 0, 2, 0, 4, 0, 4, 0, 0, 0}).name("table");  // a variable's definition
    const elf::File file = converted(b.end().build());
    EXPECT_EQ(symbol(file, "src/main.c").type, elf::stt_file);
    struct Expected {
        const char* name;
        uint8_t binding, type;
        uint32_t value, size;
    };
    const Expected expected[] = {
        {"main", elf::stb_global, elf::stt_func, 0, 0x10},     // to "inner"
        {"inner", elf::stb_local, elf::stt_func, 0x10, 0x10},  // to "helper"
        {"helper", elf::stb_global, elf::stt_func, 0x20, 0xC}, // its debug extent
        {"table", elf::stb_global, elf::stt_object, 4, 8},     // to the section's end
        {"\x7F" "odd name", elf::stb_local, elf::stt_object, 0, 4},
        {"puts", elf::stb_global, elf::stt_notype, 0, 0},
    };
    for (const Expected& e : expected) {
        const elf::Symbol& s = symbol(file, e.name);
        EXPECT_EQ(s.binding, e.binding) << e.name;
        EXPECT_EQ(s.type, e.type) << e.name;
        EXPECT_EQ(s.value, e.value) << e.name;
        EXPECT_EQ(s.size, e.size) << e.name;
    }
    EXPECT_EQ(symbol(file, "puts").shndx, elf::shn_undef);
    ElfOptions weak;
    weak.weak_externals = true;
    EXPECT_EQ(symbol(converted(b.build(), weak), "puts").binding, elf::stb_weak);
    // Locals come before globals, as ELF wants.
    bool global_seen = false;
    for (const elf::Symbol& s : file.symbols) {
        if (s.binding != elf::stb_local) global_seen = true;
        EXPECT_FALSE(global_seen && s.binding == elf::stb_local) << s.name;
    }
}

// Two common blocks and a use of each; the .bss space stands before the
// blocks, or after them.
// Every record a debug build or a hand-written module holds is read by its
// layout: had one layout a byte too many or too few, the records after it
// would be misread. A local symbol (chunk 40) and a function extent of the
// second form (chunk 86) come through.
TEST(ElfReading, EveryRecordKindIsReadByItsLayout) {
    test::ObjectBuilder b;
    b.section_def(1, ".text", 0, 4).section(1).words(std::vector<uint32_t>(8, 0));
    b.raw({20, 1, 0, 3}).name("group");                                  // group symbol
    b.raw({50, 4, 0, 52, 8, 0, 2, 54, 12, 0, 3, 0});                     // line + 1, + n (u8), + n (u16)
    b.raw({56, 0, 0, 10, 0, 0, 0, 58, 4, 0, 11, 0, 0, 0, 1, 0, 60, 0, 0});  // set line, set line and file, end
    b.raw({78, 1, 0, 4, 0, 0, 0, 12, 0, 0, 0, 80, 1, 0, 8, 0, 0, 0, 13, 0, 0, 0});  // block start, end
    b.raw({84, 2, 0, 0, 0, 0, 0, 8, 0, 4, 0, 16, 0, 0, 0, 2, 0, 4, 0, 0, 0, 2, 0, 0, 0}).name("tag").name("grid");
    b.raw({86, 1, 0, 0x10, 0, 0, 0, 1, 0, 20, 0, 0, 0, 29, 0, 8, 0, 0, 0, 31, 0, 0, 0, 0, 0x80, 0xFC, 0xFF,
           0xFF, 0xFF, 1, 0, 0, 0, 2, 0, 0, 0});
    b.name("second_form").function_end(1, 0x1C, 30);
    b.raw({40, 1, 0, 0x10, 0, 0, 0}).name("very_local");
    b.exported(1, 1, 0x10, "after_them");
    const elf::File file = converted(b.end().build());
    EXPECT_EQ(symbol(file, "very_local").binding, elf::stb_local);
    EXPECT_EQ(symbol(file, "after_them").value, 0x10u);
    EXPECT_EQ(symbol(file, "after_them").size, 0xCu) << "the extent from the second form of function start";
}

Bytes object_with_commons(bool space_after_blocks = true) {
    test::ObjectBuilder b;
    b.section_def(1, ".text", 0, 4).section_def(2, ".bss", 0, 4).section_def(3, ".sbss", 0, 4);
    if (!space_after_blocks) b.section(2).space(8);
    b.reserved(1, 2, 0x40, "big_block").reserved(2, 3, 4, "small_block");
    b.section(1).words({0x3C020000, 0x8F820000, 0x24420000}).patch(82, 0, ex::symbol(1)).patch(100, 4, ex::symbol(2));
    b.patch(84, 8, ex::symbol(1));
    if (space_after_blocks) b.section(2).space(8);
    return b.end().build();
}

// Common blocks are ELF commons of their size (small data ones in the
// small common section, so gp reaches them), or, with --commons=bss,
// definitions where the listing places them.
TEST(ElfCommons, AsCommonsOrAsDefinitions) {
    const elf::File commons = converted(object_with_commons());
    EXPECT_EQ(symbol(commons, "big_block").shndx, elf::shn_common);
    EXPECT_EQ(symbol(commons, "big_block").size, 0x40u);
    EXPECT_EQ(symbol(commons, "small_block").shndx, elf::shn_mips_scommon);
    EXPECT_EQ(commons.find(".bss")->size, 0x48u) << "a block with space after it keeps its room";
    EXPECT_EQ(converted(object_with_commons(false)).find(".bss")->size, 8u) << "blocks at the end take none";

    ElfOptions bss;
    bss.commons = CommonsAs::Bss;
    const elf::File placed = converted(object_with_commons(), bss);
    const elf::Section* bss_section = placed.find(".bss");
    EXPECT_EQ(bss_section->size, 0x48u);
    EXPECT_EQ(symbol(placed, "big_block").value, 0u);
    EXPECT_EQ(symbol(placed, "big_block").size, 0x40u);
    EXPECT_EQ(placed.sections[symbol(placed, "big_block").shndx].name, ".bss");
    EXPECT_EQ(placed.sections[symbol(placed, "small_block").shndx].name, ".sbss");
}

// With --commons=bss, blocks are defined in whole words, as the format's
// linker places them: after three bytes of space, a block lands on the
// next word; a block in a hole off the word moves after the section's
// bytes and space; blocks already on words stay where the listing shows them.
TEST(ElfCommons, DefinedInWholeWords) {
    ElfOptions bss;
    bss.commons = CommonsAs::Bss;
    test::ObjectBuilder after_three;
    after_three.section_def(1, ".bss", 0, 4).section(1).space(3);
    after_three.reserved(1, 1, 4, "counter").reserved(2, 1, 2, "flags").reserved(3, 1, 4, "total");
    const elf::File placed = converted(after_three.end().build(), bss);
    EXPECT_EQ(symbol(placed, "counter").value, 4u);
    EXPECT_EQ(symbol(placed, "flags").value, 8u);
    EXPECT_EQ(symbol(placed, "total").value, 12u);
    EXPECT_EQ(placed.find(".bss")->size, 16u);

    test::ObjectBuilder in_a_hole;
    in_a_hole.section_def(1, ".bss", 0, 4).section(1).space(2);
    in_a_hole.reserved(1, 1, 4, "odd_hole").reserved(2, 1, 4, "even_hole");
    in_a_hole.section(1).space(6);
    const elf::File holes = converted(in_a_hole.end().build(), bss);
    EXPECT_EQ(holes.find(".bss")->size, 0x18u);
    EXPECT_EQ(symbol(holes, "odd_hole").value, 0x10u);
    EXPECT_EQ(symbol(holes, "even_hole").value, 0x14u);
}

// A section of the object named as one of ELF's own (the register-usage
// record, notes, relocations, ...) keeps its bytes under ".lnk" and its
// name; names that only begin like them stay as they are. ld then keeps its
// bytes, where it would have written gp over a second .reginfo.
TEST(ElfSections, NamesOfElfsOwnAreKeptApart) {
    const char* names[][2] = {
        {".reginfo", ".lnk.reginfo"}, {".MIPS.abiflags", ".lnk.MIPS.abiflags"}, {".note.tag", ".lnk.note.tag"},
        {".rel.data", ".lnk.rel.data"}, {".gnu.attributes", ".lnk.gnu.attributes"}, {".symtab", ".lnk.symtab"},
        {".debug_info", ".lnk.debug_info"}, {".release", ".release"}, {".gotcha", ".gotcha"},
        {".data.reginfo", ".data.reginfo"},
    };
    test::ObjectBuilder b;
    for (uint16_t i = 0; i < std::size(names); ++i)
        b.section_def(uint16_t(i + 1), names[i][0], 0, 4).section(uint16_t(i + 1)).words({0x11111111u * (i + 1)});
    b.exported(1, 1, 0, "record");
    const Bytes object = b.end().build();
    const elf::File file = converted(object);
    for (uint16_t i = 0; i < std::size(names); ++i) {
        ASSERT_NE(file.find(names[i][1]), nullptr) << names[i][0];
        EXPECT_EQ(file.find(names[i][1])->bytes.size(), 4u) << names[i][0];
    }
    size_t reginfos = 0;
    for (const elf::Section& s : file.sections) reginfos += s.name == ".reginfo";
    EXPECT_EQ(reginfos, 1u) << "the converter's own record alone";

    const test::CrossTools tools = test::find_cross_tools();
    if (!tools.found()) GTEST_SKIP() << "GNU cross tools for mipsel not found (" << tools.missing << ")";
    test::TempDir dir;
    test::write_file(dir / "record.o", convert_object(object, {}).bytes);
    const auto linked =
        test::run_command({tools.ld, "-e", "0", "-Ttext=0x80010000", "-o", (dir / "out").string(), (dir / "record.o").string()});
    ASSERT_EQ(linked.status, 0) << linked.err;
    const auto out = test::read_file(dir / "out");
    const elf::File program = elf::read_file(out, "linked program");
    const elf::Section* kept = program.find(".lnk.reginfo");
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(kept->bytes.size(), 4u);
    EXPECT_EQ(kept->bytes[0] | kept->bytes[1] << 8 | kept->bytes[2] << 16 | uint32_t(kept->bytes[3]) << 24, 0x11111111u);
}

// Expressions nest to a depth that the converter works out with a bounded
// stack, either way round; one deeper is refused as the file is read, before
// anything is built for it, however large.
TEST(ElfReading, DeepExpressionsAreWorkedOutOrRefused) {
    constexpr uint32_t depth = 256;
    Bytes left = ex::constant(1000000);   // ((c - 1) - 2) - ... : the depth in left operands
    Bytes right = ex::constant(1000000);  // 1 - (2 - (... - c)): in right operands
    uint32_t left_value = 1000000;
    uint32_t right_value = 1000000;
    for (uint32_t i = depth; i >= 1; --i) {
        left = ex::sub(left, ex::constant(depth + 1 - i));
        left_value -= depth + 1 - i;
        right = ex::sub(ex::constant(i), right);
        right_value = i - right_value;
    }
    test::ObjectBuilder b;
    b.section_def(1, ".data", 0, 4).section(1).words({0, 0}).patch(16, 0, left).patch(16, 4, right);
    const elf::File file = converted(b.end().build());
    const elf::Section* data = file.find(".data");
    const auto word = [&](size_t at) {
        return data->bytes[at] | data->bytes[at + 1] << 8 | data->bytes[at + 2] << 16 | uint32_t(data->bytes[at + 3]) << 24;
    };
    EXPECT_EQ(word(0), left_value);
    EXPECT_EQ(word(4), right_value);

    test::ObjectBuilder deeper;
    deeper.section_def(1, ".data", 0, 4).section(1).words({0}).patch(16, 0, ex::add(left, ex::constant(1)));
    EXPECT_EQ(converting_error(deeper.end().build()),
              "the expression at offset 0x61E nests deeper than 256 operators");
}

// A definition elsewhere takes a common block's place; a block made a
// definition clashes with it.
TEST(ElfCommons, LinkWithADefinitionElsewhere) {
    const test::CrossTools tools = test::find_cross_tools();
    if (!tools.found()) GTEST_SKIP() << "GNU cross tools for mipsel not found (" << tools.missing << ")";
    test::TempDir dir;
    test::write_file(dir / "def.s", std::string_view("  .data\n  .globl big_block\nbig_block: .word 7\n"
                                                     "  .section .sdata,\"aw\"\n  .globl small_block\n"
                                                     "small_block: .word 8\n"));
    const std::string as = tools.ld.substr(0, tools.ld.size() - 2) + "as";
    ASSERT_EQ(test::run_command({as, "-G8", "-o", (dir / "def.o").string(), (dir / "def.s").string()}).status, 0);
    for (const bool as_bss : {false, true}) {
        ElfOptions options;
        options.commons = as_bss ? CommonsAs::Bss : CommonsAs::Common;
        test::write_file(dir / "uses.o", convert_object(object_with_commons(), options).bytes);
        const auto linked = test::run_command({tools.ld, "-e", "0", "-o", (dir / "out").string(),
                                               (dir / "uses.o").string(), (dir / "def.o").string()});
        if (as_bss) {
            EXPECT_NE(linked.status, 0);
            EXPECT_NE(linked.err.find("multiple definition of `big_block'"), std::string::npos) << linked.err;
        } else {
            EXPECT_EQ(linked.status, 0) << linked.err;
            EXPECT_EQ(linked.err, "");
        }
    }
}

// With --weak-externals a use that nothing defines links, as 0; without,
// ld wants a definition.
TEST(ElfSymbols, WeakExternalsLinkWithoutADefinition) {
    const test::CrossTools tools = test::find_cross_tools();
    if (!tools.found()) GTEST_SKIP() << "GNU cross tools for mipsel not found (" << tools.missing << ")";
    test::ObjectBuilder b;
    b.section_def(1, ".data", 0, 4).section(1).words({0xFFFFFFFF}).patch(16, 0, ex::add(ex::symbol(1), ex::constant(8)));
    const Bytes object = b.external(1, "optional_hook").exported(2, 1, 0, "hook_table").end().build();
    test::TempDir dir;
    for (const bool weak : {false, true}) {
        ElfOptions options;
        options.weak_externals = weak;
        test::write_file(dir / "hook.o", convert_object(object, options).bytes);
        const auto linked =
            test::run_command({tools.ld, "-e", "0", "-o", (dir / "out").string(), (dir / "hook.o").string()});
        if (!weak) {
            EXPECT_NE(linked.err.find("undefined reference to `optional_hook'"), std::string::npos) << linked.err;
            continue;
        }
        ASSERT_EQ(linked.status, 0) << linked.err;
        const auto bytes = test::read_file(dir / "out");
        const elf::File program = elf::read_file(bytes, "linked program");
        const elf::Section* data = program.find(".data");
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(data->bytes.begin(), data->bytes.begin() + 4), (std::vector<uint8_t>{8, 0, 0, 0}));
    }
}

// The same input gives the same bytes every time.
TEST(ElfObjects, SameInputSameBytes) {
    EXPECT_EQ(convert_object(object_with_commons(), {}).bytes, convert_object(object_with_commons(), {}).bytes);
}

// Each damaged or unknown object is refused with what and where.
TEST(ElfReading, RefusesWhatItCannotReadWithWhatAndWhere) {
    const auto object = [](std::initializer_list<uint8_t> chunks) {
        test::ObjectBuilder b;
        b.raw(chunks);
        return b.build();
    };
    struct Refused {
        const char* what;
        Bytes file;
        const char* message;
    };
    const Refused table[] = {
        {"another magic", Bytes{'L', 'N', 'K', 1, 0}, "not an object file: it does not start with \"LNK\" and version 2"},
        {"no end chunk", object({6, 1, 0}), "the file ends at offset 0x7 without an end chunk"},
        {"a chunk cut short", object({6, 1, 0, 2, 4, 0, 1, 2}), "the file ends inside chunk 2 at offset 0x7"},
        {"an unknown chunk", object({6, 1, 0, 4, 0}), "chunk type 4 at offset 0x7 is not supported"},
        {"bytes before any section", object({2, 1, 0, 9, 0}), "chunk 2 at offset 0x4 comes before any section switch"},
        {"an unknown patch type", object({6, 1, 0, 2, 4, 0, 0, 0, 0, 0, 10, 17, 0, 0, 0, 0, 0, 0, 0, 0}),
         "patch type 17 at offset 0xE is not supported"},
        {"an unconfirmed operator", object({6, 1, 0, 2, 4, 0, 0, 0, 0, 0, 10, 16, 0, 0, 48, 0, 1, 0, 0, 0, 0, 2, 0}),
         "expression operator 48 (multiply) at offset 0x12 is not supported"},
        {"an operator of other processors", object({6, 1, 0, 2, 4, 0, 0, 0, 0, 0, 10, 16, 0, 0, 8, 1, 0, 0}),
         "expression operator 8 (section of) at offset 0x12 is not supported"},
        {"another CPU", object({46, 8, 0}), "CPU type 8 at offset 0x4 is not supported"},
        {"a section past 4 GB", object({6, 1, 0, 8, 0, 0, 0, 0x80, 8, 0, 0, 0, 0x80, 0}),
         "section 1 grows past 4 GB at offset 0xC"},
        {"an alignment that is no power of two", object({16, 1, 0, 0, 0, 3, 1, 'x', 0}),
         "section x: alignment 3 is not a power of two"},
        {"one id, two symbols; a line end in a name shows escaped",
         object({14, 1, 0, 2, 'a', '\n', 14, 1, 0, 1, 'b', 0}), "symbol id 1 is given to both a\\x0A and b"},
        {"two patches of one word",
         object({6, 1, 0, 2, 4, 0, 0, 0, 0, 0, 10, 16, 0, 0, 0, 1, 0, 0, 0, 10, 84, 0, 0, 0, 1, 0, 0, 0, 0}),
         "section number 1: two patches write the word at offset 0x0"},
        {"a patch past the section's end", object({6, 1, 0, 2, 4, 0, 0, 0, 0, 0, 10, 16, 2, 0, 0, 1, 0, 0, 0, 0}),
         "section number 1, offset 0x2: patch type 16 of $1 cannot be converted: its word lies past the end of the "
         "section"},
        {"space past the limit between bytes",
         object({6, 1, 0, 8, 0, 0, 0, 0x10, 2, 1, 0, 0, 0}),
         "section number 1: the object's space between stored bytes passes 64 MB"},
    };
    for (const Refused& r : table) EXPECT_EQ(converting_error(r.file), r.message) << r.what;
    // The objects the listing refuses, refused here too, with what and where.
    for (const test::DamagedObject& d : test::damaged_objects())
        EXPECT_EQ(converting_error(d.file), d.conversion_message) << d.what;
}

}  // namespace
}  // namespace tandrel
