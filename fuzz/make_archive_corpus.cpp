// Writes the archive reader's seed corpus into a folder: make_archive_corpus DIR

#include <cstdio>
#include <fstream>

#include "archive_seeds.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_archive_corpus DIR\n");
        return 2;
    }
    for (const auto& [name, bytes] : tandrel::fuzz::seed_archives()) {
        std::ofstream out(std::string(argv[1]) + "/" + name + ".lib", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) return 1;
    }
    return 0;
}
