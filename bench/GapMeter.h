// The longest stretch for which the main loop did not get round to its sources:
// a timeout of high priority every 10 ms notes how late each of its calls came
// (the time since its previous call, less the 10 ms). Start it, run the main loop
// through the work being measured, stop it and read the longest lateness.
//
//     GapMeter meter;
//     meter.start();
//     ... pump the main loop until the work is done ...
//     meter.stop();
//     state.counters["longest_gap_ms"] = meter.longest_gap_ms();
#pragma once

#include <glib.h>

#include <algorithm>
#include <cstdint>

class GapMeter {
public:
    static constexpr unsigned INTERVAL_MS = 10;

    GapMeter() = default;
    ~GapMeter() { stop(); }
    GapMeter(const GapMeter &) = delete;
    GapMeter &operator=(const GapMeter &) = delete;

    // On the default main context; starts again from nothing.
    void start() {
        stop();
        longest_us_ = 0;
        ticks_ = 0;
        last_us_ = g_get_monotonic_time();
        source_ = g_timeout_add_full(G_PRIORITY_HIGH, INTERVAL_MS, on_tick, this, nullptr);
    }

    // Counts the time since the last call as one more gap, so that a stall at the
    // end is not missed.
    void stop() {
        if (source_ == 0)
            return;
        note(g_get_monotonic_time());
        g_source_remove(source_);
        source_ = 0;
    }

    // The longest lateness seen, in milliseconds.
    double longest_gap_ms() const { return static_cast<double>(longest_us_) / 1000.0; }
    // The calls the timeout got.
    int64_t ticks() const { return ticks_; }

private:
    static gboolean on_tick(gpointer data) {
        auto *self = static_cast<GapMeter *>(data);
        self->note(g_get_monotonic_time());
        self->ticks_++;
        return G_SOURCE_CONTINUE;
    }

    void note(int64_t now_us) {
        longest_us_ = std::max<int64_t>(longest_us_, now_us - last_us_ - INTERVAL_MS * 1000);
        last_us_ = now_us;
    }

    guint source_ = 0;
    int64_t last_us_ = 0;
    int64_t longest_us_ = 0;
    int64_t ticks_ = 0;
};
