// Events, tags and albums at scale.
//
// Generation: event_generate_many_events in the import's frame (a transaction on
// all media collections, event_global and tag_global frozen, then thawed and
// committed) over 10,000 and 100,000 photos in id order, ten an hour over n/100
// days, against a fresh candidate collection. `growth` is the cost per photo at
// 100,000 over that at 10,000 (goal at most 1.3; visiting every candidate would
// give about 10).
//
// Start: Event::init, Tag::init and Album::init over catalogues of 10,000 and
// 100,000 photos with events, tags and memberships in proportion (an event and a
// tag per 100 photos, an album per 1,000 with 100 members). `growth` is the cost
// per photo at 100,000 over that at 10,000 (goal at most 1.3).
#include <benchmark/benchmark.h>
#include <glib.h>
#include <malloc.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "Album.h"
#include "AppDirs.h"
#include "BenchSupport.h"
#include "Event.h"
#include "MimicManager.h"
#include "Orientation.h"
#include "Photo.h"
#include "Tag.h"
#include "VideoSupport.h"
#include "core/ViewCollection.h"
#include "db/AlbumTable.h"
#include "db/EventTable.h"
#include "db/PhotoTable.h"
#include "db/TagTable.h"
#include "db/VideoTable.h"
#include "photos/PhotoFileFormat.h"

