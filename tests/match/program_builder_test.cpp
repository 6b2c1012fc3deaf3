// The builder behind tandrel-match's tests, checked without tandrel-match:
// the kit's archives list with tandrel-lib, its objects list with Tandrel
// and, converted back by tandrel-elf, link into the very programs linked
// from the compiler's objects; the programs hold every linked object where
// ld's map puts it; the three program kinds load the same bytes; a seed
// gives the same program every time; the decoys are what they claim to be.
// Without the cross tools on PATH the suite is skipped.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "elf_file.hpp"
#include "match_kit.hpp"

namespace tandrel::test {
namespace {

namespace fs = std::filesystem;

class KitTest : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        if (!kit_cache().tools.found())
            GTEST_SKIP() << kit_cache().tools.missing << " not on PATH: the kit cannot be built";
        ASSERT_TRUE(kit().problem.empty()) << kit().problem;
    }
    const Kit& kit() const { return match_kit(GetParam()); }
};

std::string gp_name(const ::testing::TestParamInfo<uint32_t>& info) { return "G" + std::to_string(info.param); }

std::string said(const CommandResult& result) {
    return "status " + std::to_string(result.status) + "\nstdout:\n" + result.out + "\nstderr:\n" + result.err;
}

// ---------------------------------------------------------------------------

// tandrel-lib reads every archive of the kit and lists each member with the
// global definitions of its object, in the kit's order.
TEST_P(KitTest, ArchivesListWithTandrelLib) {
    for (const std::string& file : kit().files) {
        if (fs::path(file).extension() != ".lib") continue;
        const CommandResult listed = run_command({TANDREL_LIB_BIN, "list", "--json", file});
        ASSERT_EQ(listed.status, 0) << file << "\n" << said(listed);
        size_t from = 0;  // each member after the one before
        for (const KitEntry& entry : kit().entries) {
            if (entry.file != file) continue;
            std::string exports;
            for (const std::string& name : entry.object->exports)
                exports += (exports.empty() ? "\"" : ", \"") + name + "\"";
            const size_t at =
                listed.out.find("\"name\": \"" + entry.member + "\", \"date\": \"1996-05-15T16:09:38\"", from);
            ASSERT_NE(at, std::string::npos) << entry.label << " missing or out of order in\n" << listed.out;
            from = listed.out.find('}', at);
            EXPECT_NE(
                listed.out.substr(at, from - at)
                    .find("\"size\": " + std::to_string(entry.object->lnk.size()) + ", \"exports\": [" + exports + "]"),
                std::string::npos)
                << entry.label << " in\n"
                << listed.out;
        }
    }
}

// Tandrel lists every object of the kit without an error: each global
// definition in code or data in an XDEF line, each in reserved space as a
// DSB line of its own. (Tandrel shows nothing of a section named .rodata,
// the compiler's name: the console's tools name read-only data .rdata.)
TEST_P(KitTest, ObjectsListWithTandrel) {
    const TempDir dir;
    for (const KitEntry& entry : kit().entries) {
        const fs::path path = dir / (entry.module + entry.level + ".obj");
        write_file(path, entry.object->lnk);
        const CommandResult listed = run_command({TANDREL_BIN, path.string()});
        ASSERT_EQ(listed.status, 0) << entry.label << "\n" << said(listed);
        EXPECT_EQ(listed.err, "") << entry.label;
        EXPECT_EQ(listed.out.find("ERROR"), std::string::npos) << entry.label << "\n" << listed.out;
        const elf::File file = elf::read_file(entry.object->elf, entry.label);
        for (const elf::Symbol& sym : file.symbols) {
            if (sym.binding != elf::stb_global || sym.shndx == elf::shn_undef) continue;
            const elf::Section& section = file.sections.at(sym.shndx);
            const std::string line = section.type == elf::sht_nobits ? "\n" + sym.name + ":\tDSB\t"
                                     : section.name == ".rodata"     ? "\tSECTION\t.rodata\n"
                                                                     : "\tXDEF\t" + sym.name + "\n";
            EXPECT_NE(listed.out.find(line), std::string::npos) << entry.label << ": " << sym.name;
        }
    }
}

// A copy of a compiler's object record pointing at another file, for
// linking objects that tandrel-elf wrote.
CompiledObject at_path(const fs::path& path) {
    CompiledObject object;
    object.path = path;
    return object;
}

