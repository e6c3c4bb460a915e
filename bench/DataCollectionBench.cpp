// Costs of the data model's bulk operations at library sizes: adding a batch to a
// sorted collection, re-sorting a frozen batch of altered members at the thaw, and
// removing a marked batch. Each benchmark times n = 10,000 and n = 100,000 in the
// same run and reports the per-item cost at both, their `growth`, and the `ratio`
// at 100,000 against the same work on plain standard containers, with the plain
// work's own growth as `reference_growth`. Goals of the addition and the removal:
// `growth` at most `reference_growth` + 0.2, `ratio` at most 3.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <unordered_set>

#include "core/DataCollection.h"

namespace {

using Clock = std::chrono::steady_clock;

class Item : public DataObject {
public:
    explicit Item(int64_t k) : key(k) {}
    std::string get_name() const override { return "item"; }
    std::string to_string() const override { return "item"; }
    int64_t key;
};

int64_t by_key(const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b) {
    int64_t ka = static_cast<const Item &>(*a).key;
    int64_t kb = static_cast<const Item &>(*b).key;
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

DataObjectList make_items(int n, std::mt19937_64 &rng) {
    DataObjectList items;
    items.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        items.push_back(std::make_shared<Item>(static_cast<int64_t>(rng() % 1000000007ULL)));
    return items;
}

std::shared_ptr<DataCollection> sorted_collection(int n, std::mt19937_64 &rng) {
    auto collection = DataCollection::create("bench");
    collection->set_comparator(by_key);
    collection->add_many(make_items(n, rng));
    return collection;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The plain reference: (key, ordinal) pairs in standard containers.
using Plain = std::pair<int64_t, int64_t>;

double add_many_ours(int n) {
    std::mt19937_64 rng(n);
    auto collection = sorted_collection(n, rng);
    auto batch = make_items(n, rng);
    auto start = Clock::now();
    collection->add_many(batch);
    double t = seconds_since(start);
    benchmark::DoNotOptimize(collection->get_count());
    return t;
}

double add_many_plain(int n) {
    std::mt19937_64 rng(n);
    std::vector<Plain> list;
    for (int i = 0; i < n; i++)
        list.emplace_back(static_cast<int64_t>(rng() % 1000000007ULL), i);
    std::sort(list.begin(), list.end());
    std::vector<Plain> batch;
    for (int i = 0; i < n; i++)
        batch.emplace_back(static_cast<int64_t>(rng() % 1000000007ULL), n + i);
    auto start = Clock::now();
    list.insert(list.end(), batch.begin(), batch.end());
    std::stable_sort(list.begin(), list.end());
    double t = seconds_since(start);
    benchmark::DoNotOptimize(list.data());
    return t;
}

double resort_ours(int n) {
    std::mt19937_64 rng(n);
    auto collection = sorted_collection(n, rng);
    auto rating = Alteration::create("metadata", "rating");
    DataObjectList altered;
    for (int i = 0; i < n / 10; i++)
        altered.push_back(collection->get_at(static_cast<int>(rng() % static_cast<uint64_t>(n))));
    std::vector<int64_t> keys;
    for (size_t i = 0; i < altered.size(); i++)
        keys.push_back(static_cast<int64_t>(rng() % 1000000007ULL));
    auto start = Clock::now();
    collection->freeze_notifications();
    for (size_t i = 0; i < altered.size(); i++) {
        static_cast<Item &>(*altered[i]).key = keys[i];
        altered[i]->notify_altered(rating);
    }
    collection->thaw_notifications();
    double t = seconds_since(start);
    benchmark::DoNotOptimize(collection->get_count());
    return t;
}

double resort_plain(int n) {
    std::mt19937_64 rng(n);
    std::vector<Plain> items;
    for (int i = 0; i < n; i++)
        items.emplace_back(static_cast<int64_t>(rng() % 1000000007ULL), i);
    std::set<Plain> ordered(items.begin(), items.end());
    std::vector<size_t> picked;
    for (int i = 0; i < n / 10; i++)
        picked.push_back(rng() % static_cast<uint64_t>(n));
    std::vector<int64_t> keys;
    for (size_t i = 0; i < picked.size(); i++)
        keys.push_back(static_cast<int64_t>(rng() % 1000000007ULL));
    auto start = Clock::now();
    for (size_t i = 0; i < picked.size(); i++) {
        Plain &item = items[picked[i]];
        ordered.erase(item);
        item.first = keys[i];
        ordered.insert(item);
    }
    double t = seconds_since(start);
    benchmark::DoNotOptimize(ordered.size());
    return t;
}

double remove_ours(int n) {
    std::mt19937_64 rng(n);
    auto collection = sorted_collection(n, rng);
    auto marker = collection->start_marking();
    for (int i = 0; i < n / 10; i++)
        marker->mark(collection->get_at(static_cast<int>(rng() % static_cast<uint64_t>(n))));
    auto start = Clock::now();
    collection->remove_marked(marker);
    double t = seconds_since(start);
    benchmark::DoNotOptimize(collection->get_count());
    return t;
}

double remove_plain(int n) {
    std::mt19937_64 rng(n);
    std::vector<std::shared_ptr<Item>> list;
    for (int i = 0; i < n; i++)
        list.push_back(std::make_shared<Item>(static_cast<int64_t>(rng() % 1000000007ULL)));
    std::unordered_set<Item *> marked;
    for (int i = 0; i < n / 10; i++)
        marked.insert(list[rng() % static_cast<uint64_t>(n)].get());
    auto start = Clock::now();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto &item) { return marked.count(item.get()) > 0; }),
               list.end());
    double t = seconds_since(start);
    benchmark::DoNotOptimize(list.data());
    return t;
}

