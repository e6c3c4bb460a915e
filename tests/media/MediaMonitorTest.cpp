// The media monitor's pending records and its flush, over a test collection of
// test media; the flush is driven by calling the timer's step.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "MediaMonitor.h"
#include "db/CatalogueTestSupport.h"
#include "support/MonitorFlushCheck.h"
#include "support/TestMedia.h"
#include "support/TestSupport.h"
#include "util/File.h"

using mediatest::TestMedia;
using mediatest::TestMediaCollection;

namespace {

// The least kind of media monitor: it claims no file.
class TestMonitor : public MediaMonitor {
public:
    static std::shared_ptr<TestMonitor> create(const std::shared_ptr<MediaSourceCollection> &collection,
                                               const Glib::RefPtr<Gio::Cancellable> &cancellable) {
        // The timer keeps a reference to the monitor, so it is started only once a shared pointer
        // owns the object; the constructor would be too early. From then on, dropping the caller's
        // pointer does not destroy the monitor.
        auto monitor = std::shared_ptr<TestMonitor>(new TestMonitor(collection, cancellable));
        monitor->start_flush_timer();
        return monitor;
    }
    // Answers with this class's own member, which a test can reset to make the flush find no
    // collection.
    std::shared_ptr<MediaSourceCollection> get_media_source_collection() const override { return collection; }
    MediaMonitorDiscoveredFile notify_file_discovered(const Glib::RefPtr<Gio::File> &,
                                                      const Glib::RefPtr<Gio::FileInfo> &,
                                                      std::shared_ptr<Monitorable> &) override {
        // With no file claimed here or in the methods below, the pending records come solely from
        // the update calls that the tests make.
        return MediaMonitorDiscoveredFile::UNKNOWN;
    }
    MediaSourceList candidates_for_unknown_file(const Glib::RefPtr<Gio::File> &, const Glib::RefPtr<Gio::FileInfo> &,
                                                MediaMonitorDiscoveredFile &result) override {
        result = MediaMonitorDiscoveredFile::UNKNOWN;
        return {};
    }
    bool is_file_represented(const Glib::RefPtr<Gio::File> &) override { return false; }
    bool notify_file_created(const Glib::RefPtr<Gio::File> &, const Glib::RefPtr<Gio::FileInfo> &) override {
        return false;
    }
    bool notify_file_moved(const Glib::RefPtr<Gio::File> &, const Glib::RefPtr<Gio::File> &,
                           const Glib::RefPtr<Gio::FileInfo> &) override {
        return false;
    }
    bool notify_file_altered(const Glib::RefPtr<Gio::File> &) override { return false; }
    bool notify_file_attributes_altered(const Glib::RefPtr<Gio::File> &) override { return false; }
    bool notify_file_alteration_completed(const Glib::RefPtr<Gio::File> &,
                                          const Glib::RefPtr<Gio::FileInfo> &) override {
        return false;
    }
    bool notify_file_deleted(const Glib::RefPtr<Gio::File> &) override { return false; }
    // Notes what the flush handed over and what the base's walk counted.
    void process_updates(const UpdatesList &updates, const std::shared_ptr<TransactionController> &controller,
                         int &op_count) override {
        // The list is copied before the base class works through it, so it shows what the flush
        // chose and not what was left. A flush with nothing to write adds no entry.
        handed.push_back(updates);
        MediaMonitor::process_updates(updates, controller, op_count);
        // op_count is passed by reference and raised by the base class, so it can be read only
        // after that call. It holds the number of operations of the latest flush that wrote
        // something.
        counted = op_count;
    }

