// Writes every bundled example object and its listing into a folder:
//   make_examples DIR
// NAME.obj is the object, NAME.lst what Tandrel prints for it, or NAME.err
// its error line for an example of a broken file.

#include <cstdio>
#include <string>

#include "example_objects.hpp"
#include "listing/document.hpp"
#include "support/error.hpp"
#include "write_file.hpp"

using tandrel::examples::write_file;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_examples DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    for (const auto& example : tandrel::examples::all_examples()) {
        write_file(dir + "/" + example.name + ".obj", example.object.data(), example.object.size());
        std::string listing;
        tandrel::Writer out = tandrel::Writer::to_string(listing);
        try {
            tandrel::list_object(example.object, out);
            out.flush();
            write_file(dir + "/" + example.name + ".lst", listing.data(), listing.size());
        } catch (const tandrel::InputError& error) {
            const std::string line = "*ERROR* : " + error.message + "\n";
            write_file(dir + "/" + example.name + ".err", line.data(), line.size());
        }
    }
    return 0;
}
