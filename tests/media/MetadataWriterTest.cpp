// The metadata writer over a real catalogue and real JPEG files: what it writes
// and when, its own reimports (also of files it cannot read back), the size
// look-up after them, owners and hard links kept, the setting, restarts, pauses
// and cancellations.
// The queue's clock is moved by hand, so no case waits out the 3000 ms hold.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Config.h"
#include "LibraryMonitor.h"
#include "MetadataWriter.h"
#include "MimicManager.h"
#include "PhotoTestSupport.h"
#include "Rating.h"
#include "Tag.h"
#include "WriterTestSupport.h"
#include "core/Alteration.h"
#include "support/MetadataTestSupport.h"
#include "support/TestSupport.h"

using namespace phototest;
using namespace std::chrono_literals;

namespace {

using Progress = std::pair<unsigned, unsigned>;

// 2026-03-14 09:26:53 UTC.
constexpr int64_t kExposure = 1773480413;

// Fixture for the writer cases. The inherited photo helpers supply files and catalogue rows; this
// class adds a library start-up, a clock moved by hand, a record of progress reports and a counter
// of begun writes. A case usually makes files and rows first, calls start(), installs a hook,
// edits a photo and then uses written() or let_pass() to move time on.
class MetadataWriterTest : public PhotoTest {
protected:
    void SetUp() override {
        PhotoTest::SetUp();
        // The TZ variable is set when the tz_ member is constructed, before SetUp runs. tzset
        // makes the C library read it, so local-time conversions of exposure dates give the same
        // text on any machine.
        tzset();
    }
    void TearDown() override {
        // The hooks capture the fixture by reference or pointer, so the hook goes first. The
        // writer ends next, while the tags and photos it works on still exist, and the base class
        // comes last. The cases that imitate a restart shut down in the same order, from
        // terminate() on.
        MetadataWriter::set_write_hook(nullptr);
        MetadataWriter::terminate();
        Tag::terminate();
        tag_global.reset();
        library_photo_global.reset();
        library_photo_mimic_manager.reset();
        PhotoTest::TearDown();
    }

    std::string jpeg(const std::string &name) { return image(name, 64, 48, "jpeg"); }

    // Loads the library and makes the writer; with discover, a monitor is
    // installed and reports its discovery at once.
    void start(bool enabled, bool discover = true) {
        // The setting is in place before the writer is made, so the writer starts with it on or
        // off and does not see it change.
        Config::get_instance()->set_commit_metadata_to_masters(enabled);
        // Only loads the library when there is none. A case that has reset the globals gets a
        // fresh load from the catalogue here, which is how a second run of the program is imitated
        // within one test.
        if (!library_photo_global) {
            LibraryPhoto::init();
            Tag::init();
        }
        MetadataWriter::init();
        writer()->signal_progress().connect(
            [this](unsigned done, unsigned total) { progress_.emplace_back(done, total); });
        if (discover)
            install_monitor()->signal_discovery_completed().emit();
    }

    static MetadataWriter *writer() { return MetadataWriter::get_instance().get(); }

    // Replaces the pool's current monitor and returns the new one, so that a case can emit its
    // discovery signal at a moment of its choosing. No real scan of the directory is waited for.
    std::shared_ptr<LibraryMonitor> install_monitor() {
        auto monitor = LibraryMonitor::create(Gio::File::create_for_path(path("")), true, false);
        LibraryMonitorPool::get_instance()->replace(monitor, 0);
        return monitor;
    }

    static std::shared_ptr<LibraryPhoto> photo_of(const PhotoRow &row) {
        return library_photo_global->fetch(row.photo_id);
    }

    // Past the hold time: waits until the photo's mark has been cleared.
    bool written(const std::shared_ptr<LibraryPhoto> &photo) {
        clock_.advance(MetadataWriter::COMMIT_DELAY_MSEC + 100);
        return orvtest::pump_until([&] { return !photo->is_master_metadata_dirty(); }, 10s);
    }
    // Moves the clock on and gives the queue a few heartbeats.
    void let_pass(uint64_t msec) {
        clock_.advance(msec);
        orvtest::pump_for(150ms);
    }

    // Counts the writes that begin.
    void count_writes() {
        MetadataWriter::set_write_hook(
            [this](MetadataWriterCommitJob &, const Glib::RefPtr<Gio::File> &, MetadataWriterHookPoint point) {
                if (point == MetadataWriterHookPoint::WRITE_BEGUN)
                    writes_++;
            });
    }

    static std::string md5_file(const std::string &file) { return orvtest::md5_of(orvtest::read_file(file)); }

