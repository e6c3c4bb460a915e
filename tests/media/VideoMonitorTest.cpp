// The video monitor over the real catalogue and video_global, with a real clip
// and GStreamer restricted to the clips' plug-ins; its flush is driven by calling
// the timer's step.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppDirs.h"
#include "VideoMonitor.h"
#include "VideoSupport.h"
#include "db/VideoTable.h"
#include "media/VideoTestSupport.h"
#include "support/MonitorFlushCheck.h"
#include "support/TestSupport.h"

using videotest::VideoCatalogueTest;

namespace {

// The argument counts seconds since 1970 in UTC, so 1300000000 falls in March 2011. The info holds
// only this time; a test that matches on size has to set the size itself.
Glib::RefPtr<Gio::FileInfo> info_modified_at(int64_t seconds) {
    auto info = Glib::wrap(g_file_info_new());
    info->set_modification_date_time(Glib::DateTime::create_now_utc(seconds));
    return info;
}

// Order matters in both directions: GStreamer and the program folder are set up before the monitor
// is made, and the monitor has to be gone before the base fixture's own TearDown runs.
class VideoMonitorTest : public VideoCatalogueTest {
protected:
    void SetUp() override {
        VideoCatalogueTest::SetUp();
        videotest::start_gstreamer(videotest::clip_plugins());
        AppDirs::init((videotest::real_program_folder() + "/orvantello").c_str());
        cancellable_ = Gio::Cancellable::create();
        monitor_ = std::dynamic_pointer_cast<VideoMonitor>(video_global->create_media_monitor(nullptr, cancellable_));
        ASSERT_TRUE(monitor_);
    }
    void TearDown() override {
        // The flush timer holds the monitor until the token is cancelled and it ticks.
        cancellable_->cancel();
        // A weak pointer is taken first because the reset gives up the fixture's own reference;
        // from then on the timer's reference is what keeps the monitor alive.
        std::weak_ptr<VideoMonitor> weak = monitor_;
        monitor_.reset();
        EXPECT_TRUE(orvtest::pump_until([&] { return weak.expired(); }));
        VideoCatalogueTest::TearDown();
    }

    // No file needs to exist: a Gio::File is just a path, which lets the tests name files that
    // were never made.
    Glib::RefPtr<Gio::File> file(const std::string &name) const { return Gio::File::create_for_path(path(name)); }

