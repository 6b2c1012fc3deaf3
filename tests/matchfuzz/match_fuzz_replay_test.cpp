// Replays tandrel-match's seed corpus and every input the fuzzer found
// (fuzz/regressions/match) through the fuzz harness's checks, without
// libFuzzer; shows that the seeds reach every outcome the checks look at,
// and that the checks see a result or a report that is wrong.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "match_check.hpp"
#include "match_seeds.hpp"

namespace tandrel::test {
namespace {

namespace check = fuzz::match_check;

// Looks a seed up by name for the tests that need one particular input. An unknown name records a
// failure without stopping the test, so the caller goes on with no bytes.
Bytes seed(std::string_view name) {
    for (auto& [seed_name, bytes] : fuzz::seed_match_inputs())
        if (seed_name == name) return bytes;
    ADD_FAILURE() << "no seed " << name;
    return {};
}

TEST(MatchFuzzReplay, SeedCorpusKeepsEveryInvariant) {
    for (const auto& [name, bytes] : fuzz::seed_match_inputs()) EXPECT_EQ(fuzz::check_match_input(bytes), "") << name;
}

TEST(MatchFuzzReplay, EveryRegressionInputKeepsEveryInvariant) {
    // The directory comes from a path fixed at build time, so the test does not depend on where it
    // is started. If the directory is missing, the iterator throws and the test fails.
    const std::filesystem::path dir = std::filesystem::path(TANDREL_SOURCE_DIR) / "fuzz" / "regressions" / "match";
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // README is documentation, not an input, so it must not add to the count that the last
        // check relies on. Subdirectories are skipped, not searched.
        if (!entry.is_regular_file() || entry.path().filename() == "README") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses around the first argument keep this from being parsed as a
        // function declaration. Stream buffer iterators skip no whitespace, so with the binary
        // mode above the input arrives byte for byte.
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(fuzz::check_match_input(bytes), "") << entry.path();
        ++replayed;
    }
    // A directory with nothing to replay would otherwise pass without a single check having run.
    EXPECT_GT(replayed, 0);
}

// One seed as the harness runs it, kept for a look at what it found.
struct SeedRun {
    // Must stay declared before framed: members are initialised in declaration order, and framed
    // is split from this member because the constructor's parameter has already been moved from.
    Bytes input;
    check::Framed framed;
    ProgramImage program;
    Kit kit;
    MatchResult result;
    std::string program_error;
    std::string kit_error;
    size_t warnings = 0;

