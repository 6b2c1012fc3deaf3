#pragma once

// The seed corpus of the ELF converter: objects for every patch type and
// expression operator (those the converter turns into relocations or bytes,
// and those it must refuse), common blocks both ways, every debug record,
// section definitions, and archives of both versions; then the listing's and
// the archive reader's seeds. All made by the project's own builders.

#include <string>
#include <utility>
#include <vector>

#include "archive_builder.hpp"
#include "archive_seeds.hpp"
#include "corpus_seeds.hpp"
#include "object_builder.hpp"

namespace tandrel::fuzz {

namespace elf_seed {

// Instruction words with their immediate fields clear: lui v0; addiu v0,v0;
// jal; lw v0,(gp); a data word.
inline constexpr uint32_t lui = 0x3C020000, addiu = 0x24420000, jal = 0x0C000000, lw_gp = 0x8F820000;

// Debug records that the converter reads past, by the layouts of each.
inline ObjectBuilder& line_records(ObjectBuilder& b) {
    return b.u8(50).u16(4)                              // line + 1
        .u8(52).u16(8).u8(3)                            // line + n (u8)
        .u8(54).u16(12).u16(300)                        // line + n (u16)
        .u8(56).u16(16).u32(42)                         // set line
        .u8(58).u16(20).u32(43).u16(1)                  // set line and file
        .u8(60).u16(0);                                 // end of line information
}
inline ObjectBuilder& block_records(ObjectBuilder& b, uint16_t section) {
    return b.u8(78).u16(section).u32(4).u32(10)         // block start
        .u8(80).u16(section).u32(12).u32(11);           // block end
}
inline ObjectBuilder& definition(ObjectBuilder& b, uint16_t section, uint32_t value, std::string_view name) {
    return b.u8(82).u16(section).u32(value).u16(2).u16(4).u32(4).name(name);  // class, type, size
}
inline ObjectBuilder& dimensioned(ObjectBuilder& b, uint16_t section, std::vector<uint32_t> dimensions,
                                  std::string_view tag, std::string_view name) {
    b.u8(84).u16(section).u32(0x10).u16(2).u16(0x34).u32(40).u16(uint16_t(dimensions.size()));
    for (const uint32_t d : dimensions) b.u32(d);
    return b.name(tag).name(name);
}
// Function start, second form: as chunk 74, then two u32, then the name.
inline ObjectBuilder& function_start_2(ObjectBuilder& b, uint16_t section, uint32_t offset, std::string_view name) {
    return b.u8(86).u16(section).u32(offset).u16(1).u32(5).u16(29).u32(24).u16(31).u32(0x80000000).u32(0xFFFFFFFC)
        .u32(7).u32(9).name(name);
}

// A compiler's object: the eight sections numbered as compilers number
// them, with a function calling out, data pointing into the text, small
// data reached through gp, and common blocks in .bss and .sbss.
inline ObjectBuilder program() {
    ObjectBuilder b;
    const char* names[] = {".rdata", ".text", ".data", ".sdata", ".sbss", ".bss", ".ctors", ".dtors"};
    for (uint16_t n = 1; n <= 8; ++n) b.section_def(n, names[n - 1], 0, 8);
    b.file_name(1, "prog.c").cpu();
    b.external(20, "printf").external(21, "helper");
    b.section(1).bytes({'h', 'i', '\n', 0}).local(1, 0, "$LC0");
    b.section(2).words({0x27BDFFE8, lui, addiu, jal, 0, lw_gp, jal, 0, 0x03E00008, 0x27BD0018});
    b.patch(test::patch_hi, 4, ex::sectbase(1))
        .patch(test::patch_lo, 8, ex::sectbase(1))
        .patch(test::patch_plain_alt, 12, ex::symbol(20))
        .patch(test::patch_gprel, 20, ex::symbol(22))
        .patch(test::patch_plain_alt, 24, ex::add(ex::symbol(21), ex::constant(8)));
    b.exported(10, 2, 0, "main").local(2, 0x20, "$L2");
    b.function_start(2, 0, "main").function_end(2, 0x28, 9);
    b.section(3).words({0, 0}).patch(test::patch_plain, 0, ex::add(ex::sectbase(2), ex::constant(0x20)))
        .patch(test::patch_plain, 4, ex::symbol(10));
    b.exported(11, 3, 0, "table");
    b.section(4).words({7}).exported(22, 4, 0, "small");
    b.reserved(30, 5, 4, "counter").reserved(31, 6, 0x100, "buffer");
    b.section(7).words({0}).patch(test::patch_plain, 0, ex::symbol(10));
    b.section(8).words({0}).patch(test::patch_plain, 0, ex::symbol(21));
    return b;
}

}  // namespace elf_seed

inline std::vector<std::pair<std::string, Bytes>> seed_elf_inputs() {
    using namespace elf_seed;
    std::vector<std::pair<std::string, Bytes>> seeds;
    const auto add = [&](std::string name, const ObjectBuilder& b) { seeds.emplace_back(std::move(name), b.build()); };
    // An object of one .text section (alignment 4) holding `words`, with
    // `ext` (id 7) undefined and `here` (id 8) defined at 0x10, and one patch.
    const auto one_patch = [](uint8_t type, uint16_t offset, const Bytes& expr) {
        ObjectBuilder b;
        b.section_def(1, ".text", 0, 4).section_def(2, ".data", 0, 4).external(7, "ext");
        b.section(1).words({lui, addiu, jal, lw_gp, 0, 0x11223344}).exported(8, 1, 0x10, "here");
        b.patch(type, offset, expr);
        b.section(2).words({0, 0});
        return b.end();
    };

    add("program", program().end());

    // Every patch type, each in the forms that convert.
    add("t16_symbol", one_patch(test::patch_plain, 16, ex::add(ex::symbol(7), ex::constant(0x10))));
    add("t16_sectbase", one_patch(test::patch_plain, 20, ex::add(ex::sectbase(2), ex::constant(4))));
    add("t16_constant", one_patch(test::patch_plain, 16, ex::constant(0xDEADBEEF)));
    add("t16_own_symbol", one_patch(test::patch_plain, 16, ex::sub(ex::symbol(8), ex::constant(4))));
    add("t74_extern", one_patch(test::patch_plain_alt, 8, ex::symbol(7)));
    add("t74_own_unaligned", one_patch(test::patch_plain_alt, 8, ex::add(ex::symbol(8), ex::constant(2))));
    add("t74_constant", one_patch(test::patch_plain_alt, 8, ex::constant(0x80010000)));
    add("t82_alone", one_patch(test::patch_hi, 0, ex::add(ex::symbol(7), ex::constant(0x12345))));
    add("t84_alone", one_patch(test::patch_lo, 4, ex::sub(ex::symbol(7), ex::constant(0x10))));
    add("t100_extern", one_patch(test::patch_gprel, 12, ex::add(ex::symbol(7), ex::constant(0x7FFC))));
    add("t100_own", one_patch(test::patch_gprel, 12, ex::symbol(8)));
    add("t30_mask", one_patch(test::patch_lo_as_is, 4,
                              ex::add(ex::and_(ex::symbol(7), ex::constant(0xFFFF)), ex::constant(4))));
    add("t30_constant", one_patch(test::patch_lo_as_is, 4, ex::constant(0x1234)));
    add("t26_shift", one_patch(test::patch_hi_no_carry, 0, ex::shr(ex::symbol(7), ex::constant(16))));
    add("t26_shift_plus", one_patch(test::patch_hi_no_carry, 0,
                                    ex::add(ex::shr(ex::add(ex::symbol(7), ex::constant(0x18000)), ex::constant(16)),
                                            ex::constant(1))));
    {
        // High and low halves in pairs (REL), one high half of two lows, and
        // lows whose addends differ in the low 16 bits (RELA).
        ObjectBuilder b;
        b.section_def(1, ".text", 0, 8).external(3, "far").external(4, "near");
        b.section(1).words({lui, addiu, lui, lw_gp, addiu, lui, addiu, 0});
        b.patch(test::patch_hi, 0, ex::add(ex::symbol(3), ex::constant(0x8000)))
            .patch(test::patch_lo, 4, ex::add(ex::symbol(3), ex::constant(0x8000)))
            .patch(test::patch_hi, 8, ex::symbol(4))
            .patch(test::patch_lo, 12, ex::symbol(4))
            .patch(test::patch_lo, 16, ex::symbol(4))
            .patch(test::patch_lo, 24, ex::add(ex::symbol(3), ex::constant(0x8000)))
            .patch(test::patch_hi, 20, ex::add(ex::symbol(3), ex::constant(0x18000)));
        add("hi_lo_pairs", b.end());
        ObjectBuilder r;
        r.section_def(1, ".text", 0, 8).external(3, "far");
        r.section(1).words({lui, addiu});
        r.patch(test::patch_hi, 0, ex::add(ex::symbol(3), ex::constant(4)))
            .patch(test::patch_lo, 4, ex::add(ex::symbol(3), ex::constant(8)));
        add("hi_lo_unmatched", r.end());
    }
    {
        // A gp-relative place beyond 32 KB into small data: a local symbol stands there.
        ObjectBuilder b;
        b.section_def(1, ".text", 0, 4).section_def(2, ".sdata", 0, 8);
        b.section(2).words({1}).space(0x9000).words({2}).exported(5, 2, 0, "sd");
        b.section(1).words({lw_gp, lw_gp})
            .patch(test::patch_gprel, 0, ex::add(ex::symbol(5), ex::constant(0x9004)))
            .patch(test::patch_gprel, 4, ex::add(ex::sectbase(2), ex::constant(0x9004)));
        add("t100_far", b.end());
    }

    // Every operator: the ones that convert, and the ones that must be refused.
    add("op_sub_cancels", one_patch(test::patch_plain, 16, ex::sub(ex::symbol(8), ex::sectbase(1))));
    add("op_div_of_difference",
        one_patch(test::patch_plain, 16, ex::div(ex::sub(ex::symbol(8), ex::sectbase(1)), ex::constant(4))));
    add("op_and_constants", one_patch(test::patch_lo, 4, ex::and_(ex::constant(0x12345678), ex::constant(0xFF00))));
    add("op_shr_constants", one_patch(test::patch_lo, 4, ex::shr(ex::constant(0x12345678), ex::constant(40))));
    add("op_sectstart_cancels",
        one_patch(test::patch_plain, 16, ex::add(ex::sub(ex::sectstart(2), ex::sectstart(2)), ex::symbol(7))));
    add("op_sectend_cancels",
        one_patch(test::patch_plain, 16, ex::sub(ex::add(ex::sectend(2), ex::sectbase(2)), ex::sectend(2))));
    add("op_sectstart_refused", one_patch(test::patch_lo_as_is, 4, ex::sub(ex::symbol(8), ex::sectstart(1))));
    add("op_sectend_refused",
        one_patch(test::patch_plain, 16, ex::div(ex::sub(ex::sectend(2), ex::sectstart(2)), ex::constant(4))));
    add("op_div_zero", one_patch(test::patch_plain, 16, ex::div(ex::constant(8), ex::constant(0))));
    add("op_div_negative", one_patch(test::patch_plain, 16, ex::div(ex::constant(0xFFFFFFF8), ex::constant(2))));
    add("op_div_address", one_patch(test::patch_plain, 16, ex::div(ex::symbol(7), ex::constant(2))));
    add("op_and_other_mask", one_patch(test::patch_lo, 4, ex::and_(ex::symbol(7), ex::constant(0xFF00))));
    add("op_shr_other", one_patch(test::patch_lo, 4, ex::shr(ex::symbol(7), ex::constant(8))));
    add("op_two_addresses", one_patch(test::patch_plain, 16, ex::add(ex::symbol(7), ex::symbol(8))));
    add("op_twice_an_address", one_patch(test::patch_plain, 16, ex::add(ex::symbol(7), ex::symbol(7))));
    add("op_half_plus_address", one_patch(test::patch_lo, 4,
                                          ex::add(ex::and_(ex::symbol(7), ex::constant(0xFFFF)), ex::symbol(7))));
    add("op_low_half_in_word", one_patch(test::patch_plain, 16, ex::and_(ex::symbol(7), ex::constant(0xFFFF))));
    add("op_unknown_id", one_patch(test::patch_plain, 16, ex::symbol(99)));
    add("op_unknown_section", one_patch(test::patch_plain, 16, ex::sectbase(99)));
    for (const int op : {48, 54, 56, 58, 62, 32, 34, 36, 38, 40, 42})
        add("op_" + std::to_string(op),
            one_patch(test::patch_plain, 16, ex::binary(uint8_t(op), ex::constant(6), ex::constant(3))));
    for (const int op : {6, 8, 10, 14, 16, 18, 20, 24})
        add("op_" + std::to_string(op), one_patch(test::patch_plain, 16, Bytes{uint8_t(op), 1, 0}));

    // Patches the converter must refuse for where they stand.
    add("patch_in_space", ObjectBuilder{}.section_def(1, ".bss", 0, 4).section(1).space(16)
                              .patch(test::patch_plain, 0, ex::constant(1)).end());
    add("patch_past_end", one_patch(test::patch_plain, 22, ex::constant(1)));
    add("patch_twice", ObjectBuilder{}.section_def(1, ".text", 0, 4).section(1).words({0, 0})
                           .patch(test::patch_plain, 0, ex::constant(1)).patch(test::patch_lo, 2, ex::constant(2)).end());
    add("t74_low_alignment", ObjectBuilder{}.section_def(1, ".text", 0, 1).section(1).words({jal, 0})
                                 .exported(2, 1, 6, "odd").patch(test::patch_plain_alt, 0, ex::symbol(2)).end());
    add("t74_extern_unaligned", one_patch(test::patch_plain_alt, 8, ex::add(ex::symbol(7), ex::constant(2))));
    add("t100_far_extern", one_patch(test::patch_gprel, 12, ex::add(ex::symbol(7), ex::constant(0x9000))));
    add("t100_constant", one_patch(test::patch_gprel, 12, ex::constant(0x10)));

    Bytes common;
    // Common blocks: in .bss, in small data, beside a definition and a use of
    // the same name, twice with two sizes, and with bytes after them.
    {
        ObjectBuilder b;
        b.section_def(1, ".text", 0, 4).section_def(2, ".bss", 0, 4).section_def(3, ".sbss", 0, 4);
        b.reserved(5, 2, 0x40, "block").reserved(6, 3, 8, "tiny");
        b.section(1).words({lui, addiu, lw_gp})
            .patch(test::patch_hi, 0, ex::symbol(5))
            .patch(test::patch_lo, 4, ex::symbol(5))
            .patch(test::patch_gprel, 8, ex::symbol(6));
        add("common_blocks", b.end());
        common = b.build();
        ObjectBuilder d;
        d.section_def(1, ".data", 0, 4).section(1).words({0, 0});
        d.external(4, "shared").reserved(5, 1, 16, "shared").exported(6, 1, 4, "both").reserved(7, 1, 8, "both");
        d.reserved(8, 1, 4, "twice").reserved(9, 1, 12, "twice");
        d.patch(test::patch_plain, 0, ex::symbol(4)).patch(test::patch_plain, 4, ex::symbol(9));
        add("common_names", d.end());
        ObjectBuilder h;
        h.section_def(1, ".data", 0, 4).section(1).words({1}).reserved(2, 1, 8, "hole").words({2})
            .patch(test::patch_plain, 0, ex::symbol(2));
        add("common_hole", h.end());
    }

    // Debug records, every kind, in a compiled function.
    {
        ObjectBuilder b;
        b.section_def(1, ".text", 0, 4).file_name(1, "dbg.c").file_name(2, "other.h");
        b.section(1).words({0x27BDFFF8, 0, 0, 0, 0x03E00008, 0x27BD0008, 0, 0});
        b.function_start(1, 0, "f", 1, 3);
        line_records(b);
        block_records(b, 1);
        definition(b, 1, 0, "x");
        dimensioned(b, 1, {}, "", "plain");
        dimensioned(b, 1, {4, 8}, "tag", "arr");
        b.function_end(1, 0x18, 7);
        function_start_2(b, 1, 0x18, "g");
        b.function_end(1, 0x20, 8);
        b.u8(20).u16(1).u8(0).name("group");  // group symbol
        b.u8(40).u16(1).u32(4).name("vlocal");  // very local symbol
        b.exported(1, 1, 0, "f").exported(2, 1, 0x18, "g");
        add("debug_records", b.end());
    }
    {
        // Each debug record cut short.
        const std::vector<Bytes> records = {{50, 1}, {52, 1, 0}, {54, 1, 0, 2}, {56, 0, 0, 1}, {58, 0, 0, 1, 0, 0, 0, 1},
                                            {60, 0}, {74, 1, 0, 0, 0, 0, 0}, {76, 1, 0, 0}, {78, 1, 0}, {80, 1},
                                            {82, 1, 0, 0, 0, 0, 0, 2, 0, 4, 0, 4, 0, 0, 0, 5, 'a'},
                                            {84, 1, 0, 0, 0, 0, 0, 2, 0, 4, 0, 4, 0, 0, 0, 3, 0, 1, 0, 0, 0},
                                            {86, 1, 0, 0, 0, 0, 0, 1, 0}};
        for (const Bytes& cut : records)
            add("debug_cut_" + std::to_string(cut[0]), ObjectBuilder{}.section(1).words({0}).raw(cut));
    }

    // Sections: groups and alignments, one never named, one named twice,
    // odd names and an alignment that is no power of two.
    add("sections", ObjectBuilder{}
                        .section_def(0xF000, ".text", 1, 16).section_def(0xF001, ".rodata.str", 2, 2)
                        .section_def(0xF002, ".sdata", 0, 0).section_def(0xF003, "text", 0, 128)
                        .section(0xF000).words({1, 2}).section(0xF001).bytes({'a', 0}).section(0xF002).words({3})
                        .section(0xF003).bytes({1}).section(0x42).bytes({9, 9, 9}).space(5)
                        .section_def(0xF001, ".rodata.renamed", 2, 4).section(0xF001).bytes({'b', 0})
                        .patch(test::patch_plain, 0, ex::sectbase(0x42)).words({0})
                        .local(0xF000, 4, "inner").local(0x42, 0, "unnamed").end());
    add("alignment_three", ObjectBuilder{}.section_def(1, ".data", 0, 3).section(1).words({0}).end());
    add("symbol_id_twice", ObjectBuilder{}.section_def(1, ".data", 0, 4).section(1).words({0})
                               .exported(3, 1, 0, "a").external(3, "b").end());
    add("symbol_defined_twice", ObjectBuilder{}.section_def(1, ".data", 0, 4).section(1).words({0, 0})
                                    .exported(3, 1, 0, "a").exported(4, 1, 4, "a").end());
    add("symbol_defined_again_alike", ObjectBuilder{}.section_def(1, ".data", 0, 4).section(1).words({0, 0})
                                          .exported(3, 1, 0, "a").exported(4, 1, 0, "a").external(5, "a")
                                          .patch(test::patch_plain, 4, ex::symbol(5)).end());
    const Bytes empty_name = ObjectBuilder{}.section_def(1, ".data", 0, 4).section(1).words({0})
                                 .exported(3, 1, 0, "").external(4, "").end().build();
    seeds.emplace_back("symbol_empty_name", empty_name);
    add("space_huge", ObjectBuilder{}.section_def(1, ".data", 0, 4).section(1).words({1}).space(0x05000000)
                          .words({2}).end());

    // Archives: version 1 of objects that convert, with names to clean and
    // to tell apart; a member that does not convert; a symbol name the index
    // cannot hold; version 2 with a name longer than 15 bytes as a file.
    constexpr uint32_t date = 0x813320AF;
    const Bytes prog = program().end().build();
    const Bytes data = one_patch(test::patch_plain, 20, ex::add(ex::sectbase(2), ex::constant(4))).build();
    seeds.emplace_back("lib_v1", test::ArchiveBuilder{}
                                     .member("PROG", date, {"main", "table"}, prog)
                                     .member("DATA", date, {"here"}, data)
                                     .member("prog", date, {}, data)
                                     .member("A/B", date, {}, common)
                                     .build());
    seeds.emplace_back("lib_v1_bad_member", test::ArchiveBuilder{}
                                                .member("GOOD", date, {"main"}, prog)
                                                .member("BAD", date, {}, one_patch(test::patch_plain, 16, ex::symbol(99)).build())
                                                .build());
    seeds.emplace_back("lib_v1_empty_symbol",
                       test::ArchiveBuilder{}.member("EMPTY", date, {}, empty_name).build());
    seeds.emplace_back("lib_v1_no_members", test::ArchiveBuilder{}.build());
    seeds.emplace_back("lib_v2", test::ArchiveV2Builder{}
                                     .member("A_VERY_LONG_MEMBER", date, {"main"}, prog)
                                     .member("SHORT", date, {"here"}, data)
                                     .member("SHORT", date, {}, data)
                                     .build());
    seeds.emplace_back("lib_v2_no_members", test::ArchiveV2Builder{}.build());
    seeds.emplace_back("lib_v3", Bytes{'L', 'I', 'B', 3});

    // The listing's seeds and the archive reader's, as they stand.
    for (auto& [name, bytes] : seed_objects()) seeds.emplace_back("listing_" + name, std::move(bytes));
    for (auto& [name, bytes] : seed_archives()) seeds.emplace_back("archive_" + name, std::move(bytes));
    return seeds;
}

}  // namespace tandrel::fuzz
