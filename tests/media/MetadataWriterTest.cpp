// The metadata writer over a real catalogue and real JPEG files: what it writes
// and when, its own reimports, the setting, restarts, pauses and cancellations.
// The queue's clock is moved by hand, so no case waits out the 3000 ms hold.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Config.h"
#include "LibraryMonitor.h"
#include "MetadataWriter.h"
#include "MimicManager.h"
#include "PhotoTestSupport.h"
#include "Rating.h"
#include "WriterTestSupport.h"
#include "support/MetadataTestSupport.h"
#include "support/TestSupport.h"

using namespace phototest;
using namespace std::chrono_literals;

namespace {

using Progress = std::pair<unsigned, unsigned>;

// 2026-03-14 09:26:53 UTC.
constexpr int64_t kExposure = 1773480413;

class MetadataWriterTest : public PhotoTest {
protected:
    void SetUp() override {
        PhotoTest::SetUp();
        tzset();
    }
    void TearDown() override {
        MetadataWriter::set_write_hook(nullptr);
        MetadataWriter::terminate();
        library_photo_global.reset();
        library_photo_mimic_manager.reset();
        PhotoTest::TearDown();
    }

    std::string jpeg(const std::string &name) { return image(name, 64, 48, "jpeg"); }

    // Loads the library and makes the writer; with discover, a monitor is
    // installed and reports its discovery at once.
    void start(bool enabled, bool discover = true) {
        Config::get_instance()->set_commit_metadata_to_masters(enabled);
        if (!library_photo_global)
            LibraryPhoto::init();
        MetadataWriter::init();
        writer()->signal_progress().connect(
            [this](unsigned done, unsigned total) { progress_.emplace_back(done, total); });
        if (discover)
            install_monitor()->signal_discovery_completed().emit();
    }

    static MetadataWriter *writer() { return MetadataWriter::get_instance().get(); }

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
    std::atomic<int> writes_{0};
    std::vector<Progress> progress_;
};

} // namespace

TEST_F(MetadataWriterTest, AChangeIsWrittenOnceAfterTheLastChangeWithEveryField) {
    const std::string file = jpeg("a.jpg");
    PhotoRow row = add_row(file);
    start(true);
    count_writes();
    auto photo = photo_of(row);
    const std::string before = md5_file(file);

    photo->set_rating(Rating::FOUR);
    photo->set_exposure_time(kExposure);
    photo->set_orientation(Orientation::RIGHT_TOP);
    photo->set_title(std::string("First"));
    EXPECT_TRUE(photo->is_master_metadata_dirty());
    EXPECT_EQ(dbtest::query("SELECT metadata_dirty FROM PhotoTable WHERE id=" + std::to_string(row.photo_id.id)), "1");
    let_pass(2000);
    photo->set_title(std::string("Second"));
    progress_.clear();
    // 2999 ms after the second change nothing has been written.
    let_pass(MetadataWriter::COMMIT_DELAY_MSEC - 1);
    EXPECT_EQ(md5_file(file), before);
    EXPECT_EQ(writes_, 0);
    ASSERT_TRUE(written(photo));
    EXPECT_EQ(writes_, 1);
    ASSERT_FALSE(progress_.empty());
    EXPECT_EQ(progress_.back(), Progress(0, 0));
    // The second change took over the first one's place in the count.
    EXPECT_EQ(std::count(progress_.begin(), progress_.end(), Progress(0, 2)), 0);

    EXPECT_EQ(text(file, "XMP-dc:Title"), "Second");
    EXPECT_EQ(number(file, "XMP-xmp:Rating"), 4.0);
    EXPECT_EQ(text(file, "ExifIFD:DateTimeOriginal"), "2026:03:14 09:26:53");
    EXPECT_EQ(number(file, "IFD0:Orientation"), 6.0);
    EXPECT_EQ(text(file, "IFD0:Software"), "Orvantello 0.1.0");

    // The writer's own reimport: the catalogue follows the file, the edits and
    // values stay, and nothing is queued again.
    expect_row_matches_file(row.photo_id, file);
    EXPECT_EQ(photo->get_title(), std::optional<std::string>("Second"));
    EXPECT_EQ(photo->get_orientation(), Orientation::RIGHT_TOP);
    EXPECT_EQ(photo->get_rating(), Rating::FOUR);
    let_pass(10000);
    EXPECT_EQ(writes_, 1);
    EXPECT_FALSE(photo->is_master_metadata_dirty());
}

TEST_F(MetadataWriterTest, AProgressOfOneThenNoneForOnePhoto) {
    PhotoRow row = add_row(jpeg("a.jpg"));
    start(true);
    auto photo = photo_of(row);
    progress_.clear();
    photo->set_title(std::string("Harbour"));
    ASSERT_FALSE(progress_.empty());
    EXPECT_EQ(progress_.back(), Progress(0, 1));
    ASSERT_TRUE(written(photo));
    EXPECT_EQ(progress_.back(), Progress(0, 0));
}

TEST_F(MetadataWriterTest, APhotoThatAlreadyMatchesIsNotWrittenButItsMarkIsCleared) {
    const std::string file = jpeg("same.jpg");
    ASSERT_TRUE(metatest::exiftool_write(file, {"-XMP-dc:Title=Same", "-XMP-xmp:Rating=3",
                                                "-ExifIFD:DateTimeOriginal=2026:03:14 09:26:53", "-IFD0:Orientation#=8",
                                                "-overwrite_original"}));
    PhotoRow row = add_row(file);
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