    // Whether the catalogue's record of the master agrees with the file.
    static bool row_matches_file(PhotoID id, const std::string &file) {
        std::optional<PhotoRow> row = PhotoTable::get_instance()->get_row(id);
        struct stat st = {};
        return row && stat(file.c_str(), &st) == 0 && row->master.filesize == st.st_size &&
               row->master.timestamp == st.st_mtime && row->md5 == md5_file(file);
    }
    // The catalogue's record of the master agrees with the file.
    static void expect_row_matches_file(PhotoID id, const std::string &file) {
        std::optional<PhotoRow> row = PhotoTable::get_instance()->get_row(id);
        ASSERT_TRUE(row.has_value());
        struct stat st = {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(row->master.filesize, st.st_size);
        EXPECT_EQ(row->master.timestamp, st.st_mtime);
        EXPECT_EQ(row->md5, md5_file(file));
    }

    // Gives -1.0 when the key is missing or its value is not a number. None of the ratings and
    // orientations expected here is negative, so a missing field cannot pass for a right one.
    static double number(const std::string &file, const std::string &key) {
        std::optional<metatest::ExifToolValue> value = metatest::find(metatest::exiftool_read(file), key);
        return value && value->is_number ? value->number : -1.0;
    }
    static std::string text(const std::string &file, const std::string &key) {
        std::optional<metatest::ExifToolValue> value = metatest::find(metatest::exiftool_read(file), key);
        return value ? value->text() : std::string("<none>");
    }

    // Dates are written and read in local time.
    orvtest::ScopedEnv tz_{"TZ", "UTC"};
    writertest::ManualClock clock_;
    // Atomic because the hook adds to it on the writer's worker thread while the test's thread
    // reads it.
    std::atomic<int> writes_{0};
    // Each report as (done, total), in the order received. (0, 1) means one photo queued, and (0,
    // 0) is the closing report once nothing is pending. Cases clear the list to look only at what
    // follows a certain step.
    std::vector<Progress> progress_;
};

} // namespace

TEST_F(MetadataWriterTest, AChangeIsWrittenOnceAfterTheLastChangeWithEveryField) {
    const std::string file = jpeg("a.jpg");
    PhotoRow row = add_row(file);
    start(true);
    count_writes();
    auto photo = photo_of(row);
    // Taken after start(), so the later comparisons show that neither the edits nor the passing of
    // time below the hold touched the file.
    const std::string before = md5_file(file);

    Tag::for_name("Harbour")->attach(photo);
    Tag::for_name("Boats")->attach(photo);
    photo->set_rating(Rating::FOUR);
    photo->set_exposure_time(kExposure);
    photo->set_orientation(Orientation::RIGHT_TOP);
    photo->set_title(std::string("First"));
    // The mark is set at once, both on the photo and in its row, long before any write. That is
    // what lets an unwritten change survive the end of the program.
    EXPECT_TRUE(photo->is_master_metadata_dirty());
    EXPECT_EQ(dbtest::query("SELECT metadata_dirty FROM PhotoTable WHERE id=" + std::to_string(row.photo_id.id)), "1");
    // Brings the clock to 2000 ms after the first changes. The next wait of 2999 ms ends 4999 ms
    // after them but only 2999 ms after the second title, so a hold counted from the first change
    // would already have led to a write.
    let_pass(2000);
    photo->set_title(std::string("Second"));
    progress_.clear();
    // 2999 ms after the second change nothing has been written.
    let_pass(MetadataWriter::COMMIT_DELAY_MSEC - 1);
    EXPECT_EQ(md5_file(file), before);
    EXPECT_EQ(writes_, 0);
    ASSERT_TRUE(written(photo));
    // Seven changes to one photo, including two tags and two titles, end in a single write.
    EXPECT_EQ(writes_, 1);
    ASSERT_FALSE(progress_.empty());
    EXPECT_EQ(progress_.back(), Progress(0, 0));
    // The second change took over the first one's place in the count.
    EXPECT_EQ(std::count(progress_.begin(), progress_.end(), Progress(0, 2)), 0);

    EXPECT_EQ(text(file, "XMP-dc:Title"), "Second");
    EXPECT_EQ(number(file, "XMP-xmp:Rating"), 4.0);
    // kExposure as local time, which is UTC here. The stored orientation below is the EXIF number
    // of RIGHT_TOP, which is 6.
    EXPECT_EQ(text(file, "ExifIFD:DateTimeOriginal"), "2026:03:14 09:26:53");
    EXPECT_EQ(number(file, "IFD0:Orientation"), 6.0);
    EXPECT_EQ(text(file, "IFD0:Software"), "Orvantello 0.1.0");
    std::optional<metatest::ExifToolValue> subject = metatest::find(metatest::exiftool_read(file), "XMP-dc:Subject");
    ASSERT_TRUE(subject.has_value());
    std::vector<std::string> keywords = subject->texts;
    // Sorted because the order of the keywords within the file is not part of what is checked.
    std::sort(keywords.begin(), keywords.end());
    EXPECT_EQ(keywords, (std::vector<std::string>{"Boats", "Harbour"}));

    // The writer's own reimport: the catalogue follows the file, the edits and
    // values stay, and nothing is queued again.
    expect_row_matches_file(row.photo_id, file);
    EXPECT_EQ(photo->get_title(), std::optional<std::string>("Second"));
    EXPECT_EQ(photo->get_orientation(), Orientation::RIGHT_TOP);
    EXPECT_EQ(photo->get_rating(), Rating::FOUR);
    // More than three hold times. Had the writer's own reimport marked or queued the photo again,
    // a second write would begin within this span.
    let_pass(10000);
    EXPECT_EQ(writes_, 1);
    EXPECT_FALSE(photo->is_master_metadata_dirty());
}

TEST_F(MetadataWriterTest, AProgressOfOneThenNoneForOnePhoto) {
    PhotoRow row = add_row(jpeg("a.jpg"));
    start(true);
    auto photo = photo_of(row);
    // Drops whatever start() reported, so that the next check can only be met by the change of
    // title.
    progress_.clear();
    photo->set_title(std::string("Harbour"));
    ASSERT_FALSE(progress_.empty());
    EXPECT_EQ(progress_.back(), Progress(0, 1));
    ASSERT_TRUE(written(photo));
    // The last report is (0, 0) and not (1, 1): the counters start over when the queue has run
    // empty.
    EXPECT_EQ(progress_.back(), Progress(0, 0));
}

// The file and the row are given the same title, rating, date and orientation before the library
// is loaded, and only the mark is set. The writer then has a job to run but finds no difference,
// so no write begins and the bytes stay the same.
TEST_F(MetadataWriterTest, APhotoThatAlreadyMatchesIsNotWrittenButItsMarkIsCleared) {
    const std::string file = jpeg("same.jpg");
    // The metadata goes into the file before add_row, so the row is made from the finished file.
    // The # after Orientation makes exiftool take 8 as the raw EXIF number, the one that
    // LEFT_BOTTOM stands for.
    ASSERT_TRUE(metatest::exiftool_write(file, {"-XMP-dc:Title=Same", "-XMP-xmp:Rating=3",
                                                "-ExifIFD:DateTimeOriginal=2026:03:14 09:26:53", "-IFD0:Orientation#=8",
                                                "-overwrite_original"}));
    PhotoRow row = add_row(file);
    // Written straight to the table while no library is loaded. No photo object sees these
    // changes, so the photo comes up from the catalogue already marked.
    PhotoTable::get_instance()->set_title(row.photo_id, "Same");
    PhotoTable::get_instance()->set_rating(row.photo_id, Rating::THREE);
    PhotoTable::get_instance()->set_exposure_time(row.photo_id, kExposure);
    PhotoTable::get_instance()->set_orientation(row.photo_id, Orientation::LEFT_BOTTOM);
    PhotoTable::get_instance()->set_metadata_dirty(row.photo_id, true);
    const std::string before = md5_file(file);

    start(true);
    count_writes();
    auto photo = photo_of(row);
    ASSERT_TRUE(photo->is_master_metadata_dirty());
    ASSERT_TRUE(written(photo));
    EXPECT_EQ(writes_, 0);
    EXPECT_EQ(md5_file(file), before);
    EXPECT_EQ(dbtest::query("SELECT metadata_dirty FROM PhotoTable WHERE id=" + std::to_string(row.photo_id.id)), "0");
}

// The reimport after a write reads back an orientation that differs from the one the file had
// before. If it were taken for a change made outside, the crop and the editable could be dropped,
// so both are checked after the write.
TEST_F(MetadataWriterTest, OwnWritesOfAnEditableAndANewOrientationKeepTheEdits) {
    const std::string master = jpeg("b.jpg");
    const std::string editable = image("b_modified.jpg", 120, 90, "jpeg");
    PhotoRow row = add_row_with_editable(master, editable);
    start(true);
    count_writes();
    auto photo = photo_of(row);
    photo->set_crop(Box(2, 2, 40, 30));
    photo->set_orientation(Orientation::BOTTOM_RIGHT);
    photo->set_title(std::string("Edited"));
    ASSERT_TRUE(written(photo));
    // One write for each of the two files, both within the single job of this photo.
    EXPECT_EQ(writes_, 2) << "master and editable";

    for (const std::string &file : {master, editable}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(text(file, "XMP-dc:Title"), "Edited");
        // 3 is the EXIF number of BOTTOM_RIGHT. The editable receives the orientation as well as
        // the master.
        EXPECT_EQ(number(file, "IFD0:Orientation"), 3.0);
    }
    expect_row_matches_file(row.photo_id, master);
    // The editable has a row of its own, apart from the photo's. It too must have taken over the
    // size that the write gave the file.
    std::optional<BackingPhotoRow> backing = BackingPhotoTable::get_instance()->fetch(photo->get_editable_id());
    ASSERT_TRUE(backing.has_value());
    struct stat st = {};
    ASSERT_EQ(stat(editable.c_str(), &st), 0);
    EXPECT_EQ(backing->state.filesize, st.st_size);

    Box crop;
    EXPECT_TRUE(photo->get_crop(crop)) << "the edits stay";
    EXPECT_EQ(photo->get_orientation(), Orientation::BOTTOM_RIGHT);
    EXPECT_TRUE(photo->has_editable());
    let_pass(10000);
    EXPECT_EQ(writes_, 2) << "the writer's own reimport queues nothing";
    EXPECT_FALSE(photo->is_master_metadata_dirty());
}

// The failure is forced by a limit on file size in a child process. The child runs the whole
// writer and reports by its exit status; the parent never loads the library and afterwards checks
// the files and the catalogue on disk.
TEST_F(MetadataWriterTest, AFailedMasterWriteLeavesMasterAndEditableAsTheyWere) {
    // A master far larger than the catalogue, so that a file-size limit between
    // the two stops only the master's rewrite.
    const std::string master = path("big.jpg");
    {
        // Random pixels at quality 100 compress badly, which makes the master large. The fixed
        // seed gives the same picture on every run, and the top byte of each state is used because
        // the low bits of such a generator repeat quickly.
        Glib::RefPtr<Gdk::Pixbuf> noise = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 900, 900);
        guint32 seed = 12345;
        guint8 *pixels = noise->get_pixels();
        for (int i = 0; i < noise->get_rowstride() * noise->get_height(); i++) {
            seed = seed * 1103515245u + 12345u;
            pixels[i] = static_cast<guint8>(seed >> 24);
        }
        noise->save(master, "jpeg", std::vector<Glib::ustring>{"quality"}, std::vector<Glib::ustring>{"100"});
    }
    const std::string editable = jpeg("big_modified.jpg");
    PhotoRow row = add_row_with_editable(master, editable);
    PhotoTable::get_instance()->set_title(row.photo_id, "Wanted");
    PhotoTable::get_instance()->set_metadata_dirty(row.photo_id, true);
    const std::string master_before = orvtest::read_file(master);
    const std::string editable_before = orvtest::read_file(editable);
    struct stat db = {};
    ASSERT_EQ(stat(path_.c_str(), &db), 0);
    // 4096 bytes below the master's present size: a complete rewrite of the master cannot fit,
    // while the small editable and the catalogue can. An untouched editable therefore shows that
    // the job stopped after the master failed, and not that the limit stopped it too.
    const size_t limit = master_before.size() - 4096;
    ASSERT_GT(limit, static_cast<size_t>(db.st_size) * 4) << "the catalogue must stay below the limit";

