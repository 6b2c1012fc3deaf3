#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string>

#include "input/driver.hpp"
#include "input/error.hpp"
#include "input/pod_vector.hpp"
#include "input/writer.hpp"

namespace {

using namespace tandrel;

// Reads the whole object file into memory of the listing's own (a regular
// file or a pipe alike), which the listing may then rewrite and shrink.
void load_file(const char* path, PodVector<uint8_t>& file) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) report_error("File \"%s\" not found", path);
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        file.reserve(static_cast<size_t>(info.st_size) + 1);  // room to see the end at once
    for (;;) {
        if (file.capacity - file.size() < 65536) file.reserve(file.size() < 65536 ? 131072 : 2 * file.size());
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
}

void write_error(const std::string& message) {
    std::string line = "*ERROR* : " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
    // Arrays that grow large (names read from the file, say) live in mapped
    // memory of their own, so that growing them remaps pages instead of
    // copying them.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    Writer out = Writer::to_fd(STDOUT_FILENO);
    try {
        if (argc < 2) {
            print_usage(out);
        } else {
            PodVector<uint8_t> file;
            load_file(argv[1], file);
            list_object_in_place(file, out);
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
