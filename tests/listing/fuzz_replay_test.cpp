// Replays the fuzz seed corpus and every input the fuzzer ever found
// (fuzz/regressions) through the fuzz harness's checks, without libFuzzer.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "corpus_seeds.hpp"
#include "fuzz_check.hpp"

namespace tandrel::test {
namespace {

TEST(FuzzReplay, SeedCorpusKeepsEveryInvariant) {
    for (const auto& [name, bytes] : fuzz::seed_objects()) {
        EXPECT_EQ(fuzz::check_one_input(bytes), "") << name;
    }
}

TEST(FuzzReplay, EveryRegressionInputKeepsEveryInvariant) {
    const std::filesystem::path dir = std::filesystem::path(TANDREL_SOURCE_DIR) / "fuzz" / "regressions";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().filename() == "README") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(fuzz::check_one_input(bytes), "") << entry.path();
    }
}

}  // namespace
}  // namespace tandrel::test
