#include "model/section_bytes.hpp"

#include <algorithm>

namespace tandrel {

const ByteRun* ByteCursor::run_covering(uint32_t offset) {
    const auto& runs = section->runs;
    if (runs.empty()) return nullptr;
    if (run >= runs.size()) run = runs.size() - 1;
    if (offset < runs[run].offset) {
        // Asked behind the cursor: find the last run starting at or before offset.
        const auto it = std::upper_bound(runs.begin(), runs.end(), offset,
                                         [](uint32_t o, const ByteRun& r) { return o < r.offset; });
        if (it == runs.begin()) return nullptr;
        run = static_cast<size_t>(it - runs.begin()) - 1;
    }
    while (offset - runs[run].offset >= runs[run].length) {
        if (run + 1 >= runs.size() || offset < runs[run + 1].offset) return nullptr;  // a gap
        ++run;
    }
    return &runs[run];
}

const uint8_t* ByteCursor::bytes_of(const ByteRun& r) {
    if (read_stored == nullptr) return file.data() + r.start;
    if (loaded_run != &r) {
        if (loaded.size() < r.length) {
            // A slice of a huge page already in memory (runs hold at most
            // 65535 bytes), not pages of its own to fault in for each cursor.
            loaded.reserve(big_block_bytes);
            loaded.resize(r.length);
        }
        (*read_stored)(r.start, loaded.data(), r.length);
        loaded_run = &r;
        first_word = 1;  // the words of the run before are gone
        last_word = 0;
    }
    return loaded.data();
}

uint8_t ByteCursor::byte_at(uint32_t offset) {
    const ByteRun* r = run_covering(offset);
    return r == nullptr ? 0 : bytes_of(*r)[offset - r->offset];
}

uint32_t ByteCursor::word_at_slowly(uint32_t offset) {
    if (offset >= first_zero && offset <= last_zero) return 0;
    const ByteRun* r = run_covering(offset);
    if (r != nullptr && r->length - (offset - r->offset) >= 4) {
        // Remember the run for the words that follow in it.
        words = bytes_of(*r);
        first_word = r->offset;
        last_word = r->offset + (r->length - 4);
        const uint8_t* b = words + (offset - first_word);
        return b[0] | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
    }
    if (r == nullptr) remember_gap(offset);
    uint32_t word = 0;
    for (uint32_t i = 0; i < 4; ++i) word |= uint32_t{byte_at(offset + i)} << (8 * i);
    return word;
}

void ByteCursor::remember_gap(uint32_t offset) {
    // The gap runs from the end of the last run before the offset to the
    // start of the next one (or the end of the stored bytes).
    const auto& runs = section->runs;
    const auto next = std::upper_bound(runs.begin(), runs.end(), offset,
                                       [](uint32_t o, const ByteRun& r) { return o < r.offset; });
    const uint64_t from = next == runs.begin() ? 0 : uint64_t{(next - 1)->offset} + (next - 1)->length;
    const uint64_t to = next == runs.end() ? section->stored_end : next->offset;
    if (from <= offset && to >= uint64_t{offset} + 4) {
        first_zero = static_cast<uint32_t>(from);
        last_zero = static_cast<uint32_t>(to - 4);
    }
}

}  // namespace tandrel
