// Replays the archive reader's seed corpus through the fuzz harness's
// checks, without libFuzzer.

#include <gtest/gtest.h>

#include "archive_check.hpp"
#include "archive_seeds.hpp"

namespace tandrel::test {
namespace {

TEST(ArchiveFuzzReplay, SeedCorpusKeepsEveryInvariant) {
    for (const auto& [name, bytes] : fuzz::seed_archives()) {
        EXPECT_EQ(fuzz::check_archive_input(bytes), "") << name;
    }
}

}  // namespace
}  // namespace tandrel::test
