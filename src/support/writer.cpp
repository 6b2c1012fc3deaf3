/*
 * The slow path behind the inline calls: buffered text goes out first, then any long text
 * directly, so bytes keep their order.
 */
#include "support/writer.hpp"

#include <unistd.h>

#include <cerrno>

namespace tandrel {

void Writer::deliver(const char* data, size_t length) {
    // After a failed write, later output is dropped silently; only the first failure throws.
    if (failed_) return;
    if (sink_ != nullptr) {
        sink_->append(data, length);
        return;
    }
    if (memory_ != nullptr) {
        memory_->append(data, length);
        return;
    }
    while (length > 0) {
        const ssize_t n = ::write(fd_, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed_ = true;
            throw OutputFailed{errno};
        }
        // A write may take only part of the data, so the loop goes on with the rest.
        data += n;
        length -= static_cast<size_t>(n);
    }
}

void Writer::flush() {
    deliver(buffer_.get(), used_);
    flushed_ += used_;
    used_ = 0;
    // Checked after delivery: with a limit of 100, 100 bytes pass and 101 throw, already
    // delivered.
    if (limit_ != 0 && flushed_ > limit_) throw OutputLimitReached{};
}

void Writer::make_room(size_t n) {
    // Empties the buffer, so replacing it below loses no text.
    flush();
    if (n <= capacity_) return;
    // Only a writer made with a small buffer gets here: the buffer grows to fit.
    buffer_ = std::unique_ptr<char[], WriterBufferRelease>(static_cast<char*>(allocate_block(n)), WriterBufferRelease{n});
    capacity_ = n;
}

void Writer::put_long(std::string_view text) {
    flush();
    deliver(text.data(), text.size());
    flushed_ += text.size();
    if (limit_ != 0 && flushed_ > limit_) throw OutputLimitReached{};
}

}  // namespace tandrel
