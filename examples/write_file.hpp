#pragma once

// Writes a file of the examples' builders whole, or ends the builder with a
// message when it cannot.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tandrel::examples {

inline void write_file(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

}  // namespace tandrel::examples
