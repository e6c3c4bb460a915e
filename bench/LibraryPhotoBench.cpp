// The library's photos at start-up and the look-up of a file by size and time.
//
// Start: LibraryPhoto::init over catalogues of 10,000 and 100,000 rows, half of
// them with edits and one in a hundred trashed or offline: rows read, photos made,
// added to the collection and both tanks. The reference is PhotoTable::get_all
// alone over the same catalogue in the same run. `ratio` (at 100,000 rows) is the
// start's best time over the reference's best (goal at most 1.5); `growth` the
// start's cost per row at 100,000 over that at 10,000 (goal at most 1.3).
//
// Matching: every photo offline, as when the library disk comes back at a new
// place; fetch_by_matching_backing asked for files of the bin, per call against
// bins of 10,000 and 100,000 photos. `growth` is the cost per call at 100,000 over
// that at 10,000 (goal at most 1.3).
#include <benchmark/benchmark.h>
#include <gio/gio.h>
#include <giomm/fileinfo.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <malloc.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "AppDirs.h"
#include "BenchSupport.h"
#include "MimicManager.h"
#include "Orientation.h"
#include "Photo.h"
#include "Rating.h"
#include "db/PhotoTable.h"
#include "photos/PhotoFileFormat.h"

namespace {

using benchsupport::seconds_of;

constexpr const char EDITS[] = "[crop]\nleft=10\ntop=20\nright=300\nbottom=220\n\n"
                               "[adjustments]\nexposure=0.5\nsaturation=-3\ntint=0.25\n";

std::string bench_dir;
std::map<int, std::string> catalogues;

const std::string &dir() {
    if (bench_dir.empty()) {
        gchar *d = g_dir_make_tmp("orvantello-library-bench-XXXXXX", nullptr);
        bench_dir = d;
        g_free(d);
        AppDirs::set_data_dir(bench_dir + "/data");
    }
    return bench_dir;
}

PhotoRow row_for(int i) {
    PhotoRow row;
    row.master.filepath = "/home/user/Pictures/2024/" + std::to_string(i % 12 + 1) + "/" + std::to_string(i % 28 + 1) +
                          "/IMG_" + std::to_string(i) + ".JPG";
    row.master.filesize = 4000000 + i;
    row.master.timestamp = 1700000000 + i;
    row.master.file_format = PhotoFileFormat::JFIF;
    row.master.dim = Dimensions(6000, 4000);
    row.master.original_orientation = Orientation::TOP_LEFT;
    row.orientation = Orientation::TOP_LEFT;
    row.exposure_time = 1600000000 + i;
    row.import_id = ImportID(1650000000 + i / 1000);
    row.md5 = "d41d8cd98f00b204e9800998ecf8427e";
    row.thumbnail_md5 = "9e107d9d372bb6826bd81d3542a419d6";
    row.exif_md5 = "e4d909c290d0fb1ca068ffaddf22cbd0";
    if (i % 10 == 0)
        row.title = "A day at the harbour";
    row.rating = Rating::THREE;
    return row;
}

// One catalogue file per size, filled once.
const std::string &catalogue_with(int count) {
    if (auto it = catalogues.find(count); it != catalogues.end())
        return it->second;
    const std::string path = dir() + "/photo-" + std::to_string(count) + ".db";
    DatabaseTable::init(path.c_str());
    PhotoTable *table = PhotoTable::get_instance();
    DatabaseTable::begin_transaction();
    for (int i = 0; i < count; i++) {
        PhotoRow row = row_for(i);
        const PhotoID id = table->add(row);
        if (i % 2 == 0)
            table->set_raw_transformations(id, EDITS);
        if (i % 100 == 1)
            table->replace_flags(id, Photo::FLAG_TRASHED);
        else if (i % 100 == 2)
            table->replace_flags(id, Photo::FLAG_OFFLINE);
    }
    DatabaseTable::commit_transaction();
    DatabaseTable::checkpoint();
    DatabaseTable::terminate();
    return catalogues[count] = path;
}

void drop_library() {
    library_photo_global.reset();
    library_photo_mimic_manager.reset();
    malloc_trim(0);
}

struct StartCost {
    double start = 1e30;
    double get_all = 1e30;
};

// One round at one size: the reference and the start, each timed alone, the
// order alternating between rounds.
void start_round(int count, bool start_first, StartCost &best) {
    DatabaseTable::init(catalogue_with(count).c_str());
    benchmark::DoNotOptimize(PhotoTable::get_instance()->get_all());
    malloc_trim(0);
    auto reference = [&] {
        std::vector<PhotoRow> rows;
        best.get_all = std::min(best.get_all, seconds_of([&] { rows = PhotoTable::get_instance()->get_all(); }));
        if (rows.size() != static_cast<size_t>(count))
            throw std::runtime_error("the catalogue lost rows");
        rows = {};
        malloc_trim(0);
    };
    auto start = [&] {
        drop_library();
        best.start = std::min(best.start, seconds_of([] { LibraryPhoto::init(); }));
        const int held = library_photo_global->get_count() + library_photo_global->get_trashcan_count() +
                         library_photo_global->get_offline_count();
        if (held != count)
            throw std::runtime_error("the library lost photos");
        drop_library();
    };
    if (start_first) {
        start();
        reference();
    } else {
        reference();
        start();
    }
    DatabaseTable::terminate();
}

void BM_LibraryStart(benchmark::State &state) {
    StartCost small, large;
    bool start_first = true;
    for (auto _ : state) {
        start_round(10000, start_first, small);
        start_round(100000, start_first, large);
        start_first = !start_first;
    }
    state.counters["ratio"] = large.start / large.get_all;
    state.counters["ratio_10k"] = small.start / small.get_all;
    state.counters["growth"] = (large.start / 100000) / (small.start / 10000);
    state.counters["start_us_per_row_100k"] = large.start / 100000 * 1e6;
    state.counters["get_all_us_per_row_100k"] = large.get_all / 100000 * 1e6;
    state.SetLabel("reference: PhotoTable::get_all over the same catalogue");
}
BENCHMARK(BM_LibraryStart)->Unit(benchmark::kMillisecond)->Iterations(7);

// A collection whose every photo waits in the offline bin, and the information of
// the files the monitor finds for a spread of them.
struct OfflineLibrary {
    std::shared_ptr<LibraryPhotoSourceCollection> collection;
    std::vector<Glib::RefPtr<Gio::FileInfo>> files;
};

OfflineLibrary offline_library(int count, int queries) {
    OfflineLibrary library;
    library.collection = LibraryPhotoSourceCollection::create();
    MediaSourceList photos;
    photos.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; i++) {
        PhotoRow row = row_for(i);
        row.photo_id = PhotoID(i + 1);
        row.flags = Photo::FLAG_OFFLINE;
        photos.push_back(LibraryPhoto::create(row));
    }
    library.collection->add_many_to_offline(photos);
    for (int q = 0; q < queries; q++) {
        const int i = static_cast<int>(static_cast<int64_t>(q) * count / queries);
        Glib::RefPtr<Gio::FileInfo> info = Glib::wrap(g_file_info_new());
        info->set_size(4000000 + i);
        info->set_attribute_uint64(G_FILE_ATTRIBUTE_TIME_MODIFIED, 1700000000 + i);
        library.files.push_back(info);
    }
    return library;
}

