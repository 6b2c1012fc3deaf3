#pragma once

// Running the GNU cross tools for mipsel (gcc, ld, ar, objdump) from tests:
// finding them on PATH, running a command with its output captured, and
// temporary folders that clean up after themselves.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace tandrel::test {

// The full path of `program` as the shell would find it on PATH, if any.
inline std::optional<std::string> find_on_path(std::string_view program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string_view rest(path);
    while (true) {
        const size_t colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        if (folder.empty()) folder = ".";
        const std::string candidate = std::string(folder) + "/" + std::string(program);
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

inline std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
    write_file(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes (kept when TANDREL_KEEP_TEMP is set, for a look
// after a failure).
struct TempDir {
    std::filesystem::path path;

    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tandrel-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
        path = pattern;
    }
    ~TempDir() {
        if (std::getenv("TANDREL_KEEP_TEMP") != nullptr) return;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path operator/(std::string_view name) const { return path / name; }
};

struct CommandResult {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// The command line as one could paste it into a shell (for messages).
inline std::string command_text(const std::vector<std::string>& argv) {
    std::string text;
    for (const std::string& arg : argv) {
        if (!text.empty()) text += ' ';
        const bool plain = !arg.empty() && arg.find_first_of(" \t'\"\\$`*?;&|<>()") == std::string::npos;
        text += plain ? arg : "'" + arg + "'";
    }
    return text;
}

// Runs argv[0] (looked up on PATH) with standard input empty and both
// output streams captured. Throws when the program cannot be started.
inline CommandResult run_command(const std::vector<std::string>& argv) {
    if (argv.empty()) throw std::runtime_error("run_command: no program");
    TempDir capture;
    const std::string out_path = (capture / "out").string();
    const std::string err_path = (capture / "err").string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) throw std::runtime_error("cannot run " + command_text(argv) + ": " + std::strerror(started));

    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid: " + std::string(std::strerror(errno)));
    CommandResult result;
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    const auto out = read_file(out_path);
    const auto err = read_file(err_path);
    result.out.assign(out.begin(), out.end());
    result.err.assign(err.begin(), err.end());
    return result;
}

// The GNU cross tools for little-endian MIPS, found on PATH.
struct CrossTools {
    std::string gcc, ld, ar, objdump;
    std::string missing;  // the names not found, blank-separated; empty when all are there

    bool found() const { return missing.empty(); }
};

inline CrossTools find_cross_tools() {
    CrossTools tools;
    auto find = [&](std::string& slot, const char* name) {
        if (const auto path = find_on_path(name))
            slot = *path;
        else
            tools.missing += std::string(tools.missing.empty() ? "" : " ") + name;
    };
    find(tools.gcc, "mipsel-linux-gnu-gcc");
    find(tools.ld, "mipsel-linux-gnu-ld");
    find(tools.ar, "mipsel-linux-gnu-ar");
    find(tools.objdump, "mipsel-linux-gnu-objdump");
    return tools;
}

// Code for the console's R3000A as the tests compile it: no FPU, no PIC, no
// shared-library calls, data of at most 8 bytes gp-relative, and string
// constants in plain .rodata.
inline const std::vector<std::string> cross_cflags = {
    "-march=r3000", "-mabi=32", "-msoft-float", "-mno-abicalls", "-fno-pic", "-G8", "-O2", "-fno-merge-constants"};

// Compiles one C file to an object with cross_cflags (and `extra` flags).
inline CommandResult compile_c(const CrossTools& tools, const std::filesystem::path& source,
                               const std::filesystem::path& object, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv{tools.gcc};
    argv.insert(argv.end(), cross_cflags.begin(), cross_cflags.end());
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {"-c", source.string(), "-o", object.string()});
    return run_command(argv);
}

}  // namespace tandrel::test
