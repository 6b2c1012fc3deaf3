// The bundled example program cannot go stale: examples/example.exe is what
// its builder writes today, and examples/example.match what tandrel-match
// reports for it against the example archive. Regenerate with:
// build/make_example_program examples

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "example_program.hpp"
#include "matcher/matcher.hpp"

namespace tandrel {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(MatchExample, CheckedInProgramAndReportAreCurrent) {
    const std::filesystem::path dir = std::filesystem::path(TANDREL_SOURCE_DIR) / "examples";
    const test::Bytes program = examples::example_program();
    EXPECT_EQ(read_file(dir / "example.exe"), std::string(program.begin(), program.end()));

    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::string report;
    std::string errors;
    Writer out = Writer::to_string(report);
    Writer err = Writer::to_string(errors);
    const std::vector<std::string> words = {"example.exe", "examples.lib"};
    const int status = run_matcher(words, out, err);
    out.flush();
    err.flush();
    std::filesystem::current_path(here);
    EXPECT_EQ(status, 0) << errors;
    EXPECT_EQ(read_file(dir / "example.match"), report);
    // Every member of the archive stands whole in it, each once.
    for (const char* member : {"DEMO", "CALLS", "GTE", "TABLES", "RESERVED"})
        EXPECT_NE(report.find(std::string("examples.lib(") + member + ") .text whole\n"), std::string::npos) << member;
}

}  // namespace
}  // namespace tandrel
