// The reader over a window reads what the reader over the whole input reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "support/byte_reader.hpp"

namespace tandrel {
namespace {

// Runs one random sequence of reads and skips on two readers, one over the whole vector and one
// fed through a window, and stops at the first step where a position or a result differs. The
// engine is seeded once, so each piece size meets a different sequence over the same input.
TEST(ByteReader, ThroughAWindowReadsWhatTheWholeInputReads) {
    std::mt19937 engine(7);
    const auto random = [&engine] { return static_cast<uint32_t>(engine()); };
    std::vector<uint8_t> input(8 * ByteWindow::min_window + 12345);
    for (uint8_t& b : input) b = static_cast<uint8_t>(random());

    for (const size_t piece : {size_t{1}, size_t{5}, size_t{4096}, size_t{1} << 30}) {
        size_t given = 0;
        ByteWindow window(
            [&](uint8_t* to, size_t room) {
                // At the end of the input this gives 0 bytes. With pieces of 1, a four-byte read
                // needs four calls.
                const size_t n = std::min({piece, room, input.size() - given});
                std::copy_n(input.data() + given, n, to);
                given += n;
                return n;
            },
            0);
        ByteReader whole{input};
        ByteReader windowed{{}, 0, 0, &window};
        // Reads of every kind, skips large and small, past the end at last.
        for (int step = 0; step < 3000; ++step) {
            ASSERT_EQ(whole.position(), windowed.position()) << "step " << step << ", pieces of " << piece;
            switch (random() % 6) {
                case 0: ASSERT_EQ(whole.read_u8(), windowed.read_u8()); break;
                case 1: ASSERT_EQ(whole.read_u16(), windowed.read_u16()); break;
                case 2: ASSERT_EQ(whole.read_u32(), windowed.read_u32()); break;
                case 3: {
                    const uint32_t n = random() % 10 == 0 ? random() % 70000 : random() % 300;
                    const auto a = whole.read_block(n);
                    const auto b = windowed.read_block(n);
                    // The four-iterator form also compares lengths, so a block cut short by the
                    // end must be equally short in both.
                    ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << "block of " << n;
                    break;
                }
                case 4: {
                    const uint32_t n = random() % 50 == 0 ? random() % 200000 : random() % 40;
                    whole.skip(n);
                    windowed.skip(n);
                    break;
                }
                default: {
                    const uint32_t n = random() % 16;
                    ASSERT_EQ(whole.has(n), windowed.has(n));
                    ASSERT_EQ(whole.at_end(), windowed.at_end());
                }
            }
        }
        // A step moves about 940 bytes on average, so 3000 steps cover some 2.8 million. A much
        // larger input or smaller skips would leave bytes unread and fail here.
        EXPECT_TRUE(windowed.at_end());
        EXPECT_EQ(whole.read_u32(), windowed.read_u32());  // 0xFFFFFFFF: past the end
    }
}

}  // namespace
}  // namespace tandrel
