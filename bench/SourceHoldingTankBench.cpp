// Trashing and restoring many photos at once: unlinking a tenth of a collection into
// a holding tank and relinking it at the thaw of one frozen batch, at 10,000 and at
// 100,000 sources. "growth" is the cost per moved source at 100,000 divided by that
// at 10,000 (1 for work that stays proportional to what moves).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/Alteration.h"
#include "core/DataSource.h"
#include "core/DatabaseSourceCollection.h"
#include "core/SourceHoldingTank.h"

namespace {

// Moves the same tenth of a collection into a holding tank and back, timing each half separately.
// The trashed flag of a source drives both: the tank's predicate reads it, and round_trip() sets
// it before unlinking and clears it before reporting the alteration. Each round ends with the
// flags cleared and the sources handed back, so one Library serves many rounds. One benchmark
// reports plain times for each size, the other compares the cost per moved source between the two
// sizes.
class BenchSource : public DataSource {
public:
    explicit BenchSource(int64_t id) : id_(id) {}
    std::string get_typename() const override { return "bench"; }
    int64_t get_instance_id() const override { return id_; }
    std::string get_name() const override { return "bench"; }
    std::string to_string() const override { return "bench"; }
    // Does nothing, so no storage work for backlinks enters the times.
    void commit_backlinks(SourceCollection *, const std::optional<std::string> &) override {}

    bool trashed = false;

private:
    int64_t id_;
};

class BenchCollection : public DatabaseSourceCollection {
public:
    static std::shared_ptr<BenchCollection> create() { return std::shared_ptr<BenchCollection>(new BenchCollection()); }
    // Accepts any source without a check; the casts to BenchSource below hold because Library adds
    // nothing else.
    bool holds_type_of_source(const DataSource &) const override { return true; }

private:
    BenchCollection() : DatabaseSourceCollection("bench", [](const DataSource &s) { return s.get_instance_id(); }) {}
};

struct Library {
    // Initialised before the constructor body runs, which needs it to create the tank.
    std::shared_ptr<BenchCollection> collection = BenchCollection::create();
    std::shared_ptr<DatabaseSourceHoldingTank> trash;
    // Holds shared pointers to the sources that move, so they stay alive while they are outside
    // the collection. For n = 10,000 these are ids 0, 10, ... 9,990: 1,000 sources.
    DataObjectList moving;

    explicit Library(int n) {
        // The predicate answers whether a source belongs in the tank. It goes by the flag alone
        // and ignores the alteration.
        trash = DatabaseSourceHoldingTank::create(
            collection,
            [](const std::shared_ptr<DataSource> &s, const std::shared_ptr<Alteration> &) {
                return static_cast<BenchSource &>(*s).trashed;
            },
            [](const DataSource &s) { return s.get_instance_id(); });
        DataObjectList all;
        all.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            all.push_back(std::make_shared<BenchSource>(i));
        collection->add_many(all);
        // Every tenth photo, spread over the whole library.
        for (int i = 0; i < n; i += 10)
            moving.push_back(all[static_cast<size_t>(i)]);
    }
};

using benchsupport::ns_since;
using benchsupport::TwoStepCost;
using Clock = std::chrono::steady_clock;

// One trash-and-restore round: per moved source, for each half.
TwoStepCost round_trip(Library &library) {
    // Made once before the clock starts and shared by all notifications, so creating it isn't
    // timed.
    auto flag = Alteration::create("metadata", "flags");
    // The flags are set before the unlinking, so that the predicate already agrees with where the
    // sources are going.
    for (const auto &object : library.moving)
        static_cast<BenchSource &>(*object).trashed = true;

    auto start = Clock::now();
    library.trash->unlink_and_hold(library.moving);
    double unlink = ns_since(start);

    start = Clock::now();
    // The clock covers the freeze, the notifications and the thaw, so the work put off until the
    // thaw counts towards the relinking.
    library.collection->freeze_notifications();
    for (const auto &object : library.moving) {
        auto &source = static_cast<BenchSource &>(*object);
        // Cleared before notify_altered(), as the predicate would otherwise still claim the source
        // for the tank.
        source.trashed = false;
        source.notify_altered(flag);
    }
    library.collection->thaw_notifications();
    double relink = ns_since(start);

    double moved = static_cast<double>(library.moving.size());
    // The order matters: unlink first, relink second, matching the two labels given to
    // report_two_step_growth().
    return {unlink / moved, relink / moved};
}

void BM_UnlinkRelinkTenth(benchmark::State &state) {
    // Built outside the timed loop, so filling the collection isn't measured.
    Library library(static_cast<int>(state.range(0)));
    for (auto _ : state)
        round_trip(library);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(library.moving.size()));
}
BENCHMARK(BM_UnlinkRelinkTenth)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_UnlinkRelinkGrowth(benchmark::State &state) {
    // Both libraries exist before the measuring starts, and each lambda runs a whole round on its
    // own one.
    Library small(10000);
    Library large(100000);
    benchsupport::report_two_step_growth(
        state, 9, [&] { return round_trip(small); }, [&] { return round_trip(large); }, "unlink", "relink",
        "cost per moved source at 100,000 / at 10,000");
}
BENCHMARK(BM_UnlinkRelinkGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
