/*
 * Compiles a set of C modules into archives and loose objects, and links selections of them into
 * programs whose make-up is recorded. match_kit builds the kit for a gp size on first request and
 * keeps it; the program functions need a kit whose `problem` is empty. random_kit_program picks by
 * seed and kit_program by module name, and both end in link_kit_program. Each linked object has
 * its index in `kit.entries` beside it, or SIZE_MAX if it is no entry. code_key and whole_key turn
 * a compiled object into a string, so that objects can be compared by content.
 */
#include "match_kit.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <map>
#include <memory>
#include <stdexcept>

#include "elf_file.hpp"

namespace tandrel::test {

namespace fs = std::filesystem;

namespace {

const fs::path kit_sources = fs::path(TANDREL_SOURCE_DIR) / "tests" / "match" / "c";

// The library modules, by source stem; each becomes an archive member of
// the stem in capitals.
const std::vector<std::string> modules = {"strs",     "mems", "heap",  "fixmath", "list",
                                          "dispatch", "rng",  "frame", "format",  "watch"};

// Keeps the temporary directory together with the kit, because the paths in `kit.files` and
// `kit.entries` point into it.
struct Built {
    TempDir dir;
    Kit kit;
};

CodeFlags flags_at(const std::string& level, uint32_t gp_size, std::vector<std::string> extra = {}) {
    return CodeFlags{level, gp_size, std::move(extra)};
}

// std::toupper is undefined for negative values other than EOF, so each char goes through unsigned
// char first.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Fills the kit by queueing every compile request first and then handing out the results by
// position.
void build(Built& built, uint32_t gp_size) {
    Kit& kit = built.kit;
    kit.gp_size = gp_size;
    kit.dir = built.dir.path;
    // Paired by index with `archives` below: the objects of levels[a] go into archives[a], so both
    // lists must keep the same order.
    const std::vector<std::string> levels = {"-O2", "-O1", "-Os"};
    // The order of requests is a contract with the `next` counter below: modules level by level,
    // the two refvar objects, main, then the changed fixmath. A request added in one place only
    // would shift every later object onto the wrong name.
    std::vector<CompileRequest> requests;
    for (const std::string& level : levels)
        for (const std::string& module : modules)
            requests.push_back({kit_sources / (module + ".c"), flags_at(level, gp_size)});
    for (const char* variable : {"var_a", "var_b"})
        requests.push_back(
            {kit_sources / "refvar.c", flags_at("-O2", gp_size, {std::string("-DREF_VAR=") + variable})});
    requests.push_back({kit_sources / "main.c", flags_at("-O2", gp_size), false});
    requests.push_back({kit_sources / "fixmath.c", flags_at("-O2", gp_size, {"-DLERP_CHANGED"})});
    const std::vector<const CompiledObject*> objects = compile(kit_cache(), requests);

    // The archives, one per level.
    const std::vector<std::pair<std::string, int>> archives = {{"kit.lib", 1}, {"kit_o1.lib", 2}, {"kit_os.lib", 1}};
    size_t next = 0;
    for (size_t a = 0; a < archives.size(); ++a) {
        const std::string file = (built.dir / archives[a].first).string();
        std::vector<ArchiveMember> members;
        for (const std::string& module : modules) {
            const CompiledObject* object = objects[next++];
            members.push_back({upper(module), object});
            kit.entries.push_back({file, upper(module), file + "(" + upper(module) + ")", module, levels[a], object});
            // Only the -O2 members can be drawn for random programs; the other levels hold the
            // same modules again, and mixing them could put one module in twice.
            if (a == 0) kit.linkable.push_back(kit.entries.size() - 1);
        }
        write_file(file, lib_archive(archives[a].second, members));
        kit.files.push_back(file);
    }
    for (const char* module : {"refvar_a", "refvar_b"}) {
        const CompiledObject* object = objects[next++];
        const std::string file = (built.dir / (std::string(module) + ".obj")).string();
        write_file(file, object->lnk);
        kit.files.push_back(file);
        kit.entries.push_back({file, "", file, module, "-O2", object});
        kit.linkable.push_back(kit.entries.size() - 1);
    }
    // These two get no entry and are in no library file, so the programs that link them mark them
    // with SIZE_MAX.
    kit.main = objects[next++];
    kit.changed_fixmath = objects[next++];
}

// The program linking `objects` (kit entries `entries`) in that order.
KitProgram link_kit_program(const Kit& kit, std::vector<const CompiledObject*> objects, std::vector<size_t> entries,
                            uint32_t base, const fs::path& folder, std::string name) {
    KitProgram program;
    program.objects = std::move(objects);
    program.entries = std::move(entries);
    program.name = std::move(name);
    LinkRequest request;
    request.base = base;
    request.small_data = kit.gp_size != 0;
    request.objects = program.objects;
    program.linked = link_program(kit_cache().tools, folder, request);
    return program;
}

// The key of one section: its name, its bytes with each relocated field
// cleared where the target is undefined, and each relocation as offset,
// type and target (a section of the object and the addend in the bytes, or
// the undefined symbol, named or not).
std::string section_key(const elf::File& file, size_t index, bool with_names) {
    const elf::Section& section = file.sections[index];
    std::string key = section.name + ":" + std::to_string(section.size) + ":";
    std::string bytes(section.bytes.begin(), section.bytes.end());
    std::string targets;
    for (const elf::Section& rel : file.sections) {
        // In ELF, a relocation section's info field holds the index of the section it applies to.
        if (rel.type != elf::sht_rel || rel.info != index) continue;
        for (const elf::Rel& r : elf::read_rels(rel, "object")) {
            const elf::Symbol& sym = file.symbols.at(r.symbol);
            targets += std::to_string(r.offset) + "/" + std::to_string(r.type) + "/";
            if (sym.shndx == elf::shn_undef) {
                const uint32_t mask = r.type == elf::r_mips_32   ? 0xFFFFFFFF
                                      : r.type == elf::r_mips_26 ? 0x03FFFFFF
                                                                 : 0xFFFF;
                // The mask is applied byte by byte in little-endian order. For a jump, 0x03FFFFFF
                // clears bytes 0 to 2 and the low two bits of byte 3, so 0x0C000123 becomes
                // 0x0C000000 and the opcode stays. The size test covers a field that reaches past
                // the stored bytes.
                for (uint32_t b = 0; b < 4 && r.offset + b < bytes.size(); ++b)
                    bytes[r.offset + b] = static_cast<char>(bytes[r.offset + b] & ~(mask >> (8 * b)));
                // Without names, two objects that differ only in which undefined symbols they
                // refer to get the same key.
                targets += with_names ? sym.name : "?";
            } else {
                // Reserved section indexes, such as those for absolute and common symbols, lie
                // outside the table and become "#".
                targets += sym.shndx < file.sections.size() ? file.sections[sym.shndx].name : "#";
                if (sym.type != elf::stt_section) targets += "+" + std::to_string(sym.value);
            }
            targets += ";";
        }
    }
    return key + bytes + "|" + targets;
}

}  // namespace

ObjectCache& kit_cache() {
    static ObjectCache cache;
    return cache;
}

const Kit& match_kit(uint32_t gp_size) {
    // Each kit stays at a fixed address behind its unique_ptr, so returned references survive
    // later calls with other sizes. A failure is kept too: later calls return the same `problem`
    // without trying again, and a kit that failed midway may be partly filled.
    static std::map<uint32_t, std::unique_ptr<Built>> kits;
    std::unique_ptr<Built>& built = kits[gp_size];
    if (built == nullptr) {
        built = std::make_unique<Built>();
        if (!kit_cache().tools.found()) {
            built->kit.problem = kit_cache().tools.missing + " not on PATH";
            return built->kit;
        }
        try {
            build(*built, gp_size);
        } catch (const std::runtime_error& error) {
            built->kit.problem = error.what();
        }
    }
    return built->kit;
}

// Returns the first entry with this module and level, or SIZE_MAX if there is none.
size_t kit_entry(const Kit& kit, const std::string& module, const std::string& level) {
    for (size_t i = 0; i < kit.entries.size(); ++i)
        if (kit.entries[i].module == module && kit.entries[i].level == level) return i;
    return SIZE_MAX;
}

KitProgram random_kit_program(const Kit& kit, uint32_t seed, uint32_t base, const fs::path& folder) {
    std::mt19937 random(seed);
    // Parallel to kit.linkable, so the positions in `chosen` index both lists.
    std::vector<const CompiledObject*> pool;
    for (const size_t entry : kit.linkable) pool.push_back(kit.entries[entry].object);
    std::vector<size_t> chosen;  // indexes into kit.linkable
    std::vector<size_t> pair;
    for (size_t i = 0; i < kit.linkable.size(); ++i) {
        if (kit.entries[kit.linkable[i]].module.rfind("refvar", 0) == 0)
            pair.push_back(i);
        else if (random_below(random, 2) == 0)
            chosen.push_back(i);
    }
    // Tops the choice up to three distinct modules outside the refvar pair; it can only finish if
    // the kit has that many linkable.
    while (chosen.size() < 3) {
        const size_t i = random_below(random, uint32_t(kit.linkable.size()));
        if (std::find(pair.begin(), pair.end(), i) == pair.end() &&
            std::find(chosen.begin(), chosen.end(), i) == chosen.end())
            chosen.push_back(i);
    }
    if (random_below(random, 3) != 0) chosen.push_back(pair[random_below(random, uint32_t(pair.size()))]);
    // Nothing in the kit imports what the refvar pair defines, so the
    // closure never adds the other one of the pair.
    chosen = with_imports(pool, chosen);
    // Shuffled after the imports are added, so that they too can land anywhere in the link order.
    shuffle(random, chosen);
    // One slot more than there are chosen objects, so main can also come last: with three chosen,
    // main_at 3 is reached in the extra pass, which adds main and then breaks.
    const size_t main_at = random_below(random, uint32_t(chosen.size() + 1));
    std::vector<const CompiledObject*> objects;
    std::vector<size_t> entries;
    std::string name = "seed " + std::to_string(seed) + " base " + hex_address(base) + ":";
    for (size_t i = 0; i <= chosen.size(); ++i) {
        if (i == main_at) {
            objects.push_back(kit.main);
            entries.push_back(SIZE_MAX);
            name += " main";
        }
        if (i == chosen.size()) break;
        entries.push_back(kit.linkable[chosen[i]]);
        objects.push_back(kit.entries[entries.back()].object);
        name += " " + kit.entries[entries.back()].module;
    }
    return link_kit_program(kit, std::move(objects), std::move(entries), base, folder, std::move(name));
}

// Links main first, then the named modules in the given order. Unlike random_kit_program it adds
// no imports, so the caller has to list them. "fixmath_changed" selects the build with
// LERP_CHANGED; any other name without an entry throws.
KitProgram kit_program(const Kit& kit, const std::vector<std::string>& names, uint32_t base, const fs::path& folder) {
    std::vector<const CompiledObject*> objects{kit.main};
    std::vector<size_t> entries{SIZE_MAX};
    std::string name = hex_address(base) + ": main";
    for (const std::string& module : names) {
        name += " " + module;
        if (module == "fixmath_changed") {
            objects.push_back(kit.changed_fixmath);
            entries.push_back(SIZE_MAX);
            continue;
        }
        const size_t entry = kit_entry(kit, module);
        if (entry == SIZE_MAX) throw std::runtime_error("no kit module " + module);
        objects.push_back(kit.entries[entry].object);
        entries.push_back(entry);
    }
    return link_kit_program(kit, std::move(objects), std::move(entries), base, folder, std::move(name));
}

// Covers the first .text section alone, so differences in data do not show; an object without one
// gives an empty key.
std::string code_key(const CompiledObject& object, bool with_names) {
    const elf::File file = elf::read_file(object.elf, object.path.string());
    for (size_t i = 0; i < file.sections.size(); ++i)
        if (file.sections[i].name == ".text") return section_key(file, i, with_names);
    return "";
}

// Joins the keys of all allocated sections, with symbol names, in file order. The register-info
// and ABI-flags sections are left out, as they describe the object and are neither its code nor
// its data.
std::string whole_key(const CompiledObject& object) {
    const elf::File file = elf::read_file(object.elf, object.path.string());
    std::string key;
    for (size_t i = 0; i < file.sections.size(); ++i)
        if (file.sections[i].allocated() && file.sections[i].type != elf::sht_mips_reginfo &&
            file.sections[i].type != elf::sht_mips_abiflags)
            key += section_key(file, i, true) + "\n";
    return key;
}

}  // namespace tandrel::test
