// Costs of a page's view collection at library sizes: monitoring a source
// collection of n media, selecting and unselecting all views, and a filter
// refresh that hides 90% of the views followed by one that shows them all again.
// Each benchmark times n = 10,000 and n = 100,000 in the same run and reports the
// per-view cost at both and their `growth` (goal at most 2), from the best of
// several rounds of each size. The selection's goals, against its plain reference
// in the same rounds: `growth` at most `reference_growth` + 0.2, `ratio` at most 3.
#include <benchmark/benchmark.h>
#include <giomm/init.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <unordered_set>

#include "MediaDataRepresentation.h"
#include "RunBenchmarks.h"
#include "core/DataView.h"
#include "core/DatabaseSourceCollection.h"
#include "core/ViewCollection.h"
#include "core/ViewFilter.h"

// The test media stubs serve the benchmarks too.
#include "../tests/support/TestMedia.h"

namespace {

using Clock = std::chrono::steady_clock;

class Media : public StubMedia<MediaSource> {
public:
    explicit Media(int64_t id) : id_(id), path_("/library/2026/" + std::to_string(id) + ".jpg") {}
    Glib::RefPtr<Gio::File> get_file() const override { return Gio::File::create_for_path(path_); }
    std::string get_typename() const override { return "media"; }
    int64_t get_instance_id() const override { return id_; }
    std::string get_name() const override { return path_; }
    std::string to_string() const override { return path_; }

private:
    int64_t id_;
    std::string path_;
};

class Sources : public DatabaseSourceCollection {
public:
    static std::shared_ptr<Sources> create(int n) {
        std::shared_ptr<Sources> sources(new Sources());
        DataObjectList list;
        list.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; i++)
            list.push_back(std::make_shared<Media>(i));
        sources->add_many(list);
        return sources;
    }
    bool holds_type_of_source(const DataSource &) const override { return true; }

private:
    Sources() : DatabaseSourceCollection("media", [](const DataSource &s) { return s.get_instance_id(); }) {}
};

class PlainManager : public ViewManager {
public:
    std::shared_ptr<DataView> create_view(const std::shared_ptr<DataSource> &source) override {
        return DataView::create(source);
    }
};

// Shows every tenth view while narrowed, every view otherwise.
class TenthFilter : public ViewFilter {
public:
    bool predicate(const DataView &view) override {
        return !narrowed || view.get_source()->get_instance_id() % 10 == 0;
    }
    bool narrowed = false;
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Page {
    std::shared_ptr<Sources> sources;
    std::shared_ptr<ViewCollection> views = ViewCollection::create("page");
    explicit Page(int n) : sources(Sources::create(n)) {
        views->monitor_source_collection(sources, std::make_shared<PlainManager>());
    }
};

double monitor(int n, double *) {
    auto sources = Sources::create(n);
    auto views = ViewCollection::create("page");
    auto start = Clock::now();
    views->monitor_source_collection(sources, std::make_shared<PlainManager>());
    double t = seconds_since(start);
    benchmark::DoNotOptimize(views->get_count());
    return t;
}

// The plain reference: the same flags flipped on the same views, with the selected
// views kept in a vector and a hash set.
double plain_select_unselect(const Page &page) {
    DataObjectList views = page.views->get_all().to_array();
    auto start = Clock::now();
    DataObjectList selected;
    std::unordered_set<const DataObject *> set;
    for (const auto &object : views) {
        static_cast<DataView &>(*object).internal_set_selected(true);
        selected.push_back(object);
        set.insert(object.get());
    }
    for (const auto &object : selected)
        static_cast<DataView &>(*object).internal_set_selected(false);
    set.clear();
    selected.clear();
    double t = seconds_since(start);
    benchmark::DoNotOptimize(set.size());
    return t;
}

double select_unselect(int n, double *reference) {
    Page page(n);
    auto start = Clock::now();
    page.views->select_all();
    page.views->unselect_all();
    double t = seconds_since(start);
    benchmark::DoNotOptimize(page.views->get_selected_count());
    *reference = plain_select_unselect(page);
    return t;
}

// The same on a page whose views were selected and unselected before.
double select_unselect_again(int n, double *reference) {
    Page page(n);
    page.views->select_all();
    page.views->unselect_all();
    *reference = plain_select_unselect(page);
    auto start = Clock::now();
    page.views->select_all();
    page.views->unselect_all();
    double t = seconds_since(start);
    benchmark::DoNotOptimize(page.views->get_selected_count());
    return t;
}

double hide_and_show(int n, double *) {
    Page page(n);
    auto filter = std::make_shared<TenthFilter>();
    page.views->install_view_filter(filter);
    auto start = Clock::now();
    filter->narrowed = true;
    filter->signal_refresh().emit();
    filter->narrowed = false;
    filter->signal_refresh().emit();
    double t = seconds_since(start);
    benchmark::DoNotOptimize(page.views->get_count());
    return t;
}

constexpr int SMALL = 10000;
constexpr int LARGE = 100000;

// The rounds of both sizes alternate, and the best round of each size counts, so
// that a busy machine disturbs the figure as little as it can. Where a plain
// reference runs too, `reference_growth` shows how much growth the machine's
// memory alone gives to that work over the same views.
void run(benchmark::State &state, double (*ours)(int, double *), const char *reference = nullptr) {
    double small = 1e9, large = 1e9, ref_small = 1e9, ref_large = 1e9;
    for (auto _ : state) {
        double r_small = 0, r_large = 0;
        double t_small = ours(SMALL, &r_small);
        double t_large = ours(LARGE, &r_large);
        small = std::min(small, t_small);
        large = std::min(large, t_large);
        ref_small = std::min(ref_small, r_small);
        ref_large = std::min(ref_large, r_large);
        state.SetIterationTime(t_small + t_large);
    }
    double per_small = small / SMALL;
    double per_large = large / LARGE;
    state.counters["ns_per_view_10k"] = per_small * 1e9;
    state.counters["ns_per_view_100k"] = per_large * 1e9;
    state.counters["growth"] = per_large / per_small;
    if (reference) {
        state.counters["reference_growth"] = (ref_large / LARGE) / (ref_small / SMALL);
        state.counters["ratio"] = large / ref_large;
        state.SetLabel(reference);
    }
}

void BM_MonitorSourceCollection(benchmark::State &state) {
    run(state, monitor);
}
void BM_SelectAllUnselectAll(benchmark::State &state) {
    run(state, select_unselect, "reference: the same flags flipped, the views kept in a vector and a hash set");
}
void BM_SelectAllUnselectAllAgain(benchmark::State &state) {
    run(state, select_unselect_again, "reference: the same flags flipped, the views kept in a vector and a hash set");
}
void BM_FilterHideNinetyPercentThenShowAll(benchmark::State &state) {
    run(state, hide_and_show);
}

} // namespace

BENCHMARK(BM_MonitorSourceCollection)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAllUnselectAll)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAllUnselectAllAgain)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterHideNinetyPercentThenShowAll)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    // The blocked-folders filter reads the settings: keep them out of the user's own.
    char folder[] = "/tmp/orvantello-bench-XXXXXX";
    if (g_mkdtemp(folder) == nullptr)
        return 1;
    g_setenv("XDG_CONFIG_HOME", folder, TRUE);
    g_setenv("HOME", folder, TRUE);
    Gio::init();
    const bool ran = benchsupport::run_specified_benchmarks(argc, argv);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return ran ? 0 : 1;
}
