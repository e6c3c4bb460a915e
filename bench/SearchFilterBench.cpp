// A refresh of the search filter over view collections of 10,000 and 100,000
// library photos, with a two-word text whose first word every file name holds and
// whose second word only the recognised text or the name of a person on a few
// photos matches; and the same substring tests and set look-ups in a plain loop.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <chrono>
#include <string>
#include <unordered_set>
#include <vector>

#include "AppDirs.h"
#include "BenchSupport.h"
#include "Photo.h"
#include "SearchFilter.h"
#include "core/ViewCollection.h"
#include "core/ViewTypes.h"
#include "db/FaceDetectionTable.h"
#include "db/OcrLineTable.h"
#include "db/PersonTable.h"
#include "db/PhotoTable.h"
#include "photos/PhotoFileFormat.h"

namespace {

// Builds one temporary catalogue on first use, puts its photos into two view collections and
// compares the filter with a hand-written loop over the same photos. library() fills the tables,
// loads the photos and keeps views, keywords and ids in one order. BM_FilterRefresh takes turns
// between refresh() and plain_loop() at both sizes, keeps the best time of each and then checks
// how many views are shown. remove_catalogue(), handed to the runner in main, closes the database
// and deletes its files.
constexpr int LARGE = 100000;
constexpr int SMALL = 10000;
const char *const TEXT = "img zebra";

// Stays empty until library() has run, which tells remove_catalogue() whether there is anything to
// delete.
std::string bench_dir;

class PageFilter : public DefaultSearchViewFilter {
public:
    static std::shared_ptr<PageFilter> create() { return std::shared_ptr<PageFilter>(new PageFilter()); }
    SearchFilterCriteria get_criteria() override { return SearchFilterCriteria::ALL; }
};

struct Library {
    std::shared_ptr<ViewCollection> small;
    std::shared_ptr<ViewCollection> large;
    // What the plain loop looks at: each photo's keywords and id.
    std::vector<std::string> keywords;
    // Runs parallel to keywords: element i of both belongs to the i-th photo added to the large
    // collection, and the first SMALL elements cover the photos of the small one.
    std::vector<int64_t> ids;
};

// Every 100th photo has "zebra" in its recognised text, every 100th (offset by
// 50) a person of that name on it.
Library &library() {
    static Library *lib = nullptr;
    if (lib != nullptr)
        return *lib;
    // Held by a plain static pointer, so no destructor runs at exit, after remove_catalogue() has
    // closed the database.
    lib = new Library();
    gchar *d = g_dir_make_tmp("orvantello-filter-bench-XXXXXX", nullptr);
    bench_dir = d;
    g_free(d);
    AppDirs::set_data_dir(bench_dir + "/data");
    DatabaseTable::init((bench_dir + "/photo.db").c_str());
    PhotoTable *table = PhotoTable::get_instance();
    const int64_t person = PersonTable::get_instance()->create_person(std::string("Zebra Keeper"));
    // One transaction around all the inserts spares a commit for each of the 100,000 photos.
    DatabaseTable::begin_transaction();
    for (int i = 0; i < LARGE; i++) {
        PhotoRow row;
        row.master.filepath =
            "/home/user/Pictures/2024/" + std::to_string(i % 12 + 1) + "/IMG_" + std::to_string(i) + ".JPG";
        row.master.filesize = 4000000 + i;
        row.master.timestamp = 1700000000 + i;
        row.master.file_format = PhotoFileFormat::JFIF;
        row.master.dim = Dimensions(6000, 4000);
        row.exposure_time = 1600000000 + i;
        row.import_id = ImportID(1650000000);
        if (i % 10 == 0)
            row.title = "A day at the harbour";
        const PhotoID id = table->add(row);
        if (i % 100 == 0) {
            auto line = OcrLineRow::create();
            line->text = "Zebra crossing ahead";
            OcrLineTable::get_instance()->replace_for_photo(id, {line});
        } else if (i % 100 == 50) {
            // Photo 50, 150, 250 and so on get a face tied to the person. The embedding has length
            // 1 (0.36 + 0.64).
            auto face = FaceDetectionRow::create();
            face->photo_id = id.id;
            face->person_id = person;
            face->w = face->h = 0.25;
            face->embedding = {0.6, 0.8};
            FaceDetectionTable::get_instance()->replace_auto_for_photo(id, {face});
        }
    }
    DatabaseTable::commit_transaction();
    // Has to follow the inserts: the loop below reads the photos from library_photo_global, and
    // nothing here adds them to it by hand.
    LibraryPhoto::init();

    DataObjectList small_views, large_views;
    for (const auto &object : library_photo_global->get_all()) {
        auto photo = std::static_pointer_cast<LibraryPhoto>(object);
        std::shared_ptr<DataView> view = ThumbnailView::create(photo);
        large_views.push_back(view);
        // The small collection gets views of its own for the first 10,000 photos, so the two
        // collections share photos but no view objects.
        if (static_cast<int>(small_views.size()) < SMALL)
            small_views.push_back(ThumbnailView::create(photo));
        lib->keywords.push_back(photo->get_indexable_keywords().value_or(""));
        lib->ids.push_back(photo->get_photo_id().id);
    }
    lib->small = ViewCollection::create("small");
    lib->small->add_many(small_views);
    lib->large = ViewCollection::create("large");
    lib->large->add_many(large_views);
    return *lib;
}

// One refresh: the text set again (which empties the word caches) and every view
// filtered anew.
double refresh(int count, const std::shared_ptr<PageFilter> &filter) {
    // Setting the text stays outside the clock; only the work set off by the signal is timed.
    filter->set_search_filter(std::string(TEXT));
    const auto start = std::chrono::steady_clock::now();
    filter->signal_refresh().emit();
    return benchsupport::ns_since(start) / count;
}

// The same tests by hand: both substring tests, then the two id sets.
double plain_loop(int count, const std::unordered_set<int64_t> &ocr, const std::unordered_set<int64_t> &persons) {
    Library &lib = library();
    int visible = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; i++) {
        const std::string &keywords = lib.keywords[i];
        // This find is case-sensitive, so the loop counts on keywords that are already in lower
        // case, although the file names hold "IMG".
        if (keywords.find("img") == std::string::npos)
            continue;
        // Stops at the first hit: a photo with the recognised text costs one set look-up, while
        // one with only the person on it needs both.
        if (keywords.find("zebra") != std::string::npos || ocr.contains(lib.ids[i]) || persons.contains(lib.ids[i]))
            visible++;
    }
    // Makes the count look used, so the compiler can't drop the loop that produces it.
    benchmark::DoNotOptimize(visible);
    return benchsupport::ns_since(start) / count;
}

