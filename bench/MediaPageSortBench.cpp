// Changing the sort of a large page: the exposure-date comparator installed on a
// view collection of 100,000 photo thumbnails, a third of which share one date
// (so the file-name tie rule decides their order). The reference is a
// std::stable_sort of the same items by the same rule (date, then the file-name
// collation key, then the id) with each collation key computed once. Both orders
// are checked to be identical before timing. Goal: `ratio` at most 2.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "AppDirs.h"
#include "BenchSupport.h"
#include "MediaDataRepresentation.h"
#include "Orientation.h"
#include "Photo.h"
#include "Thumbnail.h"
#include "core/ViewCollection.h"
#include "photos/PhotoFileFormat.h"
#include <glib/gstdio.h>

namespace {

// The shared date falls on the indexes 0, 3, ..., 99,999, so 33,334 photos tie on it and are
// ordered by name and id.
constexpr int COUNT = 100000;
constexpr int64_t SHARED_DATE = 1700000000;

// One row of the reference. It holds the same thumbnail pointer as the collection, so the two
// orders can be compared by identity rather than by value.
struct Item {
    int64_t exposure;
    std::string key;
    int64_t id;
    std::shared_ptr<DataObject> view;
};

// Lower-casing first gives IMG_7.JPG and img_7.JPG one key, and the file-name collation puts img_9
// before img_10. Both GLib strings are newly allocated, so the result is copied before they are
// freed.
std::string collation_key(const std::string &basename) {
    gchar *lower = g_utf8_strdown(basename.c_str(), -1);
    gchar *key = g_utf8_collate_key_for_filename(lower, -1);
    std::string result(key);
    g_free(key);
    g_free(lower);
    return result;
}

struct Fixture {
    std::shared_ptr<ViewCollection> views = ViewCollection::create("page");
    std::vector<Item> items;

    Fixture() {
        // A fixed seed, so repeated runs of one build sort the same data.
        std::mt19937 rng(32);
        DataObjectList thumbnails;
        thumbnails.reserve(COUNT);
        for (int i = 0; i < COUNT; ++i) {
            // Every third photo has the shared date; the others are spread over years.
            const int64_t exposure = i % 3 == 0 ? SHARED_DATE : SHARED_DATE - 1000000 + (rng() % 2000000);
            // Lower-cased, there are just 50,000 different names for 100,000 photos, so keys must
            // repeat and the id is needed as a last rule.
            const std::string basename = (rng() % 2 ? "IMG_" : "img_") + std::to_string(rng() % 50000) + ".JPG";
            PhotoRow row;
            row.photo_id = PhotoID(i + 1);
            row.master.filepath = "/library/2026/" + basename;
            row.master.file_format = PhotoFileFormat::JFIF;
            row.master.dim = Dimensions(6000, 4000);
            row.master.original_orientation = Orientation::TOP_LEFT;
            row.orientation = Orientation::TOP_LEFT;
            row.exposure_time = exposure;
            auto thumbnail = Thumbnail::create(LibraryPhoto::create(row));
            thumbnails.push_back(thumbnail);
            // The id must equal the row's photo id and the key must come from the same base name
            // as the row's path, or the reference would follow another rule than the page.
            items.push_back({exposure, collation_key(basename), i + 1, thumbnail});
        }
        // Only the collection's input is shuffled; `items` stays in id order.
        std::shuffle(thumbnails.begin(), thumbnails.end(), rng);
        views->add_many(thumbnails);
    }

    // Puts the page in an order unrelated to date, so each timed sort() starts from the same
    // unsorted state instead of from its own earlier result.
    void unsort() { views->set_comparator(Thumbnail::photo_id_descending_comparator, nullptr); }
    void sort() { views->set_comparator(Thumbnail::exposure_time_ascending_comparator, nullptr); }

    // Ids are unique, so this rule leaves no ties and exactly one order is correct.
    std::vector<Item> reference_sort() const {
        std::vector<Item> copy = items;
        std::stable_sort(copy.begin(), copy.end(), [](const Item &a, const Item &b) {
            if (a.exposure != b.exposure)
                return a.exposure < b.exposure;
            const int c = std::strcmp(a.key.c_str(), b.key.c_str());
            if (c != 0)
                return c < 0;
            // Reached when date and key both match: IMG_7.JPG with id 4 comes before img_7.JPG
            // with id 10.
            return a.id < b.id;
        });
        return copy;
    }

    // Leaves the page sorted by date, which is why the timed step calls unsort() first.
    void check_identical() {
        sort();
        const std::vector<Item> sorted = reference_sort();
        // Equal counts keep the index below in range for both lists.
        if (views->get_count() != static_cast<int>(sorted.size()))
            throw std::runtime_error("view count differs");
        for (size_t i = 0; i < sorted.size(); ++i)
            if (views->get_at(static_cast<int>(i)) != sorted[i].view)
                throw std::runtime_error("orders differ at " + std::to_string(i));
    }
};

void BM_ExposureSortOfLargePage(benchmark::State &state) {
    Fixture fixture;
    fixture.check_identical();
    benchsupport::report_best_ratio(
        state,
        [&] {
            // Outside the timed part: the figure covers the change to the date order alone.
            fixture.unsort();
            return benchsupport::seconds_of([&] { fixture.sort(); });
        },
        [&] {
            std::vector<Item> copy;
            // Times the copy and shuffle alone, to be subtracted from the total: 300 ms in all
            // with 40 ms here counts as 260 ms.
            double t = benchsupport::seconds_of([&] {
                copy = fixture.items;
                std::shuffle(copy.begin(), copy.end(), std::mt19937(7));
            });
            const double total = benchsupport::seconds_of([&] {
                copy = fixture.items;
                std::shuffle(copy.begin(), copy.end(), std::mt19937(7));
                // Overwrites the copied keys with fresh ones, so the reference pays for computing
                // each key once.
                for (Item &item : copy)
                    item.key = collation_key(
                        std::static_pointer_cast<Thumbnail>(item.view)->get_media_source()->get_file()->get_basename());
                // Must stay the same rule as in reference_sort(), the one checked against the
                // page.
                std::stable_sort(copy.begin(), copy.end(), [](const Item &a, const Item &b) {
                    if (a.exposure != b.exposure)
                        return a.exposure < b.exposure;
                    const int c = std::strcmp(a.key.c_str(), b.key.c_str());
                    if (c != 0)
                        return c < 0;
                    return a.id < b.id;
                });
            });
            benchmark::DoNotOptimize(copy.data());
            // The copy and shuffle are set-up, not sorting.
            return std::max(total - t, 1e-9);
        },
        "exposure-date sort of 100,000 thumbnails, 1/3 on one date, vs std::stable_sort with keys computed once");
}
BENCHMARK(BM_ExposureSortOfLargePage)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    // The tiles measure their captions on the screen's Pango context.
    if (!gtk_init_check(&argc, &argv))
        return 1;
    // Made and set as the data folder before any photo or thumbnail exists.
    gchar *dir = g_dir_make_tmp("orvantello-sort-bench-XXXXXX", nullptr);
    const std::string data = std::string(dir) + "/data";
    AppDirs::set_data_dir(data);
    const int status = benchsupport::run_image_benchmarks(argc, argv, [&] {
        for (const char *sub : {"/mimics", ""})
            g_rmdir((data + sub).c_str());
        // g_rmdir removes only empty folders, so the inner ones go first.
        g_rmdir(dir);
    });
    // The callback above reads `dir`, so it is freed after the run.
    g_free(dir);
    return status;
}