namespace {

using benchsupport::seconds_of;

// Base of the exposure times that row_for spreads out, a count of seconds.
constexpr int64_t FIRST_DAY = 1600000000;

// Stays empty until dir() first runs, and that emptiness is what tells dir() to create the
// directory.
std::string bench_dir;

// Creates the directory on the first call and returns the same one afterwards. The data directory
// is set in the same step, so each path built through dir() comes after AppDirs has been pointed
// away from its default.
const std::string &dir() {
    if (bench_dir.empty()) {
        gchar *d = g_dir_make_tmp("orvantello-container-bench-XXXXXX", nullptr);
        bench_dir = d;
        g_free(d);
        AppDirs::set_data_dir(bench_dir + "/data");
    }
    return bench_dir;
}

// Photo i depends on i alone, so a catalogue of a given size has the same rows in each run. The
// last photo of a hundred lies 99 * 360 = 35,640 s after the first and the next hundred starts at
// 86,400 s, which leaves a gap of 50,760 s between days. With i = 250 the offset is 2 * 86400 + 50
// * 360 = 190,800 s.
PhotoRow row_for(int i) {
    PhotoRow row;
    row.master.filepath = "/home/user/Pictures/IMG_" + std::to_string(i) + ".JPG";
    row.master.filesize = 4000000 + i;
    row.master.timestamp = 1700000000 + i;
    row.master.file_format = PhotoFileFormat::JFIF;
    row.master.dim = Dimensions(6000, 4000);
    row.master.original_orientation = Orientation::TOP_LEFT;
    row.orientation = Orientation::TOP_LEFT;
    // Ten an hour, a hundred a day.
    row.exposure_time = FIRST_DAY + (i / 100) * 86400 + (i % 100) * 360;
    row.import_id = ImportID(1650000000);
    row.md5 = "md5-" + std::to_string(i);
    return row;
}

// One catalogue per size and kind, filled once.
std::map<std::string, std::string> catalogues;

// Opens and terminates DatabaseTable itself while filling, so call it only when no catalogue is
// open. The key is the count, with "c" for the kind with containers: "10000" and "10000c" are
// separate files. The returned reference stays valid as more catalogues are added, because a
// std::map does not move its elements.
const std::string &catalogue_with(int count, bool containers) {
    const std::string key = std::to_string(count) + (containers ? "c" : "");
    if (auto it = catalogues.find(key); it != catalogues.end())
        return it->second;
    const std::string path = dir() + "/photo-" + key + ".db";
    DatabaseTable::init(path.c_str());
    PhotoTable *photos = PhotoTable::get_instance();
    VideoTable::get_instance();
    // One transaction spans the whole fill, so 100,000 photos do not cost a commit each.
    DatabaseTable::begin_transaction();
    std::vector<std::string> ids;
    for (int i = 0; i < count; i++) {
        PhotoRow row = row_for(i);
        photos->add(row);
        ids.push_back(PhotoID::upgrade_photo_id_to_source_id(row.photo_id));
        if (!containers)
            continue;
        if (i % 100 == 0) {
            const EventID event = EventTable::get_instance()->create(ids.back()).event_id;
            TagRow tag = TagTable::get_instance()->add("tag " + std::to_string(i / 100));
            std::vector<std::string> members;
            // Member ids are worked out from the first photo of the hundred, ahead of the rows
            // that will bear them: at i = 200 with photo id 201 they run from 201 to 300. This
            // needs photo ids to be handed out consecutively.
            for (int j = i; j < i + 100 && j < count; ++j)
                members.push_back(PhotoID::upgrade_photo_id_to_source_id(PhotoID(row.photo_id.id + (j - i))));
            TagTable::get_instance()->set_tagged_sources(tag.tag_id, members);
            for (int j = 0; j < 100; ++j)
                photos->set_event(PhotoID(row.photo_id.id + j), event);
            // Nested in the block for each hundred, so the album reuses the member list just built
            // for the tag: at i = 3000, "album 3" gets the same 100 photos as "tag 30".
            if (i % 1000 == 0) {
                const AlbumID album = AlbumTable::get_instance()->add("album " + std::to_string(i / 1000)).album_id;
                for (const std::string &member : members)
                    AlbumTable::get_instance()->add_source(album, member);
            }
        }
    }
    DatabaseTable::commit_transaction();
    // generate_round copies the .db file alone, so the committed rows must have reached it; rows
    // still in a log beside it would be missing from the copy.
    DatabaseTable::checkpoint();
    DatabaseTable::terminate();
    return catalogues[key] = path;
}

// Both media collections must exist before they are registered, and the registry before it is
// asked for. Event::init, Tag::init and Album::init come after this in both rounds.
void start_media() {
    LibraryPhoto::init();
    video_global = VideoSourceCollection::create();
    MediaCollectionRegistry::init();
    MediaCollectionRegistry::get_instance()->register_collection(library_photo_global);
    MediaCollectionRegistry::get_instance()->register_collection(video_global);
}

// Takes down what a round built, containers before the media they refer to, so that the next round
// starts with no collection left over. The database must still be open; both rounds terminate it
// afterwards.
void drop_library() {
    album_global.reset();
    tag_global.reset();
    event_global.reset();
    MediaCollectionRegistry::terminate();
    MediaCollectionRegistry::init();
    video_global.reset();
    library_photo_global.reset();
    library_photo_mimic_manager.reset();
    // Hands freed heap pages back to the system, so a round at 10,000 does not start on the heap
    // left by one at 100,000.
    malloc_trim(0);
}

// One import's generation over a fresh copy of the catalogue; seconds.
double generate_round(int count) {
    // Generation writes events, so it runs on a copy that each round overwrites; the cached
    // catalogue stays without events and can serve the next round.
    const std::string copy = dir() + "/generate.db";
    {
        Glib::RefPtr<Gio::File> from = Gio::File::create_for_path(catalogue_with(count, false));
        from->copy(Gio::File::create_for_path(copy), Gio::FILE_COPY_OVERWRITE);
    }
    DatabaseTable::init(copy.c_str());
    start_media();
    Event::init();
    Tag::init();
    Album::init();

    MediaSourceList media;
    media.reserve(count);
    // Relies on the ids of a fresh catalogue being 1 to count. Id order is also exposure order
    // here, as row_for's times rise with i.
    for (int i = 1; i <= count; ++i)
        media.push_back(library_photo_global->fetch(PhotoID(i)));
    std::shared_ptr<ViewCollection> roll = ViewCollection::create("BatchImportRoll generated events");

    // The thaws and the commit are inside the timed part, so work put off by the freeze or the
    // transaction still counts.
    const double seconds = seconds_of([&] {
        std::shared_ptr<MediaCollectionRegistry> registry = MediaCollectionRegistry::get_instance();
        registry->begin_transaction_on_all();
        event_global->freeze_notifications();
        tag_global->freeze_notifications();
        Event::generate_many_events(media, roll);
        tag_global->thaw_notifications();
        event_global->thaw_notifications();
        registry->commit_transaction_on_all();
    });
    // One event per day of 100 photos: 100 at 10,000 and 1,000 at 100,000. A generation that
    // skipped work would otherwise pass for a fast one.
    if (event_global->get_count() != count / 100)
        throw std::runtime_error("generation made " + std::to_string(event_global->get_count()) + " events");
    // The view and the photo list are let go first, so they do not keep objects alive past their
    // collections.
    roll.reset();
    media.clear();
    drop_library();
    DatabaseTable::terminate();
    return seconds;
}

// Each size keeps its best round, which damps disturbance from other processes. With 0.05 s at
// 10,000 (5 us a photo) and 0.6 s at 100,000 (6 us), growth is 1.2.
void BM_EventGenerateManyEvents(benchmark::State &state) {
    double small = 1e30;
    double large = 1e30;
    for (auto _ : state) {
        small = std::min(small, generate_round(10000));
        large = std::min(large, generate_round(100000));
    }
    state.counters["growth"] = (large / 100000) / (small / 10000);
    state.counters["us_per_photo_100k"] = large / 100000 * 1e6;
    state.counters["us_per_photo_10k"] = small / 10000 * 1e6;
    state.SetLabel("cost per photo at 100,000 over 10,000");
}
// The benchmark's own time also covers copying and loading the catalogue; the counters hold only
// the generation.
BENCHMARK(BM_EventGenerateManyEvents)->Unit(benchmark::kMillisecond)->Iterations(3);

// Best seconds per phase, starting at 1e30 so that the first round replaces them. Each phase keeps
// its own minimum, so total() may join figures from different rounds and be lower than any single
// round.
struct StartCost {
    double events = 1e30;
    double tags = 1e30;
    double albums = 1e30;
    double total() const { return events + tags + albums; }
};

// Lowers the figures in best where this round was faster. The photos are loaded by start_media
// before the clock starts, and the catalogue is opened directly, without a copy.
void start_round(int count, StartCost &best) {
    DatabaseTable::init(catalogue_with(count, true).c_str());
    start_media();
    best.events = std::min(best.events, seconds_of([] { Event::init(); }));
    best.tags = std::min(best.tags, seconds_of([] { Tag::init(); }));
    best.albums = std::min(best.albums, seconds_of([] { Album::init(); }));
    if (event_global->get_count() != count / 100 || tag_global->get_count() != count / 100)
        throw std::runtime_error("the start lost events or tags");
    drop_library();
    DatabaseTable::terminate();
}

void BM_ContainerStart(benchmark::State &state) {
    StartCost small;
    StartCost large;
    for (auto _ : state) {
        start_round(10000, small);
        start_round(100000, large);
    }
    // Taken from the summed phases, so the slowest phase weighs most; the three counters below
    // show which one grows.
    state.counters["growth"] = (large.total() / 100000) / (small.total() / 10000);
    state.counters["events_growth"] = (large.events / 100000) / (small.events / 10000);
    state.counters["tags_growth"] = (large.tags / 100000) / (small.tags / 10000);
    state.counters["albums_growth"] = (large.albums / 100000) / (small.albums / 10000);
    state.counters["us_per_photo_100k"] = large.total() / 100000 * 1e6;
    state.counters["us_per_photo_10k"] = small.total() / 10000 * 1e6;
    state.SetLabel("event_init, tag_init, album_init: cost per photo at 100,000 over 10,000");
}
BENCHMARK(BM_ContainerStart)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv) {
    return benchsupport::run_catalogue_benchmarks(argc, argv);
}
