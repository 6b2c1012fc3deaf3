#include "support/writer.hpp"

#include <unistd.h>

#include <cerrno>

namespace tandrel {

void Writer::deliver(const char* data, size_t length) {
    if (failed_) return;
    if (sink_ != nullptr) {
        sink_->append(data, length);
        return;
    }
    while (length > 0) {
        const ssize_t n = ::write(fd_, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed_ = true;
            throw OutputFailed{errno};
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
}

void Writer::flush() {
    deliver(buffer_.get(), used_);
    flushed_ += used_;
    used_ = 0;
    if (limit_ != 0 && flushed_ > limit_) throw OutputLimitReached{};
}

void Writer::put_long(std::string_view text) {
    flush();
    deliver(text.data(), text.size());
    flushed_ += text.size();
    if (limit_ != 0 && flushed_ > limit_) throw OutputLimitReached{};
}

}  // namespace tandrel
