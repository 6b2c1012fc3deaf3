#include "support/writer.hpp"

#include <unistd.h>

#include <cerrno>

namespace tandrel {

void Writer::deliver(const char* data, size_t length) {
    if (failed) return;
    if (sink != nullptr) {
        sink->append(data, length);
        return;
    }
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed = true;
            error_number = errno;
            throw OutputFailed{error_number};
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
}

void Writer::flush() {
    deliver(buffer.get(), used);
    flushed += used;
    used = 0;
    if (limit != 0 && flushed > limit) throw OutputLimitReached{};
}

void Writer::put_long(std::string_view text) {
    flush();
    deliver(text.data(), text.size());
    flushed += text.size();
    if (limit != 0 && flushed > limit) throw OutputLimitReached{};
}

}  // namespace tandrel
