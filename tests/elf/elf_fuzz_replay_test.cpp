// Replays the ELF converter's seed corpus and every input the fuzzer found
// (fuzz/regressions/elf) through the fuzz harness's checks, without
// libFuzzer; and shows that the checks see damage when there is some.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "cross_tools.hpp"
#include "elf_check.hpp"
#include "elf_file.hpp"
#include "elf_seeds.hpp"

namespace tandrel::test {
namespace {

namespace check = fuzz::elf_check;

TEST(ElfFuzzReplay, SeedCorpusKeepsEveryInvariant) {
    for (const auto& [name, bytes] : fuzz::seed_elf_inputs()) {
        EXPECT_EQ(fuzz::check_elf_input(bytes), "") << name;
    }
}

TEST(ElfFuzzReplay, EveryRegressionInputKeepsEveryInvariant) {
    const std::filesystem::path dir = std::filesystem::path(TANDREL_SOURCE_DIR) / "fuzz" / "regressions" / "elf";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().filename() == "README") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(fuzz::check_elf_input(bytes), "") << entry.path();
    }
}

// The seeds that convert hold, between them, every relocation type in REL
// and in RELA tables where the converter writes it so, and common blocks of
// both kinds; others are refused: the link check has something to check.
TEST(ElfFuzzReplay, SeedsReachEveryRelocationAndBothOutcomes) {
    std::set<std::pair<uint8_t, bool>> relocations;  // type, RELA
    std::set<uint16_t> common_indexes;
    int converted = 0;
    int refused = 0;
    for (const auto& [name, bytes] : fuzz::seed_elf_inputs()) {
        if (bytes.size() >= 3 && bytes[0] == 'L' && bytes[1] == 'I' && bytes[2] == 'B') continue;
        const check::Conversion c = check::convert_caught(bytes, ElfOptions{});
        if (!c.converted) {
            ++refused;
            continue;
        }
        ++converted;
        check::ElfView view;
        ASSERT_EQ(check::read_headers(c.elf.bytes, view), "") << name;
        ASSERT_EQ(check::read_tables(view), "") << name;
        for (const check::RelocationTable& table : view.relocations)
            for (const check::RelocationView& r : table.entries) relocations.emplace(r.type, table.explicit_addends);
        for (const check::SymbolView& s : view.symbols)
            if (s.section == check::shn_common || s.section == check::shn_mips_scommon) common_indexes.insert(s.section);
    }
    const std::set<std::pair<uint8_t, bool>> expected = {
        {check::r_mips_32, false},    {check::r_mips_26, false},    {check::r_mips_hi16, false},
        {check::r_mips_lo16, false},  {check::r_mips_gprel16, false}, {check::r_mips_hi16, true},
        {check::r_mips_lo16, true}};
    for (const auto& r : expected) EXPECT_TRUE(relocations.count(r)) << int(r.first) << (r.second ? " RELA" : " REL");
    EXPECT_EQ(common_indexes, (std::set<uint16_t>{check::shn_common, check::shn_mips_scommon}));
    EXPECT_GT(converted, 20);
    EXPECT_GT(refused, 20);
}

