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

using benchsupport::ns_since;
using benchsupport::TwoStepCost;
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

// One unplug-and-replug round: per medium, for each half.
TwoStepCost round_trip(Library &library) {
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

void BM_OfflineOnlineGrowth(benchmark::State &state) {
    // Each outermost level opens a catalogue transaction.
    if (benchsupport::catalogue_dir.empty())
        benchsupport::open_temporary_catalogue();
    Library small(10000);
    Library large(100000);
    benchsupport::report_two_step_growth(
        state, 5, [&] { return round_trip(small); }, [&] { return round_trip(large); }, "offline", "online",
        "cost per medium at 100,000 / at 10,000");
}
BENCHMARK(BM_OfflineOnlineGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return benchsupport::run_catalogue_benchmarks(argc, argv);
}
