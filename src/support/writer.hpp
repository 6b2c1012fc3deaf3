#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "support/big_block.hpp"
#include "support/pod_vector.hpp"
#include "support/packed_text.hpp"

namespace tandrel {

// Thrown by a flush once a writer with a limit has passed it. Only the fuzz
// harness sets a limit: a small file may rightly declare gigabytes of listing.
struct OutputLimitReached {};

// Thrown by a flush whose write failed: the run stops writing at once.
struct OutputFailed {
    int error_number;
};

struct WriterBufferRelease {
    size_t bytes = 0;
    void operator()(char* block) const noexcept { release_block(block, bytes); }
};

// The one way output leaves the program: a large buffer in front of either a
// file descriptor or a string. The buffer is the writer's own: text goes in
// only through the calls below, each of which makes room for what it writes.
// A failed write is remembered (sticky) and thrown as OutputFailed, so a run
// whose output cannot be written ends there. Numbers are converted by hand:
// this is the hot path.
class Writer {
public:
    static constexpr size_t default_capacity = size_t{1} << 20;

    static Writer to_fd(int descriptor) {
        Writer w(default_capacity);
        w.fd_ = descriptor;
        return w;
    }
    static Writer to_string(std::string& target, size_t capacity = default_capacity) {
        Writer w(capacity);
        w.sink_ = &target;
        return w;
    }
    // The same into memory that takes huge pages once it is large (see
    // big_block.hpp): as it grows, a page fault every 2 MB, not every 4 KB.
    static Writer to_memory(PodVector<char>& target, size_t capacity = default_capacity) {
        Writer w(capacity);
        w.memory_ = &target;
        return w;
    }

    // Past `bytes` of output a flush throws OutputLimitReached (0: no limit).
    void set_limit(uint64_t bytes) { limit_ = bytes; }

    void put(char c) {
        if (used_ == capacity_) [[unlikely]] flush();
        buffer_[used_++] = c;
    }

    void put(std::string_view text) {
        const size_t n = text.size();
        if (n <= 32 && capacity_ - used_ >= 32) {
            put_short_at(buffer_.get() + used_, text);
            used_ += n;
            return;
        }
        if (text.empty()) return;  // its data may be null
        if (n > capacity_ - used_) {
            put_long(text);
            return;
        }
        std::memcpy(buffer_.get() + used_, text.data(), n);
        used_ += n;
    }

    // Writes a text of at most 32 bytes at `at` and returns its end. Names
    // and operands are short: they go in at most two overlapping moves of a
    // fixed size, reading and writing only the text's bytes.
    static char* put_short_at(char* at, std::string_view text) {
        const size_t n = text.size();
        const char* from = text.data();
        if (n >= 16) {
            copy_fixed<16>(at, from);
            copy_fixed<16>(at + n - 16, from + n - 16);
        } else if (n >= 8) {
            copy_fixed<8>(at, from);
            copy_fixed<8>(at + n - 8, from + n - 8);
        } else if (n >= 4) {
            copy_fixed<4>(at, from);
            copy_fixed<4>(at + n - 4, from + n - 4);
        } else {
            for (size_t i = 0; i < n; ++i) at[i] = from[i];
        }
        return at + n;
    }

    // Writes a packed text at `at` (8 bytes there) and returns its end.
    static char* put_packed_at(char* at, const PackedText& text) {
        std::memcpy(at, text.bytes.data(), sizeof text.bytes);
        return at + text.length;
    }

    // Text already made elsewhere: a large block goes out as it stands,
    // after what is buffered, instead of being copied into the buffer.
    void put_made(std::string_view text) {
        if (text.size() >= capacity_ / 8) {
            put_long(text);
        } else {
            put(text);
        }
    }

    // Text written straight into the buffer, for the fixed parts of a line:
    // room(n) makes room for n bytes and returns where they go; advance_to
    // takes the end of what was written there (at most n bytes on).
    char* room(size_t n) {
        reserve(n);
        return buffer_.get() + used_;
    }
    void advance_to(const char* end) { used_ = static_cast<size_t>(end - buffer_.get()); }

    // At least `digits` upper-case hexadecimal digits (no "$": callers write it).
    void put_hex(uint32_t value, int digits) {
        reserve(8);
        used_ += format_hex(buffer_.get() + used_, value, digits);
    }
    void put_dec(int64_t value) {
        reserve(20);
        used_ += format_dec(buffer_.get() + used_, value);
    }

    // Hands everything written to this writer, which writes to a string,
    // on to `out`, and leaves this one empty for more.
    void hand_to(Writer& out) {
        if (sink_ != nullptr) {
            out.put_made(*sink_);
            sink_->clear();
        }
        if (memory_ != nullptr) {
            out.put_made(std::string_view(memory_->data(), memory_->size()));
            memory_->clear();
        }
        out.put_made(std::string_view(buffer_.get(), used_));
        flushed_ = 0;
        used_ = 0;
    }

    [[gnu::cold]] void flush();

    // Bytes written so far, flushed or not: the difference of two readings
    // is the length of what was written in between.
    uint64_t written() const { return flushed_ + used_; }

