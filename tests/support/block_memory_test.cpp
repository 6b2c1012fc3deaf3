// Memory for the large arrays: blocks keep their bytes however they grow or shrink.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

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

TEST(BlockMemory, BlocksBelowAHugePageShareOneAndKeepTheirBytes) {
    // Two blocks of a few hundred KB lie in one 2 MB page.
    PodVector<uint8_t> a;
    PodVector<uint8_t> b;
    a.resize(big_block_bytes);
    b.resize(big_block_bytes + 1);
    const auto page = [](const PodVector<uint8_t>& v) { return reinterpret_cast<uintptr_t>(v.data()) >> 21; };
    EXPECT_EQ(page(a), page(b));

    // Many blocks growing, shrinking and given back in turn: none ever
    // overlaps another or loses a byte, whether it grows where it stands,
    // moves, or passes a huge page in size.
    std::mt19937 random(3);
    const auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
    std::vector<std::unique_ptr<PodVector<uint32_t>>> blocks(24);
    const auto fill_from = [](PodVector<uint32_t>& v, size_t from, size_t tag) {
        for (size_t i = from; i < v.size(); ++i) v[i] = static_cast<uint32_t>(tag * 1000003 + i);
    };
    const auto intact = [](const PodVector<uint32_t>& v, size_t tag) {
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] != static_cast<uint32_t>(tag * 1000003 + i)) return false;
        return true;
    };
    for (int step = 0; step < 400; ++step) {
        const size_t k = pick(blocks.size());
        auto& block = blocks[k];
        if (block == nullptr || pick(5) == 0) {
            block = std::make_unique<PodVector<uint32_t>>();  // the old one, if any, is given back
        }
        const size_t old_size = block->size();
        // Sizes from a few KB to 3 MB: below, within and past the shared range.
        const size_t new_size = pick(3) == 0 ? pick(3 << 18) : std::min<size_t>(old_size + pick(200000), 3 << 18);
        block->resize(new_size);
        if (new_size > old_size) fill_from(*block, old_size, k);
        if (pick(4) == 0) block->shrink_to_fit();
        ASSERT_TRUE(intact(*block, k)) << "step " << step;
        if (step % 50 != 49) continue;
        for (size_t j = 0; j < blocks.size(); ++j) {
            if (blocks[j] != nullptr) {
                ASSERT_TRUE(intact(*blocks[j], j)) << "step " << step << ", block " << j;
            }
        }
    }
}

}  // namespace
}  // namespace tandrel
