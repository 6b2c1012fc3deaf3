#pragma once

#include <string>
#include <vector>

#include <span>

#include "model/model.hpp"
#include "support/byte_reader.hpp"

namespace tandrel {

// When `exported_names` is set, the names of the exported-symbol records are
// appended to it in file order.
void read_object(Program& program, std::span<const uint8_t> file,
                 std::vector<std::string>* exported_names = nullptr);

// Reads an object that passes through a window of memory from `source`,
// as read_object of the whole file would (the same model, the same errors
// at the same positions), but copies the sections' stored bytes to
// Program::section_bytes, which Program::file then holds: nothing else of
// the file is kept. `size_hint`, the file's size where it is known, lets the
// stored bytes be kept without moving them as they grow. Given `read_again`
// (a file that can be read again at any position), not even the stored
// bytes are kept: they are read from there as they are listed.
void read_object(Program& program, ByteSource source, uint64_t size_hint, ByteReadAt read_again = {});

// Reads a whole object as the listing does (any error the listing would
// report is reported the same way) and returns the names of its
// exported-symbol records in file order.
std::vector<std::string> read_exported_names(std::span<const uint8_t> file);

}  // namespace tandrel