// The link the checks do in memory is GNU ld's: every seed that converts,
// linked by ld with each of its sections at the address the checks give it
// and every symbol that only the link places defined as the checks place
// it, comes to the bytes of the in-memory link, section by section.
TEST(ElfFuzzCheck, LinksAsGnuLdLinksEverySeed) {
    const CrossTools tools = find_cross_tools();
    if (tools.ld.empty()) GTEST_SKIP() << "mipsel-linux-gnu-ld not found";
    const TempDir dir;
    int linked_sections = 0;
    int seed_number = 0;
    for (const auto& [name, bytes] : fuzz::seed_elf_inputs()) {
        const std::string stem = "seed" + std::to_string(seed_number++);
        if (bytes.size() >= 3 && bytes[0] == 'L' && bytes[1] == 'I' && bytes[2] == 'B') continue;
        const check::Conversion c = check::convert_caught(bytes, ElfOptions{});
        if (!c.converted) continue;
        check::ElfView view;
        ASSERT_EQ(check::check_elf_object(c.elf.bytes, bytes, ElfOptions{}, c.elf.defined_globals, view), "") << name;
        const auto own = static_cast<uint32_t>(read_link_object(bytes).sections.size());
        std::set<std::string_view> names;
        for (uint32_t s = 1; s <= own; ++s) names.insert(view.sections[s].name);
        if (names.size() != own) continue;  // ld would gather two sections of one name into one

        // Output section "oN" holds the object's section N + 1, alone, where the checks place it.
        const check::Placement at(view);
        char line[300];
        std::string script = "SECTIONS {\n";
        for (uint32_t s = 1; s <= own; ++s) {
            std::snprintf(line, sizeof line, "  o%u 0x%08X : { *(%s) }\n", s, at.address[s],
                          std::string(view.sections[s].name).c_str());
            script += line;
        }
        std::snprintf(line, sizeof line, "  _gp = 0x%08X;\n  /DISCARD/ : { *(.note.GNU-stack) *(.reginfo) }\n}\n", at.gp);
        script += line;
        write_file(dir / (stem + ".ld"), script);
        write_file(dir / (stem + ".o"), c.elf.bytes);
        std::vector<std::string> argv{tools.ld, "--noinhibit-exec", "-T", (dir / (stem + ".ld")).string()};
        for (uint32_t i = view.first_global; i < view.symbols.size(); ++i) {
            const check::SymbolView& sym = view.symbols[i];
            if (sym.section != check::shn_undef && sym.section != check::shn_common &&
                sym.section != check::shn_mips_scommon)
                continue;
            std::snprintf(line, sizeof line, "=0x%08X", at.symbol(view, i));
            argv.push_back("--defsym=" + std::string(sym.name) + line);
        }
        argv.insert(argv.end(), {"-o", (dir / (stem + ".out")).string(), (dir / (stem + ".o")).string()});
        // ld says when a made-up address lies beyond a field's reach; the bits it writes stay the same.
        const CommandResult result = run_command(argv);
        ASSERT_TRUE(std::filesystem::exists(dir / (stem + ".out"))) << name << ": " << result.err;
        const std::vector<uint8_t> program = read_file(dir / (stem + ".out"));
        const elf::File linked = elf::read_file(program, name);
        for (uint32_t s = 1; s <= own; ++s) {
            if (view.sections[s].type != check::sht_progbits || view.sections[s].size == 0) continue;
            std::vector<uint8_t> model;
            ASSERT_EQ(check::link_elf_section(view, at, s, model), "") << name;
            const elf::Section* out = linked.find("o" + std::to_string(s));
            ASSERT_NE(out, nullptr) << name << " o" << s;
            EXPECT_EQ(std::vector<uint8_t>(out->bytes.begin(), out->bytes.end()), model)
                << name << ", section " << view.sections[s].name << "\n" << result.err;
            ++linked_sections;
        }
    }
    EXPECT_GT(linked_sections, 60);
}

// The program seed converted, read, and the LNK object it came from.
struct Converted {
    Bytes lnk = fuzz::elf_seed::program().end().build();
    check::Conversion c = check::convert_caught(lnk, ElfOptions{});
    check::ElfView view;
    Converted() {
        check::read_headers(c.elf.bytes, view);
        check::read_tables(view);
    }
    uint32_t section(std::string_view name) const {
        for (uint32_t i = 0; i < view.sections.size(); ++i)
            if (view.sections[i].name == name) return i;
        return 0;
    }
    uint32_t global(std::string_view name) const {
        for (uint32_t i = view.first_global; i < view.symbols.size(); ++i)
            if (view.symbols[i].name == name) return i;
        return 0;
    }
};

