// Pieces that several benchmark programs share. Each .cpp in bench/ is a program
// of its own, so everything here is inline.
#pragma once

#include <benchmark/benchmark.h>
#include <giomm/init.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "db/DatabaseTable.h"

namespace benchsupport {

// Wall-clock seconds that fn takes.
inline double seconds_of(const std::function<void()> &fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The folder of the run's catalogue, "" until open_temporary_catalogue().
inline std::string catalogue_dir;

// Opens a new catalogue, photo.db in a fresh temporary folder.
inline void open_temporary_catalogue() {
    gchar *dir = g_dir_make_tmp("orv-bench-XXXXXX", nullptr);
    catalogue_dir = dir;
    g_free(dir);
    DatabaseTable::init((catalogue_dir + "/photo.db").c_str());
}

// The catalogue is large; it goes when the run ends.
inline void remove_catalogue() {
    if (catalogue_dir.empty())
        return;
    DatabaseTable::terminate();
    for (const char *suffix : {"", "-wal", "-shm"})
        g_remove((catalogue_dir + "/photo.db" + suffix).c_str());
    g_rmdir(catalogue_dir.c_str());
}

// The main() of a benchmark over a temporary catalogue. The catalogue's file
// checks go through giomm, which needs its set-up first.
inline int run_catalogue_benchmarks(int argc, char **argv) {
    Gio::init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    remove_catalogue();
    return 0;
}

// The cost per item of one round of a two-step operation, in nanoseconds.
struct TwoStepCost {
    double first_ns = 1e30;
    double second_ns = 1e30;
    double total() const { return first_ns + second_ns; }
};

// Nanoseconds since start.
inline double ns_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// Runs rounds at the small and the large size in turn and keeps the best of each
// step, so that a busy machine disturbs both sizes alike and a true figure still
// comes through. Reports `growth` (the large size's cost per item over the small
// one's), the growth of each step as "<first>_growth" and "<second>_growth", and
// both costs per item.
inline void report_two_step_growth(benchmark::State &state, int rounds, const std::function<TwoStepCost()> &small,
                                   const std::function<TwoStepCost()> &large, const std::string &first,
                                   const std::string &second, const std::string &label) {
    TwoStepCost small_cost, large_cost;
    auto keep_best = [](TwoStepCost &best, const TwoStepCost &round) {
        best.first_ns = std::min(best.first_ns, round.first_ns);
        best.second_ns = std::min(best.second_ns, round.second_ns);
    };
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            keep_best(small_cost, small());
            keep_best(large_cost, large());
        }
    }
    state.counters["growth"] = large_cost.total() / small_cost.total();
    state.counters[first + "_growth"] = large_cost.first_ns / small_cost.first_ns;
    state.counters[second + "_growth"] = large_cost.second_ns / small_cost.second_ns;
    state.counters["ns_per_item_10k"] = small_cost.total();
    state.counters["ns_per_item_100k"] = large_cost.total();
    state.SetLabel(label);
}

} // namespace benchsupport
