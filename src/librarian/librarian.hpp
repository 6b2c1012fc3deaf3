#pragma once

// The whole of tandrel-lib, between the command line and its exit status.

#include <span>
#include <string>

#include "support/writer.hpp"

namespace tandrel {

// Runs the command line `words` (the arguments after the program's name)
// and returns the exit status: 0 done, 1 an error (reported on `err`), 2 a
// usage error. Output that cannot be written is reported as Tandrel reports
// it: silently for a closed pipe, otherwise with the reason; status 1.
int run_librarian(std::span<const std::string> words, Writer& out, Writer& err);

}  // namespace tandrel
