// The main loop's responsiveness while something runs: a timeout at high priority
// every 10 ms records how late each of its calls comes (the time since the last
// call, less the 10 ms), so that the longest lateness is the longest the loop went
// without turning. Nested loops (modal dialogs, progress windows) turn it too.
//
//     MainLoopGap gap;
//     gap.start();
//     ... run the main loop through the work ...
//     gap.stop();
//     state.counters["longest_gap_ms"] = gap.longest_ms();
//
// stop() counts the time since the last call as one more lateness, so that a
// stall at the very end of the work is not missed. Header-only, for any benchmark
// program; on the default main context, main thread only.
#pragma once

#include <glib.h>

#include <algorithm>
#include <cstdint>

class MainLoopGap {
public:
    static constexpr int INTERVAL_MS = 10;

    MainLoopGap() = default;
    MainLoopGap(const MainLoopGap &) = delete;
    MainLoopGap &operator=(const MainLoopGap &) = delete;
    ~MainLoopGap() { stop(); }

    // Starts (again) with nothing recorded.
    void start() {
        stop();
        reset();
        source_ = g_timeout_add_full(G_PRIORITY_HIGH, INTERVAL_MS, &MainLoopGap::tick, this, nullptr);
    }

    void stop() {
        if (source_ == 0)
            return;
        note(g_get_monotonic_time());
        g_source_remove(source_);
        source_ = 0;
    }

    // Forgets what was recorded; the next lateness counts from now.
    void reset() {
        started_us_ = last_us_ = g_get_monotonic_time();
        longest_us_ = 0;
        longest_end_us_ = started_us_;
        ticks_ = 0;
        over_100_ = 0;
    }

    bool running() const { return source_ != 0; }
    // The longest lateness recorded, in milliseconds.
    double longest_ms() const { return static_cast<double>(longest_us_) / 1000.0; }
    // When the longest gap ended, in seconds since the start (or the reset).
    double longest_end_s() const { return static_cast<double>(longest_end_us_ - started_us_) / 1e6; }
    // Calls recorded, and how many of them came more than 100 ms late.
    int64_t ticks() const { return ticks_; }
    int64_t gaps_over_100_ms() const { return over_100_; }

private:
    static gboolean tick(gpointer data) {
        auto *self = static_cast<MainLoopGap *>(data);
        self->note(g_get_monotonic_time());
        self->ticks_++;
        return G_SOURCE_CONTINUE;
    }

    void note(gint64 now) {
        const gint64 late = std::max<gint64>(0, now - last_us_ - INTERVAL_MS * 1000);
        if (late > longest_us_) {
            longest_us_ = late;
            longest_end_us_ = now;
        }
        if (late > 100 * 1000)
            over_100_++;
        last_us_ = now;
    }

    guint source_ = 0;
    gint64 started_us_ = 0;
    gint64 last_us_ = 0;
    gint64 longest_us_ = 0;
    gint64 longest_end_us_ = 0;
    int64_t ticks_ = 0;
    int64_t over_100_ = 0;
};
