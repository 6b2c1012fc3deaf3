#pragma once

// What the programs' tests share: the result of a run, a program run in this
// process, a scratch folder for the files of a case, and running a command
// line there through the shell, where pipes, descriptors and standard input
// matter.

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/writer.hpp"

namespace tandrel::test {

namespace fs = std::filesystem;

struct RunResult {
    std::string out;  // standard output
    std::string err;  // standard error
    int status = 0;
};

// Runs a program's entry point, `status = entry(words, out, err)`, with its
// output caught in memory.
template <typename Entry>
RunResult run_in_process(Entry entry, const std::vector<std::string>& words) {
    RunResult result;
    Writer out = Writer::to_string(result.out);
    Writer err = Writer::to_string(result.err);
    result.status = entry(words, out, err);
    out.flush();
    err.flush();
    return result;
}

inline std::vector<uint8_t> as_bytes(const std::string& text) { return {text.begin(), text.end()}; }
inline std::string as_text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A folder of its own for one case, removed with everything in it at the end.
struct Scratch {
    fs::path dir;
    Scratch() {
        char name[] = "/tmp/tandrel-test-XXXXXX";
        dir = ::mkdtemp(name);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() { fs::remove_all(dir); }

    std::string path(const std::string& file) const { return (dir / file).string(); }
    std::string write(const std::string& file, const std::vector<uint8_t>& bytes) const {
        fs::create_directories((dir / file).parent_path());
        std::ofstream(dir / file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path(file);
    }
    std::string write(const std::string& file, const std::string& text) const { return write(file, as_bytes(text)); }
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
// capture of standard output when given. What the run writes is caught in
// ".stdout" and ".stderr" there, which no glob of a command line matches,
// and removed afterwards.
inline RunResult run_shell(const Scratch& scratch, const std::string& command_line, const std::string& redirect = "") {
    const std::string out = scratch.path(".stdout");
    const std::string err = scratch.path(".stderr");
    const std::string command = "cd '" + scratch.dir.string() + "' && " + command_line + " 2>'" + err + "' " +
                                (redirect.empty() ? ">'" + out + "'" : redirect);
    const int status = std::system(command.c_str());
    RunResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = scratch.read(".stdout");
    result.err = scratch.read(".stderr");
    fs::remove(out);
    fs::remove(err);
    return result;
}

}  // namespace tandrel::test
