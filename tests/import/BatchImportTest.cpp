// Whole import runs over real folders, a real catalogue and the library's
// collections: discovery, the library check, copies, rows, thumbnails, events,
// announcements, halts and failures, and the manifest they end in.
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <set>

#include "ImportTestSupport.h"
#include "LibraryFiles.h"
#include "camera/GPhoto.h"
#include "db/TombstoneTable.h"
#include "media/VideoTestSupport.h"
#include "photos/PhotoFileSniffer.h"
#include "photos/PhotoMetadata.h"
#include "support/MetadataTestSupport.h"
#include "threads/Semaphore.h"
#include "threads/Workers.h"
#include "util/Digest.h"
#include "util/File.h"

using importtest::BlockingJob;
using importtest::ImportTest;
using importtest::make_dated_jpeg;
using importtest::RunRecord;

namespace {

// A job whose preparation fails with the error it is given.
class FailingJob : public BatchImportJob {
public:
    FailingJob(std::string path, Gio::Error::Code code) : path_(std::move(path)), code_(code) {}
    std::string get_dest_identifier() const override { return path_; }
    std::string get_source_identifier() const override { return path_; }
    bool is_directory() const override { return false; }
    bool determine_file_size(uint64_t &size, Glib::RefPtr<Gio::File> &file) override {
        size = 100;
        file.reset();
        return true;
    }
    bool prepare(Glib::RefPtr<Gio::File> &, bool &) override { throw Gio::Error(code_, "no room on the card"); }

private:
    std::string path_;
    Gio::Error::Code code_;
};

// A single file job whose size question waits until the run has said
// `preparing`: the run is then still sniffing, whatever the machine's speed.
class WaitForPreparingJob : public BatchImportJob {
public:
    WaitForPreparingJob(std::string path, const std::atomic<bool> &preparing)
        : path_(std::move(path)), preparing_(preparing) {}
    std::string get_dest_identifier() const override { return path_; }
    std::string get_source_identifier() const override { return path_; }
    bool is_directory() const override { return false; }
    bool determine_file_size(uint64_t &size, Glib::RefPtr<Gio::File> &file) override {
        const gint64 end = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
        while (!preparing_ && g_get_monotonic_time() < end)
            g_usleep(1000);
        saw_preparing = preparing_.load();
        file = Gio::File::create_for_path(path_);
        size = static_cast<uint64_t>(query_total_file_size(file));
        return true;
    }
    bool prepare(Glib::RefPtr<Gio::File> &file, bool &copy_to_library) override {
        file = Gio::File::create_for_path(path_);
        copy_to_library = false;
        return true;
    }

