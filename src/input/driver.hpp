#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "input/model.hpp"
#include "input/writer.hpp"

namespace tandrel {

// The banner written when Tandrel is run without a file.
void print_usage(Writer& out);

// Reads a whole object file (held in memory) and writes its listing.
// Bad input throws InputError before anything has been written.
// Once the file is read, the listing needs nothing of it but the bytes of
// sections: when `release_file` is given, those are copied into memory of
// the listing's own and `release_file` is called, after which the file's
// memory may be given back (or even overwritten).
// `chunk_words`: how large code sections are split between two threads (0: one thread).
void list_object(std::span<const uint8_t> file, Writer& out, const std::function<void()>& release_file = {},
                 uint32_t chunk_words = default_listing_chunk_words);

// Copies the stored bytes of every section into the program's own memory,
// in file order, and points the sections at them.
void copy_section_bytes(Program& program, std::span<const uint8_t> file);

// The output half: everything that happens once the end chunk has been read.
void write_listing(Program& program, Writer& out);

}  // namespace tandrel
