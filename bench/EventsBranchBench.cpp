// The events section at start-up: events_branch_new over the whole library and
// its graft into a shown sidebar tree, as the library window does, under a
// virtual X display.
//
// Catalogues of 10,000 photos in 500 events and of 100,000 photos in 5,000
// events, both over the same 20 years: twenty photos an event, every fiftieth
// event undated, every tenth named. They load through the units (photos, events,
// tags, albums), then the branch is built and grafted and the display is brought
// up to date. `growth` is the cost per event at 5,000 over that at 500 (goal at
// most 1.3; a quadratic filing would give about 10).
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>
#include <malloc.h>

#include <map>
#include <stdexcept>
#include <string>

#include <giomm/init.h>
#include <glibmm/init.h>

#include "Album.h"
#include "AppDirs.h"
#include "BenchSupport.h"
#include "Event.h"
#include "MimicManager.h"
#include "Orientation.h"
#include "Photo.h"
#include "Resources.h"
#include "Tag.h"
#include "VideoSupport.h"
#include "db/EventTable.h"
#include "db/PhotoTable.h"
#include "db/VideoTable.h"
#include "events/EventsBranch.h"
#include "photos/PhotoFileFormat.h"
#include "sidebar/Tree.h"

namespace {

using benchsupport::seconds_of;

constexpr int PHOTOS_PER_EVENT = 20;
constexpr int64_t FIRST_DAY = 946684800; // 2000-01-01
constexpr int64_t SPAN = 20LL * 365 * 86400;

std::string bench_dir;

const std::string &dir() {
    if (bench_dir.empty()) {
        gchar *d = g_dir_make_tmp("orvantello-events-branch-bench-XXXXXX", nullptr);
        bench_dir = d;
        g_free(d);
        AppDirs::set_data_dir(bench_dir + "/data");
        g_setenv("XDG_CONFIG_HOME", (bench_dir + "/config").c_str(), TRUE);
    }
    return bench_dir;
}

std::map<int, std::string> catalogues;

const std::string &catalogue_with(int events) {
    if (auto it = catalogues.find(events); it != catalogues.end())
        return it->second;
    const std::string path = dir() + "/photo-" + std::to_string(events) + ".db";
    DatabaseTable::init(path.c_str());
    PhotoTable *photos = PhotoTable::get_instance();
    VideoTable::get_instance();
    DatabaseTable::begin_transaction();
    for (int e = 0; e < events; e++) {
        const bool undated = e % 50 == 49;
        const int64_t start = FIRST_DAY + SPAN * e / events;
        EventID event;
        for (int p = 0; p < PHOTOS_PER_EVENT; p++) {
            const int i = e * PHOTOS_PER_EVENT + p;
            PhotoRow row;
            row.master.filepath = "/home/user/Pictures/IMG_" + std::to_string(i) + ".JPG";
            row.master.filesize = 4000000 + i;
            row.master.timestamp = 1700000000 + i;
            row.master.file_format = PhotoFileFormat::JFIF;
            row.master.dim = Dimensions(6000, 4000);
            row.master.original_orientation = Orientation::TOP_LEFT;
            row.orientation = Orientation::TOP_LEFT;
            row.exposure_time = undated ? 0 : start + p * 600;
            row.import_id = ImportID(1650000000);
            row.md5 = "md5-" + std::to_string(i);
            photos->add(row);
            if (p == 0) {
                event =
                    EventTable::get_instance()->create(PhotoID::upgrade_photo_id_to_source_id(row.photo_id)).event_id;
                if (e % 10 == 0)
                    EventTable::get_instance()->rename(event, ("Trip " + std::to_string(e)).c_str());
            }
            photos->set_event(row.photo_id, event);
        }
    }
    DatabaseTable::commit_transaction();
    DatabaseTable::checkpoint();
    DatabaseTable::terminate();
    return catalogues[events] = path;
}

void pump() {
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

// Loads the catalogue through the units, then times the branch's making and
// its graft into a shown tree; seconds.
double round_of(int events) {
    DatabaseTable::init(catalogue_with(events).c_str());
    LibraryPhoto::init();
    video_global = VideoSourceCollection::create();
    MediaCollectionRegistry::init();
    MediaCollectionRegistry::get_instance()->register_collection(library_photo_global);
    MediaCollectionRegistry::get_instance()->register_collection(video_global);
    Event::init();
    Tag::init();
    Album::init();
    if (event_global->get_count() != events)
        throw std::runtime_error("the start lost events");

    Gtk::Window window;
    window.set_default_size(300, 700);
    Gtk::ScrolledWindow scrolled;
    std::unique_ptr<SidebarTree> tree = SidebarTree::create({}, Gdk::ACTION_COPY, nullptr);
    scrolled.add(*tree);
    window.add(scrolled);
    window.show_all();
    pump();

    std::shared_ptr<EventsBranch> branch;
    const double seconds = seconds_of([&] {
        branch = EventsBranch::create();
        tree->graft(branch, 0);
        pump();
    });
    tree->prune(branch);
    branch.reset();
    scrolled.remove();

    album_global.reset();
    tag_global.reset();
    event_global.reset();
    MediaCollectionRegistry::terminate();
    video_global.reset();
    library_photo_global.reset();
    library_photo_mimic_manager.reset();
    DatabaseTable::terminate();
    malloc_trim(0);
    return seconds;
}

bool init_display() {
    static bool ok = [] {
        Glib::init();
        Gio::init();
        if (!gtk_init_check(nullptr, nullptr))
            return false;
        Gtk::Main::init_gtkmm_internals();
        dir();
        AppDirs::init(ORVANTELLO_BUILD_DIR "/orvantello");
        Resources::init();
        EventsBranch::init();
        return true;
    }();
    return ok;
}

void BM_EventsBranchNewAndGraft(benchmark::State &state) {
    if (!init_display()) {
        state.SkipWithError("needs a display");
        return;
    }
    double small = 1e30, large = 1e30;
    for (auto _ : state) {
        small = std::min(small, round_of(500));
        large = std::min(large, round_of(5000));
    }
    state.counters["growth"] = (large / 5000) / (small / 500);
    state.counters["us_per_event_5000"] = large / 5000 * 1e6;
    state.counters["us_per_event_500"] = small / 500 * 1e6;
    state.SetLabel("events_branch_new and its graft: cost per event at 5,000 over 500");
}
BENCHMARK(BM_EventsBranchNewAndGraft)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