    std::atomic<bool> saw_preparing{false};

private:
    std::string path_;
    const std::atomic<bool> &preparing_;
};

// A single file whose preparation first runs `hold` (on the preparing thread):
// while it holds, the run's preparation has not ended.
class HeldFileJob : public BatchImportJob {
public:
    HeldFileJob(std::string path, std::function<void()> hold) : path_(std::move(path)), hold_(std::move(hold)) {}
    std::string get_dest_identifier() const override { return path_; }
    std::string get_source_identifier() const override { return path_; }
    bool is_directory() const override { return false; }
    bool determine_file_size(uint64_t &size, Glib::RefPtr<Gio::File> &file) override {
        file = Gio::File::create_for_path(path_);
        size = static_cast<uint64_t>(query_total_file_size(file));
        return true;
    }
    bool prepare(Glib::RefPtr<Gio::File> &file, bool &copy_to_library) override {
        hold_();
        file = Gio::File::create_for_path(path_);
        copy_to_library = false;
        return true;
    }

private:
    std::string path_;
    std::function<void()> hold_;
};

// Holds the calling thread until `open` is set, at most 20 seconds.
void wait_until_open(const std::atomic<bool> &open) {
    const gint64 end = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    while (!open && g_get_monotonic_time() < end)
        g_usleep(1000);
}

std::set<std::string> names(const BatchImportResultList &list) {
    std::set<std::string> out;
    for (const auto &result : list)
        out.insert(result->file ? result->file->get_basename() : "(none)");
    return out;
}

using BatchImportTest = ImportTest;

TEST_F(BatchImportTest, AFolderImportCopiesReadsAnnouncesAndGroupsItsFiles) {
    orvtest::ScopedEnv tz("TZ", "Europe/Berlin");
    tzset();
    make_dated_jpeg(src("a.jpg"), "2021:05:01 10:00:00", 64, 48, 0x112233);
    make_dated_jpeg(src("b.JPG"), "2021:05:01 11:00:00", 64, 48, 0x445566);
    ASSERT_EQ(g_mkdir(src("sub").c_str(), 0755), 0);
    make_dated_jpeg(src("sub/c.jpg"), "2021:05:02 09:00:00", 64, 48, 0x778899);
    make_dated_jpeg(src(".hidden.jpg"), "2021:05:02 10:00:00", 64, 48, 0xaabbcc);
    ASSERT_EQ(g_mkdir(src(".trip").c_str(), 0755), 0);
    make_dated_jpeg(src(".trip/d.jpg"), "2021:05:02 10:00:00", 64, 48, 0x123456);
    orvtest::make_image_file(src("e.png"), 40, 30, "png", 0x654321);
    orvtest::write_file(src("notes.txt"), "not a photo");
    ASSERT_EQ(symlink(src("a.jpg").c_str(), src("link.jpg").c_str()), 0);
    orvtest::write_file(src("copy-of-a.jpg"), orvtest::read_file(src("a.jpg")));

    int items_added = 0;
    library_photo_global->signal_items_added().connect([&](const DataObjectList &) { items_added++; });
    std::vector<std::string> order;
    auto batch = BatchImport::create(folder_job(source_, true), "folder",
                                     [&](const std::shared_ptr<ImportManifest> &,
                                         const std::shared_ptr<BatchImportRoll> &) { order.push_back("reporter"); });
    batch->signal_import_complete().connect([&](auto &, auto &) { order.push_back("import-complete"); });
    orvtest::LogCapture log;
    RunRecord record = run(batch);

    EXPECT_EQ(order, (std::vector<std::string>{"reporter", "import-complete"}));
    EXPECT_EQ(record.completes, 1);
    ASSERT_TRUE(record.manifest);
    // Of two identical files the one the folder lists first is imported, the other
    // found already imported; which comes first is the file system's order.
    std::set<std::string> succeeded = names(record.manifest->succeeded);
    const std::set<std::string> already = names(record.manifest->already_imported);
    ASSERT_EQ(already.size(), 1u);
    EXPECT_TRUE(*already.begin() == "a.jpg" || *already.begin() == "copy-of-a.jpg") << *already.begin();
    EXPECT_EQ(succeeded.count("a.jpg") + succeeded.count("copy-of-a.jpg"), 1u);
    succeeded.erase("a.jpg");
    succeeded.erase("copy-of-a.jpg");
    EXPECT_EQ(succeeded, (std::set<std::string>{"b.JPG", "c.jpg", ".hidden.jpg", "e.png"}));
    EXPECT_TRUE(record.manifest->other_failures.empty());
    EXPECT_EQ(record.manifest->imported_sources.size(), 5u);
    EXPECT_EQ(std::count(record.events.begin(), record.events.end(), "imported"), 5);
    EXPECT_EQ(record.events.front(), "starting");
    EXPECT_TRUE(log.contains("Ignoring import of " + src("link.jpg") + " file type 3")) << log.dump();
    EXPECT_FALSE(log.contains("notes.txt")) << log.dump();

    EXPECT_EQ(query("SELECT COUNT(*) FROM PhotoTable"), "5");
    EXPECT_EQ(query("SELECT COUNT(*) FROM PhotoTable WHERE filename LIKE '" + library_ + "/2021/05/0_/%'"), "4");
    // Five new photos in one batch: one announcement of the collection.
    EXPECT_EQ(items_added, 1);
    for (const std::shared_ptr<MediaSource> &source : record.manifest->imported_sources) {
        EXPECT_TRUE(library_photo_global->contains(source));
        EXPECT_NO_THROW(ThumbnailCache::fetch(*source, 360));
        EXPECT_NO_THROW(ThumbnailCache::fetch(*source, 128));
        EXPECT_TRUE(g_file_test(source->get_file()->get_path().c_str(), G_FILE_TEST_IS_REGULAR));
        EXPECT_TRUE(source->get_file()->has_prefix(Gio::File::create_for_path(library_)));
    }
    // Two days of dated photos (the PNG is dated by its file time).
    EXPECT_GE(batch->get_import_roll()->generated_events->get_count(), 2);
    EXPECT_FALSE(g_file_test(lib(LibraryFiles::STAGING_DIR_NAME).c_str(), G_FILE_TEST_EXISTS) &&
                 !orvtest::names_in(lib(LibraryFiles::STAGING_DIR_NAME)).empty());
    tzset();
}

// A clip beside a photo: copied into the library, stored as a video with its
// length, announced, added to the video collection and given both thumbnails by
// the real thumbnailer.
TEST_F(BatchImportTest, AVideoClipIsImportedBesideAPhoto) {
    videotest::PatientVideoReader patient;
    videotest::start_gstreamer(videotest::clip_plugins());
    AppDirs::init((videotest::real_program_folder() + "/orvantello").c_str());
    make_dated_jpeg(src("a.jpg"), "2021:05:01 10:00:00");
    videotest::make_clip(src("clip.avi"), "jpegenc ! avimux", 64, 48, 25, 10);

    int videos_added = 0;
    video_global->signal_items_added().connect([&](const DataObjectList &added) { videos_added += added.size(); });
    RunRecord record = run(BatchImport::create(folder_job(source_, true), "clip"));

    ASSERT_TRUE(record.manifest);
    EXPECT_EQ(names(record.manifest->succeeded), (std::set<std::string>{"a.jpg", "clip.avi"}));
    EXPECT_TRUE(record.manifest->other_failures.empty());
    EXPECT_EQ(std::count(record.events.begin(), record.events.end(), "imported"), 2);
    EXPECT_EQ(query("SELECT COUNT(*) FROM PhotoTable"), "1");
    EXPECT_EQ(query("SELECT COUNT(*) FROM VideoTable WHERE filename LIKE '" + library_ +
                    "/%/clip.avi' AND is_interpretable=1 AND clip_duration=2.5"),
              "1");
    EXPECT_EQ(videos_added, 1);
    std::shared_ptr<MediaSource> clip;
    for (const std::shared_ptr<MediaSource> &source : record.manifest->imported_sources)
        if (std::dynamic_pointer_cast<Video>(source))
            clip = source;
    ASSERT_TRUE(clip);
    EXPECT_TRUE(video_global->contains(clip));
    EXPECT_TRUE(g_file_test(clip->get_file()->get_path().c_str(), G_FILE_TEST_IS_REGULAR));
    EXPECT_EQ(orvtest::read_file(clip->get_file()->get_path()), orvtest::read_file(src("clip.avi")));
    for (int scale : {360, 128}) {
        Glib::RefPtr<Gdk::Pixbuf> thumbnail;
        EXPECT_NO_THROW(thumbnail = ThumbnailCache::fetch(*clip, scale)) << scale;
        ASSERT_TRUE(thumbnail) << scale;
        // The clip's 4:3 frame, not the badge of a clip that could not be read.
        EXPECT_NEAR(thumbnail->get_width() * 3.0 / thumbnail->get_height(), 4.0, 0.1) << scale;
    }
}

TEST_F(BatchImportTest, NineNewFilesJoinTheCollectionInOneBatch) {
    for (int i = 0; i < 9; i++)
        make_dated_jpeg(src("p" + std::to_string(i) + ".jpg"), "2021:05:01 10:00:0" + std::to_string(i), 32, 24,
                        0x010101 * (i + 1) * 20);
    std::vector<size_t> batches;
    library_photo_global->signal_items_added().connect(
        [&](const DataObjectList &added) { batches.push_back(added.size()); });
    RunRecord record = run(BatchImport::create(folder_job(source_, false), "nine"));
    EXPECT_EQ(batches, (std::vector<size_t>{9}));
    EXPECT_EQ(record.manifest->succeeded.size(), 9u);
    // In place: the rows name the files where they lie, and nothing was copied.
    EXPECT_EQ(query("SELECT COUNT(*) FROM PhotoTable WHERE filename LIKE '" + source_ + "/%'"), "9");
    EXPECT_TRUE(orvtest::names_in(library_).empty());
}

TEST_F(BatchImportTest, AnEmptyFolderCompletesWithAnEmptyManifest) {
    int reports = 0;
    RunRecord record = run(BatchImport::create(folder_job(source_, true), "empty", [&](auto &, auto &) { reports++; }));
    EXPECT_EQ(record.events.front(), "starting");
    EXPECT_EQ(record.events.back(), "complete");
    EXPECT_EQ(record.completes, 1);
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(record.manifest->all.empty());
}

TEST_F(BatchImportTest, DisplayBatchesGrowWithTheBacklog) {
    struct Case {
        size_t waiting;
        bool cancelled;
        int batch;
    };
    for (const Case &c : std::vector<Case>{{1, false, 1},
                                           {24, false, 1},
                                           {25, false, 8},
                                           {30, false, 8},
                                           {47, false, 8},
                                           {48, false, 16},
                                           {72, false, 32},
                                           {95, false, 32},
                                           {96, false, 64},
                                           {335, false, 335},
                                           {100000, false, 65536},
                                           {30, true, 24},
                                           {5, true, 5}}) {
        EXPECT_EQ(BatchImport::display_batch_size(c.waiting, c.cancelled), c.batch)
            << c.waiting << (c.cancelled ? " cancelled" : "");
    }
}

// Through a run: the first announcement's handler keeps the display timer busy
// (a source is not dispatched again while it runs) until every other medium
// handed on so far is written, so that 31 wait at the next tick while the run
// still prepares a file: they come as one batch of 8, counting down 7 to 0, and
// then one at a time. The preparation hands its files on in clusters, and after
// a pause of 3 seconds whatever it holds: the first held file waits that long, so
// that the folder's files and its own are handed on, and the second waits for the
// test.
TEST_F(BatchImportTest, ThirtyWaitingMediaAreAnnouncedAsEightCountingDown) {
    constexpr int FILES = 31;
    for (int i = 0; i < FILES; i++)
        make_dated_jpeg(src("w" + std::to_string(i) + ".jpg"), "2021:05:01 10:00:" + std::to_string(10 + i), 16, 12,
                        0x030303 * (i + 1));
    const std::string held = orvtest::make_temp_dir("held");
    make_dated_jpeg(held + "/pause.jpg", "2021:05:01 11:00:00", 16, 12, 0x102030);
    make_dated_jpeg(held + "/gate.jpg", "2021:05:01 11:00:01", 16, 12, 0x302010);
    std::atomic<bool> gate{false};
    BatchImportJobList jobs = folder_job(source_, false);
    jobs.push_back(std::make_shared<HeldFileJob>(held + "/pause.jpg", [] {
        const gint64 end = g_get_monotonic_time() + 3100 * G_TIME_SPAN_MILLISECOND;
        while (g_get_monotonic_time() < end)
            g_usleep(10000);
    }));
    jobs.push_back(std::make_shared<HeldFileJob>(held + "/gate.jpg", [&gate] { wait_until_open(gate); }));
    int written = 0;
    BatchImport::set_status_hook([&](BatchImport &, const char *where) {
        if (std::string(where) == "on_thumbnail_writer_completed")
            written++;
    });
    auto batch = BatchImport::create(std::move(jobs), "backlog");
    int announced = 0;
    bool all_written = false;
    batch->signal_imported().connect([&](const std::shared_ptr<MediaSource> &, const Glib::RefPtr<Gdk::Pixbuf> &, int) {
        announced++;
        if (announced == 1)
            all_written = orvtest::pump_until([&] { return written == FILES + 1; }, std::chrono::seconds(30));
        // Past the batch of 8 the last file may go its way.
        if (announced == 9)
            gate = true;
    });
    RunRecord record = run(batch);
    gate = true;
    BatchImport::set_status_hook({});

    ASSERT_TRUE(all_written) << written;
    ASSERT_EQ(record.manifest->succeeded.size(), static_cast<size_t>(FILES + 2));
    // The first tick finds one medium waiting, or on a busy machine already 25 or
    // more, which it announces as the batch of 8 itself.
    const std::vector<int> expected = {0, 7, 6, 5, 4, 3, 2, 1, 0};
    const std::vector<int> busy = {7, 6, 5, 4, 3, 2, 1, 0, 0};
    ASSERT_GE(record.remaining.size(), expected.size());
    const std::vector<int> start(record.remaining.begin(), record.remaining.begin() + expected.size());
    EXPECT_TRUE(start == expected || start == busy) << ::testing::PrintToString(record.remaining);
}

// Once the last file's work is done, the media still waiting are announced in
// the next tick, counting down to 0, and the run completes in that same tick
// (before the main loop turns again) rather than one medium per tick later.
TEST_F(BatchImportTest, TheRestAreAnnouncedAndTheRunCompletesInOneTickAfterTheLastWork) {
    constexpr int FILES = 12;
    for (int i = 0; i < FILES; i++)
        make_dated_jpeg(src("r" + std::to_string(i) + ".jpg"), "2021:05:01 10:00:" + std::to_string(10 + i), 16, 12,
                        0x050505 * (i + 1));
    int written = 0;
    BatchImport::set_status_hook([&](BatchImport &, const char *where) {
        if (std::string(where) == "on_thumbnail_writer_completed")
            written++;
    });
    auto batch = BatchImport::create(folder_job(source_, false), "rest");
    std::vector<std::string> order;
    int announced = 0;
    bool all_written = false;
    batch->signal_imported().connect(
        [&](const std::shared_ptr<MediaSource> &, const Glib::RefPtr<Gdk::Pixbuf> &, int remaining) {
            announced++;
            order.push_back("imported");
            if (announced == 1)
                all_written = orvtest::pump_until([&] { return written == FILES; }, std::chrono::seconds(30));
            if (announced == FILES && remaining == 0) {
                Glib::signal_idle().connect_once([&] { order.push_back("next turn"); }, Glib::PRIORITY_HIGH);
            }
        });
    batch->signal_import_complete().connect([&](auto &, auto &) { order.push_back("complete"); });
    RunRecord record = run(batch);
    BatchImport::set_status_hook({});

    ASSERT_TRUE(all_written) << written;
    ASSERT_EQ(record.manifest->succeeded.size(), static_cast<size_t>(FILES));
    // The first tick announced one and the next one all the others, or on a quick
    // machine the first tick found every file's work done already.
    const std::vector<int> after_one = {0, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    const std::vector<int> at_once = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    EXPECT_TRUE(record.remaining == after_one || record.remaining == at_once)
        << ::testing::PrintToString(record.remaining);
    std::vector<std::string> expected(FILES, "imported");
    expected.push_back("complete");
    expected.push_back("next turn");
    EXPECT_EQ(order, expected);
}

// More files than the pool holds at once, with announcements that hold the main
// loop so that completions pile up and are created in batches while the pool is
// refilled around them: every medium is announced once, in the order the
// manifest lists it, and only with its row and both thumbnails stored.
TEST_F(BatchImportTest, EveryAnnouncedMediumHasItsRowAndBothThumbnailsStored) {
    const int files = 3 * Workers::thread_per_cpu_minus_one() + 7;
    for (int i = 0; i < files; i++) {
        char date[32];
        std::snprintf(date, sizeof date, "2021:05:01 10:%02d:%02d", i / 60, i % 60);
        make_dated_jpeg(src("s" + std::to_string(i) + ".jpg"), date, 12 + i % 5, 9 + i % 3,
                        static_cast<guint32>(0x050301 * (i + 1)));
    }
    auto batch = BatchImport::create(folder_job(source_, false), "stored first");
    std::vector<std::shared_ptr<MediaSource>> announced;
    std::vector<std::string> missing;
    batch->signal_imported().connect(
        [&](const std::shared_ptr<MediaSource> &source, const Glib::RefPtr<Gdk::Pixbuf> &, int) {
            announced.push_back(source);
            const std::string path = source->get_file()->get_path();
            if (query("SELECT COUNT(*) FROM PhotoTable WHERE filename = '" + path + "'") != "1")
                missing.push_back(path + ": row");
            if (!ThumbnailCache::exists(*source))
                missing.push_back(path + ": thumbnails");
            g_usleep(5000);
        });
    RunRecord record = run(batch);

    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
    ASSERT_EQ(record.manifest->succeeded.size(), static_cast<size_t>(files));
    EXPECT_EQ(announced, record.manifest->imported_sources);
    EXPECT_EQ(std::set<std::shared_ptr<MediaSource>>(announced.begin(), announced.end()).size(),
              static_cast<size_t>(files));
    EXPECT_EQ(query("SELECT COUNT(*) FROM PhotoTable"), std::to_string(files));
}

TEST_F(BatchImportTest, ProgressNeverGoesBackOrPastTheTotal) {
    for (int i = 0; i < 6; i++)
        make_dated_jpeg(src("p" + std::to_string(i) + ".jpg"), "2021:05:01 10:00:0" + std::to_string(i), 200, 150,
                        0x010101 * (i + 1) * 30);
    // Each reading moves the clock 300 ms: every report with bytes is emitted.
    std::atomic<uint64_t> ticks{1000};
    BatchImport::set_clock([&] { return ticks.fetch_add(300); });
    RunRecord moving = run(BatchImport::create(folder_job(source_, false), "moving"));
    BatchImport::set_clock({});
    ASSERT_FALSE(moving.progress.empty());
    uint64_t total = 0;
    for (int i = 0; i < 6; i++)
        total += orvtest::read_file(src("p" + std::to_string(i) + ".jpg")).size();
    for (size_t i = 0; i < moving.progress.size(); i++) {
        EXPECT_EQ(moving.progress[i].second, total);
        EXPECT_LE(moving.progress[i].first, total);
        if (i > 0) {
            EXPECT_GE(moving.progress[i].first, moving.progress[i - 1].first);
        }
    }
    EXPECT_EQ(moving.progress.back().first, total);

    // A clock that stands still lets one report through and no second one.
    stop();
    exec("DELETE FROM PhotoTable");
    start();
    BatchImport::set_clock([] { return uint64_t{5000}; });
    RunRecord still = run(BatchImport::create(folder_job(source_, false), "still"));
    BatchImport::set_clock({});
    EXPECT_LE(still.progress.size() + std::count(still.events.begin(), still.events.end(), "preparing"), 1u);
}

// The per-file import reads both thumbnails with the size the sniff's JPEG
// loader announced instead of reading the header again: the images stay those
// of a fresh reader's read of the file at each size, pixel for pixel, whether
// the sizes share one reduced decode or not, and a file the JPEG loader does
// not read (a PNG named .jpg) goes its own way.
TEST_F(BatchImportTest, ThumbnailsOfAnImportedFileAreAFreshReadersImagesAtEachSize) {
    struct Case {
        int width, height;
        const char *kind;
    };
    const Case cases[] = {
        {3000, 2000, "jpeg"}, // both sizes from the eighth
        {1500, 1000, "jpeg"}, // 360 from the quarter, 128 from the eighth
        {320, 240, "jpeg"},   // 360 enlarged from the whole, 128 from the half
        {333, 251, "jpeg"},   // odd sides
        {2000, 3000, "jpeg"}, // upright
        {640, 480, "png"},    // read by its content
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.kind);
        // Detail at every scale, so that any other decode or scaling shows.
        Glib::RefPtr<Gdk::Pixbuf> pattern = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, c.width, c.height);
        for (int y = 0; y < c.height; y++) {
            guint8 *row = pattern->get_pixels() + static_cast<size_t>(y) * pattern->get_rowstride();
            for (int x = 0; x < c.width; x++) {
                row[3 * x] = static_cast<guint8>((x * 7 + y * 3) ^ (x / 5));
                row[3 * x + 1] = static_cast<guint8>((x * y) >> 4);
                row[3 * x + 2] = static_cast<guint8>(y * 11 - x);
            }
        }
        const std::string file = src("pattern-" + std::to_string(c.width) + "-" + c.kind + ".jpg");
        pattern->save(file, c.kind);
        auto params = PhotoImportParams::create(Gio::File::create_for_path(file), ImportID(1500000000),
                                                PhotoFileSnifferOptions::GET_ALL, std::nullopt, std::nullopt,
                                                std::nullopt, Thumbnails::create());
        ASSERT_EQ(Photo::prepare_for_import(*params), ImportResult::SUCCESS);
        const Dimensions full = params->row.master.dim;
        ASSERT_EQ(full, Dimensions(c.width, c.height));
        std::shared_ptr<PhotoFileReader> reader =
            photo_file_format::create_reader(params->row.master.file_format, file);
        ASSERT_TRUE(reader);
        for (ThumbnailCacheSize size : thumbnail_cache_size::get_all()) {
            SCOPED_TRACE(thumbnail_cache_size::get_scale(size));
            const Dimensions dim = thumbnail_cache_size::get_scaling(size).get_scaled_dimensions(full);
            Glib::RefPtr<Gdk::Pixbuf> alone = reader->scaled_read(full, dim);
            Glib::RefPtr<Gdk::Pixbuf> made = params->thumbnails->get(size);
            ASSERT_TRUE(made);
            ASSERT_EQ(made->get_width(), alone->get_width());
            ASSERT_EQ(made->get_height(), alone->get_height());
            ASSERT_EQ(made->get_n_channels(), alone->get_n_channels());
            const size_t bytes = static_cast<size_t>(alone->get_width()) * alone->get_n_channels();
            for (int y = 0; y < alone->get_height(); y++) {
                ASSERT_EQ(0, memcmp(made->get_pixels() + static_cast<size_t>(y) * made->get_rowstride(),
                                    alone->get_pixels() + static_cast<size_t>(y) * alone->get_rowstride(), bytes))
                    << "row " << y;
            }
        }
    }
}

