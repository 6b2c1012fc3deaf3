#pragma once

// Running tandrel-lib in tests: in this process through run_librarian, or as
// the real program through the shell where pipes and descriptors matter;
// and a scratch folder for the files a case needs.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "librarian/librarian.hpp"
#include "object_builder.hpp"

namespace tandrel::test {

namespace fs = std::filesystem;

struct LibResult {
    std::string out;
    std::string err;
    int status = 0;
};

inline LibResult run_lib(const std::vector<std::string>& words) {
    LibResult result;
    Writer out = Writer::to_string(result.out);
    Writer err = Writer::to_string(result.err);
    result.status = run_librarian(words, out, err);
    out.flush();
    err.flush();
    return result;
}

struct Scratch {
    fs::path dir;
    Scratch() {
        char name[] = "/tmp/tandrel-lib-test-XXXXXX";
        dir = mkdtemp(name);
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
    std::string read(const std::string& file) const { return read_file(dir / file); }
    static std::string read_file(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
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
    static time_t modified(const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_mtime : -1;
    }
};

// Runs a shell command line in the scratch folder; `redirect` replaces the
// capture of standard output when given.
inline LibResult run_shell(const Scratch& scratch, const std::string& command_line, const std::string& redirect = "") {
    const std::string out = scratch.path("stdout.txt");
    const std::string err = scratch.path("stderr.txt");
    const std::string command = "cd '" + scratch.dir.string() + "' && " + command_line + " 2>'" + err + "' " +
                                (redirect.empty() ? ">'" + out + "'" : redirect);
    const int status = std::system(command.c_str());
    LibResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = scratch.read("stdout.txt");
    result.err = scratch.read("stderr.txt");
    fs::remove(out);
    fs::remove(err);
    return result;
}

inline Bytes as_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace tandrel::test
