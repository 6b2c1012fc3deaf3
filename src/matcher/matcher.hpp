#pragma once

// tandrel-match: which objects of a kit a program holds, where, and the
// symbols they name.

#include <span>
#include <string>

#include "support/writer.hpp"

namespace tandrel {

// Runs the program on its arguments (after the program's name) and returns
// its exit status: 0, 1 for an input that cannot be read or output that
// cannot be written, 2 for a usage error.
int run_matcher(std::span<const std::string> words, Writer& out, Writer& err);

}  // namespace tandrel