// A large tree (nested folders, many files that are not photos, photos among
// them) is searched by the feeder while the main loop says `preparing`; the
// job between its two halves holds the search until it has, and no bytes are
// reported as progress before the search ends.
TEST_F(BatchImportTest, PreparingIsReportedWhileALargeTreeIsSearched) {
    std::vector<std::string> photos;
    for (const char *half : {"first", "second"}) {
        for (int a = 0; a < 4; a++) {
            for (int b = 0; b < 5; b++) {
                const std::string dir = src(std::string(half) + "/" + std::to_string(a) + "/" + std::to_string(b));
                ASSERT_EQ(g_mkdir_with_parents(dir.c_str(), 0755), 0);
                for (int i = 0; i < 50; i++)
                    orvtest::write_file(dir + "/note-" + std::to_string(i) + ".txt", "not a photo");
                if (b == 0 && a % 2 == 0) {
                    photos.push_back(dir + "/IMG_" + std::to_string(a) + ".jpg");
                    make_dated_jpeg(photos.back(), "2021:05:01 10:00:0" + std::to_string(a), 16, 12,
                                    (std::string(half) == "first" ? 0x102030 : 0x302010) * (a + 1));
                }
            }
        }
    }
    const std::string middle = src("middle.jpg");
    make_dated_jpeg(middle, "2021:05:02 10:00:00", 16, 12, 0x777777);

    std::atomic<bool> preparing{false};
    auto gate = std::make_shared<WaitForPreparingJob>(middle, preparing);
    BatchImportJobList jobs = {FileImportJob::create(Gio::File::create_for_path(src("first")), false), gate,
                               FileImportJob::create(Gio::File::create_for_path(src("second")), false)};
    auto batch = BatchImport::create(jobs, "large tree");
    std::vector<std::string> order;
    BatchImport::set_status_hook([&](BatchImport &, const char *where) {
        if (std::string(where) == "on_work_sniffed_out")
            order.push_back("sniffed out");
    });
    batch->signal_preparing().connect([&] {
        preparing = true;
        order.push_back("preparing");
    });
    batch->signal_progress().connect([&](uint64_t, uint64_t) { order.push_back("progress"); });
    RunRecord record = run(batch);
    BatchImport::set_status_hook({});

    EXPECT_TRUE(gate->saw_preparing);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), "preparing");
    const auto sniffed = std::find(order.begin(), order.end(), "sniffed out");
    ASSERT_NE(sniffed, order.end());
    EXPECT_EQ(std::find(order.begin(), sniffed, "progress"), sniffed) << "no progress while searching";
    EXPECT_EQ(record.manifest->succeeded.size(), photos.size() + 1);
    EXPECT_EQ(query("SELECT COUNT(*) FROM PhotoTable"), std::to_string(photos.size() + 1));
}

