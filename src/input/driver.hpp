#pragma once

#include <cstdint>
#include <span>

#include "input/model.hpp"
#include "input/writer.hpp"

namespace tandrel {

// The banner written when Tandrel is run without a file.
void print_usage(Writer& out);

// Reads a whole object file (held in memory) and writes its listing.
// Bad input throws InputError before anything has been written.
// `chunk_words`: how large code sections are split between two threads (0: one thread).
void list_object(std::span<const uint8_t> file, Writer& out, uint32_t chunk_words = default_listing_chunk_words);

// The same for a file in a buffer of the listing's own: once the file is
// read, the bytes of sections are moved to the front of the buffer, and the
// memory of the rest is given back before anything is listed.
void list_object_in_place(PodVector<uint8_t>& file, Writer& out,
                          uint32_t chunk_words = default_listing_chunk_words);

// Moves the stored bytes of every section to the front of the file, in file
// order, and points the sections at their new place; returns how many bytes
// that is. Nothing else of the file is looked at once it has been read.
size_t gather_section_bytes(Program& program, std::span<uint8_t> file);

// The output half: everything that happens once the end chunk has been read.
void write_listing(Program& program, Writer& out);

}  // namespace tandrel
