// How the sorted list's single-element operations grow with its size: inserting,
// removing and re-sorting n/10 elements in lists of 10,000 and 100,000 elements.
// `growth` is the cost per operation at 100,000 divided by that at 10,000
// (1 for logarithmic-or-better work, about 10 for work linear in the size).
// `reference_growth` is the same figure for the same operations on a std::multiset
// (a balanced tree reached through iterators held beforehand), measured in the same
// run: what the memory hierarchy alone costs at the larger size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "SortedList.h"

namespace {

struct Item {
    int64_t key;
};
using ItemPtr = std::shared_ptr<Item>;
using Clock = std::chrono::steady_clock;

int64_t by_key(const ItemPtr &a, const ItemPtr &b) {
    return a->key - b->key;
}

struct Filled {
    std::shared_ptr<SortedList<Item>> list;
    std::vector<ItemPtr> items;
};

Filled make_list(int n, std::mt19937_64 &rng) {
    Filled f{SortedList<Item>::create(by_key), {}};
    for (int i = 0; i < n; i++)
        f.items.push_back(std::make_shared<Item>(Item{static_cast<int64_t>(rng() % 1000000000)}));
    f.list->add_list(f.items);
    return f;
}

enum class Op { INSERT, REMOVE, RESORT };

// Seconds per operation for n/10 operations on a list of n elements.
double per_op(Op op, int n) {
    std::mt19937_64 rng(static_cast<uint64_t>(n) * 7 + static_cast<uint64_t>(op));
    Filled f = make_list(n, rng);
    int ops = n / 10;
    std::vector<ItemPtr> subjects;
    if (op == Op::INSERT) {
        for (int i = 0; i < ops; i++)
            subjects.push_back(std::make_shared<Item>(Item{static_cast<int64_t>(rng() % 1000000000)}));
    } else {
        std::shuffle(f.items.begin(), f.items.end(), rng);
        subjects.assign(f.items.begin(), f.items.begin() + ops);
        if (op == Op::RESORT)
            for (auto &s : subjects)
                s->key = static_cast<int64_t>(rng() % 1000000000);
    }
    auto start = Clock::now();
    for (const auto &s : subjects) {
        switch (op) {
        case Op::INSERT:
            f.list->add(s);
            break;
        case Op::REMOVE:
            f.list->remove(s);
            break;
        case Op::RESORT:
            f.list->resort_item(s);
            break;
        }
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    benchmark::DoNotOptimize(f.list->get_count());
    return seconds / ops;
}

struct ByKey {
    bool operator()(const ItemPtr &a, const ItemPtr &b) const { return a->key < b->key; }
};

// The same operations on a std::multiset.
double reference_per_op(Op op, int n) {
    std::mt19937_64 rng(static_cast<uint64_t>(n) * 7 + static_cast<uint64_t>(op));
    std::multiset<ItemPtr, ByKey> set;
    std::vector<std::multiset<ItemPtr, ByKey>::iterator> places;
    std::vector<ItemPtr> items;
    for (int i = 0; i < n; i++)
        items.push_back(std::make_shared<Item>(Item{static_cast<int64_t>(rng() % 1000000000)}));
    for (const auto &item : items)
        places.push_back(set.insert(item));
    int ops = n / 10;
    std::vector<ItemPtr> fresh;
    std::vector<size_t> chosen;
    if (op == Op::INSERT) {
        for (int i = 0; i < ops; i++)
            fresh.push_back(std::make_shared<Item>(Item{static_cast<int64_t>(rng() % 1000000000)}));
    } else {
        std::vector<size_t> order(items.size());
        for (size_t i = 0; i < order.size(); i++)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        chosen.assign(order.begin(), order.begin() + ops);
    }
    auto start = Clock::now();
    if (op == Op::INSERT) {
        for (const auto &item : fresh)
            set.insert(item);
    } else {
        for (size_t index : chosen) {
            ItemPtr item = *places[index];
            set.erase(places[index]);
            if (op == Op::RESORT) {
                item->key = static_cast<int64_t>(rng() % 1000000000);
                set.insert(item);
            }
        }
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    benchmark::DoNotOptimize(set.size());
    return seconds / ops;
}

void run(benchmark::State &state, Op op) {
    double small = 0, large = 0, ref_small = 0, ref_large = 0;
    for (auto _ : state) {
        small += per_op(op, 10000);
        large += per_op(op, 100000);
        ref_small += reference_per_op(op, 10000);
        ref_large += reference_per_op(op, 100000);
    }
    state.SetLabel("reference: std::multiset");
    state.counters["growth"] = large / small;
    state.counters["reference_growth"] = ref_large / ref_small;
    state.counters["ns_per_op_10k"] = small / state.iterations() * 1e9;
    state.counters["ns_per_op_100k"] = large / state.iterations() * 1e9;
}

void BM_SortedListInsert(benchmark::State &state) {
    run(state, Op::INSERT);
}
void BM_SortedListRemove(benchmark::State &state) {
    run(state, Op::REMOVE);
}
void BM_SortedListResortItem(benchmark::State &state) {
    run(state, Op::RESORT);
}

} // namespace

BENCHMARK(BM_SortedListInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SortedListRemove)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SortedListResortItem)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
