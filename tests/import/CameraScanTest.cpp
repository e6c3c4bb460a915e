// The scan of a camera, its files and previews, and their import, over the
// library's directory camera on a folder of fixtures made here, a real catalogue
// and library folder.
#include <fcntl.h>
#include <gexiv2/gexiv2.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "LibraryFiles.h"
#include "LibraryMonitor.h"
#include "Photo.h"
#include "camera/CameraImportJob.h"
#include "camera/CameraScan.h"
#include "camera/ImportSource.h"
#include "core/DataView.h"
#include "import/CameraTestSupport.h"
#include "import/ImportTestSupport.h"
#include "photos/PhotoMetadata.h"
#include "support/BlacklistSupport.h"
#include "support/TestSupport.h"

namespace {

using namespace cameratest;

// Records what the scan showed; answers the unmount question as told.
class RecordingView : public CameraScanView {
public:
    void error_message(const std::string &text) override { errors.push_back(text); }
    bool ask_unmount() override {
        ++questions;
        return answer_unmount;
    }
    void locked_warning() override { ++warnings; }
    void set_page_message(const std::string &text) override { messages.push_back(text); }
    void progress_pulse() override {
        // A scan may pulse when no hook is set, and calling an empty std::function would throw.
        if (on_pulse)
            on_pulse();
    }

    // Errors and messages are kept in call order, so a test can compare the whole vector and catch
    // an extra or missing call.
    std::vector<std::string> errors;
    std::vector<std::string> messages;
    int questions = 0;
    int warnings = 0;
    bool answer_unmount = false;
    // Runs from inside the scan, which lets a test call back into the scan or drop its own view
    // halfway through.
    std::function<void()> on_pulse;
};

// Gives the JPEG an Exif date, an orientation and a thumbnail of the size asked
// (or the given thumbnail file's bytes).
void add_camera_exif(const std::string &path, const std::string &date, int thumb_w, int thumb_h, int orientation = 1,
                     const std::string &thumb_file = "") {
    GExiv2Metadata *md = gexiv2_metadata_new();
    GError *error = nullptr;
    ASSERT_TRUE(gexiv2_metadata_open_path(md, path.c_str(), &error));
    gexiv2_metadata_try_set_tag_string(md, "Exif.Photo.DateTimeOriginal", date.c_str(), &error);
    gexiv2_metadata_try_set_tag_string(md, "Exif.Image.DateTime", date.c_str(), &error);
    gexiv2_metadata_try_set_tag_string(md, "Exif.Image.Orientation", std::to_string(orientation).c_str(), &error);
    // A given thumbnail file wins over the size. With no file and a width of 0, the photo gets no
    // thumbnail at all.
    if (!thumb_file.empty()) {
        EXPECT_TRUE(gexiv2_metadata_set_exif_thumbnail_from_file(md, thumb_file.c_str(), &error));
    } else if (thumb_w > 0) {
        // The thumbnail is written beside the photo, inside the camera folder, and has to be gone
        // before the scan, which would otherwise list it as one more JPEG.
        std::string thumb = path + ".thumb.jpg";
        orvtest::make_image_file(thumb, thumb_w, thumb_h, "jpeg", 0x2288cc);
        EXPECT_TRUE(gexiv2_metadata_set_exif_thumbnail_from_file(md, thumb.c_str(), &error));
        g_remove(thumb.c_str());
    }
    // The tags and the thumbnail exist only in memory until this save writes them into the JPEG.
    EXPECT_TRUE(gexiv2_metadata_save_file(md, path.c_str(), &error)) << (error ? error->message : "");
    g_object_unref(md);
}

// A JPEG of noise, large at a few megapixels.
void make_noisy_jpeg(const std::string &path, int width, int height) {
    auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
    // The fixed seed gives the same pixels on each run, so the size of the file does not vary from
    // one run to the next.
    std::mt19937 random(7);
    guint8 *pixels = pixbuf->get_pixels();
    // A row holds width * 3 bytes of pixels but may be padded, so rows are found by the rowstride
    // and the padding is left alone.
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width * 3; x++)
            pixels[y * pixbuf->get_rowstride() + x] = static_cast<guint8>(random());
    // Noise hardly compresses, and the high quality keeps it, so 1600 by 1200 pixels give the more
    // than 2 MiB that the killed download needs.
    pixbuf->save(path, "jpeg", std::vector<Glib::ustring>{"quality"}, std::vector<Glib::ustring>{"95"});
}

// Each test puts files below card_, scans them with scan_ into collection_, and reads what the
// user would have been shown from view_. Imports then take their sources from collection_.
// Failures and odd listings are set on layer_ before the call that should meet them, and its
// counters show how often the camera was opened and released.
class CameraScanTest : public importtest::ImportTest {
protected:
    void SetUp() override {
        // A fatal failure in a called function only leaves that function; this wrapper makes SetUp
        // return as well.
        ASSERT_NO_FATAL_FAILURE(start_display_and_resources());
        ImportTest::SetUp();
        // Exif dates carry no zone, so the epoch seconds the tests expect hold only with a fixed
        // one. The C library picks up the new TZ at the tzset() that follows.
        tz_ = std::make_unique<orvtest::ScopedEnv>("TZ", "UTC");
        tzset();
        // The camera table is made once per process, over the devices given first.
        if (orvtest::run_alone()) {
            // A skip after a failure there would still run the body here.
            ASSERT_FALSE(HasFailure()) << "failed in a process of its own";
            GTEST_SKIP() << "ran in a process of its own";
        }
        devices_ = std::make_shared<TestDevices>();
        CameraTable::set_devices(devices_);
        card_ = orvtest::make_temp_dir("card");
        dcim_ = card_ + "/DCIM/100TEST";
        g_mkdir_with_parents(dcim_.c_str(), 0755);
        camera_ = open_directory_camera(card_);
        collection_ = ImportSourceCollection::create("ImportSources for card");
        view_ = std::make_shared<RecordingView>();
        // The lookup of a mount goes by this URI, which the mount test compares with the one the
        // scan reports.
        scan_ = CameraScan::create(camera_, "Card", "gphoto2://[disk:" + card_ + "]/", collection_, view_);
    }

