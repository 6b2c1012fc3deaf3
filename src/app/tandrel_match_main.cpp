// tandrel-match: which library objects a program holds, and where (see
// src/match and src/matcher).

#include <unistd.h>

#include <string>
#include <vector>

#include "matcher/matcher.hpp"
#include "support/writer.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    tandrel::Writer out = tandrel::Writer::to_fd(STDOUT_FILENO);
    tandrel::Writer err = tandrel::Writer::to_fd(STDERR_FILENO);
    return tandrel::run_matcher(words, out, err);
}
