#pragma once

#include <cstdint>
#include <span>

#include "model/model.hpp"
#include "support/byte_reader.hpp"
#include "support/writer.hpp"

namespace tandrel {

// Code sections longer than this many words are listed by two threads.
inline constexpr uint32_t default_chunk_words = 16384;

// The banner written when Tandrel is run without a file.
void print_usage(Writer& out);

// Reads a whole object file (held in memory, and kept by the caller for the
// whole run) and writes its listing. Bad input throws InputError before
// anything has been written. `chunk_words`: how large a piece of a code
// section each of two threads lists at a time (0: one thread).
void list_object(std::span<const uint8_t> file, Writer& out, uint32_t chunk_words = default_chunk_words);

// The same for a file that passes through a small window of memory as it is
// read from `source`: of the file, the listing keeps only the bytes of
// sections. `size_hint`: the file's size where it is known, or 0. Given
// `read_again`, where the file can be read again at any position, it keeps
// not even those but reads them again as it lists them; a file that no
// longer holds them then ends the listing with an error where it stands.
void list_object(ByteSource source, uint64_t size_hint, Writer& out, uint32_t chunk_words = default_chunk_words,
                 ByteReadAt read_again = {});

}  // namespace tandrel