    void TearDown() override {
        // The scan goes before the collection it fills, and both before the base class takes down
        // its own set-up. TearDown also runs after a skipped SetUp, where these pointers are still
        // null and reset() does nothing.
        scan_.reset();
        collection_.reset();
        ImportTest::TearDown();
    }

    // Writes a 64 by 48 photo and returns its path; an empty dir means dcim_. All photos share one
    // colour, and so do their thumbnails, so two files differ only by date, orientation and
    // thumbnail size.
    std::string jpeg(const std::string &name, const std::string &date, int thumb_w = 160, int thumb_h = 120,
                     int orientation = 1, const std::string &dir = "") {
        std::string folder = dir.empty() ? dcim_ : dir;
        g_mkdir_with_parents(folder.c_str(), 0755);
        std::string path = folder + "/" + name;
        orvtest::make_image_file(path, 64, 48, "jpeg", 0x336699);
        add_camera_exif(path, date, thumb_w, thumb_h, orientation);
        return path;
    }

    // Returns the first source of that name, or null. File names are unique only within a folder,
    // so with the same name in two folders the order of the collection decides.
    std::shared_ptr<ImportSource> source(const std::string &name) const {
        for (const auto &object : collection_->get_all()) {
            auto s = std::dynamic_pointer_cast<ImportSource>(object);
            if (s && s->get_filename() == name)
                return s;
        }
        return nullptr;
    }

    // Being a set, this folds equal names from different folders into one; tests with such names
    // check the collection's count instead.
    std::set<std::string> names() const {
        std::set<std::string> result;
        for (const auto &object : collection_->get_all())
            result.insert(std::dynamic_pointer_cast<ImportSource>(object)->get_filename());
        return result;
    }

    // Jobs follow the order of the names asked for, not that of the collection. A name that was
    // not scanned adds no job, and a name found in two folders adds one for each.
    BatchImportJobList jobs_for(const std::vector<std::string> &names) {
        BatchImportJobList jobs;
        for (const auto &name : names)
            for (const auto &object : collection_->get_all()) {
                auto s = std::dynamic_pointer_cast<ImportSource>(object);
                if (s->get_filename() == name)
                    jobs.push_back(ImportPageCameraImportJob::create(import_page::null_context(), s));
            }
        return jobs;
    }

    // Every regular file below the library folder but the staging folder.
    std::vector<std::string> library_files() const {
        std::vector<std::string> files;
        // A std::function rather than a plain lambda, because the walk has to call itself by name
        // for subfolders.
        std::function<void(const std::string &)> walk = [&](const std::string &dir) {
            GDir *d = g_dir_open(dir.c_str(), 0, nullptr);
            if (!d)
                return;
            while (const char *name = g_dir_read_name(d)) {
                std::string path = dir + "/" + name;
                // The name is compared at every depth, so a folder called this further down would
                // be left out too.
                if (std::string(name) == LibraryFiles::STAGING_DIR_NAME)
                    continue;
                // Files are listed relative to the library: with library_ "/tmp/lib" (8
                // characters), substr(9) turns "/tmp/lib/2021/05/01/A.JPG" into
                // "2021/05/01/A.JPG".
                if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR))
                    walk(path);
                else
                    files.push_back(path.substr(library_.size() + 1));
            }
            g_dir_close(d);
        };
        walk(library_);
        // GLib returns directory entries in no fixed order; sorting lets tests compare against a
        // literal list.
        std::sort(files.begin(), files.end());
        return files;
    }

    // How many files the staging folder holds (0 when it is gone).
    size_t names_in_staging() const {
        std::string dir = library_ + "/" + LibraryFiles::STAGING_DIR_NAME;
        if (!g_file_test(dir.c_str(), G_FILE_TEST_IS_DIR))
            return 0;
        return orvtest::names_in(dir).size();
    }

    // Declared first and so destroyed last, which keeps UTC in force while the other members go.
    std::unique_ptr<orvtest::ScopedEnv> tz_;
    std::shared_ptr<TestDevices> devices_;
    // Stands for the camera library's behaviour in a test: it takes the failures to inject and
    // records inits, exits, requests and deletions.
    TestLayer layer_;
    std::string card_;
    std::string dcim_;
    GCamera camera_;
    std::shared_ptr<ImportSourceCollection> collection_;
    std::shared_ptr<RecordingView> view_;
    std::shared_ptr<CameraScan> scan_;
};

