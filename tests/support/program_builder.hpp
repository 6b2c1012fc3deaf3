#pragma once

// Builds programs and libraries from C for the tests of tandrel-match (and
// for its benchmarks): C sources compiled by the GNU cross compiler, each
// source once per set of flags and several compilers at a time; the objects
// as LNK objects (elf_to_lnk) and in LIB archives; programs linked by GNU ld
// from the compiler's own objects at a chosen load address, with ld's link
// map (where each input section went) and ld's symbol table as the answer
// that a matcher's output is held to; and each program written as the three
// kinds of program the matcher reads: the ELF executable ld made, a PS-X EXE
// and a raw memory image.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cross_tools.hpp"
#include "object_builder.hpp"

namespace tandrel::test {

// How a source is compiled: code for the R3000A (no FPU, no PIC, no
// shared-library calls, strings in plain .rodata, no loops turned into calls
// of memset or memcpy), the optimisation level, the gp size (-G) and any
// further flags, such as -D definitions.
struct CodeFlags {
    std::string optimisation = "-O2";
    uint32_t gp_size = 0;
    std::vector<std::string> extra;
};

// The compiler's whole argument list for `flags` (without -c and the files).
std::vector<std::string> compiler_flags(const CodeFlags& flags);

struct CompiledObject {
    std::filesystem::path source;
    CodeFlags flags;
    std::filesystem::path path;        // the compiler's object, in the cache's folder
    Bytes elf;                         // its bytes
    Bytes lnk;                         // the same object as LNK; empty unless asked for
    std::vector<std::string> exports;  // the global definitions, in symbol-table order
    std::vector<std::string> imports;  // the undefined symbols, in symbol-table order
};

struct CompileRequest {
    std::filesystem::path source;
    CodeFlags flags;
    bool lnk = true;  // also convert the object to LNK (a program's own objects need not be)
};

// The objects compiled so far, in a temporary folder that goes with the
// cache. Keep one per process (a function-local static) so that every
// source is compiled once per set of flags.
struct ObjectCache {
    CrossTools tools = find_cross_tools();
    TempDir dir;
    unsigned jobs = 2;                                               // compilers running at once
    std::map<std::string, std::unique_ptr<CompiledObject>> objects;  // by source and flags
};

// The objects for `requests`, in their order: what the cache lacks is
// compiled first, at most `cache.jobs` compilers at a time, and converted to
// LNK where asked (with elf_to_lnk's gp_size set to the flags' -G). Throws
// std::runtime_error naming the source when the compiler fails or says
// anything at all, or when elf_to_lnk refuses the object.
std::vector<const CompiledObject*> compile(ObjectCache& cache, const std::vector<CompileRequest>& requests);
const CompiledObject& compile(ObjectCache& cache, const CompileRequest& request);

// ---------------------------------------------------------------------------
// Library archives.

struct ArchiveMember {
    std::string name;  // at most 8 bytes in version 1
    const CompiledObject* object = nullptr;
    uint32_t timestamp = 0x813320AF;  // 1996-05-15 16:09:38
};

// A LIB archive of version 1 or 2 holding the members' LNK objects, each
// exporting the object's global definitions.
Bytes lib_archive(int version, const std::vector<ArchiveMember>& members);

// ---------------------------------------------------------------------------
// Programs.

struct LinkRequest {
    uint32_t base = 0x80010000;  // where .text starts
    // .text, .rodata, .data, .sdata, .sbss and .bss one after the other from
    // `base`; with small_data, `_gp` is defined as .sdata + 0x7FF0 (as the
    // console's linker places it) for the gp-relative code of -G8.
    // Objects compiled with a gp size above 0 need it: ld refuses their
    // gp-relative references without `_gp`.
    bool small_data = false;
    std::string entry = "start";  // one of the objects must define it, or ld warns (and link_program throws)
    std::vector<const CompiledObject*> objects;  // in link order
};

// The linker script for `request`.
std::string linker_script(const LinkRequest& request);

// Where ld put one allocated input section of one object of the request.
struct PlacedSection {
    size_t object = 0;  // index into LinkRequest::objects
    std::string section;
    uint32_t address = 0;
    uint32_t size = 0;
};

// A symbol of ld's output (section and file symbols left out).
struct ProgramSymbol {
    std::string name;
    uint32_t address = 0;
    uint32_t size = 0;
    uint8_t type = 0;  // elf::stt_func, elf::stt_object, elf::stt_notype
    uint8_t binding = 0;
    std::string section;  // the output section, or empty (absolute, undefined)
};

struct LinkedProgram {
    std::filesystem::path elf_path;  // ld's output
    Bytes elf;
    uint32_t entry = 0;
    std::optional<uint32_t> gp;  // `_gp`, when the program defines it
    uint32_t low = 0;            // the lowest loaded address
    Bytes image;                 // the loaded bytes from `low` to the highest loaded address, gaps zero-filled
    std::vector<ProgramSymbol> symbols;
    std::vector<PlacedSection> placed;  // every allocated input section of the request's objects
};

// Where ld put `section` of request object `object`, if it did.
const PlacedSection* find_placed(const LinkedProgram& program, size_t object, const std::string& section);
// The addresses ld gave `name` (more than one for locals of the same name).
std::vector<uint32_t> addresses_of(const LinkedProgram& program, const std::string& name);

// Links `request` with GNU ld into folder/program.elf (the script and ld's
// map beside it). Throws std::runtime_error with ld's messages when ld fails
// or warns.
LinkedProgram link_program(const CrossTools& tools, const std::filesystem::path& folder, const LinkRequest& request);

// The program as a PS-X EXE: the 2,048-byte header (magic, entry, gp as
// `gp_field`, load address, size of the rest) and the loaded bytes.
Bytes psx_exe(const LinkedProgram& program, uint32_t gp_field);

// The kinds of program file tandrel-match reads, and how it is told of gp
// and the load address.
enum class ProgramKind {
    elf,            // ld's output as it is; gp from its `_gp`
    exe,            // a PS-X EXE with gp in its header (0 without `_gp`)
    exe_gp_option,  // a PS-X EXE with 0 for gp in its header and --gp given
    raw,            // the loaded bytes alone, with --base (and --gp)
};
const char* kind_name(ProgramKind kind);

struct ProgramFile {
    std::filesystem::path path;
    std::vector<std::string> options;  // what tandrel-match needs besides the file: --base, --gp
};

// Writes `program` as `kind` to `path`.
ProgramFile write_program(const LinkedProgram& program, ProgramKind kind, const std::filesystem::path& path);

// "0x80010000"
std::string hex_address(uint32_t value);

// ---------------------------------------------------------------------------
// Seeded choices that come out the same on every platform (std::mt19937's
// output is fixed by the standard; the distributions and std::shuffle are not).

uint32_t random_below(std::mt19937& random, uint32_t bound);

template <typename T>
void shuffle(std::mt19937& random, std::vector<T>& items) {
    for (size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[random_below(random, uint32_t(i))]);
}

// `chosen` (indexes into `pool`) together with every pool object that
// defines what a chosen object imports, again and again until nothing is
// missing; the added objects follow in the order found. An import that no
// pool object defines (the program's own) is left alone; one that several
// define is taken from the first of them.
std::vector<size_t> with_imports(const std::vector<const CompiledObject*>& pool, std::vector<size_t> chosen);

}  // namespace tandrel::test