    enum class Case : uint8_t { Upper, Lower };
    // Digits without "$" for `value` into `out`, at least `digits` of them;
    // returns the count (at most 8). Writes 8 bytes at `out`.
    static_assert(std::endian::native == std::endian::little, "digits are laid out by byte order");
    static size_t format_hex(char* out, uint32_t value, int digits, Case letters_case = Case::Upper) {
        int count = (std::bit_width(value) + 3) / 4;
        if (count < digits) count = digits;
        // Each nibble to a byte of its own, the lowest nibble in the lowest byte...
        uint64_t x = value;
        x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
        x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
        x = (x | (x << 4)) & 0x0F0F0F0F0F0F0F0Full;
        // ...then to its digit: nibbles above 9 skip to the letters.
        const uint64_t letters = ((x + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
        x += 0x3030303030303030ull + letters * (letters_case == Case::Lower ? 39 : 7);
        // The highest nibble first, the digits wanted at the front.
        x = __builtin_bswap64(x) >> (8 * (8 - count));
        std::memcpy(out, &x, 8);
        return static_cast<size_t>(count);
    }
    // "-" for a negative value and its decimal digits into `out`; returns
    // the count (at most 20). Writes up to 20 bytes at `out`, 9 even for a
    // short number, past the count it returns. The numbers
    // of a listing (immediates, offsets, shifts) come in every length and
    // sign: those below 10^8 are made without a branch on either.
    static size_t format_dec(char* out, int64_t value) {
        uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        const size_t sign = value < 0 ? 1 : 0;
        out[0] = '-';  // the digits go over it when there is no sign
        out += sign;
        const size_t count = decimal_digits(magnitude);
        if (magnitude < 100000000) {
            const uint64_t digits = eight_digits(static_cast<uint32_t>(magnitude)) >> (8 * (8 - count));
            std::memcpy(out, &digits, 8);
            return sign + count;
        }
        // Two digits at a time, from the right, straight into place.
        char* digit = out + count;
        while (magnitude >= 100) {
            digit -= 2;
            std::memcpy(digit, &digit_pairs[2 * (magnitude % 100)], 2);
            magnitude /= 100;
        }
        if (magnitude >= 10) {
            std::memcpy(digit - 2, &digit_pairs[2 * magnitude], 2);
        } else {
            digit[-1] = static_cast<char>('0' + magnitude);
        }
        return sign + count;
    }

    // The 8 decimal digits of `value` (below 10^8, with leading zeros) as
    // characters, the first digit in the lowest byte: the value is split in
    // halves, quarters and digits in the lanes of one 64-bit word, dividing
    // by multiplying (exact for these ranges).
    static constexpr uint64_t eight_digits(uint32_t value) {
        uint64_t x = (value / 10000) | (uint64_t{value % 10000} << 32);  // two lanes below 10^4
        uint64_t q = ((x * 10486) >> 20) & 0x0000007F0000007Full;       // each lane / 100
        x = q | ((x - q * 100) << 16);                                   // four lanes below 100
        q = ((x * 103) >> 10) & 0x000F000F000F000Full;                   // each lane / 10
        x = q | ((x - q * 10) << 8);                                     // eight digits
        return x + 0x3030303030303030ull;
    }

    // How many decimal digits `value` has (0 has one), without a loop: a
    // value of w bits has floor(w * log10(2)) digits or one more, and
    // comparing it with that power of ten tells which.
    static constexpr size_t decimal_digits(uint64_t value) {
        constexpr auto powers = [] {
            std::array<uint64_t, 20> p{};
            p[0] = 1;
            for (size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
            return p;
        }();
        // 1233 / 4096 is log10(2) closely enough for w up to 64.
        const auto guess = static_cast<size_t>((std::bit_width(value | 1) * 1233) >> 12);
        return guess + (value >= powers[guess] ? 1 : 0) + (value == 0 ? 1 : 0);
    }

    static constexpr const char* digit_pairs =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";

private:
    explicit Writer(size_t capacity)
        : capacity_(capacity),
          buffer_(static_cast<char*>(allocate_block(capacity)), WriterBufferRelease{capacity}) {}

    // Makes sure n more bytes fit in the buffer.
    void reserve(size_t n) {
        if (capacity_ - used_ < n) [[unlikely]] make_room(n);
    }
    [[gnu::cold]] void make_room(size_t n);
    template <size_t N>
    static void copy_fixed(char* to, const char* from) {
        char bytes[N];
        std::memcpy(bytes, from, N);
        std::memcpy(to, bytes, N);
    }
    void put_long(std::string_view text);
    void deliver(const char* data, size_t length);

    int fd_ = -1;                  // target descriptor, when sink_ is null
    std::string* sink_ = nullptr;  // target string (tests, fuzzing, a listing helper's chunks)
    PodVector<char>* memory_ = nullptr;  // or target memory (an archive member's listing)
    size_t capacity_ = 0;
    std::unique_ptr<char[], WriterBufferRelease> buffer_;
    size_t used_ = 0;
    uint64_t flushed_ = 0;  // bytes handed on by earlier flushes
    uint64_t limit_ = 0;
    bool failed_ = false;
};

}  // namespace tandrel
