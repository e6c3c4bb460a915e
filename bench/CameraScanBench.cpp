// The first view of a camera page waits for its scan: a camera page shown in a
// real window scans a directory camera ("Directory Browse" on a "disk:" port) of
// 200 and of 2,000 JPEGs, each with Exif dates and a 160 x 120 Exif thumbnail,
// timed from the page's switch-in until the last file is in the grid and laid
// out. The reference, in the same run, is a plain libgphoto2 loop doing the same
// calls: camera init, the folder walk with every file's information, each file's
// Exif block read with gexiv2 and its preview decoded with gdk-pixbuf, camera exit.
//
// Goals: `growth` (the page's cost per file at 2,000 over that at 200, the grid's
// reflows left out) at most 1.2, beside `reference_growth`, the plain loop's own;
// the grid lays every shown item out again after each added file, and that time
// per file is reported as `reflow_us`. `ratio` (the page's whole scan of 2,000
// files over the plain loop) at most 3.
// ORV_BENCH_SMALL and ORV_BENCH_LARGE choose other sizes.
#include <gexiv2/gexiv2.h>
#include <gphoto2/gphoto2.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "AppDirs.h"
#include "BenchSupport.h"
#include "CheckerboardLayout.h"
#include "Event.h"
#include "MediaDataRepresentation.h"
#include "Photo.h"
#include "Resources.h"
#include "RunBenchmarks.h"
#include "Tag.h"
#include "ThumbnailCache.h"
#include "Tombstone.h"
#include "VideoSupport.h"
#include "analysis/Analysis.h"
#include "camera/GPhoto.h"
#include "camera/ImportPage.h"
#include "core/ViewCollection.h"
#include "plugins/Plugins.h"

// The test window serves the benchmark too.
#include "../tests/support/TestAppWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

int env_count(const char *name, int fallback) {
    const char *value = std::getenv(name);
    return value ? std::atoi(value) : fallback;
}

std::string make_dir(const std::string &name) {
    gchar *dir = g_dir_make_tmp(("orv-camera-" + name + "-XXXXXX").c_str(), nullptr);
    std::string path = dir;
    g_free(dir);
    return path;
}

