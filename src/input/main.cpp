#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "input/driver.hpp"
#include "input/error.hpp"
#include "input/writer.hpp"

namespace {

using namespace tandrel;

std::vector<uint8_t> load_file(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) report_error("File \"%s\" not found", path);
    std::vector<uint8_t> file;
    size_t used = 0;
    for (;;) {
        if (file.size() - used < 65536) file.resize(used + (used < 65536 ? 65536 : used));
        const ssize_t n = ::read(fd, file.data() + used, file.size() - used);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            report_error("File \"%s\" not found", path);  // unreadable, a directory for one
        }
        used += static_cast<size_t>(n);
    }
    ::close(fd);
    file.resize(used);
    return file;
}

void write_error(const std::string& message) {
    std::string line = "*ERROR* : " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
    Writer out = Writer::to_fd(STDOUT_FILENO);
    try {
        if (argc < 2) {
            print_usage(out);
        } else {
            const std::vector<uint8_t> file = load_file(argv[1]);
            list_object(file, out);
        }
        out.flush();
        if (out.failed) report_error("Cannot write the listing: %s", std::strerror(out.error_number));
    } catch (const InputError& error) {
        write_error(error.message);
        return 1;
    } catch (const std::bad_alloc&) {
        write_error("Out of memory");
        return 1;
    }
    return 0;
}
