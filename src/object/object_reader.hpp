#pragma once

#include "support/byte_reader.hpp"
#include "model/model.hpp"

namespace tandrel {

// What ties a patch to its place: the section the last section switch chose,
// and the offset that patch offsets count from. The base is the section's
// size where the last chunk of section bytes started (or where the section
// was last switched to), as the format's assemblers and linker count it.
struct ReaderState {
    Section* current = nullptr;
    uint32_t patch_base = 0;
};

// Reads an "LNK" version 2 object file up to and including its end chunk
// into the program, which keeps referring to the file's bytes: the file must
// outlive it. Any input error ends the run through report_error.
void read_object(Program& program, std::span<const uint8_t> file);

// One encoded expression tree, read without recursion however deep it nests.
ExprRef read_expr(ByteReader& reader, Program& program);

}  // namespace tandrel
