// A camera's import page over the directory camera, a real catalogue and library
// folder, on a private display: its scan, import actions, the report's delete
// question and what Delete and Keep leave on the camera.
#include <gexiv2/gexiv2.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>
#include <unistd.h>
#include <utime.h>

#include "Resources.h"
#include "camera/CameraImportJob.h"
#include "camera/ImportPage.h"
#include "camera/ImportSource.h"
#include "core/DataView.h"
#include "import/CameraTestSupport.h"
#include "import/ImportTestSupport.h"
#include "library/ImportQueuePage.h"
#include "slideshow/Slideshow.h"
#include "support/DialogAnswer.h"
#include "support/TestAppWindow.h"
#include "support/TestSupport.h"
#include "threads/Semaphore.h"
#include "threads/Workers.h"

#include <atomic>

namespace {

using namespace cameratest;

class CameraPageTest : public importtest::ImportTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_display_and_resources());
        ImportTest::SetUp();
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
        window_ = orvtest::TestAppWindow::create();
        ImportPage::set_enqueue([this](const std::shared_ptr<BatchImport> &batch) {
            batch_ = batch;
            batch->schedule();
        });
    }

    void TearDown() override {
        delete page_;
        page_ = nullptr;
        ImportPage::set_enqueue(nullptr);
        batch_.reset();
        delete window_;
        ImportTest::TearDown();
    }

    void photo(const std::string &name, const std::string &date, guint32 rgb) {
        std::string path = dcim_ + "/" + name;
        orvtest::make_image_file(path, 48, 32, "jpeg", rgb);
        importtest::add_exif(path, date, rgb ^ 0xffffff);
    }

    void open_page() {
        page_ = Page::create<ImportPage>(open_directory_camera(card_), "gphoto2://[disk:" + card_ + "]/", "Card",
                                         Glib::RefPtr<Gio::Icon>());
        EXPECT_FALSE(page_->get_action("ImportAll")->get_sensitive());
        page_->get_scan()->try_refreshing_camera(false);
        ASSERT_TRUE(page_->is_refreshed());
    }

    // Imports every shown file, answering the report with the response.
    orvtest::SeenDialog import_all(int response) {
        orvtest::SeenDialog seen;
        int answered = 0;
        orvtest::answer_next_dialog(response, &seen, &answered);
        page_->activate_action("ImportAll");
        EXPECT_TRUE(orvtest::pump_until([&] { return answered > 0 && !page_->is_busy(); }, std::chrono::seconds(30)));
        orvtest::pump_for(std::chrono::milliseconds(150));
        return seen;
    }

    std::shared_ptr<TestDevices> devices_;
    TestLayer layer_;
    std::string card_;
    std::string dcim_;
    orvtest::TestAppWindow *window_ = nullptr;
    ImportPage *page_ = nullptr;
    std::shared_ptr<BatchImport> batch_;
};