// One card holds each kind of entry: photos with and without Exif data, a PNG, a video, an unknown
// type, a name that is too long and a folder path that is too long. Only the last three must be
// absent from the result.
TEST_F(CameraScanTest, ScanListsSupportedFilesWithPreviewsAndSkipsTheRest) {
    jpeg("IMG_0001.JPG", "2021:05:03 10:00:00", 160, 120);
    jpeg("IMG_0002.JPG", "2021:05:01 10:00:00", 80, 60);
    jpeg("IMG_0003.JPG", "2021:05:02 10:00:00", 160, 120, 6);
    orvtest::make_image_file(dcim_ + "/PLAIN.JPG", 32, 24, "jpeg", 0x112233);
    orvtest::make_image_file(dcim_ + "/shot.png", 20, 10, "png", 0x445566);
    orvtest::write_file(dcim_ + "/clip.avi", std::string(2048, 'v'));
    orvtest::write_file(dcim_ + "/notes.xyz", "text");
    std::string long_name = std::string(60, 'n') + ".JPG"; // 64 bytes
    orvtest::make_image_file(dcim_ + "/" + long_name, 8, 8, "jpeg");
    // On the camera this path has 6 + 200 + 1 + 60 = 267 characters, while each component stays
    // short enough for an ordinary file system. DEEP.JPG itself has a fine name, so only its
    // folder can keep it out.
    std::string deep = card_ + "/DCIM/" + std::string(200, 'a') + "/" + std::string(60, 'b');
    g_mkdir_with_parents(deep.c_str(), 0755);
    orvtest::make_image_file(deep + "/DEEP.JPG", 8, 8, "jpeg");

    // Has to exist before the scan, since the skipped names and missing previews are reported only
    // in the log.
    orvtest::LogCapture log;
    scan_->try_refreshing_camera(false);
    EXPECT_TRUE(scan_->is_refreshed());
    EXPECT_FALSE(scan_->is_busy());
    EXPECT_TRUE(view_->errors.empty()) << view_->errors.front();
    EXPECT_EQ(names(), (std::set<std::string>{"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG", "PLAIN.JPG", "shot.png",
                                              "clip.avi"}));
    EXPECT_TRUE(log.contains("Skipping import of /DCIM/100TEST/" + long_name + ": name too long"));
    EXPECT_TRUE(log.contains(": invalid folder name"));
    // The scan has released the camera exactly once, so nothing is left holding it.
    EXPECT_EQ(layer_.exits, 1);

    // Exposure times: the Exif date, else the file's modification time.
    auto one = source("IMG_0001.JPG");
    EXPECT_EQ(one->get_exposure_time(), 1620036000); // 2021-05-03 10:00 UTC
    // Two days before the first photo: 1620036000 - 2 * 86400 = 1619863200.
    EXPECT_EQ(source("IMG_0002.JPG")->get_exposure_time(), 1619863200);
    struct stat st;
    // PLAIN.JPG was made without Exif data, so its time has to come from the file itself.
    ASSERT_EQ(stat((dcim_ + "/PLAIN.JPG").c_str(), &st), 0);
    EXPECT_EQ(source("PLAIN.JPG")->get_exposure_time(), st.st_mtime);
    EXPECT_EQ(source("clip.avi")->get_exposure_time(), source("clip.avi")->get_modification_time());
    EXPECT_TRUE(std::dynamic_pointer_cast<VideoImportSource>(source("clip.avi")));
    EXPECT_EQ(std::dynamic_pointer_cast<PhotoImportSource>(source("shot.png"))->get_file_format(),
              PhotoFileFormat::PNG);

    // Grid images: fitted into 128, turned by the orientation, the placeholder as is.
    struct Case {
        const char *name;
        int width, height;
    } cases[] = {{"IMG_0001.JPG", 128, 96}, {"IMG_0002.JPG", 80, 60}, {"IMG_0003.JPG", 96, 128}};
    // 160 by 120 is scaled by 128 / 160 = 0.8 to 128 by 96. 80 by 60 already fits and is not
    // enlarged. Orientation 6 is a quarter turn, so the third photo's 128 by 96 becomes 96 by 128.
    for (const auto &c : cases) {
        auto item = ImportPreview::create(source(c.name));
        ASSERT_TRUE(item->get_image()) << c.name;
        EXPECT_EQ(item->get_image()->get_width(), c.width) << c.name;
        EXPECT_EQ(item->get_image()->get_height(), c.height) << c.name;
    }
    auto placeholder = ImportPreview::get_placeholder();
    ASSERT_TRUE(placeholder);
    // Compares the objects, not their pixels: a photo without a preview gets the one shared
    // placeholder.
    EXPECT_EQ(ImportPreview::create(source("shot.png"))->get_image(), placeholder);
    // A video without a preview shows the badge; nobody asked for its Exif data.
    EXPECT_TRUE(source("clip.avi")->get_preview());
    for (const auto &[file, type] : layer_.requested)
        EXPECT_FALSE(file == "clip.avi" && type == GP_FILE_TYPE_EXIF);
    // A missing preview is normal for a video and goes unreported, but is logged for a photo.
    EXPECT_FALSE(log.contains("Unable to fetch preview for /DCIM/100TEST/clip.avi"));
    EXPECT_TRUE(log.contains("Unable to fetch preview for /DCIM/100TEST/shot.png"));

    // Thumbnails of the source itself.
    EXPECT_EQ(one->get_thumbnail(0), one->get_preview());
    // A size above the preview's enlarges it until the longer side has that length; at 4:3, 360
    // wide gives 360 * 3 / 4 = 270 high.
    auto big = one->get_thumbnail(360);
    EXPECT_EQ(big->get_width(), 360);
    EXPECT_EQ(big->get_height(), 270);
    EXPECT_EQ(one->to_string(), "Card /DCIM/100TEST/IMG_0001.JPG");
    // Only the file name is indexed, in lower case; the camera's name and the folder are not part
    // of it.
    EXPECT_EQ(one->get_indexable_keywords(), "img_0001.jpg");
}

// A preview or photo whose header claims 65500 by 65500 pixels (12.9 GB) in a
// file of a few hundred bytes is refused before anything is allocated for it.
TEST_F(CameraScanTest, PreviewsAndImagesClaimingHugeSizesAreRefused) {
    // The thumbnail file has a folder of its own, so the scan does not meet it as a photo.
    const std::string thumb =
        orvtest::write_claiming_jpeg(orvtest::make_temp_dir("thumb") + "/thumb.jpg", 65500, 65500);
    const std::string photo = dcim_ + "/HUGE.JPG";
    orvtest::make_image_file(photo, 64, 48, "jpeg", 0x336699);
    // Only the embedded thumbnail claims the huge size; the photo around it remains a valid 64 by
    // 48 JPEG, which the end of the test relies on.
    add_camera_exif(photo, "2021:05:03 10:00:00", 0, 0, 1, thumb);
    orvtest::write_claiming_jpeg(dcim_ + "/WHOLE.JPG", 65500, 65500);
    const std::string refused = "Not decoding an image of 65500 by 65500 pixels: it is too large";

    orvtest::LogCapture log;
    scan_->try_refreshing_camera(false);
    EXPECT_TRUE(scan_->is_refreshed());
    ASSERT_TRUE(source("HUGE.JPG"));
    // Refusing the preview does not drop the file: it is listed without one and can still be
    // imported.
    EXPECT_FALSE(source("HUGE.JPG")->get_preview());
    EXPECT_TRUE(log.contains("Unable to fetch preview for /DCIM/100TEST/HUGE.JPG: " + refused)) << log.dump();

    const auto &context = *import_page::null_context();
    // The scan released the camera when it ended, so reading from it directly needs an init of its
    // own, paired with the exit at the end.
    ASSERT_EQ(gp_camera_init(camera_.get(), context.get_context()), GP_OK);
    try {
        gphoto::load_image(context, camera_.get(), "/DCIM/100TEST", "WHOLE.JPG");
        ADD_FAILURE() << "decoded";
    } catch (const Gdk::PixbufError &err) {
        // This code tells the refusal by size apart from a decoder's complaint about a damaged
        // file.
        EXPECT_EQ(err.code(), Gdk::PixbufError::INSUFFICIENT_MEMORY);
        EXPECT_EQ(err.what(), refused);
    }
    // A sound photo still decodes.
    Glib::RefPtr<Gdk::Pixbuf> image = gphoto::load_image(context, camera_.get(), "/DCIM/100TEST", "HUGE.JPG");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->get_width(), 64);
    gp_camera_exit(camera_.get(), context.get_context());
}

