// A folder of the library renamed while the program runs: the photo monitor is
// told of each of its files' moves in turn, as the folder's walk hands them on,
// and every move waits in the monitor for the flushes (about 100 operations
// every 500 ms), so the moves pile up. Over a catalogue of 20,000 photos, n of
// them move, for n = 2,000 and n = 20,000, each round with a fresh monitor.
//
// `growth` is the cost per move at 20,000 over that at 2,000 (a walk over the
// waiting moves for each file would give about 10). The plain reference in the
// same rounds finds the same two files of each move in the catalogue, as the
// monitor must: `reference_growth`. Goal: `growth` at most `reference_growth`
// + 0.2.
#include <benchmark/benchmark.h>
#include <glibmm/main.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "MonitorCollections.h"
#include "Photo.h"
#include "PhotoMonitor.h"
#include "threads/Workers.h"

namespace {

using benchsupport::ns_since;
using Clock = std::chrono::steady_clock;

constexpr int PHOTOS = 20000;

struct Moves {
    std::vector<Glib::RefPtr<Gio::File>> from, to;
};

// The n first photos' files, each to a new name of this round.
Moves moves_of(const std::vector<std::shared_ptr<LibraryPhoto>> &photos, int n, int round) {
    Moves moves;
    for (int i = 0; i < n; ++i) {
        Glib::RefPtr<Gio::File> file = photos[static_cast<size_t>(i)]->get_master_file();
        moves.from.push_back(file);
        moves.to.push_back(file->get_parent()->get_child("moved-" + std::to_string(round) + ".JPG"));
    }
    return moves;
}

// Nanoseconds per move through a fresh photo monitor, nothing flushed.
double monitor_moves(const Moves &moves) {
    auto workers = Workers::create(1, false);
    auto cancellable = Gio::Cancellable::create();
    auto monitor = PhotoMonitor::create(workers, cancellable);
    const auto start = Clock::now();
    for (size_t i = 0; i < moves.from.size(); ++i) {
        if (!monitor->notify_file_moved(moves.from[i], moves.to[i], {}))
            throw std::runtime_error("a moved photo was not found");
    }
    const double ns = ns_since(start) / static_cast<double>(moves.from.size());
    if (!monitor->has_pending_updates())
        throw std::runtime_error("the moves were not kept");
    monitor->close();
    cancellable->cancel();
    return ns;
}

// The same files looked up in the catalogue, as each move must at least.
double plain_lookups(const Moves &moves) {
    const auto start = Clock::now();
    size_t found = 0;
    for (size_t i = 0; i < moves.from.size(); ++i) {
        LibraryPhotoSourceCollectionState state;
        found += library_photo_global->get_state_by_file(moves.from[i], state) != nullptr;
        found += library_photo_global->get_state_by_file(moves.to[i], state) != nullptr;
    }
    benchmark::DoNotOptimize(found);
    return ns_since(start) / static_cast<double>(moves.from.size());
}

void BM_FolderMovedWhileRunning(benchmark::State &state) {
    try {
        benchsupport::open_temporary_catalogue();
        benchsupport::add_benchmark_photos(PHOTOS);
        monitorbench::start_collections("/home/user/Pictures");
        std::vector<std::shared_ptr<LibraryPhoto>> photos;
        for (const auto &object : library_photo_global->get_all())
            photos.push_back(std::dynamic_pointer_cast<LibraryPhoto>(object));
        if (photos.size() != PHOTOS)
            throw std::runtime_error("the catalogue's photos did not load");
        std::sort(photos.begin(), photos.end(),
                  [](const auto &a, const auto &b) { return a->get_photo_id().id < b->get_photo_id().id; });
        double small = 1e30, large = 1e30, small_plain = 1e30, large_plain = 1e30;
        for (auto _ : state) {
            for (int round = 0; round < 3; ++round) {
                const Moves few = moves_of(photos, PHOTOS / 10, round);
                const Moves many = moves_of(photos, PHOTOS, round);
                small = std::min(small, monitor_moves(few));
                small_plain = std::min(small_plain, plain_lookups(few));
                large = std::min(large, monitor_moves(many));
                large_plain = std::min(large_plain, plain_lookups(many));
            }
        }
        state.counters["ns_per_move_2k"] = small;
        state.counters["ns_per_move_20k"] = large;
        state.counters["growth"] = large / small;
        state.counters["reference_growth"] = large_plain / small_plain;
        state.counters["ratio"] = large / large_plain;
        state.SetLabel("reference: the moves' files looked up in the catalogue");
        photos.clear();
        monitorbench::stop_collections();
    } catch (const std::exception &error) {
        state.SkipWithError(error.what());
    }
    benchsupport::remove_catalogue();
}
BENCHMARK(BM_FolderMovedWhileRunning)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return monitorbench::run_benchmarks(argc, argv);
}
