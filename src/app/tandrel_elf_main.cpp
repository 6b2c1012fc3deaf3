// tandrel-elf: LNK objects and library archives as ELF objects and GNU ar
// archives for the GNU linker (see src/converter).

#include <unistd.h>

#include <string>
#include <vector>

#include "converter/converter.hpp"
#include "support/writer.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    tandrel::Writer out = tandrel::Writer::to_fd(STDOUT_FILENO);
    tandrel::Writer err = tandrel::Writer::to_fd(STDERR_FILENO);
    return tandrel::run_converter(words, out, err);
}
