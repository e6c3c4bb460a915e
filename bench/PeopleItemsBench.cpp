// The People page's portraits: exposing 200 person tiles whose crops are stored,
// read from their files with nothing in memory (a People page opened again),
// against a plain loop that loads the same 360-pixel JPEGs with gdk-pixbuf and
// scales them to the tile's 244 pixels. The first exposure of each tile, which
// cuts the crop from a 720-pixel preview and stores it, is reported as figures.
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "AppDirs.h"
#include "BenchSupport.h"
#include "MediaDataRepresentation.h"
#include "Photo.h"
#include "ThumbnailCache.h"
#include "db/FaceDetectionTable.h"
#include "db/PersonTable.h"
#include "people/PersonItem.h"
#include "people/PersonSource.h"

namespace {

using benchsupport::report_best_ratio;
using benchsupport::seconds_of;

constexpr int ITEMS = 200;

std::string data_dir;
std::vector<std::shared_ptr<PersonRow>> persons;
std::vector<std::shared_ptr<FaceDetectionRow>> faces;
std::vector<std::string> stored_files;
double first_exposure_seconds = 0;

// The library's photos with a stored large thumbnail each (their previews come
// from it), a person and one face per photo, and the first exposure of every
// tile, which makes and stores the crops.
void set_up() {
    if (!persons.empty())
        return;
    gchar *dir = g_dir_make_tmp("orv-people-bench-XXXXXX", nullptr);
    data_dir = dir;
    g_free(dir);
    AppDirs::set_data_dir(data_dir + "/data");
    benchsupport::open_temporary_catalogue();
    benchsupport::add_benchmark_photos(ITEMS);
    ThumbnailCache::init();
    LibraryPhoto::init();
    const std::string jpeg = benchsupport::make_photo_like_jpeg("people-bench", 360, 240);
    Glib::RefPtr<Gdk::Pixbuf> thumbnail = Gdk::Pixbuf::create_from_file(jpeg);
    g_remove(jpeg.c_str());
    int i = 0;
    for (const auto &object : library_photo_global->get_all()) {
        auto photo = std::dynamic_pointer_cast<LibraryPhoto>(object);
        ThumbnailCache::replace(*photo, 360, thumbnail);
        auto person = PersonRow::create();
        person->id = ++i;
        person->name = "Person " + std::to_string(i);
        person->face_count = 3;
        auto face = FaceDetectionRow::create();
        face->id = 1000 + i;
        face->photo_id = photo->get_photo_id().id;
        face->x = 0.3 + 0.001 * (i % 50);
        face->y = 0.25;
        face->w = 0.2;
        face->h = 0.3;
        persons.push_back(person);
        faces.push_back(face);
    }
    ThumbnailCache::clear_memory();
    first_exposure_seconds = seconds_of([] {
        for (size_t n = 0; n < persons.size(); n++) {
            auto item = PeoplePersonItem::create(persons[n], faces[n]);
            item->exposed();
        }
    });
    for (size_t n = 0; n < persons.size(); n++)
        stored_files.push_back(
            ThumbnailCache::get_path(*PeoplePersonSource::create(persons[n]->id, faces[n]), ThumbnailCacheSize::BIG));
}

double our_exposure() {
    ThumbnailCache::clear_memory();
    return seconds_of([] {
        for (size_t n = 0; n < persons.size(); n++) {
            auto item = PeoplePersonItem::create(persons[n], faces[n]);
            item->exposed();
            benchmark::DoNotOptimize(item->get_image());
        }
    });
}

double reference_loop() {
    return seconds_of([] {
        for (const std::string &file : stored_files) {
            GdkPixbuf *loaded = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
            GdkPixbuf *scaled = gdk_pixbuf_scale_simple(loaded, 244, 244, GDK_INTERP_BILINEAR);
            benchmark::DoNotOptimize(scaled);
            g_object_unref(scaled);
            g_object_unref(loaded);
        }
    });
}

void BM_ExposeStoredPortraits(benchmark::State &state) {
    set_up();
    report_best_ratio(state, our_exposure, reference_loop,
                      "gdk_pixbuf_new_from_file and gdk_pixbuf_scale_simple to 244 of the same files");
    state.counters["first_exposure_ms_per_item"] = first_exposure_seconds * 1e3 / ITEMS;
}

BENCHMARK(BM_ExposeStoredPortraits)->Iterations(15)->Unit(benchmark::kMillisecond);

void clean_up() {
    for (const std::string &file : stored_files)
        g_remove(file.c_str());
    if (library_photo_global)
        for (const auto &object : library_photo_global->get_all())
            if (auto photo = std::dynamic_pointer_cast<LibraryPhoto>(object))
                ThumbnailCache::remove(*photo);
    for (size_t n = 0; n < persons.size(); n++)
        ThumbnailCache::remove(*PeoplePersonSource::create(persons[n]->id, faces[n]));
    for (const char *sub : {"/data/thumbs/thumbs360", "/data/thumbs/thumbs128", "/data/thumbs", "/data", ""})
        g_rmdir((data_dir + sub).c_str());
    library_photo_global.reset();
    benchsupport::remove_catalogue();
}

} // namespace

int main(int argc, char **argv) {
    // The tiles' titles are laid out with the screen's Pango context.
    if (!gtk_init_check(nullptr, nullptr))
        return 1;
    return benchsupport::run_image_benchmarks(argc, argv, clean_up);
}
