#pragma once

#include <cstdint>
#include <span>

#include "model/model.hpp"
#include "support/pod_vector.hpp"
#include "support/writer.hpp"

namespace tandrel {

// The banner written when Tandrel is run without a file.
void print_usage(Writer& out);

// Reads a whole object file (held in memory, and kept by the caller for
// the whole run) and writes its listing. Bad input throws InputError before
// anything has been written.
// `chunk_words`: how large code sections are split between two threads (0: one thread).
void list_object(std::span<const uint8_t> file, Writer& out, uint32_t chunk_words = default_listing_chunk_words);

// The same for a file whose memory the listing takes over: once the file is
// read, the listing needs nothing of it but the bytes of sections, which are
// moved to its front; the rest is given back.
void list_object(PodVector<uint8_t>&& file, Writer& out, uint32_t chunk_words = default_listing_chunk_words);

// Moves the stored bytes of every section, in file order, to the front of
// the file's memory, gives back the rest, and makes that memory the
// program's own, pointing the sections at it.
void keep_section_bytes(Program& program, PodVector<uint8_t>&& file);

// The output half: everything that happens once the end chunk has been read.
void write_listing(Program& program, Writer& out);

}  // namespace tandrel
