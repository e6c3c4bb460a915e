// A library whose files went missing (a disconnected drive): 100,000 catalogue
// photos, the library folder empty. The library monitor's discovery finds nothing,
// verifies every photo against the disk, and the photo monitor writes each
// photo's offline mark with its flushes, about 100 operations every 500 ms.
//
// Timed from the start of discovery: `verified_s`, until every photo was
// verified (each offline mark then waits in the monitor), with the longest
// main-loop gap meanwhile (`verify_gap_ms`, a high-priority 10 ms timer's
// lateness). Then the flushes run one after another without their 500 ms waits,
// until nothing is pending: `flushes` and `longest_flush_ms`; `marked_s` is when
// the last photo is offline at the flushes' pace (`verified_s` plus a flush
// interval per flush), the figure the window shows.
//
// The reference in the same run: the same photos marked offline in one batch
// (Monitorable::mark_many_online_offline, one transaction), `reference_s`;
// `ratio` is the flushes' time together over it.
#include <benchmark/benchmark.h>
#include <ftw.h>
#include <glib/gstdio.h>
#include <glibmm/main.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "AppDirs.h"
#include "BenchSupport.h"
#include "LibraryMonitor.h"
#include "MediaMonitor.h"
#include "MonitorCollections.h"
#include "Photo.h"
#include "Tombstone.h"
#include "VideoSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
using benchsupport::seconds_of;

constexpr int PHOTOS = 100000;

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The longest lateness of a 10 ms timer at high priority while it runs.
class GapProbe {
public:
    GapProbe() {
        last_ = Clock::now();
        connection_ = Glib::signal_timeout().connect(
            [this] {
                const auto now = Clock::now();
                longest_ = std::max(longest_, std::chrono::duration<double>(now - last_).count() - 0.010);
                last_ = now;
                return true;
            },
            10, Glib::PRIORITY_HIGH);
    }
    ~GapProbe() { connection_.disconnect(); }
    double longest_seconds() const { return longest_; }

private:
    Clock::time_point last_;
    double longest_ = 0;
    sigc::connection connection_;
};

struct Result {
    double verified = 0;
    double verify_gap = 0;
    int flushes = 0;
    double flushing = 0;
    double longest_flush = 0;
    double reference = 0;
};

void run_until(const std::function<bool()> &done) {
    auto context = Glib::MainContext::get_default();
    while (!done())
        context->iteration(true);
}

// Discovery, verification and the flushes over the missing library.
void mark_missing(const std::string &root, Result &result) {
    monitorbench::start_collections(root);
    const auto start = Clock::now();
    auto monitor = LibraryMonitor::create(Gio::File::create_for_path(root), true, true);
    {
        GapProbe gaps;
        monitor->start_discovery();
        run_until([&] { return monitor->is_reconciled(); });
        result.verify_gap = gaps.longest_seconds();
    }
    result.verified = seconds_since(start);
    for (const auto &media : monitor->get_media_monitors()) {
        while (media->has_pending_updates()) {
            const double seconds = seconds_of([&] { media->on_flush_pending_updates(); });
            result.flushes++;
            result.flushing += seconds;
            result.longest_flush = std::max(result.longest_flush, seconds);
        }
    }
    monitor->close();
    if (library_photo_global->get_count() != 0 || library_photo_global->get_offline_count() != PHOTOS)
        throw std::runtime_error("not every photo went offline");
    monitorbench::stop_collections();
}

// The same marks in one batch.
void mark_at_once(const std::string &root, Result &result) {
    monitorbench::start_collections(root);
    std::vector<std::shared_ptr<Monitorable>> photos;
    for (const auto &object : library_photo_global->get_all())
        photos.push_back(std::dynamic_pointer_cast<Monitorable>(object));
    result.reference = seconds_of([&] {
        Monitorable::mark_many_online_offline(nullptr, &photos, library_photo_global->get_transaction_controller());
    });
    if (library_photo_global->get_offline_count() != PHOTOS)
        throw std::runtime_error("not every photo went offline at once");
    photos.clear();
    monitorbench::stop_collections();
}

// The catalogue's photos all online again.
void bring_back_online() {
    if (sqlite3_exec(DatabaseTable::db, "UPDATE PhotoTable SET flags = 0", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error("the photos did not come back online");
}

void BM_MissingLibraryMarkedOffline(benchmark::State &state) {
    gchar *made = g_dir_make_tmp("orv-bench-missing-XXXXXX", nullptr);
    const std::string dir = made;
    g_free(made);
    const std::string root = dir + "/Pictures";
    g_mkdir(root.c_str(), 0755);
    try {
        DatabaseTable::init((dir + "/photo.db").c_str());
        benchsupport::add_benchmark_photos(PHOTOS);
        Result result;
        for (auto _ : state) {
            mark_missing(root, result);
            bring_back_online();
            mark_at_once(root, result);
        }
        state.counters["verified_s"] = result.verified;
        state.counters["verify_gap_ms"] = result.verify_gap * 1e3;
        state.counters["flushes"] = result.flushes;
        state.counters["longest_flush_ms"] = result.longest_flush * 1e3;
        state.counters["flushing_s"] = result.flushing;
        state.counters["marked_s"] =
            result.verified + result.flushes * (MediaMonitor::FLUSH_PENDING_UPDATES_MSEC / 1e3);
        state.counters["reference_s"] = result.reference;
        state.counters["ratio"] = result.flushing / result.reference;
        state.SetLabel("reference: the same photos marked offline in one batch");
    } catch (const std::exception &error) {
        state.SkipWithError(error.what());
    }
    DatabaseTable::terminate();
    nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}
BENCHMARK(BM_MissingLibraryMarkedOffline)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    return monitorbench::run_benchmarks(argc, argv);
}
