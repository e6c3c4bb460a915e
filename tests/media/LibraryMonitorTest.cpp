// The library monitor over a real folder watched by inotify: the pool's delayed
// start, and the routing of file events to the media monitors of the registered
// collections, with the files on the blacklist kept from them.
#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <glibmm/fileutils.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AppDirs.h"
#include "LibraryMonitor.h"
#include "MediaMonitor.h"
#include "TimedQueue.h"
#include "Tombstone.h"
#include "db/CatalogueTestSupport.h"
#include "support/BlacklistSupport.h"
#include "support/ScopedConnections.h"
#include "support/TestMedia.h"
#include "support/TestSupport.h"
#include "util/Digest.h"

using mediatest::TestMediaCollection;

namespace {

// Records every event offered to it as "event:basename" and claims none, so that
// the routing goes on to every monitor.
class RecordingMonitor : public MediaMonitor {
public:
    // The constructor is private, so a monitor always starts out owned by a shared_ptr;
    // std::make_shared could not reach that constructor, hence the plain new.
    static std::shared_ptr<RecordingMonitor> create(const std::shared_ptr<MediaSourceCollection> &collection,
                                                    const Glib::RefPtr<Gio::Cancellable> &cancellable) {
        return std::shared_ptr<RecordingMonitor>(new RecordingMonitor(collection, cancellable));
    }
    std::shared_ptr<MediaSourceCollection> get_media_source_collection() const override { return collection; }
    // Discovery is answered but not recorded, so a file already in the folder at the start leaves
    // no trace in `events` from this call.
    MediaMonitorDiscoveredFile notify_file_discovered(const Glib::RefPtr<Gio::File> &,
                                                      const Glib::RefPtr<Gio::FileInfo> &,
                                                      std::shared_ptr<Monitorable> &) override {
        return MediaMonitorDiscoveredFile::UNKNOWN;
    }
    // Records the question first, then hands out the list a test has put into `candidates`. The
    // list is empty unless a test fills it.
    MediaSourceList candidates_for_unknown_file(const Glib::RefPtr<Gio::File> &file,
                                                const Glib::RefPtr<Gio::FileInfo> &,
                                                MediaMonitorDiscoveredFile &result) override {
        record("candidates", file);
        result = MediaMonitorDiscoveredFile::UNKNOWN;
        return candidates;
    }
    bool is_file_represented(const Glib::RefPtr<Gio::File> &) override { return false; }
    bool notify_file_created(const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::FileInfo> &) override {
        return record("created", file);
    }
    // The old file is ignored: a move from a to b is recorded as "moved:b".
    bool notify_file_moved(const Glib::RefPtr<Gio::File> &, const Glib::RefPtr<Gio::File> &file,
                           const Glib::RefPtr<Gio::FileInfo> &) override {
        return record("moved", file);
    }
    bool notify_file_altered(const Glib::RefPtr<Gio::File> &file) override { return record("altered", file); }
    bool notify_file_attributes_altered(const Glib::RefPtr<Gio::File> &file) override {
        return record("attributes", file);
    }
    bool notify_file_alteration_completed(const Glib::RefPtr<Gio::File> &file,
                                          const Glib::RefPtr<Gio::FileInfo> &) override {
        return record("completed", file);
    }
    bool notify_file_deleted(const Glib::RefPtr<Gio::File> &file) override { return record("deleted", file); }
    // The flag lets a test see that closing the library monitor reached this one; the base class
    // still does its own closing.
    void close() override {
        closed = true;
        MediaMonitor::close();
    }

    // The false goes straight back through the notify methods as their answer, which is what
    // leaves an event unclaimed.
    bool record(const std::string &event, const Glib::RefPtr<Gio::File> &file) {
        events.push_back(event + ":" + file->get_basename());
        return false;
    }
    // Needs the whole entry, as in "created:a.thumb"; use saw_file() when the kind of event does
    // not matter.
    bool saw(const std::string &event) const {
        for (const std::string &seen : events) {
            if (seen == event)
                return true;
        }
        return false;
    }
    // The colon in front makes the suffix match a whole basename: "created:xa.thumb" does not end
    // with ":a.thumb", so it does not count for a.thumb.
    bool saw_file(const std::string &basename) const {
        for (const std::string &seen : events) {
            if (seen.ends_with(":" + basename))
                return true;
        }
        return false;
    }

