#include "TimedQueue.h"

#include <glib.h>

#include <algorithm>

namespace timed_queue {

namespace {

// Set and read on the main thread only, as the queues are.
Clock &clock_override() {
    static auto *clock = new Clock();
    return *clock;
}

} // namespace

uint64_t now_ms() {
    const Clock &clock = clock_override();
    if (clock)
        return clock();
    return static_cast<uint64_t>(g_get_monotonic_time()) / 1000u;
}

void set_clock(Clock clock) {
    clock_override() = std::move(clock);
}

uint32_t heartbeat_timeout(uint32_t hold_msec, uint32_t dequeue_spacing_msec) {
    const uint32_t timeout = dequeue_spacing_msec > 0 ? dequeue_spacing_msec / 2 : hold_msec / 10;
    return std::max<uint32_t>(timeout, 10);
}

} // namespace timed_queue
