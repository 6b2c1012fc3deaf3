#pragma once

#include <string>
#include <vector>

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
    std::vector<std::string>* exported_names = nullptr;  // collects them in file order when set
};

// Reads an "LNK" version 2 object file up to and including its end chunk
// into the program, which keeps referring to the file's bytes: the file must
// outlive it. Any input error ends the run through report_error.
// When `exported_names` is set, the names of the exported-symbol records are
// appended to it in file order.
void read_object(Program& program, std::span<const uint8_t> file,
                 std::vector<std::string>* exported_names = nullptr);

// Reads a whole object as the listing does (any error the listing would
// report is reported the same way) and returns the names of its
// exported-symbol records in file order.
std::vector<std::string> read_exported_names(std::span<const uint8_t> file);

// One encoded expression tree, read without recursion however deep it nests.
ExprRef read_expr(ByteReader& reader, Program& program);

}  // namespace tandrel
