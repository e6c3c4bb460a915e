// A library on an unplugged disk: every medium goes offline at start, and most
// come from one import run. n media of one run are marked offline in one
// transaction level of their collection, then online in another, for n = 10,000
// and n = 100,000 in the same run. `growth` is the cost per medium at 100,000
// divided by the cost at 10,000 (goal at most 2.5; a run scanned per medium
// would give about 10), from the best of several rounds of each size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "MediaDataRepresentation.h"
#include "MediaInterfaces.h"

// The test media serve the benchmarks too.
#include "../tests/support/TestMedia.h"

namespace {

using mediatest::TestMedia;
using mediatest::TestMediaCollection;
using Clock = std::chrono::steady_clock;

struct Library {
    std::shared_ptr<TestMediaCollection> collection = TestMediaCollection::create();
    std::vector<std::shared_ptr<Monitorable>> media;

    explicit Library(int n) {
        const ImportID run(1700000000);
        MediaSourceList sources;
        sources.reserve(static_cast<size_t>(n));
        media.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            auto medium = TestMedia::create(i, "/library/2026/05/" + std::to_string(i) + ".video", run);
            sources.push_back(medium);
            media.push_back(medium);
        }
        collection->import_many(sources);
    }
};

struct Cost {
    double offline_ns;
    double online_ns;
    double total() const { return offline_ns + online_ns; }
};

double ns_since(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// One unplug-and-replug round: per medium, for each half.
Cost round_trip(Library &library) {
    auto controller = library.collection->get_transaction_controller();
    auto start = Clock::now();
    Monitorable::mark_many_online_offline(nullptr, &library.media, controller);
    double offline = ns_since(start);

    start = Clock::now();
    Monitorable::mark_many_online_offline(&library.media, nullptr, controller);
    double online = ns_since(start);

    double n = static_cast<double>(library.media.size());
    return {offline / n, online / n};
}

Cost best(const Cost &a, const Cost &b) {
    return {std::min(a.offline_ns, b.offline_ns), std::min(a.online_ns, b.online_ns)};
}

void BM_OfflineOnlineGrowth(benchmark::State &state) {
    // Each outermost level opens a catalogue transaction.
    if (benchsupport::catalogue_dir.empty())
        benchsupport::open_temporary_catalogue();
    Library small(10000);
    Library large(100000);
    Cost small_cost{1e30, 1e30}, large_cost{1e30, 1e30};
    for (auto _ : state) {
        // Rounds of both sizes alternate and the best of each counts, so that a
        // busy machine disturbs both alike.
        for (int round = 0; round < 5; ++round) {
            small_cost = best(small_cost, round_trip(small));
            large_cost = best(large_cost, round_trip(large));
        }
    }
    state.counters["growth"] = large_cost.total() / small_cost.total();
    state.counters["offline_growth"] = large_cost.offline_ns / small_cost.offline_ns;
    state.counters["online_growth"] = large_cost.online_ns / small_cost.online_ns;
    state.counters["ns_per_item_10k"] = small_cost.total();
    state.counters["ns_per_item_100k"] = large_cost.total();
    state.SetLabel("cost per medium at 100,000 / at 10,000");
}
BENCHMARK(BM_OfflineOnlineGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return benchsupport::run_catalogue_benchmarks(argc, argv);
}
