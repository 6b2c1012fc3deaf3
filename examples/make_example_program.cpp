// Writes the bundled example program and what tandrel-match reports for it:
//   make_example_program DIR
// DIR/example.exe is the program (made from DIR/examples.lib's objects as
// example_program.hpp lays them out), DIR/example.match what
// `tandrel-match example.exe examples.lib` prints for it, run in DIR.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "example_program.hpp"
#include "matcher/matcher.hpp"
#include "write_file.hpp"

using tandrel::examples::write_file;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_example_program DIR\n");
        return 2;
    }
    const tandrel::test::Bytes program = tandrel::examples::example_program();
    write_file(std::string(argv[1]) + "/example.exe", program.data(), program.size());
    if (chdir(argv[1]) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::string report;
    std::string errors;
    tandrel::Writer out = tandrel::Writer::to_string(report);
    tandrel::Writer err = tandrel::Writer::to_string(errors);
    const std::vector<std::string> words = {"example.exe", "examples.lib"};
    const int status = tandrel::run_matcher(words, out, err);
    out.flush();
    err.flush();
    if (status != 0) {
        std::fprintf(stderr, "%s", errors.c_str());
        return 1;
    }
    write_file("example.match", report.data(), report.size());
    return 0;
}