    // Idle threads of GLib's shared pool do not survive the fork, but the child
    // would count on them and its writer's job would never run: none may be idle.
    const gint max_unused = g_thread_pool_get_max_unused_threads();
    // This setting holds for the whole process, so the old value is kept and put back after the
    // child has ended.
    g_thread_pool_set_max_unused_threads(0);
    ASSERT_TRUE(orvtest::pump_until([] { return g_thread_pool_get_num_unused_threads() == 0; }));
    const orvtest::ChildResult child = orvtest::run_with_file_size_limit(limit, [&] {
        orvtest::LogCapture log;
        // The library and the writer are started only inside the child, since threads made before
        // the fork would not exist in it.
        start(true);
        auto photo = photo_of(row);
        if (!photo || !photo->is_master_metadata_dirty())
            return 11;
        // The mark is cleared after a failure too, so this is expected to succeed. Of the exit
        // codes, 11 means the photo was missing or unmarked, 12 that the job never ended and 13
        // that no warning was logged.
        if (!written(photo))
            return 12;
        // Printed so that the parent can show the child's log when the status is not 0.
        std::printf("%s\n", log.dump().c_str());
        return log.contains("Unable to update metadata for", G_LOG_LEVEL_WARNING) ? 0 : 13;
    });
    g_thread_pool_set_max_unused_threads(max_unused);
    EXPECT_EQ(child.status, 0) << child.output;
    EXPECT_EQ(orvtest::read_file(master), master_before);
    EXPECT_EQ(orvtest::read_file(editable), editable_before);
    // The checksum is still the one from when the row was made, in agreement with the unchanged
    // master.
    EXPECT_EQ(query("SELECT md5 FROM PhotoTable"), *row.md5);
    EXPECT_EQ(query("SELECT metadata_dirty FROM PhotoTable"), "0") << "a failed write is not tried again";
}

