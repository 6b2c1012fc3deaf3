// Builds a library archive of real compiled code for benchmarks:
//   make_lib_bench [--max N] OUTPUT.lib ELF_OBJECT...
// where an argument @LIST stands for the paths in the file LIST, one a line.
// Each ELF object, as the GNU cross compiler writes it, becomes an LNK object
// through the test-side converter (tests/support/elf_to_lnk.hpp) and then a
// member of a version 1 archive, in the order given:
//   - named after its file: the name up to its first ".", in upper case, cut
//     to 8 bytes; a name already taken ends in a number instead ("C-STRCA2");
//   - dated 1996-05-15 16:09:38, so that the same objects give the same bytes;
//   - exporting its global definitions, in symbol-table order (the names of
//     the exported-symbol records the converter writes; commons are not
//     among them).
// An object the converter refuses, and one that defines a global symbol an
// earlier member already defines, is left out and counted, so that the whole
// archive links in one piece. With --max, at most N members are written.
// Prints one line per object left out on standard error and a summary on
// standard output.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "archive_builder.hpp"
#include "elf_file.hpp"
#include "elf_to_lnk.hpp"

namespace {

using tandrel::test::ArchiveBuilder;
using tandrel::test::Bytes;
namespace elf = tandrel::test::elf;

constexpr uint32_t member_date = 0x813320AF;  // 1996-05-15 16:09:38
constexpr uint32_t shf_execinstr = 4;

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

// The file's name without its folders, up to its first ".", in upper case and
// cut to 8 bytes.
std::string stem_of(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    name = name.substr(0, name.find('.'));
    std::string stem(name.substr(0, 8));
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return stem.empty() ? std::string("_") : stem;
}

// `stem`, or when it is taken the first of stem with its last bytes replaced
// by 2, 3, ... that is free.
std::string free_name(const std::string& stem, const std::set<std::string>& taken) {
    if (!taken.contains(stem)) return stem;
    for (unsigned n = 2;; ++n) {
        const std::string number = std::to_string(n);
        const std::string name = stem.substr(0, 8 - number.size()) + number;
        if (!taken.contains(name)) return name;
    }
}

// The names of the global symbols defined in a section of the object.
std::vector<std::string> global_definitions(const elf::File& file) {
    std::vector<std::string> names;
    for (const elf::Symbol& sym : file.symbols) {
        if (sym.binding == elf::stb_local || sym.shndx == elf::shn_undef) continue;
        if (sym.shndx == elf::shn_common || sym.shndx == elf::shn_mips_scommon || sym.shndx == elf::shn_abs) continue;
        names.push_back(sym.name);
    }
    return names;
}

// Bytes of code: the allocated sections that hold instructions.
uint64_t code_bytes(const elf::File& file) {
    uint64_t total = 0;
    for (const elf::Section& s : file.sections)
        if (s.allocated() && (s.flags & shf_execinstr) != 0 && s.type == elf::sht_progbits) total += s.size;
    return total;
}

// The paths of the objects: the arguments, with each @LIST replaced by the
// lines of LIST.
std::vector<std::string> object_paths(const std::vector<std::string>& args) {
    std::vector<std::string> paths;
    for (const std::string& arg : args) {
        if (!arg.starts_with('@')) {
            paths.push_back(arg);
            continue;
        }
        std::ifstream list(arg.substr(1));
        if (!list) throw std::runtime_error("cannot open " + arg.substr(1));
        for (std::string line; std::getline(list, line);)
            if (!line.empty()) paths.push_back(line);
    }
    return paths;
}

int usage() {
    std::fprintf(stderr, "usage: make_lib_bench [--max N] OUTPUT.lib ELF_OBJECT|@LIST...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    size_t max_members = SIZE_MAX;
    if (args.size() >= 2 && args[0] == "--max") {
        try {
            max_members = std::stoul(args[1]);
        } catch (const std::exception&) {
            return usage();
        }
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() < 2) return usage();
    const std::string output = args[0];
    std::vector<std::string> paths;
    try {
        paths = object_paths({args.begin() + 1, args.end()});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }

    ArchiveBuilder archive;
    std::set<std::string> names_taken;
    std::set<std::string> defined;  // global symbols of the members so far
    size_t members = 0, refused = 0, duplicates = 0;
    uint64_t code = 0, object_bytes = 0;
    for (size_t i = 0; i < paths.size() && members < max_members; ++i) {
        const std::string& path = paths[i];
        try {
            const Bytes bytes = read_file(path);
            const elf::File file = elf::read_file(bytes, path);
            const std::vector<std::string> exports = global_definitions(file);
            const std::string* clash = nullptr;
            for (const std::string& name : exports)
                if (defined.contains(name)) clash = &name;
            if (clash != nullptr) {
                std::fprintf(stderr, "%s: left out: %s is defined by an earlier member\n", path.c_str(), clash->c_str());
                ++duplicates;
                continue;
            }
            const tandrel::test::LnkFromElf lnk = tandrel::test::elf_to_lnk(bytes);
            const std::string name = free_name(stem_of(path), names_taken);
            archive.member(name, member_date, exports, lnk.object);
            names_taken.insert(name);
            defined.insert(exports.begin(), exports.end());
            ++members;
            code += code_bytes(file);
            object_bytes += lnk.object.size();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: left out: %s\n", path.c_str(), error.what());
            ++refused;
        }
    }
    const Bytes lib = archive.build();
    if (!write_file(output, lib)) {
        std::fprintf(stderr, "cannot write %s\n", output.c_str());
        return 1;
    }
    std::printf("%s: %zu members, %zu bytes (objects %llu bytes), %llu instructions in code sections\n",
                output.c_str(), members, lib.size(), static_cast<unsigned long long>(object_bytes),
                static_cast<unsigned long long>(code / 4));
    std::printf("left out: %zu refused by the converter, %zu defining a symbol already defined\n", refused,
                duplicates);
    return 0;
}
