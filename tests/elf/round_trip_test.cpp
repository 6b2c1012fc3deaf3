// The round trip through LNK: a C program and a small library, compiled by
// the GNU cross compiler, are linked by GNU ld as they are (program A), again
// after every object went to LNK (the way the format's assembler writes it)
// and back to ELF through convert_object (program B), and once with half of
// the objects converted (program C). All three must load the same bytes at
// the same addresses, under two placements of the sections, and ld must not
// say a word. The same holds for the program's converted objects joined by
// `ld -r` first, and for the corpus compiled at other optimisation levels.
// Without the cross tools on PATH the suite is skipped.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cross_tools.hpp"
#include "elf/convert.hpp"
#include "elf_file.hpp"
#include "elf_to_lnk.hpp"
#include "lnk_records.hpp"
#include "support/error.hpp"

namespace tandrel::test {
namespace {

namespace fs = std::filesystem;

const fs::path corpus_dir = fs::path(TANDREL_SOURCE_DIR) / "tests" / "elf" / "c";

// The sections in the order the corpus needs them, gp in reach of .sdata and
// .sbss, and what only the compiler's objects hold thrown away.
constexpr const char* discarded =
    "  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.pdr) *(.comment) *(.gnu.attributes) *(.mdebug.*) "
    "*(.note.*) }\n";

struct Placement {
    const char* name;
    std::string script;
};

const Placement placements[] = {
    // One section after the other from the usual load address.
    {"Packed",
     std::string("ENTRY(start)\nSECTIONS {\n"
                 "  . = 0x80010000;\n"
                 "  .text : { *(.text) }\n"
                 "  .rodata : { *(.rodata) }\n"
                 "  .data : { *(.data) }\n"
                 "  .sdata : { *(.sdata) }\n"
                 "  _gp = ADDR(.sdata) + 0x7FF0;\n"
                 "  .sbss : { *(.sbss) *(.scommon) }\n"
                 "  .bss : { *(.bss) *(COMMON) }\n") +
         discarded + "}\n"},
    // Every section starting 16 bytes below a 32 KB boundary, so that the
    // high halves of other addresses carry than in the packed placement.
    {"Straddling",
     std::string("ENTRY(start)\nSECTIONS {\n"
                 "  .text 0x80027FF0 : { *(.text) }\n"
                 "  .rodata 0x80047FF0 : { *(.rodata) }\n"
                 "  .data 0x8006FFF0 : { *(.data) }\n"
                 "  .sdata 0x800A7FF0 : { *(.sdata) }\n"
                 "  _gp = ADDR(.sdata) + 0x7FF0;\n"
                 "  .sbss : { *(.sbss) *(.scommon) }\n"
                 "  .bss 0x800C7FF0 : { *(.bss) *(COMMON) }\n") +
         discarded + "}\n"},
};

struct Variant {
    const char* name;
    ElfToLnkOptions options;
};

// Parameters print as their names in the test log.
void PrintTo(const Placement& placement, std::ostream* out) { *out << placement.name; }
void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.name; }

const Variant variants[] = {
    // Chunks of 32 KB, as the assembler splits a long section.
    {"AssemblerChunks", {}},
    // Chunks of 62 bytes: many chunks, cut at odd places and short of fields.
    {"ChunksOf62Bytes", {.max_chunk = 62}},
    // A LO16 carries the whole addend of its HI16, as `%lo(sym+k)` does.
    {"LoWithPairAddend", {.lo_takes_pair_addend = true}},
};

struct Compiled {
    std::string name;  // "main.o"
    Bytes elf;
};

// The corpus compiled once per process and optimisation level: the program
// (tests/elf/c/*.c) and the library (tests/elf/c/lib/*.c), each in file-name
// order.
struct Corpus {
    CrossTools tools = find_cross_tools();
    TempDir dir;
    std::vector<Compiled> program;
    std::vector<Compiled> library;
    std::string problem;  // why the corpus cannot be used, when it cannot
};

std::vector<fs::path> c_files(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".c") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::unique_ptr<Corpus> compile_corpus(const std::string& level) {
    auto c = std::make_unique<Corpus>();
    if (!c->tools.found()) return c;
    for (const auto& [folder, into] : {std::pair{corpus_dir, &c->program}, std::pair{corpus_dir / "lib", &c->library}}) {
        for (const fs::path& source : c_files(folder)) {
            const fs::path object = c->dir / (source.stem().string() + ".o");
            const CommandResult result = compile_c(c->tools, source, object, {level});
            if (result.status != 0 || !result.err.empty()) {
                c->problem += "compiling " + source.string() + " (status " + std::to_string(result.status) + "):\n" +
                              result.err;
                continue;
            }
            into->push_back(Compiled{object.filename().string(), read_file(object)});
        }
    }
    if (c->program.empty() || c->library.empty()) c->problem += "no C sources under " + corpus_dir.string();
    return c;
}

// The corpus at -O2 (the flags of cross_cflags), or at another level.
const Corpus& corpus(const std::string& level = "-O2") {
    static std::map<std::string, std::unique_ptr<Corpus>> built;
    std::unique_ptr<Corpus>& c = built[level];
    if (c == nullptr) c = compile_corpus(level);
    return *c;
}

class RoundTripTest : public ::testing::Test {
protected:
    void SetUp() override {
        const Corpus& c = corpus();
        if (!c.tools.found()) GTEST_SKIP() << c.tools.missing << " not on PATH: the round trip through LNK is skipped";
        ASSERT_TRUE(c.problem.empty()) << c.problem;
    }
};

// What went wrong on the way, or the bytes of the object that came back.
struct Trip {
    Bytes elf;
    std::string error;
};

Trip through_lnk(const Compiled& object, const ElfToLnkOptions& options) {
    Trip trip;
    LnkFromElf lnk;
    try {
        lnk = elf_to_lnk(object.elf, options);
    } catch (const std::runtime_error& error) {
        trip.error = object.name + ": " + error.what();
        return trip;
    }
    try {
        trip.elf = convert_object(lnk.object, ElfOptions{}).bytes;
    } catch (const InputError& error) {
        trip.error = object.name + ": convert_object: " + error.message;
    }
    return trip;
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// "name+0x1C", for the symbol of A that holds `address` in section `shndx`.
std::string place_of(const elf::File& program, size_t shndx, uint32_t address) {
    const elf::Symbol* best = nullptr;
    for (const elf::Symbol& sym : program.symbols) {
        if (sym.shndx != shndx || sym.name.empty() || sym.type == elf::stt_section || sym.value > address) continue;
        if (best == nullptr || sym.value > best->value) best = &sym;
    }
    if (best == nullptr) return program.sections[shndx].name;
    char text[32];
    std::snprintf(text, sizeof text, "+0x%X", address - best->value);
    return best->name + text;
}

// Every difference in what A and B load (sections, their addresses, sizes
// and bytes, word by word) and in where their global symbols stand; empty
// when there is none.
std::string differences(const Bytes& a_bytes, const Bytes& b_bytes, const std::string& b_name) {
    const elf::File a = elf::read_file(a_bytes, "program A");
    const elf::File b = elf::read_file(b_bytes, b_name);
    std::string report;
    for (size_t i = 0; i < a.sections.size(); ++i) {
        const elf::Section& s = a.sections[i];
        if (!s.allocated()) continue;
        const elf::Section* t = b.find(s.name);
        if (t == nullptr || !t->allocated()) {
            report += s.name + ": missing from " + b_name + "\n";
            continue;
        }
        if (s.addr != t->addr || s.size != t->size || s.type != t->type) {
            report += s.name + ": A has " + hex(s.addr) + " size " + hex(s.size) + ", " + b_name + " has " +
                      hex(t->addr) + " size " + hex(t->size) + "\n";
            continue;
        }
        if (s.type == elf::sht_nobits) continue;
        int words = 0;
        for (uint32_t at = 0; at < s.size; at += 4) {
            const uint32_t n = std::min<uint32_t>(4, s.size - at);
            if (std::equal(s.bytes.begin() + at, s.bytes.begin() + at + n, t->bytes.begin() + at)) continue;
            if (++words > 8) continue;  // the first 8 are shown, the rest counted
            uint32_t wa = 0;
            uint32_t wb = 0;
            for (uint32_t k = 0; k < n; ++k) {
                wa |= uint32_t{s.bytes[at + k]} << (8 * k);
                wb |= uint32_t{t->bytes[at + k]} << (8 * k);
            }
            report += s.name + " " + hex(s.addr + at) + " (" + place_of(a, i, s.addr + at) + "): A " + hex(wa) +
                      ", " + b_name + " " + hex(wb) + "\n";
        }
        if (words > 8) report += s.name + ": " + std::to_string(words) + " words differ in all\n";
    }
    for (const elf::Section& t : b.sections)
        if (t.allocated() && a.find(t.name) == nullptr) report += t.name + ": only in " + b_name + "\n";
    for (const elf::Symbol& sym : a.symbols) {
        if (sym.binding != elf::stb_global || sym.shndx == elf::shn_undef) continue;
        const auto found = std::find_if(b.symbols.begin(), b.symbols.end(),
                                        [&](const elf::Symbol& other) { return other.name == sym.name; });
        if (found == b.symbols.end())
            report += "symbol " + sym.name + ": missing from " + b_name + "\n";
        else if (found->value != sym.value)
            report += "symbol " + sym.name + ": A " + hex(sym.value) + ", " + b_name + " " + hex(found->value) + "\n";
    }
    return report;
}

// A program linked by ld from `objects` and an archive of `members`, in a
// folder of its own under `dir`.
struct Linked {
    Bytes program;
    std::string problem;  // what ld or ar said, or why nothing was linked
};

Linked link_program(const TempDir& dir, const std::string& name, const std::string& script,
                    const std::vector<Compiled>& objects, const std::vector<Compiled>& members) {
    const CrossTools& tools = corpus().tools;
    Linked linked;
    const fs::path folder = dir / name;
    fs::create_directories(folder / "lib");
    write_file(folder / "link.ld", script);
    std::vector<std::string> ar{tools.ar, "rcsD", (folder / "lib.a").string()};
    for (const Compiled& member : members) {
        write_file(folder / "lib" / member.name, member.elf);
        ar.push_back((folder / "lib" / member.name).string());
    }
    const CommandResult archived = run_command(ar);
    if (archived.status != 0 || !archived.out.empty() || !archived.err.empty()) {
        linked.problem = command_text(ar) + " (status " + std::to_string(archived.status) + "):\n" + archived.out +
                         archived.err;
        return linked;
    }
    std::vector<std::string> ld{tools.ld, "-T", (folder / "link.ld").string(), "-o", (folder / "program").string()};
    for (const Compiled& object : objects) {
        write_file(folder / object.name, object.elf);
        ld.push_back((folder / object.name).string());
    }
    ld.push_back((folder / "lib.a").string());
    const CommandResult result = run_command(ld);
    if (result.status != 0 || !result.out.empty() || !result.err.empty()) {
        linked.problem = command_text(ld) + " (status " + std::to_string(result.status) + "):\n" + result.out +
                         result.err;
        return linked;
    }
    linked.program = read_file(folder / "program");
    return linked;
}

// The corpus with the objects that `convert` picks sent through LNK; the
// failures of the trip, one a line, in `errors`.
struct Converted {
    std::vector<Compiled> program;
    std::vector<Compiled> library;
    std::string errors;
};

template <typename Pick>
Converted converted(const Corpus& from_corpus, const ElfToLnkOptions& options, Pick convert) {
    Converted out;
    size_t index = 0;
    for (const auto& [from, into] :
         {std::pair{&from_corpus.program, &out.program}, std::pair{&from_corpus.library, &out.library}}) {
        for (const Compiled& object : *from) {
            if (!convert(index++)) {
                into->push_back(object);
                continue;
            }
            Trip trip = through_lnk(object, options);
            if (!trip.error.empty()) out.errors += trip.error + "\n";
            into->push_back(Compiled{object.name, std::move(trip.elf)});
        }
    }
    return out;
}

// ---------------------------------------------------------------------------

class GccProgram : public RoundTripTest, public ::testing::WithParamInterface<Placement> {};

// The compiler's objects link under the placement without a word from ld,
// the library member that nothing calls stays out, and the entry is start.
TEST_P(GccProgram, LinksWithoutWarnings) {
    const TempDir dir;
    const Linked a = link_program(dir, "A", GetParam().script, corpus().program, corpus().library);
    ASSERT_TRUE(a.problem.empty()) << a.problem;
    const elf::File program = elf::read_file(a.program, "program A");
    std::set<std::string> names;
    for (const elf::Symbol& sym : program.symbols) names.insert(sym.name);
    for (const char* name : {"start", "memcpy", "strcmp", "crc32", "sort_ints"}) EXPECT_TRUE(names.count(name)) << name;
    EXPECT_FALSE(names.count("lib_unused")) << "an archive member that nothing needs was linked";
    for (const char* section : {".text", ".rodata", ".data", ".sdata", ".sbss", ".bss"})
        EXPECT_NE(program.find(section), nullptr) << section;
}

INSTANTIATE_TEST_SUITE_P(Placements, GccProgram, ::testing::ValuesIn(placements),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

class ConvertedProgram : public RoundTripTest,
                         public ::testing::WithParamInterface<std::tuple<Placement, Variant>> {};

// Every object of program and library sent through LNK: ld links the
// converted objects without a word into the very bytes of program A.
TEST_P(ConvertedProgram, LoadsTheSameBytesAsTheCompilersObjects) {
    const auto& [placement, variant] = GetParam();
    const TempDir dir;
    const Linked a = link_program(dir, "A", placement.script, corpus().program, corpus().library);
    ASSERT_TRUE(a.problem.empty()) << a.problem;
    const Converted all = converted(corpus(), variant.options, [](size_t) { return true; });
    ASSERT_TRUE(all.errors.empty()) << all.errors;
    const Linked b = link_program(dir, "B", placement.script, all.program, all.library);
    ASSERT_TRUE(b.problem.empty()) << b.problem;
    const std::string differ = differences(a.program, b.program, "B");
    EXPECT_TRUE(differ.empty()) << differ;
}

INSTANTIATE_TEST_SUITE_P(PlacementsAndChunkings, ConvertedProgram,
                         ::testing::Combine(::testing::ValuesIn(placements), ::testing::ValuesIn(variants)),
                         [](const auto& param_info) {
                             return std::string(std::get<0>(param_info.param).name) + "_" +
                                    std::get<1>(param_info.param).name;
                         });

class MixedProgram : public RoundTripTest, public ::testing::WithParamInterface<Placement> {};

// Every other object converted, the rest as the compiler wrote them: the
// converted objects link beside the compiler's without a word from ld.
TEST_P(MixedProgram, LoadsTheSameBytesAsTheCompilersObjects) {
    const TempDir dir;
    const Linked a = link_program(dir, "A", GetParam().script, corpus().program, corpus().library);
    ASSERT_TRUE(a.problem.empty()) << a.problem;
    for (const size_t odd : {0, 1}) {
        const Converted half = converted(corpus(), {}, [odd](size_t index) { return index % 2 == odd; });
        ASSERT_TRUE(half.errors.empty()) << half.errors;
        const std::string name = "C" + std::to_string(odd);
        const Linked c = link_program(dir, name, GetParam().script, half.program, half.library);
        ASSERT_TRUE(c.problem.empty()) << c.problem;
        const std::string differ = differences(a.program, c.program, name);
        EXPECT_TRUE(differ.empty()) << differ;
    }
}

INSTANTIATE_TEST_SUITE_P(Placements, MixedProgram, ::testing::ValuesIn(placements),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The program's objects joined by `ld -r` into one, in a folder of its own.
Linked relocatable(const TempDir& dir, const std::string& name, const std::vector<Compiled>& objects) {
    Linked joined;
    const fs::path folder = dir / name;
    fs::create_directories(folder);
    std::vector<std::string> ld{corpus().tools.ld, "-r", "-o", (folder / "joined.o").string()};
    for (const Compiled& object : objects) {
        write_file(folder / object.name, object.elf);
        ld.push_back((folder / object.name).string());
    }
    const CommandResult result = run_command(ld);
    if (result.status != 0 || !result.out.empty() || !result.err.empty())
        joined.problem = command_text(ld) + " (status " + std::to_string(result.status) + "):\n" + result.out + result.err;
    else
        joined.program = read_file(folder / "joined.o");
    return joined;
}

class RelocatableLink : public RoundTripTest, public ::testing::WithParamInterface<Placement> {};

// The converted objects joined by a relocatable link first (as a partial
// link of a module would), then linked with the converted library: ld keeps
// every relocation through `ld -r`, and the program loads the bytes of A.
TEST_P(RelocatableLink, OfConvertedObjectsLoadsTheSameBytes) {
    const TempDir dir;
    const Linked a = link_program(dir, "A", GetParam().script, corpus().program, corpus().library);
    ASSERT_TRUE(a.problem.empty()) << a.problem;
    // The compiler's own objects take the same way to the same bytes.
    const Linked gcc_joined = relocatable(dir, "gcc_joined", corpus().program);
    ASSERT_TRUE(gcc_joined.problem.empty()) << gcc_joined.problem;
    const Linked a_joined =
        link_program(dir, "A_joined", GetParam().script, {Compiled{"joined.o", gcc_joined.program}}, corpus().library);
    ASSERT_TRUE(a_joined.problem.empty()) << a_joined.problem;
    ASSERT_EQ(differences(a.program, a_joined.program, "A joined"), "");

    const Converted all = converted(corpus(), {}, [](size_t) { return true; });
    ASSERT_TRUE(all.errors.empty()) << all.errors;
    const Linked joined = relocatable(dir, "joined", all.program);
    ASSERT_TRUE(joined.problem.empty()) << joined.problem;
    const Linked b = link_program(dir, "B", GetParam().script, {Compiled{"joined.o", joined.program}}, all.library);
    ASSERT_TRUE(b.problem.empty()) << b.problem;
    const std::string differ = differences(a.program, b.program, "B");
    EXPECT_TRUE(differ.empty()) << differ;
}

INSTANTIATE_TEST_SUITE_P(Placements, RelocatableLink, ::testing::ValuesIn(placements),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

class OtherCodeShapes : public RoundTripTest,
                        public ::testing::WithParamInterface<std::tuple<Placement, const char*>> {};

// The corpus compiled at other optimisation levels, which shape the code
// otherwise (-O0: a HI16 before every LO16 and no scheduling; -Os: shared
// high halves; -O3: unrolled and inlined code), converted whole.
TEST_P(OtherCodeShapes, LoadTheSameBytesAsTheCompilersObjects) {
    const auto& [placement, level] = GetParam();
    const Corpus& shaped = corpus(level);
    ASSERT_TRUE(shaped.problem.empty()) << shaped.problem;
    const TempDir dir;
    const Linked a = link_program(dir, "A", placement.script, shaped.program, shaped.library);
    ASSERT_TRUE(a.problem.empty()) << a.problem;
    const Converted all = converted(shaped, {}, [](size_t) { return true; });
    ASSERT_TRUE(all.errors.empty()) << all.errors;
    const Linked b = link_program(dir, "B", placement.script, all.program, all.library);
    ASSERT_TRUE(b.problem.empty()) << b.problem;
    const std::string differ = differences(a.program, b.program, "B");
    EXPECT_TRUE(differ.empty()) << differ;
}

INSTANTIATE_TEST_SUITE_P(PlacementsAndLevels, OtherCodeShapes,
                         ::testing::Combine(::testing::ValuesIn(placements), ::testing::Values("-O0", "-Os", "-O3")),
                         [](const auto& param_info) {
                             return std::string(std::get<0>(param_info.param).name) + "_" +
                                    (std::get<1>(param_info.param) + 1);
                         });

// ---------------------------------------------------------------------------
// The corpus as LNK objects: what it gives the converter to handle.

class CorpusAsLnk : public RoundTripTest {};

// A 32-bit little-endian constant at `at` in an expression.
uint32_t constant_at(const Bytes& expr, size_t at) {
    return expr[at] | (uint32_t{expr[at + 1]} << 8) | (uint32_t{expr[at + 2]} << 16) | (uint32_t{expr[at + 3]} << 24);
}

// The corpus holds every patch type, undefined symbols with negative
// addends, high halves with a carry, addends past 32 KB, offsets before a
// section's start, patches past 64 KB, commons in .sbss and .bss, local
// symbols and sections of several chunks: what the round trip claims to
// exercise is there.
TEST_F(CorpusAsLnk, HoldsEveryFormTheRoundTripExercises) {
    std::set<std::string> seen;
    for (const auto* objects : {&corpus().program, &corpus().library}) {
        for (const Compiled& object : *objects) {
            const lnk::Object lnk = lnk::read(elf_to_lnk(object.elf).object);
            for (const lnk::Patch& p : lnk.patches) {
                seen.insert("patch " + std::to_string(p.type));
                if (p.offset > 0xFFFF) seen.insert("patch past 64 KB of its section");
                const Bytes& e = p.expr;
                if (e[0] == 46) seen.insert("symbol minus constant");
                if (e[0] == 2 && p.type == 100) seen.insert("gp-relative undefined symbol");
                if (e[0] == 44 && e[1] == 0 && e[6] == 4) {
                    const uint32_t offset = constant_at(e, 2);
                    if (offset >= 0x80000000u) seen.insert("offset before section start");
                    if (p.type == 82 && (offset & 0x8000) != 0) seen.insert("high half with carry");
                }
                if (e[0] == 44 && e[1] == 0) {
                    const uint32_t value = constant_at(e, 2);
                    if (value > 0x8000 && value < 0x80000000u) seen.insert("addend past 32 KB");
                    if (e[6] == 2) seen.insert("symbol plus constant");
                }
            }
            for (const lnk::Symbol& s : lnk.symbols) {
                seen.insert("chunk " + std::to_string(s.chunk));
                if (s.chunk == 48) seen.insert("common in " + lnk.sections.at(s.section).name);
            }
            for (const auto& [number, section] : lnk.sections) {
                seen.insert("section " + section.name);
                if (section.chunk_sizes.size() > 1) seen.insert("section of several chunks");
                if (section.space > 0) seen.insert("uninitialised space");
            }
        }
    }
    const std::set<std::string> expected = {
        "patch 16", "patch 74", "patch 82", "patch 84", "patch 100", "symbol minus constant",
        "gp-relative undefined symbol", "offset before section start", "high half with carry", "addend past 32 KB",
        "symbol plus constant", "chunk 12", "chunk 14", "chunk 18", "chunk 48", "common in .sbss", "common in .bss",
        "section .text", "section .rodata", "section .data", "section .sdata", "section .sbss", "section .bss",
        "section of several chunks", "uninitialised space", "patch past 64 KB of its section"};
    std::string missing;
    for (const std::string& form : expected)
        if (!seen.count(form)) missing += form + "\n";
    EXPECT_EQ(missing, "");
}

// The listing reads every LNK object of the corpus without an error (written
// with `sym + (2^32 - n)` for negative addends, the only form it reads).
TEST_F(CorpusAsLnk, ListingReadsEveryObject) {
    const TempDir dir;
    ElfToLnkOptions options;
    options.negative_as_sub = false;
    for (const auto* objects : {&corpus().program, &corpus().library}) {
        for (const Compiled& object : *objects) {
            const fs::path path = dir / (object.name + "bj");
            write_file(path, elf_to_lnk(object.elf, options).object);
            const CommandResult listed = run_command({TANDREL_BIN, path.string()});
            EXPECT_EQ(listed.status, 0) << object.name;
            EXPECT_EQ(listed.err, "") << object.name;
            EXPECT_NE(listed.out.find("\tSECTION\t.text\n"), std::string::npos) << object.name;
        }
    }
}

}  // namespace
}  // namespace tandrel::test