TEST_F(MetadataWriterTest, TheSettingQueuesMarkedPhotosWhenOnAndCancelsWhenOff) {
    const std::string file = jpeg("c.jpg");
    PhotoRow row = add_row(file);
    start(false);
    count_writes();
    auto photo = photo_of(row);
    const std::string before = md5_file(file);

    // Off: the change is marked, nothing is queued.
    progress_.clear();
    photo->set_title(std::string("Later"));
    EXPECT_TRUE(photo->is_master_metadata_dirty());
    EXPECT_EQ(std::count(progress_.begin(), progress_.end(), Progress(0, 1)), 0);
    let_pass(10000);
    EXPECT_EQ(md5_file(file), before);

    // On: the marked photo is queued and written.
    Config::get_instance()->set_commit_metadata_to_masters(true);
    // Switching the setting on is enough: the photo marked earlier is queued without being changed
    // again.
    EXPECT_EQ(progress_.back(), Progress(0, 1));
    ASSERT_TRUE(written(photo));
    EXPECT_EQ(text(file, "XMP-dc:Title"), "Later");

    // Off again while queued: cancelled, (0, 0), the mark stays.
    photo->set_title(std::string("Never"));
    EXPECT_EQ(progress_.back(), Progress(0, 1));
    Config::get_instance()->set_commit_metadata_to_masters(false);
    EXPECT_EQ(progress_.back(), Progress(0, 0));
    // The file now holds "Later" from the one real write, so this is the state that the cancelled
    // title must leave alone.
    const std::string written_once = md5_file(file);
    let_pass(10000);
    EXPECT_EQ(md5_file(file), written_once);
    // The mark outlives the cancellation, so "Never" would be queued again the next time the
    // setting is switched on, as "Later" was above.
    EXPECT_TRUE(photo->is_master_metadata_dirty());
    EXPECT_EQ(writes_, 1);
}

// Which monitor reports the first discovery, and when it is installed.
enum class Discovery { MONITOR_FIRST, MONITOR_AFTER_WRITER, MONITOR_REPLACED };

// Runs the restart case once for each order of monitor and writer, each time with a fresh fixture.
class MetadataWriterRestartTest : public MetadataWriterTest, public ::testing::WithParamInterface<Discovery> {};

// Two runs of the program over one catalogue. The first leaves a marked photo behind; the second
// must write it, but only after the current monitor has reported its discovery.
TEST_P(MetadataWriterRestartTest, MarksSurviveARestartAndWaitForTheDiscovery) {
    const std::string file = jpeg("d.jpg");
    PhotoRow row = add_row(file);

    // The first run ends before its monitor's discovery: the change stays marked.
    start(true, false);
    photo_of(row)->set_title(std::string("Kept"));
    // Far past the hold, yet no write may begin, as this run has had no discovery.
    let_pass(10000);
    // Ends the first run by hand in the order TearDown uses. The catalogue stays open, so the mark
    // can be read straight from it below.
    MetadataWriter::terminate();
    Tag::terminate();
    tag_global.reset();
    library_photo_global.reset();
    library_photo_mimic_manager.reset();
    const std::string before = md5_file(file);
    ASSERT_EQ(query("SELECT metadata_dirty FROM PhotoTable"), "1");

    // The next run.
    std::shared_ptr<LibraryMonitor> monitor;
    // With the monitor installed first, the writer has to find it already in the pool. In the
    // other two orders it has to take notice of a monitor that arrives after the writer was made.
    if (GetParam() == Discovery::MONITOR_FIRST)
        monitor = install_monitor();
    start(true, false);
    if (GetParam() != Discovery::MONITOR_FIRST)
        monitor = install_monitor();
    if (GetParam() == Discovery::MONITOR_REPLACED) {
        // Keeps the replaced monitor alive after the pool has let it go, so that its signal can
        // still be emitted.
        std::shared_ptr<LibraryMonitor> old = monitor;
        monitor = install_monitor();
        old->signal_discovery_completed().emit();
        let_pass(10000);
        EXPECT_EQ(md5_file(file), before) << "the replaced monitor's discovery does not count";
    }
    auto photo = photo_of(row);
    ASSERT_TRUE(photo->is_master_metadata_dirty());
    let_pass(10000);
    EXPECT_EQ(md5_file(file), before) << "nothing is written before the discovery";

    monitor->signal_discovery_completed().emit();
    ASSERT_TRUE(written(photo));
    EXPECT_EQ(text(file, "XMP-dc:Title"), "Kept");
}

INSTANTIATE_TEST_SUITE_P(Monitors, MetadataWriterRestartTest,
                         ::testing::Values(Discovery::MONITOR_FIRST, Discovery::MONITOR_AFTER_WRITER,
                                           Discovery::MONITOR_REPLACED),
                         [](const ::testing::TestParamInfo<Discovery> &info) -> std::string {
                             switch (info.param) {
                             case Discovery::MONITOR_FIRST:
                                 return "MonitorFirst";
                             case Discovery::MONITOR_AFTER_WRITER:
                                 return "MonitorAfterWriter";
                             case Discovery::MONITOR_REPLACED:
                                 return "MonitorReplaced";
                             }
                             // Every enumerator returns within the switch; this line gives the
                             // function a value for any other. The names contain letters only
                             // because GoogleTest accepts no spaces or dashes in a parameter's
                             // name.
                             return "Unknown";
                         });

// The photos and the tags are two collections that pause the same writer. The number of freezes in
// effect goes 1, 2, 1, 0, and writing is possible again only at 0.
TEST_F(MetadataWriterTest, NestedFreezesNeedTwoThawsAndTheFirstEmitsNoProgress) {
    const std::string file = jpeg("e.jpg");
    PhotoRow row = add_row(file);
    start(true);
    auto photo = photo_of(row);
    photo->set_title(std::string("Paused"));
    EXPECT_EQ(progress_.back(), Progress(0, 1));
    const std::string before = md5_file(file);

    progress_.clear();
    library_photo_global->freeze_notifications();
    // The first freeze takes the queued photo out of the visible progress with a single (0, 0).
    // The second has nothing to add, so the list still has one entry after it.
    EXPECT_EQ(progress_, (std::vector<Progress>{{0, 0}}));
    tag_global->freeze_notifications();
    EXPECT_EQ(progress_.size(), 1u) << "only the first freeze emits";
    let_pass(10000);
    EXPECT_EQ(md5_file(file), before);
    library_photo_global->thaw_notifications();
    let_pass(10000);
    EXPECT_EQ(md5_file(file), before) << "one freeze is still in effect";
    tag_global->thaw_notifications();
    // The paused photo was not forgotten: after the last thaw it is written once its hold has
    // passed, without another change.
    ASSERT_TRUE(written(photo));
    EXPECT_EQ(text(file, "XMP-dc:Title"), "Paused");
}

