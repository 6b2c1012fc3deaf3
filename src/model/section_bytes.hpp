#pragma once

#include <cstdint>
#include <span>

#include "model/model.hpp"

namespace tandrel {

// Reads a section's stored bytes (offsets below stored_end). Gaps between
// stretches of stored bytes read as zero. Fastest when asked in ascending
// order. Bytes that stayed in the object file are read from there a run at
// a time (a run holds at most 65535 bytes), into the cursor's own memory.
struct ByteCursor {
    const Section* section;
    std::span<const uint8_t> file;
    const ByteReadAt* read_stored = nullptr;  // set: runs are read from the file
    size_t run = 0;
    // Words at offsets first_word..last_word lie whole in the run last used;
    // its bytes for offset first_word start at `words`.
    uint32_t first_word = 1;
    uint32_t last_word = 0;
    const uint8_t* words = nullptr;
    // Words at offsets first_zero..last_zero lie whole in the gap last met.
    uint32_t first_zero = 1;
    uint32_t last_zero = 0;
    // The run whose bytes `loaded` holds, when runs are read from the file.
    const ByteRun* loaded_run = nullptr;
    PodVector<uint8_t> loaded;

    ByteCursor(const Section* section_, const Program& program)
        : section(section_), file(program.file), read_stored(program.read_stored ? &program.read_stored : nullptr) {}

    uint8_t byte_at(uint32_t offset);
    // The little-endian word at offset; offset + 4 must not pass stored_end.
    uint32_t word_at(uint32_t offset) {
        if (offset >= first_word && offset <= last_word) {
            const uint8_t* b = words + (offset - first_word);
            return b[0] | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
        }
        return word_at_slowly(offset);
    }

private:
    const ByteRun* run_covering(uint32_t offset);
    const uint8_t* bytes_of(const ByteRun& r);
    uint32_t word_at_slowly(uint32_t offset);
    void remember_gap(uint32_t offset);
};

}  // namespace tandrel
