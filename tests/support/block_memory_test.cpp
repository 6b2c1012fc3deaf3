// Memory for the large arrays: blocks keep their bytes however they grow or shrink.

#include <gtest/gtest.h>

#include <cstdint>

#include "support/pod_vector.hpp"

namespace tandrel {
namespace {

TEST(BlockMemory, ShrinkingAcrossTheHugeBlockSizeKeepsTheBytes) {
    // The file's memory is a huge block when it is large; what is kept may
    // be a small one, or nothing.
    for (const size_t large : {big_block_bytes, 3 * big_block_bytes + 5}) {
        for (const size_t small : {size_t{0}, size_t{1}, big_block_bytes - 1, big_block_bytes, large}) {
            PodVector<uint8_t> bytes;
            bytes.resize(large);
            for (size_t i = 0; i < large; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
            bytes.count = small;
            bytes.shrink_to_fit();
            ASSERT_EQ(bytes.size(), small);
            EXPECT_EQ(bytes.capacity, small);
            for (size_t i = 0; i < small; i += 997) ASSERT_EQ(bytes[i], static_cast<uint8_t>(i * 7)) << i;
            if (small > 0) {
                EXPECT_EQ(bytes[small - 1], static_cast<uint8_t>((small - 1) * 7));
            }
            bytes.push_back(42);  // and it grows again
            EXPECT_EQ(bytes[small], 42);
        }
    }
}

}  // namespace
}  // namespace tandrel