// The sources are built by hand and never fetched, so the files they name need not exist on the
// card.
TEST_F(CameraScanTest, NamesComeFromTitlesThenFileNames) {
    auto photo = PhotoImportSource::create("Card", camera_, 0, "/DCIM", "IMG_9.JPG", 1, 5, PhotoFileFormat::JFIF);
    EXPECT_EQ(photo->get_name(), "IMG_9.JPG");
    auto metadata = PhotoMetadata::create();
    // Metadata with neither title nor date must change nothing: the name stays the file name, and
    // the exposure time stays the modification time given above, 5.
    photo->update(Glib::RefPtr<Gdk::Pixbuf>(), std::nullopt, metadata);
    EXPECT_EQ(photo->get_name(), "IMG_9.JPG");
    EXPECT_EQ(photo->get_exposure_time(), 5);
    // An empty title counts as none and falls back to the file name.
    for (const char *title : {"", "Harbour at dawn"}) {
        std::string path = orvtest::make_temp_dir("titled") + "/t.jpg";
        orvtest::make_image_file(path, 8, 8, "jpeg");
        GExiv2Metadata *md = gexiv2_metadata_new();
        ASSERT_TRUE(gexiv2_metadata_open_path(md, path.c_str(), nullptr));
        gexiv2_metadata_try_set_tag_string(md, "Xmp.dc.title", title, nullptr);
        ASSERT_TRUE(gexiv2_metadata_save_file(md, path.c_str(), nullptr));
        g_object_unref(md);
        auto titled = PhotoMetadata::create();
        titled->read_from_file(Gio::File::create_for_path(path));
        photo->update(Glib::RefPtr<Gdk::Pixbuf>(), std::nullopt, titled);
        EXPECT_EQ(photo->get_name(), *title ? title : "IMG_9.JPG");
    }
    EXPECT_EQ(photo->get_typename(), "photoimport");
    auto video = VideoImportSource::create("Card", camera_, 0, "/DCIM", "M.MOV", 1, 5);
    EXPECT_EQ(video->get_name(), "M.MOV");
    EXPECT_EQ(video->get_typename(), "videoimport");
}

// A folder that cannot be listed costs only its own files: Y.JPG is missing, while X.JPG from the
// same storage and Z.JPG from the next one are still found.
TEST_F(CameraScanTest, TwoStoragesAndAFailingFolderStillShowTheRest) {
    jpeg("X.JPG", "2021:05:01 10:00:00", 16, 12, 1, card_ + "/A/DCIM");
    jpeg("Y.JPG", "2021:05:01 10:00:00", 16, 12, 1, card_ + "/A/BAD");
    jpeg("Z.JPG", "2021:05:01 10:00:00", 16, 12, 1, card_ + "/B/DCIM");
    // Each base is one storage, numbered from 0, so files below /B get the fsid 1. Their folder is
    // relative to the base, and only get_fulldir() includes it.
    layer_.storage_bases = {"/A", "/B"};
    layer_.failing_folders = {"/A/BAD"};
    orvtest::LogCapture log;
    scan_->try_refreshing_camera(false);
    EXPECT_TRUE(scan_->is_refreshed());
    EXPECT_EQ(names(), (std::set<std::string>{"X.JPG", "Z.JPG"}));
    EXPECT_EQ(source("Z.JPG")->get_fsid(), 1);
    EXPECT_EQ(source("Z.JPG")->get_folder(), "/DCIM");
    EXPECT_EQ(source("Z.JPG")->get_fulldir(), "/B/DCIM");
    EXPECT_TRUE(log.contains("Unable to list files in /A/BAD"));
    // The failed folder goes to the log alone. A file whose information cannot be read does reach
    // the user, as the partial scan test shows.
    EXPECT_TRUE(view_->errors.empty());
}

// No mount is set in devices_, so there is nothing to unmount and the user is never asked. A
// locked camera then gives a warning, or an error if the caller asked to fail on a lock; any other
// code is reported as a failed scan.
TEST_F(CameraScanTest, LockOutcomes) {
    struct Case {
        int init;
        bool fail_on_lock;
        const char *error;
        int warnings;
        const char *message;
    } cases[] = {
        {GP_ERROR_IO_LOCK, false, nullptr, 1, "Please close any other application using the camera."},
        {GP_ERROR_IO_LOCK, true, "Unable to unmount camera.  Try unmounting the camera from the file manager.", 0,
         nullptr},
        {GP_ERROR_MODEL_NOT_FOUND, false, "Unable to fetch previews from the camera:\n", 0, nullptr},
    };
    for (const auto &c : cases) {
        // A fresh view and scan for each case, so the counters start at 0 and no earlier outcome
        // carries over.
        auto view = std::make_shared<RecordingView>();
        auto scan = CameraScan::create(camera_, "Card", "gphoto2://[disk:" + card_ + "]/", collection_, view);
        // Scripts what the next init returns; a list with several codes answers successive inits
        // in order.
        layer_.init_results = {c.init};
        scan->try_refreshing_camera(c.fail_on_lock);
        EXPECT_FALSE(scan->is_refreshed());
        EXPECT_FALSE(scan->is_busy());
        EXPECT_EQ(view->warnings, c.warnings);
        EXPECT_EQ(view->questions, 0);
        if (c.error) {
            ASSERT_EQ(view->errors.size(), 1u);
            // rfind with position 0 tests for a prefix. The third case needs this, as its fixed
            // text is followed by the library's own wording.
            EXPECT_EQ(view->errors[0].rfind(c.error, 0), 0u) << view->errors[0];
        } else {
            EXPECT_TRUE(view->errors.empty());
        }
        if (c.message) {
            EXPECT_EQ(view->messages, std::vector<std::string>{c.message});
        }
    }
    // The library's text for the code and the code.
    layer_.init_results = {GP_ERROR_MODEL_NOT_FOUND};
    scan_->refresh_camera();
    EXPECT_EQ(scan_->get_refresh_message(), gphoto_result_describe(GP_ERROR_MODEL_NOT_FOUND));
}

