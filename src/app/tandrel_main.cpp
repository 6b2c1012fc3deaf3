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
#include "support/pod_vector.hpp"
#include "support/writer.hpp"

namespace {

using namespace tandrel;

// Reads the whole object file into memory of the listing's own. Mapping it
// instead was measured at most a few percent faster, and a mapped file
// counts whole in the peak memory to the end of the run, while read bytes
// shrink to the sections' stored bytes once the object has been read.
PodVector<uint8_t> load_file(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) report_error("File \"%s\" not found", path);
    // Room for at least this much is kept free for each read.
    constexpr size_t read_room = 4096;
    PodVector<uint8_t> file;
    struct stat info {};
    // A regular file's size is known: with room to spare, the read after
    // the last sees the end at once. Pipes and the like grow the room as
    // they go.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        file.reserve(static_cast<size_t>(info.st_size) + read_room);
    for (;;) {
        if (file.capacity - file.size() < read_room) file.reserve(file.size() < 65536 ? 131072 : 2 * file.size());
        const ssize_t n = ::read(fd, file.data() + file.size(), file.capacity - file.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            report_error("File \"%s\" not found", path);  // unreadable, a directory for one
        }
        file.count += static_cast<size_t>(n);
    }
    ::close(fd);
    return file;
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
            list_object(load_file(argv[1]), out);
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
