// What any lister of an object must do at the least, and nothing more: read
// the object file and write as many bytes as its listing has. The benchmark
// times it beside Tandrel to show how much of a run is that floor on this
// machine (process start, reading, writing).
// Usage: floor OBJECT OUTPUT_BYTES > /dev/null

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
char block[size_t{1} << 20];
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const int fd = ::open(argv[1], O_RDONLY);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size <= 0) return 1;
    const auto size = static_cast<size_t>(info.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapped == MAP_FAILED) return 1;
    const auto* file = static_cast<const uint8_t*>(mapped);
    // The output depends on every page of the input, so neither can be left out.
    uint8_t sum = 0;
    for (size_t i = 0; i < size; i += 64) sum = static_cast<uint8_t>(sum + file[i]);
    std::memset(block, 'a' + sum % 26, sizeof block);
    for (unsigned long long left = std::strtoull(argv[2], nullptr, 10); left > 0;) {
        const size_t chunk = left < sizeof block ? static_cast<size_t>(left) : sizeof block;
        if (::write(STDOUT_FILENO, block, chunk) != static_cast<ssize_t>(chunk)) return 1;
        left -= chunk;
    }
    return 0;
}