// The kit's LNK objects made ELF again by tandrel-elf (archives split into
// their members), linked in the order of a random program with its main.o,
// load the same bytes with every symbol where the compiler's objects put
// it: the kit holds what the programs hold.
TEST_P(KitTest, ConvertedKitLinksIntoTheSamePrograms) {
    const TempDir dir;
    std::map<std::string, fs::path> converted;  // kit label -> ELF object
    for (const std::string& file : kit().files) {
        const fs::path name = fs::path(file).filename();
        if (name.extension() == ".lib") {
            const fs::path folder = dir.path / name.stem();
            fs::create_directories(folder);
            const CommandResult split = run_command({TANDREL_ELF_BIN, "--split", file, "-o", folder.string()});
            ASSERT_EQ(split.status, 0) << said(split);
            for (const KitEntry& entry : kit().entries)
                if (entry.file == file) converted[entry.label] = folder / (entry.member + ".o");
        } else {
            const fs::path object = dir / (name.stem().string() + ".o");
            const CommandResult one = run_command({TANDREL_ELF_BIN, file, "-o", object.string()});
            ASSERT_EQ(one.status, 0) << said(one);
            converted[file] = object;
        }
    }
    for (const uint32_t seed : kit_seeds) {
        const KitProgram program =
            random_kit_program(kit(), seed, kit_bases[seed % 3], dir / ("p" + std::to_string(seed)));
        SCOPED_TRACE(program.name);
        std::vector<CompiledObject> records;
        for (size_t i = 0; i < program.objects.size(); ++i)
            records.push_back(program.entries[i] == SIZE_MAX
                                  ? *program.objects[i]
                                  : at_path(converted.at(kit().entries[program.entries[i]].label)));
        LinkRequest request{kit_bases[seed % 3], kit().gp_size != 0, "start", {}};
        for (const CompiledObject& record : records) request.objects.push_back(&record);
        LinkedProgram again;
        ASSERT_NO_THROW(again = link_program(kit_cache().tools, dir / ("q" + std::to_string(seed)), request));
        EXPECT_EQ(again.low, program.linked.low);
        EXPECT_TRUE(again.image == program.linked.image) << "the loaded bytes differ";
        EXPECT_EQ(again.entry, program.linked.entry);
        EXPECT_EQ(again.gp, program.linked.gp);
        for (const ProgramSymbol& symbol : program.linked.symbols) {
            if (symbol.binding != elf::stb_global) continue;
            EXPECT_EQ(addresses_of(again, symbol.name), std::vector<uint32_t>{symbol.address}) << symbol.name;
        }
    }
}

// In every program, each linked object's sections stand where ld's map says
// and its global definitions at the section's address plus their offset in
// the object; the program's variables that the objects import are defined,
// gp is defined with small data alone, and the entry is `start`.
TEST_P(KitTest, ProgramsHoldTheirObjectsWhereTheMapSays) {
    const TempDir dir;
    for (const uint32_t seed : kit_seeds) {
        for (const uint32_t base : kit_bases) {
            const KitProgram program =
                random_kit_program(kit(), seed, base, dir / (std::to_string(seed) + "_" + hex_address(base)));
            SCOPED_TRACE(program.name);
            const LinkedProgram& linked = program.linked;
            EXPECT_EQ(addresses_of(linked, "start"), std::vector<uint32_t>{linked.entry});
            EXPECT_EQ(linked.gp.has_value(), kit().gp_size != 0);
            EXPECT_EQ(linked.low, base);
            if (base == 0x80107800) {
                // What the load address is for: names on both sides of 0x80108000.
                const auto past = std::count_if(linked.symbols.begin(), linked.symbols.end(),
                                                [](const ProgramSymbol& s) { return s.address >= 0x80108000; });
                EXPECT_GT(past, 0);
                EXPECT_LT(size_t(past), linked.symbols.size());
            }
            std::set<std::string> linked_exports;
            for (const CompiledObject* object : program.objects)
                linked_exports.insert(object->exports.begin(), object->exports.end());
            for (size_t i = 0; i < program.objects.size(); ++i) {
                const CompiledObject& object = *program.objects[i];
                const elf::File file = elf::read_file(object.elf, object.path.string());
                for (const elf::Section& section : file.sections) {
                    if (!section.allocated() || section.size == 0 || section.type == elf::sht_mips_reginfo ||
                        section.type == elf::sht_mips_abiflags)
                        continue;
                    const PlacedSection* placed = find_placed(linked, i, section.name);
                    ASSERT_NE(placed, nullptr) << object.path << " " << section.name;
                    EXPECT_EQ(placed->size, section.size) << object.path << " " << section.name;
                    EXPECT_EQ(placed->address % std::max<uint32_t>(section.align, 1), 0u) << section.name;
                }
                for (const elf::Symbol& sym : file.symbols) {
                    if (sym.binding != elf::stb_global || sym.shndx == elf::shn_undef) continue;
                    const PlacedSection* placed = find_placed(linked, i, file.sections.at(sym.shndx).name);
                    ASSERT_NE(placed, nullptr) << sym.name;
                    EXPECT_EQ(addresses_of(linked, sym.name), std::vector<uint32_t>{placed->address + sym.value})
                        << sym.name;
                }
                for (const std::string& name : object.imports)
                    EXPECT_TRUE(linked_exports.count(name) || object.source.stem() == "main")
                        << object.path << " imports " << name << ", which nothing linked defines";
            }
            if (linked.gp) {
                // The gp-relative sections lie within reach of gp.
                for (const PlacedSection& placed : linked.placed)
                    if (placed.section == ".sdata" || placed.section == ".sbss") {
                        EXPECT_LE(placed.address + placed.size, *linked.gp + 0x8000);
                        EXPECT_GE(placed.address, *linked.gp - 0x8000);
                    }
            }
        }
    }
}

