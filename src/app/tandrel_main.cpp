#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "listing/document.hpp"
#include "support/error.hpp"
#include "support/writer.hpp"

namespace {

using namespace tandrel;

// Lists the object file at `path`. The file passes through a small window
// of memory rather than being read whole; a regular file's section bytes
// are read again from it as they are listed, anything else keeps them. On
// a virtual machine whose idle memory goes back to its host, the first
// touch of fresh memory costs 1.5-2 ms a megabyte (see doc/performance.md),
// while the window is the same memory at every read and the file's pages
// are in memory already.
void list_file(const char* path, Writer& out) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) report_error("File \"%s\" not found", path);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    uint64_t size_hint = 0;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (regular && info.st_size > 0) size_hint = static_cast<uint64_t>(info.st_size);
    const auto source = [fd, path](uint8_t* to, size_t room) -> size_t {
        for (;;) {
            const ssize_t n = ::read(fd, to, room);
            if (n >= 0) return static_cast<size_t>(n);
            if (errno != EINTR) report_error("File \"%s\" not found", path);  // unreadable, a directory for one
        }
    };
    // Bytes read before must still be there: a file cut short since ends the
    // listing where it stands.
    const auto read_again = [fd, path](uint64_t at, uint8_t* to, size_t length) {
        while (length > 0) {
            const ssize_t n = ::pread(fd, to, length, static_cast<off_t>(at));
            if (n > 0) {
                to += n;
                at += static_cast<uint64_t>(n);
                length -= static_cast<size_t>(n);
            } else if (n == 0 || errno != EINTR) {
                report_error("File \"%s\" not found", path);
            }
        }
    };
    list_object(source, size_hint, out, default_chunk_words, regular ? ByteReadAt(read_again) : ByteReadAt());
}

void write_error(const std::string& message) {
    std::string line = "*ERROR* : " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
    // Blocks of 256 KB and more that the C library hands out are mapped
    // memory of their own, given back as soon as they are freed. (The
    // model's large arrays come from huge-page blocks: see big_block.)
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    Writer out = Writer::to_fd(STDOUT_FILENO);
    try {
        if (argc < 2) {
            print_usage(out);
        } else {
            list_file(argv[1], out);
        }
        out.flush();
    } catch (const OutputFailed& failure) {
        // A reader that stopped reading (| head) is no error worth a
        // message; the run still did not write its whole listing.
        if (failure.error_number != EPIPE)
            write_error(std::string("Cannot write the listing: ") + std::strerror(failure.error_number));
        return 1;
    } catch (const InputError& error) {
        write_error(error.message);
        return 1;
    } catch (const std::bad_alloc&) {
        write_error("Out of memory");
        return 1;
    }
    return 0;
}