    // An owning pointer. The collection's `monitor` points back at this object, so neither is
    // freed until one of the two pointers is reset.
    std::shared_ptr<MediaSourceCollection> collection;
    // The candidates offered for every unknown file.
    MediaSourceList candidates;
    // In order of arrival and not emptied by any method here, so once saw() is true for an event
    // it stays true.
    std::vector<std::string> events;
    bool closed = false;

private:
    RecordingMonitor(const std::shared_ptr<MediaSourceCollection> &collection_,
                     const Glib::RefPtr<Gio::Cancellable> &cancellable)
        : MediaMonitor(collection_, cancellable), collection(collection_) {}
};

class RecordingCollection : public TestMediaCollection {
public:
    explicit RecordingCollection(std::string type_name) : TestMediaCollection(std::move(type_name)) {}
    // Keeps the monitor it hands out, which is how a test gets at the recorded events; a second
    // call replaces the first monitor. shared_from_this() requires that the collection is itself
    // held by a shared_ptr.
    std::shared_ptr<MediaMonitor> create_media_monitor(const std::shared_ptr<Workers> &,
                                                       const Glib::RefPtr<Gio::Cancellable> &cancellable) override {
        monitor =
            RecordingMonitor::create(std::static_pointer_cast<MediaSourceCollection>(shared_from_this()), cancellable);
        return monitor;
    }
    std::shared_ptr<RecordingMonitor> monitor;
};

// Written in place (not through a renamed temporary file), so that the folder
// sees the file created.
void write_in_place(const std::string &path, const std::string &contents) {
    FILE *out = fopen(path.c_str(), "wb");
    // A failed assertion returns from this helper alone; the calling test goes on.
    ASSERT_NE(out, nullptr);
    fwrite(contents.data(), 1, contents.size(), out);
    // Closing flushes the buffered bytes, so the contents are in the file when the helper returns.
    fclose(out);
}

// Both replaces run before the main loop gets a turn, so the delayed start of the first monitor
// cannot fire in between. The first must be announced as destroyed without having started, and the
// second starts once.
TEST(LibraryMonitorPoolTest, TwoReplacesWithinTheDelayStartOnlyTheLast) {
    std::string folder = orvtest::make_temp_dir("Pictures");
    LibraryMonitorPool *pool = LibraryMonitorPool::get_instance();
    // A monitor an earlier test left installed goes before the watching starts.
    LibraryMonitorPool::terminate();
    auto first = LibraryMonitor::create(Gio::File::create_for_path(folder), true, false);
    auto second = LibraryMonitor::create(Gio::File::create_for_path(folder), true, false);
    int first_started = 0;
    int second_started = 0;
    std::vector<std::shared_ptr<LibraryMonitor>> destroyed;
    // The pool is a single instance that outlives this test, while the handlers refer to local
    // variables, so the connections are tied to this scope. It is declared after those variables
    // and is therefore destroyed before them.
    orvtest::ScopedConnections watching;
    watching += first->signal_discovery_started().connect([&] { first_started++; });
    watching += second->signal_discovery_started().connect([&] { second_started++; });
    watching += pool->signal_monitor_destroyed().connect(
        [&](const std::shared_ptr<LibraryMonitor> &monitor) { destroyed.push_back(monitor); });

    pool->replace(first, 200);
    pool->replace(second, 200);
    // The replaced monitor is announced at once, during the second replace() and before the loop
    // has run.
    ASSERT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(destroyed[0], first);
    EXPECT_TRUE(pool->has_pending_start());

    // The delayed start needs the main loop, which runs here until the second monitor reports that
    // its discovery has started.
    ASSERT_TRUE(orvtest::pump_until([&] { return second_started > 0; }));
    EXPECT_FALSE(pool->has_pending_start());
    EXPECT_EQ(second_started, 1);
    EXPECT_EQ(first_started, 0);
    EXPECT_FALSE(first->has_started());

    // Terminating closes the installed monitor and announces it.
    LibraryMonitorPool::terminate();
    EXPECT_EQ(pool->get_monitor(), nullptr);
    ASSERT_EQ(destroyed.size(), 2u);
    EXPECT_EQ(destroyed[1], second);
}

class LibraryMonitorTest : public dbtest::CatalogueTest {
protected:
    // The import folder is set before the registry is made, because making the registry already
    // sets up a monitor of that folder. The collections are registered after that monitor is gone.
    void SetUp() override {
        CatalogueTest::SetUp();
        library_ = orvtest::make_temp_dir("Pictures");
        Tombstone::init();
        AppDirs::set_import_dir(library_);
        MediaCollectionRegistry::init();
        // The registry's own monitor of the folder is not started: the tests start theirs.
        LibraryMonitorPool::terminate();
        // The order of registration matters: a test expects the photos' media monitor at index 0
        // and the videos' at index 1.
        MediaCollectionRegistry::get_instance()->register_collection(photos_);
        MediaCollectionRegistry::get_instance()->register_collection(videos_);
    }
    // Takes things down roughly in reverse: the monitor stops first, while the collections and
    // tombstones it works with still exist, and the catalogue goes last.
    void TearDown() override {
        // One test closes monitor_ itself, so close() is called a second time here and has to bear
        // that.
        if (monitor_)
            monitor_->close();
        // Each recording collection and the monitor it made hold each other.
        photos_->monitor.reset();
        videos_->monitor.reset();
        MediaCollectionRegistry::terminate();
        tombstone_global.reset();
        CatalogueTest::TearDown();
    }

