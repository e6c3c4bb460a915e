// A saved search's test over every photo of the library, as an open saved-search
// page runs it at start and at every alteration.
//
// Catalogues of 10,000 and 100,000 photos: titles on half, 1,000 tags (each photo
// in one), 5,000 events (a tenth of them named), ratings and favourites spread
// over the photos. The search joins three conditions under "all": any text
// contains "sea", rating three and higher, favourite. `growth` is the cost per
// photo at 100,000 over that at 10,000 (goal at most 1.2). `ratio` is our cost at
// 100,000 over a plain loop over plain structs holding the same rows' fields
// (title, tag names, event name or an unnamed event's times, base name, rating,
// flag) that lower-cases and tests them the same way, formatting an unnamed
// event's times with the event name's date functions on each test (goal at most
// 2). Both lists of selected photos are checked equal first.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AppDirs.h"
#include "BenchSupport.h"
#include "Event.h"
#include "MimicManager.h"
#include "Orientation.h"
#include "Photo.h"
#include "Tag.h"
#include "VideoSupport.h"
#include "db/EventTable.h"
#include "db/PhotoTable.h"
#include "db/TagTable.h"
#include "db/VideoTable.h"
#include "photos/PhotoFileFormat.h"
#include "searches/SavedSearch.h"
#include "util/Time.h"

