// The window never freezes: the longest gap between main-loop turns (MainLoopGap:
// a high-priority timeout every 10 ms records its lateness) while the program
// (startup::main, a fresh child process under the virtual display) goes through a
// user-visible path. Goal: `longest_gap_ms` at most 100 in each case; the reference
// of each is the same meter over an idle second of the same program in the same
// child (`idle_gap_ms`), which shows what the loaded machine alone costs.
//
// - Start: 100,000 photos (files present, the first screen with thumbnails); the
//   gap of the start itself, to the Library grid's first paint, is reported
//   apart (`first_paint_gap_ms`), the longest after it over the next
//   ORV_BENCH_GAP_SECONDS (10) is the figure.
// - Import: 2,000 small JPEGs in place from the command line (--import), from the
//   window's first paint to the program's end at import-complete.
// - Content search: 100,000 photos with embeddings; from typing a query into the
//   search bar of the Library page to the page painted with its content matches,
//   and one second after (a text-query plug-in built for this benchmark embeds it).
// - Trash: Select All over 10,000 photos, Move to Trash, then Undo, until the
//   Library page painted all of them again, and one second after.
//
// Each case runs ORV_BENCH_RUNS (5) fresh children and gives the median of each
// figure and the worst run of each gap. ORV_BENCH_PHOTOS, ORV_BENCH_SMALL and
// ORV_BENCH_TRASH choose other sizes.
#include <benchmark/benchmark.h>

#include <gtkmm/action.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "CommandManager.h"
#include "MainLoopGap.h"
#include "ProgramBench.h"
#include "SearchFilterActions.h"
#include "SearchFilterToolbar.h"
#include "contentsearch/ContentSearch.h"
#include "contentsearch/SearchIndex.h"
#include "core/DataView.h"
#include "core/ViewCollection.h"
#include "db/LabelScanTable.h"
#include "db/PhotoEmbeddingTable.h"

