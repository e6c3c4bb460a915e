// The people keywords after one "changed" of the notifier, over libraries of
// 10,000 and 100,000 photos, a tenth of them with a named person's face: the
// main thread's pause after a people command. Reports `growth` (cost per photo
// at 100,000 over that at 10,000) and both pauses.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <map>
#include <string>

#include "AppDirs.h"
#include "BenchSupport.h"
#include "MimicManager.h"
#include "Orientation.h"
#include "Photo.h"
#include "db/FaceDetectionTable.h"
#include "db/PersonTable.h"
#include "db/PhotoTable.h"
#include "people/People.h"
#include "photos/PhotoFileFormat.h"

namespace {

// Filled catalogue files by photo count, so the second iteration reopens the file the first one
// wrote.
std::map<int, std::string> catalogues;

// The initialiser of the static runs on the first call only, so the data directory is set once,
// before catalogue_with opens its first database.
const std::string &scratch() {
    static const std::string dir = [] {
        gchar *made = g_dir_make_tmp("orv-bench-people-keywords-XXXXXX", nullptr);
        std::string path = made;
        g_free(made);
        AppDirs::set_data_dir(path + "/data");
        return path;
    }();
    return dir;
}

// Fills a catalogue on the first request for a count and leaves it closed. It opens and terminates
// DatabaseTable itself, so call it with no catalogue open.
const std::string &catalogue_with(int count) {
    if (auto it = catalogues.find(count); it != catalogues.end())
        return it->second;
    const std::string path = scratch() + "/photo-" + std::to_string(count) + ".db";
    DatabaseTable::init(path.c_str());
    // One transaction for the whole fill spares a commit for each inserted row.
    DatabaseTable::begin_transaction();
    const int64_t person = PersonTable::get_instance()->create_person("Harriet");
    for (int i = 0; i < count; i++) {
        PhotoRow row;
        row.master.filepath = "/home/user/Pictures/IMG_" + std::to_string(i) + ".JPG";
        row.master.filesize = 4000000 + i;
        row.master.file_format = PhotoFileFormat::JFIF;
        row.master.dim = Dimensions(6000, 4000);
        row.master.original_orientation = Orientation::TOP_LEFT;
        row.import_id = ImportID(1650000000);
        const PhotoID id = PhotoTable::get_instance()->add(row);
        // Photos 0, 10, 20 and so on get a face, all of the same person: 1,000 faces at 10,000
        // photos.
        if (i % 10 == 0) {
            auto face = FaceDetectionRow::create();
            face->embedding = {1.0, 0.0};
            FaceDetectionTable::get_instance()->replace_auto_for_photo(id, {face});
            // The photo has just this one face, so the first row read back carries the id that
            // set_person needs.
            const int64_t face_id = FaceDetectionTable::get_instance()->get_for_photo(id).at(0)->id;
            FaceDetectionTable::get_instance()->set_person(face_id, person, FaceState::CONFIRMED);
        }
    }
    DatabaseTable::commit_transaction();
    DatabaseTable::terminate();
    return catalogues[count] = path;
}

// The best pause per photo after "changed" over a library of count photos.
double pause_per_photo(int count) {
    // The argument is evaluated first, so any filling has closed its own connection before this
    // init.
    DatabaseTable::init(catalogue_with(count).c_str());
    LibraryPhoto::init();
    people::init();
    double best = 1e30;
    // Only the emission is timed; it returns after the connected handlers have run.
    for (int round = 0; round < 3; round++)
        best =
            std::min(best, benchsupport::seconds_of([] { PeopleNotifier::get_instance()->signal_changed().emit(); }));
    // Taken down in reverse order of setup, so the next size starts without this library's
    // objects.
    people::terminate();
    library_photo_global.reset();
    library_photo_mimic_manager.reset();
    DatabaseTable::terminate();
    return best / count;
}

void BM_PeopleKeywordRefresh(benchmark::State &state) {
    double small = 1e30, large = 1e30;
    for (auto _ : state) {
        small = std::min(small, pause_per_photo(10000));
        large = std::min(large, pause_per_photo(100000));
    }
    state.counters["pause_ms_10k"] = small * 10000 * 1e3;
    state.counters["pause_ms_100k"] = large * 100000 * 1e3;
    // Stays near 1 when the pause is proportional to the library: 10 ms and 100 ms are both 1 µs
    // per photo, while 10 ms and 200 ms give 2.
    state.counters["growth"] = large / small;
    state.SetLabel("cost per photo at 100,000 / at 10,000");
}

} // namespace

// The benchmark's own time also covers filling and loading; the counters hold the pauses.
BENCHMARK(BM_PeopleKeywordRefresh)->Iterations(2)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    return benchsupport::run_catalogue_benchmarks(argc, argv);
}