void pump_pending() {
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

// A camera card of count dated JPEGs with a 160 x 120 Exif thumbnail each, in
// DCIM/100BENCH; the files of `like` (a larger card) are linked, not made again.
std::string make_card(int count, const std::string &like = "") {
    const std::string card = make_dir("card-" + std::to_string(count));
    const std::string dcim = card + "/DCIM/100BENCH";
    g_mkdir_with_parents(dcim.c_str(), 0755);
    if (!like.empty()) {
        for (int i = 0; i < count; i++) {
            const std::string name = "/DCIM/100BENCH/IMG_" + std::to_string(10000 + i) + ".JPG";
            if (link((like + name).c_str(), (card + name).c_str()) != 0)
                throw std::runtime_error("cannot link " + like + name);
        }
        return card;
    }
    const std::string base = benchsupport::make_photo_like_jpeg("camera", 320, 240);
    const std::string thumb = benchsupport::make_photo_like_jpeg("camera-thumb", 160, 120);
    gchar *bytes = nullptr;
    gsize length = 0;
    g_file_get_contents(base.c_str(), &bytes, &length, nullptr);
    for (int i = 0; i < count; i++) {
        const std::string path = dcim + "/IMG_" + std::to_string(10000 + i) + ".JPG";
        g_file_set_contents(path.c_str(), bytes, static_cast<gssize>(length), nullptr);
        GError *error = nullptr;
        GExiv2Metadata *md = gexiv2_metadata_new();
        gexiv2_metadata_open_path(md, path.c_str(), &error);
        char date[32];
        std::snprintf(date, sizeof date, "2021:05:%02d %02d:%02d:%02d", 1 + i / 3600 % 28, i / 60 % 24, i / 60 % 60,
                      i % 60);
        gexiv2_metadata_try_set_tag_string(md, "Exif.Photo.DateTimeOriginal", date, &error);
        gexiv2_metadata_try_set_tag_string(md, "Exif.Image.DateTime", date, &error);
        gexiv2_metadata_set_exif_thumbnail_from_file(md, thumb.c_str(), &error);
        if (!gexiv2_metadata_save_file(md, path.c_str(), &error))
            throw std::runtime_error("cannot write the Exif data of " + path);
        g_object_unref(md);
        g_clear_error(&error);
    }
    g_free(bytes);
    g_remove(base.c_str());
    g_remove(thumb.c_str());
    return card;
}

void remove_card(const std::string &card) {
    const std::string dcim = card + "/DCIM/100BENCH";
    if (GDir *dir = g_dir_open(dcim.c_str(), 0, nullptr)) {
        while (const gchar *name = g_dir_read_name(dir))
            g_remove((dcim + "/" + name).c_str());
        g_dir_close(dir);
    }
    g_rmdir(dcim.c_str());
    g_rmdir((card + "/DCIM").c_str());
    g_rmdir(card.c_str());
}

// The directory camera over the card, not initialised.
Camera *directory_camera(const std::string &card) {
    CameraAbilitiesList *abilities = nullptr;
    gp_abilities_list_new(&abilities);
    gp_abilities_list_load(abilities, nullptr);
    CameraAbilities a;
    const int model = gp_abilities_list_lookup_model(abilities, "Directory Browse");
    if (model < 0)
        throw std::runtime_error("libgphoto2 has no directory camera");
    gp_abilities_list_get_abilities(abilities, model, &a);
    gp_abilities_list_free(abilities);
    GPPortInfoList *ports = nullptr;
    gp_port_info_list_new(&ports);
    gp_port_info_list_load(ports);
    const int index = gp_port_info_list_lookup_path(ports, ("disk:" + card).c_str());
    GPPortInfo info;
    gp_port_info_list_get_info(ports, index, &info);
    Camera *camera = nullptr;
    gp_camera_new(&camera);
    gp_camera_set_abilities(camera, a);
    gp_camera_set_port_info(camera, info);
    gp_port_info_list_free(ports);
    return camera;
}

// ---- the plain loop ----

struct CameraFileName {
    std::string folder, name;
};

void walk(Camera *camera, GPContext *context, const std::string &folder, std::vector<CameraFileName> &files) {
    CameraList *list = nullptr;
    gp_list_new(&list);
    gp_camera_folder_list_files(camera, folder.c_str(), list, context);
    for (int i = 0; i < gp_list_count(list); i++) {
        const char *name = nullptr;
        gp_list_get_name(list, i, &name);
        CameraFileInfo info;
        if (gp_camera_file_get_info(camera, folder.c_str(), name, &info, context) == GP_OK)
            files.push_back({folder, name});
    }
    gp_list_reset(list);
    gp_camera_folder_list_folders(camera, folder.c_str(), list, context);
    std::vector<std::string> folders;
    for (int i = 0; i < gp_list_count(list); i++) {
        const char *name = nullptr;
        gp_list_get_name(list, i, &name);
        folders.push_back((folder == "/" ? folder : folder + "/") + name);
    }
    gp_list_unref(list);
    for (const auto &sub : folders)
        walk(camera, context, sub, files);
}

// Fetches one kind of a camera file; false when it gives nothing.
bool fetch(Camera *camera, GPContext *context, const CameraFileName &file, CameraFileType type,
           const std::function<void(const char *, unsigned long)> &use) {
    CameraFile *camera_file = nullptr;
    gp_file_new(&camera_file);
    bool ok = gp_camera_file_get(camera, file.folder.c_str(), file.name.c_str(), type, camera_file, context) == GP_OK;
    const char *data = nullptr;
    unsigned long size = 0;
    if (ok && gp_file_get_data_and_size(camera_file, &data, &size) == GP_OK && size > 0)
        use(data, size);
    else
        ok = false;
    gp_file_unref(camera_file);
    return ok;
}

// Seconds of the plain scan; throws unless every file gave its Exif date and preview.
double plain_scan(const std::string &card, int count) {
    // The camera object is made before the clock starts, as the page's is.
    Camera *camera = directory_camera(card);
    const auto start = Clock::now();
    GPContext *context = gp_context_new();
    gp_camera_init(camera, context);
    std::vector<CameraFileName> files;
    walk(camera, context, "/", files);
    int dated = 0, previews = 0;
    for (const auto &file : files) {
        fetch(camera, context, file, GP_FILE_TYPE_EXIF, [&](const char *data, unsigned long size) {
            GExiv2Metadata *md = gexiv2_metadata_new();
            if (gexiv2_metadata_from_app1_segment(md, reinterpret_cast<const guint8 *>(data), static_cast<glong>(size),
                                                  nullptr)) {
                gchar *date = gexiv2_metadata_try_get_tag_string(md, "Exif.Photo.DateTimeOriginal", nullptr);
                dated += date != nullptr;
                g_free(date);
                gexiv2_metadata_try_get_orientation(md, nullptr);
            }
            g_object_unref(md);
        });
        fetch(camera, context, file, GP_FILE_TYPE_PREVIEW, [&](const char *data, unsigned long size) {
            GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
            gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar *>(data), size, nullptr);
            gdk_pixbuf_loader_close(loader, nullptr);
            previews += gdk_pixbuf_loader_get_pixbuf(loader) != nullptr;
            g_object_unref(loader);
        });
    }
    gp_camera_exit(camera, context);
    gp_camera_unref(camera);
    gp_context_unref(context);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (dated != count || previews != count)
        throw std::runtime_error("the plain scan read " + std::to_string(dated) + " dates and " +
                                 std::to_string(previews) + " previews of " + std::to_string(count) + " files");
    return seconds;
}

// ---- the page ----

orvtest::TestAppWindow *window = nullptr;

struct PageScan {
    double seconds = 1e30;
    double reflow_seconds = 0;
    double without_reflow() const { return seconds - reflow_seconds; }
};