    std::shared_ptr<MediaSourceCollection> collection;
    std::vector<UpdatesList> handed;
    int counted = 0;

private:
    TestMonitor(const std::shared_ptr<MediaSourceCollection> &collection_,
                const Glib::RefPtr<Gio::Cancellable> &cancellable)
        : MediaMonitor(collection_, cancellable), collection(collection_) {}
};

// The seconds are Unix time; once a flush has written this information, the medium's timestamp
// reads back as the same number.
Glib::RefPtr<Gio::FileInfo> info_modified_at(int64_t seconds) {
    auto info = Glib::wrap(g_file_info_new());
    info->set_modification_date_time(Glib::DateTime::create_now_utc(seconds));
    return info;
}

// The flush writes inside a transaction of a real catalogue.
class MediaMonitorTest : public dbtest::CatalogueTest {
protected:
    void SetUp() override {
        dbtest::CatalogueTest::SetUp();
        collection_ = TestMediaCollection::create();
        cancellable_ = Gio::Cancellable::create();
        monitor_ = TestMonitor::create(collection_, cancellable_);
    }
    void TearDown() override {
        // The timer holds the monitor until the token is cancelled and it ticks.
        cancellable_->cancel();
        // Taken before the fixture lets go of its pointer, to see when the timer drops the last
        // reference. That has to happen while the catalogue is still open, and it needs a running
        // main loop, hence the pumping.
        std::weak_ptr<TestMonitor> weak = monitor_;
        monitor_.reset();
        EXPECT_TRUE(orvtest::pump_until([&] { return weak.expired(); }));
        dbtest::CatalogueTest::TearDown();
    }

    // Files a batch of media and returns them in the order of their ids. The ids run on from call
    // to call: two calls for 300 give 1 to 300 and 301 to 600, so no two media of a test share an
    // id or a path.
    std::vector<std::shared_ptr<TestMedia>> add_media(int count, bool offline) {
        std::vector<std::shared_ptr<TestMedia>> media;
        DataObjectList objects;
        for (int i = 0; i < count; i++) {
            auto one = TestMedia::create(next_id_, "/library/clip" + std::to_string(next_id_) + ".video");
            next_id_++;
            if (offline)
                one->load_flags(TestMedia::OFFLINE);
            media.push_back(one);
            objects.push_back(one);
        }
        collection_->add_many(objects);
        return media;
    }

