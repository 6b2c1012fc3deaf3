#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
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

// The object file's bytes: mapped when it is a regular file (no copy), read
// into memory otherwise (a pipe, say). Once the listing has taken what it
// needs, the memory is given back.
struct LoadedFile {
    const uint8_t* mapped = nullptr;
    size_t mapped_size = 0;
    PodVector<uint8_t> read;

    LoadedFile() = default;
    LoadedFile(const LoadedFile&) = delete;
    LoadedFile& operator=(const LoadedFile&) = delete;
    ~LoadedFile() { release(); }

    std::span<const uint8_t> bytes() const {
        return mapped != nullptr ? std::span<const uint8_t>(mapped, mapped_size)
                                 : std::span<const uint8_t>(read.data(), read.size());
    }
    void release() {
        if (mapped != nullptr) ::munmap(const_cast<uint8_t*>(mapped), mapped_size);
        mapped = nullptr;
        read = PodVector<uint8_t>();
    }
};

void load_file(const char* path, LoadedFile& file) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) report_error("File \"%s\" not found", path);
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        void* at = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (at != MAP_FAILED) {
            ::close(fd);
            file.mapped = static_cast<const uint8_t*>(at);
            file.mapped_size = static_cast<size_t>(info.st_size);
            return;
        }
    }
    PodVector<uint8_t>& read = file.read;
    for (;;) {
        if (read.capacity - read.size() < 65536) read.reserve(read.size() < 65536 ? 131072 : 2 * read.size());
        const ssize_t n = ::read(fd, read.data() + read.size(), read.capacity - read.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            report_error("File \"%s\" not found", path);  // unreadable, a directory for one
        }
        read.count += static_cast<size_t>(n);
    }
    ::close(fd);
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
            LoadedFile file;
            load_file(argv[1], file);
            list_object(file.bytes(), out, [&file] { file.release(); });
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
