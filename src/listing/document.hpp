#pragma once

#include <cstdint>
#include <span>

#include "model/model.hpp"
#include "support/pod_vector.hpp"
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

// The same for a file whose memory the listing takes over: once the file is
// read, the listing needs nothing of it but the bytes of sections, which are
// moved to its front; the rest is given back.
void list_object(PodVector<uint8_t>&& file, Writer& out, uint32_t chunk_words = default_chunk_words);

}  // namespace tandrel
