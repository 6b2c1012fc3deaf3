#pragma once

#include <cstdint>
#include <span>

#include "input/model.hpp"
#include "input/writer.hpp"

namespace tandrel {

// The banner written when Tandrel is run without a file.
void print_usage(Writer& out);

// Told, once the file has been read, of each stretch of it that the listing
// will not look at again (everything but the bytes of sections).
using ReleaseFileRange = void (*)(const uint8_t* begin, const uint8_t* end);

// Reads a whole object file (held in memory) and writes its listing.
// Bad input throws InputError before anything has been written.
// `chunk_words`: how large code sections are split between two threads (0: one thread).
void list_object(std::span<const uint8_t> file, Writer& out, ReleaseFileRange release = nullptr,
                 uint32_t chunk_words = default_listing_chunk_words);

// The output half: everything that happens once the end chunk has been read.
void write_listing(Program& program, Writer& out);

}  // namespace tandrel