void put32(Bytes& b, uint64_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void put16(Bytes& b, uint64_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// One damage done to the converted program, and what the check says of it.
struct Damage {
    const char* what;
    std::function<void(const Converted&, Bytes&)> damage;
    std::function<std::string(const Converted&)> message;
};

TEST(ElfFuzzCheck, SeesEachKindOfDamage) {
    const Damage cases[] = {
        // The section header table moved to the end of the file.
        {"header table", [](const Converted&, Bytes& b) { put32(b, 32, uint32_t(b.size())); },
         [](const Converted&) { return std::string("the section header table lies outside the file"); }},
        // .text's bytes said to lie far past the end.
        {"section bytes",
         [](const Converted& c, Bytes& b) { put32(b, check::le32(b, 32) + c.section(".text") * 40 + 16, 0xFFFFFFF0); },
         [](const Converted& c) { return "section " + std::to_string(c.section(".text")) + ": its bytes lie outside the file"; }},
        // The symbol table's string table link cleared.
        {"symtab link",
         [](const Converted& c, Bytes& b) { put32(b, check::le32(b, 32) + c.section(".symtab") * 40 + 24, 0); },
         [](const Converted& c) {
             return "section " + std::to_string(c.section(".symtab")) + " (.symtab): its link is not a string table";
         }},
        // A relocation of .text pointing at a symbol past the table.
        {"relocation symbol",
         [](const Converted& c, Bytes& b) {
             const uint32_t rel = c.section(".rel.text");
             put32(b, c.view.sections[rel].offset + 4, 0xFFFF00 | check::r_mips_26);
         },
         [](const Converted& c) {
             return "section " + std::to_string(c.section(".rel.text")) + " (.rel.text) entry 0: symbol index out of range";
         }},
        // main's section index made one that does not exist.
        {"symbol section",
         [](const Converted& c, Bytes& b) {
             put16(b, c.view.sections[c.section(".symtab")].offset + c.global("main") * 16 + 14, 0x7777);
         },
         [](const Converted& c) {
             return "symbol " + std::to_string(c.global("main")) +
                    " (main): section index 30583 is neither a section of the object's own nor a special index";
         }},
        // table renamed main.
        {"two globals of a name",
         [](const Converted& c, Bytes& b) {
             const uint64_t symtab = c.view.sections[c.section(".symtab")].offset;
             put32(b, symtab + c.global("table") * 16, check::le32(b, symtab + c.global("main") * 16));
         },
         [](const Converted&) { return std::string("two globals share a name"); }},
        // The first byte of .text, which no patch writes, changed.
        {"an unpatched byte",
         [](const Converted& c, Bytes& b) { b[c.view.sections[c.section(".text")].offset] ^= 1; },
         [](const Converted&) { return std::string("section .text linked: byte 0x0 is 0xE9, the patches write 0xE8"); }},
    };
    for (const Damage& d : cases) {
        const Converted c;
        ASSERT_TRUE(c.c.converted);
        check::ElfView whole;
        ASSERT_EQ(check::check_elf_object(c.c.elf.bytes, c.lnk, ElfOptions{}, c.c.elf.defined_globals, whole), "");
        Bytes damaged = c.c.elf.bytes;
        d.damage(c, damaged);
        check::ElfView view;
        EXPECT_EQ(check::check_elf_object(damaged, c.lnk, ElfOptions{}, c.c.elf.defined_globals, view), d.message(c))
            << d.what;
    }
}

// A twin that differs elsewhere than in an undefined symbol's binding, and a
// GNU ar archive whose member is not the converted object, are both seen.
TEST(ElfFuzzCheck, SeesAWrongTwinAndAWrongArchiveMember) {
    const Converted c;
    Bytes twin = check::convert_caught(c.lnk, ElfOptions{CommonsAs::Common, true}).elf.bytes;
    EXPECT_EQ(check::check_weak_twin(c.view, c.c.elf.bytes, twin, false), "");
    twin[c.view.sections[c.section(".text")].offset] ^= 1;
    EXPECT_EQ(check::check_weak_twin(c.view, c.c.elf.bytes, twin, false),
              "weak externals change a byte other than an undefined symbol's binding");

    const ArMember member{"PROG.o", c.c.elf.bytes, c.c.elf.defined_globals};
    std::string text;
    Writer out = Writer::to_string(text);
    write_gnu_ar({&member, 1}, out);
    out.flush();
    EXPECT_EQ(check::check_gnu_ar(text, {&member, 1}), "");
    Bytes other = c.c.elf.bytes;
    other.back() ^= 1;
    const ArMember changed{"PROG.o", other, c.c.elf.defined_globals};
    EXPECT_EQ(check::check_gnu_ar(text, {&changed, 1}), "member PROG.o: its bytes are not the converted object");
}

}  // namespace
}  // namespace tandrel::test
