// Stepping to the next photo on the library's photo page, what the user waits for:
// the program (startup::main, a fresh child process under the virtual display)
// over 14 photos of 24 megapixels shows the newest on its photo page, and the
// "next photo" key (Right) is given to the window; the time runs from the key
// until the page's canvas painted the next photo at the page's display size (the
// image its cache holds, not the preview shown meanwhile). Read ahead: the page
// had read the next photo ahead and every read had settled; not read ahead: the
// next photo was dropped from the page's cache just before the key, so that it is
// read then (the same step the page takes when the user steps faster than its
// reads). Goal: `ratio`, the best read-ahead step over the best step without, at
// most 0.25. Six steps of each kind, alternating.
#include <benchmark/benchmark.h>

#include <gtkmm/window.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "PhotoPage.h"
#include "PixbufCache.h"
#include "ProgramBench.h"
#include "core/DataView.h"
#include "core/ViewCollection.h"

namespace {

using programbench::Values;

constexpr int PHOTOS = 14;
constexpr int ROUNDS = 6;
const Dimensions PHOTO_SIZE(6000, 4000);

int child_setup(const std::string &data_dir, const std::string &file, const std::string &folder) {
    programbench::open_catalogue(data_dir);
    programbench::add_photos_over(file, PHOTO_SIZE, folder, PHOTOS);
    programbench::store_thumbnails_of_newest(PHOTOS);
    programbench::report({{"photos", PHOTOS}});
}

// What a step waits for and what it measured.
struct Stepping {
    LibraryPhotoPage *page = nullptr;
    std::shared_ptr<Photo> target;
    gint64 key_us = 0;
    bool waiting = false;
    std::vector<double> read_ahead_ms;
    std::vector<double> not_read_ahead_ms;
    std::vector<double> *into = nullptr;
};

// The photo after the shown one in the page's view, or none.
std::shared_ptr<Photo> next_of(LibraryPhotoPage &page) {
    std::shared_ptr<DataSource> next, previous;
    if (!page.get_photo() || !page.get_view()->get_immediate_neighbors(page.get_photo(), next, previous, "thumb"))
        return nullptr;
    return std::dynamic_pointer_cast<Photo>(next);
}

// True when the page shows its photo at display size and has read the next one
// ahead, with no read of either in flight.
bool settled(LibraryPhotoPage &page) {
    const std::shared_ptr<PixbufCache> &cache = page.get_cache();
    const std::shared_ptr<Photo> photo = page.get_photo();
    const std::shared_ptr<Photo> next = next_of(page);
    if (!cache || !photo || !next || page.is_pixbuf_dirty())
        return false;
    for (const std::shared_ptr<Photo> &one : {photo, next})
        if (!cache->is_cached(one) || cache->is_in_flight(one))
            return false;
    return page.get_unscaled_pixbuf() == cache->get_ready_pixbuf(photo);
}

int child_measure(const std::string &data_dir) {
    programbench::set_deadline(300, "photo page steps");
    auto *script = new programbench::Script();
    auto *stepping = new Stepping();
    programbench::when_grid_painted([script, stepping] {
        LibraryWindow *window = LibraryWindow::get_app();
        Page *library = window->get_library_page();
        auto *grid = dynamic_cast<CheckerboardPage *>(library);
        if (!grid || grid->get_view()->get_count() != PHOTOS)
            programbench::fail("the Library page does not show the photos");
        std::shared_ptr<DataView> view = grid->get_view()->get_first();
        auto first = view ? std::dynamic_pointer_cast<Photo>(view->get_source()) : nullptr;
        window->switch_to_photo_page(library, first);
        stepping->page = window->get_photo_page();
        programbench::watch_paints(stepping->page->get_canvas(), [stepping] {
            LibraryPhotoPage &page = *stepping->page;
            if (stepping->waiting && page.get_photo() == stepping->target && page.get_cache() &&
                page.get_unscaled_pixbuf() &&
                page.get_unscaled_pixbuf() == page.get_cache()->get_ready_pixbuf(stepping->target)) {
                stepping->waiting = false;
                stepping->into->push_back(programbench::seconds_since(stepping->key_us) * 1e3);
            }
        });
        script->start();
    });
    for (int round = 0; round < ROUNDS; round++) {
        for (bool ahead : {true, false}) {
            script->then([stepping] { return stepping->page && !stepping->waiting && settled(*stepping->page); },
                         [stepping, ahead] {
                             LibraryPhotoPage &page = *stepping->page;
                             stepping->target = next_of(page);
                             if (!stepping->target)
                                 programbench::fail("no next photo");
                             if (ahead && !page.get_cache()->get_ready_pixbuf(stepping->target))
                                 programbench::fail("the next photo was not read ahead");
                             if (!ahead)
                                 page.get_cache()->drop(stepping->target);
                             stepping->into = ahead ? &stepping->read_ahead_ms : &stepping->not_read_ahead_ms;
                             stepping->waiting = true;
                             stepping->key_us = g_get_monotonic_time();
                             programbench::send_key(*LibraryWindow::get_app(), GDK_Right);
                         });
        }
    }
    script->then([stepping] { return !stepping->waiting; },
                 [stepping] {
                     Values values;
                     for (int i = 0; i < ROUNDS; i++) {
                         values["ahead" + std::to_string(i)] = stepping->read_ahead_ms.at(i);
                         values["fresh" + std::to_string(i)] = stepping->not_read_ahead_ms.at(i);
                     }
                     programbench::report(values);
                 });
    programbench::run_program(data_dir);
    programbench::fail("the program ended before the steps");
}

void BM_NextPhotoReadAheadOnThePage(benchmark::State &state) {
    const std::string data_dir = programbench::make_dir("page-data");
    const std::string folder = programbench::make_dir("page-photos");
    const std::string file = benchsupport::make_photo_like_jpeg("orvantello-page-bench", 6000, 4000);
    try {
        programbench::run_child("setup", {data_dir, file, folder});
        double best_ahead = 1e30, best_fresh = 1e30;
        for (auto _ : state) {
            const Values steps = programbench::run_child("measure", {data_dir});
            for (int i = 0; i < ROUNDS; i++) {
                best_ahead = std::min(best_ahead, steps.at("ahead" + std::to_string(i)));
                best_fresh = std::min(best_fresh, steps.at("fresh" + std::to_string(i)));
            }
        }
        state.counters["ratio"] = best_ahead / best_fresh;
        state.counters["read_ahead_ms"] = best_ahead;
        state.counters["not_read_ahead_ms"] = best_fresh;
        state.counters["goal"] = 0.25;
        state.SetLabel("key to painted on the photo page: read ahead / not read ahead (the next photo dropped)");
    } catch (const std::exception &error) {
        state.SkipWithError(error.what());
    }
    g_remove(file.c_str());
    programbench::remove_tree(folder);
    programbench::remove_tree(data_dir);
}
BENCHMARK(BM_NextPhotoReadAheadOnThePage)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    const std::string mode = programbench::child_mode(argc, argv);
    if (mode == "setup" && argc >= 5)
        return child_setup(argv[2], argv[3], argv[4]);
    if (mode == "measure" && argc >= 3)
        return child_measure(argv[2]);
    if (!mode.empty())
        return 2;
    return programbench::run_parent(argc, argv);
}
