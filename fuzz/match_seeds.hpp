#pragma once

// The seed corpus of tandrel-match: small LNK objects (code with every patch
// type, externals, a data section of pointers, functions with extents, an
// object too small to count alone), put into archives of both versions, and
// programs that hold their code at chosen addresses with every patched field
// filled in as a linker fills it, as a raw image, as the console's
// executable and as an ELF executable; then broken programs and kits. All
// made by the project's own builders; each input framed as match_check.hpp
// reads it.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archive_builder.hpp"
#include "object_builder.hpp"

namespace tandrel::fuzz {

namespace match_seed {

using test::ArchiveBuilder;
using test::ArchiveV2Builder;
using test::Bytes;
using test::ObjectBuilder;
namespace ex = test::ex;

inline constexpr uint32_t date = 0x813320AF;  // 1996-05-15 16:09:38

// The framing of one fuzz input (see match_check.hpp): a 16-byte header,
// the program, then each library after its u32 length.
inline constexpr uint8_t as_is = 1, near_on = 2, gp_given = 4, two_threads = 8;

inline void le32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

struct Framing {
    uint8_t flags = 0;
    uint8_t min_quads = 32;  // min_bits / 4
    uint8_t near_percent = 50;
    uint32_t base = 0;
    uint32_t gp = 0;
};

inline Bytes frame(const Framing& f, const Bytes& program, const std::vector<Bytes>& libraries) {
    Bytes out{f.flags, f.min_quads, f.near_percent, 0};
    le32(out, f.base);
    le32(out, f.gp);
    le32(out, uint32_t(program.size()));
    out.insert(out.end(), program.begin(), program.end());
    for (const Bytes& library : libraries) {
        le32(out, uint32_t(library.size()));
        out.insert(out.end(), library.begin(), library.end());
    }
    return out;
}

// A patched field filled in as a linker fills it, for the value V of the
// patch's expression (written out here, apart from the matcher's own table).
inline uint32_t filled(uint8_t type, uint32_t word, uint32_t v, uint32_t gp) {
    switch (type) {
        case test::patch_plain: return v;
        case test::patch_jump: return (word & 0xFC000000) | ((v >> 2) & 0x03FFFFFF);
        case test::patch_hi: return (word & 0xFFFF0000) | (((v + 0x8000) >> 16) & 0xFFFF);
        case test::patch_gprel: return (word & 0xFFFF0000) | ((v - gp) & 0xFFFF);
        default: return (word & 0xFFFF0000) | (v & 0xFFFF);  // 84, 30 and 26: the low 16 bits of V
    }
}

struct Patched {
    uint16_t offset;
    uint8_t type;
    Bytes expression;
    uint32_t value;  // what the expression comes to where the program puts everything
};

// A section's words and patches, with the values they take in one program.
struct Piece {
    std::vector<uint32_t> words;
    std::vector<Patched> patches;

