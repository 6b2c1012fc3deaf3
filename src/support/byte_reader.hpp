#pragma once

#include <cstdint>
#include <span>

namespace tandrel {

// The one reader of the object file, held in memory. Past the end a single
// byte reads as -1 and every missing byte of a wider value as 0xFF; the
// position only moves over bytes that exist, except for skip(), which may
// carry it beyond the end (as seeking a file does).
struct ByteReader {
    std::span<const uint8_t> file;
    uint64_t pos = 0;

    bool at_end() const { return pos >= file.size(); }

    int read_u8() {
        if (at_end()) return -1;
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

    // Up to `count` bytes from the position on: fewer when the file ends first.
    std::span<const uint8_t> read_block(uint32_t count) {
        if (at_end()) return {};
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
};

}  // namespace tandrel
