// The media collection registry over a photo-like and a video-like collection:
// routing source ids, refusing malformed ones, transactions on every collection,
// questions across collections, and the library monitor that follows the
// library-folder setting.
#include <gtest/gtest.h>

#include "AppDirs.h"
#include "CommandlineOptions.h"
#include "Config.h"
#include "LibraryMonitor.h"
#include "MediaDataRepresentation.h"
#include "db/CatalogueTestSupport.h"
#include "support/ScopedConnections.h"
#include "support/TestMedia.h"
#include "support/TestSupport.h"

namespace {

using mediatest::TestMedia;
using mediatest::TestMediaCollection;

// Fixture that holds a photo-like and a video-like collection in one registry. SetUp opens the
// catalogue first, then points the import folder at a fresh directory before init, because the
// registry's library monitor is expected to be rooted there. The photos are registered before the
// videos, and the tests rely on that order for commits, for get_all and for the ids of an event.
class RegistryTest : public dbtest::CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        library_ = orvtest::make_temp_dir("Pictures");
        AppDirs::set_import_dir(library_);
        MediaCollectionRegistry::init();
        registry_ = MediaCollectionRegistry::get_instance();
        registry_->register_collection(photos_);
        registry_->register_collection(videos_);
    }
    void TearDown() override {
        // The registry goes before the catalogue beneath it. One test calls terminate itself, so
        // this call can be the second in a row and has to be harmless then.
        MediaCollectionRegistry::terminate();
        CatalogueTest::TearDown();
    }

    // The id also names the file, in decimal: photo(0x2a) lies at 42.thumb in the library folder,
    // while its source id carries the same number in hexadecimal. The medium is already filed in
    // its collection on return.
    std::shared_ptr<TestMedia> photo(int64_t id, ImportID run = ImportID()) {
        auto media = TestMedia::create(id, library_ + "/" + std::to_string(id) + ".thumb", run, "thumb");
        photos_->add(media);
        return media;
    }
    std::shared_ptr<TestMedia> video(int64_t id, ImportID run = ImportID()) {
        auto media = TestMedia::create(id, library_ + "/" + std::to_string(id) + ".video", run, "video");
        videos_->add(media);
        return media;
    }

    std::string library_;
    // The type name given here serves both as the prefix of source ids and as the file extension
    // by which a file finds its collection.
    std::shared_ptr<TestMediaCollection> photos_ = TestMediaCollection::create("thumb");
    std::shared_ptr<TestMediaCollection> videos_ = TestMediaCollection::create("video");
    std::shared_ptr<MediaCollectionRegistry> registry_;
};

TEST_F(RegistryTest, SourceIdsReachTheirCollection) {
    auto p = photo(0x2a);
    auto v = video(0x2a);
    // A source id is the type name followed by the object id in sixteen hexadecimal digits, so 42
    // ends in 2a. Both media have the number 42, which leaves the prefix alone to tell them apart;
    // the video prefix is followed by a hyphen, the thumb prefix is not.
    EXPECT_EQ(p->get_source_id(), "thumb000000000000002a");
    EXPECT_EQ(registry_->fetch_media("thumb000000000000002a"), p);
    EXPECT_EQ(registry_->fetch_media("video-000000000000002a"), v);
    // A well-formed id of a known type whose number is not filed gives null, just as an unknown
    // type name does for get_collection below.
    EXPECT_EQ(registry_->fetch_media("video-0000000000000001"), nullptr);
    EXPECT_EQ(registry_->get_collection("thumb"), photos_);
    EXPECT_EQ(registry_->get_collection("event"), nullptr);
    EXPECT_EQ(registry_->get_all(), (std::vector<std::shared_ptr<MediaSourceCollection>>{photos_, videos_}));
    // The test creates none of these files, so the choice has to come from the name; an extension
    // that no collection claims gives null.
    EXPECT_EQ(registry_->get_collection_for_file(Gio::File::create_for_path("/x/clip.video")), videos_);
    EXPECT_EQ(registry_->get_collection_for_file(Gio::File::create_for_path("/x/a.thumb")), photos_);
    EXPECT_EQ(registry_->get_collection_for_file(Gio::File::create_for_path("/x/notes.txt")), nullptr);
}