// Files are read ahead of their turn in the preparation: every row still carries
// the checksums of its own file, over several times as many files as are read
// ahead at once.
TEST_F(BatchImportTest, EveryRowCarriesTheChecksumsOfItsOwnFile) {
    const int files = 48;
    for (int i = 0; i < files; i++) {
        const std::string dir = src("d" + std::to_string(i % 3));
        g_mkdir_with_parents(dir.c_str(), 0755);
        char date[32];
        std::snprintf(date, sizeof date, "2021:05:%02d 10:%02d:%02d", 1 + i % 5, i / 60, i % 60);
        make_dated_jpeg(dir + "/p" + std::to_string(i) + ".jpg", date, 8 + i % 7, 6 + i % 5,
                        static_cast<guint32>(0x030507 * (i + 1)));
    }
    RunRecord record = run(BatchImport::create(folder_job(source_, false), "checksums"));
    ASSERT_EQ(record.manifest->succeeded.size(), static_cast<size_t>(files));

    sqlite3_stmt *stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(DatabaseTable::db, "SELECT filename, md5, exif_md5, thumbnail_md5 FROM PhotoTable", -1,
                                 &stmt, nullptr),
              SQLITE_OK);
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        rows++;
        auto text = [&](int column) {
            const unsigned char *value = sqlite3_column_text(stmt, column);
            return value ? std::string(reinterpret_cast<const char *>(value)) : std::string();
        };
        const std::string path = text(0);
        SCOPED_TRACE(path);
        EXPECT_EQ(text(1), md5_file(Gio::File::create_for_path(path)));
        std::shared_ptr<PhotoMetadata> metadata = PhotoMetadata::create();
        metadata->read_from_file(Gio::File::create_for_path(path));
        const std::vector<guint8> exif = metadata->flatten_exif(false);
        const std::vector<guint8> preview = metadata->flatten_exif_preview();
        ASSERT_FALSE(exif.empty());
        ASSERT_FALSE(preview.empty());
        EXPECT_EQ(text(2), md5_binary(exif.data(), exif.size()));
        EXPECT_EQ(text(3), md5_binary(preview.data(), preview.size()));
    }
    sqlite3_finalize(stmt);
    EXPECT_EQ(rows, files);
}