    // A started, watching monitor whose discovery is complete.
    void start() {
        monitor_ = LibraryMonitor::create(Gio::File::create_for_path(library_), true, true);
        bool completed = false;
        // Connected before the discovery is started, so the completion cannot slip past unseen.
        monitor_->signal_discovery_completed().connect([&] { completed = true; });
        monitor_->start_discovery();
        // Waiting for the completion keeps discovery apart from the file events a test causes
        // afterwards.
        ASSERT_TRUE(orvtest::pump_until([&] { return completed; }));
    }
    std::string path(const std::string &name) const { return library_ + "/" + name; }
    Glib::RefPtr<Gio::File> file(const std::string &name) const { return Gio::File::create_for_path(path(name)); }
    // The file made and entombed as removed by the user.
    void entomb(const std::string &name) {
        // The contents are the name itself, which makes the recorded size right: "removed.thumb"
        // gives a file of 13 bytes and a tombstone of size 13.
        Glib::file_set_contents(path(name), name);
        Tombstone::entomb_many_files({TombstonedFile::create(file(name), static_cast<int64_t>(name.size()), {})},
                                     TombstoneReason::REMOVED_BY_USER);
    }

    std::string library_;
    std::shared_ptr<RecordingCollection> photos_ = TestMediaCollection::create<RecordingCollection>("thumb");
    std::shared_ptr<RecordingCollection> videos_ = TestMediaCollection::create<RecordingCollection>("video");
    // Empty until start() is called; the tests reach the running monitor through it.
    std::shared_ptr<LibraryMonitor> monitor_;
};

// The local monitor is created but never started and so has no media monitors. The one made by
// start() has one for each of the two registered collections.
TEST_F(LibraryMonitorTest, MediaMonitorsAreMadeWhenDiscoveryStarts) {
    auto monitor = LibraryMonitor::create(Gio::File::create_for_path(library_), true, true);
    EXPECT_TRUE(monitor->get_media_monitors().empty());
    start();
    ASSERT_EQ(monitor_->get_media_monitors().size(), 2u);
    // Compares pointers: the library monitor must hold the very objects the collections handed
    // out, in the order of registration.
    EXPECT_EQ(monitor_->get_media_monitors()[0], photos_->monitor);
    EXPECT_EQ(monitor_->get_media_monitors()[1], videos_->monitor);
    EXPECT_TRUE(LibraryMonitor::is_supported_filetype(Gio::File::create_for_path(path("a.thumb"))));
    EXPECT_FALSE(LibraryMonitor::is_supported_filetype(Gio::File::create_for_path(path("a.txt"))));

    monitor_->close();
    EXPECT_TRUE(photos_->monitor->closed);
    EXPECT_TRUE(videos_->monitor->closed);
}

TEST_F(LibraryMonitorTest, EventsReachEveryMediaMonitorUntilClaimed) {
    start();
    // Collects the library monitor's own signals, which are separate from the calls the media
    // monitors record.
    std::vector<std::string> announced;
    monitor_->signal_file_created().connect(
        [&](const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::FileInfo> &) {
            announced.push_back("created:" + file->get_basename());
        });
    monitor_->signal_file_deleted().connect(
        [&](const Glib::RefPtr<Gio::File> &file) { announced.push_back("deleted:" + file->get_basename()); });

    write_in_place(path("a.thumb"), "outside");
    // The videos' candidates call is the last step of the round, so once it is seen the three
    // earlier calls must have been recorded and can be checked without more waiting.
    ASSERT_TRUE(orvtest::pump_until([&] { return videos_->monitor->saw("candidates:a.thumb"); }));
    // Neither claims the creation: both are asked, then both for candidates.
    EXPECT_TRUE(photos_->monitor->saw("created:a.thumb"));
    EXPECT_TRUE(videos_->monitor->saw("created:a.thumb"));
    EXPECT_TRUE(photos_->monitor->saw("candidates:a.thumb"));

    ASSERT_EQ(g_remove(path("a.thumb").c_str()), 0);
    ASSERT_TRUE(orvtest::pump_until([&] { return videos_->monitor->saw("deleted:a.thumb"); }));
    EXPECT_TRUE(photos_->monitor->saw("deleted:a.thumb"));
    // Searches the list instead of comparing it whole, so further announcements for the same file
    // do no harm.
    EXPECT_NE(std::find(announced.begin(), announced.end(), "created:a.thumb"), announced.end());
    EXPECT_NE(std::find(announced.begin(), announced.end(), "deleted:a.thumb"), announced.end());
}

// The blacklist cuts the path to the media monitors but not the library monitor's own signals, and
// the test uses those signals to know when an event has been handled.
TEST_F(LibraryMonitorTest, TheProgramsOwnWritesReachNoMediaMonitor) {
    start();
    std::vector<std::string> announced;
    monitor_->signal_file_created().connect(
        [&](const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::FileInfo> &) {
            announced.push_back("created:" + file->get_basename());
        });
    monitor_->signal_file_deleted().connect(
        [&](const Glib::RefPtr<Gio::File> &file) { announced.push_back("deleted:" + file->get_basename()); });

    auto own = Gio::File::create_for_path(path("own.thumb"));
    // Blacklisted before the first byte is written; otherwise the creation could be routed before
    // the entry exists.
    LibraryMonitor::blacklist_file(own, "test");
    auto announced_event = [&](const std::string &event) {
        return std::find(announced.begin(), announced.end(), event) != announced.end();
    };
    write_in_place(path("own.thumb"), "written by the program");
    // Waiting for the announcement gives the checks below their meaning: the event did arrive, so
    // the media monitors' silence is not just a matter of looking too early.
    ASSERT_TRUE(orvtest::pump_until([&] { return announced_event("created:own.thumb"); }));
    ASSERT_EQ(g_remove(path("own.thumb").c_str()), 0);
    ASSERT_TRUE(orvtest::pump_until([&] { return announced_event("deleted:own.thumb"); }));
    // Asks for the basename under any kind of event, so an "altered" or "completed" call would
    // fail the test as well.
    EXPECT_FALSE(photos_->monitor->saw_file("own.thumb"));
    EXPECT_FALSE(videos_->monitor->saw_file("own.thumb"));
    // The blacklist is reached through static calls and does not belong to monitor_, so the test
    // gives back the entry it made.
    LibraryMonitor::unblacklist_file(own);
}

// Blacklisting is counted per file: two entries and one release leave the file blacklisted, and
// the second release is what lets its events through again.
TEST_F(LibraryMonitorTest, AFileWrittenByTwoOverlappingWritersStaysOutUntilTheLastRelease) {
    start();
    auto shared = Gio::File::create_for_path(path("shared.thumb"));
    std::vector<std::string> announced;
    monitor_->signal_file_created().connect(
        [&](const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::FileInfo> &) {
            announced.push_back("created:" + file->get_basename());
        });
    LibraryMonitor::blacklist_file(shared, "metadata writer");
    LibraryMonitor::blacklist_file(shared, "editable watch");
    // The first writer is done and its hold time has passed.
    LibraryMonitor::unblacklist_file(shared);
    const uint64_t base = timed_queue::now_ms();
    // Moves the queue's clock 6000 ms ahead in place of a real wait. The pumping that follows
    // gives the queue the chance to act on the release before the substitute clock is taken away.
    timed_queue::set_clock([base] { return base + 6000; });
    orvtest::pump_for(std::chrono::milliseconds(100));
    timed_queue::set_clock({});
    ASSERT_TRUE(LibraryMonitor::is_blacklisted(shared));

    // The second one's write reaches no media monitor; the signal still comes.
    write_in_place(path("shared.thumb"), "written by the second writer");
    // The signal shows that the write was noticed, so the empty records below mean that the event
    // was held back.
    ASSERT_TRUE(orvtest::pump_until([&] { return !announced.empty(); }));
    EXPECT_FALSE(photos_->monitor->saw_file("shared.thumb"));
    EXPECT_FALSE(videos_->monitor->saw_file("shared.thumb"));

    // After the last release an outside change is seen again.
    LibraryMonitor::unblacklist_file(shared);
    // A release takes effect after a delay; deleting the file before it has ended would still
    // count as the program's own doing.
    ASSERT_TRUE(orvtest::finish_blacklist_releases(shared));
    ASSERT_EQ(g_remove(path("shared.thumb").c_str()), 0);
    ASSERT_TRUE(orvtest::pump_until([&] { return photos_->monitor->saw("deleted:shared.thumb"); }));
}

// Four files are entombed. One tombstone follows its file to a new name, one stays where it is,
// and two go, which leaves the count of 2 checked at the end.
TEST_F(LibraryMonitorTest, TombstonesFollowTheirFiles) {
    // The files are entombed before start(), so their creation is not among the watched events.
    entomb("removed.thumb");
    entomb("renamed-over.thumb");
    entomb("also-removed.thumb");
    entomb("deleted.thumb");
    start();
    int moves = 0;
    int deletions = 0;
    monitor_->signal_file_moved().connect([&](const Glib::RefPtr<Gio::File> &, const Glib::RefPtr<Gio::File> &,
                                              const Glib::RefPtr<Gio::FileInfo> &) { moves++; });
    monitor_->signal_file_deleted().connect([&](const Glib::RefPtr<Gio::File> &) { deletions++; });

    // Renamed: the tombstone is found under the new name.
    ASSERT_EQ(g_rename(path("removed.thumb").c_str(), path("renamed.thumb").c_str()), 0);
    // Renamed over another removed file: that file's tombstone stands, the old one goes.
    ASSERT_EQ(g_rename(path("also-removed.thumb").c_str(), path("renamed-over.thumb").c_str()), 0);
    // Deleted: nothing is left to keep out, and the tombstone goes.
    ASSERT_EQ(g_remove(path("deleted.thumb").c_str()), 0);
    // The bounds are lower limits, so extra announcements do not upset the wait. Two renames and
    // one deletion must have been handled before the tombstones are looked up.
    ASSERT_TRUE(orvtest::pump_until([&] { return moves >= 2 && deletions >= 1; }));

    EXPECT_EQ(tombstone_global->locate(file("removed.thumb")), nullptr);
    EXPECT_NE(tombstone_global->locate(file("renamed.thumb")), nullptr);
    EXPECT_NE(tombstone_global->locate(file("renamed-over.thumb")), nullptr);
    EXPECT_EQ(tombstone_global->locate(file("also-removed.thumb")), nullptr);
    EXPECT_EQ(tombstone_global->locate(file("deleted.thumb")), nullptr);
    EXPECT_EQ(tombstone_global->get_count(), 2);
}

// A new file whose checksum equals that of an offline medium becomes that medium's master. The
// three media differ in one respect each: `other` is offline with another checksum, `online` has
// the checksum but is not offline, `lost` has both.
TEST_F(LibraryMonitorTest, ACreatedCopyOfAnOfflineMasterBringsItOnline) {
    // The MD5 of the contents, from a file outside the library.
    std::string outside = orvtest::make_temp_dir("Elsewhere") + "/copy";
    // Made outside the watched folder, so that the checksum is known without a library file that
    // already has these bytes.
    Glib::file_set_contents(outside, "the master's bytes");
    std::string md5 = md5_file(Gio::File::create_for_path(outside));

    auto other = mediatest::TestMedia::create(1, path("gone/other.thumb"), ImportID(), "thumb");
    other->load_flags(mediatest::TestMedia::OFFLINE);
    other->md5 = "0123456789abcdef0123456789abcdef";
    auto online = mediatest::TestMedia::create(2, path("here.thumb"), ImportID(), "thumb");
    online->md5 = md5;
    auto lost = mediatest::TestMedia::create(3, path("gone/lost.thumb"), ImportID(), "thumb");
    lost->load_flags(mediatest::TestMedia::OFFLINE);
    lost->md5 = md5;
    // The media are in the collection before start(), so discovery already knows them.
    photos_->add(other);
    photos_->add(online);
    photos_->add(lost);
    // The online medium's file is there, so that the verification after discovery
    // keeps it online.
    write_in_place(path("here.thumb"), "the online master");
    start();
    // Only the offline media are compared: the online one with the same checksum is
    // passed over.
    photos_->monitor->candidates = {other, online, lost};

    write_in_place(path("found.thumb"), "the master's bytes");
    RecordingMonitor &monitor = *photos_->monitor;
    // The monitor is asked, not the medium: the change is read from the updates the monitor holds
    // for it.
    ASSERT_TRUE(orvtest::pump_until([&] { return !monitor.is_offline(lost); }));
    ASSERT_TRUE(monitor.get_master_file(lost));
    EXPECT_EQ(monitor.get_master_file(lost)->get_path(), path("found.thumb"));
    EXPECT_TRUE(monitor.is_offline(other));
    // Null means that no update was recorded, so the media that were passed over were not touched
    // at all.
    EXPECT_EQ(monitor.get_existing_updates(online), nullptr);
    EXPECT_EQ(monitor.get_existing_updates(other), nullptr);
}

} // namespace