TEST_F(CameraPageTest, DeleteRemovesExactlyTheImportedCameraFiles) {
    photo("IMG_0001.JPG", "2021:05:01 10:00:00", 0x112233);
    photo("IMG_0002.JPG", "2021:05:02 10:00:00", 0x445566);
    photo("IMG_0003.JPG", "2021:05:03 10:00:00", 0x778899);
    open_page();
    EXPECT_EQ(page_->get_view()->get_count(), 3);
    EXPECT_TRUE(page_->get_action("ImportAll")->get_sensitive());
    EXPECT_FALSE(page_->get_action("ImportSelected")->get_sensitive());
    EXPECT_TRUE(page_->get_hide_imported_button().get_sensitive());
    // The third file cannot be fetched any more: it fails and stays on the camera.
    layer_.failing_get = {"IMG_0003.JPG"};

    auto seen = import_all(GTK_RESPONSE_YES);
    EXPECT_NE(seen.text.find("Delete these 2 photos from camera?"), std::string::npos) << seen.text;
    ASSERT_TRUE(batch_);
    EXPECT_FALSE(g_file_test((dcim_ + "/IMG_0001.JPG").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_FALSE(g_file_test((dcim_ + "/IMG_0002.JPG").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_TRUE(g_file_test((dcim_ + "/IMG_0003.JPG").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(page_->get_view()->get_count(), 1);
    EXPECT_EQ(layer_.exits, 2); // the scan's unlock and the import's
    EXPECT_FALSE(page_->is_busy());
}

TEST_F(CameraPageTest, KeepLeavesTheCameraAsItWasAndImportedFilesCanBeHidden) {
    photo("IMG_0001.JPG", "2021:05:01 10:00:00", 0x112233);
    photo("IMG_0002.JPG", "2021:05:02 10:00:00", 0x445566);
    open_page();
    page_->get_view()->select_all();
    auto seen = import_all(GTK_RESPONSE_NO);
    EXPECT_NE(seen.text.find("Delete these 2 photos from camera?"), std::string::npos) << seen.text;
    EXPECT_TRUE(g_file_test((dcim_ + "/IMG_0001.JPG").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_TRUE(g_file_test((dcim_ + "/IMG_0002.JPG").c_str(), G_FILE_TEST_EXISTS));

    // Both are in the library now: hiding them leaves nothing to import, and
    // importing them again starts no run, reports them and unlocks the camera.
    page_->get_hide_imported_button().set_active(true);
    EXPECT_EQ(page_->get_view()->get_count(), 0);
    EXPECT_FALSE(page_->get_action("ImportAll")->get_sensitive());
    page_->get_hide_imported_button().set_active(false);
    EXPECT_EQ(page_->get_view()->get_count(), 2);
    batch_.reset();
    int exits = layer_.exits;
    auto again = import_all(GTK_RESPONSE_OK);
    EXPECT_FALSE(batch_);
    EXPECT_NE(again.text.find("2 duplicate photos were not imported"), std::string::npos) << again.text;
    EXPECT_EQ(layer_.exits, exits + 1);
}

// The page's view lists the camera's files by exposure time: the Exif date of a
// photo, the file's modification time for a photo without Exif and for a video,
// whatever the order of their names.
TEST_F(CameraPageTest, TheViewListsFilesInExposureOrder) {
    // Read again once the zone is restored (this is destroyed after it).
    struct ZoneReread {
        ~ZoneReread() { tzset(); }
    } reread;
    orvtest::ScopedEnv zone("TZ", "UTC");
    tzset();
    auto set_mtime = [](const std::string &path, int64_t time) {
        struct utimbuf times = {static_cast<time_t>(time), static_cast<time_t>(time)};
        ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
    };
    photo("IMG_0001.JPG", "2021:05:03 10:00:00", 0x112233);
    photo("IMG_0002.JPG", "2021:05:01 10:00:00", 0x445566);
    orvtest::make_image_file(dcim_ + "/IMG_0003.JPG", 48, 32, "jpeg", 0x778899);
    set_mtime(dcim_ + "/IMG_0003.JPG", 1619949600); // 2021-05-02 10:00 UTC
    photo("IMG_0004.JPG", "2021:05:04 10:00:00", 0xaabbcc);
    orvtest::write_file(dcim_ + "/MVI_0005.avi", std::string(2048, 'v'));
    set_mtime(dcim_ + "/MVI_0005.avi", 1619776800); // 2021-04-30 10:00 UTC
    photo("IMG_0006.JPG", "2021:05:01 09:59:59", 0x010203);
    open_page();

    std::vector<std::string> order;
    for (const auto &object : page_->get_view()->get_all())
        order.push_back(std::static_pointer_cast<ImportPreview>(object)->get_import_source()->get_filename());
    EXPECT_EQ(order, (std::vector<std::string>{"MVI_0005.avi", "IMG_0006.JPG", "IMG_0002.JPG", "IMG_0003.JPG",
                                               "IMG_0001.JPG", "IMG_0004.JPG"}));
}

// The camera's entry goes (and its page with it) while the import runs: the run
// ends, reports without the delete question and unlocks the camera.
TEST_F(CameraPageTest, PageDroppedDuringImport) {
    photo("IMG_0001.JPG", "2021:05:01 10:00:00", 0x112233);
    open_page();
    orvtest::SeenDialog seen;
    int answered = 0;
    orvtest::answer_next_dialog(GTK_RESPONSE_OK, &seen, &answered);
    int exits = layer_.exits;
    page_->activate_action("ImportAll");
    ASSERT_TRUE(batch_);
    delete page_;
    page_ = nullptr;
    ASSERT_TRUE(
        orvtest::pump_until([&] { return answered > 0 && layer_.exits == exits + 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(seen.text.find("Delete"), std::string::npos) << seen.text;
    EXPECT_TRUE(g_file_test((dcim_ + "/IMG_0001.JPG").c_str(), G_FILE_TEST_EXISTS));
}

// The run goes through the import queue, and Stop halts it once the first file is
// in the library while the second one's thumbnail writer still waits for a
// thread: Delete removes only the camera file whose medium is in the catalogue.
TEST_F(CameraPageTest, RunHaltedFromTheQueueDeletesOnlyFilesInTheCatalogue) {
    photo("IMG_0001.JPG", "2021:05:01 10:00:00", 0x112233);
    photo("IMG_0002.JPG", "2021:05:02 10:00:00", 0x445566);
    open_page();
    // The queue is a single-photo page, which asks for the slideshow's effects.
    slideshow::init();
    ImportQueuePage *queue = ImportQueuePage::create();
    // In a window, as in the library's, so that it can show what arrives.
    Gtk::Window holder;
    holder.add(*queue);
    ImportPage::set_enqueue([&](const std::shared_ptr<BatchImport> &batch) {
        batch_ = batch;
        queue->enqueue_and_schedule(batch, true);
    });

    // All but one thread of the import pool are held, so the files' import jobs and
    // thumbnail writers run one after another in the order they were queued.
    const std::shared_ptr<Workers> &pool = BatchImport::get_import_pool();
    auto held_gate = Semaphore::create();
    std::vector<std::shared_ptr<importtest::BlockingJob>> held;
    for (int i = 0; i < Workers::thread_per_cpu_minus_one() - 1; i++) {
        held.push_back(std::make_shared<importtest::BlockingJob>(held_gate));
        pool->enqueue(held.back());
    }
    ASSERT_TRUE(orvtest::pump_until(
        [&] { return std::all_of(held.begin(), held.end(), [](auto &job) { return job->started.load(); }); }));

    // The second file's writer is queued behind a job held at its own gate; the
    // first file's writer, queued before it, runs and puts its medium in place.
    auto writer_gate = Semaphore::create();
    auto between = std::make_shared<importtest::BlockingJob>(writer_gate);
    int imports_completed = 0;
    bool first_in_library = false;
    BatchImport::set_status_hook([&](BatchImport &run, const char *where) {
        const std::string at = where;
        if (at == "on_import_files_completed" && run.get_thumbnail_queue_length() > 0 && ++imports_completed == 2)
            pool->enqueue(between);
        if (at == "on_thumbnail_writer_completed")
            first_in_library = true;
    });

    orvtest::SeenDialog seen;
    int answered = 0;
    orvtest::answer_next_dialog(GTK_RESPONSE_YES, &seen, &answered);
    page_->activate_action("ImportAll");
    ASSERT_TRUE(batch_);
    // The first file's writer runs before or after the second file's import job,
    // as the second file is ready to import early or late: wait for both.
    const bool reached =
        orvtest::pump_until([&] { return first_in_library && imports_completed == 2; }, std::chrono::seconds(30));
    EXPECT_TRUE(reached) << "first in the library: " << first_in_library << ", imports completed: " << imports_completed;
    EXPECT_TRUE(orvtest::pump_until([&] { return between->started.load(); }));
    queue->on_stop();
    writer_gate->notify();
    held_gate->notify();
    EXPECT_TRUE(orvtest::pump_until([&] { return answered > 0 && !page_->is_busy(); }, std::chrono::seconds(30)));
    orvtest::pump_for(std::chrono::milliseconds(150));
    BatchImport::set_status_hook({});
    ImportPage::set_enqueue(nullptr);

    // One medium made it into the catalogue (the first queued, whichever that is);
    // exactly its camera file went, and the halted one left no copy behind.
    EXPECT_NE(seen.text.find("Delete this photo from camera?"), std::string::npos) << seen.text;
    ASSERT_EQ(query("SELECT COUNT(*) FROM PhotoTable"), "1");
    EXPECT_EQ(library_photo_global->get_count(), 1);
    const std::string in_library = Glib::path_get_basename(query("SELECT filename FROM PhotoTable"));
    for (const char *name : {"IMG_0001.JPG", "IMG_0002.JPG"})
        EXPECT_EQ(g_file_test((dcim_ + "/" + name).c_str(), G_FILE_TEST_EXISTS), in_library != name) << name;
    EXPECT_EQ(orvtest::names_in(lib("2021/05/01")).size() + orvtest::names_in(lib("2021/05/02")).size(), 1u);
    EXPECT_EQ(page_->get_view()->get_count(), 1);
    holder.remove();
    delete queue;
    slideshow::terminate();
}

TEST(CameraDeleteQuestion, Wording) {
    auto result = [](const char *name) {
        auto file = Gio::File::create_for_path(std::string("/library/") + name);
        return BatchImportResult::create(FileImportJob::create(file, false), file, name, name, ImportResult::SUCCESS);
    };
    struct Case {
        std::vector<const char *> files;
        const char *question;
    } cases[] = {
        {{"a.jpg"}, "Delete this photo from camera?"},
        {{"a.jpg", "b.jpg"}, "Delete these 2 photos from camera?"},
        {{"a.avi"}, "Delete this video from camera?"},
        {{"a.avi", "b.mov"}, "Delete these 2 videos from camera?"},
        {{"a.jpg", "b.avi"}, "Delete these 2 photos/videos from camera?"},
    };
    for (const auto &c : cases) {
        BatchImportResultList list;
        for (const char *file : c.files)
            list.push_back(result(file));
        EXPECT_EQ(ImportPage::delete_question(list), c.question);
    }
}

} // namespace

namespace {

TEST(CameraSearchFilter, MediaTogglesAndWords) {
    auto camera = cameratest::open_directory_camera(orvtest::make_temp_dir("card"));
    auto raw = DataView::create(PhotoImportSource::create("C", camera, 0, "/", "A.CR2", 1, 1, PhotoFileFormat::RAW));
    auto jpeg = DataView::create(PhotoImportSource::create("C", camera, 0, "/", "B.JPG", 1, 1, PhotoFileFormat::JFIF));
    auto video = DataView::create(VideoImportSource::create("C", camera, 0, "/", "C.MOV", 1, 1));
    struct Case {
        bool photos, videos, raw;
        const char *words;
        bool raw_passes, jpeg_passes, video_passes;
    } cases[] = {
        {false, false, true, nullptr, true, false, false}, {true, false, false, nullptr, true, true, false},
        {false, true, false, nullptr, false, false, true}, {true, true, true, nullptr, true, true, true},
        {true, true, true, "b.j", false, true, false},     {true, true, true, "c avi", false, false, false},
        {true, true, true, "c .mov", false, false, true},
    };
    for (const auto &c : cases) {
        ImportPageImportPageSearchViewFilter filter;
        filter.set_show_media_photos(c.photos);
        filter.set_show_media_video(c.videos);
        filter.set_show_media_raw(c.raw);
        if (c.words)
            filter.set_search_filter(std::string(c.words));
        EXPECT_EQ(filter.predicate(*raw), c.raw_passes) << (c.words ? c.words : "");
        EXPECT_EQ(filter.predicate(*jpeg), c.jpeg_passes) << (c.words ? c.words : "");
        EXPECT_EQ(filter.predicate(*video), c.video_passes) << (c.words ? c.words : "");
    }
}

} // namespace