void BM_FilterRefresh(benchmark::State &state) {
    Library &lib = library();
    // One filter for each collection, so that a refresh signal sent for one size doesn't add the
    // other collection's work to its time.
    auto small_filter = PageFilter::create();
    auto large_filter = PageFilter::create();
    lib.small->install_view_filter(small_filter);
    lib.large->install_view_filter(large_filter);
    // The id sets are fetched before any timing, so the plain loop's figures hold no database
    // queries.
    const std::unordered_set<int64_t> ocr = OcrLineTable::get_instance()->search("zebra");
    const std::vector<int64_t> person_ids = PersonTable::get_instance()->search_photos("zebra");
    const std::unordered_set<int64_t> persons(person_ids.begin(), person_ids.end());

    // Start values far above any real time, so the first round always replaces them. With 3
    // iterations of 3 rounds, each ends as the lowest of 9 measurements, which keeps chance delays
    // out of the ratios.
    double small_best = 1e30, large_best = 1e30, small_plain = 1e30, large_plain = 1e30;
    for (auto _ : state) {
        for (int round = 0; round < 3; round++) {
            small_best = std::min(small_best, refresh(SMALL, small_filter));
            large_best = std::min(large_best, refresh(LARGE, large_filter));
            small_plain = std::min(small_plain, plain_loop(SMALL, ocr, persons));
            large_plain = std::min(large_plain, plain_loop(LARGE, ocr, persons));
        }
    }
    // Two photos in every hundred match, one by text and one by person: 100,000 / 50 = 2,000. Any
    // other count means the timed filter did different work from the plain loop.
    if (lib.large->get_count() != LARGE / 50)
        state.SkipWithError("the filter did not show the photos the words find");
    // Both times are already per view, so 1 means cost in step with the size; 300 ns against 200
    // ns would give 1.5.
    state.counters["growth"] = large_best / small_best;
    state.counters["reference_growth"] = large_plain / small_plain;
    state.counters["ns_per_view_10k"] = small_best;
    state.counters["ns_per_view_100k"] = large_best;
    state.counters["reference_ns_per_view_10k"] = small_plain;
    state.counters["reference_ns_per_view_100k"] = large_plain;
    state.SetLabel("growth of one refresh per view from 10,000 to 100,000 views");
}

BENCHMARK(BM_FilterRefresh)->Iterations(3)->Unit(benchmark::kMillisecond);

void remove_catalogue() {
    if (bench_dir.empty())
        return;
    // The database is closed before its files are removed; "-wal" and "-shm" are the side files
    // SQLite keeps next to a database.
    DatabaseTable::terminate();
    for (const char *suffix : {"", "-wal", "-shm"})
        g_remove((bench_dir + "/photo.db" + suffix).c_str());
    // g_rmdir removes only empty directories, so the inner one goes first and bench_dir last.
    for (const char *sub : {"/data/mimics", "/data"})
        g_rmdir((bench_dir + sub).c_str());
    g_rmdir(bench_dir.c_str());
}

} // namespace

int main(int argc, char **argv) {
    return benchsupport::run_image_benchmarks(argc, argv, remove_catalogue);
}