double per_call(const OfflineLibrary &library) {
    size_t found = 0;
    const double seconds = seconds_of([&] {
        for (const Glib::RefPtr<Gio::FileInfo> &info : library.files) {
            LibraryPhotoSourceCollection::PhotoList masters, editables;
            library.collection->fetch_by_matching_backing(info, masters, editables);
            found += masters.size();
        }
    });
    if (found != library.files.size())
        throw std::runtime_error("a file was not matched");
    return seconds / static_cast<double>(library.files.size());
}

void BM_FetchByMatchingBackingOffline(benchmark::State &state) {
    constexpr int queries = 5000;
    OfflineLibrary small = offline_library(10000, queries);
    OfflineLibrary large = offline_library(100000, queries);
    double small_best = 1e30, large_best = 1e30;
    for (auto _ : state) {
        for (int round = 0; round < 5; round++) {
            small_best = std::min(small_best, per_call(small));
            large_best = std::min(large_best, per_call(large));
        }
    }
    state.counters["growth"] = large_best / small_best;
    state.counters["ns_per_call_10k"] = small_best * 1e9;
    state.counters["ns_per_call_100k"] = large_best * 1e9;
    state.SetLabel("cost per call against an offline bin of 100,000 photos over one of 10,000");
}
BENCHMARK(BM_FetchByMatchingBackingOffline)->Unit(benchmark::kMillisecond)->Iterations(1);

void remove_catalogues() {
    for (const auto &[count, path] : catalogues) {
        for (const char *suffix : {"", "-wal", "-shm"})
            g_remove((path + suffix).c_str());
    }
    if (!bench_dir.empty()) {
        for (const char *sub : {"/data/mimics", "/data"})
            g_rmdir((bench_dir + sub).c_str());
        g_rmdir(bench_dir.c_str());
    }
}

} // namespace

int main(int argc, char **argv) {
    return benchsupport::run_image_benchmarks(argc, argv, remove_catalogues);
}
