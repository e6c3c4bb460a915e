// The sidebar with a large library's events: grafting a shown branch of years,
// months and events (about 40 events a month) into a realized tree, and hiding
// and showing it again. Each is timed at about 1,000 and 10,000 entries in the
// same run; `growth` is the cost per entry at the larger size over the cost per
// entry at the smaller one (goal at most 1.3). Runs under a virtual X display.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <giomm/init.h>
#include <glibmm/init.h>

#include "AppDirs.h"
#include "Resources.h"
#include "sidebar/Tree.h"

namespace {

class Entry : public virtual SidebarSelectableEntry {
public:
    Entry(std::string name, int key) : name_(std::move(name)), key_(key) {}
    std::string get_sidebar_name() override { return name_; }
    std::optional<std::string> get_sidebar_tooltip() override { return name_; }
    Glib::RefPtr<Gio::Icon> get_sidebar_icon() override { return {}; }
    std::string to_string() override { return name_; }
    int key() const { return key_; }

private:
    std::string name_;
    int key_;
};

int by_key(const SidebarEntryPtr &a, const SidebarEntryPtr &b) {
    int ka = dynamic_cast<Entry &>(*a).key(), kb = dynamic_cast<Entry &>(*b).key();
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

constexpr int EVENTS_PER_MONTH = 40;

struct Run {
    double graft_seconds = 0, hide_show_seconds = 0;
    int entries = 0;
};

void pump() {
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

Run run(int years) {
    Gtk::Window window;
    window.set_default_size(300, 700);
    Gtk::ScrolledWindow scrolled;
    std::unique_ptr<SidebarTree> tree = SidebarTree::create({}, Gdk::ACTION_COPY, nullptr);
    scrolled.add(*tree);
    window.add(scrolled);
    window.show_all();
    pump();

    auto root = std::make_shared<Entry>("Events", 0);
    SidebarBranchPtr branch = SidebarBranch::create(root, SidebarBranchOptions::NONE, by_key);
    tree->graft(branch, 0);
    Run result;
    auto start = std::chrono::steady_clock::now();
    for (int y = 0; y < years; y++) {
        auto year = std::make_shared<Entry>(std::to_string(2000 + y), y);
        branch->graft(root, year);
        result.entries++;
        for (int m = 0; m < 12; m++) {
            auto month = std::make_shared<Entry>("month " + std::to_string(m + 1), m);
            branch->graft(year, month);
            result.entries++;
            for (int e = 0; e < EVENTS_PER_MONTH; e++) {
                // Out of order, as events arrive from the catalogue.
                int key = (e * 17) % EVENTS_PER_MONTH;
                branch->graft(month, std::make_shared<Entry>("event " + std::to_string(key), key));
                result.entries++;
            }
        }
    }
    pump();
    result.graft_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    start = std::chrono::steady_clock::now();
    branch->set_show_branch(false);
    pump();
    branch->set_show_branch(true);
    pump();
    result.hide_show_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    tree->prune(branch);
    scrolled.remove();
    return result;
}

bool init_display() {
    static bool ok = [] {
        Glib::init();
        Gio::init();
        if (!gtk_init_check(nullptr, nullptr))
            return false;
        Gtk::Main::init_gtkmm_internals();
        AppDirs::init(ORVANTELLO_BUILD_DIR "/orvantello");
        Resources::init();
        return true;
    }();
    return ok;
}

// Per-entry seconds of one phase at both sizes.
void report(benchmark::State &state, double Run::*phase) {
    if (!init_display()) {
        state.SkipWithError("needs a display");
        return;
    }
    Run small{}, large{};
    for (auto _ : state) {
        small = run(2);
        large = run(20);
    }
    double per_small = small.*phase / small.entries, per_large = large.*phase / large.entries;
    state.counters["entries_small"] = small.entries;
    state.counters["entries_large"] = large.entries;
    state.counters["us_per_entry_small"] = per_small * 1e6;
    state.counters["us_per_entry_large"] = per_large * 1e6;
    state.counters["growth"] = per_large / per_small;
}

void BM_SidebarGraftShownBranch(benchmark::State &state) {
    report(state, &Run::graft_seconds);
}
BENCHMARK(BM_SidebarGraftShownBranch)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SidebarHideAndShowBranch(benchmark::State &state) {
    report(state, &Run::hide_show_seconds);
}
BENCHMARK(BM_SidebarHideAndShowBranch)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