TEST_F(CameraScanTest, NoSecondScanWhileBusyOrAfterSuccess) {
    jpeg("A.JPG", "2021:05:01 10:00:00");
    jpeg("B.JPG", "2021:05:01 10:00:00");
    int nested = 0;
    // Called in the middle of the scan, once for each of the two files. A nested scan must return
    // at once and an unmount must be refused; if either went ahead, the init count below would
    // exceed 1.
    view_->on_pulse = [&] {
        EXPECT_TRUE(scan_->is_busy());
        scan_->try_refreshing_camera(false);
        EXPECT_FALSE(scan_->unmount_camera(Glib::RefPtr<Gio::Mount>()));
        ++nested;
    };
    scan_->try_refreshing_camera(false);
    EXPECT_EQ(nested, 2);
    EXPECT_EQ(layer_.inits, 1);
    // The hook expects a busy scan and refers to a local of this test, so it must not stay on the
    // view.
    view_->on_pulse = nullptr;
    scan_->try_refreshing_camera(false);
    EXPECT_EQ(layer_.inits, 1);
    EXPECT_EQ(names().size(), 2u);
}

TEST_F(CameraScanTest, PartialScanKeepsWhatItGatheredAndSaysWhy) {
    jpeg("A.JPG", "2021:05:01 10:00:00");
    jpeg("B.JPG", "2021:05:02 10:00:00");
    jpeg("C.JPG", "2021:05:03 10:00:00");
    // The directory camera lists names in order.
    layer_.failing_info = {"B.JPG"};
    scan_->try_refreshing_camera(false);
    EXPECT_TRUE(scan_->is_refreshed());
    EXPECT_EQ(names(), std::set<std::string>{"A.JPG"});
    ASSERT_EQ(view_->errors.size(), 1u);
    // The message carries both the numeric code in brackets and the library's text for it, after
    // the same heading as other failed scans.
    EXPECT_EQ(view_->errors[0], "Unable to fetch previews from the camera:\n" +
                                    Glib::ustring::compose("[%1] Error retrieving file information for "
                                                           "/DCIM/100TEST/B.JPG: %2",
                                                           GP_ERROR_IO_READ, gphoto_result_text(GP_ERROR_IO_READ))
                                        .raw());
    // A refreshed page does not scan again.
    scan_->try_refreshing_camera(false);
    EXPECT_EQ(layer_.inits, 1);
}

TEST(CameraCounters, IncludeAndUninclude) {
    auto camera = open_directory_camera(orvtest::make_temp_dir("card"));
    auto raw = DataView::create(PhotoImportSource::create("C", camera, 0, "/", "A.CR2", 1, 1, PhotoFileFormat::RAW));
    auto jpeg = DataView::create(PhotoImportSource::create("C", camera, 0, "/", "B.JPG", 1, 1, PhotoFileFormat::JFIF));
    auto video = DataView::create(VideoImportSource::create("C", camera, 0, "/", "C.MOV", 1, 1));
    auto acc = CameraAccumulator::create();
    std::vector<std::string> notified;
    // Connected before anything is included, so that the counts at the end cover every change.
    acc->signal_notify().connect([&](const char *name) { notified.emplace_back(name); });
    for (const auto &view : {raw, jpeg, video})
        EXPECT_TRUE(acc->include(view));
    // A raw photo counts twice, as a photo and as raw, which is why 3 views give 2 photos, 1 video
    // and 1 raw.
    EXPECT_EQ(acc->to_string(), "3 total/2 photos/1 videos/1 raw");
    EXPECT_TRUE(acc->uninclude(raw));
    EXPECT_EQ(acc->to_string(), "2 total/1 photos/1 videos/0 raw");
    // Alteration never moves a view between the counters, so it reports no change and notifies
    // nobody.
    EXPECT_FALSE(acc->altered(jpeg, nullptr));
    // A property is announced only when its own count changes: "raw" on its include and its
    // uninclude, "total" on three includes and one uninclude.
    EXPECT_EQ(std::count(notified.begin(), notified.end(), "raw"), 2);
    EXPECT_EQ(std::count(notified.begin(), notified.end(), "total"), 4);
}

// The match is on the embedded thumbnail, so the two photos need different ones: the same colour
// at 160 by 120 and at 16 by 12.
TEST_F(CameraScanTest, AlreadyImportedByThumbnailChecksumUnlessTrashed) {
    jpeg("IMG_0001.JPG", "2021:05:01 10:00:00");
    jpeg("IMG_0002.JPG", "2021:05:02 10:00:00", 16, 12);
    // The first file is already in the library.
    std::string copy = src("IMG_0001.JPG");
    // A byte-for-byte copy, so the library's photo has the same embedded thumbnail as the one on
    // the camera.
    orvtest::write_file(copy, orvtest::read_file(dcim_ + "/IMG_0001.JPG"));
    auto record = run(BatchImport::create(folder_job(copy, false), "folder"));
    ASSERT_EQ(record.manifest->succeeded.size(), 1u);

    scan_->try_refreshing_camera(false);
    ASSERT_TRUE(scan_->is_refreshed());
    EXPECT_TRUE(ImportPreview::create(source("IMG_0001.JPG"))->is_already_imported());
    EXPECT_FALSE(ImportPreview::create(source("IMG_0002.JPG"))->is_already_imported());

    auto photo = std::dynamic_pointer_cast<LibraryPhoto>(record.manifest->imported_sources.front());
    ASSERT_TRUE(photo);
    // A trashed photo no longer counts as imported, so the user can fetch the file from the camera
    // again.
    photo->trash();
    EXPECT_FALSE(ImportPreview::create(source("IMG_0001.JPG"))->is_already_imported());
}

