// tandrel-match from the outside: programs linked by GNU ld from the kit's
// C (tests/match/c) at several load addresses, written as ELF executable,
// PS-X EXE and raw image, matched against the kit's archives and loose
// objects, decoys included (the same modules at -O1 and -Os, the refvar
// pair of the same code over other variables). ld's symbol table and link
// map are the answer:
//
// - no name at a wrong address, ever: every name the output gives that ld's
//   symbol table also has stands at ld's address;
// - every linked object unique in the kit is found whole at the address of
//   its .text, with its global and named local definitions;
// - the program's own variables that found objects reference are named;
// - a `whole` line never names an object that is not where it says (or one
//   that no program could tell from the one that is).
//
// Then a program holding a version of a module the kit does not have, the
// refvar pair, and damaged and hostile programs, kits and command lines.
// Without the cross tools on PATH the suite is skipped.

#include <gtest/gtest.h>

#include <fstream>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "elf_file.hpp"
#include "match_kit.hpp"

namespace tandrel::test {
namespace {

namespace fs = std::filesystem;

CommandResult run_match(const std::vector<std::string>& args) {
    std::vector<std::string> argv{TANDREL_MATCH_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv);
}

// tandrel-match FORMAT-OPTIONS... PROGRAM-OPTIONS... PROGRAM LIBRARY...
CommandResult match(const std::vector<std::string>& options, const ProgramFile& program, const Kit& kit) {
    std::vector<std::string> args = options;
    args.insert(args.end(), program.options.begin(), program.options.end());
    args.push_back(program.path.string());
    args.insert(args.end(), kit.files.begin(), kit.files.end());
    return run_match(args);
}

std::string said(const CommandResult& result) {
    return "status " + std::to_string(result.status) + "\nstdout:\n" + result.out + "\nstderr:\n" + result.err;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool hex_digits(const std::string& text, size_t count) {
    return text.size() == count && std::all_of(text.begin(), text.end(),
                                               [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

uint32_t hex_value(const std::string& digits) { return static_cast<uint32_t>(std::stoul(digits, nullptr, 16)); }

// ---------------------------------------------------------------------------
// The output formats.

struct Named {
    std::string name;
    uint32_t address = 0;
    std::string type;  // splat: "func", "data" or "" (known by reference only)
    uint32_t size = 0;
};

// `name = 0x80012345;`, and for splat ` // type:func size:0x40` or
// ` // type:data size:0x10` after it. Lines of another shape go to `bad`.
std::vector<Named> parse_names(const std::string& out, bool splat, std::string& bad) {
    std::vector<Named> names;
    for (const std::string& line : lines_of(out)) {
        Named named;
        const size_t equals = line.find(" = 0x");
        if (equals == std::string::npos || equals == 0 || line.size() < equals + 14 || line[equals + 13] != ';' ||
            !hex_digits(line.substr(equals + 5, 8), 8) || line.substr(0, equals).find(' ') != std::string::npos) {
            bad += line + "\n";
            continue;
        }
        named.name = line.substr(0, equals);
        named.address = hex_value(line.substr(equals + 5, 8));
        const std::string rest = line.substr(equals + 14);
        if (!rest.empty()) {
            // A function with its type and size, data with its size.
            const bool func = rest.rfind(" // type:func size:0x", 0) == 0;
            const bool data = rest.rfind(" // size:0x", 0) == 0;
            const std::string size = rest.substr(std::min(rest.size(), size_t{func ? 21u : 11u}));
            if (!splat || !(func || data) || size.empty() || size.size() > 8 || !hex_digits(size, size.size())) {
                bad += line + "\n";
                continue;
            }
            named.type = func ? "func" : "data";
            named.size = hex_value(size);
        }
        names.push_back(named);
    }
    return names;
}

struct Match {
    uint32_t address = 0;
    uint32_t size = 0;
    std::string object;
    std::string section;
    std::string kind;  // whole, partial, candidate
    std::string line;
};

// `0x80012340 0x1A0 OBJECT SECTION KIND`, a partial match followed by
// "(found: ...; not found: ...)", a whole one by "(by the gap it fills)";
// lines starting "near ", "conflict " and "overlap " are other records and
// left out; any other line goes to `bad`.
std::vector<Match> parse_matches(const std::string& out, std::string& bad) {
    std::vector<Match> matches;
    for (const std::string& line : lines_of(out)) {
        if (line.rfind("near ", 0) == 0 || line.rfind("conflict ", 0) == 0 || line.rfind("overlap ", 0) == 0) continue;
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;) fields.push_back(word);
        const bool tail_fits =
            fields.size() == 5 ||
            (fields.size() > 5 && ((fields[4] == "partial" && fields[5] == "(found:" && line.back() == ')') ||
                                   (fields[4] == "whole" && line.ends_with(" (by the gap it fills)"))));
        const bool shaped = fields.size() >= 5 && tail_fits && fields[0].size() == 10 && fields[0].rfind("0x", 0) == 0 &&
                            hex_digits(fields[0].substr(2), 8) && fields[1].rfind("0x", 0) == 0 &&
                            hex_digits(fields[1].substr(2), fields[1].size() - 2) && fields[1].size() > 2 &&
                            (fields[4] == "whole" || fields[4] == "partial" || fields[4] == "candidate");
        // The size without padding: no leading zero.
        if (!shaped || (fields[1].size() > 3 && fields[1][2] == '0')) {
            bad += line + "\n";
            continue;
        }
        matches.push_back(
            {hex_value(fields[0].substr(2)), hex_value(fields[1].substr(2)), fields[2], fields[3], fields[4], line});
    }
    return matches;
}

// The kit entry an output line names: "FILE(MEMBER)" as given on the
// command line, or a loose object by its path as given or its file name.
size_t entry_named(const Kit& kit, const std::string& object) {
    for (size_t i = 0; i < kit.entries.size(); ++i) {
        const KitEntry& entry = kit.entries[i];
        if (object == entry.label) return i;
        if (entry.member.empty() && object == fs::path(entry.file).filename().string()) return i;
    }
    return SIZE_MAX;
}

// ---------------------------------------------------------------------------
// What every program must give.

struct Expected {
    std::vector<size_t> unique;       // indexes into program.objects: linked kit entries unique in the kit
    std::set<std::string> variables;  // the program's variables that unique linked entries import
};

Expected expected_of(const Kit& kit, const KitProgram& program) {
    static std::map<const CompiledObject*, std::string> code_keys;
    auto key = [&](const CompiledObject* object) -> const std::string& {
        std::string& slot = code_keys[object];
        if (slot.empty()) slot = code_key(*object, false);
        return slot;
    };
    std::set<std::string> main_variables;
    const elf::File main_file = elf::read_file(kit.main->elf, "main.o");
    for (const elf::Symbol& sym : main_file.symbols)
        if (sym.binding == elf::stb_global && sym.type == elf::stt_object && sym.shndx != elf::shn_undef)
            main_variables.insert(sym.name);
    Expected expected;
    for (size_t i = 0; i < program.objects.size(); ++i) {
        if (program.entries[i] == SIZE_MAX) continue;
        int same = 0;
        for (const KitEntry& entry : kit.entries) same += key(entry.object) == key(program.objects[i]);
        if (same != 1) continue;
        expected.unique.push_back(i);
        for (const std::string& name : program.objects[i]->imports)
            if (main_variables.count(name)) expected.variables.insert(name);
    }
    return expected;
}

// The names of `ld` or `splat` output against ld's symbol table: each line
// well formed, in address order, no name twice, every name ld knows at
// ld's address.
void check_names(const std::vector<Named>& names, const std::string& bad, const LinkedProgram& linked) {
    EXPECT_EQ(bad, "") << "lines of another shape";
    std::set<std::string> seen;
    for (size_t i = 0; i < names.size(); ++i) {
        const Named& named = names[i];
        EXPECT_TRUE(seen.insert(named.name).second) << named.name << " twice";
        if (i > 0) {
            EXPECT_LE(names[i - 1].address, named.address) << named.name << " out of address order";
        }
        const std::vector<uint32_t> at = addresses_of(linked, named.name);
        if (at.empty()) continue;  // a name ld does not know: nothing to hold it to
        EXPECT_NE(std::find(at.begin(), at.end(), named.address), at.end())
            << named.name << " at " << hex_address(named.address) << ", where ld put it at " << hex_address(at.front());
    }
}

void check_program(const Kit& kit, const KitProgram& program, const ProgramFile& file, bool splat) {
    const LinkedProgram& linked = program.linked;
    const Expected expected = expected_of(kit, program);

    // --format=ld
    const CommandResult ld_run = match({"--format=ld"}, file, kit);
    ASSERT_EQ(ld_run.status, 0) << said(ld_run);
    std::string bad;
    const std::vector<Named> names = parse_names(ld_run.out, false, bad);
    check_names(names, bad, linked);
    std::map<std::string, uint32_t> named;
    for (const Named& n : names) named[n.name] = n.address;
    for (const std::string& variable : expected.variables)
        EXPECT_TRUE(named.count(variable)) << "the program's variable " << variable << " is not named";
    for (const size_t i : expected.unique) {
        const elf::File object = elf::read_file(program.objects[i]->elf, "object");
        for (const elf::Symbol& sym : object.symbols) {
            const bool global = sym.binding == elf::stb_global && sym.shndx != elf::shn_undef;
            const bool local = sym.binding == elf::stb_local && !sym.name.empty() &&
                               (sym.type == elf::stt_func || sym.type == elf::stt_object);
            if (!global && !local) continue;
            EXPECT_TRUE(named.count(sym.name))
                << kit.entries[program.entries[i]].label << " defines " << sym.name << ", which is not named";
        }
    }

    // --format=text
    const CommandResult text_run = match({"--format=text"}, file, kit);
    ASSERT_EQ(text_run.status, 0) << said(text_run);
    bad.clear();
    const std::vector<Match> matches = parse_matches(text_run.out, bad);
    EXPECT_EQ(bad, "") << "lines of another shape";
    for (size_t i = 1; i < matches.size(); ++i)
        EXPECT_LE(matches[i - 1].address, matches[i].address) << matches[i].line << ": out of address order";
    for (const size_t i : expected.unique) {
        const KitEntry& entry = kit.entries[program.entries[i]];
        const PlacedSection* text = find_placed(linked, i, ".text");
        ASSERT_NE(text, nullptr) << entry.label;
        int whole = 0;
        for (const Match& m : matches) {
            if (m.address != text->address || m.section != ".text") continue;
            EXPECT_NE(m.kind, "candidate") << m.line << ": " << entry.label << " is unique in the kit";
            if (m.kind == "whole" && m.object == entry.label) {
                ++whole;
                EXPECT_EQ(m.size, text->size) << m.line;
            }
        }
        EXPECT_EQ(whole, 1) << entry.label << " found whole at " << hex_address(text->address) << " "
                            << (whole == 0 ? "nowhere" : "more than once");
    }
    // A whole match stands where ld put that object, or one of the very
    // same bytes and references.
    for (const Match& m : matches) {
        if (m.kind != "whole") continue;
        const size_t entry = entry_named(kit, m.object);
        ASSERT_NE(entry, SIZE_MAX) << m.line << ": no such object in the kit";
        const std::string key = whole_key(*kit.entries[entry].object);
        bool placed_there = false;
        for (size_t i = 0; i < program.objects.size(); ++i) {
            const PlacedSection* placed = find_placed(linked, i, m.section);
            if (placed != nullptr && placed->address == m.address && placed->size == m.size &&
                program.entries[i] != SIZE_MAX && whole_key(*program.objects[i]) == key)
                placed_there = true;
        }
        EXPECT_TRUE(placed_there) << m.line << ": the program holds no such object there";
    }

    if (!splat) return;
    // --format=splat: the names and addresses of --format=ld, a type where
    // the name is defined, agreeing with ld's, and a size at least ld's.
    const CommandResult splat_run = match({"--format=splat"}, file, kit);
    ASSERT_EQ(splat_run.status, 0) << said(splat_run);
    bad.clear();
    const std::vector<Named> typed = parse_names(splat_run.out, true, bad);
    check_names(typed, bad, linked);
    std::map<std::string, uint32_t> splat_named;
    for (const Named& n : typed) splat_named[n.name] = n.address;
    EXPECT_EQ(splat_named, named) << "--format=splat and --format=ld name other symbols";
    for (const Named& n : typed) {
        if (n.type.empty()) continue;
        for (const ProgramSymbol& symbol : linked.symbols) {
            if (symbol.name != n.name || symbol.address != n.address) continue;
            if (symbol.type == elf::stt_func || symbol.type == elf::stt_object) {
                EXPECT_EQ(n.type, symbol.type == elf::stt_func ? "func" : "data") << n.name;
            }
            EXPECT_GE(n.size, symbol.size) << n.name;
        }
    }
}

// ---------------------------------------------------------------------------

class MatchTest : public ::testing::Test {
protected:
    static std::string why(uint32_t gp_size) {
        return kit_cache().tools.found() ? match_kit(gp_size).problem
                                         : kit_cache().tools.missing + " not on PATH: the kit cannot be built";
    }
};

struct ProgramCase {
    uint32_t gp_size;
    uint32_t seed;
};

void PrintTo(const ProgramCase& c, std::ostream* out) { *out << "G" << c.gp_size << " seed " << c.seed; }

class MatchProgramTest : public MatchTest, public ::testing::WithParamInterface<ProgramCase> {
protected:
    void SetUp() override {
        if (!kit_cache().tools.found()) GTEST_SKIP() << why(GetParam().gp_size);
        ASSERT_TRUE(match_kit(GetParam().gp_size).problem.empty()) << why(GetParam().gp_size);
    }
};

// Every program of the seed, at every load address and as every kind of
// file: what every program must give (above). The PS-X EXE of a gp-relative
// program has gp in its header for odd seeds, --gp for even ones.
TEST_P(MatchProgramTest, FindsTheProgramsObjects) {
    const Kit& kit = match_kit(GetParam().gp_size);
    const TempDir dir;
    for (const uint32_t base : kit_bases) {
        const KitProgram program = random_kit_program(kit, GetParam().seed, base, dir / hex_address(base));
        const ProgramKind exe =
            kit.gp_size != 0 && GetParam().seed % 2 == 0 ? ProgramKind::exe_gp_option : ProgramKind::exe;
        for (const ProgramKind kind : {ProgramKind::elf, exe, ProgramKind::raw}) {
            SCOPED_TRACE(program.name + " as " + kind_name(kind));
            const ProgramFile file = write_program(program.linked, kind, dir / (hex_address(base) + kind_name(kind)));
            check_program(kit, program, file, kind == ProgramKind::elf);
        }
    }
}

std::vector<ProgramCase> program_cases() {
    std::vector<ProgramCase> cases;
    for (const uint32_t gp_size : {0u, 8u})
        for (const uint32_t seed : kit_seeds) cases.push_back({gp_size, seed});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Programs, MatchProgramTest, ::testing::ValuesIn(program_cases()), [](const auto& param_info) {
    return "G" + std::to_string(param_info.param.gp_size) + "_Seed" + std::to_string(param_info.param.seed);
});

// ---------------------------------------------------------------------------

class MatchKitTest : public MatchTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    void SetUp() override {
        if (!kit_cache().tools.found()) GTEST_SKIP() << why(GetParam());
        ASSERT_TRUE(match_kit(GetParam()).problem.empty()) << why(GetParam());
    }
    const Kit& kit() const { return match_kit(GetParam()); }
};

// A program holding fixmath with fx_lerp changed by a few instructions, a
// version the kit does not have: the kit's fixmath is a `partial` match
// inside the changed module's .text, never `whole`; its unchanged functions
// are named where ld put them; with --near=50 a near miss names the object
// and fx_lerp.
TEST_P(MatchKitTest, ChangedModuleIsPartialWithANearMiss) {
    const TempDir dir;
    const KitProgram program = kit_program(kit(), {"strs", "fixmath_changed", "rng"}, 0x80100000, dir / "program");
    const size_t changed = 2;
    ASSERT_EQ(program.objects[changed], kit().changed_fixmath);
    const PlacedSection* text = find_placed(program.linked, changed, ".text");
    ASSERT_NE(text, nullptr);
    const ProgramFile file = write_program(program.linked, ProgramKind::elf, dir / "program.elf");
    const std::string fixmath = kit().entries.at(kit_entry(kit(), "fixmath")).label;

    check_program(kit(), program, file, false);
    const CommandResult text_run = match({"--format=text"}, file, kit());
    ASSERT_EQ(text_run.status, 0) << said(text_run);
    std::string bad;
    int partial = 0;
    for (const Match& m : parse_matches(text_run.out, bad)) {
        const size_t entry = entry_named(kit(), m.object);
        if (entry != SIZE_MAX && kit().entries[entry].module == "fixmath") {
            EXPECT_NE(m.kind, "whole") << m.line;
        }
        if (m.object == fixmath && m.kind == "partial" && m.section == ".text") {
            ++partial;
            EXPECT_GE(m.address, text->address) << m.line;
            EXPECT_LE(m.address + m.size, text->address + text->size) << m.line;
        }
    }
    EXPECT_EQ(partial, 1) << fixmath << " is no partial match (or more than one) in\n" << text_run.out;

    const CommandResult ld_run = match({"--format=ld"}, file, kit());
    ASSERT_EQ(ld_run.status, 0) << said(ld_run);
    const std::vector<Named> names = parse_names(ld_run.out, false, bad);
    for (const char* function : {"fx_mul", "fx_div", "fx_sin"}) {
        const auto found = std::find_if(names.begin(), names.end(), [&](const Named& n) { return n.name == function; });
        ASSERT_NE(found, names.end()) << function << " is not named";
        EXPECT_EQ(addresses_of(program.linked, function), std::vector<uint32_t>{found->address}) << function;
    }

    const CommandResult near_run = match({"--format=text", "--near=50"}, file, kit());
    ASSERT_EQ(near_run.status, 0) << said(near_run);
    bool near = false;
    for (const std::string& line : lines_of(near_run.out))
        near = near || (line.find("near") != std::string::npos && line.find(fixmath) != std::string::npos &&
                        line.find("fx_lerp") != std::string::npos);
    EXPECT_TRUE(near) << "no near miss naming " << fixmath << " and fx_lerp in\n" << near_run.out;
}

// The refvar pair: the same code over var_a or over var_b, one of them
// linked, with or without watch (which references both variables, so that
// the rest of the program knows where each is). At the linked one's .text
// there is a `whole` line naming it, or `candidate` lines naming both and
// no `whole` line; never the other one whole. Names stand where ld put them
// (so var_b is never named at var_a's address).
TEST_P(MatchKitTest, RefvarPairNeverGivesTheOtherOneWhole) {
    const std::vector<std::vector<std::string>> cases = {
        {"watch", "refvar_a", "strs"}, {"refvar_b", "strs", "watch"}, {"strs", "refvar_a"}, {"refvar_b", "mems"}};
    const TempDir dir;
    for (size_t c = 0; c < cases.size(); ++c) {
        const KitProgram program = kit_program(kit(), cases[c], 0x80010000, dir / std::to_string(c));
        SCOPED_TRACE(program.name);
        size_t linked_at = SIZE_MAX;
        for (size_t i = 0; i < program.objects.size(); ++i)
            if (program.entries[i] != SIZE_MAX && kit().entries[program.entries[i]].module.rfind("refvar", 0) == 0)
                linked_at = i;
        ASSERT_NE(linked_at, SIZE_MAX);
        const KitEntry& linked = kit().entries[program.entries[linked_at]];
        const KitEntry& other = kit().entries[kit_entry(kit(), linked.module == "refvar_a" ? "refvar_b" : "refvar_a")];
        const PlacedSection* text = find_placed(program.linked, linked_at, ".text");
        ASSERT_NE(text, nullptr);
        const ProgramFile file = write_program(program.linked, ProgramKind::exe, dir / (std::to_string(c) + ".exe"));

        check_program(kit(), program, file, false);
        const CommandResult text_run = match({"--format=text"}, file, kit());
        ASSERT_EQ(text_run.status, 0) << said(text_run);
        std::string bad;
        std::set<std::string> whole;
        std::set<std::string> candidates;
        for (const Match& m : parse_matches(text_run.out, bad)) {
            const size_t entry = entry_named(kit(), m.object);
            if (entry != SIZE_MAX && &kit().entries[entry] == &other) {
                EXPECT_NE(m.kind, "whole") << m.line;
            }
            if (m.address != text->address || m.section != ".text" || entry == SIZE_MAX) continue;
            if (m.kind == "whole") whole.insert(kit().entries[entry].module);
            if (m.kind == "candidate") candidates.insert(kit().entries[entry].module);
        }
        const bool as_whole = whole == std::set<std::string>{linked.module} && candidates.empty();
        const bool as_candidates = whole.empty() && candidates == std::set<std::string>{"refvar_a", "refvar_b"};
        EXPECT_TRUE(as_whole || as_candidates) << "at " << hex_address(text->address) << ":\n" << text_run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(GpSizes, MatchKitTest, ::testing::Values(0u, 8u),
                         [](const auto& param_info) { return "G" + std::to_string(param_info.param); });

// ---------------------------------------------------------------------------
// Damaged and hostile input, with the kit of gp size 8; usage errors.

class MatchErrorTest : public MatchTest {
protected:
    void SetUp() override {
        if (!kit_cache().tools.found()) GTEST_SKIP() << why(8);
        ASSERT_TRUE(match_kit(8).problem.empty()) << why(8);
    }
};

// One line `tandrel-match: FILE: message`, status 1, nothing on stdout.
void expect_file_error(const CommandResult& result, const std::string& file) {
    EXPECT_EQ(result.status, 1) << said(result);
    EXPECT_EQ(result.out, "");
    const std::vector<std::string> lines = lines_of(result.err);
    ASSERT_EQ(lines.size(), 1u) << result.err;
    const std::string prefix = "tandrel-match: " + file + ": ";
    EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
    EXPECT_GT(lines[0].size(), prefix.size()) << "no message";
}

// A PROGRAM that is missing, of no kind, or cut short; a LIBRARY that is
// missing or neither archive nor object: each an error naming the file.
TEST_F(MatchErrorTest, DamagedProgramsAndLibraries) {
    const Kit& kit = match_kit(8);
    const TempDir dir;
    const KitProgram program = kit_program(kit, {"strs", "mems"}, 0x80010000, dir / "program");
    const Bytes exe = psx_exe(program.linked, *program.linked.gp);
    const std::string good_program = write_program(program.linked, ProgramKind::elf, dir / "good.elf").path.string();
    const std::string good_library = kit.files.front();
    auto write = [&](const std::string& name, const Bytes& bytes) {
        write_file(dir / name, bytes);
        return (dir / name).string();
    };
    auto text = [](const std::string& words) { return Bytes(words.begin(), words.end()); };
    Bytes short_exe(exe.begin(), exe.end() - 4);  // the header claims 4 bytes more than follow it
    Bytes cut_header(exe.begin(), exe.begin() + 1024);
    Bytes cut_elf(program.linked.elf.begin(), program.linked.elf.begin() + 100);
    Bytes elf_without_sections = program.linked.elf;
    elf_without_sections.resize(std::min<size_t>(elf_without_sections.size(), 0x1000));  // headers, not the bytes

    struct Case {
        const char* what;
        std::string program;
        std::string library;
        std::string blamed;  // the file the error names
    };
    const std::string missing = (dir / "missing").string();
    const std::vector<Case> cases = {
        {"PS-X EXE claiming 4 bytes more than the file", write("short.exe", short_exe), good_library, ""},
        {"PS-X EXE cut inside its header", write("cut.exe", cut_header), good_library, ""},
        {"text file as PROGRAM", write("notes.txt", text("not a program\n")), good_library, ""},
        {"empty PROGRAM", write("empty", {}), good_library, ""},
        {"ELF cut after 100 bytes", write("cut.elf", cut_elf), good_library, ""},
        {"ELF cut before its loaded bytes", write("headers.elf", elf_without_sections), good_library, ""},
        {"missing PROGRAM", missing, good_library, ""},
        {"text file as LIBRARY", good_program, write("notes.lib", text("LIBRARY\n")), "library"},
        {"PS-X EXE as LIBRARY", good_program, write("program.exe", exe), "library"},
        {"missing LIBRARY", good_program, missing, "library"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandResult result = run_match({"--format=ld", c.program, c.library});
        expect_file_error(result, c.blamed.empty() ? c.program : c.library);
    }
}

// An archive with a member the object reader refuses, in either version:
// one warning line on stderr naming ARCHIVE(MEMBER), status 0, and the run
// goes on to find the archive's good member.
TEST_F(MatchErrorTest, DamagedMemberIsWarnedOfAndSkipped) {
    const Kit& kit = match_kit(8);
    const TempDir dir;
    const KitProgram program = kit_program(kit, {"strs", "mems"}, 0x80010000, dir / "program");
    const ProgramFile file = write_program(program.linked, ProgramKind::elf, dir / "program.elf");
    const CompiledObject& mems = *program.objects[2];
    const PlacedSection* text = find_placed(program.linked, 2, ".text");
    ASSERT_NE(text, nullptr);
    const Bytes refused = ObjectBuilder{}.cpu().raw({255}).build();  // chunk type 255
    const Bytes cut(mems.lnk.begin(), mems.lnk.begin() + mems.lnk.size() / 2);

    struct Case {
        const char* what;
        Bytes archive;
    };
    const std::vector<Case> cases = {
        {"version 1, unknown chunk", ArchiveBuilder{}
                                         .member("BROKEN", 0x813320AF, {"broken"}, refused)
                                         .member("MEMS", 0x813320AF, mems.exports, mems.lnk)
                                         .build()},
        {"version 2, object cut in half", ArchiveV2Builder{}
                                              .member("MEMS", 0x813320AF, mems.exports, mems.lnk)
                                              .member("BROKEN", 0x813320AF, {"broken"}, cut)
                                              .build()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string archive = (dir / "damaged.lib").string();
        write_file(archive, c.archive);
        const CommandResult result = run_match({"--format=text", file.path.string(), archive});
        EXPECT_EQ(result.status, 0) << said(result);
        int warnings = 0;
        for (const std::string& line : lines_of(result.err))
            warnings += line.find(archive + "(BROKEN)") != std::string::npos;
        EXPECT_EQ(warnings, 1) << result.err;
        std::string bad;
        bool found = false;
        for (const Match& m : parse_matches(result.out, bad))
            found = found || (m.object == archive + "(MEMS)" && m.kind == "whole" && m.address == text->address);
        EXPECT_TRUE(found) << "MEMS not found whole after the damaged member:\n" << result.out;
    }
}

// Usage errors: status 2, nothing on stdout, one line of what is wrong and
// the usage line on stderr. The files are a PS-X EXE and an archive of one
// hand-made object, so this needs no cross tools.
TEST(MatchUsageTest, UsageErrors) {
    const TempDir dir;
    Bytes exe(2048, 0);
    const std::string magic = "PS-X EXE";
    std::copy(magic.begin(), magic.end(), exe.begin());
    for (const auto& [at, value] : {std::pair{0x10, 0x80010000u}, {0x18, 0x80010000u}, {0x1C, 8u}})
        for (int b = 0; b < 4; ++b) exe[at + b] = static_cast<uint8_t>(value >> (8 * b));
    exe.insert(exe.end(), {0x08, 0x00, 0xE0, 0x03, 0x00, 0x00, 0x00, 0x00});  // jr ra; nop
    const std::string program = (dir / "program.exe").string();
    write_file(program, exe);
    const Bytes object = ObjectBuilder{}
                             .cpu()
                             .section_def(1, ".text", 0, 4)
                             .section(1)
                             .words({0x03E00008, 0})
                             .exported(1, 1, 0, "leave")
                             .end()
                             .build();
    const std::string library = (dir / "kit.lib").string();
    write_file(library, ArchiveBuilder{}.member("LEAVE", 0x813320AF, {"leave"}, object).build());

    const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        {"no arguments", {}},
        {"no LIBRARY", {program}},
        {"unknown option", {"--bogus", program, library}},
        {"unknown format", {"--format=bogus", program, library}},
        {"empty format", {"--format=", program, library}},
        {"--min-bits without a number", {"--min-bits=lots", program, library}},
        {"--base without its address", {program, library, "--base"}},
    };
    for (const auto& [what, args] : cases) {
        SCOPED_TRACE(what);
        const CommandResult result = run_match(args);
        EXPECT_EQ(result.status, 2) << said(result);
        EXPECT_EQ(result.out, "");
        const std::vector<std::string> lines = lines_of(result.err);
        ASSERT_EQ(lines.size(), 2u) << result.err;
        EXPECT_EQ(lines[0].rfind("tandrel-match: ", 0), 0u) << lines[0];
        EXPECT_EQ(lines[1].rfind("Usage: tandrel-match ", 0), 0u) << lines[1];
    }
    // The same files are good input: the run succeeds.
    const CommandResult good = run_match({"--format=ld", program, library});
    EXPECT_EQ(good.status, 0) << said(good);
}

// Output that cannot be written is an error (status 1, one line), as for
// the other programs; a reader that stops early ends the run quietly.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MatchUsageTest, OutputThatCannotBeWritten) {
    const fs::path examples = fs::path(TANDREL_SOURCE_DIR) / "examples";
    const std::string command = std::string(TANDREL_MATCH_BIN) + " --format=json '" +
                                (examples / "example.exe").string() + "' '" + (examples / "examples.lib").string() + "'";
    const auto shell = [](const std::string& line) {
        const int status = std::system(line.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const TempDir dir;
    const std::string err = (dir / "err").string();
    EXPECT_EQ(shell(command + " >/dev/full 2>'" + err + "'"), 1);
    EXPECT_EQ(read_text(err), "tandrel-match: standard output: cannot write: No space left on device\n");
    EXPECT_EQ(shell("trap '' PIPE; " + command + " 2>'" + err + "' | head -c 1 >/dev/null"), 0);
    EXPECT_EQ(read_text(err), "");
}

}  // namespace
}  // namespace tandrel::test