    // Runs the stages in order and stops at the first refusal, leaving the later members at their
    // defaults. Callers therefore look at program_error, then kit_error, and only then at result.
    // Only InputError counts as a refusal; another exception escapes and fails the test.
    explicit SeedRun(Bytes bytes) : input(std::move(bytes)), framed(check::split_input(input)) {
        try {
            // An input marked as_is is read with no base address given; otherwise the base from
            // the framing is passed along.
            program = read_program(framed.program, framed.as_is ? std::nullopt : std::optional<uint32_t>(framed.base));
        } catch (const InputError& error) {
            program_error = error.message;
            return;
        }
        try {
            // Libraries are named by position, which is where the LIB0 in the expected messages
            // further down comes from. Each call of the callback adds one to warnings and does not
            // stop the loading.
            for (size_t i = 0; i < framed.libraries.size(); ++i)
                add_library_bytes(kit, "LIB" + std::to_string(i), framed.libraries[i],
                                  [&](std::string_view, std::string_view) { ++warnings; });
        } catch (const InputError& error) {
            // Libraries added before the refused one may already be in the kit, so its contents do
            // not show that loading succeeded; kit_error does.
            kit_error = error.message;
            return;
        }
        result = match_program(program, kit, framed.options);
    }
    // Follows the placement's index to its object and gives that object's member name. The index
    // must be valid for result.placements, so it is of use only after a run that reached matching.
    std::string label(uint32_t placement) const { return kit.objects[result.placements[placement].object].member; }
};

// The seeds reach every kind of program, every outcome of a placement and of
// the symbol list, and every refusal: the checks have something to check.
TEST(MatchFuzzReplay, SeedsReachEveryOutcome) {
    std::set<ProgramKind> kinds;
    // Collects one label for each outcome met in any seed. A refused seed adds its label and is
    // skipped, since it has no result to look at.
    std::set<std::string> seen;
    for (const auto& [name, bytes] : fuzz::seed_match_inputs()) {
        const SeedRun run(bytes);
        if (!run.program_error.empty()) {
            seen.insert("program refused");
            continue;
        }
        kinds.insert(run.program.kind);
        // Raw programs are left out, so this outcome needs a program of another kind that carries
        // a gp.
        if (run.program.gp && run.program.kind != ProgramKind::Raw) seen.insert("gp from the program");
        if (!run.kit_error.empty()) {
            seen.insert("kit refused");
            continue;
        }
        if (run.warnings > 0) seen.insert("member left out");
        const MatchResult& r = run.result;
        for (const Match& m : r.matches) {
            // Recorded before the skip below, so that an ambiguous match counts even when it has
            // no chosen placement. Past the skip, chosen() can be dereferenced as an index into
            // r.placements.
            if (m.ambiguous()) seen.insert("ambiguous");
            if (!m.chosen()) continue;
            const Placement& p = r.placements[*m.chosen()];
            if (p.partial) seen.insert("partial");
            if (!p.partial) seen.insert("whole");
            if (p.lifted) seen.insert("lifted");
            // The section the placement was made by is excluded, so this outcome needs a further
            // section of the same object that matches.
            for (const PlacedSection& s : p.sections)
                if (s.section != p.section && s.state == SectionState::Matches) seen.insert("data matches");
        }
        for (const NearMiss& miss : r.near) seen.insert(miss.function ? "near function" : "near whole");
        // The two kinds of conflict are told apart by address alone: equal addresses mean a pin
        // against a definition, different ones mean one name at two places.
        for (const Conflict& c : r.conflicts)
            seen.insert(c.first_address == c.second_address ? "pinned on a definition" : "two addresses");
        if (!r.overlaps.empty()) seen.insert("overlap");
        for (const MergedSymbol& s : r.symbols)
            if (s.kind == FoundKind::Referenced) seen.insert("pinned symbol");
    }
    EXPECT_EQ(kinds, (std::set<ProgramKind>{ProgramKind::Raw, ProgramKind::ConsoleExe, ProgramKind::Elf}));
    const std::set<std::string> expected = {
        "program refused", "gp from the program", "kit refused", "member left out", "ambiguous", "partial", "whole",
        "lifted", "data matches", "near function", "near whole", "pinned on a definition", "two addresses", "overlap",
        "pinned symbol"};
    // Checked one by one so that a failure names the outcome that no seed reaches any more.
    for (const std::string& outcome : expected) EXPECT_TRUE(seen.count(outcome)) << outcome;
}

// The programs hold every patched field as the seeds fill them in: MAIN's
// whole placement reads back each address the layout gives.
TEST(MatchFuzzReplay, EveryKindOfProgramGivesTheLayoutsAddresses) {
    const fuzz::match_seed::Layout l;
    for (const char* name : {"raw_liba", "exe_liba", "elf_liba"}) {
        const SeedRun run(seed(name));
        ASSERT_EQ(run.program_error, "") << name;
        // Comparing whole maps makes a surplus symbol fail as well as a missing or moved one. The
        // same expectation serves all three program kinds, so the container must not change the
        // addresses found.
        std::map<std::string, uint32_t> symbols;
        for (const MergedSymbol& s : run.result.symbols) symbols[s.name] = s.address;
        const std::map<std::string, uint32_t> expected = {
            {"main", l.main_text},     {"$L1", l.main_text + 0x24}, {"small_fn", l.small_text},
            {"helper", l.helper_text}, {"helper2", l.helper_text + 0x20}, {"table", l.main_data},
            {"counter", l.counter},    {"far", l.far}};
        EXPECT_EQ(symbols, expected) << name;
    }
}

// A result damaged in one way, and what the checks say of it.
struct Damage {
    const char* what;
    std::function<void(MatchResult&)> damage;
    // The complete text expected from the checks, compared exactly, so that a damage caught by a
    // different check than the intended one also fails.
    std::string message;
};

TEST(MatchFuzzCheck, SeesEachKindOfDamagedResult) {
    const SeedRun run(seed("raw_two_mains"));
    // The undamaged result has to be accepted first, or a complaint below could not be put down to
    // the damage.
    ASSERT_EQ(check::check_result(run.program, run.kit, run.framed.options, run.result), "");
    // Placements in address order: MAIN, SMALL, HELPER and HELPER_COPY (ambiguous), MAIN again.
    ASSERT_EQ(run.result.placements.size(), 5u);
    // The cases address placements by number, so the order is pinned down before they are built.
    ASSERT_EQ(run.label(0), "MAIN");
    ASSERT_EQ(run.label(2), "HELPER");
    // Each damage leaves earlier checks satisfied. The moved symbol, for instance, is the last in
    // the list, so adding 0x10000 keeps the address order and the placement check is the one to
    // object.
    const Damage cases[] = {
        {"code section moved", [](MatchResult& r) { r.placements[0].sections[0].address += 4; },
         "LIB0(MAIN) at 0x80010000, section .text: the code section is not where the placement is"},
        {"placement moved with its section",
         [](MatchResult& r) {
             // Both addresses move together, from 0x80010000 to 0x80010004, so the section still
             // agrees with its placement and only the comparison with the program's bits can
             // notice.
             r.placements[0].address += 4;
             r.placements[0].sections[0].address += 4;
         },
         "LIB0(MAIN) at 0x80010004: whole, but its fixed bits differ from the program's"},
        {"evidence", [](MatchResult& r) { r.placements[0].evidence -= 1; },
         "LIB0(MAIN) at 0x80010000: whole, its evidence is not its fixed bits"},
        {"data differs in no word", [](MatchResult& r) { r.placements[4].sections[1].differing_words = 0; },
         "LIB0(MAIN) at 0x80010300, section .data: differs, but not so"},
        {"a match lost", [](MatchResult& r) { r.matches.erase(r.matches.begin() + 1); },
         "a placement neither matched, dropped nor set aside"},
        {"matches swapped", [](MatchResult& r) { std::swap(r.matches[0], r.matches[1]); }, "matches out of address order"},
        {"symbols swapped", [](MatchResult& r) { std::swap(r.symbols[0], r.symbols[1]); },
         "symbols out of address order at " + run.result.symbols[0].name},
        {"symbol twice", [](MatchResult& r) { r.symbols.push_back(r.symbols.back()); },
         "symbol " + run.result.symbols.back().name + " listed twice"},
        {"symbol moved", [](MatchResult& r) { r.symbols.back().address += 0x10000; },
         "symbol " + run.result.symbols.back().name + " at an address its placement does not give it"},
        {"conflict also listed",
         [](MatchResult& r) {
             const Conflict& c = r.conflicts[0];
             const MergedSymbol added{c.name, c.first_address, 0, FoundKind::Function, c.first_placement};
             // The added symbol goes in at its sorted place, by address and then by name. Appended
             // at the end, it could be reported as out of order instead of as a conflict.
             const auto at = std::upper_bound(r.symbols.begin(), r.symbols.end(), added,
                                              [](const MergedSymbol& a, const MergedSymbol& b) {
                                                  return a.address != b.address ? a.address < b.address : a.name < b.name;
                                              });
             r.symbols.insert(at, added);
         },
         run.result.conflicts[0].name + " both in conflict and in the symbol list"},
        {"conflict at one address", [](MatchResult& r) { r.conflicts[0].second_address = r.conflicts[0].first_address; },
         "a conflict over " + run.result.conflicts[0].name + " at one address that is not a pin against a definition"},
        {"near miss under the percent asked", [](MatchResult& r) { r.near.push_back(NearMiss{}); },
         "a near miss of 0%"},
        {"overlap of apart placements", [](MatchResult& r) { r.overlaps.push_back({0, 1}); },
         "an overlap of 0x80010000 and 0x80010038, which do not share a byte"},
    };
    for (const Damage& d : cases) {
        // A fresh copy for each case keeps the damages from adding up.
        MatchResult damaged = run.result;
        d.damage(damaged);
        EXPECT_EQ(check::check_result(run.program, run.kit, run.framed.options, damaged), d.message) << d.what;
    }
}

// A partial placement's code section said to match where one of its
// functions differs; near misses where none were asked for.
TEST(MatchFuzzCheck, SeesAPartialSectionThatDoesNotMatch) {
    SeedRun run(seed("raw_partial_near"));
    ASSERT_EQ(check::check_result(run.program, run.kit, run.framed.options, run.result), "");
    const auto partial = std::find_if(run.result.placements.begin(), run.result.placements.end(),
                                      [](const Placement& p) { return p.partial; });
    ASSERT_NE(partial, run.result.placements.end());
    // A reference into run.result, so the changes of state below are seen by the checks without
    // copying the result.
    PlacedSection& code = partial->sections[partial->section];
    EXPECT_EQ(code.state, SectionState::Differs);
    EXPECT_EQ(code.differing_words, 1u);
    // Only the state is falsified; differing_words stays 1. The complaint about fixed bits shows
    // that the claimed state is held against the program.
    code.state = SectionState::Matches;
    EXPECT_EQ(check::check_result(run.program, run.kit, run.framed.options, run.result),
              "LIB0(HELPER) at 0x80010044, section .text: matches, but its fixed bits differ");
    // Puts the result right again, so that the near misses are all that is left to object to.
    code.state = SectionState::Differs;
    ASSERT_FALSE(run.result.near.empty());
    // The result keeps the near misses it was made with while the options no longer ask for them.
    // The assertion above makes sure there is at least one.
    MatchOptions not_asked = run.framed.options;
    not_asked.near_percent.reset();
    EXPECT_EQ(check::check_result(run.program, run.kit, not_asked, run.result), "near misses that were not asked for");
}

TEST(MatchFuzzCheck, SeesAReportOfTheWrongShape) {
    EXPECT_EQ(check::check_json("{\n  \"a\": [1, 2],\n  \"b\": {\"c\": null}\n}\n"), "");
    // Two brackets open and two close, so a plain count would accept this; the closing brace must
    // be matched against the open square bracket.
    EXPECT_EQ(check::check_json("{\n  \"a\": [1, 2}\n}\n"), "JSON report: brackets do not balance");
    EXPECT_EQ(check::check_json("{\"a\": \"b}"), "JSON report: not one whole document");
    EXPECT_EQ(check::check_json("{\"a\": \"x\ny\"}\n"), "JSON report: a control byte inside a string");
    EXPECT_EQ(check::check_json("{}\n{}\n"), "JSON report: more after the document");
    EXPECT_EQ(check::check_lines("ld", "a = 0x00000001;\nb = 0x00000002;\n", 2), "");
    EXPECT_EQ(check::check_lines("ld", "a = 0x00000001;\nb = 0x00000002;\n", 3), "ld report: 2 lines for 3");
    EXPECT_EQ(check::check_lines("text", "x\x01y\n", 1), "text report: a byte that is not printable");
    // The count of 2 would fit if the unfinished tail were taken as a line, yet the missing
    // newline is still reported.
    EXPECT_EQ(check::check_lines("text", "x\ny", 2), "text report: its last line has no end");
}

// The framing: a header shorter than 16 bytes reads as zeros, lengths are
// cut to what follows, and each library stands after its length.
TEST(MatchFuzzCheck, SplitsAnInputAsTheHarnessDocuments) {
    const check::Framed empty = check::split_input({});
    EXPECT_FALSE(empty.as_is);
    EXPECT_TRUE(empty.program.empty());
    EXPECT_TRUE(empty.libraries.empty());
    // The first 16 bytes are the header. Its addresses are little-endian, so 00 00 01 80 reads as
    // 0x80010000, and its last four bytes give the program length, 3. The second library claims
    // 200 bytes but only C follows, so it is cut to one.
    const Bytes input = {1 | 2 | 4 | 8, 32, 150, 0, 0x00, 0x00, 0x01, 0x80, 0x00, 0x80, 0x01, 0x80, 3, 0, 0, 0,
                         'P', 'P', 'P', 2, 0, 0, 0, 'A', 'B', 200, 0, 0, 0, 'C'};
    const check::Framed f = check::split_input(input);
    EXPECT_TRUE(f.as_is);
    EXPECT_EQ(f.base, 0x80010000u);
    EXPECT_EQ(f.options.gp, std::optional<uint32_t>(0x80018000u));
    // No byte of the input is 49, so the percentage is derived from the header and not copied from
    // it.
    EXPECT_EQ(f.options.near_percent, std::optional<unsigned>(49u));
    EXPECT_EQ(f.options.min_bits, 128u);
    EXPECT_EQ(f.options.threads, 2u);
    EXPECT_EQ(std::string(f.program.begin(), f.program.end()), "PPP");
    ASSERT_EQ(f.libraries.size(), 2u);
    EXPECT_EQ(std::string(f.libraries[0].begin(), f.libraries[0].end()), "AB");
    EXPECT_EQ(std::string(f.libraries[1].begin(), f.libraries[1].end()), "C");
}

}  // namespace
}  // namespace tandrel::test