// A seed gives the same choice, order and bytes every time; the seeds of
// the tests give different programs, and between them link every module.
TEST_P(KitTest, SeedsGiveTheSameProgramsEveryTime) {
    const TempDir dir;
    std::set<std::string> names;
    std::set<size_t> entries;
    for (const uint32_t seed : kit_seeds) {
        const KitProgram first = random_kit_program(kit(), seed, 0x80010000, dir / ("a" + std::to_string(seed)));
        const KitProgram second = random_kit_program(kit(), seed, 0x80010000, dir / ("b" + std::to_string(seed)));
        EXPECT_EQ(first.name, second.name);
        EXPECT_TRUE(first.linked.image == second.linked.image) << first.name;
        names.insert(first.name);
        entries.insert(first.entries.begin(), first.entries.end());
    }
    EXPECT_EQ(names.size(), std::size(kit_seeds));
    for (const size_t entry : kit().linkable)
        EXPECT_TRUE(entries.count(entry)) << kit().entries[entry].module << " is in no program of the seeds";
}

// The decoys: the refvar pair holds the same code over other variables;
// every -O2 module but the pair is unique in the kit (so the end-to-end
// tests demand each whole); the changed fixed-point module differs from
// the kit's in fx_lerp alone, by a few instructions.
TEST_P(KitTest, DecoysAreWhatTheyClaim) {
    const CompiledObject& a = *kit().entries.at(kit_entry(kit(), "refvar_a")).object;
    const CompiledObject& b = *kit().entries.at(kit_entry(kit(), "refvar_b")).object;
    EXPECT_EQ(code_key(a, false), code_key(b, false));
    EXPECT_NE(code_key(a, true), code_key(b, true));
    EXPECT_EQ(a.imports, std::vector<std::string>{"var_a"});
    EXPECT_EQ(b.imports, std::vector<std::string>{"var_b"});

    std::map<std::string, int> code_count;
    for (const KitEntry& entry : kit().entries) ++code_count[code_key(*entry.object, false)];
    for (const size_t i : kit().linkable) {
        const KitEntry& entry = kit().entries[i];
        const int count = code_count[code_key(*entry.object, false)];
        EXPECT_EQ(count, entry.module.rfind("refvar", 0) == 0 ? 2 : 1) << entry.label;
    }

    const CompiledObject& kept = *kit().entries.at(kit_entry(kit(), "fixmath")).object;
    const CompiledObject& changed = *kit().changed_fixmath;
    const elf::File kept_file = elf::read_file(kept.elf, "fixmath");
    const elf::File changed_file = elf::read_file(changed.elf, "fixmath changed");
    const elf::Section* kept_text = kept_file.find(".text");
    const elf::Section* changed_text = changed_file.find(".text");
    ASSERT_TRUE(kept_text && changed_text);
    ASSERT_EQ(kept_text->size, changed_text->size);
    std::map<std::string, std::pair<uint32_t, uint32_t>> functions;  // name -> offset, size
    for (const elf::Symbol& sym : kept_file.symbols)
        if (sym.type == elf::stt_func) functions[sym.name] = {sym.value, sym.size};
    ASSERT_EQ(functions.size(), 4u);
    for (const elf::Symbol& sym : changed_file.symbols) {
        if (sym.type != elf::stt_func) continue;
        EXPECT_EQ(functions[sym.name], std::make_pair(sym.value, sym.size)) << sym.name;
    }
    for (const auto& [name, place] : functions) {
        int words = 0;
        for (uint32_t at = place.first; at < place.first + place.second; at += 4)
            words += !std::equal(kept_text->bytes.begin() + at, kept_text->bytes.begin() + at + 4,
                                 changed_text->bytes.begin() + at);
        if (name == "fx_lerp") {
            EXPECT_GE(words, 2) << name;
            EXPECT_LE(words * 3, int(place.second / 4)) << name << ": more than a third of it differs";
        } else {
            EXPECT_EQ(words, 0) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(GpSizes, KitTest, ::testing::Values(0u, 8u), gp_name);

// ---------------------------------------------------------------------------

class ProgramKindTest : public KitTest {};

// Each kind of program file holds the program's loaded bytes at their
// addresses: the ELF as ld wrote it; the PS-X EXE as its header, then the
// bytes from the lowest loaded address on, every allocated section's bytes
// at its address and the gaps zero; the raw image as those bytes alone. The
// options tell tandrel-match the load address and gp where the file does not.
TEST_P(ProgramKindTest, EveryKindLoadsTheProgram) {
    const TempDir dir;
    const KitProgram program = random_kit_program(kit(), 1, 0x80100000, dir / "program");
    const LinkedProgram& linked = program.linked;
    const elf::File elf_file = elf::read_file(linked.elf, "program");
    const uint32_t gp = linked.gp.value_or(0);
    const std::vector<std::string> gp_option =
        linked.gp ? std::vector<std::string>{"--gp", hex_address(gp)} : std::vector<std::string>{};

    size_t loaded = 0;
    for (const elf::Section& s : elf_file.sections) {
        if (!s.allocated() || s.type == elf::sht_nobits) continue;
        ASSERT_GE(s.addr, linked.low) << s.name;
        ASSERT_LE(s.addr + s.size - linked.low, linked.image.size()) << s.name;
        EXPECT_TRUE(std::equal(s.bytes.begin(), s.bytes.end(), linked.image.begin() + (s.addr - linked.low))) << s.name;
        loaded += s.size;
    }
    EXPECT_GT(loaded, 0u);
    EXPECT_EQ(linked.image.size() % 4, 0u);

    auto le32 = [](const Bytes& bytes, size_t at) {
        return bytes[at] | (uint32_t{bytes[at + 1]} << 8) | (uint32_t{bytes[at + 2]} << 16) |
               (uint32_t{bytes[at + 3]} << 24);
    };
    for (const ProgramKind kind : {ProgramKind::elf, ProgramKind::exe, ProgramKind::exe_gp_option, ProgramKind::raw}) {
        SCOPED_TRACE(kind_name(kind));
        const ProgramFile file = write_program(linked, kind, dir / kind_name(kind));
        const Bytes bytes = read_file(file.path);
        switch (kind) {
            case ProgramKind::elf:
                EXPECT_TRUE(bytes == linked.elf);
                EXPECT_TRUE(file.options.empty());
                break;
            case ProgramKind::exe:
            case ProgramKind::exe_gp_option: {
                ASSERT_EQ(bytes.size(), 2048 + linked.image.size());
                EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "PS-X EXE");
                EXPECT_EQ(le32(bytes, 0x10), linked.entry);
                EXPECT_EQ(le32(bytes, 0x14), kind == ProgramKind::exe ? gp : 0u);
                EXPECT_EQ(le32(bytes, 0x18), linked.low);
                EXPECT_EQ(le32(bytes, 0x1C), linked.image.size());
                EXPECT_TRUE(std::all_of(bytes.begin() + 8, bytes.begin() + 0x10, [](uint8_t b) { return b == 0; }));
                EXPECT_TRUE(std::all_of(bytes.begin() + 0x20, bytes.begin() + 2048, [](uint8_t b) { return b == 0; }));
                EXPECT_TRUE(std::equal(linked.image.begin(), linked.image.end(), bytes.begin() + 2048));
                EXPECT_EQ(file.options, kind == ProgramKind::exe ? std::vector<std::string>{} : gp_option);
                break;
            }
            case ProgramKind::raw: {
                EXPECT_TRUE(bytes == linked.image);
                std::vector<std::string> options{"--base", hex_address(linked.low)};
                options.insert(options.end(), gp_option.begin(), gp_option.end());
                EXPECT_EQ(file.options, options);
                break;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(GpSizes, ProgramKindTest, ::testing::Values(0u, 8u), gp_name);

}  // namespace
}  // namespace tandrel::test
