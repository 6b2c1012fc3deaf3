// Writes tandrel-match's seed corpus into a folder: make_match_corpus DIR
// (each input framed as match_check.hpp reads it, as NAME.in).

#include <cstdio>
#include <fstream>

#include "match_seeds.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_match_corpus DIR\n");
        return 2;
    }
    for (const auto& [name, bytes] : tandrel::fuzz::seed_match_inputs()) {
        std::ofstream out(std::string(argv[1]) + "/" + name + ".in", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) return 1;
    }
    return 0;
}