TEST_F(CameraScanTest, ImportIntoDatedFoldersWithUniqueNames) {
    // Both times are shortly before midnight: read in another zone than UTC, they could land in
    // the folder of a neighbouring day. Equal names in two camera folders then meet in one library
    // folder.
    jpeg("IMG_0001.JPG", "2021:05:01 23:30:00", 16, 12, 1, card_ + "/DCIM/100A");
    jpeg("IMG_0001.JPG", "2021:05:01 23:40:00", 16, 12, 1, card_ + "/DCIM/100B");
    scan_->try_refreshing_camera(false);
    ASSERT_EQ(collection_->get_count(), 2);
    BatchImportJobList jobs;
    for (const auto &object : collection_->get_all())
        jobs.push_back(ImportPageCameraImportJob::create(import_page::null_context(),
                                                         std::dynamic_pointer_cast<ImportSource>(object)));
    auto record = run(BatchImport::create(jobs, "Card"));
    ASSERT_EQ(record.manifest->succeeded.size(), 2u);
    // The second arrival gets a number before its extension rather than replacing the first.
    EXPECT_EQ(library_files(), (std::vector<std::string>{"2021/05/01/IMG_0001.JPG", "2021/05/01/IMG_0001_1.JPG"}));
    for (const auto &result : record.manifest->succeeded) {
        auto job = std::dynamic_pointer_cast<ImportPageCameraImportJob>(result->job);
        ASSERT_TRUE(job);
        // 0 means no override: a photo's date is read from its own metadata after the download.
        EXPECT_EQ(job->get_exposure_time_override(), 0);
        EXPECT_TRUE(orvtest::finish_blacklist_releases(result->file));
    }
    // Downloads pass through the staging folder, and a finished run leaves none of them behind.
    EXPECT_EQ(names_in_staging(), 0u);
}

TEST_F(CameraScanTest, VideoCarriesItsModificationTimeAsExposureTime) {
    auto video = VideoImportSource::create("Card", camera_, 0, "/DCIM", "M.MOV", 1, 1234567);
    auto photo = PhotoImportSource::create("Card", camera_, 0, "/DCIM", "P.JPG", 1, 1234567, PhotoFileFormat::JFIF);
    EXPECT_EQ(ImportPageCameraImportJob::create(import_page::null_context(), video)->get_exposure_time_override(),
              1234567);
    EXPECT_EQ(ImportPageCameraImportJob::create(import_page::null_context(), photo)->get_exposure_time_override(), 0);
    uint64_t size = 0;
    Glib::RefPtr<Gio::File> file = Gio::File::create_for_path("/x");
    // The size is the one the camera listed (the 1 given above), so it is known before any
    // download. The file pointer is cleared because there is no local file yet.
    EXPECT_TRUE(ImportPageCameraImportJob::create(import_page::null_context(), video)->determine_file_size(size, file));
    EXPECT_EQ(size, 1u);
    EXPECT_FALSE(file);
}

TEST_F(CameraScanTest, FileGoneAfterTheScanIsACameraErrorAndLeavesNothing) {
    jpeg("IMG_0001.JPG", "2021:05:01 10:00:00");
    scan_->try_refreshing_camera(false);
    ASSERT_EQ(collection_->get_count(), 1);
    // The source in the collection still names the file, so the import finds out only when it
    // tries to fetch it.
    g_remove((dcim_ + "/IMG_0001.JPG").c_str());
    auto record = run(BatchImport::create(jobs_for({"IMG_0001.JPG"}), "Card"));
    ASSERT_EQ(record.manifest->camera_failures.size(), 1u);
    EXPECT_EQ(record.manifest->camera_failures[0]->result, ImportResult::CAMERA_ERROR);
    EXPECT_TRUE(library_files().empty()) << library_files().front();
    EXPECT_EQ(names_in_staging(), 0u);
}

TEST_F(CameraScanTest, HostileNamesStayOnTheCameraAndLeaveNothingOutside) {
    jpeg("IMG_0001.JPG", "2021:05:01 10:00:00");
    // From /DCIM/100TEST the name "../../evil.jpg" leads to this file, so following the name as a
    // path would find a real photo instead of failing by chance.
    orvtest::make_image_file(card_ + "/evil.jpg", 8, 8, "jpeg");
    CameraFileInfo info;
    std::memset(&info, 0, sizeof info);
    // The flags say which members are valid; with only type and size set, the zeroed rest is not
    // to be read.
    info.file.fields = static_cast<CameraFileInfoFields>(GP_FILE_INFO_TYPE | GP_FILE_INFO_SIZE);
    std::snprintf(info.file.type, sizeof info.file.type, "image/jpeg");
    info.file.size = 100;
    for (const char *name : {"../../evil.jpg", "a/b.jpg", ".."}) {
        // The names cannot exist as files in that folder, so they are added to its listing, and
        // their information is made up to look like that of ordinary JPEGs.
        layer_.extra_names["/DCIM/100TEST"].push_back(name);
        layer_.fake_info[name] = info;
    }
    scan_->try_refreshing_camera(false);
    ASSERT_TRUE(scan_->is_refreshed());
    // The scan does list such a name; it is the import that turns it down, before any fetch.
    ASSERT_TRUE(source("../../evil.jpg"));
    auto record = run(BatchImport::create(jobs_for({"../../evil.jpg", "a/b.jpg", ".."}), "Card"));
    EXPECT_TRUE(record.manifest->succeeded.empty());
    for (const auto &result : record.manifest->all)
        EXPECT_EQ(result->result, ImportResult::FILE_ERROR) << result->src_identifier;
    EXPECT_TRUE(library_files().empty()) << library_files().front();
    EXPECT_TRUE(layer_.deleted.empty());
    EXPECT_TRUE(g_file_test((card_ + "/evil.jpg").c_str(), G_FILE_TEST_EXISTS));
    // Nothing was fetched for them.
    for (const auto &[file, type] : layer_.requested)
        EXPECT_FALSE(type == GP_FILE_TYPE_NORMAL && file.find('/') != std::string::npos) << file;
}

