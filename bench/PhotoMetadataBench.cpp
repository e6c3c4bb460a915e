// Reading every named field of 200 camera-like JPEG files (about 300 KB each)
// through PhotoMetadata, against a bare gexiv2 loop that opens the same files
// and reads the same tags in the same run.
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gexiv2/gexiv2.h>
#include <giomm/file.h>
#include <giomm/init.h>
#include <glib/gstdio.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "MediaMetadata.h"
#include "Orientation.h"
#include "Rating.h"
#include "photos/PhotoMetadata.h"

namespace {

// The count sets how many files are written and also divides the byte total for file_kb, so the
// two stay in step. One pass of the benchmark opens each file twice, which makes 400 opens.
constexpr int FILE_COUNT = 200;

// A noisy picture compresses poorly, like a photograph: 640 x 480 at quality 92
// comes to about 300 KB.
GdkPixbuf *noisy_pixbuf(unsigned seed) {
    // No alpha and 8 bits a sample give three bytes a pixel, so a row holds 640 * 3 = 1920 bytes
    // of samples. Rows may be padded beyond that, so offsets must use the rowstride.
    GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 640, 480);
    // The generator's sequence is fixed by the C++ standard, so one seed gives the same picture on
    // each run.
    std::mt19937 random(seed);
    guint8 *pixels = gdk_pixbuf_get_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640 * 3; x++)
            pixels[y * stride + x] = static_cast<guint8>(random());
    // The caller owns the returned reference and must unref it.
    return pixbuf;
}

// Sets one tag in memory and drops errors: a tag that cannot be set is simply absent from the
// file, for both readers alike.
void tag(GExiv2Metadata *md, const char *name, const char *value) {
    gexiv2_metadata_try_set_tag_string(md, name, value, nullptr);
}

// The tags a camera and a photo manager leave behind.
void add_metadata(const std::string &path, int n) {
    // The JPEG must already exist at this path. Opening loads its metadata, the calls below change
    // it in memory, and only save_file at the end writes it back.
    GExiv2Metadata *md = gexiv2_metadata_new();
    gexiv2_metadata_open_path(md, path.c_str(), nullptr);
    tag(md, "Exif.Image.Make", "Orvantello Optics");
    tag(md, "Exif.Image.Model", "Model 7");
    tag(md, "Exif.Image.Artist", "A. Photographer");
    tag(md, "Exif.Image.Copyright", "Copyright A. Photographer");
    tag(md, "Exif.Image.Software", "Camera Firmware 1.2");
    tag(md, "Exif.Image.DateTime", "2019:07:14 12:00:00");
    tag(md, "Exif.Photo.DateTimeOriginal", "2019:07:14 11:59:58");
    tag(md, "Exif.Photo.DateTimeDigitized", "2019:07:14 11:59:58");
    // Rational tags are written as numerator/denominator text: 28/10 stands for f/2.8, and 50/1
    // for 50 mm.
    tag(md, "Exif.Photo.ExposureTime", "1/250");
    tag(md, "Exif.Photo.FNumber", "28/10");
    tag(md, "Exif.Photo.ISOSpeedRatings", "200");
    tag(md, "Exif.Photo.Flash", "16");
    tag(md, "Exif.Photo.FocalLength", "50/1");
    tag(md, "Exif.Photo.ExposureBiasValue", "-1/3");
    tag(md, "Exif.Photo.PixelXDimension", "640");
    tag(md, "Exif.Photo.PixelYDimension", "480");
    gexiv2_metadata_try_set_orientation(md, GEXIV2_ORIENTATION_ROT_90, nullptr);
    // The arguments are longitude, latitude, altitude. Longitude moves with the file number, from
    // 13.4 for file 0 to 13.599 for file 199.
    gexiv2_metadata_try_set_gps_info(md, 13.4 + n * 0.001, 52.5, 34.0, nullptr);
    tag(md, "Xmp.xmp.Rating", "4");
    tag(md, "Xmp.dc.title", ("Holiday picture " + std::to_string(n)).c_str());
    // The closing nullptr marks the end of the list. The same three words go into both XMP and
    // IPTC, the two places read_bare looks for keywords.
    const gchar *keywords[] = {"holiday", "sea", "family", nullptr};
    gexiv2_metadata_try_set_tag_multiple(md, "Xmp.dc.subject", keywords, nullptr);
    gexiv2_metadata_try_set_tag_multiple(md, "Iptc.Application2.Keywords", keywords, nullptr);
    gexiv2_metadata_save_file(md, path.c_str(), nullptr);
    g_object_unref(md);
}

