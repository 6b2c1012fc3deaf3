/*
 * Runs the smallest complete object, magic and end chunk alone, and checks its status and whole
 * listing.
 */
#include <gtest/gtest.h>

#include "run.hpp"

namespace tandrel::test {
namespace {

TEST(Driver, MagicAndEndChunkGivePrologueEmptyXrefListAndAssume) {
    const RunResult r = run_object(ObjectBuilder{}.end().build());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(prologue) + "\n" + assume);
}

}  // namespace
}  // namespace tandrel::test
