// Writes the ELF converter's seed corpus into a folder: make_elf_corpus DIR
// (objects as NAME.obj, archives as NAME.lib).

#include <cstdio>
#include <fstream>

#include "elf_seeds.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_elf_corpus DIR\n");
        return 2;
    }
    for (const auto& [name, bytes] : tandrel::fuzz::seed_elf_inputs()) {
        const bool archive = bytes.size() >= 3 && bytes[0] == 'L' && bytes[1] == 'I' && bytes[2] == 'B';
        std::ofstream out(std::string(argv[1]) + "/" + name + (archive ? ".lib" : ".obj"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) return 1;
    }
    return 0;
}