// Every named field through PhotoMetadata.
size_t read_ours(const std::string &path) {
    // The sum has no meaning of its own; it gives each read a use, so that the work cannot be
    // optimized away. It need not equal the sum from read_bare.
    size_t sink = 0;
    auto metadata = PhotoMetadata::create();
    metadata->read_from_file(Gio::File::create_for_path(path));
    // These are the three dates read_bare takes, in the same order. A missing date adds 0.
    for (auto date : {metadata->get_exposure_date_time(), metadata->get_modification_date_time(),
                      metadata->get_digitized_date_time()})
        sink += date ? static_cast<size_t>(date->get_timestamp()) : 0;
    if (auto size = metadata->get_pixel_dimensions())
        sink += size->width + size->height;
    if (auto title = metadata->get_title())
        sink += title->size();
    if (auto keywords = metadata->get_keywords())
        sink += keywords->size();
    sink += static_cast<size_t>(metadata->get_rating());
    sink += static_cast<size_t>(metadata->get_orientation());
    // Only the return value of get_gps goes into the sum, so these three are never read here and
    // need no starting value.
    double lon, lat, alt;
    std::optional<std::string> lon_ref, lat_ref;
    sink += metadata->get_gps(lon, lon_ref, lat, lat_ref, alt);
    MetadataRational rational;
    int64_t value = 0;
    // From here on, several fields are read both as a number and as display text. read_bare pairs
    // its reads the same way, so a field added on one side needs its counterpart on the other for
    // the ratio to stay fair.
    sink += metadata->get_exposure(rational) + metadata->get_exposure_string().has_value();
    sink += metadata->get_iso(value) + metadata->get_iso_string().has_value();
    sink += metadata->get_aperture(rational) + metadata->get_aperture_string(false).has_value();
    sink += metadata->get_camera_make().has_value() + metadata->get_camera_model().has_value();
    sink += metadata->get_flash(value) + metadata->get_flash_string().has_value();
    sink += metadata->get_focal_length(rational) + metadata->get_focal_length_string().has_value();
    sink += metadata->get_exposure_bias().has_value();
    sink += metadata->get_artist().has_value() + metadata->get_copyright().has_value() +
            metadata->get_software().has_value();
    return sink;
}

// Returns the length of the tag's text, raw or in the library's readable form. The raw rating "4"
// gives 1. A missing tag yields null and counts 0, and g_free accepts null.
size_t bare_string(GExiv2Metadata *md, const char *tag, bool interpreted = false) {
    gchar *value = interpreted ? gexiv2_metadata_try_get_tag_interpreted_string(md, tag, nullptr)
                               : gexiv2_metadata_try_get_tag_string(md, tag, nullptr);
    size_t n = value ? strlen(value) : 0;
    g_free(value);
    return n;
}

// Counts the values of a repeatable tag: the keywords holiday, sea and family give 3. A null
// result counts 0, and g_strfreev accepts null.
size_t bare_multiple(GExiv2Metadata *md, const char *tag) {
    gchar **values = gexiv2_metadata_try_get_tag_multiple(md, tag, nullptr);
    size_t n = values ? g_strv_length(values) : 0;
    g_strfreev(values);
    return n;
}