// The metadata the preparation reads is taken by each file's import instead of
// reading it again, for at most a bounded number of files at once, the
// preparation waiting beyond: over more files than that bound, with dates,
// orientations, titles, ratings and keywords that differ from file to file,
// every row holds what a fresh preparation of its file reads.
TEST_F(BatchImportTest, RowsOfFilesWhoseMetadataWasReadAheadAreThoseOfAFreshPreparation) {
    const int files = 300;
    for (int i = 0; i < files; i++) {
        char date[32];
        std::snprintf(date, sizeof date, "2021:06:%02d 08:%02d:%02d", 1 + i % 7, i / 60, i % 60);
        const std::string path = src("m" + std::to_string(i) + ".jpg");
        make_dated_jpeg(path, date, 6 + i % 4, 5 + i % 3, static_cast<guint32>(0x020406 * (i + 1)));
        std::vector<std::pair<std::string, std::vector<std::string>>> tags = {
            {"Exif.Image.Orientation", {std::to_string(1 + i % 8)}}};
        if (i % 3 == 0)
            tags.push_back({"Iptc.Application2.ObjectName", {"Title " + std::to_string(i)}});
        if (i % 4 == 1)
            tags.push_back({"Xmp.xmp.Rating", {std::to_string(i % 6)}});
        if (i % 5 == 2)
            tags.push_back({"Iptc.Application2.Keywords", {"k" + std::to_string(i % 3), "shared"}});
        metatest::gexiv2_write(path, tags);
    }
    RunRecord record = run(BatchImport::create(folder_job(source_, false), "read ahead"));
    ASSERT_EQ(record.manifest->succeeded.size(), static_cast<size_t>(files));

    for (const std::shared_ptr<MediaSource> &source : record.manifest->imported_sources) {
        auto photo = std::dynamic_pointer_cast<LibraryPhoto>(source);
        ASSERT_TRUE(photo);
        const std::string path = photo->get_file()->get_path();
        SCOPED_TRACE(path);
        auto fresh =
            PhotoImportParams::create(Gio::File::create_for_path(path), ImportID(1500000000),
                                      PhotoFileSnifferOptions::GET_ALL, std::nullopt, std::nullopt, std::nullopt);
        ASSERT_EQ(Photo::prepare_for_import(*fresh), ImportResult::SUCCESS);
        const PhotoRow &expected = fresh->row;
        EXPECT_EQ(query("SELECT exposure_time FROM PhotoTable WHERE filename = '" + path + "'"),
                  std::to_string(expected.exposure_time));
        EXPECT_EQ(
            query("SELECT orientation || ' ' || original_orientation FROM PhotoTable WHERE filename = '" + path + "'"),
            std::to_string(static_cast<int>(expected.orientation)) + " " +
                std::to_string(static_cast<int>(expected.master.original_orientation)));
        EXPECT_EQ(query("SELECT width || 'x' || height FROM PhotoTable WHERE filename = '" + path + "'"),
                  std::to_string(expected.master.dim.width) + "x" + std::to_string(expected.master.dim.height));
        EXPECT_EQ(query("SELECT rating FROM PhotoTable WHERE filename = '" + path + "'"),
                  std::to_string(static_cast<int>(expected.rating)));
        EXPECT_EQ(photo->get_title(), expected.title);
    }
}

