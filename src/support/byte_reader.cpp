#include "support/byte_reader.hpp"

#include <cstring>
#include <utility>

namespace tandrel {

ByteWindow::ByteWindow(ByteSource source_, size_t size) : source(std::move(source_)) {
    buffer.reserve(size < min_window ? min_window : size);
}

bool ByteReader::refill(uint64_t count) {
    if (window == nullptr) return false;
    ByteWindow& w = *window;
    uint8_t* const data = w.buffer.data();
    const size_t capacity = w.buffer.capacity;
    if (count > capacity) count = capacity;
    size_t held = file.size();
    if (pos > held) {
        // skip() went past the window: pass over the rest of the skipped
        // bytes in the input.
        uint64_t passed = pos - held;
        while (passed > 0 && !w.ended) {
            const size_t n = w.source(data, passed < capacity ? static_cast<size_t>(passed) : capacity);
            if (n == 0) w.ended = true;
            passed -= n;
        }
        base += pos - passed;
        pos = passed;  // beyond the end when the input ended first
        file = {data, 0};
        if (passed > 0) return false;
        held = 0;
    } else {
        held -= static_cast<size_t>(pos);
        if (held > 0) std::memmove(data, file.data() + pos, held);
        base += pos;
        pos = 0;
    }
    // A file gives as much as there is room for at each read; a pipe may
    // give less, and is read again until the window holds `count`.
    while (held < count && !w.ended) {
        const size_t n = w.source(data + held, capacity - held);
        if (n == 0) w.ended = true;
        held += n;
    }
    file = {data, held};
    return held >= count;
}

}  // namespace tandrel
