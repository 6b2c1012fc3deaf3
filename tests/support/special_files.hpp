#pragma once

// Output that is written where it stands rather than replaced: device nodes
// and FIFOs made in a scratch folder, a reader for a FIFO, and the cases
// that tandrel-elf -o and tandrel-lib create share.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "scratch.hpp"

namespace tandrel::test {

inline bool is_char_device(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

// Reads a FIFO on a thread of its own until its writer closes it. The read
// end is open from the start, so the writer's open does not wait; a writer
// that never comes ends the read after ten seconds.
class FifoReader {
public:
    explicit FifoReader(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        reader_ = std::thread([this] { read_all(); });
    }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;
    ~FifoReader() {
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    // Everything the writer sent, once it has closed the FIFO.
    std::string bytes() {
        if (reader_.joinable()) reader_.join();
        return bytes_;
    }

private:
    void read_all() {
        pollfd ready{fd_, POLLIN, 0};
        while (::poll(&ready, 1, 10000) > 0) {
            char chunk[4096];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n > 0) {
                bytes_.append(chunk, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                return;  // the writer has closed it
            }
        }
    }

    int fd_;
    std::string bytes_;
    std::thread reader_;
};

// Runs `run(OUTPUT)`, a program that writes `expected` to OUTPUT, for each
// kind of OUTPUT that is written in place: a null device takes the bytes
// and stays a device, a full one refuses them with one line `PROGRAM:
// OUTPUT: message` and status 1, a FIFO's reader receives exactly
// `expected`, and a link to any of them leads to it and stays a link. A
// link to a regular file is still replaced, not followed. Skips when device
// nodes cannot be made here.
template <typename Run>
void expect_written_in_place(const Scratch& scratch, const std::string& program, Run run,
                             const std::string& expected) {
    if (::mknod(scratch.path("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0 ||
        ::mknod(scratch.path("full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0)
        GTEST_SKIP() << "device nodes cannot be made here: " << std::strerror(errno);
    ASSERT_EQ(::mkfifo(scratch.path("fifo").c_str(), 0600), 0);
    scratch.write("file", std::string("the old file"));
    for (const char* target : {"null", "full", "fifo", "file"})
        fs::create_symlink(target, scratch.dir / (std::string("to-") + target));
    const auto before = scratch.contents();

    struct Case {
        std::string output;
        std::string device;  // what the output is or leads to
        std::string err;     // after "PROGRAM: OUTPUT: "
    };
    const std::string full = "cannot write: No space left on device";
    const Case cases[] = {
        {"null", "null", ""}, {"to-null", "null", ""}, {"full", "full", full}, {"to-full", "full", full}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string output = scratch.path(c.output);
        const RunResult r = run(output);
        EXPECT_EQ(r.err, c.err.empty() ? "" : program + ": " + output + ": " + c.err + "\n");
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
        EXPECT_TRUE(is_char_device(scratch.path(c.device)));
        EXPECT_EQ(scratch.contents(), before);  // nothing replaced, no temporary file left
    }
    for (const char* output : {"fifo", "to-fifo"}) {
        SCOPED_TRACE(output);
        FifoReader reader(scratch.path("fifo"));
        const RunResult r = run(scratch.path(output));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(reader.bytes(), expected);
        EXPECT_EQ(scratch.contents(), before);
    }
    const RunResult r = run(scratch.path("to-file"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(fs::is_symlink(scratch.dir / "to-file"));
    EXPECT_EQ(scratch.read("to-file"), expected);
    EXPECT_EQ(scratch.read("file"), "the old file");
}

}  // namespace tandrel::test