TEST_F(RegistryTest, MalformedIdsAreRefusedNeverFatal) {
    video(1);
    struct Case {
        const char *id;
        const char *message;
    };
    // The first four ids fail the check of their form. The last two pass it and fail one step
    // later, when the type name finds no collection; a leading hyphen yields an empty type name.
    const Case cases[] = {
        {"", "source id '' fails the check"},
        {"video", "source id 'video' fails the check"},
        {"video-1-2", "source id 'video-1-2' fails the check"},
        {"a-b-c", "source id 'a-b-c' fails the check"},
        {"-0000000000000001", "source id '-0000000000000001' has unrecognized media type ''"},
        {"event-0000000000000001", "has unrecognized media type 'event'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        // A fresh capture for each case keeps the message of an earlier id from satisfying a later
        // one.
        orvtest::LogCapture log;
        EXPECT_EQ(registry_->fetch_media(c.id), nullptr);
        EXPECT_TRUE(log.contains(c.message, G_LOG_LEVEL_CRITICAL)) << log.dump();
    }
}

TEST_F(RegistryTest, TransactionsSpanEveryCollectionAndCommitInRegistrationOrder) {
    auto p = photo(1);
    auto v = video(2);
    std::vector<std::string> order;
    photos_->signal_thawed().connect([&] { order.push_back("photos"); });
    videos_->signal_thawed().connect([&] { order.push_back("videos"); });
    // Tracing starts after both media are filed, so the counts below cover the shared transaction
    // alone.
    dbtest::StatementTrace trace(DatabaseTable::db);

    registry_->begin_transaction_on_all();
    EXPECT_TRUE(photos_->are_notifications_frozen());
    EXPECT_TRUE(videos_->are_notifications_frozen());
    // A batch of its own inside reaches nothing further.
    std::vector<std::shared_ptr<Flaggable>> flag{p};
    // The photos' controller is already at an open level here, so this batch only nests. Its own
    // commit must not reach the database, or the trace would show more than one COMMIT.
    Flaggable::mark_many_flagged_unflagged(&flag, nullptr, photos_->get_transaction_controller());
    v->trash();
    // The trashcan count follows notifications, which are frozen: it stays 0 until the commit
    // thaws the collection, and reads 1 afterwards.
    EXPECT_EQ(videos_->get_trashcan_count(), 0);
    registry_->commit_transaction_on_all();

    EXPECT_EQ(order, (std::vector<std::string>{"photos", "videos"}));
    EXPECT_EQ(trace.count("BEGIN TRANSACTION"), 1u);
    EXPECT_EQ(trace.count("COMMIT TRANSACTION"), 1u);
    EXPECT_EQ(photos_->get_flagged().size(), 1u);
    EXPECT_EQ(videos_->get_trashcan_count(), 1);

    registry_->freeze_all();
    EXPECT_TRUE(photos_->are_notifications_frozen() && videos_->are_notifications_frozen());
    registry_->thaw_all();
    EXPECT_FALSE(photos_->are_notifications_frozen() || videos_->are_notifications_frozen());
}

TEST_F(RegistryTest, QuestionsAcrossCollections) {
    EXPECT_EQ(registry_->get_last_import_id(), std::nullopt);
    photo(1, ImportID(1600000000));
    photo(2, ImportID(1650000000));
    video(3, ImportID(1700000000));
    // The latest import is the greatest over both collections: the video's 1700000000 beats the
    // photos' 1650000000, and a later photo with 1800000000 takes over in turn.
    EXPECT_EQ(registry_->get_last_import_id(), ImportID(1700000000));
    photo(4, ImportID(1800000000));
    EXPECT_EQ(registry_->get_last_import_id(), ImportID(1800000000));

    auto in_event = video(5);
    in_event->set_event_id(EventID(9));
    auto also = photo(6);
    also->set_event_id(EventID(9));
    // The ids come grouped by collection in registration order, so the photo leads although the
    // video joined the event first.
    EXPECT_EQ(registry_->get_source_ids_for_event_id(EventID(9)),
              (std::vector<std::string>{"thumb0000000000000006", "video-0000000000000005"}));
}

TEST_F(RegistryTest, TheLibraryMonitorFollowsTheLibraryFolder) {
    LibraryMonitorPool *pool = LibraryMonitorPool::get_instance();
    std::shared_ptr<LibraryMonitor> first = pool->get_monitor();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->get_root()->equal(Gio::File::create_for_path(library_)));
    EXPECT_TRUE(first->is_recursive());
    EXPECT_TRUE(first->is_monitoring());
    EXPECT_EQ(pool->get_start_msec(), 1000);

    // Declared before the connections and so destroyed after them: the handler writes into this
    // vector by reference and must be disconnected while it still exists.
    std::vector<std::shared_ptr<LibraryMonitor>> installed;
    orvtest::ScopedConnections watching; // the pool outlives the test
    watching += pool->signal_monitor_installed().connect(
        [&](const std::shared_ptr<LibraryMonitor> &monitor) { installed.push_back(monitor); });

    // The same folder, also written another way: nothing new.
    AppDirs::set_import_dir(library_);
    // The trailing slash makes another string of the same folder, so comparing the settings as
    // text would install a needless second monitor.
    AppDirs::set_import_dir(library_ + "/");
    EXPECT_TRUE(installed.empty());
    // Any other setting: nothing.
    Config::get_instance()->set_directory_pattern_custom("%Y");
    EXPECT_TRUE(installed.empty());

    std::string other = orvtest::make_temp_dir("Other");
    // The option is global, so it is switched on only around this one change. That is enough
    // because the new monitor is installed within the call itself: no main loop runs before the
    // checks.
    commandline_options::no_runtime_monitoring = true;
    AppDirs::set_import_dir(other);
    commandline_options::no_runtime_monitoring = false;
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(pool->get_monitor(), installed[0]);
    EXPECT_TRUE(installed[0]->get_root()->equal(Gio::File::create_for_path(other)));
    EXPECT_FALSE(installed[0]->is_monitoring());
    EXPECT_EQ(pool->get_start_msec(), 1000);

    // After terminate the setting is no longer followed.
    MediaCollectionRegistry::terminate();
    AppDirs::set_import_dir(library_);
    EXPECT_EQ(installed.size(), 1u);
}

} // namespace
