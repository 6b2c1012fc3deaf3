// libFuzzer entry for the ELF converter: any input, as tandrel-elf converts
// it (an object, or an archive written as a GNU ar archive), invariants checked.

#include <cstdio>
#include <cstdlib>

#include "elf_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string problem = tandrel::fuzz::check_elf_input({data, size});
    if (!problem.empty()) {
        std::fprintf(stderr, "invariant broken: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
