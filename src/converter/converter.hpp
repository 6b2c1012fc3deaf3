#pragma once

// The whole of tandrel-elf, between the command line and its exit status:
// an LNK object becomes one ELF object, a library archive a GNU ar archive
// of ELF objects (or, with --split, one ELF object per member in a folder).

#include <span>
#include <string>

#include "support/writer.hpp"

namespace tandrel {

// Runs the command line `words` (the arguments after the program's name)
// and returns the exit status: 0 done, 1 an error (reported on `err`), 2 a
// usage error. Nothing is written unless the whole input converts; output
// that cannot be written is reported as tandrel-lib reports it: silently
// for a closed pipe, otherwise with the reason; status 1.
int run_converter(std::span<const std::string> words, Writer& out, Writer& err);

}  // namespace tandrel