namespace {

constexpr int SMALL = 10000;
constexpr int LARGE = 100000;
constexpr int TAGS = 1000;
constexpr int EVENTS = 5000;
constexpr int ROUNDS = 5;
constexpr int64_t FIRST_TIME = 1600000000;

std::string bench_dir;

const std::string &dir() {
    if (bench_dir.empty()) {
        gchar *d = g_dir_make_tmp("orvantello-saved-search-bench-XXXXXX", nullptr);
        bench_dir = d;
        g_free(d);
        AppDirs::set_data_dir(bench_dir + "/data");
    }
    return bench_dir;
}

// Photo i: ten minutes after photo i - 1, in tag i % TAGS and in the event of
// its block of count / EVENTS photos.
int64_t exposure_of(int i) {
    return FIRST_TIME + static_cast<int64_t>(i) * 600;
}
std::optional<std::string> title_of(int i) {
    if (i % 2 != 0)
        return std::nullopt;
    return i % 20 == 0 ? "By the Sea " + std::to_string(i) : "Hills " + std::to_string(i);
}
std::string tag_name_of(int t) {
    return t % 10 == 0 ? "Seaside " + std::to_string(t) : "Tag " + std::to_string(t);
}
std::optional<std::string> event_name_of(int e) {
    if (e % 10 != 0)
        return std::nullopt;
    return e % 20 == 0 ? "Sea trip " + std::to_string(e) : "Mountains " + std::to_string(e);
}
Rating rating_of(int i) {
    return static_cast<Rating>(i % 7 - 1);
}
bool flagged_of(int i) {
    return i % 3 != 2;
}

// Makes the catalogue of count photos; its path.
std::string make_catalogue(int count) {
    const std::string path = dir() + "/photo-" + std::to_string(count) + ".db";
    DatabaseTable::init(path.c_str());
    PhotoTable *photos = PhotoTable::get_instance();
    VideoTable::get_instance();
    EventTable *events = EventTable::get_instance();
    TagTable *tags = TagTable::get_instance();
    DatabaseTable::begin_transaction();
    std::vector<std::vector<std::string>> tag_members(TAGS);
    const int per_event = count / EVENTS;
    EventID event;
    for (int i = 0; i < count; i++) {
        PhotoRow row;
        row.master.filepath = "/home/user/Pictures/IMG_" + std::to_string(i) + ".JPG";
        row.master.filesize = 4000000 + i;
        row.master.timestamp = 1700000000 + i;
        row.master.file_format = PhotoFileFormat::JFIF;
        row.master.dim = Dimensions(6000, 4000);
        row.master.original_orientation = Orientation::TOP_LEFT;
        row.orientation = Orientation::TOP_LEFT;
        row.exposure_time = exposure_of(i);
        row.import_id = ImportID(1650000000);
        row.md5 = "md5-" + std::to_string(i);
        row.title = title_of(i);
        row.rating = rating_of(i);
        photos->add(row);
        if (flagged_of(i))
            photos->replace_flags(row.photo_id, LibraryPhoto::FLAG_FLAGGED);
        const std::string source_id = PhotoID::upgrade_photo_id_to_source_id(row.photo_id);
        tag_members[static_cast<size_t>(i % TAGS)].push_back(source_id);
        if (i % per_event == 0) {
            event = events->create(source_id).event_id;
            if (std::optional<std::string> name = event_name_of(i / per_event))
                events->rename(event, name->c_str());
        }
        photos->set_event(row.photo_id, event);
    }
    for (int t = 0; t < TAGS; t++)
        tags->set_tagged_sources(tags->add(tag_name_of(t)).tag_id, tag_members[static_cast<size_t>(t)]);
    DatabaseTable::commit_transaction();
    DatabaseTable::checkpoint();
    DatabaseTable::terminate();
    return path;
}

void start_library(const std::string &path) {
    DatabaseTable::init(path.c_str());
    LibraryPhoto::init();
    video_global = VideoSourceCollection::create();
    MediaCollectionRegistry::init();
    MediaCollectionRegistry::get_instance()->register_collection(library_photo_global);
    MediaCollectionRegistry::get_instance()->register_collection(video_global);
    Event::init();
    Tag::init();
}

void drop_library() {
    tag_global.reset();
    event_global.reset();
    MediaCollectionRegistry::terminate();
    MediaCollectionRegistry::init();
    video_global.reset();
    library_photo_global.reset();
    library_photo_mimic_manager.reset();
    DatabaseTable::terminate();
    malloc_trim(0);
}

// What the plain loop looks at, one per photo.
struct PlainPhoto {
    int64_t id = 0;
    std::optional<std::string> title;
    std::vector<std::string> tags;
    bool has_event = false;
    std::optional<std::string> event_name;
    int64_t event_start = 0;
    int64_t event_end = 0;
    std::string basename;
    int rating = 0;
    bool flagged = false;
};

std::string lower(const std::string &text) {
    gchar *down = g_utf8_strdown(text.c_str(), -1);
    std::string result(down);
    g_free(down);
    return result;
}

bool contains(const std::optional<std::string> &haystack, const std::string &needle) {
    return haystack && !haystack->empty() && lower(*haystack).find(needle) != std::string::npos;
}

// An unnamed event's name from its times, as the event forms it.
std::string event_date_name(int64_t start_time, int64_t end_time) {
    const time_t start = static_cast<time_t>(start_time);
    const time_t end = static_cast<time_t>(end_time);
    struct tm start_tm = {}, end_tm = {};
    localtime_r(&start, &start_tm);
    localtime_r(&end, &end_tm);
    if (start_tm.tm_mday == end_tm.tm_mday && start_tm.tm_mon == end_tm.tm_mon)
        return format_local_date(start_tm);
    return format_local_datespan(start_tm, end_tm);
}

bool plain_test(const PlainPhoto &photo) {
    bool text = contains(photo.title, "sea");
    for (const std::string &tag : photo.tags)
        text |= contains(tag, "sea");
    if (photo.has_event)
        text |=
            contains(photo.event_name ? *photo.event_name : event_date_name(photo.event_start, photo.event_end), "sea");
    text |= contains(photo.basename, "sea");
    const bool rated = photo.rating >= 3;
    return text && rated && photo.flagged;
}

// The rows' fields in plain structs, in the order of the library's photos.
std::vector<PlainPhoto> plain_photos_of(int count, const std::vector<std::shared_ptr<LibraryPhoto>> &library) {
    const int per_event = count / EVENTS;
    std::vector<PlainPhoto> plain;
    plain.reserve(library.size());
    for (const auto &photo : library) {
        const int i = static_cast<int>(photo->get_photo_id().id - 1);
        PlainPhoto p;
        p.id = photo->get_photo_id().id;
        p.title = title_of(i);
        p.tags = {tag_name_of(i % TAGS)};
        p.has_event = true;
        p.event_name = event_name_of(i / per_event);
        p.event_start = exposure_of(i - i % per_event);
        p.event_end = exposure_of(i - i % per_event + per_event - 1);
        p.basename = "IMG_" + std::to_string(i) + ".JPG";
        p.rating = static_cast<int>(rating_of(i));
        p.flagged = flagged_of(i);
        plain.push_back(std::move(p));
    }
    return plain;
}

struct SizeCost {
    double ours_ns = 1e30;
    double plain_ns = 1e30;
};

// Loads the catalogue of count photos and keeps the best pass of each way.
SizeCost measure(int count, benchmark::State &state) {
    start_library(make_catalogue(count));
    std::vector<std::shared_ptr<LibraryPhoto>> library;
    for (const auto &object : library_photo_global->get_all())
        library.push_back(std::static_pointer_cast<LibraryPhoto>(object));
    const std::vector<PlainPhoto> plain = plain_photos_of(count, library);

    SavedSearchRow row;
    row.search_id = SavedSearchID(1);
    row.name = "Sea favourites";
    row.search_operator = SearchOperator::ALL;
    row.conditions = std::make_shared<const SearchConditionList>(SearchConditionList{
        SearchConditionText::create(SearchConditionSearchType::ANY_TEXT, std::string("sea"),
                                    SearchConditionTextContext::CONTAINS),
        SearchConditionRating::create(SearchConditionSearchType::RATING, Rating::THREE,
                                      SearchConditionRatingContext::AND_HIGHER),
        SearchConditionFlagged::create(SearchConditionSearchType::FLAG_STATE, SearchConditionFlaggedState::FLAGGED)});
    std::shared_ptr<SavedSearch> search = SavedSearch::create(row);

    std::vector<int64_t> ours_selected, plain_selected;
    for (const auto &photo : library)
        if (search->predicate(photo))
            ours_selected.push_back(photo->get_photo_id().id);
    for (const PlainPhoto &photo : plain)
        if (plain_test(photo))
            plain_selected.push_back(photo.id);
    if (ours_selected != plain_selected || ours_selected.empty()) {
        const std::string message = "the search and the plain loop selected different photos (" +
                                    std::to_string(ours_selected.size()) + " and " +
                                    std::to_string(plain_selected.size()) + ")";
        state.SkipWithError(message.c_str());
        drop_library();
        return {};
    }

    SizeCost best;
    for (int round = 0; round < ROUNDS; round++) {
        int hits = 0;
        auto start = std::chrono::steady_clock::now();
        for (const auto &photo : library)
            hits += search->predicate(photo) ? 1 : 0;
        best.ours_ns = std::min(best.ours_ns, benchsupport::ns_since(start) / count);
        start = std::chrono::steady_clock::now();
        for (const PlainPhoto &photo : plain)
            hits += plain_test(photo) ? 1 : 0;
        best.plain_ns = std::min(best.plain_ns, benchsupport::ns_since(start) / count);
        benchmark::DoNotOptimize(hits);
    }
    search.reset();
    library.clear();
    drop_library();
    return best;
}

void BM_SavedSearchPredicate(benchmark::State &state) {
    SizeCost small, large;
    for (auto _ : state) {
        const SizeCost s = measure(SMALL, state);
        const SizeCost l = measure(LARGE, state);
        small.ours_ns = std::min(small.ours_ns, s.ours_ns);
        small.plain_ns = std::min(small.plain_ns, s.plain_ns);
        large.ours_ns = std::min(large.ours_ns, l.ours_ns);
        large.plain_ns = std::min(large.plain_ns, l.plain_ns);
    }
    state.counters["growth"] = large.ours_ns / small.ours_ns;
    state.counters["ratio"] = large.ours_ns / large.plain_ns;
    state.counters["ratio_10k"] = small.ours_ns / small.plain_ns;
    state.counters["ns_per_photo_10k"] = small.ours_ns;
    state.counters["ns_per_photo_100k"] = large.ours_ns;
    state.counters["reference_ns_per_photo_10k"] = small.plain_ns;
    state.counters["reference_ns_per_photo_100k"] = large.plain_ns;
    state.SetLabel("saved_search_predicate per photo; reference: plain loop over plain structs of the same fields");
}
BENCHMARK(BM_SavedSearchPredicate)->Iterations(1)->Unit(benchmark::kMillisecond);

void remove_files() {
    if (bench_dir.empty())
        return;
    for (int count : {SMALL, LARGE})
        for (const char *suffix : {"", "-wal", "-shm"})
            g_remove((bench_dir + "/photo-" + std::to_string(count) + ".db" + suffix).c_str());
    for (const char *sub : {"/data/mimics", "/data"})
        g_rmdir((bench_dir + sub).c_str());
    g_rmdir(bench_dir.c_str());
}

} // namespace

int main(int argc, char **argv) {
    // Unnamed events are named by local dates: one zone for every run.
    setenv("TZ", "UTC", 1);
    tzset();
    return benchsupport::run_image_benchmarks(argc, argv, remove_files);
}
