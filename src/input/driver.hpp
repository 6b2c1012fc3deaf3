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
void list_object(std::span<const uint8_t> file, Writer& out);

// The output half: everything that happens once the end chunk has been read.
void write_listing(Program& program, Writer& out);

}  // namespace tandrel