    std::shared_ptr<TestMediaCollection> collection_;
    Glib::RefPtr<Gio::Cancellable> cancellable_;
    std::shared_ptr<TestMonitor> monitor_;
    int64_t next_id_ = 1;
};

// Exercises a single record directly, without the monitor. Online and offline exclude each other
// and the later call wins. Going offline also discards the file information and both alteration
// marks, since they describe a file that is gone, but keeps a new location.
TEST_F(MediaMonitorTest, OnlineAndOfflineLastOneWins) {
    auto media = TestMedia::create(1, "/library/a.video");
    auto updates = MonitorableUpdates::create(media);
    EXPECT_TRUE(updates->is_all_updated());

    updates->mark_offline();
    updates->mark_online();
    EXPECT_TRUE(updates->is_set_online());
    EXPECT_FALSE(updates->is_set_offline());

    updates->set_master_file_info_altered(true);
    updates->set_master_file_info(info_modified_at(100));
    updates->set_master_in_alteration(true);
    updates->set_master_file(Gio::File::create_for_path("/library/b.video"));
    updates->mark_offline();
    EXPECT_TRUE(updates->is_set_offline());
    EXPECT_FALSE(updates->is_set_online());
    EXPECT_FALSE(updates->get_master_file_info());
    EXPECT_FALSE(updates->is_master_file_info_altered());
    EXPECT_FALSE(updates->is_in_alteration());
    // The new location stays, and naming it again brings the medium back online.
    ASSERT_TRUE(updates->get_master_file());
    updates->set_master_file(updates->get_master_file());
    EXPECT_TRUE(updates->is_set_online());
    EXPECT_FALSE(updates->is_set_offline());

    // The online mark and the new location are separate pieces of pending work; only when both are
    // cleared does the record count as all updated.
    updates->reset_online_offline();
    updates->set_master_file({});
    EXPECT_TRUE(updates->is_all_updated());
}

TEST_F(MediaMonitorTest, PendingAnswersBeforeTheFlush) {
    auto media = add_media(1, false)[0];
    // Without a record the answer comes from the medium's own state, which is online here.
    EXPECT_TRUE(monitor_->is_online(media));
    EXPECT_FALSE(monitor_->is_offline(media));
    monitor_->update_offline(media);
    EXPECT_TRUE(monitor_->is_offline(media));
    EXPECT_FALSE(monitor_->is_online(media));
    // The record now exists but says neither, and the monitor does not fall back on the medium:
    // both questions are answered with false. Callers must not take a false is_offline to mean
    // online.
    monitor_->fetch_updates(media)->reset_online_offline();
    EXPECT_FALSE(monitor_->is_offline(media));
    EXPECT_FALSE(monitor_->is_online(media));
    auto moved = Gio::File::create_for_path("/library/moved.video");
    monitor_->update_master_file(media, moved);
    EXPECT_TRUE(file_equal(monitor_->get_master_file(media), moved));
    // A new location implies that the file was found, so this update marks the medium online
    // without being asked to.
    EXPECT_TRUE(monitor_->is_online(media));
}

TEST_F(MediaMonitorTest, AlterationHoldsTheRecordUntilComplete) {
    auto media = add_media(1, true)[0];
    media->timestamp = 1;
    monitor_->update_master_file_info_altered(media);
    monitor_->update_master_file_in_alteration(media, true);
    // The alteration mark holds back the whole record: neither the state nor the timestamp is
    // written. The step still returns true, which keeps the timer running for a later try.
    EXPECT_TRUE(monitor_->on_flush_pending_updates());
    EXPECT_TRUE(media->is_offline());
    EXPECT_EQ(media->timestamp, 1);
    ASSERT_TRUE(monitor_->has_pending_updates());

    // Supplies the awaited information and ends the alteration in one call. The flush then writes
    // the timestamp and also brings the medium back online, though no update_online was made.
    monitor_->update_master_file_alterations_completed(media, info_modified_at(1234567));
    EXPECT_TRUE(monitor_->on_flush_pending_updates());
    EXPECT_EQ(media->timestamp, 1234567);
    EXPECT_FALSE(media->is_offline());
    // The next flush finds the record all updated and drops it.
    EXPECT_TRUE(monitor_->has_pending_updates());
    monitor_->on_flush_pending_updates();
    EXPECT_FALSE(monitor_->has_pending_updates());
}

TEST_F(MediaMonitorTest, AFlushWritesAboutAHundredOperations) {
    auto media = add_media(150, true);
    for (const auto &one : media)
        monitor_->update_online(one);
    // Counts on the media themselves, so it shows what has been written and not what is merely
    // pending.
    auto online_count = [&] {
        return std::count_if(media.begin(), media.end(), [](const auto &one) { return !one->is_offline(); });
    };
    // The test does not run the main loop, so the timer cannot add a flush between these calls.
    // Bringing one medium online counts as one operation: the first flush writes 100 of the 150,
    // the second the other 50, and the third only drops records that have nothing left to do.
    monitor_->on_flush_pending_updates();
    EXPECT_EQ(online_count(), 100);
    monitor_->on_flush_pending_updates();
    EXPECT_EQ(online_count(), 150);
    monitor_->on_flush_pending_updates();
    EXPECT_FALSE(monitor_->has_pending_updates());
}

// While records wait for the next flushes, the catalogue's log is copied into
// its file on a thread of its own, not in a flush's commit; once nothing is
// pending the connection checkpoints by itself again.
TEST_F(MediaMonitorTest, WhileRecordsWaitTheCatalogueCheckpointsOffTheFlushes) {
    auto media = add_media(150, true);
    const std::string own = query("PRAGMA wal_autocheckpoint");
    // In SQLite a value of 0 turns automatic checkpoints off, so the connection's own setting must
    // differ from 0 for the checks below to tell the two states apart.
    ASSERT_NE(own, "0");
    for (const auto &one : media)
        monitor_->update_online(one);
    monitor_->on_flush_pending_updates();
    EXPECT_EQ(query("PRAGMA wal_autocheckpoint"), "0");
    monitor_->on_flush_pending_updates();
    // All 150 media are written by now, but the records written last stay pending until the next
    // flush drops them, so the connection's own setting is not back yet.
    EXPECT_EQ(query("PRAGMA wal_autocheckpoint"), "0");
    monitor_->on_flush_pending_updates();
    ASSERT_FALSE(monitor_->has_pending_updates());
    EXPECT_EQ(query("PRAGMA wal_autocheckpoint"), own);
}

TEST_F(MediaMonitorTest, ADestroyedMediumLosesItsRecord) {
    auto media = add_media(2, true);
    monitor_->update_online(media[0]);
    monitor_->update_online(media[1]);
    collection_->destroy_marked(collection_->mark(media[0]), false);
    // The record goes at once with its medium, without waiting for a flush, so no later flush can
    // write to a destroyed medium. The other medium's record is untouched.
    EXPECT_EQ(monitor_->get_existing_updates(media[0]), nullptr);
    EXPECT_NE(monitor_->get_existing_updates(media[1]), nullptr);
    EXPECT_EQ(monitor_->get_monitorables().size(), 1u);
}

TEST_F(MediaMonitorTest, NothingIsWrittenAfterCancellation) {
    auto media = add_media(1, true)[0];
    monitor_->update_online(media);
    cancellable_->cancel();
    // False tells the main loop to remove the timer, which in turn gives up its hold on the
    // monitor. The pending change is not written on the way out, so the medium stays offline.
    EXPECT_FALSE(monitor_->on_flush_pending_updates());
    EXPECT_TRUE(media->is_offline());
    EXPECT_EQ(monitor_->to_string(), "MediaMonitor for " + collection_->to_string());
}

TEST_F(MediaMonitorTest, AFlushAfterTheCollectionWentDropsTheRecordsAndStops) {
    auto media = add_media(1, true)[0];
    monitor_->update_online(media);
    // The library closed while a record waited.
    monitor_->collection.reset();
    // Only the monitor's pointer was reset; the fixture still owns the collection and its media.
    // The flush has nowhere to write, so it gives up the waiting records and returns false to end
    // the timer.
    EXPECT_FALSE(monitor_->on_flush_pending_updates());
    EXPECT_FALSE(monitor_->has_pending_updates());
    EXPECT_TRUE(media->is_offline());
}

TEST_F(MediaMonitorTest, TheTimerFlushesOnItsOwn) {
    auto media = add_media(1, true)[0];
    monitor_->update_online(media);
    // No flush is called by hand here: pumping the main loop lets the timer that create started do
    // the work.
    EXPECT_TRUE(orvtest::pump_until([&] { return !media->is_offline(); }));
}

// Random rounds of changes over many media, each followed by a flush, until
// nothing is pending. Every flush hands over the records of a plain walk over the
// whole pending map, in its order, as far as the base's walk goes (a record may
// count no operation: one whose file information is only awaited), and drops
// exactly the records that walk finds with nothing to do.
TEST_F(MediaMonitorTest, AFlushWritesAndDropsWhatAWholeWalkFinds) {
    std::vector<std::shared_ptr<TestMedia>> media = add_media(300, false);
    for (const auto &one : add_media(300, true))
        media.push_back(one);
    // One counter supplies both the paths and the file times, so that each new location or time
    // differs from the ones before.
    int moves = 0;
    using Change = std::function<void(const std::shared_ptr<TestMedia> &)>;
    const std::vector<Change> changes = {
        [&](const auto &one) { monitor_->update_offline(one); },
        [&](const auto &one) { monitor_->update_online(one); },
        [&](const auto &one) {
            monitor_->update_master_file(
                one, Gio::File::create_for_path("/library/moved" + std::to_string(moves++) + ".video"));
        },
        [&](const auto &one) { monitor_->update_master_file_info_altered(one); },
        [&](const auto &one) { monitor_->update_master_file_in_alteration(one, true); },
        [&](const auto &one) { monitor_->update_master_file_in_alteration(one, false); },
        [&](const auto &one) { monitor_->update_master_file_alterations_completed(one, info_modified_at(moves++)); },
        [&](const auto &one) { monitor_->fetch_updates(one)->reset_online_offline(); },
        [&](const auto &one) { monitor_->fetch_updates(one)->set_master_file_info(info_modified_at(moves++)); },
        [&](const auto &one) { monitor_->fetch_updates(one)->set_master_file_info({}); },
    };
    // The fixed seed lets a failing round be repeated with the same choices.
    std::mt19937 random(74);
    std::uniform_int_distribution<size_t> pick_medium(0, media.size() - 1);
    std::uniform_int_distribution<size_t> pick_change(0, changes.size() - 1);
    std::uniform_int_distribution<int> pick_count(0, 300);
    int partial_flushes = 0;
    // Rounds 0 to 39 always run and make up to 300 changes each. From round 40 on the loop only
    // drains, and the cap of 200 turns records that never finish into a failure below instead of
    // an endless loop.
    for (int round = 0; round < 200 && (round < 40 || monitor_->has_pending_updates()); round++) {
        // Changes stop after a while: the files being written are complete, and the
        // flushes write out what is left.
        const int count = round < 40 ? pick_count(random) : 0;
        for (int i = 0; i < count; i++)
            changes[pick_change(random)](media[pick_medium(random)]);
        if (round == 40) {
            for (const auto &one : media) {
                // Unlike fetch_updates, this makes no record where none exists. Records still in
                // alteration or awaiting file information would be held back by every flush, so
                // they are completed here once; otherwise the map could not empty.
                auto updates = monitor_->get_existing_updates(one);
                if (updates && (updates->is_in_alteration() || updates->is_master_file_info_altered()))
                    monitor_->update_master_file_alterations_completed(one, info_modified_at(moves++));
            }
        }

        // Must be taken before the flush, which changes the very map being walked. Clearing the
        // notes next makes handed[0] the list of this round.
        monitortest::PendingWalk walk = monitortest::walk_pending(*monitor_);
        monitor_->handed.clear();
        EXPECT_TRUE(monitor_->on_flush_pending_updates());
        if (walk.to_write.empty()) {
            // With nothing to write, process_updates is not called at all, though the flush may
            // still drop finished records.
            EXPECT_TRUE(monitor_->handed.empty()) << "round " << round;
        } else {
            ASSERT_EQ(monitor_->handed.size(), 1u) << "round " << round;
            const MediaMonitor::UpdatesList &handed = monitor_->handed[0];
            // This has to stop the test on failure: the comparison below is given only the start
            // of the expected list and would read past its end if more records had been handed
            // over.
            ASSERT_LE(handed.size(), walk.to_write.size()) << "round " << round;
            EXPECT_TRUE(std::equal(handed.begin(), handed.end(), walk.to_write.begin())) << "round " << round;
            // A shorter list ends where the operation limit stops every walk.
            if (handed.size() < walk.to_write.size()) {
                partial_flushes++;
                // Stopping early is allowed only when the limit was reached; a shorter list with
                // fewer operations means that the flush overlooked a record.
                EXPECT_GE(monitor_->counted, MediaMonitor::MAX_OPERATIONS_PER_CYCLE) << "round " << round;
            }
        }
        monitortest::expect_dropped_as_walked(*monitor_, walk);
        // A failure inside the helper does not end this function by itself, and after a first
        // wrong round the later ones would only repeat the error.
        if (HasFailure())
            return;
    }
    EXPECT_FALSE(monitor_->has_pending_updates());
    // Makes sure that the random rounds did reach the operation limit; otherwise the branch for
    // shorter lists would have gone untested.
    EXPECT_GT(partial_flushes, 0);
}

} // namespace