// The page of the card's camera shown in the window, from its switch-in until
// every file is in the grid and laid out.
PageScan page_scan(const std::string &card, int count) {
    auto *page = Page::create<ImportPage>(gcamera_adopt(directory_camera(card)), "gphoto2://[disk:" + card + "]/",
                                          "Bench", Glib::RefPtr<Gio::Icon>());
    window->set_current_page(page);
    window->add(*page);
    window->show_all();
    CheckerboardLayout &layout = page->get_checkerboard_layout();
    const auto settle_end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < settle_end && !(layout.get_realized() && layout.get_allocation().get_width() > 1)) {
        pump_pending();
        gtk_main_iteration_do(FALSE);
    }
    pump_pending();

    PageScan scan;
    const double reflow_before = layout.get_reflow_seconds();
    const auto start = Clock::now();
    page->switched_to();
    // The last file's reflow and paint.
    while (layout.is_reflow_scheduled() || gtk_events_pending())
        gtk_main_iteration_do(FALSE);
    scan.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    scan.reflow_seconds = layout.get_reflow_seconds() - reflow_before;
    const int shown = page->get_view()->get_count();
    const bool refreshed = page->is_refreshed();

    window->clear_current_page();
    window->remove();
    delete page;
    pump_pending();
    if (shown != count || !refreshed)
        throw std::runtime_error("the page shows " + std::to_string(shown) + " of " + std::to_string(count) + " files");
    return scan;
}

void keep_best(PageScan &best, const PageScan &round) {
    if (round.without_reflow() < best.without_reflow())
        best.reflow_seconds = round.reflow_seconds, best.seconds = round.seconds;
}

void BM_CameraPageScan(benchmark::State &state) {
    const int small_count = env_count("ORV_BENCH_SMALL", 200);
    const int large_count = env_count("ORV_BENCH_LARGE", 2000);
    const std::string large = make_card(large_count);
    const std::string small = make_card(small_count, large);
    PageScan small_page, large_page;
    double small_plain = 1e30, large_plain = 1e30, large_total = 1e30;
    try {
        for (auto _ : state) {
            for (int round = 0; round < 3; round++) {
                small_plain = std::min(small_plain, plain_scan(small, small_count));
                keep_best(small_page, page_scan(small, small_count));
            }
            for (int round = 0; round < 2; round++) {
                large_plain = std::min(large_plain, plain_scan(large, large_count));
                PageScan scan = page_scan(large, large_count);
                large_total = std::min(large_total, scan.seconds);
                keep_best(large_page, scan);
            }
        }
        const double small_per_file = small_page.without_reflow() / small_count;
        const double large_per_file = large_page.without_reflow() / large_count;
        state.counters["growth"] = large_per_file / small_per_file;
        // The plain loop's own growth: what libgphoto2's directory camera adds per
        // file as its folder grows, which the page pays as well.
        state.counters["reference_growth"] = (large_plain / large_count) / (small_plain / small_count);
        state.counters["ratio"] = large_total / large_plain;
        state.counters["ratio_small"] = small_page.seconds / small_plain;
        state.counters["page_ms_per_file_small"] = small_per_file * 1e3;
        state.counters["page_ms_per_file_large"] = large_per_file * 1e3;
        state.counters["plain_ms_per_file_small"] = small_plain / small_count * 1e3;
        state.counters["plain_ms_per_file_large"] = large_plain / large_count * 1e3;
        state.counters["reflow_us"] = large_page.reflow_seconds / large_count * 1e6;
        state.counters["reflow_us_small"] = small_page.reflow_seconds / small_count * 1e6;
        state.SetLabel("reference: plain libgphoto2 loop with gexiv2 Exif reads and gdk-pixbuf preview decoding");
    } catch (const std::exception &error) {
        state.SkipWithError(error.what());
    }
    remove_card(small);
    remove_card(large);
}
BENCHMARK(BM_CameraPageScan)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void start_library() {
    benchsupport::open_temporary_catalogue();
    plugins::init();
    analysis::init();
    ThumbnailCache::init();
    Tombstone::init();
    LibraryPhoto::init();
    video_global = VideoSourceCollection::create();
    MediaCollectionRegistry::init();
    MediaCollectionRegistry::get_instance()->register_collection(library_photo_global);
    MediaCollectionRegistry::get_instance()->register_collection(video_global);
    Event::init();
    Tag::init();
}

} // namespace

int main(int argc, char **argv) {
    // A home of its own: the settings and thumbnails stay there.
    const std::string home = make_dir("home");
    g_setenv("HOME", home.c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), TRUE);
    g_setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), TRUE);
    Glib::init();
    Gio::init();
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "CameraScanBench needs a display\n");
        return 1;
    }
    Gtk::Main::init_gtkmm_internals();
    AppDirs::init(ORVANTELLO_BUILD_DIR "/orvantello");
    g_mkdir_with_parents((home + "/Pictures").c_str(), 0700);
    AppDirs::set_import_dir(home + "/Pictures");
    Resources::init();
    start_library();
    window = orvtest::TestAppWindow::create();
    window->set_default_size(1200, 800);
    const bool ran = benchsupport::run_specified_benchmarks(argc, argv);
    // The catalogue and the home go; the library's objects live until the end.
    benchsupport::remove_catalogue();
    return ran ? 0 : 1;
}