    ObjectBuilder& into(ObjectBuilder& b, uint16_t section) const {
        b.section(section).words(words);
        for (const Patched& p : patches) b.patch(p.type, p.offset, p.expression);
        return b;
    }
};

// Where one program puts everything.
struct Layout {
    uint32_t base = 0x80010000;
    uint32_t main_text = 0x80010000;
    uint32_t small_text = 0x80010038;
    uint32_t helper_text = 0x80010044;
    uint32_t main_data = 0x80010100;
    uint32_t counter = 0x80010200;
    uint32_t size = 0x210;
    uint32_t far = 0x80123456;
    uint32_t gp = 0x80018000;
};

// MAIN: main calls helper, takes the address of its table by halves, reads
// counter through gp, and builds far by a shifted high half and a masked low
// half. Its data section is a table of pointers. Symbol ids: helper 20,
// counter 21, far 22, main 10, table 11.
inline Piece main_text(const Layout& l) {
    return {{0x27BDFFE8, 0xAFBF0010, 0x3C040000, 0x24840000, 0x0C000000, 0x00000000, 0x8F820000, 0x3C050000,
             0x34A50000, 0x00451021, 0x8FBF0010, 0x27BD0018, 0x03E00008, 0x00000000},
            {{8, test::patch_hi, ex::sectbase(2), l.main_data},
             {12, test::patch_lo, ex::sectbase(2), l.main_data},
             {16, test::patch_jump, ex::symbol(20), l.helper_text},
             {24, test::patch_gprel, ex::symbol(21), l.counter},
             {28, test::patch_hi_no_carry, ex::shr(ex::symbol(22), ex::constant(16)), l.far >> 16},
             {32, test::patch_lo_as_is, ex::and_(ex::symbol(22), ex::constant(0xFFFF)), l.far & 0xFFFF}}};
}
inline Piece main_data(const Layout& l) {
    return {{0, 0, 0x12345678, 0},
            {{0, test::patch_plain, ex::add(ex::sectbase(1), ex::constant(0x24)), l.main_text + 0x24},
             {4, test::patch_plain, ex::symbol(20), l.helper_text},
             {12, test::patch_plain, ex::add(ex::sectbase(2), ex::constant(8)), l.main_data + 8}}};
}
inline ObjectBuilder main_object(const Layout& l = {}) {
    ObjectBuilder b;
    b.section_def(1, ".text", 0, 4).section_def(2, ".data", 0, 4).file_name(1, "main.c").cpu();
    b.external(20, "helper").external(21, "counter").external(22, "far");
    main_text(l).into(b, 1).exported(10, 1, 0, "main").local(1, 0x24, "$L1");
    b.function_start(1, 0, "main").function_end(1, 0x38);
    main_data(l).into(b, 2).exported(11, 2, 0, "table");
    return b.end();
}

// HELPER: two functions, helper and helper2 (extents from debug records);
// helper2 calls helper and reads counter + 4 by halves. Ids: helper 30,
// helper2 31, counter 21.
inline Piece helper_text(const Layout& l) {
    return {{0x27BDFFF0, 0xAFB00000, 0x00808021, 0x26100003, 0x00101080, 0x8FB00000, 0x03E00008, 0x27BD0010,
             0x27BDFFE8, 0xAFBF0014, 0x0C000000, 0x24040007, 0x3C030000, 0x8C630000, 0x8FBF0014, 0x03E00008},
            {{0x28, test::patch_jump, ex::symbol(30), l.helper_text},
             {0x30, test::patch_hi, ex::add(ex::symbol(21), ex::constant(4)), l.counter + 4},
             {0x34, test::patch_lo, ex::add(ex::symbol(21), ex::constant(4)), l.counter + 4}}};
}
inline ObjectBuilder helper_object(const Layout& l = {}) {
    ObjectBuilder b;
    b.section_def(1, ".text", 0, 4).file_name(1, "helper.c").cpu();
    b.external(21, "counter");
    helper_text(l).into(b, 1).exported(30, 1, 0, "helper").exported(31, 1, 0x20, "helper2");
    b.function_start(1, 0, "helper").function_end(1, 0x20).function_start(1, 0x20, "helper2").function_end(1, 0x40);
    return b.end();
}

// SMALL: three words, too few fixed bits to count alone; found in the gap
// that MAIN and HELPER leave between them.
inline Piece small_text() { return {{0x24020001, 0x03E00008, 0x00000000}, {}}; }
inline ObjectBuilder small_object() {
    ObjectBuilder b;
    b.section_def(1, ".text", 0, 4);
    small_text().into(b, 1).exported(40, 1, 0, "small_fn");
    return b.end();
}

// COUNTER: the small data that MAIN and HELPER read, with code of its own
// that stores to it.
inline ObjectBuilder counter_object() {
    ObjectBuilder b;
    b.section_def(1, ".text", 0, 4).section_def(2, ".sdata", 0, 4);
    b.section(1).words({0x3C010000, 0xAC240000, 0x03E00008, 0x00000000, 0x24840001, 0x00000000});
    b.patch(test::patch_hi, 0, ex::sectbase(2)).patch(test::patch_lo, 4, ex::sectbase(2));
    b.exported(50, 1, 0, "set_counter");
    b.section(2).words({0}).exported(21, 2, 0, "counter");
    return b.end();
}

// TAIL: helper2 alone, as an object of its own (calling helper outside
// it): found whole where HELPER is, and covered by it.
inline ObjectBuilder tail_object() {
    const Piece helper = helper_text(Layout{});
    ObjectBuilder b;
    b.section_def(1, ".text", 0, 4).external(30, "helper").external(21, "counter");
    b.section(1).words(std::vector<uint32_t>(helper.words.begin() + 8, helper.words.end()));
    b.patch(test::patch_jump, 0x08, ex::symbol(30))
        .patch(test::patch_hi, 0x10, ex::add(ex::symbol(21), ex::constant(4)))
        .patch(test::patch_lo, 0x14, ex::add(ex::symbol(21), ex::constant(4)));
    b.exported(60, 1, 0, "helper2");
    return b.end();
}

// The program's bytes: every piece at its address, its patched fields
// filled in.
struct Image {
    uint32_t base;
    Bytes bytes;
    Image(uint32_t at, uint32_t size) : base(at), bytes(size, 0) {}
    void put(uint32_t address, uint32_t word) {
        for (int i = 0; i < 4; ++i) bytes[address - base + i] = uint8_t(word >> (8 * i));
    }
    Image& place(const Piece& piece, uint32_t address, uint32_t gp) {
        for (size_t w = 0; w < piece.words.size(); ++w) put(address + uint32_t(w * 4), piece.words[w]);
        for (const Patched& p : piece.patches) {
            const uint32_t at = address + p.offset;
            const uint32_t word = bytes[at - base] | uint32_t(bytes[at - base + 1]) << 8 |
                                  uint32_t(bytes[at - base + 2]) << 16 | uint32_t(bytes[at - base + 3]) << 24;
            put(at, filled(p.type, word, p.value, gp));
        }
        return *this;
    }
};

// MAIN, SMALL and HELPER's code, MAIN's data and counter, as one program
// lays them out.
inline Bytes program_image(const Layout& l, uint32_t changed_helper_word = 0) {
    Image image(l.base, l.size);
    image.place(main_text(l), l.main_text, l.gp)
        .place(small_text(), l.small_text, l.gp)
        .place(helper_text(l), l.helper_text, l.gp)
        .place(main_data(l), l.main_data, l.gp);
    image.put(l.counter, 0x00000005);
    // One word of helper2 (unpatched) changed, when asked.
    image.put(l.helper_text + 0x3C, helper_text(l).words[0x3C / 4] ^ changed_helper_word);
    return image.bytes;
}

// The console's executable: its 2,048-byte header (entry, gp, load address,
// size), then the bytes; `claimed` overrides the size it states.
inline Bytes console_exe(const Bytes& image, uint32_t address, uint32_t entry, uint32_t gp, uint32_t claimed = 0) {
    Bytes out(2048, 0);
    const char magic[] = "PS-X EXE";
    for (int i = 0; i < 8; ++i) out[i] = uint8_t(magic[i]);
    const auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
    };
    put(0x10, entry);
    put(0x14, gp);
    put(0x18, address);
    put(0x1C, claimed != 0 ? claimed : uint32_t(image.size()));
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

// A minimal ELF32 little-endian MIPS executable: the header, one PT_LOAD of
// the image at `address`, and a symbol table that gives `_gp`.
inline Bytes elf_executable(const Bytes& image, uint32_t address, uint32_t entry, uint32_t gp) {
    Bytes out;
    const auto u16 = [&](uint16_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    const auto u32 = [&](uint32_t v) { le32(out, v); };
    const uint32_t image_at = 0x80;
    const uint32_t symtab_at = image_at + uint32_t((image.size() + 3) & ~size_t{3});
    const uint32_t strtab_at = symtab_at + 32;
    const Bytes strings{0, '_', 'g', 'p', 0, '.', 's', 'y', 'm', 't', 'a', 'b', 0, '.', 's', 't', 'r', 't', 'a', 'b', 0};
    const uint32_t shdr_at = (strtab_at + uint32_t(strings.size()) + 3) & ~3u;
    out.insert(out.end(), {0x7F, 'E', 'L', 'F', 1, 1, 1, 0});
    out.resize(16, 0);
    u16(2);  // an executable
    u16(8);  // MIPS
    u32(1);
    u32(entry);
    u32(52);       // program headers
    u32(shdr_at);  // section headers
    u32(0x1000);   // flags: MIPS I
    u16(52);
    u16(32);
    u16(1);
    u16(40);
    u16(3);
    u16(2);
    // PT_LOAD, read and execute.
    u32(1);
    u32(image_at);
    u32(address);
    u32(address);
    u32(uint32_t(image.size()));
    u32(uint32_t(image.size()));
    u32(5);
    u32(0x1000);
    out.resize(image_at, 0);
    out.insert(out.end(), image.begin(), image.end());
    out.resize(symtab_at, 0);
    // The null symbol, then _gp: absolute, global.
    out.resize(symtab_at + 16, 0);
    u32(1);
    u32(gp);
    u32(0);
    out.insert(out.end(), {0x10, 0});
    u16(0xFFF1);
    out.insert(out.end(), strings.begin(), strings.end());
    out.resize(shdr_at, 0);
    out.resize(shdr_at + 40, 0);  // the null section
    const auto section = [&](uint32_t name, uint32_t type, uint32_t offset, uint32_t size, uint32_t link,
                             uint32_t info, uint32_t align, uint32_t entsize) {
        u32(name);
        u32(type);
        u32(0);
        u32(0);
        u32(offset);
        u32(size);
        u32(link);
        u32(info);
        u32(align);
        u32(entsize);
    };
    section(5, 2, symtab_at, 32, 2, 1, 4, 16);
    section(13, 3, strtab_at, uint32_t(strings.size()), 0, 0, 1, 0);
    return out;
}

inline Bytes archive_v1(const std::vector<std::pair<std::string, Bytes>>& members) {
    ArchiveBuilder b;
    for (const auto& [name, object] : members) b.member(name, date, {name}, object);
    return b.build();
}

}  // namespace match_seed

inline std::vector<std::pair<std::string, test::Bytes>> seed_match_inputs() {
    using namespace match_seed;
    std::vector<std::pair<std::string, Bytes>> seeds;
    const Layout l;
    const Bytes main_obj = main_object().build();
    const Bytes helper_obj = helper_object().build();
    const Bytes small_obj = small_object().build();
    const Bytes counter_obj = counter_object().build();
    const Bytes liba = archive_v1({{"MAIN", main_obj}, {"SMALL", small_obj}, {"HELPER", helper_obj}});
    const Bytes libb = ArchiveV2Builder{}
                           .member("HELPER_COPY", date, {"helper", "helper2"}, helper_obj)
                           .member("COUNTER", date, {"set_counter", "counter"}, counter_obj)
                           .build();
    const Bytes image = program_image(l);
    const Bytes exe = console_exe(image, l.base, l.main_text, l.gp);
    const Bytes elf = elf_executable(image, l.base, l.main_text, l.gp);

    const auto add = [&](std::string name, const Framing& f, const Bytes& program, const std::vector<Bytes>& libraries) {
        seeds.emplace_back(std::move(name), frame(f, program, libraries));
    };
    // Each kind of program, whole library, default options.
    add("raw_liba", {gp_given, 32, 50, l.base, l.gp}, image, {liba});
    add("raw_liba_no_gp", {0, 32, 50, l.base, 0}, image, {liba});
    add("exe_liba", {as_is, 32, 50, 0, 0}, exe, {liba});
    add("elf_liba", {as_is, 32, 50, 0, 0}, elf, {liba});
    // Two archives: HELPER found twice over (ambiguous), counter's object
    // nowhere; near misses on; any evidence counts.
    add("exe_both_near", {as_is | near_on | two_threads, 0, 10, 0, 0}, exe, {liba, libb});
    add("raw_both", {gp_given, 32, 0, l.base, l.gp}, image, {libb, liba});
    // Single objects rather than archives; a high threshold.
    add("elf_objects", {as_is | near_on, 255, 50, 0, 0}, elf, {main_obj, helper_obj, small_obj});
    // gp from the input over the program's.
    add("exe_gp_wrong", {as_is | gp_given, 32, 50, 0, 0x80020000}, exe, {liba});
    // helper2 changed in one word: HELPER found in part, and nearly whole.
    {
        const Bytes changed = program_image(l, 0x00010000);
        add("raw_partial_near", {gp_given | near_on, 32, 50, l.base, l.gp}, changed, {liba});
        add("exe_partial", {as_is | near_on, 8, 1, 0, 0}, console_exe(changed, l.base, l.main_text, l.gp), {liba, libb});
    }
    // The same code at another address, in another layout.
    {
        Layout m;
        m.base = 0x00400000;
        m.main_text = 0x00400100;
        m.small_text = 0x00400138;
        m.helper_text = 0x00400144;
        m.main_data = 0x00400000;
        m.counter = 0x00400300;
        m.size = 0x400;
        m.gp = 0x00408000;
        m.far = 0x00000010;
        add("elf_low_addresses", {as_is | near_on, 32, 80, 0, 0}, elf_executable(program_image(m), m.base, m.main_text, m.gp),
            {liba, libb});
    }
    // Evidence that disagrees: MAIN twice, the second copy calling helper
    // where SMALL stands (main and helper get two addresses each); far
    // pinned where HELPER defines helper.
    {
        Layout second = l;
        second.main_text = 0x80010300;
        second.helper_text = l.small_text;
        Image twice(l.base, 0x400);
        std::copy(image.begin(), image.end(), twice.bytes.begin());
        twice.place(main_text(second), second.main_text, l.gp);
        add("raw_two_mains", {gp_given | near_on, 32, 50, l.base, l.gp}, twice.bytes, {liba, libb});
        Layout pinned = l;
        pinned.far = l.helper_text;
        add("raw_far_on_helper", {gp_given, 32, 50, l.base, l.gp}, program_image(pinned), {liba});
    }
    // TAIL where HELPER's second half is: covered by HELPER.
    add("raw_overlap", {gp_given, 32, 50, l.base, l.gp}, image, {liba, tail_object().build()});
    // HELPER's code from byte 8 on, loaded at 0: a window of helper stands
    // where the section would start below address 0, helper2 past it.
    add("raw_below_zero", {gp_given | near_on, 32, 50, 0, l.gp},
        Bytes(image.begin() + (l.helper_text - l.base) + 8, image.begin() + (l.helper_text - l.base) + 0x40), {liba});
    // A program that holds nothing the kit has; an empty kit.
    add("raw_nothing", {near_on, 32, 50, 0x80000000, 0}, Bytes(256, 0x5A), {liba});
    add("raw_no_kit", {0, 32, 50, l.base, 0}, image, {});

    // Broken programs: an executable claiming more bytes than the file, one
    // cut inside its header, a truncated ELF file, one of another machine, a
    // raw image running past 4 GB, a program that is neither kind.
    add("exe_claims_too_much", {as_is, 32, 50, 0, 0}, console_exe(image, l.base, l.main_text, l.gp, 0x10000), {liba});
    add("exe_cut_header", {as_is, 32, 50, 0, 0}, Bytes(exe.begin(), exe.begin() + 600), {liba});
    add("elf_truncated", {as_is, 32, 50, 0, 0}, Bytes(elf.begin(), elf.begin() + 70), {liba});
    add("elf_cut_in_image", {as_is, 32, 50, 0, 0}, Bytes(elf.begin(), elf.begin() + 0x100), {liba});
    {
        Bytes other = elf;
        other[18] = 3;
        add("elf_other_machine", {as_is, 32, 50, 0, 0}, other, {liba});
    }
    add("raw_past_4gb", {0, 32, 50, 0xFFFFFF00, 0}, image, {liba});
    add("not_a_program", {as_is, 32, 50, 0, 0}, image, {liba});

    // Broken kits: neither archive nor object; an archive with a damaged
    // member (left out with a warning); an archive whose member runs past
    // the end; an object cut short.
    add("kit_neither", {gp_given, 32, 50, l.base, l.gp}, image, {Bytes{'X', 'Y', 'Z', 1, 2, 3}});
    {
        Bytes damaged = main_obj;
        damaged.resize(damaged.size() / 2);
        damaged.push_back(0x77);  // no such chunk
        add("kit_damaged_member", {gp_given, 32, 50, l.base, l.gp}, image,
            {archive_v1({{"MAIN", damaged}, {"HELPER", helper_obj}})});
        add("kit_object_cut", {gp_given, 32, 50, l.base, l.gp}, image, {Bytes(main_obj.begin(), main_obj.begin() + 40)});
    }
    {
        ArchiveBuilder b;
        b.member("MAIN", date, {"main"}, main_obj).member_stating("HELPER", 20, 0x7000, helper_obj);
        add("kit_member_past_end", {gp_given, 32, 50, l.base, l.gp}, image, {b.build()});
    }
    return seeds;
}

}  // namespace tandrel::fuzz
