// A library on an unplugged disk: every medium goes offline at start, and most
// come from one import run. n media of one run are marked offline in one
// transaction level of their collection, then online in another, for n = 10,000
// and n = 100,000 in the same run. `growth` is the cost per medium at 100,000
// divided by the cost at 10,000 (a run scanned per medium would give about 10),
// from the best of several rounds of each size.
//
// The plain reference, in the same rounds: the same flags flipped on the same
// media, announcing nothing, and the media moved from the collection's members (a
// vector with a hash set, and a hash multimap by master file) to a vector for the
// bin and back. Goal: `growth` at most `reference_growth` + 0.2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <unordered_map>
#include <unordered_set>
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
    std::vector<std::shared_ptr<TestMedia>> test_media;

    explicit Library(int n) {
        const ImportID run(1700000000);
        MediaSourceList sources;
        sources.reserve(static_cast<size_t>(n));
        media.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            auto medium = TestMedia::create(i, "/library/2026/05/" + std::to_string(i) + ".video", run);
            sources.push_back(medium);
            media.push_back(medium);
            test_media.push_back(medium);
        }
        collection->import_many(sources);
    }
};

// The plain reference's collection over the same media.
struct PlainLibrary {
    std::vector<std::shared_ptr<TestMedia>> members;
    std::unordered_set<const TestMedia *> member_set;
    std::unordered_multimap<size_t, std::shared_ptr<TestMedia>> by_master_file;
    std::vector<std::shared_ptr<TestMedia>> bin;
    std::vector<size_t> hashes;

    explicit PlainLibrary(const Library &library) : members(library.test_media) {
        for (const auto &medium : members) {
            member_set.insert(medium.get());
            hashes.push_back(std::hash<std::string>()(medium->get_master_file()->get_path()));
            by_master_file.emplace(hashes.back(), medium);
        }
    }
};

TwoStepCost plain_round_trip(PlainLibrary &plain) {
    const double n = static_cast<double>(plain.members.size());
    auto start = Clock::now();
    plain.bin.reserve(plain.members.size());
    for (size_t i = 0; i < plain.members.size(); ++i) {
        const std::shared_ptr<TestMedia> &medium = plain.members[i];
        medium->load_flags(TestMedia::OFFLINE);
        plain.member_set.erase(medium.get());
        auto [first, last] = plain.by_master_file.equal_range(plain.hashes[i]);
        for (auto it = first; it != last; ++it) {
            if (it->second == medium) {
                plain.by_master_file.erase(it);
                break;
            }
        }
        plain.bin.push_back(medium);
    }
    plain.members.erase(std::remove_if(plain.members.begin(), plain.members.end(),
                                       [&](const auto &medium) { return plain.member_set.count(medium.get()) == 0; }),
                        plain.members.end());
    double offline = ns_since(start);

    start = Clock::now();
    for (size_t i = 0; i < plain.bin.size(); ++i) {
        const std::shared_ptr<TestMedia> &medium = plain.bin[i];
        medium->load_flags(0);
        plain.member_set.insert(medium.get());
        plain.by_master_file.emplace(plain.hashes[i], medium);
        plain.members.push_back(medium);
    }
    plain.bin.clear();
    double online = ns_since(start);
    return {offline / n, online / n};
}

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
    PlainLibrary small_plain(small);
    PlainLibrary large_plain(large);
    benchsupport::report_two_step_growth(
        state, 5, [&] { return round_trip(small); }, [&] { return round_trip(large); }, "offline", "online",
        "cost per medium at 100,000 / at 10,000; reference: flags flipped, members moved between plain containers",
        [&] { return plain_round_trip(small_plain); }, [&] { return plain_round_trip(large_plain); });
}
BENCHMARK(BM_OfflineOnlineGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return benchsupport::run_catalogue_benchmarks(argc, argv);
}
