#pragma once

// Work on many items shared by this thread and one helper, with the results
// taken on this thread strictly in item order: what is written from them
// does not depend on which thread made which, or when.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace tandrel {

// However the scope that owns a helper thread is left, the helper is told to
// stop (`stop` set under `mutex`, the waiters on `changed` woken) and joined.
struct StopAndJoin {
    std::thread& thread;
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& stop;
    ~StopAndJoin() {
        if (!thread.joinable()) return;
        {
            std::lock_guard lock(mutex);
            stop = true;
            changed.notify_all();
        }
        thread.join();
    }
};

// Calls make(i) for every i in [0, count), on this thread or the helper,
// and take(i, result) on this thread for i = 0, 1, 2, ... in turn. At most
// `window` results wait to be taken, which bounds the memory they hold. An
// exception from make(i) is thrown from here when item i's turn comes; one
// from take ends the work at once. Without a second thread to be had, this
// thread makes every result itself.
template <typename Result, typename Make, typename Take>
void make_and_take_in_order(size_t count, size_t window, Make make, Take take) {
    struct Slot {
        std::optional<Result> result;
        std::exception_ptr failure;
        bool ready = false;
    };
    if (window == 0) window = 1;
    std::vector<Slot> slots(window);
    std::mutex mutex;
    std::condition_variable changed;
    size_t next_to_make = 0;
    size_t next_to_take = 0;
    bool stop = false;

    // Makes item i into its slot; called without the lock held.
    const auto make_into_slot = [&](size_t i) {
        Slot& slot = slots[i % window];
        std::optional<Result> result;
        std::exception_ptr failure;
        try {
            result.emplace(make(i));
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(mutex);
        slot.result = std::move(result);
        slot.failure = failure;
        slot.ready = true;
        changed.notify_all();
    };
    // Whether another item may be started (the lock held).
    const auto may_start = [&] { return next_to_make < count && next_to_make < next_to_take + window; };

    std::thread helper;
    if (count > 1) {
        try {
            helper = std::thread([&] {
                std::unique_lock lock(mutex);
                for (;;) {
                    changed.wait(lock, [&] { return stop || next_to_make >= count || may_start(); });
                    if (stop || next_to_make >= count) return;
                    const size_t i = next_to_make++;
                    lock.unlock();
                    make_into_slot(i);
                    lock.lock();
                }
            });
        } catch (const std::system_error&) {
            // no helper: this thread makes them all
        }
    }
    const StopAndJoin join{helper, mutex, changed, stop};

    for (size_t turn = 0; turn < count; ++turn) {
        Slot& slot = slots[turn % window];
        {
            // Until this turn's result is ready, this thread makes items too.
            std::unique_lock lock(mutex);
            while (!slot.ready) {
                if (may_start()) {
                    const size_t i = next_to_make++;
                    lock.unlock();
                    make_into_slot(i);
                    lock.lock();
                } else {
                    changed.wait(lock);
                }
            }
        }
        // The helper leaves a ready slot alone until it has been taken.
        if (slot.failure) std::rethrow_exception(slot.failure);
        take(turn, *slot.result);
        std::lock_guard lock(mutex);
        slot.result.reset();
        slot.ready = false;
        ++next_to_take;
        changed.notify_all();
    }
}

}  // namespace tandrel