TEST_F(CameraScanTest, DownloadModeIsThatOfAPlainlyCreatedFile) {
    // One file per child: each child's import stays in the shared catalogue.
    jpeg("IMG_0022.JPG", "2021:05:01 10:00:00", 16, 12);
    jpeg("IMG_0027.JPG", "2021:05:02 10:00:00", 24, 18);
    // The sources are private to their owner, so a download that copied the camera file's mode
    // would show up as 0600. A plainly created file gets 0666 & ~022 = 0644 and 0666 & ~027 =
    // 0640.
    chmod((dcim_ + "/IMG_0022.JPG").c_str(), 0600);
    chmod((dcim_ + "/IMG_0027.JPG").c_str(), 0600);
    scan_->try_refreshing_camera(false);
    ASSERT_EQ(collection_->get_count(), 2);
    for (mode_t mask : {mode_t(022), mode_t(027)}) {
        // The umask belongs to the whole process, so it is changed only in a child. The exit code
        // tells the failures apart: 2 for the import, 3 for a missing file, 4 for a different
        // mode.
        auto child = orvtest::run_in_child([&] {
            umask(mask);
            auto record = run(BatchImport::create(jobs_for({mask == 022 ? "IMG_0022.JPG" : "IMG_0027.JPG"}), "Card"));
            if (record.manifest->succeeded.size() != 1) {
                for (const auto &result : record.manifest->all)
                    std::fprintf(stderr, "%s: %s %s\n", result->src_identifier.c_str(),
                                 import_result::get_nick(result->result), result->error_message.value_or("").c_str());
                return 2;
            }
            struct stat st;
            if (stat(record.manifest->succeeded[0]->file->get_path().c_str(), &st) != 0)
                return 3;
            std::string plain = orvtest::make_temp_dir("plain") + "/f";
            // Creates the reference file under the same umask, so the expected mode is taken from
            // the system instead of being computed.
            int fd = open(plain.c_str(), O_CREAT | O_WRONLY, 0666);
            close(fd);
            struct stat pst;
            stat(plain.c_str(), &pst);
            // Masks off the file type and compares the permission bits with the setuid, setgid and
            // sticky bits.
            return (st.st_mode & 07777) == (pst.st_mode & 07777) ? 0 : 4;
        });
        EXPECT_EQ(child.status, 0) << "umask " << mask << "\n" << child.output;
    }
}

TEST_F(CameraScanTest, KilledDownloadLeavesNothingAndTheNextStartCompletesIt) {
    std::string path = dcim_ + "/BIG.JPG";
    make_noisy_jpeg(path, 1600, 1200);
    add_camera_exif(path, "2021:05:01 10:00:00", 16, 12);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The photo must be well above the 1 MiB limit set in the child, or the download would finish
    // before the limit is hit.
    ASSERT_GT(st.st_size, 2 * 1024 * 1024);
    scan_->try_refreshing_camera(false);
    ASSERT_EQ(collection_->get_count(), 1);

    auto child = orvtest::run_in_child([&] {
        // A write past the limit raises SIGXFSZ, which kills the process only under its default
        // action; if it were ignored, the write would merely fail and the import could clean up
        // after itself.
        signal(SIGXFSZ, SIG_DFL);
        struct rlimit limit = {1024 * 1024, 1024 * 1024};
        // Set in the child only, as an unprivileged process cannot raise a lowered hard limit
        // again.
        setrlimit(RLIMIT_FSIZE, &limit);
        run(BatchImport::create(jobs_for({"BIG.JPG"}), "Card"));
        return 0;
    });
    EXPECT_TRUE(child.signaled) << child.output;
    // The child reports a death by signal as 128 plus its number, as a shell does.
    EXPECT_EQ(child.status, 128 + SIGXFSZ);
    EXPECT_TRUE(library_files().empty()) << library_files().front();
    // The cut-off copy is still in staging and never got a name among the library's photos.
    EXPECT_GT(names_in_staging(), 0u);

    start(); // the next start clears the staging folder
    EXPECT_FALSE(g_file_test((library_ + "/" + LibraryFiles::STAGING_DIR_NAME).c_str(), G_FILE_TEST_EXISTS));
    // The scan was done in the parent, so the child's death did not touch it and the same source
    // can be imported again.
    auto record = run(BatchImport::create(jobs_for({"BIG.JPG"}), "Card"));
    ASSERT_EQ(record.manifest->succeeded.size(), 1u);
    EXPECT_EQ(orvtest::md5_of(orvtest::read_file(record.manifest->succeeded[0]->file->get_path())),
              orvtest::md5_of(orvtest::read_file(path)));
}

