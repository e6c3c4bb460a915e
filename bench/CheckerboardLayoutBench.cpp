// The thumbnail grid of a large library, in a real 1920 x 1080 window: the reflow
// of 10,000 and of 100,000 tiles at scale 128 (goal: `growth` at most 1.2, with the
// growth of a plain placing loop over a std::vector beside it as
// `reference_growth`), and one frame of scrolling (move the vertical adjustment,
// then the exposure pass and the tile paint of the visible page into an image
// surface) over 20 places from top to bottom (goal: `growth` at most 1.1).
#include <benchmark/benchmark.h>
#include <giomm/init.h>
#include <glib.h>
#include <gtkmm/main.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CheckerboardLayout.h"
#include "MediaDataRepresentation.h"
#include "RunBenchmarks.h"
#include "core/ViewCollection.h"
#include "util/ui.h"

// The test media stubs and the scrolled grid serve the benchmarks too.
#include "../tests/support/ScrolledGrid.h"
#include "../tests/support/TestMedia.h"

namespace {

using Clock = std::chrono::steady_clock;

class Media : public StubMedia<MediaSource> {
public:
    explicit Media(int64_t id) : id_(id) {}
    Glib::RefPtr<Gio::File> get_file() const override { return Gio::File::create_for_path("/library/x.jpg"); }
    std::string get_typename() const override { return "media"; }
    int64_t get_instance_id() const override { return id_; }
    std::string get_name() const override { return "media " + std::to_string(id_); }
    std::string to_string() const override { return get_name(); }

private:
    int64_t id_;
};

// File names of one length, as a camera gives them ("IMG_00042.jpg"): a grid of
// 100,000 tiles must not draw longer titles than one of 10,000, or the frames
// compare texts rather than grids (a title one digit longer costs Pango about a
// quarter more work to lay out and draw).
std::string title(int64_t id) {
    std::string digits = std::to_string(id);
    digits.insert(0, digits.size() < 5 ? 5 - digits.size() : 0, '0');
    return "IMG_" + digits + ".jpg";
}

class Tile : public CheckerboardItem {
public:
    static std::shared_ptr<Tile> create(int64_t id) {
        std::shared_ptr<Tile> tile(new Tile(std::make_shared<Media>(id), Dimensions(128, 96), title(id)));
        construct(tile);
        return tile;
    }

private:
    using CheckerboardItem::CheckerboardItem;
};

// A grid in a scrolled window of a 1920 x 1080 window, as a page has it.
struct Grid {
    explicit Grid(int n) : view(ViewCollection::create("bench")) {
        DataObjectList tiles;
        tiles.reserve(n);
        for (int i = 0; i < n; ++i)
            tiles.push_back(Tile::create(i));
        view->add_many(tiles);
        shown = std::make_unique<ScrolledGrid>(view, 128, 1920, 1080);
        settle();
    }
    void settle() {
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < end) {
            while (Gtk::Main::events_pending())
                Gtk::Main::iteration(false);
            if (shown->layout->get_rows() > 0 && !shown->layout->is_reflow_scheduled() &&
                shown->scrolled.get_vadjustment()->get_upper() > 1080)
                return;
            Gtk::Main::iteration(false);
        }
    }
    // One reflow of the whole grid, in nanoseconds per tile.
    double reflow_ns() {
        view->signal_ordering_changed().emit();
        const auto start = Clock::now();
        shown->layout->flush_reflow();
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / view->get_count();
    }
    // The frame at place i of twenty from top to bottom, in nanoseconds.
    double frame_ns(const Cairo::RefPtr<Cairo::Context> &ctx, int i) {
        Gtk::Adjustment &vadj = *shown->scrolled.get_vadjustment();
        const double last = vadj.get_upper() - vadj.get_page_size();
        const auto start = Clock::now();
        vadj.set_value(last * i / 19);
        const Gdk::Rectangle page = get_adjustment_page(*shown->scrolled.get_hadjustment(), vadj);
        ctx->save();
        ctx->translate(0, -page.get_y());
        shown->layout->paint_area(ctx, *page.gobj());
        ctx->restore();
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }

    std::shared_ptr<ViewCollection> view;
    std::unique_ptr<ScrolledGrid> shown;
};

// The plainest placing of the same sizes: rows of a fixed column count.
double reference_ns(const std::vector<Dimensions> &sizes) {
    std::vector<GdkRectangle> placed(sizes.size());
    const auto start = Clock::now();
    const int cols = 12;
    int x = 30, y = 16, row_height = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        placed[i] = GdkRectangle{x, y, sizes[i].width, sizes[i].height};
        row_height = std::max(row_height, sizes[i].height);
        x += sizes[i].width + 24;
        if ((i + 1) % cols == 0) {
            x = 30;
            y += row_height + 24;
            row_height = 0;
        }
    }
    benchmark::DoNotOptimize(placed.data());
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / sizes.size();
}

void BM_GridReflow(benchmark::State &state) {
    Grid small(10000), large(100000);
    const std::vector<Dimensions> small_sizes(10000, Dimensions(136, 124)), large_sizes(100000, Dimensions(136, 124));
    double best_small = 1e18, best_large = 1e18, ref_small = 1e18, ref_large = 1e18;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int round = 0; round < 3; ++round) {
            best_small = std::min(best_small, small.reflow_ns());
            best_large = std::min(best_large, large.reflow_ns());
            ref_small = std::min(ref_small, reference_ns(small_sizes));
            ref_large = std::min(ref_large, reference_ns(large_sizes));
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["growth"] = best_large / best_small;
    state.counters["reference_growth"] = ref_large / ref_small;
    state.counters["ns_per_item_10000"] = best_small;
    state.counters["ns_per_item_100000"] = best_large;
    state.SetLabel("reference: a plain placing loop over a std::vector");
}

void BM_GridScrollFrame(benchmark::State &state) {
    Grid small(10000), large(100000);
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, 1920, 1080);
    auto ctx = Cairo::Context::create(surface);
    double best_small = 1e18, best_large = 1e18;
    for (auto _ : state) {
        const auto start = Clock::now();
        // A frame waits on the X server too (the viewport draws the window at once
        // when it scrolls), whose turns on a busy machine come late: the two grids
        // take their frames in turn, so that both meet the same moments, and each
        // round of twenty frames apiece counts at its best of 8.
        for (int round = 0; round < 8; ++round) {
            double small_ns = 0, large_ns = 0;
            for (int i = 0; i < 20; ++i) {
                small_ns += small.frame_ns(ctx, i);
                large_ns += large.frame_ns(ctx, i);
            }
            best_small = std::min(best_small, small_ns / 20);
            best_large = std::min(best_large, large_ns / 20);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["growth"] = best_large / best_small;
    state.counters["us_per_frame_10000"] = best_small / 1000;
    state.counters["us_per_frame_100000"] = best_large / 1000;
}

} // namespace

BENCHMARK(BM_GridReflow)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridScrollFrame)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    // The settings stay out of the user's own.
    char folder[] = "/tmp/orvantello-bench-XXXXXX";
    if (g_mkdtemp(folder) == nullptr)
        return 1;
    g_setenv("XDG_CONFIG_HOME", folder, TRUE);
    g_setenv("HOME", folder, TRUE);
    Gio::init();
    Gtk::Main kit(argc, argv);
    const bool ran = benchsupport::run_specified_benchmarks(argc, argv);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return ran ? 0 : 1;
}
