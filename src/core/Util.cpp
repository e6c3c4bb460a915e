/*
 * Adapts progress reports to a total the wrapped monitor can use, either by replacing the caller's
 * total or by summing consecutive steps, and passes the monitor's go-on-or-stop answer back
 * unchanged.
 */
#include "core/Util.h"

#include <glib.h>

#include "Debug.h"

static constexpr const char LOG_PREFIX[] = "util";

bool null_progress_monitor(uint64_t, uint64_t) {
    return true;
}

std::shared_ptr<UnknownTotalMonitor> UnknownTotalMonitor::create(uint64_t total, ProgressMonitor wrapped) {
    return std::shared_ptr<UnknownTotalMonitor>(new UnknownTotalMonitor(total, std::move(wrapped)));
}

bool UnknownTotalMonitor::monitor(uint64_t current, uint64_t) {
    // Calling an empty std::function would throw, so no monitor means go on.
    if (!wrapped_)
        return true;
    return wrapped_(current, total_);
}

std::shared_ptr<AggregateProgressMonitor> AggregateProgressMonitor::create(uint64_t total_count,
                                                                           ProgressMonitor wrapped) {
    return std::shared_ptr<AggregateProgressMonitor>(new AggregateProgressMonitor(total_count, std::move(wrapped)));
}

void AggregateProgressMonitor::next_step(const std::string &name) {
    CHECK_OR_RETURN(!name.empty());
    LOG_DEBUG("next step: %s (%" G_GUINT64_FORMAT "/%" G_GUINT64_FORMAT ")", name.c_str(), aggregate_count_,
              total_count_);
    // Makes the next report count in full instead of against the previous step's last count.
    last_count_ = UINT64_MAX;
}

bool AggregateProgressMonitor::monitor(uint64_t current, uint64_t) {
    // Reports of 10 and 30, then next_step and a report of 5, add 10, 20 and 5, giving 35. The
    // aggregate never exceeds the total, so the subtraction below cannot wrap.
    uint64_t delta = last_count_ == UINT64_MAX ? current : current - last_count_;
    last_count_ = current;
    // Saturate rather than wrap: a step whose count went down gives a huge delta,
    // which must take the aggregate to the total, not round past it back to a small
    // number.
    if (delta >= total_count_ - aggregate_count_)
        aggregate_count_ = total_count_;
    else
        aggregate_count_ += delta;
    if (!wrapped_)
        return true;
    return wrapped_(aggregate_count_, total_count_);
}

void singleton_collection::warn_cannot_add() {
    LOG_WARNING("Cannot add to SingletonCollection");
}

Marker::~Marker() = default;

void core::preconfigure() {}
void core::init() {}
void core::terminate() {}