TEST_F(CameraScanTest, DeletingASourceDeletesTheCameraFile) {
    jpeg("A.JPG", "2021:05:01 10:00:00");
    jpeg("B.JPG", "2021:05:01 10:00:00");
    scan_->try_refreshing_camera(false);
    // The camera refuses this one deletion, so the call must return false and leave the file in
    // place.
    layer_.failing_delete = {"B.JPG"};
    orvtest::LogCapture log;
    EXPECT_TRUE(source("A.JPG")->internal_delete_backing());
    EXPECT_FALSE(source("B.JPG")->internal_delete_backing());
    EXPECT_FALSE(g_file_test((dcim_ + "/A.JPG").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_TRUE(g_file_test((dcim_ + "/B.JPG").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_TRUE(log.contains("Error deleting Card /DCIM/100TEST/B.JPG from Card"));
}

} // namespace

namespace {

using namespace cameratest;

TEST_F(CameraScanTest, LockedByAMountAsksUnmountsAndScansAgain) {
    jpeg("A.JPG", "2021:05:01 10:00:00");
    TestMount *mount = nullptr;
    // devices_ owns the mount; the plain pointer only serves to read its counter and is valid
    // while devices_ holds it.
    devices_->mount = make_test_mount(UnmountOutcome::SUCCEED_AND_SIGNAL, &mount);
    view_->answer_unmount = true;
    // The first init finds the camera locked, the second one, after the unmount, succeeds.
    layer_.init_results = {GP_ERROR_IO_LOCK, GP_OK};
    scan_->try_refreshing_camera(false);
    EXPECT_EQ(view_->questions, 1);
    EXPECT_EQ(mount->unmounts, 1);
    // The call returns while the unmount is still under way. The scan stays busy so that no second
    // one starts, and goes on from the main loop.
    EXPECT_TRUE(scan_->is_busy());
    ASSERT_TRUE(orvtest::pump_until([&] { return scan_->is_refreshed(); }));
    EXPECT_EQ(names(), std::set<std::string>{"A.JPG"});
    EXPECT_EQ(devices_->mount_lookups, std::vector<std::string>{scan_->get_uri()});
    EXPECT_TRUE(view_->errors.empty());
}

TEST_F(CameraScanTest, UnmountOutcomes) {
    struct Case {
        UnmountOutcome outcome;
        bool answer;
        // The init results in the order they are used: one for the first attempt and, where the
        // mount goes away, one for the attempt after it.
        std::vector<int> inits;
        std::vector<std::string> errors;
        std::vector<std::string> messages;
        bool busy_after;
    } cases[] = {
        // Still locked after the unmount: the final error, no second question.
        {UnmountOutcome::SUCCEED_AND_SIGNAL,
         true,
         {GP_ERROR_IO_LOCK, GP_ERROR_IO_LOCK},
         {"Unable to unmount camera.  Try unmounting the camera from the file manager."},
         {},
         false},
        {UnmountOutcome::FAIL,
         true,
         {GP_ERROR_IO_LOCK},
         {"Unable to unmount camera.  Try unmounting the camera from the file manager."},
         {},
         false},
        // The page waits for "unmounted".
        {UnmountOutcome::SUCCEED_SILENTLY, true, {GP_ERROR_IO_LOCK, GP_OK}, {}, {}, true},
        {UnmountOutcome::SUCCEED_AND_SIGNAL, false, {GP_ERROR_IO_LOCK}, {}, {"Please unmount the camera."}, false},
    };
    for (const auto &c : cases) {
        auto view = std::make_shared<RecordingView>();
        view->answer_unmount = c.answer;
        auto scan = CameraScan::create(camera_, "Card", "gphoto2://[disk:" + card_ + "]/", collection_, view);
        devices_->mount = make_test_mount(c.outcome);
        layer_.init_results = c.inits;
        scan->try_refreshing_camera(false);
        // A fixed wait rather than one for a condition, because some cases have to show that
        // nothing further happens.
        orvtest::pump_for(std::chrono::milliseconds(300));
        EXPECT_EQ(view->questions, 1);
        EXPECT_EQ(view->errors, c.errors);
        EXPECT_EQ(view->messages, c.messages);
        EXPECT_EQ(scan->is_busy(), c.busy_after);
        EXPECT_FALSE(scan->is_refreshed());
        // The signal handler scans before it returns, using the GP_OK left in the list, so the
        // result can be checked without running the main loop.
        if (c.busy_after) {
            // Once the mount reports it, the scan runs.
            g_signal_emit_by_name(devices_->mount->gobj(), "unmounted");
            EXPECT_TRUE(scan->is_refreshed());
        }
    }
}

// The page is dropped (its camera unplugged) while its scan runs and while its
// unmount waits: both end on their own objects.
TEST_F(CameraScanTest, PageDroppedDuringScanAndUnmount) {
    jpeg("A.JPG", "2021:05:01 10:00:00");
    jpeg("B.JPG", "2021:05:01 10:00:00");
    std::weak_ptr<RecordingView> watched = view_;
    // The view itself stays alive while the scan holds it; the test lets go of it.
    view_->on_pulse = [this] { view_.reset(); };
    std::weak_ptr<CameraScan> scan = scan_;
    {
        // The only remaining reference to the scan, as the fixture's is dropped next; the end of
        // the block therefore shows whether anything else kept it alive.
        auto held = scan_;
        scan_.reset();
        held->try_refreshing_camera(false);
        EXPECT_TRUE(held->is_refreshed());
    }
    EXPECT_TRUE(watched.expired());
    EXPECT_TRUE(scan.expired());

    auto view = std::make_shared<RecordingView>();
    view->answer_unmount = true;
    auto collection = ImportSourceCollection::create("other");
    auto unmounting = CameraScan::create(camera_, "Card", "gphoto2://[disk:" + card_ + "]/", collection, view);
    TestMount *mount = nullptr;
    devices_->mount = make_test_mount(UnmountOutcome::SUCCEED_AND_SIGNAL, &mount);
    layer_.init_results = {GP_ERROR_IO_LOCK, GP_OK};
    unmounting->try_refreshing_camera(false);
    std::weak_ptr<CameraScan> weak_unmounting = unmounting;
    // With the unmount started, every reference the test holds is let go, as when the page is
    // destroyed.
    unmounting.reset();
    view.reset();
    collection.reset();
    // The waiting unmount alone keeps the scan alive. Once it has finished and the scan has run,
    // that reference must go too, or the scan would leak.
    ASSERT_FALSE(weak_unmounting.expired());
    ASSERT_TRUE(orvtest::pump_until([&] { return weak_unmounting.expired(); }));
}

} // namespace
