// Discovery of a folder tree by the directory monitor (recursive and watching) to
// discovery-completed, against a plain recursive synchronous enumeration of the
// same tree with the same attributes and one GIO directory monitor per folder, in
// the same run ("ratio", at 10,000 and 100,000 files, 100 per folder), and the
// cost per file of that discovery at 100,000 over that at 10,000 ("growth").
// Then 1,000 files created in a watched tree of 10,000 and of 100,000 known files,
// from the first creation to the last file-created ("growth").
// Then a folder of 2,000 files in 20 subfolders moved out of the watched tree,
// and one renamed within it, among 10,000 and 100,000 other known files, from the
// rename to the folder's directory-deleted or directory-moved ("growth").
#include <benchmark/benchmark.h>
#include <ftw.h>
#include <glib/gstdio.h>
#include <glibmm/main.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "DirectoryMonitor.h"

namespace {

using benchsupport::seconds_of;

void write_empty(const std::string &path) {
    FILE *f = fopen(path.c_str(), "w");
    if (f)
        fclose(f);
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}

// The trees made for the run, removed when the program ends.
struct Trees {
    std::map<int, std::string> roots;
    ~Trees() {
        for (const auto &[n, root] : roots)
            nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
} trees;

// A tree of n files, 100 per folder, made once per size for the whole run.
const std::string &tree_of(int n) {
    Gio::init();
    auto it = trees.roots.find(n);
    if (it != trees.roots.end())
        return it->second;
    gchar *dir = g_dir_make_tmp("orv-bench-tree-XXXXXX", nullptr);
    std::string root = dir;
    g_free(dir);
    for (int folder = 0; folder < n / 100; folder++) {
        std::string sub = root + "/f" + std::to_string(folder);
        g_mkdir(sub.c_str(), 0755);
        for (int i = 0; i < 100; i++)
            write_empty(sub + "/p" + std::to_string(i) + ".jpg");
    }
    return trees.roots.emplace(n, root).first->second;
}

void run_until(const std::function<bool()> &done) {
    auto context = Glib::MainContext::get_default();
    while (!done())
        context->iteration(true);
}

// A watching, recursive monitor of the tree after its discovery; seconds, when
// given, receives the time from the start of discovery to discovery-completed.
std::shared_ptr<DirectoryMonitor> discover(const std::string &root, double *seconds = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    auto monitor = DirectoryMonitor::create(Gio::File::create_for_path(root), true, true);
    bool completed = false;
    monitor->signal_discovery_completed().connect([&] { completed = true; });
    monitor->start_discovery();
    run_until([&] { return completed; });
    if (seconds)
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return monitor;
}

void enumerate(const Glib::RefPtr<Gio::File> &dir, std::vector<Glib::RefPtr<Gio::FileMonitor>> &monitors) {
    monitors.push_back(dir->monitor_directory(Gio::FILE_MONITOR_SEND_MOVED));
    Glib::RefPtr<Gio::FileEnumerator> children = dir->enumerate_children(DirectoryMonitor::SUPPLIED_ATTRIBUTES);
    while (Glib::RefPtr<Gio::FileInfo> info = children->next_file()) {
        if (info->get_file_type() == Gio::FILE_TYPE_DIRECTORY)
            enumerate(dir->get_child(info->get_name()), monitors);
    }
}

// Both sides are timed to the end of discovery: the monitor to discovery-completed,
// the enumeration to its last folder enumerated and watched. What comes after
// (closing and dropping the monitor with its known files; cancelling and dropping
// the plain monitors) is timed apart, given as "ratio_with_close".
struct Timing {
    double discovery = 0;
    double with_close = 0;
};

Timing monitor_discovery(const std::string &root) {
    Timing timing;
    timing.with_close = seconds_of([&] { discover(root, &timing.discovery)->close(); });
    return timing;
}

Timing plain_discovery(const std::string &root) {
    Timing timing;
    timing.with_close = seconds_of([&] {
        std::vector<Glib::RefPtr<Gio::FileMonitor>> monitors;
        timing.discovery = seconds_of([&] { enumerate(Gio::File::create_for_path(root), monitors); });
        for (auto &monitor : monitors)
            monitor->cancel();
    });
    return timing;
}

void BM_Discovery(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    const std::string &root = tree_of(n);
    Timing ours, plain;
    for (auto _ : state) {
        const Timing our_run = monitor_discovery(root);
        const Timing plain_run = plain_discovery(root);
        ours.discovery += our_run.discovery;
        ours.with_close += our_run.with_close;
        plain.discovery += plain_run.discovery;
        plain.with_close += plain_run.with_close;
    }
    state.counters["ratio"] = ours.discovery / plain.discovery;
    state.counters["ratio_with_close"] = ours.with_close / plain.with_close;
    state.SetLabel("against a synchronous recursive enumeration with one GIO monitor per folder");
}
BENCHMARK(BM_Discovery)->Arg(10000)->Arg(100000)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_DiscoveryGrowth(benchmark::State &state) {
    double small = 0, large = 0;
    for (auto _ : state) {
        small += monitor_discovery(tree_of(10000)).discovery / 10000;
        large += monitor_discovery(tree_of(100000)).discovery / 100000;
    }
    state.counters["growth"] = large / small;
    state.SetLabel("discovery cost per file at 100,000 / at 10,000");
}
BENCHMARK(BM_DiscoveryGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// 1,000 new files in a folder of the watched tree, from the first creation to
// the last file-created.
double creations(int known) {
    const std::string &root = tree_of(known);
    auto monitor = discover(root);
    static int round = 0;
    std::string folder = root + "/f0";
    std::string prefix = "new" + std::to_string(round++) + "-";
    int created = 0;
    monitor->signal_file_created().connect(
        [&](const Glib::RefPtr<Gio::File> &, const Glib::RefPtr<Gio::FileInfo> &) { created++; });
    double seconds = seconds_of([&] {
        for (int i = 0; i < 1000; i++)
            write_empty(folder + "/" + prefix + std::to_string(i) + ".jpg");
        run_until([&] { return created >= 1000; });
    });
    monitor->close();
    for (int i = 0; i < 1000; i++)
        g_unlink((folder + "/" + prefix + std::to_string(i) + ".jpg").c_str());
    return seconds;
}

void BM_CreationGrowth(benchmark::State &state) {
    double small = 0, large = 0;
    for (auto _ : state) {
        small += creations(10000);
        large += creations(100000);
    }
    state.counters["growth"] = large / small;
    state.SetLabel("1,000 creations among 100,000 known files / among 10,000");
}
BENCHMARK(BM_CreationGrowth)->Iterations(2)->Unit(benchmark::kMillisecond);

// A folder of 20 subfolders of 100 files each, made in the tree of `known` files,
// discovered with it, then moved out of the tree (or renamed within it): seconds
// from the rename to the folder's own directory-deleted (or directory-moved).
double folder_gone(int known, bool renamed_within) {
    const std::string &root = tree_of(known);
    static int round = 0;
    const std::string name = "gone" + std::to_string(round++);
    const std::string folder = root + "/" + name;
    g_mkdir(folder.c_str(), 0755);
    for (int sub = 0; sub < 20; sub++) {
        std::string dir = folder + "/s" + std::to_string(sub);
        g_mkdir(dir.c_str(), 0755);
        for (int i = 0; i < 100; i++)
            write_empty(dir + "/p" + std::to_string(i) + ".jpg");
    }
    gchar *outside_dir = g_dir_make_tmp("orv-bench-outside-XXXXXX", nullptr);
    const std::string outside = outside_dir;
    g_free(outside_dir);
    const std::string target = renamed_within ? folder + "-renamed" : outside + "/" + name;
    auto monitor = discover(root);
    bool done = false;
    auto gone = Gio::File::create_for_path(folder);
    monitor->signal_directory_deleted().connect([&](const Glib::RefPtr<Gio::File> &dir) {
        done = done || dir->equal(gone);
    });
    monitor->signal_directory_moved().connect(
        [&](const Glib::RefPtr<Gio::File> &from, const Glib::RefPtr<Gio::File> &, const Glib::RefPtr<Gio::FileInfo> &) {
            done = done || from->equal(gone);
        });
    double seconds = seconds_of([&] {
        g_rename(folder.c_str(), target.c_str());
        run_until([&] { return done; });
    });
    monitor->close();
    nftw(target.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    g_rmdir(outside.c_str());
    return seconds;
}

void BM_FolderGoneGrowth(benchmark::State &state) {
    const bool renamed_within = state.range(0) != 0;
    double small = 0, large = 0;
    for (auto _ : state) {
        small += folder_gone(10000, renamed_within);
        large += folder_gone(100000, renamed_within);
    }
    state.counters["small_ms"] = small * 1000 / state.iterations();
    state.counters["large_ms"] = large * 1000 / state.iterations();
    state.counters["growth"] = large / small;
    state.SetLabel(renamed_within ? "a folder of 2,000 files renamed, among 100,000 known files / among 10,000"
                                  : "a folder of 2,000 files moved out, among 100,000 known files / among 10,000");
}
BENCHMARK(BM_FolderGoneGrowth)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
