// Shared pieces of the timed-queue and metadata-writer tests: a queue clock that
// the test moves by hand, and main-loop iteration one dispatch at a time.
#pragma once

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <functional>

#include "TimedQueue.h"

namespace writertest {

// Replaces the queues' clock while it lives. It starts far from 0, as the
// monotonic clock does, so that a first spacing check never holds an item.
class ManualClock {
public:
    explicit ManualClock(uint64_t start = 1000000) : now_(start) {
        timed_queue::set_clock([this] { return now_; });
    }
    ~ManualClock() { timed_queue::set_clock(nullptr); }
    ManualClock(const ManualClock &) = delete;
    ManualClock &operator=(const ManualClock &) = delete;

    uint64_t now() const { return now_; }
    void set(uint64_t now) { now_ = now; }
    void advance(uint64_t msec) { now_ += msec; }

private:
    uint64_t now_;
};

// Runs one main-loop dispatch at a time until cond holds after one of them; false
// when it does not within the timeout.
inline bool iterate_until(const std::function<bool()> &cond,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const gint64 end = g_get_monotonic_time() + std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    while (!cond()) {
        if (g_get_monotonic_time() > end)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
    return true;
}

} // namespace writertest
