#pragma once

// Running tandrel-lib in tests: in this process through run_librarian, or as
// the real program through run_shell (scratch.hpp).

#include <string>
#include <vector>

#include "librarian/librarian.hpp"
#include "object_builder.hpp"
#include "scratch.hpp"

namespace tandrel::test {

inline RunResult run_lib(const std::vector<std::string>& words) { return run_in_process(run_librarian, words); }

}  // namespace tandrel::test