// Turns EXIF date text into a timestamp in the local time zone. Unless all six numbers parse, the
// result stays 0.
time_t bare_exif_date(GExiv2Metadata *md, const char *tag) {
    gchar *value = gexiv2_metadata_try_get_tag_string(md, tag, nullptr);
    time_t t = 0;
    if (value) {
        struct tm tm = {};
        if (sscanf(value, "%d:%d:%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                   &tm.tm_sec) == 6) {
            // struct tm counts years from 1900 and months from 0, so 2019:07 becomes 119 and 6.
            // The -1 below lets mktime work out daylight saving itself.
            tm.tm_year -= 1900;
            tm.tm_mon -= 1;
            tm.tm_isdst = -1;
            t = mktime(&tm);
        }
    }
    g_free(value);
    return t;
}

// Asks for the tag first, so an absent one adds exactly 0. A present tag therefore costs two
// calls.
long bare_long(GExiv2Metadata *md, const char *tag) {
    return gexiv2_metadata_try_has_tag(md, tag, nullptr) ? gexiv2_metadata_try_get_tag_long(md, tag, nullptr) : 0;
}

size_t bare_rational(GExiv2Metadata *md, const char *tag) {
    gint num = 0, den = 0;
    return gexiv2_metadata_try_get_exif_tag_rational(md, tag, &num, &den, nullptr) + num + den;
}

// The same tags, read straight from gexiv2.
size_t read_bare(const std::string &path) {
    size_t sink = 0;
    GExiv2Metadata *md = gexiv2_metadata_new();
    gexiv2_metadata_open_path(md, path.c_str(), nullptr);
    sink += bare_exif_date(md, "Exif.Photo.DateTimeOriginal");
    sink += bare_exif_date(md, "Exif.Image.DateTime");
    sink += bare_exif_date(md, "Exif.Photo.DateTimeDigitized");
    sink += bare_long(md, "Exif.Photo.PixelXDimension") + bare_long(md, "Exif.Photo.PixelYDimension");
    // add_metadata writes neither ObjectName nor Caption, so these lookups find nothing and the
    // title comes from Xmp.dc.title.
    sink += gexiv2_metadata_try_has_tag(md, "Iptc.Application2.ObjectName", nullptr);
    sink += bare_multiple(md, "Iptc.Application2.Caption") + bare_multiple(md, "Xmp.dc.title");
    sink += bare_multiple(md, "Xmp.dc.subject") + bare_multiple(md, "Iptc.Application2.Keywords");
    sink += bare_string(md, "Xmp.xmp.Rating");
    sink += gexiv2_metadata_try_get_orientation(md, nullptr);
    double lon, lat, alt;
    sink += gexiv2_metadata_try_get_gps_info(md, &lon, &lat, &alt, nullptr);
    sink += bare_string(md, "Exif.GPSInfo.GPSLongitudeRef") + bare_string(md, "Exif.GPSInfo.GPSLatitudeRef");
    sink += bare_rational(md, "Exif.Photo.ExposureTime") + bare_rational(md, "Exif.Photo.ExposureTime") +
            bare_string(md, "Exif.Photo.ExposureTime", true);
    sink += bare_long(md, "Exif.Photo.ISOSpeedRatings") + bare_long(md, "Exif.Photo.ISOSpeedRatings") +
            bare_string(md, "Exif.Photo.ISOSpeedRatings", true);
    sink += bare_rational(md, "Exif.Photo.FNumber") + bare_rational(md, "Exif.Photo.FNumber");
    sink += bare_string(md, "Exif.Image.Make", true) + bare_string(md, "Exif.Image.Model", true);
    sink += bare_long(md, "Exif.Photo.Flash") + bare_string(md, "Exif.Photo.Flash", true);
    sink += bare_rational(md, "Exif.Photo.FocalLength") + bare_string(md, "Exif.Photo.FocalLength", true);
    sink += bare_string(md, "Exif.Photo.ExposureBiasValue", true);
    sink += bare_string(md, "Exif.Image.Artist", true) + bare_string(md, "Exif.Image.Copyright", true) +
            bare_string(md, "Exif.Image.Software", true);
    g_object_unref(md);
    return sink;
}

void BM_ReadNamedFields(benchmark::State &state) {
    // Both libraries are initialized before the first metadata object or Gio::File is made.
    // Everything down to the loop is preparation and stays out of the reported time.
    Gio::init();
    gexiv2_initialize();
    gchar *dir = g_dir_make_tmp("orvantello-bench-XXXXXX", nullptr);
    std::vector<std::string> files;
    // One picture serves all the files, so they differ only in the GPS longitude and the title
    // that add_metadata writes.
    GdkPixbuf *pixbuf = noisy_pixbuf(7);
    long total_bytes = 0;
    for (int i = 0; i < FILE_COUNT; i++) {
        std::string path = std::string(dir) + "/photo" + std::to_string(i) + ".jpg";
        gdk_pixbuf_save(pixbuf, path.c_str(), "jpeg", nullptr, "quality", "92", nullptr);
        add_metadata(path, i);
        GStatBuf st;
        // Measured after the tags were saved, so the size includes the metadata.
        if (g_stat(path.c_str(), &st) == 0)
            total_bytes += st.st_size;
        files.push_back(path);
    }
    g_object_unref(pixbuf);

    using clock = std::chrono::steady_clock;
    double ours_total = 0, reference_total = 0;
    size_t sink = 0;
    for (auto _ : state) {
        // t1 ends the bare pass and starts the PhotoMetadata pass, so the two intervals adjoin
        // without overlapping.
        const auto t0 = clock::now();
        for (const std::string &path : files)
            sink += read_bare(path);
        const auto t1 = clock::now();
        for (const std::string &path : files)
            sink += read_ours(path);
        const auto t2 = clock::now();
        const double ours_seconds = std::chrono::duration<double>(t2 - t1).count();
        ours_total += ours_seconds;
        reference_total += std::chrono::duration<double>(t1 - t0).count();
        // Manual timing needs this call in each iteration. Only the PhotoMetadata pass is reported
        // as the benchmark's time; the bare pass shows up through the ratio.
        state.SetIterationTime(ours_seconds);
    }
    benchmark::DoNotOptimize(sink);
    // Totals of 0.6 s against 0.5 s give 1.2; above 1 means PhotoMetadata is slower. The test
    // avoids dividing by zero.
    if (reference_total > 0)
        state.counters["ratio"] = ours_total / reference_total;
    // A total of 61,440,000 bytes over 200 files gives 300.
    state.counters["file_kb"] = static_cast<double>(total_bytes) / FILE_COUNT / 1024.0;
    state.SetLabel("reference: bare gexiv2 open_path and the same tag reads, same 200 JPEG files");

    // g_rmdir removes only an empty directory, so the files go first, and dir is freed after its
    // last use.
    for (const std::string &path : files)
        g_unlink(path.c_str());
    g_rmdir(dir);
    g_free(dir);
}

// UseManualTime belongs with SetIterationTime in the loop. Ten iterations make 2000 reads for each
// reader.
BENCHMARK(BM_ReadNamedFields)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
