#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "support/pod_vector.hpp"

namespace tandrel {

// Where a reader that holds only a window of its input gets more of it:
// fills up to `room` bytes at `to` and returns how many it gave; 0 once the
// input has ended.
using ByteSource = std::function<size_t(uint8_t* to, size_t room)>;

// Where input read once can be read again: fills `length` bytes at `to`
// from input position `at`; throws (InputError) when the input no longer
// holds them.
using ByteReadAt = std::function<void(uint64_t at, uint8_t* to, size_t length)>;

// The memory a windowed reader holds its input in, and where it refills
// from. A block read at once (ByteReader::read_block) fits the window
// whole, so it holds at least `min_window` bytes.
struct ByteWindow {
    static constexpr size_t min_window = size_t{128} << 10;
    ByteSource source;
    PodVector<uint8_t> buffer;
    bool ended = false;

    ByteWindow(ByteSource source_, size_t size);
};

// The one reader of object files and archives: over input held in memory
// whole, or, given a window, over input that passes through the window in
// turn. Past the end a single byte reads as -1 and every missing byte of a
// wider value as 0xFF; the position only moves over bytes that exist,
// except for skip(), which may carry it beyond the end (as seeking a file
// does). Either way it reads the same values.
struct ByteReader {
    std::span<const uint8_t> file;  // the input, or the part of it in the window
    uint64_t pos = 0;               // in `file`
    uint64_t base = 0;              // the input's position of file[0]
    ByteWindow* window = nullptr;   // set: `file` is the window, refilled as the reader goes

    // The position in the input, for messages.
    uint64_t position() const { return base + pos; }

    bool at_end() { return pos >= file.size() && !refill(1); }

    // Whether `count` bytes from the position on stand in `file`, as they
    // do once the window has taken them in, unless the input ends first.
    bool has(uint64_t count) { return (pos <= file.size() && file.size() - pos >= count) || refill(count); }

    int read_u8() {
        if (pos < file.size()) [[likely]]
            return file[pos++];
        if (!refill(1)) return -1;
        return file[pos++];
    }
    uint16_t read_u16() {
        if (file.size() - pos >= 2 && pos < file.size()) {
            const uint8_t* b = file.data() + pos;
            pos += 2;
            return static_cast<uint16_t>(b[0] | (b[1] << 8));
        }
        uint32_t value = 0;
        for (int i = 0; i < 2; ++i) value |= static_cast<uint32_t>(read_byte_or_ff()) << (8 * i);
        return static_cast<uint16_t>(value);
    }
    uint32_t read_u32() {
        if (file.size() - pos >= 4 && pos < file.size()) {
            const uint8_t* b = file.data() + pos;
            pos += 4;
            return b[0] | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
        }
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(read_byte_or_ff()) << (8 * i);
        return value;
    }
    void skip(uint32_t count) { pos += count; }

    // Up to `count` bytes from the position on: fewer when the input ends
    // first. They stand in the window until the next read; `count` is at
    // most ByteWindow::min_window.
    std::span<const uint8_t> read_block(uint32_t count) {
        if (at_end()) return {};
        has(count);
        const uint64_t available = file.size() - pos;
        const auto taken = static_cast<size_t>(count < available ? count : available);
        const auto block = file.subspan(static_cast<size_t>(pos), taken);
        pos += taken;
        return block;
    }

private:
    uint8_t read_byte_or_ff() {
        const int b = read_u8();
        return b < 0 ? 0xFF : static_cast<uint8_t>(b);
    }
    // Moves what is left of the window to its front and reads more after it
    // (passing over what skip() went beyond it), until it holds `count`
    // bytes from the position on (at most the window's size) or the input
    // ends; returns whether it holds them. Without a window there is no more.
    bool refill(uint64_t count);
};

}  // namespace tandrel