TEST_F(MetadataWriterTest, RemovingAPhotoCancelsItsQueuedWrite) {
    const std::string file = jpeg("f.jpg");
    PhotoRow row = add_row(file);
    start(true);
    auto photo = photo_of(row);
    photo->set_title(std::string("Gone"));
    EXPECT_EQ(progress_.back(), Progress(0, 1));
    const std::string before = md5_file(file);
    // Trashing takes the photo out of the library's collection, which withdraws the queued write.
    // The test's own pointer keeps the photo object alive for the checks.
    photo->trash();
    EXPECT_FALSE(library_photo_global->contains(photo));
    EXPECT_EQ(progress_.back(), Progress(0, 0));
    let_pass(10000);
    EXPECT_EQ(md5_file(file), before);
}

namespace {

// Waits on a worker thread, without the main loop, until cond holds.
bool wait_on_worker(const std::function<bool()> &cond) {
    for (int i = 0; i < 10000 && !cond(); i++)
        std::this_thread::sleep_for(1ms);
    return cond();
}

} // namespace

TEST_F(MetadataWriterTest, ACancelBeforeTheMasterWriteLeavesTheFileUntouched) {
    const std::string file = jpeg("g.jpg");
    PhotoRow row = add_row(file);
    start(true);
    // Shows that the hook was reached on the worker. Without it, a job that never started would
    // pass the checks for an untouched file.
    std::atomic<int> asked{0};
    MetadataWriter::set_write_hook(
        [&](MetadataWriterCommitJob &job, const Glib::RefPtr<Gio::File> &, MetadataWriterHookPoint point) {
            if (point == MetadataWriterHookPoint::BEFORE_WRITE) {
                asked++;
                // Cancels from within the job itself, at the last point before a write. This hits
                // the moment exactly, where a cancel from the main thread would depend on timing.
                job.cancel();
            }
            if (point == MetadataWriterHookPoint::WRITE_BEGUN)
                writes_++;
        });
    auto photo = photo_of(row);
    const std::string before = md5_file(file);
    photo->set_title(std::string("Untouched"));
    clock_.advance(MetadataWriter::COMMIT_DELAY_MSEC + 100);
    ASSERT_TRUE(orvtest::pump_until([&] { return asked > 0 && progress_.back() == Progress(0, 0); }));
    // Time for anything still due on the main loop. A late completion that cleared the mark or
    // changed the row would show in the checks below.
    orvtest::pump_for(100ms);
    EXPECT_EQ(writes_, 0);
    EXPECT_EQ(md5_file(file), before);
    EXPECT_EQ(query("SELECT md5 FROM PhotoTable"), before);
    EXPECT_TRUE(photo->is_master_metadata_dirty()) << "the mark stays for the next scheduling";
}

TEST_F(MetadataWriterTest, ACancelOnceTheMasterWriteBeganKeepsTheCatalogueTrueToTheFile) {
    const std::string master = jpeg("h.jpg");
    const std::string editable = image("h_modified.jpg", 80, 60, "jpeg");
    PhotoRow row = add_row_with_editable(master, editable);
    start(true);
    MetadataWriter::set_write_hook(
        [&](MetadataWriterCommitJob &job, const Glib::RefPtr<Gio::File> &, MetadataWriterHookPoint point) {
            if (point == MetadataWriterHookPoint::WRITE_BEGUN) {
                writes_++;
                // The master is the first file to be written, so the cancel falls into its write.
                // That write must run to its end, as stopping halfway could leave a damaged file,
                // while the editable is not started.
                job.cancel();
            }
        });
    auto photo = photo_of(row);
    const std::string master_before = md5_file(master);
    const std::string editable_before = md5_file(editable);
    photo->set_rating(Rating::TWO);
    photo->set_title(std::string("Halfway"));
    clock_.advance(MetadataWriter::COMMIT_DELAY_MSEC + 100);
    ASSERT_TRUE(orvtest::pump_until([&] { return writes_ > 0 && progress_.back() == Progress(0, 0); }));
    orvtest::pump_for(100ms);

    EXPECT_EQ(writes_, 1) << "the editable is not begun once the job is cancelled";
    EXPECT_NE(md5_file(master), master_before) << "a write that has begun is finished";
    EXPECT_EQ(text(master, "XMP-dc:Title"), "Halfway");
    EXPECT_EQ(md5_file(editable), editable_before);
    // The job counts as cancelled, yet its finished write is still recorded. Otherwise the
    // master's new size, time and checksum would look like a change made outside the program.
    expect_row_matches_file(row.photo_id, master);
    EXPECT_EQ(query("SELECT title FROM PhotoTable"), "Halfway");
    EXPECT_EQ(query("SELECT rating FROM PhotoTable"), "2");
    EXPECT_EQ(photo->get_title(), std::optional<std::string>("Halfway"));
    EXPECT_TRUE(photo->has_editable());
    // The editable has not received the metadata yet, so the photo stays marked, on the object and
    // in its row.
    EXPECT_TRUE(photo->is_master_metadata_dirty());
    EXPECT_EQ(query("SELECT metadata_dirty FROM PhotoTable"), "1");
}

