/*
 * Swaps a shifted clock into the timed queues while the main loop is pumped, then clears it again.
 */
#include "support/BlacklistSupport.h"

#include "LibraryMonitor.h"
#include "TimedQueue.h"
#include "support/TestSupport.h"

namespace orvtest {

bool finish_blacklist_releases(const Glib::RefPtr<Gio::File> &file) {
    // Releases posted from workers reach the queue first.
    pump_pending();
    const uint64_t base = timed_queue::now_ms();
    const gint64 start = g_get_monotonic_time();
    // Real elapsed time is added so that the clock keeps moving: 250 ms into the wait it reads
    // base + 6250.
    timed_queue::set_clock(
        [base, start] { return base + 6000 + static_cast<uint64_t>((g_get_monotonic_time() - start) / 1000); });
    const bool freed = pump_until([&] { return !LibraryMonitor::is_blacklisted(file); }, std::chrono::seconds(5));
    timed_queue::set_clock({});
    return freed;
}

} // namespace orvtest
