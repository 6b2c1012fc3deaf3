#pragma once

#include <string>
#include <vector>

#include <span>
#include "model/model.hpp"

namespace tandrel {

// When `exported_names` is set, the names of the exported-symbol records are
// appended to it in file order.
void read_object(Program& program, std::span<const uint8_t> file,
                 std::vector<std::string>* exported_names = nullptr);

// Reads a whole object as the listing does (any error the listing would
// report is reported the same way) and returns the names of its
// exported-symbol records in file order.
std::vector<std::string> read_exported_names(std::span<const uint8_t> file);

}  // namespace tandrel