TEST_F(MetadataWriterTest, CloseDuringAWriteRecordsTheWrittenFileBeforeItReturns) {
    const std::string file = jpeg("i.jpg");
    PhotoRow row = add_row(file);
    start(true);
    std::atomic<bool> in_write{false};
    MetadataWriter::set_write_hook(
        [&](MetadataWriterCommitJob &job, const Glib::RefPtr<Gio::File> &, MetadataWriterHookPoint point) {
            if (point != MetadataWriterHookPoint::WRITE_BEGUN)
                return;
            in_write = true;
            // Holds the worker inside the write until the job is cancelled. Here close() does
            // that, so it is certain to be called in the middle of a write.
            wait_on_worker([&] { return job.is_cancelled(); });
        });
    auto photo = photo_of(row);
    const std::string before = md5_file(file);
    photo->set_title(std::string("Closing"));
    clock_.advance(MetadataWriter::COMMIT_DELAY_MSEC + 100);
    ASSERT_TRUE(orvtest::pump_until([&] { return in_write.load(); }));

    // close() has to cancel the job, wait for the held write to end and record the result by
    // itself. The checks that follow run before the main loop turns again, so nothing left to a
    // later callback could satisfy them.
    writer()->close();
    // No main-loop turn in between.
    EXPECT_NE(md5_file(file), before);
    expect_row_matches_file(row.photo_id, file);
    EXPECT_EQ(query("SELECT metadata_dirty FROM PhotoTable"), "1");
    EXPECT_EQ(progress_.back(), Progress(0, 0));

    // The late cancellation finds nothing left to do.
    orvtest::pump_for(200ms);
    // The job's completion can still reach the main loop after close(). It must neither spoil the
    // record already made nor clear the mark.
    expect_row_matches_file(row.photo_id, file);
    EXPECT_TRUE(photo->is_master_metadata_dirty());
    // Closed: changes are marked, nothing is queued.
    photo->set_title(std::string("After close"));
    let_pass(10000);
    EXPECT_EQ(text(file, "XMP-dc:Title"), "Closing");
}

// Order of events: the title "Old" is being written and held, "Newest" is set, two hold times
// pass, and the held write is let go. The file must first receive "Old", with the catalogue
// following it, and then "Newest" in exactly one further write.
TEST_F(MetadataWriterTest, AChangeDuringAWriteHeldPastTheHoldEndsInOneLaterWriteOfTheNewest) {
    const std::string file = jpeg("j.jpg");
    PhotoRow row = add_row(file);
    start(true);
    std::atomic<bool> in_write{false};
    std::atomic<bool> release{false};
    MetadataWriter::set_write_hook(
        [&](MetadataWriterCommitJob &, const Glib::RefPtr<Gio::File> &, MetadataWriterHookPoint point) {
            if (point != MetadataWriterHookPoint::WRITE_BEGUN)
                return;
            // The count before the increment is compared, so only the first write is held. The
            // second one, for "Newest", passes straight through.
            if (writes_++ == 0) {
                in_write = true;
                wait_on_worker([&] { return release.load(); });
            }
        });
    auto photo = photo_of(row);
    photo->set_title(std::string("Old"));
    clock_.advance(MetadataWriter::COMMIT_DELAY_MSEC + 100);
    ASSERT_TRUE(orvtest::pump_until([&] { return in_write.load(); }));

    // Changed again while the first write is held: its hold ends while the
    // cancelled job has still not ended, and it waits another hold time.
    photo->set_title(std::string("Newest"));
    // The first of these waits ends the new change's hold while the old job still runs, so the
    // photo has to wait again. The second lets that further hold run out too, still without a
    // second write beginning beside the first.
    let_pass(MetadataWriter::COMMIT_DELAY_MSEC + 100);
    let_pass(MetadataWriter::COMMIT_DELAY_MSEC + 100);
    // Read while the worker is held, so this is the checksum from before the first write changed
    // the file.
    const std::string unwritten = md5_file(file);
    release = true;
    // The held write ends on the worker and is recorded from the main loop.
    EXPECT_TRUE(orvtest::pump_until(
        [&] { return md5_file(file) != unwritten && row_matches_file(row.photo_id, file); }));
    EXPECT_EQ(text(file, "XMP-dc:Title"), "Old") << "the held write was finished";
    expect_row_matches_file(row.photo_id, file);
    // Finishing the old write must not clear the mark, as it now stands for "Newest", which is in
    // no file yet.
    EXPECT_TRUE(photo->is_master_metadata_dirty());

    ASSERT_TRUE(written(photo));
    EXPECT_EQ(writes_, 2);
    EXPECT_EQ(text(file, "XMP-dc:Title"), "Newest");
    expect_row_matches_file(row.photo_id, file);
    EXPECT_EQ(progress_.back(), Progress(0, 0));
}

TEST_F(MetadataWriterTest, TagsQueueTheirPhotosExceptDuringAnImport) {
    const std::string file = jpeg("k.jpg");
    // A keyword that the catalogue does not attach to the photo. It shows later that the writer
    // replaces the file's keywords and does not add to them.
    ASSERT_TRUE(metatest::exiftool_write(file, {"-XMP-dc:Subject=Stale", "-overwrite_original"}));
    PhotoRow row = add_row(file);
    start(true);
    count_writes();
    auto photo = photo_of(row);
    ASSERT_FALSE(photo->is_master_metadata_dirty());

    // Added to a tag while its import runs: not queued by that addition.
    library_photo_global->signal_media_import_starting().emit(MediaSourceList{photo});
    std::shared_ptr<Tag> tag = Tag::for_name("Imported");
    tag->attach(photo);
    EXPECT_FALSE(photo->is_master_metadata_dirty());
    library_photo_global->signal_media_import_completed().emit(MediaSourceList{photo});
    let_pass(10000);
    EXPECT_EQ(writes_, 0);

    // Renaming the tag queues its photos; the file's old keywords give way.
    ASSERT_TRUE(tag->rename("Renamed"));
    EXPECT_TRUE(photo->is_master_metadata_dirty());
    ASSERT_TRUE(written(photo));
    // Exactly "Renamed": neither "Stale" from the file nor the tag's earlier name "Imported" is
    // left.
    EXPECT_EQ(text(path("k.jpg"), "XMP-dc:Subject"), "Renamed");

    // Removed from its only tag: the keywords are removed from the file.
    ASSERT_TRUE(tag->detach(photo));
    EXPECT_TRUE(photo->is_master_metadata_dirty());
    ASSERT_TRUE(written(photo));
    EXPECT_EQ(text(path("k.jpg"), "XMP-dc:Subject"), "<none>");
    EXPECT_EQ(writes_, 2);
}

