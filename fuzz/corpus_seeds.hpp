/*
 * Builds a list of named byte strings, each the finished output of one ObjectBuilder chain. Whole
 * objects come first, varied by section name, patch type or instruction word; then come streams
 * that are cut short or malformed. archive_seeds.hpp walks the same list to fill its version 1 and
 * version 2 archives.
 */
#pragma once

// The seed corpus: one small object per feature of the format and of the
// listings, plus broken files, all written by the project's object builder.

#include <string>
#include <utility>
#include <vector>

#include "object_builder.hpp"

namespace tandrel::fuzz {

using test::Bytes;
using test::ObjectBuilder;
namespace ex = test::ex;

// The order matters to archive_seeds.hpp, which names members by position (M0, M1, V0, V1): an
// object inserted in the middle renames every member after it.
inline std::vector<std::pair<std::string, Bytes>> seed_objects() {
    std::vector<std::pair<std::string, Bytes>> seeds;
    const auto add = [&](std::string name, const ObjectBuilder& b) { seeds.emplace_back(std::move(name), b.build()); };

    // Every section name, each with a little of everything.
    for (const char* name : {".text", ".ctors", ".dtors", ".data", ".rdata", ".sdata", ".sbss", ".bss", ".other"}) {
        ObjectBuilder b;
        // The same chain runs for every name, so even .bss gets stored words and patches. The four
        // words fill offsets 0 to 15, which puts the patches at 4 and 12 on the second and fourth
        // words.
        b.cpu()
            .external(1, "ext")
            .open_section(1, name)
            .words({0x27BDFFE8, 0x0C000000, 0x1040FFFE, 0x3C020000})
            .patch(test::patch_plain, 4, ex::symbol(1))
            .patch(test::patch_hi, 12, ex::add(ex::sectbase(1), ex::constant(8)))
            .exported(2, 1, 0, "start")
            .local(1, 8, "here")
            .space(8)
            .reserved(3, 1, 4, "block")
            .end();
        add(std::string("section") + name, b);
    }

    // Every patch type and expression op.
    for (uint8_t type : {test::patch_plain, test::patch_plain_alt, test::patch_hi, test::patch_lo, test::patch_gprel}) {
        ObjectBuilder b;
        // The .text patches use the base of section 2 before that section is named, so a reader
        // has to accept forward references. 0xFFFFFFFC acts as -4 modulo 2^32.
        b.external(7, "sym")
            .open_section(1, ".text")
            .words({0x8F820000, 0x24420000})
            .patch(type, 0, ex::add(ex::add(ex::symbol(7), ex::constant(0xFFFFFFFC)), ex::sectbase(2)))
            .patch(type, 4, ex::add(ex::constant(0x10), ex::sectbase(2)))
            .section_name(2, ".data")
            .section(2)
            .bytes(Bytes(0x20, 0xAA))
            .patch(type, 8, ex::add(ex::sectbase(1), ex::constant(4)))
            .end();
        add("patch_type_" + std::to_string(type), b);
    }

    // Every opcode group: all major opcodes, SPECIAL functs and REGIMM rts.
    {
        std::vector<uint32_t> words;
        // The opcode fills the top six bits over fixed operands: op 9 gives 0x24A41234. The next
        // two loops likewise fill a field left zero in their base word, so the OR cannot disturb
        // other bits.
        for (uint32_t op = 0; op < 64; ++op) words.push_back((op << 26) | 0x00A41234u);
        for (uint32_t funct = 0; funct < 64; ++funct) words.push_back(0x00A41040u | funct);
        for (uint32_t rt = 0; rt < 32; ++rt) words.push_back(0x04A00003u | (rt << 16));
        add("opcodes", ObjectBuilder{}.open_section(1, ".text").words(words).end());
    }
    // Coprocessor 0 and the GTE: moves, loads, stores and every command word.
    {
        std::vector<uint32_t> words = {0x40026000, 0x40826000, 0x42000010, 0x48026000, 0x48426800,
                                       0x48826000, 0x48C26800, 0x48226000, 0xC8800000, 0xE8AE0008};
        // Each command fits in the low 25 bits, below the fixed bits of 0x4A000000: 0x0400012
        // gives 0x4A400012. The last two are the field all zeros and all ones.
        for (uint32_t command : {0x0400012u, 0x0A00428u, 0x170000Cu, 0x190003Du, 0x1A0003Eu, 0x0180001u, 0x0280030u,
                                 0x0680029u, 0x0780010u, 0x0980011u, 0x0C8041Eu, 0x0D80420u, 0x0E80413u, 0x0F80416u,
                                 0x0F8002Au, 0x108041Bu, 0x118043Fu, 0x1280414u, 0x138041Cu, 0x1400006u, 0x158002Du,
                                 0x168002Eu, 0x0000000u, 0x1FFFFFFu})
            words.push_back(0x4A000000u | command);
        // Offset 32 is the ninth word, 0xC8800000, whose low half is zero until patched. Symbol 9
        // is declared only after the patch that uses it.
        add("gte", ObjectBuilder{}.open_section(1, ".text").words(words).patch(test::patch_lo, 32, ex::symbol(9)).external(9, "v").end());
    }
    // Data with every item width, labels, relocated words and unstored space.
    add("data_items", ObjectBuilder{}
                          .open_section(1, ".rdata")
                          .bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})
                          .local(1, 4, "four")
                          .exported(2, 1, 6, "six")
                          .patch(test::patch_plain, 0, ex::add(ex::sectbase(3), ex::constant(0x40)))
                          .space(12)
                          .local(1, 16, "late")
                          .section_name(3, ".text")
                          .end());
    // Section 1 is named twice, with different names, and three bytes follow the end of the
    // object.
    add("skipped_and_names", ObjectBuilder{}
                                 .skipped(0x1234, "file.c")
                                 .section_name(1, ".text", 8, 0xFFFF)
                                 .section_name(1, ".sdata")
                                 .section(1)
                                 .bytes({0, 0, 0, 0})
                                 .end()
                                 .raw({4, 4, 4}));

    // Broken files.
    add("broken_magic_only", ObjectBuilder{});
    add("broken_chunk", ObjectBuilder{}.raw({4}));
    add("broken_patch_type", ObjectBuilder{}.section(1).raw({10, 17, 0, 0}));
    add("broken_op", ObjectBuilder{}.section(1).raw({10, 16, 0, 0, 44, 0, 1, 0, 0, 0, 0xAB}));
    add("broken_cpu", ObjectBuilder{}.cpu(3));
    // The stream stops after the patch's type and offset, before any expression.
    add("broken_cut_patch", ObjectBuilder{}.section(1).raw({10, 82, 4, 0}));
    add("broken_no_section", ObjectBuilder{}.bytes({1, 2, 3, 4}).end());
    // 0xFFFFFFF0 + 0x10 is 2^32, which wraps a 32-bit size to 0.
    add("broken_overflow", ObjectBuilder{}.section(3).space(0xFFFFFFF0).space(0x10).end());
    // Here the size reaches only 0xFFFFFFF1 and still fits, but laying the section out in full
    // would take almost 4 GiB for one stored byte.
    add("huge_space", ObjectBuilder{}.open_section(1, ".text").space(0xFFFFFFF0).bytes({0x5A}).end());
    return seeds;
}

}  // namespace tandrel::fuzz
