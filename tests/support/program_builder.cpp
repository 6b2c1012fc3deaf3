/*
 * Turns C sources into linked programs and libraries by running the cross compiler and ld as child
 * processes and reading back what they wrote. compile fills the shared ObjectCache; its objects
 * then feed lib_archive, which needs their LNK bytes, and link_program, which hands ld the object
 * files on disk, so the cache must live until both are done. link_program joins ld's map, section
 * headers and symbol table into one LinkedProgram, from which write_program makes the files a
 * matcher reads. Failures surface as exceptions through fail, and text printed by a tool counts as
 * a failure even when its status is 0.
 */
#include "program_builder.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <set>
#include <sstream>
#include <stdexcept>

#include "archive_builder.hpp"
#include "elf_file.hpp"
#include "elf_to_lnk.hpp"

namespace tandrel::test {

namespace fs = std::filesystem;

namespace {

// Marked noreturn so that a function with a result, such as lib_archive, can end in a call of it
// without a return statement.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error("program_builder: " + message); }

// The cache key is the source path and the full flag list, one per line. The newline keeps
// neighbouring flags apart, so "-DA" followed by "B" differs from "-DAB". The order of extra flags
// counts: the same flags in another order give another object.
std::string key_of(const fs::path& source, const CodeFlags& flags) {
    std::string key = source.string();
    for (const std::string& flag : compiler_flags(flags)) key += '\n' + flag;
    return key;
}

// A child started with both output streams going to files.
struct Running {
    pid_t pid = 0;
    // Kept for the error message, which is written after the child has ended.
    std::vector<std::string> argv;
    fs::path err;
};

// Starts the child without waiting, which lets compile keep several running. Each Running returned
// must be passed to finish once, or the child stays unreaped.
Running start(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which outlives the spawn call. The cast is there
    // because posix_spawnp takes pointers to non-const char.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    Running running{0, argv, err};
    const int started = posix_spawnp(&running.pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number instead of setting errno, so the message is made from
    // the return value. The file actions are already destroyed here, on success and failure alike.
    if (started != 0) fail("cannot run " + command_text(argv) + ": " + std::strerror(started));
    return running;
}

// Waits for the child and folds both ways of ending into one number, as a shell does: an exit
// status stays as it is, and death by signal 9 gives 128 + 9 = 137. A wait interrupted by a signal
// is begun again.
int finish(const Running& running) {
    int wait_status = 0;
    while (::waitpid(running.pid, &wait_status, 0) < 0)
        if (errno != EINTR) fail("waitpid: " + std::string(std::strerror(errno)));
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

std::string text_of(const fs::path& path) {
    const Bytes bytes = read_file(path);
    return {bytes.begin(), bytes.end()};
}

// Appends to the two lists, so it must run once per object and after elf is filled. Weak and
// common symbols count as exports, since only local binding and the undefined section index are
// treated apart.
void read_symbols(CompiledObject& object) {
    const elf::File file = elf::read_file(object.elf, object.path.string());
    for (const elf::Symbol& sym : file.symbols) {
        if (sym.binding == elf::stb_local || sym.name.empty()) continue;
        if (sym.shndx == elf::shn_undef)
            object.imports.push_back(sym.name);
        else
            object.exports.push_back(sym.name);
    }
}

// Fills lnk from elf. The message names the flags as well as the source, because one source may be
// in the cache under several sets of flags. When the conversion throws, lnk stays empty and a
// later request tries again.
void convert(CompiledObject& object) {
    ElfToLnkOptions options;
    options.gp_size = object.flags.gp_size;
    try {
        object.lnk = elf_to_lnk(object.elf, options).object;
    } catch (const std::runtime_error& error) {
        fail(object.source.string() + " " + command_text(compiler_flags(object.flags)) + ": " + error.what());
    }
}

// Reads a hexadecimal number, with or without 0x, and moves `at` past it. Only the low 32 bits are
// kept, so with a 64-bit unsigned long a sign-extended 0xffffffff80010000 becomes 0x80010000.
uint32_t u32_at(const std::string& text, size_t& at) {
    size_t used = 0;
    const unsigned long value = std::stoul(text.substr(at), &used, 16);
    at += used;
    return static_cast<uint32_t>(value);
}

// The input sections in ld's map ("Linker script and memory map" onwards):
// ` .name  0xADDRESS  0xSIZE  FILE`, the name on a line of its own when it
// is long. Only the files of `paths` are kept.
std::vector<PlacedSection> read_map(const std::string& map, const std::vector<std::string>& paths) {
    std::map<std::string, size_t> index_of;
    // The index in `paths` becomes PlacedSection::object, so the caller must list the paths in the
    // order of its objects. A path given twice keeps its first index.
    for (size_t i = 0; i < paths.size(); ++i) index_of.emplace(paths[i], i);
    std::vector<PlacedSection> placed;
    const size_t memory_map = map.find("Linker script and memory map");
    if (memory_map == std::string::npos) fail("ld's map has no memory map");
    std::istringstream lines(map.substr(memory_map));
    std::string line;
    std::string pending;  // a long section name waiting for its line of figures
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;) fields.push_back(word);
        // Input sections are indented by one space, while output sections start in the first
        // column and patterns such as *(.text) have no dot there. A line with only the name, say "
        // .text.startup", is held until the next line brings address, size and file.
        if (line.size() > 1 && line[0] == ' ' && line[1] == '.' && fields.size() == 1) {
            pending = fields[0];
            continue;
        }
        std::string name;
        size_t first = 0;
        // Name and figures on one line: four fields, with the address at index 1. In the two-line
        // form the name comes from `pending` and the address is at index 0.
        if (line.size() > 1 && line[0] == ' ' && line[1] == '.' && fields.size() == 4) {
            name = fields[0];
            first = 1;
        } else if (!pending.empty() && fields.size() == 3 && line[0] == ' ') {
            name = pending;
        }
        // A held name is good for the very next line only; otherwise a later line of three fields,
        // such as one for fill bytes, could be taken for its figures.
        pending.clear();
        // The test for an empty name must come first. A name is set only when three fields follow
        // from `first`, and that is what makes the indexing here and below valid on short lines.
        if (name.empty() || fields[first].rfind("0x", 0) != 0 || fields[first + 1].rfind("0x", 0) != 0) continue;
        const auto path = index_of.find(fields[first + 2]);
        if (path == index_of.end()) continue;
        size_t at = 0;
        PlacedSection section;
        section.object = path->second;
        section.section = name;
        section.address = u32_at(fields[first], at);
        at = 0;
        section.size = u32_at(fields[first + 1], at);
        placed.push_back(section);
    }
    return placed;
}

// Writes the value low byte first over four existing bytes: 0x80010000 becomes 00 00 01 80. The
// caller makes sure that at + 4 lies within `bytes`.
void put_u32(Bytes& bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// The extra flags go last so that they can override the ones before them, as GCC lets the last of
// several -O options win. This list is also part of the cache key.
std::vector<std::string> compiler_flags(const CodeFlags& flags) {
    std::vector<std::string> all{"-march=r3000",
                                 "-mabi=32",
                                 "-msoft-float",
                                 "-mno-abicalls",
                                 "-fno-pic",
                                 "-fno-merge-constants",
                                 "-fno-tree-loop-distribute-patterns",
                                 "-G" + std::to_string(flags.gp_size),
                                 flags.optimisation};
    all.insert(all.end(), flags.extra.begin(), flags.extra.end());
    return all;
}

// Works in three passes: start a compiler for each request without a cache slot, wait for them,
// then build the result from the whole request list. The pointers returned belong to the cache.
std::vector<const CompiledObject*> compile(ObjectCache& cache, const std::vector<CompileRequest>& requests) {
    if (!cache.tools.found()) fail(cache.tools.missing + " not on PATH");
    // What is missing, each once, compiled `jobs` at a time.
    std::vector<CompiledObject*> fresh;
    for (const CompileRequest& request : requests) {
        // The slot is filled while the requests are still being read, so a repeat within the same
        // list finds it and is not compiled twice.
        std::unique_ptr<CompiledObject>& slot = cache.objects[key_of(request.source, request.flags)];
        if (slot != nullptr) continue;
        slot = std::make_unique<CompiledObject>();
        slot->source = request.source;
        slot->flags = request.flags;
        slot->path = cache.dir / (request.source.stem().string() + "-" + std::to_string(cache.objects.size()) + ".o");
        fresh.push_back(slot.get());
    }
    std::deque<std::pair<Running, CompiledObject*>> running;
    std::string problems;
    // Waits in the order of starting, not of finishing. Problems are collected instead of thrown,
    // so that the other children are still waited for and one exception reports them together. A
    // failed object keeps an empty elf, which is how the clean-up below recognises it.
    auto wait_oldest = [&] {
        // Copies the pair, because pop_front destroys the element it came from.
        auto [child, object] = running.front();
        running.pop_front();
        const int status = finish(child);
        const std::string said = text_of(child.err);
        if (status != 0 || !said.empty())
            problems += command_text(child.argv) + " (status " + std::to_string(status) + "):\n" + said;
        else
            object->elf = read_file(object->path);
    };
    for (CompiledObject* object : fresh) {
        // With 2 jobs, the third start waits for the first child. A setting of 0 counts as 1;
        // without that, the test would hold for an empty queue and wait_oldest would take the
        // front of nothing.
        if (running.size() >= std::max(1u, cache.jobs)) wait_oldest();
        std::vector<std::string> argv{cache.tools.gcc};
        const std::vector<std::string> flags = compiler_flags(object->flags);
        argv.insert(argv.end(), flags.begin(), flags.end());
        argv.insert(argv.end(), {"-c", object->source.string(), "-o", object->path.string()});
        // Each child gets output files of its own, named after its object, so that compilers
        // running together do not mix their messages.
        const fs::path out = object->path.string() + ".out";
        const fs::path err = object->path.string() + ".err";
        running.emplace_back(start(argv, out, err), object);
    }
    while (!running.empty()) wait_oldest();
    if (!problems.empty()) {
        // Failed objects leave the cache, so that a later call says so again.
        for (CompiledObject* object : fresh)
            if (object->elf.empty()) cache.objects.erase(key_of(object->source, object->flags));
        fail("the compiler failed or warned:\n" + problems);
    }
    for (CompiledObject* object : fresh) read_symbols(*object);

    std::vector<const CompiledObject*> objects;
    // Goes over the requests, not the fresh objects, so the result has one entry per request,
    // cached and repeated ones included. Conversion happens here so that an object first compiled
    // with lnk off can still be converted when a later request wants it.
    for (const CompileRequest& request : requests) {
        CompiledObject& object = *cache.objects.at(key_of(request.source, request.flags));
        if (request.lnk && object.lnk.empty()) convert(object);
        objects.push_back(&object);
    }
    return objects;
}

const CompiledObject& compile(ObjectCache& cache, const CompileRequest& request) {
    return *compile(cache, std::vector<CompileRequest>{request}).front();
}

// Members must come from requests with lnk on. This is checked for the whole list before anything
// is built, whatever the version.
Bytes lib_archive(int version, const std::vector<ArchiveMember>& members) {
    for (const ArchiveMember& member : members)
        if (member.object == nullptr || member.object->lnk.empty())
            fail("archive member " + member.name + " has no LNK object");
    if (version == 1) {
        ArchiveBuilder archive;
        for (const ArchiveMember& member : members) {
            if (member.name.size() > 8) fail("member name " + member.name + " is longer than 8 bytes");
            archive.member(member.name, member.timestamp, member.object->exports, member.object->lnk);
        }
        return archive.build();
    }
    if (version == 2) {
        ArchiveV2Builder archive;
        for (const ArchiveMember& member : members)
            archive.member(member.name, member.timestamp, member.object->exports, member.object->lnk);
        return archive.build();
    }
    fail("archive version " + std::to_string(version));
}

std::string hex_address(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Sets the location counter to the base once and lets the sections follow one another, so each
// later address depends on the sizes before it.
std::string linker_script(const LinkRequest& request) {
    std::string script = "ENTRY(" + request.entry + ")\nSECTIONS {\n  . = " + hex_address(request.base) + ";\n" +
                         "  .text : { *(.text) *(.text.*) }\n"
                         "  .rodata : { *(.rodata) *(.rodata.*) }\n"
                         "  .data : { *(.data) *(.data.*) }\n"
                         "  .sdata : { *(.sdata) *(.sdata.*) }\n";
    // A gp-relative offset is a signed 16-bit number, so gp reaches from -0x8000 to +0x7FFF. With
    // gp at .sdata + 0x7FF0 that is .sdata - 0x10 to .sdata + 0xFFEF, which is why .sbss, with the
    // small commons, comes straight after .sdata.
    if (request.small_data) script += "  _gp = ADDR(.sdata) + 0x7FF0;\n";
    // Discarding matters for the image too: sections such as .reginfo are allocated, and ld would
    // otherwise place them itself and their bytes would be loaded with the program.
    script +=
        "  .sbss : { *(.sbss) *(.sbss.*) *(.scommon) }\n"
        "  .bss : { *(.bss) *(.bss.*) *(COMMON) }\n"
        "  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.pdr) *(.comment) *(.gnu.attributes) *(.mdebug.*) "
        "*(.note.*) }\n"
        "}\n";
    return script;
}

LinkedProgram link_program(const CrossTools& tools, const fs::path& folder, const LinkRequest& request) {
    if (!tools.found()) fail(tools.missing + " not on PATH");
    fs::create_directories(folder);
    write_file(folder / "link.ld", linker_script(request));
    LinkedProgram program;
    program.elf_path = folder / "program.elf";
    std::vector<std::string> ld{tools.ld,
                                "-T",
                                (folder / "link.ld").string(),
                                "-Map",
                                (folder / "program.map").string(),
                                "-o",
                                program.elf_path.string()};
    // Runs parallel to request.objects, so an index found by read_map is also an index into the
    // request.
    std::vector<std::string> paths;
    for (const CompiledObject* object : request.objects) {
        paths.push_back(object->path.string());
        ld.push_back(object->path.string());
    }
    const CommandResult result = run_command(ld);
    if (result.status != 0 || !result.out.empty() || !result.err.empty())
        fail(command_text(ld) + " (status " + std::to_string(result.status) + "):\n" + result.out + result.err);
    program.elf = read_file(program.elf_path);
    program.placed = read_map(text_of(folder / "program.map"), paths);

    const elf::File file = elf::read_file(program.elf, program.elf_path.string());
    const elf::Bounded header{program.elf, program.elf_path.string()};
    // Offset 24 of a 32-bit ELF header is e_entry.
    program.entry = header.u32(24);
    // First pass: find the range of loaded bytes. Sections without file bytes, such as .bss, and
    // empty ones do not widen it. With .text at 0x80010000 of 0x40 bytes and .data at 0x80010050
    // of 0x10, low is 0x80010000, high is 0x80010060 and the image has 0x60 bytes, of which 0x40
    // to 0x4F stay zero.
    uint32_t low = UINT32_MAX;
    uint32_t high = 0;
    for (const elf::Section& s : file.sections) {
        if (!s.allocated() || s.type == elf::sht_nobits || s.size == 0) continue;
        low = std::min(low, s.addr);
        high = std::max(high, s.addr + s.size);
    }
    // With no loaded section, low is still UINT32_MAX and high 0, and the subtraction below would
    // wrap.
    if (low >= high) fail(program.elf_path.string() + " loads no bytes");
    program.low = low;
    program.image.assign(high - low, 0);
    // Second pass, since offsets need the final low. The filter must match the first pass, or a
    // section could be copied outside the image.
    for (const elf::Section& s : file.sections) {
        if (!s.allocated() || s.type == elf::sht_nobits || s.size == 0) continue;
        std::copy(s.bytes.begin(), s.bytes.end(), program.image.begin() + (s.addr - low));
    }
    for (const elf::Symbol& sym : file.symbols) {
        if (sym.name.empty() || sym.type == elf::stt_section || sym.type == elf::stt_file) continue;
        ProgramSymbol symbol{sym.name, sym.value, sym.size, sym.type, sym.binding, ""};
        // Reserved indexes such as SHN_ABS (0xFFF1) name no section header, so the bound is
        // checked before the lookup.
        if (sym.shndx != elf::shn_undef && sym.shndx < file.sections.size())
            symbol.section = file.sections[sym.shndx].name;
        // gp stays unset when there is no such symbol, which write_program tells apart from a gp
        // of 0.
        if (sym.name == "_gp") program.gp = sym.value;
        program.symbols.push_back(symbol);
    }
    return program;
}

// Takes the input section's name, such as ".text.startup", not the output section's. The first
// match in map order wins, and the pointer is into program.placed, so it lasts only as long as
// that vector is unchanged.
const PlacedSection* find_placed(const LinkedProgram& program, size_t object, const std::string& section) {
    for (const PlacedSection& placed : program.placed)
        if (placed.object == object && placed.section == section) return &placed;
    return nullptr;
}

std::vector<uint32_t> addresses_of(const LinkedProgram& program, const std::string& name) {
    std::vector<uint32_t> addresses;
    for (const ProgramSymbol& symbol : program.symbols)
        if (symbol.name == name) addresses.push_back(symbol.address);
    return addresses;
}

// The image follows the 2,048-byte header directly, so address A is at file offset 2048 + (A -
// low): with low 0x80010000, address 0x80010010 is at 2064. Header fields not set here are zero.
Bytes psx_exe(const LinkedProgram& program, uint32_t gp_field) {
    Bytes exe(2048, 0);
    const char magic[] = "PS-X EXE";
    // Copies 8 bytes, leaving out the terminating null of the literal.
    std::copy(magic, magic + 8, exe.begin());
    put_u32(exe, 0x10, program.entry);
    put_u32(exe, 0x14, gp_field);
    put_u32(exe, 0x18, program.low);
    put_u32(exe, 0x1C, static_cast<uint32_t>(program.image.size()));
    exe.insert(exe.end(), program.image.begin(), program.image.end());
    return exe;
}

const char* kind_name(ProgramKind kind) {
    switch (kind) {
        case ProgramKind::elf: return "Elf";
        case ProgramKind::exe: return "Exe";
        case ProgramKind::exe_gp_option: return "ExeWithGpOption";
        case ProgramKind::raw: return "Raw";
    }
    return "?";
}

// The options come back as separate words, ready to be appended to an argument list. --gp is left
// out when the program has no `_gp`, so the reader is not told of a gp of 0.
ProgramFile write_program(const LinkedProgram& program, ProgramKind kind, const fs::path& path) {
    ProgramFile file{path, {}};
    switch (kind) {
        case ProgramKind::elf: write_file(path, program.elf); break;
        case ProgramKind::exe: write_file(path, psx_exe(program, program.gp.value_or(0))); break;
        case ProgramKind::exe_gp_option:
            write_file(path, psx_exe(program, 0));
            if (program.gp) file.options = {"--gp", hex_address(*program.gp)};
            break;
        case ProgramKind::raw:
            // The bare image carries no address, so --base has to supply it.
            write_file(path, program.image);
            file.options = {"--base", hex_address(program.low)};
            if (program.gp) file.options.insert(file.options.end(), {"--gp", hex_address(*program.gp)});
            break;
    }
    return file;
}

// Takes one number from the generator per call, even for a bound of 1, so adding or removing a
// call changes the choices that follow from the same seed.
uint32_t random_below(std::mt19937& random, uint32_t bound) {
    if (bound == 0) fail("random_below(0)");
    return static_cast<uint32_t>(random() % bound);
}

std::vector<size_t> with_imports(const std::vector<const CompiledObject*>& pool, std::vector<size_t> chosen) {
    // emplace keeps the entry already there, so the lowest pool index wins for a name with several
    // definers.
    std::map<std::string, size_t> definer;
    for (size_t i = 0; i < pool.size(); ++i)
        for (const std::string& name : pool[i]->exports) definer.emplace(name, i);
    std::set<size_t> taken(chosen.begin(), chosen.end());
    // `chosen` is both the result and the list of work: objects added at its end are visited in
    // turn. The loop counts by index because push_back may move the elements. `taken` ends cycles:
    // if 0 needs 1, 1 needs 2 and 2 needs 0, starting from {0} gives {0, 1, 2} and stops.
    for (size_t next = 0; next < chosen.size(); ++next) {
        for (const std::string& name : pool[chosen[next]]->imports) {
            const auto found = definer.find(name);
            if (found == definer.end() || taken.count(found->second)) continue;
            taken.insert(found->second);
            chosen.push_back(found->second);
        }
    }
    return chosen;
}

}  // namespace tandrel::test
