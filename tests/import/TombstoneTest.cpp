// Tombstones over a real catalogue: loading, entombing, matching, moving,
// resurrecting and the scan for tombstones whose file is gone.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "DirectoryMonitor.h"
#include "ImportTestSupport.h"
#include "db/TombstoneTable.h"

using importtest::ImportTest;

namespace {

// The cases look at a tombstone from two sides: tombstone_global answers for the objects in
// memory, and query() reads the table itself, so a change that reaches only one of them fails.
class TombstoneTest : public ImportTest {
protected:
    static Glib::RefPtr<Gio::File> file(const std::string &path) { return Gio::File::create_for_path(path); }
    // Wraps one file into the list that entomb_many_files() takes. Passing std::nullopt as md5
    // gives no checksum, which the matching case sets against an empty one.
    void entomb(const std::string &path, int64_t size, const std::optional<std::string> &md5,
                TombstoneReason reason = TombstoneReason::REMOVED_BY_USER) {
        Tombstone::entomb_many_files({TombstonedFile::create(file(path), size, md5)}, reason);
    }
};

TEST_F(TombstoneTest, EntombingReplacesAFilesTombstoneAndSurvivesARestart) {
    entomb(lib("a.jpg"), 10, "aaa");
    // The same path with another size, checksum and reason, so that the surviving row tells which
    // call won.
    entomb(lib("a.jpg"), 20, std::nullopt, TombstoneReason::AUTO_DETECTED_DUPLICATE);
    EXPECT_EQ(query("SELECT COUNT(*) FROM TombstoneTable"), "1");
    // Joined by SQL into one string: 20 is the second call's size and 1 the stored number of
    // AUTO_DETECTED_DUPLICATE.
    EXPECT_EQ(query("SELECT filesize || ' ' || reason FROM TombstoneTable"), "20 1");
    EXPECT_EQ(tombstone_global->get_count(), 1);

    start();
    // Looked up only after start(), so the checks below do not rest on an object held from before
    // it.
    std::shared_ptr<Tombstone> tombstone = tombstone_global->locate(file(lib("a.jpg")));
    ASSERT_NE(tombstone, nullptr);
    EXPECT_EQ(tombstone->get_reason(), TombstoneReason::AUTO_DETECTED_DUPLICATE);
    EXPECT_EQ(tombstone->get_source_id().substr(0, 10), "tombstone-");
    EXPECT_EQ(tombstone->to_string(), "Tombstone " + lib("a.jpg"));

    tombstone_global->resurrect(tombstone);
    EXPECT_FALSE(tombstone_global->matches(file(lib("a.jpg"))));
    EXPECT_EQ(query("SELECT COUNT(*) FROM TombstoneTable"), "0");
}

TEST_F(TombstoneTest, MatchingTakesAnEmptyChecksumForNone) {
    entomb(lib("empty.jpg"), 5, "");
    entomb(lib("full.jpg"), 5, "abc");
    std::shared_ptr<Tombstone> empty = tombstone_global->locate(file(lib("empty.jpg")));
    std::shared_ptr<Tombstone> full = tombstone_global->locate(file(lib("full.jpg")));
    ASSERT_TRUE(empty && full);
    struct Case {
        // A reference, so each row must name a pointer that outlives the table, as the two locals
        // above do.
        const std::shared_ptr<Tombstone> &tombstone;
        std::string path;
        int64_t size;
        std::optional<std::string> md5;
        bool matches;
    };
    // Each refused row departs from a matching one in a single respect: the checksum, the size (6
    // against 5) or the path.
    const std::vector<Case> cases = {
        {empty, lib("empty.jpg"), 5, std::nullopt, true}, {empty, lib("empty.jpg"), 5, "", true},
        {empty, lib("empty.jpg"), 5, "abc", false},       {full, lib("full.jpg"), 5, "abc", true},
        {full, lib("full.jpg"), 5, std::nullopt, false},  {full, lib("full.jpg"), 6, "abc", false},
        {full, lib("empty.jpg"), 5, "abc", false},
    };
    for (const Case &c : cases) {
        // The size is not in the trace, so the two "abc" rows for full.jpg, sizes 5 and 6, read
        // alike in a failure.
        SCOPED_TRACE(c.path + " " + c.md5.value_or("(none)"));
        EXPECT_EQ(c.tombstone->matches(file(c.path), c.size, c.md5), c.matches);
    }
    EXPECT_FALSE(empty->get_md5().has_value());
}

TEST_F(TombstoneTest, AMovedTombstoneIsFoundUnderItsNewFile) {
    entomb(lib("old.jpg"), 1, std::nullopt);
    std::shared_ptr<Tombstone> tombstone = tombstone_global->locate(file(lib("old.jpg")));
    ASSERT_NE(tombstone, nullptr);
    tombstone->move(file(lib("new.jpg")));
    // Compares pointers: the move must keep the same object and file it under the new path, not
    // make a second one.
    EXPECT_EQ(tombstone_global->locate(file(lib("new.jpg"))), tombstone);
    EXPECT_EQ(tombstone_global->locate(file(lib("old.jpg"))), nullptr);
    EXPECT_EQ(query("SELECT filepath FROM TombstoneTable"), lib("new.jpg"));
}

TEST_F(TombstoneTest, TheScanResurrectsTombstonesWhoseFileIsGone) {
    orvtest::write_file(lib("here.jpg"), "x");
    // A regular file as the parent makes the lookup below it fail with an error other than plain
    // absence.
    orvtest::write_file(lib("plain"), "a file where a folder must be");
    entomb(lib("here.jpg"), 1, std::nullopt);
    entomb(lib("gone.jpg"), 1, std::nullopt);
    entomb(lib("plain/unreachable.jpg"), 1, std::nullopt);
    orvtest::LogCapture log;
    tombstone_global->launch_scan(nullptr, Gio::Cancellable::create());
    // The scan finishes in the main loop, so the case pumps until three tombstones become one. The
    // unreachable file's goes too, although its check failed and was logged.
    ASSERT_TRUE(orvtest::pump_until([&] { return tombstone_global->get_count() == 1; }));
    // Time for a wrong, late removal of here.jpg to show.
    orvtest::pump_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(tombstone_global->matches(file(lib("here.jpg"))));
    EXPECT_EQ(query("SELECT filepath FROM TombstoneTable"), lib("here.jpg"));
    EXPECT_EQ(log.count("Unable to check for existance of tombstoned file"), 1u) << log.dump();
    EXPECT_TRUE(log.contains(lib("plain/unreachable.jpg"))) << log.dump();

    // A cancelled scan resurrects nothing it has not seen gone.
    entomb(lib("gone2.jpg"), 1, std::nullopt);
    Glib::RefPtr<Gio::Cancellable> cancelled = Gio::Cancellable::create();
    cancelled->cancel();
    tombstone_global->launch_scan(nullptr, cancelled);
    // No change is expected that could be waited for, hence a fixed time; here.jpg and gone2.jpg
    // make the two.
    orvtest::pump_for(std::chrono::milliseconds(100));
    EXPECT_EQ(tombstone_global->get_count(), 2);
}

// A monitor that discovered a file answers for it: the scan keeps its tombstone
// although the file went after discovery (monitoring off, so nothing told the
// monitor), while the disk alone resurrects it.
TEST_F(TombstoneTest, TheScanTrustsWhatTheMonitorDiscovered) {
    orvtest::write_file(lib("seen.jpg"), "x");
    entomb(lib("seen.jpg"), 1, std::nullopt);
    std::shared_ptr<DirectoryMonitor> monitor = DirectoryMonitor::create(file(library_), true, false);
    bool completed = false;
    // Connected before discovery starts, so that its completion cannot be missed.
    monitor->signal_discovery_completed().connect([&completed] { completed = true; });
    monitor->start_discovery();
    ASSERT_TRUE(orvtest::pump_until([&] { return completed; }));
    // The case means something only if the monitor knows the file before it is deleted.
    ASSERT_TRUE(monitor->get_file_info(file(lib("seen.jpg"))));
    ASSERT_EQ(g_unlink(lib("seen.jpg").c_str()), 0);

    // The scan resurrects what it found gone all at its end: the other tombstone
    // going tells that the scan is over.
    entomb(lib("never-there.jpg"), 1, std::nullopt);
    tombstone_global->launch_scan(monitor, Gio::Cancellable::create());
    ASSERT_TRUE(orvtest::pump_until([&] { return tombstone_global->get_count() == 1; }));
    EXPECT_TRUE(tombstone_global->matches(file(lib("seen.jpg"))));

    // Without a monitor the scan has just the disk to ask, so the count falls from one to zero.
    tombstone_global->launch_scan(nullptr, Gio::Cancellable::create());
    EXPECT_TRUE(orvtest::pump_until([&] { return tombstone_global->get_count() == 0; }));
    monitor->close();
}

} // namespace