TEST_F(BatchImportTest, TheLibraryCheckFindsDuplicatesAndBringsThemBack) {
    make_dated_jpeg(src("a.jpg"), "2021:05:01 10:00:00", 64, 48, 0x112233);
    RunRecord first = run(BatchImport::create(folder_job(source_, false), "first"));
    ASSERT_EQ(first.manifest->imported_sources.size(), 1u);
    auto photo = std::dynamic_pointer_cast<LibraryPhoto>(first.manifest->imported_sources[0]);
    ASSERT_TRUE(photo);

    struct Case {
        std::string name;
        std::function<void()> arrange;
        bool flags;
        ImportResult expected;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"online master", [] {}, true, ImportResult::PHOTO_EXISTS, [] {}},
        {"offline master", [&] { photo->mark_offline(); }, true, ImportResult::PHOTO_EXISTS,
         [&] { EXPECT_FALSE(photo->is_offline()); }},
        {"trashed, auto-import", [&] { photo->trash(); }, false, ImportResult::PHOTO_EXISTS,
         [&] { EXPECT_TRUE(photo->is_trashed()); }},
        {"trashed", [&] { EXPECT_TRUE(photo->is_trashed()); }, true, ImportResult::SUCCESS,
         [&] { EXPECT_FALSE(photo->is_trashed()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        auto batch = BatchImport::create(folder_job(source_, false), c.name);
        batch->set_untrash_duplicates(c.flags);
        batch->set_mark_duplicates_online(c.flags);
        RunRecord record = run(batch);
        ASSERT_EQ(record.manifest->all.size(), 1u);
        EXPECT_EQ(record.manifest->all[0]->result, c.expected);
        EXPECT_EQ(std::count(record.events.begin(), record.events.end(), "imported"), 0);
        if (c.expected == ImportResult::SUCCESS) {
            EXPECT_EQ(record.manifest->imported_sources, (MediaSourceList{photo}));
        }
        EXPECT_EQ(query("SELECT COUNT(*) FROM PhotoTable"), "1");
        c.check();
    }

    // Two identical files in one run: the second is a duplicate.
    orvtest::write_file(src("twin1.jpg"), orvtest::read_file(make_dated_jpeg(src("twin0.jpg"), "2021:05:03 10:00:00")));
    RunRecord twins = run(BatchImport::create(folder_job(source_, false), "twins"));
    EXPECT_EQ(twins.manifest->succeeded.size(), 1u);
    EXPECT_EQ(twins.manifest->already_imported.size(), 2u); // a.jpg and one twin
}

TEST_F(BatchImportTest, AnOfflinePhotoKeepsItsNameAndARemovedFilesTombstoneGoes) {
    make_dated_jpeg(src("IMG_0001.JPG"), "2021:05:01 10:00:00", 64, 48, 0x112233);
    RunRecord first = run(BatchImport::create(folder_job(source_, true), "first"));
    ASSERT_EQ(first.manifest->imported_sources.size(), 1u);
    std::shared_ptr<MediaSource> offline = first.manifest->imported_sources[0];
    const std::string held = lib("2021/05/01/IMG_0001.JPG");
    ASSERT_EQ(offline->get_file()->get_path(), held);
    ASSERT_EQ(g_remove(held.c_str()), 0);
    offline->mark_offline();

    // Another photo of that day with the same name.
    const std::string other = orvtest::make_temp_dir("other");
    make_dated_jpeg(other + "/IMG_0001.JPG", "2021:05:01 12:00:00", 64, 48, 0x998877);
    Tombstone::entomb_many_files(
        {TombstonedFile::create(Gio::File::create_for_path(lib("2021/05/01/IMG_0001_1.JPG")), 1, std::nullopt)},
        TombstoneReason::REMOVED_BY_USER);
    RunRecord second = run(BatchImport::create(folder_job(other, true), "second"));
    ASSERT_EQ(second.manifest->succeeded.size(), 1u) << second.events.size();
    ASSERT_EQ(second.manifest->imported_sources.size(), 1u);
    EXPECT_EQ(second.manifest->imported_sources[0]->get_file()->get_path(), lib("2021/05/01/IMG_0001_1.JPG"));
    EXPECT_TRUE(offline->is_offline());
    EXPECT_FALSE(g_file_test(held.c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(query("SELECT COUNT(*) FROM PhotoTable"), "2");
    // The re-imported file's tombstone is resurrected.
    EXPECT_EQ(query("SELECT COUNT(*) FROM TombstoneTable"), "0");
}

TEST_F(BatchImportTest, TestSwitchesFailAndSkipEveryNthFile) {
    for (int i = 1; i <= 6; i++)
        make_dated_jpeg(src("p" + std::to_string(i) + ".jpg"), "2021:05:01 10:00:0" + std::to_string(i), 16, 12,
                        0x010101 * i * 30);
    orvtest::ScopedEnv fail("ORVANTELLO_FAIL_EVERY", "3");
    orvtest::ScopedEnv skip("ORVANTELLO_SKIP_EVERY", "2x");
    RunRecord record = run(BatchImport::create(folder_job(source_, false), "switches"));
    // Files are found in listing order, which is not sorted: count the kinds.
    EXPECT_EQ(record.manifest->succeeded.size(), 2u);      // 1st and 5th
    EXPECT_EQ(record.manifest->not_images.size(), 2u);     // 2nd and 4th
    EXPECT_EQ(record.manifest->other_failures.size(), 2u); // 3rd and 6th: FILE_ERROR wins
    for (const auto &result : record.manifest->other_failures)
        EXPECT_EQ(result->result, ImportResult::FILE_ERROR);
}

TEST_F(BatchImportTest, AFullDiskIsFatalButTheRunCompletes) {
    make_dated_jpeg(src("a.jpg"), "2021:05:01 10:00:00");
    BatchImportJobList jobs = {std::make_shared<FailingJob>("camera:/DCIM/IMG_1.JPG", Gio::Error::NO_SPACE),
                               FileImportJob::create(Gio::File::create_for_path(src("a.jpg")), false)};
    RunRecord record = run(BatchImport::create(jobs, "full"));
    EXPECT_EQ(record.completes, 1);
    // The later job is recorded with the sniffer's abort result: fatal as well.
    EXPECT_EQ(record.fatal, (std::vector<ImportResult>{ImportResult::DISK_FULL, ImportResult::DISK_FULL}));
    ASSERT_FALSE(record.failed.empty());
    EXPECT_EQ(record.failed[0]->result, ImportResult::DISK_FULL);
    EXPECT_EQ(record.failed[0]->src_identifier, "camera:/DCIM/IMG_1.JPG");
    EXPECT_EQ(record.manifest->other_failures.size(), 2u) << "the later item is recorded with the abort result";
}

TEST_F(BatchImportTest, HaltsReportUserAbortsAndDeleteCopies) {
    for (int i = 0; i < 4; i++)
        make_dated_jpeg(src("p" + std::to_string(i) + ".jpg"), "2021:05:01 10:00:0" + std::to_string(i), 32, 24,
                        0x010101 * (i + 1) * 40);

    // Halted while sniffing: the run completes through the cancellation path.
    {
        auto batch = BatchImport::create(folder_job(source_, true), "sniffing");
        RunRecord record = run(batch, [&] { batch->user_halt(); });
        EXPECT_EQ(record.completes, 1);
        EXPECT_TRUE(record.manifest->succeeded.empty());
    }

    // Halted with import jobs queued behind blocking jobs: each queued file is a
    // USER_ABORT naming it, and no copy stays.
    const std::shared_ptr<Workers> &pool = BatchImport::get_import_pool();
    auto gate = Semaphore::create();
    std::vector<std::shared_ptr<BlockingJob>> blockers;
    for (int i = 0; i < Workers::thread_per_cpu_minus_one(); i++) {
        blockers.push_back(std::make_shared<BlockingJob>(gate));
        pool->enqueue(blockers.back());
    }
    ASSERT_TRUE(orvtest::pump_until(
        [&] { return std::all_of(blockers.begin(), blockers.end(), [](auto &job) { return job->started.load(); }); }));
    auto batch = BatchImport::create(folder_job(source_, true), "queued");
    RunRecord record = run(batch, [&] {
        ASSERT_TRUE(orvtest::pump_until([&] { return pool->get_pending_job_count() > 0; }));
        batch->user_halt();
        gate->notify();
    });
    EXPECT_EQ(record.completes, 1);
    EXPECT_TRUE(record.manifest->succeeded.empty());
    EXPECT_EQ(names(record.manifest->aborted), (std::set<std::string>{"p0.jpg", "p1.jpg", "p2.jpg", "p3.jpg"}));
    for (const auto &result : record.manifest->aborted)
        EXPECT_EQ(result->file->get_parent()->get_path(), source_);
    EXPECT_EQ(query("SELECT COUNT(*) FROM PhotoTable"), "0");
    EXPECT_TRUE(orvtest::names_in(lib("2021/05/01")).empty());
}

TEST_F(BatchImportTest, AWriterCancelledBeforeItRanRemovesRowAndCopy) {
    make_dated_jpeg(src("a.jpg"), "2021:05:01 10:00:00", 32, 24, 0x111111);
    auto batch = BatchImport::create(folder_job(source_, true), "writer");
    // Halted once the medium exists and its thumbnails wait for their writer.
    BatchImport::set_status_hook([](BatchImport &run, const char *where) {
        if (std::string(where) == "on_import_files_completed" && run.get_thumbnail_queue_length() > 0)
            run.user_halt();
    });
    RunRecord record = run(batch);
    BatchImport::set_status_hook({});
    EXPECT_TRUE(record.manifest->succeeded.empty());
    ASSERT_EQ(record.manifest->aborted.size(), 1u);
    EXPECT_EQ(record.manifest->aborted[0]->file->get_path(), src("a.jpg"));
    EXPECT_EQ(record.manifest->aborted[0]->result, ImportResult::USER_ABORT);
    EXPECT_EQ(query("SELECT COUNT(*) FROM PhotoTable"), "0");
    EXPECT_EQ(library_photo_global->get_count(), 0);
    EXPECT_TRUE(orvtest::names_in(lib("2021/05/01")).empty());
}

// The writer cannot store: a plain file stands where the big thumbnails' folder
// must be. Each medium fails with a file error, and its row, its copy and any
// thumbnail it stored go; the run completes.
TEST_F(BatchImportTest, AFailingWriterRemovesRowAndCopy) {
    make_dated_jpeg(src("a.jpg"), "2021:05:01 10:00:00", 32, 24, 0x111111);
    make_dated_jpeg(src("b.jpg"), "2021:05:01 11:00:00", 32, 24, 0x222222);
    const std::string folder = AppDirs::get_data_subdir("thumbs", "thumbs360")->get_path();
    ASSERT_TRUE(orvtest::names_in(folder).empty());
    ASSERT_EQ(g_rmdir(folder.c_str()), 0);
    ASSERT_TRUE(g_file_set_contents(folder.c_str(), "not a folder", -1, nullptr));
    RunRecord record = run(BatchImport::create(folder_job(source_, true), "failing writer"));
    g_unlink(folder.c_str());
    g_mkdir(folder.c_str(), 0700);
    EXPECT_TRUE(record.manifest->succeeded.empty());
    ASSERT_EQ(names(record.manifest->other_failures), (std::set<std::string>{"a.jpg", "b.jpg"}));
    for (const auto &failed : record.manifest->other_failures)
        EXPECT_EQ(failed->result, ImportResult::FILE_ERROR);
    EXPECT_EQ(record.completes, 1);
    EXPECT_EQ(query("SELECT COUNT(*) FROM PhotoTable"), "0");
    EXPECT_EQ(library_photo_global->get_count(), 0);
    EXPECT_TRUE(orvtest::names_in(lib("2021/05/01")).empty());
    EXPECT_TRUE(orvtest::names_in(AppDirs::get_data_subdir("thumbs", "thumbs128")->get_path()).empty());
    // The sources themselves are untouched.
    EXPECT_TRUE(g_file_test(src("a.jpg").c_str(), G_FILE_TEST_EXISTS));
}

// Import jobs that come back together have their rows written together: all
// three rows exist before the first file goes on to its writer. A row that
// cannot be written fails alone, as an autocommitted row did: the middle file's
// name is held by a row the library does not know, so it ends as a database
// error and that row stays as it was, while the files around it are imported.
TEST_F(BatchImportTest, RowsComingBackTogetherAreWrittenTogetherAndAFailingRowFailsAlone) {
    make_dated_jpeg(src("a.jpg"), "2021:05:01 10:00:00", 32, 24, 0x111111);
    make_dated_jpeg(src("b.jpg"), "2021:05:01 11:00:00", 32, 24, 0x222222);
    make_dated_jpeg(src("c.jpg"), "2021:05:01 12:00:00", 32, 24, 0x333333);
    PhotoRow stray;
    stray.master.filepath = src("b.jpg");
    stray.master.file_format = PhotoFileFormat::JFIF;
    stray.md5 = std::string(32, '0');
    ASSERT_FALSE(PhotoTable::get_instance()->add(stray).is_invalid());

    // Until the first creation, every start of import jobs waits on the main
    // thread until the pool has run what was queued before it: every thread
    // then holds one of the barrier's jobs, queued behind the imports.
    const std::shared_ptr<Workers> &pool = BatchImport::get_import_pool();
    const int threads = Workers::thread_per_cpu_minus_one();
    bool created = false;
    std::string rows_at_first_creation;
    BatchImport::set_status_hook([&](BatchImport &, const char *where) {
        const std::string at = where;
        if (at == "on_import_files_completed" && !created) {
            created = true;
            rows_at_first_creation = query("SELECT COUNT(*) FROM PhotoTable");
        }
        if (at != "flush_import_jobs" || created)
            return;
        auto gate = Semaphore::create();
        std::vector<std::shared_ptr<BlockingJob>> barrier;
        for (int i = 0; i < threads; i++) {
            barrier.push_back(std::make_shared<BlockingJob>(gate));
            pool->enqueue(barrier.back());
        }
        const gint64 end = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
        while (g_get_monotonic_time() < end &&
               !std::all_of(barrier.begin(), barrier.end(), [](const auto &job) { return job->started.load(); }))
            g_usleep(1000);
        gate->notify();
    });
    RunRecord record = run(BatchImport::create(folder_job(source_, false), "rows together"));
    BatchImport::set_status_hook({});

    // With fewer than three import threads the three imports cannot all be out at once.
    if (threads >= 3) {
        EXPECT_EQ(rows_at_first_creation, "3");
    }
    EXPECT_EQ(names(record.manifest->succeeded), (std::set<std::string>{"a.jpg", "c.jpg"}));
    ASSERT_EQ(record.failed.size(), 1u);
    EXPECT_EQ(record.failed[0]->file->get_basename(), "b.jpg");
    EXPECT_EQ(record.failed[0]->result, ImportResult::DATABASE_ERROR);
    EXPECT_EQ(record.completes, 1);
    EXPECT_EQ(query("SELECT COUNT(*) FROM PhotoTable WHERE filename = '" + src("b.jpg") + "'"), "1");
    EXPECT_EQ(query("SELECT md5 FROM PhotoTable WHERE filename = '" + src("b.jpg") + "'"), std::string(32, '0'));
    EXPECT_EQ(query("SELECT COUNT(*) FROM PhotoTable"), "3");
    EXPECT_EQ(library_photo_global->get_count(), 2);
}

TEST_F(BatchImportTest, ASkipManifestKeepsItsFilesOutOfTheRun) {
    make_dated_jpeg(src("a.jpg"), "2021:05:01 10:00:00", 32, 24, 0x111111);
    RunRecord first = run(BatchImport::create(folder_job(source_, false), "first"));
    make_dated_jpeg(src("b.jpg"), "2021:05:01 11:00:00", 32, 24, 0x222222);
    RunRecord second = run(BatchImport::create(folder_job(source_, false), "second", nullptr, nullptr, nullptr, {},
                                               nullptr, first.manifest));
    EXPECT_EQ(names(second.manifest->all), (std::set<std::string>{"b.jpg"}));
}

} // namespace
