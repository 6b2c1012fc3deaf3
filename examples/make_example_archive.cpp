// Writes the bundled example archive and its member list into a folder:
//   make_example_archive DIR
// DIR/examples.lib is the archive, DIR/examples.list what
// `tandrel-lib list examples.lib` prints for it.

#include <cstdio>
#include <string>

#include "example_archive.hpp"
#include "librarian/librarian.hpp"
#include "write_file.hpp"

using tandrel::examples::write_file;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_example_archive DIR\n");
        return 2;
    }
    const std::string archive_path = std::string(argv[1]) + "/examples.lib";
    const tandrel::test::Bytes archive = tandrel::examples::example_archive();
    write_file(archive_path, archive.data(), archive.size());
    std::string listed;
    std::string errors;
    tandrel::Writer out = tandrel::Writer::to_string(listed);
    tandrel::Writer err = tandrel::Writer::to_string(errors);
    const std::vector<std::string> words = {"list", archive_path};
    const int status = tandrel::run_librarian(words, out, err);
    out.flush();
    err.flush();
    if (status != 0) {
        std::fprintf(stderr, "%s", errors.c_str());
        return 1;
    }
    write_file(std::string(argv[1]) + "/examples.list", listed.data(), listed.size());
    return 0;
}
