#pragma once

// Running tandrel-elf in tests: in this process through run_converter, or as
// the real program through the shell where pipes and standard input matter;
// a scratch folder for the files of a case; and the GNU cross tools, which a
// case that needs them looks up first and skips without.

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "converter/converter.hpp"
#include "cross_tools.hpp"
#include "elf/convert.hpp"
#include "object_builder.hpp"
#include "support/error.hpp"

namespace tandrel::test {

namespace fs = std::filesystem;

struct ElfRun {
    std::string out;
    std::string err;
    int status = 0;
};

inline ElfRun run_elf(const std::vector<std::string>& words) {
    ElfRun result;
    Writer out = Writer::to_string(result.out);
    Writer err = Writer::to_string(result.err);
    result.status = run_converter(words, out, err);
    out.flush();
    err.flush();
    return result;
}

struct Scratch {
    fs::path dir;
    Scratch() {
        char name[] = "/tmp/tandrel-elf-test-XXXXXX";
        dir = ::mkdtemp(name);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() { fs::remove_all(dir); }

    std::string path(const std::string& file) const { return (dir / file).string(); }
    std::string write(const std::string& file, const Bytes& bytes) const {
        fs::create_directories((dir / file).parent_path());
        std::ofstream(dir / file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path(file);
    }
    std::string write(const std::string& file, const std::string& text) const {
        return write(file, Bytes(text.begin(), text.end()));
    }
    std::string read(const std::string& file) const {
        std::ifstream in(dir / file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Every file and folder below the scratch folder, as paths relative to it.
    std::set<std::string> contents() const {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            names.insert(fs::relative(entry.path(), dir).string());
        return names;
    }
};

// Runs a shell command line in the scratch folder; `redirect` replaces the
// capture of standard output when given.
inline ElfRun run_shell(const Scratch& scratch, const std::string& command_line, const std::string& redirect = "") {
    const std::string out = scratch.path(".stdout");
    const std::string err = scratch.path(".stderr");
    const std::string command = "cd '" + scratch.dir.string() + "' && " + command_line + " 2>'" + err + "' " +
                                (redirect.empty() ? ">'" + out + "'" : redirect);
    const int status = std::system(command.c_str());
    ElfRun result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = scratch.read(".stdout");
    result.err = scratch.read(".stderr");
    fs::remove(out);
    fs::remove(err);
    return result;
}

inline std::string as_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// What convert_object makes of `object`, or the message it refuses it with.
struct Conversion {
    std::optional<ElfObject> elf;
    std::string message;
};
inline Conversion convert(const Bytes& object, const ElfOptions& options = {}) {
    try {
        return {convert_object(object, options), ""};
    } catch (const InputError& error) {
        return {std::nullopt, error.message};
    }
}

// The GNU tools for little-endian MIPS a case needs, by their full paths, or
// the names of those that are missing.
struct GnuTools {
    std::vector<std::string> paths;
    std::string missing;
};
inline GnuTools find_gnu_tools(const std::vector<std::string>& names) {
    GnuTools tools;
    for (const std::string& name : names) {
        const auto path = find_on_path("mipsel-linux-gnu-" + name);
        tools.paths.push_back(path.value_or(""));
        if (!path) tools.missing += (tools.missing.empty() ? "mipsel-linux-gnu-" : ", mipsel-linux-gnu-") + name;
    }
    return tools;
}

}  // namespace tandrel::test

// Skips the case, with one line that says why, unless every GNU tool named
// is on PATH; `tools` then holds their paths in the order named.
#define REQUIRE_GNU_TOOLS(tools, ...)                                                                    \
    const ::tandrel::test::GnuTools tools = ::tandrel::test::find_gnu_tools({__VA_ARGS__});             \
    if (!tools.missing.empty()) GTEST_SKIP() << tools.missing << " not found (binutils-mipsel-linux-gnu)"