// The photo leaves the library while its file is being written. The write is finished and must
// still be recorded in the photo's row, which remains in the catalogue after trashing.
TEST_F(MetadataWriterTest, TrashingAPhotoDuringItsWriteKeepsTheCatalogueTrueToTheFile) {
    const std::string file = jpeg("l.jpg");
    PhotoRow row = add_row(file);
    start(true);
    std::atomic<bool> in_write{false};
    std::atomic<bool> release{false};
    MetadataWriter::set_write_hook(
        [&](MetadataWriterCommitJob &, const Glib::RefPtr<Gio::File> &, MetadataWriterHookPoint point) {
            if (point != MetadataWriterHookPoint::WRITE_BEGUN)
                return;
            writes_++;
            in_write = true;
            wait_on_worker([&] { return release.load(); });
        });
    auto photo = photo_of(row);
    photo->set_title(std::string("Binned"));
    clock_.advance(MetadataWriter::COMMIT_DELAY_MSEC + 100);
    ASSERT_TRUE(orvtest::pump_until([&] { return in_write.load(); }));
    photo->trash();
    // Released only after trash(), so the write cannot have ended before the photo was removed.
    release = true;
    ASSERT_TRUE(orvtest::pump_until([&] { return progress_.back() == Progress(0, 0); }));
    orvtest::pump_for(100ms);
    EXPECT_EQ(writes_, 1);
    EXPECT_EQ(text(file, "XMP-dc:Title"), "Binned");
    expect_row_matches_file(row.photo_id, file);
    // The job ended as cancelled, so the mark is kept although the title did reach the file.
    EXPECT_TRUE(photo->is_master_metadata_dirty());
}

namespace {

// Marks a JPEG's picture as one of 12-bit samples, which no loader of the
// program decodes, keeping the file's size and modification time: its metadata
// can still be written, but nothing written can be read back as a picture.
void make_picture_unreadable(const std::string &file) {
    struct stat before = {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    std::string bytes = orvtest::read_file(file);
    // Starts behind the two-byte marker that opens every JPEG and looks for the frame header, ff
    // c0. Two length bytes follow the marker, so the sample precision is at offset 4; the bound at
    // + 4 keeps that byte within the data.
    size_t at = 2;
    while (at + 4 < bytes.size() &&
           !(static_cast<guint8>(bytes[at]) == 0xff && static_cast<guint8>(bytes[at + 1]) == 0xc0))
        at++;
    ASSERT_LT(at + 4, bytes.size()) << "no frame header in " << file;
    bytes[at + 4] = 12;
    orvtest::write_file(file, bytes);
    // Puts back the modification time that rewriting the file changed. With the size also
    // unchanged, the file still agrees with its row by size and time, and does not look altered
    // before the writer has touched it.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    // Makes sure of the precondition: if the picture could still be decoded, the case would not
    // test a failed reading back.
    EXPECT_THROW(Gdk::Pixbuf::create_from_file(file), Glib::Error);
}

// Size and modification time of a file, compared and printed as one value. The defaults of -1
// stand for a file that could not be examined and equal no real file's record.
struct FileRecord {
    int64_t size = -1;
    int64_t time = -1;
};

FileRecord on_disk(const std::string &file) {
    struct stat st = {};
    if (stat(file.c_str(), &st) != 0)
        return {};
    return {static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtime)};
}

bool operator==(const FileRecord &a, const FileRecord &b) {
    return a.size == b.size && a.time == b.time;
}

// Lets a failed EXPECT_EQ print both records in readable form. It stands in the same namespace as
// the type, which is where GoogleTest's printing finds it.
std::ostream &operator<<(std::ostream &out, const FileRecord &record) {
    return out << record.size << " bytes at " << record.time;
}

} // namespace

// After the write the writer reads each file back; where that fails, its own write
// must still not look like a change made outside: the catalogue and the photo learn
// the file's new size and time (the checksums stay until new ones are known), the
// failure is reported, and the mark is cleared as after any failed write.
TEST_F(MetadataWriterTest, AWrittenFileThatCannotBeReadBackStaysTheProgramsOwn) {
    enum class Broken { MASTER, EDITABLE, CLAIMED_SIZE };
    struct Case {
        const char *what;
        Broken broken;
    };
    for (const Case &c : std::vector<Case>{{"a master whose picture cannot be decoded", Broken::MASTER},
                                           {"an editable whose picture cannot be decoded", Broken::EDITABLE},
                                           {"a master claiming too large a picture", Broken::CLAIMED_SIZE}}) {
        SCOPED_TRACE(c.what);
        // The number of the case, 0 to 2, goes into the file names and the title, because all
        // three cases share one directory and one catalogue. For the same reason the queries below
        // select by id.
        const std::string tag = std::to_string(static_cast<int>(c.broken));
        std::string file;
        PhotoRow row;
        std::optional<std::string> md5;
        if (c.broken == Broken::CLAIMED_SIZE) {
            // No picture of that size is ever read: the row is the one an earlier
            // run made of the file.
            file = orvtest::write_claiming_png(path("huge" + tag + ".png"), 60000, 60000);
            row.master.filepath = file;
            row.master.filesize = on_disk(file).size;
            row.master.timestamp = on_disk(file).time;
            row.master.file_format = PhotoFileFormat::PNG;
            row.master.dim = Dimensions(60000, 60000);
            // A made-up checksum that cannot come from the file. Finding it unchanged later shows
            // that none was computed or blanked after the failed reading.
            row.md5 = "0123456789abcdef0123456789abcdef";
            row.import_id = ImportID(1000);
            ASSERT_TRUE(PhotoTable::get_instance()->add(row).is_valid());
        } else if (c.broken == Broken::MASTER) {
            file = jpeg("m" + tag + ".jpg");
            row = add_row(file);
            // Damaged only after add_row, so the row holds the values of the readable picture.
            make_picture_unreadable(file);
        } else {
            const std::string master = jpeg("e" + tag + ".jpg");
            file = image("e" + tag + "_modified.jpg", 80, 60, "jpeg");
            row = add_row_with_editable(master, file);
            make_picture_unreadable(file);
        }
        md5 = row.md5;
        start(true);
        auto photo = photo_of(row);
        ASSERT_TRUE(photo);
        // Capturing begins after start(), so the messages checked below come from the write and
        // not from loading the library.
        orvtest::LogCapture log;
        photo->set_title(std::string("Read back " + tag));
        ASSERT_TRUE(written(photo));

        // exiftool reads the metadata without decoding the picture, so the title can be verified
        // in a file that no loader opens.
        EXPECT_EQ(text(file, "XMP-dc:Title"), "Read back " + tag) << "the file was written";
        EXPECT_TRUE(log.contains("Unable to update metadata for", G_LOG_LEVEL_WARNING)) << log.dump();
        EXPECT_FALSE(log.contains("Completed writing metadata for")) << log.dump();
        EXPECT_EQ(dbtest::query("SELECT metadata_dirty FROM PhotoTable WHERE id=" + std::to_string(row.photo_id.id)),
                  "0");

        const FileRecord now = on_disk(file);
        // The record to look at depends on the broken file: the editable has its own row and
        // state, the master is in the photo's row. In both branches the table and the photo in
        // memory must hold the new size and time.
        if (c.broken == Broken::EDITABLE) {
            std::optional<BackingPhotoRow> backing = BackingPhotoTable::get_instance()->fetch(photo->get_editable_id());
            ASSERT_TRUE(backing.has_value());
            EXPECT_EQ((FileRecord{backing->state.filesize, backing->state.timestamp}), now);
            std::optional<BackingPhotoState> state = photo->get_editable_photo_state();
            ASSERT_TRUE(state.has_value());
            EXPECT_EQ((FileRecord{state->filesize, state->timestamp}), now);
        } else {
            std::optional<PhotoRow> stored = PhotoTable::get_instance()->get_row(row.photo_id);
            ASSERT_TRUE(stored.has_value());
            EXPECT_EQ((FileRecord{stored->master.filesize, stored->master.timestamp}), now);
            EXPECT_EQ(stored->md5, md5) << "no new checksum is known";
            const BackingPhotoState state = photo->get_master_photo_state();
            EXPECT_EQ((FileRecord{state.filesize, state.timestamp}), now);
        }
        EXPECT_EQ(photo->get_title(), std::optional<std::string>("Read back " + tag));

        // Ends this case's run of the program so that the next one loads the catalogue anew.
        // TearDown makes the same calls again after the last case.
        MetadataWriter::terminate();
        Tag::terminate();
        tag_global.reset();
        library_photo_global.reset();
        library_photo_mimic_manager.reset();
    }
}