constexpr int SMALL = 10000;
constexpr int LARGE = 100000;

// items: how many items the operation handles at size n. The rounds of both sizes
// alternate, and the best round of each size counts, so that a busy machine
// disturbs the figure as little as it can.
void run(benchmark::State &state, double (*ours)(int), double (*plain)(int), int (*items)(int), const char *reference) {
    double small = 1e30, large = 1e30, ref_small = 1e30, ref = 1e30;
    for (auto _ : state) {
        double t_small = ours(SMALL);
        double t_large = ours(LARGE);
        ref_small = std::min(ref_small, plain(SMALL));
        ref = std::min(ref, plain(LARGE));
        small = std::min(small, t_small);
        large = std::min(large, t_large);
        state.SetIterationTime(t_small + t_large);
    }
    double per_small = small / items(SMALL);
    double per_large = large / items(LARGE);
    state.counters["ns_per_item_10k"] = per_small * 1e9;
    state.counters["ns_per_item_100k"] = per_large * 1e9;
    state.counters["growth"] = per_large / per_small;
    state.counters["ratio"] = large / ref;
    // How much of the growth the machine's memory alone gives to the plain work.
    state.counters["reference_growth"] = (ref / items(LARGE)) / (ref_small / items(SMALL));
    state.SetLabel(reference);
}

int whole(int n) {
    return n;
}
int tenth(int n) {
    return n / 10;
}

void BM_AddManyIntoSortedCollection(benchmark::State &state) {
    run(state, add_many_ours, add_many_plain, whole, "reference: append and std::stable_sort of (key, ordinal)");
}
void BM_FrozenResortOfAlteredTenth(benchmark::State &state) {
    run(state, resort_ours, resort_plain, tenth, "reference: std::set erase and insert of (key, ordinal)");
}
void BM_RemoveMarkedTenth(benchmark::State &state) {
    run(state, remove_ours, remove_plain, tenth, "reference: std::vector erase-remove_if over a hash set");
}

} // namespace

BENCHMARK(BM_AddManyIntoSortedCollection)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrozenResortOfAlteredTenth)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveMarkedTenth)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