namespace {

using programbench::Values;

constexpr int FIRST_SCREEN = 400;
constexpr int DIM = 512;
const Dimensions SMALL_PHOTO(320, 240);

int env_count(const char *name, int fallback) {
    const char *text = g_getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

// ---- set-up children ----

// count photos over links to the file, the first screen's thumbnails, and with
// `embeddings` an embedding of each under the model "m" (one in 20 close to the
// first axis, which the benchmark's text query gives) with its label scan.
int child_setup(const std::string &data_dir, const std::string &file, const std::string &folder, int count,
                bool embeddings) {
    programbench::open_catalogue(data_dir);
    const std::vector<PhotoID> ids = programbench::add_photos_over(file, SMALL_PHOTO, folder, count);
    if (embeddings) {
        std::mt19937 random(5);
        std::normal_distribution<double> value(0.0, 1.0);
        std::vector<double> vector(DIM);
        DatabaseTable::begin_transaction();
        for (size_t i = 0; i < ids.size(); i++) {
            double length = 0;
            for (double &v : vector) {
                v = value(random);
                length += v * v;
            }
            if (i % 20 == 0) {
                vector[0] += 8 * std::sqrt(length);
                length = 0;
                for (double v : vector)
                    length += v * v;
            }
            for (double &v : vector)
                v /= std::sqrt(length);
            PhotoEmbeddingTable::get_instance()->replace_for_photo(ids[i], "m", vector);
            LabelScanTable::get_instance()->mark_scanned(ids[i], "m");
        }
        DatabaseTable::commit_transaction();
        DatabaseTable::checkpoint();
        // The text-query plug-in, enabled.
        const std::string plugins = AppDirs::get_user_plugins_dir()->get_path();
        g_mkdir_with_parents(plugins.c_str(), 0700);
        gchar *bytes = nullptr;
        gsize length = 0;
        if (!g_file_get_contents(BENCH_TEXT_QUERY_MODULE, &bytes, &length, nullptr))
            programbench::fail("no text-query module");
        g_file_set_contents((plugins + "/bench-text-query.so").c_str(), bytes, static_cast<gssize>(length), nullptr);
        g_free(bytes);
        Config::get_instance()->set_plugin_enabled("org.orvantello.bench.textquery.analyser", true);
    }
    programbench::store_thumbnails_of_newest(FIRST_SCREEN);
    programbench::report({{"photos", count}});
}

int child_setup_empty(const std::string &data_dir) {
    programbench::open_catalogue(data_dir);
    programbench::report({{"photos", 0}});
}

// ---- measuring children ----

MainLoopGap *gap = nullptr;
Values *values = nullptr;

// Records the gap so far under the name and starts the meter again.
void take_gap(const std::string &name) {
    (*values)[name + "_ms"] = gap->longest_ms();
    (*values)[name + "_over_100"] = static_cast<double>(gap->gaps_over_100_ms());
    gap->start();
}

// The reference: the longest gap over one idle second, then the meter starts over.
void idle_second(programbench::Script &script) {
    auto *until = new gint64(0);
    script.then([until] {
        *until = g_get_monotonic_time() + G_USEC_PER_SEC;
        gap->start();
    });
    script.then([until] { return g_get_monotonic_time() >= *until; }, [] { take_gap("idle_gap"); });
}

// The last step of a script: a second more, then the longest gap since the last
// start is the figure, and the child reports.
void finish(programbench::Script &script) {
    auto *until = new gint64(0);
    script.then([until] { *until = g_get_monotonic_time() + G_USEC_PER_SEC; });
    script.then([until] { return g_get_monotonic_time() >= *until; },
                [] {
                    (*values)["longest_gap_ms"] = gap->longest_ms();
                    (*values)["longest_gap_at_s"] = gap->longest_end_s();
                    (*values)["gaps_over_100"] = static_cast<double>(gap->gaps_over_100_ms());
                    programbench::report(*values);
                });
}

void start_child(const char *what) {
    programbench::set_deadline(env_count("ORV_BENCH_DEADLINE", 600), what);
    gap = new MainLoopGap();
    values = new Values();
}

int child_start(const std::string &data_dir) {
    start_child("start");
    const gint64 started = g_get_monotonic_time();
    // From the first turn of the loop on: the start itself is the first gap.
    gap->start();
    auto *script = new programbench::Script();
    programbench::when_grid_painted([script, started] {
        (*values)["first_paint_s"] = programbench::seconds_since(started);
        (*values)["first_paint_gap_ms"] = gap->longest_ms();
        gap->start();
        script->start();
    });
    const int seconds = env_count("ORV_BENCH_GAP_SECONDS", 10);
    auto *until = new gint64(0);
    script->then([until, seconds] { *until = g_get_monotonic_time() + seconds * G_USEC_PER_SEC; });
    script->then([until] { return g_get_monotonic_time() >= *until; },
                 [] {
                     (*values)["longest_gap_ms"] = gap->longest_ms();
                     (*values)["longest_gap_at_s"] = gap->longest_end_s();
                     (*values)["gaps_over_100"] = static_cast<double>(gap->gaps_over_100_ms());
                     programbench::report(*values);
                 });
    programbench::run_program(data_dir);
    programbench::fail("the program ended during the start");
}

int child_import(const std::string &data_dir, const std::string &folder) {
    start_child("import");
    auto *window_painted = new bool(false);
    auto *started = new gint64(0);
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 2,
        [](gpointer data) -> gboolean {
            LibraryWindow *window = LibraryWindow::get_app();
            if (!window || !window->get_window())
                return G_SOURCE_CONTINUE;
            auto *painted = static_cast<bool *>(data);
            programbench::watch_paints(*window, [painted] {
                if (*painted)
                    return;
                *painted = true;
                gap->start();
            });
            return G_SOURCE_REMOVE;
        },
        window_painted, nullptr);
    *started = g_get_monotonic_time();
    programbench::run_program(data_dir, {"--import=" + folder});
    if (!*window_painted)
        programbench::fail("the window never painted");
    (*values)["longest_gap_ms"] = gap->longest_ms();
    (*values)["longest_gap_at_s"] = gap->longest_end_s();
    (*values)["gaps_over_100"] = static_cast<double>(gap->gaps_over_100_ms());
    (*values)["import_s"] = programbench::seconds_since(*started);
    (*values)["imported"] = library_photo_global ? library_photo_global->get_count() : -1;
    programbench::report(*values);
}

int child_search(const std::string &data_dir) {
    start_child("content search");
    auto *script = new programbench::Script();
    programbench::when_grid_painted([script] { script->start(); });
    // The index is loaded and the grid shows its thumbnails.
    script->then(
        [] {
            ContentSearchSearchService *service = ContentSearchSearchService::get_instance();
            return service && service->get_active_model_id() == std::optional<std::string>("m") &&
                   service->get_index()->get_count() > 0 && programbench::current_grid_page() &&
                   programbench::grid_shows_thumbnails(programbench::current_grid_page()->get_checkerboard_layout());
        },
        [] {});
    idle_second(*script);
    auto *painted = new int(0);
    script->then([painted] {
        LibraryWindow *window = LibraryWindow::get_app();
        window->show_search_bar(true);
        programbench::watch_paints(programbench::current_grid_page()->get_checkerboard_layout(),
                                   [painted] { ++*painted; });
        gap->start();
        window->get_search_actions()->get_text()->set_text(std::string("beach"));
    });
    auto *results_painted = new int(0);
    script->then([] { return LibraryWindow::get_app()->get_search_toolbar().get_content_results().has_value(); },
                 [painted, results_painted] {
                     *results_painted = *painted;
                     const auto &results = LibraryWindow::get_app()->get_search_toolbar().get_content_results();
                     (*values)["matches"] = static_cast<double>(results->size());
                 });
    script->then([painted, results_painted] { return *painted > *results_painted; }, [] {});
    finish(*script);
    programbench::run_program(data_dir);
    programbench::fail("the program ended during the search");
}

int child_trash(const std::string &data_dir, int count) {
    start_child("trash");
    auto *script = new programbench::Script();
    programbench::when_grid_painted([script] { script->start(); });
    idle_second(*script);
    auto library_count = [] {
        CheckerboardPage *page = programbench::current_grid_page();
        return page ? page->get_view()->get_count() : -1;
    };
    script->then(
        [] { return gtk_action_is_sensitive(LibraryWindow::get_app()->get_common_action("CommonSelectAll")->gobj()); },
        [] {
            gap->start();
            LibraryWindow::get_app()->get_common_action("CommonSelectAll")->activate();
        });
    // The page makes Move to Trash available once it saw the selection.
    script->then(
        [count] {
            CheckerboardPage *page = programbench::current_grid_page();
            return page->get_view()->get_selected_count() == count &&
                   gtk_action_is_sensitive(page->get_action("MoveToTrash")->gobj());
        },
        [] { programbench::current_grid_page()->get_action("MoveToTrash")->activate(); });
    script->then(
        [library_count] {
            return library_count() == 0 &&
                   gtk_action_is_sensitive(LibraryWindow::get_app()->get_common_action("CommonUndo")->gobj());
        },
        [] { LibraryWindow::get_app()->get_common_action("CommonUndo")->activate(); });
    script->then([library_count, count] { return library_count() == count; }, [] {});
    // The grid painted again with its thumbnails.
    auto *painted = new bool(false);
    script->then([painted] {
        programbench::watch_paints(programbench::current_grid_page()->get_checkerboard_layout(), [painted] {
            *painted =
                programbench::grid_shows_thumbnails(programbench::current_grid_page()->get_checkerboard_layout());
        });
        programbench::current_grid_page()->get_checkerboard_layout().queue_draw();
    });
    script->then([painted] { return *painted; }, [] {});
    finish(*script);
    programbench::run_program(data_dir);
    programbench::fail("the program ended during the trash");
}

// ---- the benchmarks ----

// The cases' figures over the runs: the median of each key, and beside each gap
// its worst run (`<key>_worst`).
void report_gaps(benchmark::State &state, const std::vector<Values> &runs, const std::string &label) {
    std::map<std::string, std::vector<double>> seen;
    for (const Values &run : runs)
        for (const auto &[key, value] : run)
            seen[key].push_back(value);
    for (auto &[key, values] : seen) {
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        state.counters[key] = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        if (key.find("gap_ms") != std::string::npos || key.find("over_100") != std::string::npos)
            state.counters[key + "_worst"] = values.back();
    }
    state.counters["runs"] = static_cast<double>(runs.size());
    state.counters["goal_ms"] = 100;
    state.SetLabel(label);
}

// The runs of each case (ORV_BENCH_RUNS, 5): each is a fresh child.
const int RUNS = env_count("ORV_BENCH_RUNS", 5);

std::string small_jpeg() {
    return benchsupport::make_photo_like_jpeg("orvantello-gap-bench", SMALL_PHOTO.width, SMALL_PHOTO.height);
}

void run_library_case(benchmark::State &state, const std::string &mode, int count, bool embeddings,
                      const std::string &label) {
    const std::string data_dir = programbench::make_dir("gap-data");
    const std::string folder = programbench::make_dir("gap-photos");
    const std::string file = small_jpeg();
    try {
        programbench::run_child("setup", {data_dir, file, folder, std::to_string(count), embeddings ? "1" : "0"});
        std::vector<Values> runs;
        for (auto _ : state)
            runs.push_back(programbench::run_child(mode, {data_dir, std::to_string(count)}));
        report_gaps(state, runs, label);
    } catch (const std::exception &error) {
        state.SkipWithError(error.what());
    }
    g_remove(file.c_str());
    programbench::remove_tree(folder);
    programbench::remove_tree(data_dir);
}

void BM_GapStart(benchmark::State &state) {
    const int count = env_count("ORV_BENCH_PHOTOS", 100000);
    run_library_case(state, "start", count, false,
                     "start on " + std::to_string(count) + " photos: longest gap after the first paint");
}
BENCHMARK(BM_GapStart)->Iterations(RUNS)->Unit(benchmark::kMillisecond)->UseRealTime();

// count JPEGs of the small size, each with bytes of its own after the image (so
// that no two are the same file), in a folder of their own.
std::string make_import_folder(int count) {
    const std::string folder = programbench::make_dir("gap-import");
    const std::string base = small_jpeg();
    gchar *bytes = nullptr;
    gsize length = 0;
    g_file_get_contents(base.c_str(), &bytes, &length, nullptr);
    std::string content(bytes, length);
    g_free(bytes);
    g_remove(base.c_str());
    for (int i = 0; i < count; i++) {
        const std::string own = content + "orvantello-" + std::to_string(i);
        const std::string path = folder + "/IMG_" + std::to_string(10000 + i) + ".JPG";
        g_file_set_contents(path.c_str(), own.data(), static_cast<gssize>(own.size()), nullptr);
    }
    return folder;
}

void BM_GapImport(benchmark::State &state) {
    const int count = env_count("ORV_BENCH_SMALL", 2000);
    const std::string folder = make_import_folder(count);
    std::vector<Values> runs;
    try {
        for (auto _ : state) {
            const std::string data_dir = programbench::make_dir("gap-data");
            programbench::run_child("setup_empty", {data_dir});
            runs.push_back(programbench::run_child("import", {data_dir, folder}));
            programbench::remove_tree(data_dir);
            if (runs.back()["imported"] != count)
                throw std::runtime_error("imported " + std::to_string(runs.back()["imported"]) + " photos");
        }
        report_gaps(state, runs, "import of " + std::to_string(count) + " small JPEGs: longest gap");
    } catch (const std::exception &error) {
        state.SkipWithError(error.what());
    }
    programbench::remove_tree(folder);
}
BENCHMARK(BM_GapImport)->Iterations(RUNS)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GapContentSearch(benchmark::State &state) {
    const int count = env_count("ORV_BENCH_PHOTOS", 100000);
    run_library_case(state, "search", count, true,
                     "content search over " + std::to_string(count) + " embeddings: longest gap");
}
BENCHMARK(BM_GapContentSearch)->Iterations(RUNS)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GapTrashAndUndo(benchmark::State &state) {
    const int count = env_count("ORV_BENCH_TRASH", 10000);
    run_library_case(state, "trash", count, false,
                     "select all, trash and undo over " + std::to_string(count) + " photos: longest gap");
}
BENCHMARK(BM_GapTrashAndUndo)->Iterations(RUNS)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    const std::string mode = programbench::child_mode(argc, argv);
    if (mode == "setup" && argc >= 7)
        return child_setup(argv[2], argv[3], argv[4], std::atoi(argv[5]), std::string(argv[6]) == "1");
    if (mode == "setup_empty" && argc >= 3)
        return child_setup_empty(argv[2]);
    if (mode == "start" && argc >= 3)
        return child_start(argv[2]);
    if (mode == "import" && argc >= 4)
        return child_import(argv[2], argv[3]);
    if (mode == "search" && argc >= 3)
        return child_search(argv[2]);
    if (mode == "trash" && argc >= 4)
        return child_trash(argv[2], std::atoi(argv[3]));
    if (!mode.empty())
        return 2;
    return programbench::run_parent(argc, argv);
}
