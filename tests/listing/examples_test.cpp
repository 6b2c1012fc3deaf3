// The bundled examples cannot go stale: each checked-in object is what the
// generator writes today, and each listing (or error line) is what Tandrel
// prints for it today. Regenerate with: build/make_examples examples

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "example_objects.hpp"
#include "run.hpp"

namespace tandrel::test {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Examples, CheckedInFilesAreCurrent) {
    const std::filesystem::path dir = std::filesystem::path(TANDREL_SOURCE_DIR) / "examples";
    for (const auto& example : examples::all_examples()) {
        SCOPED_TRACE(example.name);
        const std::string object = read_file(dir / (example.name + ".obj"));
        EXPECT_EQ(object, std::string(example.object.begin(), example.object.end()));
        const RunResult r = run_object(example.object);
        if (r.status == 0) {
            EXPECT_EQ(read_file(dir / (example.name + ".lst")), r.out);
        } else {
            EXPECT_EQ(read_file(dir / (example.name + ".err")), r.err);
        }
    }
}

}  // namespace
}  // namespace tandrel::test
