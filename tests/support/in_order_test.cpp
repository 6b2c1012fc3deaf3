// Results made on two threads are taken in item order, whatever the timing.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/in_order.hpp"

namespace tandrel {
namespace {

// Runs each item count with each window, including no items at all and fewer items than the window
// holds.
TEST(InOrder, TakesEveryResultInItemOrderWithABoundedWindow) {
    for (const size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{300}}) {
        for (const size_t window : {size_t{1}, size_t{3}, size_t{32}}) {
            std::atomic<size_t> taken{0};
            std::atomic<size_t> most_ahead{0};
            std::vector<size_t> order;
            make_and_take_in_order<std::string>(
                count, window,
                [&](size_t i) {
                    // Items made out of turn wait no more than the window allows.
                    const size_t ahead = i - taken.load();
                    // Keeps a running maximum without a lock: a failed exchange reloads `seen`,
                    // and the loop ends once the stored value is at least `ahead`.
                    size_t seen = most_ahead.load();
                    while (ahead > seen && !most_ahead.compare_exchange_weak(seen, ahead)) {
                    }
                    // Delays every seventh item so that later ones have a chance to finish before
                    // it.
                    if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
                    return std::to_string(i);
                },
                [&](size_t i, std::string& result) {
                    EXPECT_EQ(result, std::to_string(i));
                    order.push_back(i);
                    // Publishes progress for the making side, which measures its lead against this
                    // value.
                    taken = i + 1;
                });
            ASSERT_EQ(order.size(), count) << count << " items, window " << window;
            for (size_t i = 0; i < count; ++i) EXPECT_EQ(order[i], i);
            // The lead must stay strictly below the window; with a window of 1, an item may be
            // made only once all earlier ones are taken.
            EXPECT_LT(most_ahead.load(), window) << count << " items, window " << window;
        }
    }
}

TEST(InOrder, AFailureComesOutAtItsTurnAfterEveryEarlierResult) {
    std::vector<size_t> taken;
    EXPECT_THROW(make_and_take_in_order<size_t>(
                     100, 8,
                     [](size_t i) {
                         if (i == 40) throw std::runtime_error("item 40");
                         return i;
                     },
                     [&](size_t i, size_t&) { taken.push_back(i); }),
                 std::runtime_error);
    // Items 0 to 39 must still arrive although item 40 fails. The ASSERT also keeps back() from
    // running on an empty vector.
    ASSERT_EQ(taken.size(), 40u);
    EXPECT_EQ(taken.back(), 39u);

    // One thrown while taking ends the work there, the helper stopped.
    EXPECT_THROW(make_and_take_in_order<size_t>(
                     1000, 4, [](size_t i) { return i; },
                     [](size_t i, size_t&) {
                         if (i == 3) throw std::runtime_error("taking 3");
                     }),
                 std::runtime_error);
}

}  // namespace
}  // namespace tandrel
