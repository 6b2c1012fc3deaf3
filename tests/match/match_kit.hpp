#pragma once

// The kit of tandrel-match's tests: the library modules of tests/match/c
// compiled at -O2 into a version 1 archive (kit.lib), the same sources at
// -O1 (kit_o1.lib, version 2) and -Os (kit_os.lib, version 1) as decoys,
// and refvar.c built twice as loose LNK objects (refvar_a.obj over var_a,
// refvar_b.obj over var_b: the same code, another variable). Programs are
// linked from main.c and a seeded choice of the -O2 modules (or of one of
// the refvar pair) in a seeded order. The fixed-point module built with
// LERP_CHANGED (fx_lerp rounds) is kept out of the kit, for programs that
// hold a library version the kit does not have.
//
// A kit is built once per process and gp size (0 or 8); every source is
// compiled once per set of flags.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "program_builder.hpp"

namespace tandrel::test {

struct KitEntry {
    std::string file;    // the archive or object file, as given to tandrel-match
    std::string member;  // the member name; empty for a loose object
    std::string label;   // how tandrel-match names it: "FILE(MEMBER)", or FILE
    std::string module;  // the source's stem, or "refvar_a" / "refvar_b"
    std::string level;   // "-O2", "-O1", "-Os"
    const CompiledObject* object = nullptr;
};

struct Kit {
    uint32_t gp_size = 0;
    std::filesystem::path dir;                        // where its files are
    std::vector<std::string> files;                   // the LIBRARY arguments, in order
    std::vector<KitEntry> entries;                    // every object of every file, in file order
    std::vector<size_t> linkable;                     // the entries programs are built from (-O2 and the refvar pair)
    const CompiledObject* main = nullptr;             // the program's own code and variables
    const CompiledObject* changed_fixmath = nullptr;  // fixmath.c with LERP_CHANGED, in no file of the kit
    std::string problem;                              // why the kit could not be built; empty when it was
};

// The kit for gp size 0 or 8, built on first use (its files in a temporary
// folder that lasts as long as the process).
const Kit& match_kit(uint32_t gp_size);
// The compiler and its objects behind the kits.
ObjectCache& kit_cache();

// The index of the entry named `module` at `level`, or SIZE_MAX.
size_t kit_entry(const Kit& kit, const std::string& module, const std::string& level = "-O2");

// A program of the kit: what it links, in link order (main.o included),
// and which kit entry each object is (SIZE_MAX for main.o and the changed
// module, which are in no file of the kit).
struct KitProgram {
    LinkedProgram linked;
    std::vector<const CompiledObject*> objects;
    std::vector<size_t> entries;
    std::string name;  // for messages: seed, base, the modules in link order
};

// The seeds and load addresses the tests build programs from. Between
// them the seeds link every module and each of the refvar pair (the
// builder's tests check it). From 0x80107800 on, a program's data and
// some of its code lie past 0x80108000, where the low half of an address
// is negative as a signed 16-bit value and its high half one more.
inline constexpr uint32_t kit_seeds[] = {1, 2, 3, 4};
inline constexpr uint32_t kit_bases[] = {0x80010000, 0x80107800, 0x801F0000};

// A seeded choice: each -O2 module with even odds (at least three), one of
// the refvar pair with odds of two in three, then what they import from the
// other modules; all in a seeded order with main.o at a seeded place.
KitProgram random_kit_program(const Kit& kit, uint32_t seed, uint32_t base, const std::filesystem::path& folder);

// A program of main.o and the named objects in that order: kit entries by
// module name (at -O2), or "fixmath_changed" for the changed module.
KitProgram kit_program(const Kit& kit, const std::vector<std::string>& modules, uint32_t base,
                       const std::filesystem::path& folder);

// What makes an object's code the same as another's as a matcher sees it:
// the .text bytes, each relocated field with its target. `with_names` keeps
// the names of undefined targets; without, only that a target is undefined.
std::string code_key(const CompiledObject& object, bool with_names);
// The same for every allocated section of the object, names kept: two
// objects with the same whole key cannot be told apart in any program.
std::string whole_key(const CompiledObject& object);

}  // namespace tandrel::test
