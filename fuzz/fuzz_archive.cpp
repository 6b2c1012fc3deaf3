// libFuzzer entry for the archive reader: any input, invariants checked.

#include <cstdio>
#include <cstdlib>

#include "archive_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string problem = tandrel::fuzz::check_archive_input({data, size});
    if (!problem.empty()) {
        std::fprintf(stderr, "invariant broken: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