// The metadata-only reimport of the writer's own write changes no pixels and
// announces none (no thumbnail is made again), but the collection's look-up by
// size and time, which the photo monitor matches files with, follows the files'
// new sizes.
TEST_F(MetadataWriterTest, TheSizeLookUpFollowsTheWritersOwnWrites) {
    const std::string master = jpeg("n.jpg");
    const std::string editable = image("n_modified.jpg", 80, 60, "jpeg");
    PhotoRow row = add_row_with_editable(master, editable);
    start(true);
    auto photo = photo_of(row);
    std::vector<std::string> pixel_changes;
    library_photo_global->signal_items_altered().connect([&](const AlterationMap &items) {
        // Gathers changes to the picture itself. An alteration whose image detail is the
        // orientation is left out, and a change of title should produce none of the kind that
        // remains.
        for (const auto &[object, alteration] : items)
            if (alteration->has_subject("image") && !alteration->has_detail("image", "orientation"))
                pixel_changes.push_back(alteration->to_string());
    });
    const FileRecord master_before = on_disk(master);
    const FileRecord editable_before = on_disk(editable);
    photo->set_title(std::string("A title long enough to change the files' sizes"));
    ASSERT_TRUE(written(photo));
    // A precondition: had the sizes stayed the same, the look-up could find the photo by its old
    // values and the check would prove nothing. The long title is there to make them differ.
    ASSERT_NE(on_disk(master).size, master_before.size);
    ASSERT_NE(on_disk(editable).size, editable_before.size);
    EXPECT_TRUE(pixel_changes.empty()) << ::testing::PrintToString(pixel_changes);

    for (const std::string &file : {master, editable}) {
        SCOPED_TRACE(file);
        Glib::RefPtr<Gio::FileInfo> info =
            Gio::File::create_for_path(file)->query_info("standard::size,time::modified");
        LibraryPhotoSourceCollection::PhotoList masters, editables;
        // Fills two lists, photos whose master matches and photos whose editable does. The file at
        // hand decides which list must hold exactly this photo.
        library_photo_global->fetch_by_matching_backing(info, masters, editables);
        const LibraryPhotoSourceCollection::PhotoList &found = file == master ? masters : editables;
        ASSERT_EQ(found.size(), 1u) << "the look-up by the file's size and time misses the photo";
        EXPECT_EQ(found[0], photo);
    }
}

// A file with a second name keeps it: both names show the new metadata.
TEST_F(MetadataWriterTest, AWriteKeepsTheFilesHardLinks) {
    const std::string file = jpeg("linked.jpg");
    const std::string second = path("second name.jpg");
    // The second name is made before the row and the write, so the writer meets a file that
    // already has two links.
    ASSERT_EQ(link(file.c_str(), second.c_str()), 0);
    PhotoRow row = add_row(file);
    start(true);
    auto photo = photo_of(row);
    photo->set_title(std::string("Linked"));
    ASSERT_TRUE(written(photo));
    struct stat a = {}, b = {};
    ASSERT_EQ(stat(file.c_str(), &a), 0);
    ASSERT_EQ(stat(second.c_str(), &b), 0);
    // A write that put a new file in place of the first name would give it another inode and leave
    // the old metadata under the second name. Equal inodes and a link count of 2 rule that out.
    EXPECT_EQ(a.st_ino, b.st_ino) << "the names are one file";
    EXPECT_EQ(a.st_nlink, 2u);
    EXPECT_EQ(text(second, "XMP-dc:Title"), "Linked");
    expect_row_matches_file(row.photo_id, file);
    EXPECT_NO_THROW(Gdk::Pixbuf::create_from_file(file));
}

// A file of another owner (the process may give files away as root) keeps its
// owner, group and mode, on the master and the editable.
TEST_F(MetadataWriterTest, AWriteKeepsTheFilesOwner) {
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another owner needs root";
    const std::string master = jpeg("owned.jpg");
    const std::string editable = image("owned_modified.jpg", 80, 60, "jpeg");
    // Owner and mode are set before the library starts. The process runs as user 0, so a file made
    // anew by the writer would belong to 0 and not to 65534 unless the ownership was carried over.
    for (const std::string &file : {master, editable}) {
        ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(file.c_str(), 0664), 0);
    }
    PhotoRow row = add_row_with_editable(master, editable);
    start(true);
    auto photo = photo_of(row);
    photo->set_title(std::string("Owned"));
    ASSERT_TRUE(written(photo));
    for (const std::string &file : {master, editable}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(text(file, "XMP-dc:Title"), "Owned");
        struct stat st = {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
        // The mask removes the file type and leaves the permission bits, including set-user-id,
        // set-group-id and sticky, to compare with 0664.
        EXPECT_EQ(st.st_mode & 07777, 0664u);
    }
}