    Glib::RefPtr<Gio::Cancellable> cancellable_;
    std::shared_ptr<VideoMonitor> monitor_;
};

TEST_F(VideoMonitorTest, AReappearingFileIsOnlineAndCheckedInOneFlush) {
    videotest::make_clip(path("clip.avi"), "jpegenc ! avimux", 64, 48, 25, 10);
    VideoRow row = add_row("clip.avi", Video::FLAG_OFFLINE);
    // Written before load, because the object is built from the row: it must start as not
    // interpretable for the check at the end to show a change.
    VideoTable::get_instance()->update_is_interpretable(row.video_id, false);
    std::shared_ptr<Video> video = load(row.video_id);
    video_global->add_many_to_offline({video});
    ASSERT_TRUE(video->is_offline());
    ASSERT_FALSE(video->get_is_interpretable());

    EXPECT_TRUE(monitor_->is_file_represented(file("clip.avi")));
    EXPECT_TRUE(monitor_->notify_file_created(file("clip.avi"), info_modified_at(1300000000)));
    // The monitor already answers online from the notice, although no flush has run yet.
    EXPECT_TRUE(monitor_->is_online(video));
    EXPECT_TRUE(monitor_->on_flush_pending_updates());
    EXPECT_FALSE(video->is_offline());
    EXPECT_TRUE(video->get_is_interpretable());
    monitor_->on_flush_pending_updates();
    EXPECT_FALSE(monitor_->has_pending_updates());
}

// A video whose import met a deadline of the reader is read again at the next
// start, once the library's discovery completes.
TEST_F(VideoMonitorTest, VideosStillToBeReadAreCheckedWhenDiscoveryCompletes) {
    videotest::make_clip(path("clip.avi"), "jpegenc ! avimux", 64, 48, 25, 10);
    VideoRow row = add_row("clip.avi");
    // Zero dimensions in the row are what make the video count as still to be read; read.avi,
    // added without this step, does not.
    VideoTable::get_instance()->set_frame_dimensions(row.video_id, 0, 0);
    std::shared_ptr<Video> pending = load(row.video_id);
    video_global->add(pending);
    std::shared_ptr<Video> read = add_video("read.avi");
    ASSERT_TRUE(pending->is_read_pending());
    ASSERT_FALSE(read->is_read_pending());

    monitor_->notify_discovery_completing();
    ASSERT_TRUE(monitor_->get_existing_video_updates(pending));
    EXPECT_TRUE(monitor_->get_existing_video_updates(pending)->is_check_interpretable());
    EXPECT_FALSE(monitor_->get_existing_video_updates(read));
    monitor_->on_flush_pending_updates();
    EXPECT_FALSE(pending->is_read_pending());
    EXPECT_TRUE(pending->get_is_interpretable());
    EXPECT_EQ(pending->get_frame_dimensions(), Dimensions(64, 48));
    // read.avi does not decode, so a check would have set this to false; true shows that it was
    // left alone.
    EXPECT_TRUE(read->get_is_interpretable());
}

// A flush runs at most five checks, while online marks are not rationed: after the first flush 12
// videos are online and 5 are checked, then 10, then 12 when just two are left.
TEST_F(VideoMonitorTest, TwelveVideosAreCheckedFiveAtATime) {
    // Stand-in files that do not decode: a check marks them so.
    std::vector<std::shared_ptr<Video>> videos;
    for (int i = 0; i < 12; i++)
        videos.push_back(add_video("clip" + std::to_string(i) + ".avi", Video::FLAG_OFFLINE));
    for (const auto &video : videos)
        ASSERT_TRUE(monitor_->notify_file_created(video->get_master_file(), info_modified_at(1300000000)));
    // These videos start as interpretable and their files do not decode, so each finished check
    // turns one of them and the count equals the checks done.
    auto checked = [&] {
        return std::count_if(videos.begin(), videos.end(), [](const auto &v) { return !v->get_is_interpretable(); });
    };
    auto online = [&] {
        return std::count_if(videos.begin(), videos.end(), [](const auto &v) { return !v->is_offline(); });
    };
    monitor_->on_flush_pending_updates();
    EXPECT_EQ(online(), 12);
    EXPECT_EQ(checked(), 5);
    monitor_->on_flush_pending_updates();
    EXPECT_EQ(checked(), 10);
    monitor_->on_flush_pending_updates();
    EXPECT_EQ(checked(), 12);
    monitor_->on_flush_pending_updates();
    EXPECT_FALSE(monitor_->has_pending_updates());
}

// A video's record whose interpretable check is withdrawn, after its other work
// was done, has nothing left to do: the next flush drops it.
TEST_F(VideoMonitorTest, ARecordWhoseCheckIsWithdrawnIsDroppedByTheNextFlush) {
    std::shared_ptr<Video> video = add_video("clip.avi");
    // fetch_updates yields a record for a video about which no notice has come, where
    // get_existing_video_updates may give null.
    auto updates = monitor_->fetch_updates(video);
    auto video_updates = std::dynamic_pointer_cast<VideoUpdates>(updates);
    ASSERT_TRUE(video_updates);
    updates->mark_online();
    // Marking online also asks for a check. The two are withdrawn separately below, so that
    // neither kind of work is left in the record.
    ASSERT_TRUE(video_updates->is_check_interpretable());
    updates->reset_online_offline();
    video_updates->set_check_interpretable(false);
    // The walk must be taken before the flush: it notes which records are due to be dropped, and
    // the flush's result is then compared with it.
    monitortest::PendingWalk walk = monitortest::walk_pending(*monitor_);
    ASSERT_EQ(walk.to_drop.size(), 1u);
    monitor_->on_flush_pending_updates();
    monitortest::expect_dropped_as_walked(*monitor_, walk);
}

TEST_F(VideoMonitorTest, MovesOverKnownVideos) {
    std::shared_ptr<Video> first = add_video("first.avi");
    std::shared_ptr<Video> second = add_video("second.avi");
    auto info = info_modified_at(1300000000);

    EXPECT_FALSE(monitor_->notify_file_moved(file("x.avi"), file("y.avi"), info));
    EXPECT_FALSE(monitor_->has_pending_updates());

    // Over a known video from an unknown file: only its check.
    EXPECT_TRUE(monitor_->notify_file_moved(file("unknown.avi"), file("first.avi"), info));
    ASSERT_TRUE(monitor_->get_existing_video_updates(first));
    EXPECT_TRUE(monitor_->get_existing_video_updates(first)->is_check_interpretable());
    EXPECT_FALSE(monitor_->is_offline(first));
    monitor_->on_flush_pending_updates();
    EXPECT_FALSE(first->is_offline());
    // False proves that the check ran, for the file does not decode and the video was
    // interpretable before.
    EXPECT_FALSE(first->get_is_interpretable());

    // One known video's file onto another's: the moved one is offline too.
    EXPECT_TRUE(monitor_->notify_file_moved(file("first.avi"), file("second.avi"), info));
    EXPECT_TRUE(monitor_->is_offline(first));
    // second.avi now stands for other contents, so its video needs a check; first has lost its
    // file and goes offline.
    EXPECT_TRUE(monitor_->get_existing_video_updates(second)->is_check_interpretable());
    monitor_->on_flush_pending_updates();
    EXPECT_TRUE(first->is_offline());
    EXPECT_FALSE(second->is_offline());
    EXPECT_FALSE(second->get_is_interpretable());

    // A known video's file moved to a new place follows it.
    std::shared_ptr<Video> third = add_video("third.avi");
    EXPECT_TRUE(monitor_->notify_file_moved(file("third.avi"), file("renamed.avi"), info));
    EXPECT_TRUE(monitor_->is_file_represented(file("renamed.avi")));
    monitor_->on_flush_pending_updates();
    EXPECT_EQ(third->get_master_file()->get_path(), path("renamed.avi"));
}

TEST_F(VideoMonitorTest, AlterationsAndDeletion) {
    std::shared_ptr<Video> video = add_video("clip.avi");
    // The file is known, so the answer is true, but a bare alteration queues no work; the new time
    // and the check come with the completion notice below.
    EXPECT_TRUE(monitor_->notify_file_altered(video->get_master_file()));
    EXPECT_FALSE(monitor_->has_pending_updates());

    EXPECT_TRUE(monitor_->notify_file_attributes_altered(video->get_master_file()));
    monitor_->on_flush_pending_updates();
    EXPECT_EQ(video->get_timestamp(), 1300000000);
    EXPECT_TRUE(monitor_->notify_file_alteration_completed(video->get_master_file(), info_modified_at(1400000000)));
    monitor_->on_flush_pending_updates();
    // The new time is the one in the info passed in; the test does not touch the file on disk. The
    // completed change also brings a check, which this file fails.
    EXPECT_EQ(video->get_timestamp(), 1400000000);
    EXPECT_FALSE(video->get_is_interpretable());

    EXPECT_TRUE(monitor_->notify_file_deleted(video->get_master_file()));
    monitor_->on_flush_pending_updates();
    EXPECT_TRUE(video->is_offline());
    EXPECT_FALSE(monitor_->notify_file_deleted(file("never-known.avi")));
}

TEST_F(VideoMonitorTest, DiscoveryAnswers) {
    std::shared_ptr<Video> online = add_video("online.avi");
    std::shared_ptr<Video> trashed = add_video("trashed.avi", Video::FLAG_TRASHED);
    std::shared_ptr<Monitorable> found;
    auto info = info_modified_at(1300000000);
    EXPECT_EQ(monitor_->notify_file_discovered(file("online.avi"), info, found),
              MediaMonitorDiscoveredFile::REPRESENTED);
    EXPECT_EQ(found, std::static_pointer_cast<Monitorable>(online));
    // Emptied so that a null after the next call shows that an ignored file yields no video.
    found.reset();
    EXPECT_EQ(monitor_->notify_file_discovered(file("trashed.avi"), info, found), MediaMonitorDiscoveredFile::IGNORE);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(monitor_->notify_file_discovered(file("none.avi"), info, found), MediaMonitorDiscoveredFile::UNKNOWN);

    // Starts with a value other than the expected one, so UNKNOWN must have been written by the
    // call.
    MediaMonitorDiscoveredFile answer = MediaMonitorDiscoveredFile::REPRESENTED;
    // Candidates are matched by size and modification time, not by name: copy.avi carries the size
    // and the 1300000000 of online.avi. The trashed video is not offered.
    info->set_size(online->get_filesize());
    MediaSourceList candidates = monitor_->candidates_for_unknown_file(file("copy.avi"), info, answer);
    EXPECT_EQ(answer, MediaMonitorDiscoveredFile::UNKNOWN);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0], std::static_pointer_cast<MediaSource>(online));
}

} // namespace
