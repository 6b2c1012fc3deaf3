// libFuzzer entry for tandrel-match: a program and its libraries from one
// input (framed as match_check.hpp says), matched, every report written,
// invariants checked.

#include <cstdio>
#include <cstdlib>

#include "match_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string problem = tandrel::fuzz::check_match_input({data, size});
    if (!problem.empty()) {
        std::fprintf(stderr, "invariant broken: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
