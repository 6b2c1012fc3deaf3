#include "support/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/error.hpp"

namespace tandrel {

namespace {

// A descriptor, closed once when it was opened here (standard input is not).
struct Descriptor {
    int fd = -1;
    bool owned = true;
    Descriptor(int descriptor, bool opened_here) : fd(descriptor), owned(opened_here) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (owned && fd >= 0) ::close(fd);
    }
};

// The temporary file of write_file_replacing: removed unless it was renamed.
struct TemporaryFile {
    std::string path;
    bool kept = false;
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!path.empty() && !kept) ::unlink(path.c_str());
    }
};

[[noreturn]] void report_errno(const char* what, int error_number) {
    report_error("%s: %s", what, std::strerror(error_number));
}

mode_t current_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

LoadedFile load_whole_file(const std::string& path, bool dash_is_standard_input) {
    const bool standard_input = dash_is_standard_input && path == "-";
    const int opened = standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened < 0) report_errno("cannot open", errno);
    Descriptor file(opened, !standard_input);
    LoadedFile loaded;
    loaded.modified = std::time(nullptr);
    // Reads go straight into the room past the bytes, at least this much at
    // a time; a regular file's room is its size and this, so that the read
    // that finds the end needs no more.
    constexpr size_t chunk = size_t{64} << 10;
    struct stat info {};
    if (::fstat(file.fd, &info) == 0) {
        if (S_ISDIR(info.st_mode)) report_errno("cannot read", EISDIR);
        if (S_ISREG(info.st_mode)) {
            loaded.modified = info.st_mtime;
            // Only a hint: the file may change while it is read.
            if (info.st_size > 0) loaded.bytes.reserve(static_cast<size_t>(info.st_size) + chunk);
        }
    }
    PodVector<uint8_t>& bytes = loaded.bytes;
    for (;;) {
        if (bytes.capacity - bytes.size() < chunk) bytes.reserve(std::max(2 * bytes.capacity, bytes.size() + chunk));
        const ssize_t n = ::read(file.fd, bytes.data() + bytes.size(), bytes.capacity - bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) report_errno("cannot read", errno);
        if (n == 0) break;
        bytes.count += static_cast<size_t>(n);
    }
    return loaded;
}

namespace {

// The descriptor of what stands at `path` when that is to be written in
// place: something other than a regular file or a folder (a device such as
// /dev/null, a FIFO, a terminal), or a symbolic link to one, as /dev/stdout
// is. -1 when the path is to be replaced: nothing there yet, a regular file,
// a link to one, a link to nothing, or a folder (which the rename refuses).
int open_in_place(const std::string& path) {
    struct stat link_info {};
    if (::lstat(path.c_str(), &link_info) != 0) return -1;
    struct stat info = link_info;
    if (S_ISLNK(link_info.st_mode) && ::stat(path.c_str(), &info) != 0) return -1;
    if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) return -1;
    // A FIFO's open waits for its reader, as a shell's redirection does.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) report_errno("cannot write", errno);
    return fd;
}

// Writes everything `fill` writes to the open file; what it refuses is an error.
void fill_descriptor(int fd, const std::function<void(Writer&)>& fill) {
    try {
        Writer out = Writer::to_fd(fd);
        fill(out);
        out.flush();
    } catch (const OutputFailed& failure) {
        report_errno("cannot write", failure.error_number);
    }
}

// Writes into a device, FIFO or terminal as it stands: no temporary file,
// no mode or time set. What the device refuses is an error, though the
// bytes before it may have gone through.
void write_in_place(int opened, const std::function<void(Writer&)>& fill) {
    Descriptor descriptor(opened, true);
    fill_descriptor(descriptor.fd, fill);
    const int fd = descriptor.fd;
    descriptor.fd = -1;
    if (::close(fd) != 0) report_errno("cannot write", errno);
}

}  // namespace

void write_file_replacing(const std::string& path, const std::function<void(Writer&)>& fill,
                          std::optional<std::time_t> modified, bool durable) {
    if (const int in_place = open_in_place(path); in_place >= 0) {
        write_in_place(in_place, fill);
        return;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    TemporaryFile temporary;
    std::string pattern = folder + "." + file + ".tmp-XXXXXX";
    const int made = ::mkstemp(pattern.data());
    if (made < 0) report_errno("cannot write", errno);
    temporary.path = pattern;
    Descriptor descriptor(made, true);
    fill_descriptor(descriptor.fd, fill);
    if (::fchmod(descriptor.fd, 0666 & ~current_umask()) != 0) report_errno("cannot write", errno);
    if (modified) {
        const struct timespec times[2] = {{0, UTIME_NOW}, {*modified, 0}};
        if (::futimens(descriptor.fd, times) != 0) report_errno("cannot set the file's time", errno);
    }
    if (durable && ::fsync(descriptor.fd) != 0 && errno != EINVAL) report_errno("cannot write", errno);
    const int fd = descriptor.fd;
    descriptor.fd = -1;
    if (::close(fd) != 0) report_errno("cannot write", errno);
    if (::rename(temporary.path.c_str(), path.c_str()) != 0) report_errno("cannot write", errno);
    temporary.kept = true;
}

}  // namespace tandrel
