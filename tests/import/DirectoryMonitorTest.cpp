// The directory monitor over real folders made by the test, with real GIO
// (inotify) monitors; the main loop is pumped until the awaited announcement
// arrives.
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DirectoryMonitor.h"
#include "support/TestSupport.h"
#include "util/File.h"
#include "util/Time.h"

using orvtest::LogCapture;
using orvtest::make_temp_dir;
using orvtest::pump_until;
using orvtest::write_file;

namespace {

Glib::RefPtr<Gio::File> file_at(const std::string &path) {
    return Gio::File::create_for_path(path);
}

void make_dir(const std::string &path) {
    // A failed ASSERT leaves only this helper: the test is marked as failed, but the calling case
    // goes on.
    ASSERT_EQ(g_mkdir_with_parents(path.c_str(), 0755), 0) << path;
}

// Gives the file the size of its contents and the modification time in seconds.
void write_file_at(const std::string &path, const std::string &contents, time_t seconds) {
    write_file(path, contents);
    // Set after the writing, which would otherwise replace the time with the present one. The same
    // value serves as access and modification time.
    struct utimbuf times {
        seconds, seconds
    };
    ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

// Holds one temporary root, one monitor on it and the list of what it announced, as text. A case
// arranges files, runs discovery, usually clears the list, changes the tree and then waits for or
// counts entries. Monitors kept in local variables are not known to TearDown, so their cases close
// them.
class DirectoryMonitorTest : public ::testing::Test {
protected:
    void SetUp() override { root_ = make_temp_dir("root"); }

    void TearDown() override {
        // The monitor is closed first and the main loop emptied after it, while the list its
        // handlers write to still exists.
        if (monitor_)
            monitor_->close();
        orvtest::pump_pending();
    }

    // The path below the root ("." for the root itself), else the whole path.
    std::string rel(const Glib::RefPtr<Gio::File> &file) const {
        std::string path = file->get_path();
        if (path == root_)
            return ".";
        // The slash belongs to the comparison: with the root /tmp/r, "/tmp/r/sub/b.jpg" becomes
        // "sub/b.jpg", while "/tmp/r2/b.jpg" is outside and stays whole.
        if (path.starts_with(root_ + "/"))
            return path.substr(root_.size() + 1);
        return path;
    }

    // Records every announcement of the monitor as "signal:path[>path]".
    void record(const std::shared_ptr<DirectoryMonitor> &monitor, std::vector<std::string> &events) {
        // Three makers of handlers, one for each shape of signal. The handlers keep a reference to
        // the list, so it must outlive the monitor's announcements, and they shorten paths with
        // the root_ that is set when the signal arrives.
        auto one = [this, &events](const char *name) {
            return [this, &events, name](const Glib::RefPtr<Gio::File> &file) {
                events.push_back(std::string(name) + ":" + rel(file));
            };
        };
        auto with_info = [this, &events](const char *name) {
            return [this, &events, name](const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::FileInfo> &) {
                events.push_back(std::string(name) + ":" + rel(file));
            };
        };
        auto moved = [this, &events](const char *name) {
            return [this, &events, name](const Glib::RefPtr<Gio::File> &old_file,
                                         const Glib::RefPtr<Gio::File> &new_file, const Glib::RefPtr<Gio::FileInfo> &) {
                events.push_back(std::string(name) + ":" + rel(old_file) + ">" + rel(new_file));
            };
        };
        monitor->signal_discovery_started().connect([&events] { events.push_back("discovery-started"); });
        monitor->signal_discovery_completed().connect([&events] { events.push_back("discovery-completed"); });
        // The reason is kept in the entry, so a case can compare the message too. The closed
        // signal is not recorded; a case that wants it connects its own handler.
        monitor->signal_discovery_failed().connect(
            [&events](const std::string &reason) { events.push_back("discovery-failed:" + reason); });
        monitor->signal_file_discovered().connect(with_info("file-discovered"));
        monitor->signal_directory_discovered().connect(with_info("directory-discovered"));
        monitor->signal_file_created().connect(with_info("file-created"));
        monitor->signal_directory_created().connect(with_info("directory-created"));
        monitor->signal_file_moved().connect(moved("file-moved"));
        monitor->signal_directory_moved().connect(moved("directory-moved"));
        monitor->signal_root_moved().connect(moved("root-moved"));
        monitor->signal_file_altered().connect(one("file-altered"));
        monitor->signal_file_alteration_completed().connect(with_info("file-alteration-completed"));
        monitor->signal_file_attributes_altered().connect(one("file-attributes-altered"));
        monitor->signal_file_deleted().connect(one("file-deleted"));
        monitor->signal_directory_deleted().connect(one("directory-deleted"));
        monitor->signal_root_deleted().connect(one("root-deleted"));
    }

    // Starts a monitor on the path and waits for the end of its discovery.
    std::shared_ptr<DirectoryMonitor> discover(const std::string &path, bool recurse = true, bool monitoring = true) {
        auto monitor = DirectoryMonitor::create(file_at(path), recurse, monitoring);
        // Connected before the start, so that "discovery-started" is recorded as well.
        record(monitor, events_);
        monitor->start_discovery();
        // The wait looks into events_, so the list must not still hold the end of an earlier
        // discovery, or it would return at once. EXPECT is used since the function returns a
        // value.
        EXPECT_TRUE(pump_until([&] { return has("discovery-completed"); }, std::chrono::seconds(30)));
        return monitor;
    }

    bool has(const std::string &event) const { return count(event) > 0; }
    size_t count(const std::string &event) const { return std::count(events_.begin(), events_.end(), event); }
    bool has_prefix(const std::string &prefix) const {
        return std::any_of(events_.begin(), events_.end(), [&](const std::string &e) { return e.starts_with(prefix); });
    }
    // An event that was not recorded gives the size of the list, which is larger than the index of
    // any recorded one. An order check therefore says something only together with a check that
    // both events are there.
    size_t index_of(const std::string &event) const {
        return std::find(events_.begin(), events_.end(), event) - events_.begin();
    }
    // Waits for the event, generously.
    bool await(const std::string &event) {
        // An entry recorded earlier satisfies the wait immediately; to wait for a repetition,
        // clear the list first or compare counts.
        return pump_until([&] { return has(event); }, std::chrono::seconds(30));
    }
    // Deletes a known fence file and waits for its deletion, which leaves the
    // queue after every event that arrived before it and no sooner than 500 ms.
    void fence(const std::string &name = "fence") {
        // The file has to be there before discovery, since the deletion of an unknown file is not
        // announced. One name serves once per recorded list: a second wait for it would find the
        // first entry.
        ASSERT_EQ(g_unlink((root_ + "/" + name).c_str()), 0);
        ASSERT_TRUE(await("file-deleted:" + name));
    }

    std::string root_;
    std::shared_ptr<DirectoryMonitor> monitor_;
    // Declared after monitor_ and so destroyed before it, which is why the monitor is closed in
    // TearDown and not left to its destructor.
    std::vector<std::string> events_;
};

TEST_F(DirectoryMonitorTest, DiscoveryAnnouncesEachDirectoryThenItsFiles) {
    write_file(root_ + "/a.jpg", "a");
    make_dir(root_ + "/sub/deeper");
    write_file(root_ + "/sub/b.jpg", "b");
    write_file(root_ + "/sub/deeper/c.jpg", "c");
    write_file(root_ + "/.hidden.jpg", "h");
    // Captures from before discovery, as the hidden entry shows only as a log message and not as
    // an announcement.
    LogCapture log;
    monitor_ = discover(root_);

    EXPECT_EQ(events_.front(), "discovery-started");
    EXPECT_EQ(events_[1], "directory-discovered:.");
    EXPECT_EQ(events_.back(), "discovery-completed");
    for (const char *event : {"file-discovered:a.jpg", "directory-discovered:sub", "file-discovered:sub/b.jpg",
                              "directory-discovered:sub/deeper", "file-discovered:sub/deeper/c.jpg"})
        EXPECT_EQ(count(event), 1u) << event;
    // The order within a folder is the folder itself, its files, then its subfolders: sub,
    // sub/b.jpg, sub/deeper.
    EXPECT_LT(index_of("directory-discovered:sub"), index_of("file-discovered:sub/b.jpg"));
    EXPECT_LT(index_of("file-discovered:sub/b.jpg"), index_of("directory-discovered:sub/deeper"));
    EXPECT_FALSE(has_prefix("file-discovered:.hidden"));
    EXPECT_TRUE(log.contains("Skipping hidden file/directory " + root_ + "/.hidden.jpg"));
    // Start and end, three folders with the root, and three files: eight entries, so an unexpected
    // announcement would show here.
    EXPECT_EQ(events_.size(), 8u);
    // The root counts among the known files: three folders and three files. Only the folders are
    // watched, which gives three.
    EXPECT_EQ(monitor_->get_files().size(), 6u);
    EXPECT_EQ(monitor_->get_watched_count(), 3u);
    ASSERT_TRUE(monitor_->get_file_info(file_at(root_ + "/sub/b.jpg")));
    EXPECT_EQ(monitor_->get_file_info(file_at(root_ + "/sub/b.jpg"))->get_size(), 1);
    EXPECT_TRUE(monitor_->is_in_root(file_at(root_ + "/sub/b.jpg")));
    // The root does not count as lying in itself.
    EXPECT_FALSE(monitor_->is_in_root(file_at(root_)));
}

// One tree and the complete list of announcements expected for it. The temporary path is unknown
// when the table is written, so the texts carry a placeholder.
struct DiscoveryCase {
    const char *name;
    // Prepares the tree below the case folder; gives the root to monitor.
    std::function<std::string(const std::string &)> prepare;
    // With false, subfolders are neither explored nor announced.
    bool recurse;
    std::vector<std::string> expected; // in order; "ROOT" stands for the root's path
    const char *warning;               // a warning that must be logged, or nullptr
};

TEST_F(DirectoryMonitorTest, DiscoveryTable) {
    const std::vector<DiscoveryCase> cases = {
        {"empty root",
         [](const std::string &dir) { return dir; },
         true,
         {"discovery-started", "directory-discovered:.", "discovery-completed"},
         nullptr},
        {"hidden root",
         [](const std::string &dir) {
             // The file inside would be announced if the hidden root were explored. Being ignored
             // is not a failure: the discovery still ends normally.
             make_dir(dir + "/.hidden");
             write_file(dir + "/.hidden/a.jpg", "a");
             return dir + "/.hidden";
         },
         true,
         {"discovery-started", "discovery-completed"},
         "Ignoring hidden directory"},
        {"regular file as root",
         [](const std::string &dir) {
             // A failed discovery is followed by "discovery-completed" too, so the common wait
             // below ends for this case as well.
             write_file(dir + "/plain.jpg", "a");
             return dir + "/plain.jpg";
         },
         true,
         {"discovery-started", "discovery-failed:Unable to monitor ROOT: Not a directory (G_FILE_TYPE_REGULAR)",
          "discovery-completed"},
         "discovery failed: Unable to monitor"},
        {"links",
         [](const std::string &dir) {
             // The targets lie beside the monitored tree, so they can be reached only through the
             // links. The linked folder is explored and its file named by the path through the
             // link; the link to a file is left out.
             make_dir(dir + "/tree");
             make_dir(dir + "/elsewhere");
             write_file(dir + "/elsewhere/x.jpg", "x");
             write_file(dir + "/target.jpg", "t");
             EXPECT_EQ(symlink((dir + "/elsewhere").c_str(), (dir + "/tree/linked").c_str()), 0);
             EXPECT_EQ(symlink((dir + "/target.jpg").c_str(), (dir + "/tree/file-link.jpg").c_str()), 0);
             return dir + "/tree";
         },
         true,
         {"discovery-started", "directory-discovered:.", "directory-discovered:linked", "file-discovered:linked/x.jpg",
          "discovery-completed"},
         nullptr},
        {"loop",
         [](const std::string &dir) {
             // The link leads back to the folder that holds it. It is reported in the log and not
             // announced, and the discovery still comes to its end.
             make_dir(dir + "/tree");
             EXPECT_EQ(symlink((dir + "/tree").c_str(), (dir + "/tree/loop").c_str()), 0);
             return dir + "/tree";
         },
         true,
         {"discovery-started", "directory-discovered:.", "discovery-completed"},
         "Directory loop detected at ROOT/loop, not exploring"},
        {"recursion off",
         [](const std::string &dir) {
             // Neither the subfolder nor the file in it may appear, only what lies directly in the
             // root.
             write_file(dir + "/a.jpg", "a");
             make_dir(dir + "/sub");
             write_file(dir + "/sub/b.jpg", "b");
             return dir;
         },
         false,
         {"discovery-started", "directory-discovered:.", "file-discovered:a.jpg", "discovery-completed"},
         nullptr},
    };
    for (const DiscoveryCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = make_temp_dir("case");
        std::string case_root = c.prepare(dir);
        // A list for this case alone: the wait below looks for the end of a discovery and must not
        // find that of the case before.
        std::vector<std::string> events;
        LogCapture log;
        auto monitor = DirectoryMonitor::create(file_at(case_root), c.recurse, true);
        // The handlers shorten paths by root_, so it has to be the case's own root while the
        // announcements arrive. It is put back after the monitor is closed.
        std::string saved_root = root_;
        root_ = case_root;
        record(monitor, events);
        monitor->start_discovery();
        EXPECT_TRUE(
            pump_until([&] { return std::find(events.begin(), events.end(), "discovery-completed") != events.end(); },
                       std::chrono::seconds(30)));
        std::vector<std::string> expected;
        for (std::string e : c.expected) {
            // Each text has at most one placeholder, so replacing the first is enough. The loop
            // variable is a copy, which leaves the table unchanged.
            size_t at = e.find("ROOT");
            if (at != std::string::npos)
                e.replace(at, 4, case_root);
            expected.push_back(e);
        }
        // The whole lists are compared, so a missing, additional or misplaced announcement fails
        // the case.
        EXPECT_EQ(events, expected);
        if (c.warning) {
            std::string warning = c.warning;
            size_t at = warning.find("ROOT");
            if (at != std::string::npos)
                warning.replace(at, 4, case_root);
            // The text is looked for among warnings only; the same words logged at another level
            // would not do.
            EXPECT_TRUE(log.contains(warning, G_LOG_LEVEL_WARNING)) << log.dump();
        }
        // Closed before the list that its handlers refer to goes out of scope.
        monitor->close();
        root_ = saved_root;
    }
}

TEST_F(DirectoryMonitorTest, WithoutMonitoringNothingIsWatched) {
    write_file(root_ + "/a.jpg", "a");
    std::vector<std::string> quiet;
    // The last argument turns monitoring off: the tree is explored once and then left alone. Its
    // announcements go to a list of their own, so the wait in discover() below does not mistake
    // them for those of the second monitor.
    auto unwatched = DirectoryMonitor::create(file_at(root_), true, false);
    record(unwatched, quiet);
    unwatched->start_discovery();
    ASSERT_TRUE(pump_until([&] { return quiet.back() == "discovery-completed"; }));
    EXPECT_EQ(unwatched->get_watched_count(), 0u);

    // A watching monitor on the same tree tells when the change has been reported.
    monitor_ = discover(root_);
    write_file(root_ + "/b.jpg", "b");
    ASSERT_TRUE(await("file-created:b.jpg"));
    // The new file has just been reported to the watching monitor, so the same main loop has had
    // its chance to bring an announcement here as well.
    EXPECT_EQ(quiet.back(), "discovery-completed");
    // TearDown closes only monitor_, and the list this one writes to ends with the case.
    unwatched->close();
}

TEST_F(DirectoryMonitorTest, RenameGivesOneMove) {
    write_file(root_ + "/a.jpg", "a");
    // Made before discovery, so that the monitor knows the file when fence() deletes it.
    write_file(root_ + "/fence", "f");
    monitor_ = discover(root_);
    // Removes the entries of the discovery, so the exact comparison below concerns the rename
    // alone.
    events_.clear();

    ASSERT_EQ(g_rename((root_ + "/a.jpg").c_str(), (root_ + "/b.jpg").c_str()), 0);
    ASSERT_TRUE(await("file-moved:a.jpg>b.jpg"));
    // A deletion of a.jpg still held back would leave the queue before that of the fence, so after
    // this wait the list is final.
    fence();
    EXPECT_EQ(events_, (std::vector<std::string>{"file-moved:a.jpg>b.jpg", "file-deleted:fence"}));
    // The information follows the file: the old path is forgotten, and the new one is known
    // without another discovery.
    EXPECT_FALSE(monitor_->get_file_info(file_at(root_ + "/a.jpg")));
    EXPECT_TRUE(monitor_->get_file_info(file_at(root_ + "/b.jpg")));
}

TEST_F(DirectoryMonitorTest, MoveBetweenWatchedFoldersIsNoDeletion) {
    make_dir(root_ + "/one");
    make_dir(root_ + "/two");
    write_file(root_ + "/one/a.jpg", "a");
    write_file(root_ + "/fence", "f");
    monitor_ = discover(root_);
    events_.clear();

    // The two folders have monitors of their own, yet the rename has to come out as a single move
    // and not as a deletion in one and a creation in the other.
    ASSERT_EQ(g_rename((root_ + "/one/a.jpg").c_str(), (root_ + "/two/a.jpg").c_str()), 0);
    ASSERT_TRUE(await("file-moved:one/a.jpg>two/a.jpg"));
    // The deletion that must not appear would be held back for half a second; the fence outlasts
    // it, so its absence below is settled.
    fence();
    EXPECT_EQ(count("file-moved:one/a.jpg>two/a.jpg"), 1u);
    EXPECT_FALSE(has_prefix("file-deleted:one"));
    EXPECT_TRUE(monitor_->get_file_info(file_at(root_ + "/two/a.jpg")));
}

TEST_F(DirectoryMonitorTest, CreatedHiddenFileIsAnnouncedAndFileLinkDropped) {
    write_file(root_ + "/target.jpg", "t");
    write_file(root_ + "/fence", "f");
    monitor_ = discover(root_);
    events_.clear();
    // Hidden entries are skipped only while a folder is explored.
    write_file(root_ + "/.hidden.jpg", "h");
    ASSERT_TRUE(await("file-created:.hidden.jpg"));
    // The target is a regular file inside the root, so it is the link itself that gets the
    // creation dropped.
    ASSERT_EQ(symlink((root_ + "/target.jpg").c_str(), (root_ + "/link.jpg").c_str()), 0);
    // Deleted after the link is made, so the link's creation has left the queue by the time this
    // returns.
    fence();
    EXPECT_FALSE(has("file-created:link.jpg"));
    // The link is not merely kept quiet, it is not entered among the known files either.
    EXPECT_FALSE(monitor_->get_file_info(file_at(root_ + "/link.jpg")));
}

TEST_F(DirectoryMonitorTest, HeldBackChangeStillArrives) {
    write_file(root_ + "/a.jpg", "a");
    monitor_ = discover(root_);
    events_.clear();
    // GIO passes on the first change of a file at once and holds a second one,
    // made within its rate limit while the file stays open, until a deadline:
    // nothing else happens meanwhile to wake the main loop for it.
    FILE *open_file = fopen((root_ + "/a.jpg").c_str(), "a");
    ASSERT_TRUE(open_file);
    auto append = [&](const char *text) {
        fputs(text, open_file);
        // Without the flush the text would stay in the stream's buffer until fclose, and there
        // would be no change to report in between.
        fflush(open_file);
    };
    append("b");
    // The first change must have been announced before the second is made; otherwise the two could
    // reach the monitor as one.
    ASSERT_TRUE(await("file-altered:a.jpg"));
    append("c");
    // The file is still open here, so the second announcement cannot be due to its closing.
    EXPECT_TRUE(pump_until([&] { return count("file-altered:a.jpg") >= 2; }, std::chrono::seconds(30)));
    fclose(open_file);
    // Closing the file after writing ends the alteration, which has an announcement of its own.
    ASSERT_TRUE(await("file-alteration-completed:a.jpg"));
}

TEST_F(DirectoryMonitorTest, UnmatchedDeletionWaitsHalfASecond) {
    write_file(root_ + "/a.jpg", "a");
    monitor_ = discover(root_);
    uint64_t deleted_at = 0;
    // A second handler beside the recording one, as the recorded list keeps no times.
    monitor_->signal_file_deleted().connect([&](const Glib::RefPtr<Gio::File> &) { deleted_at = now_ms(); });

    // Taken before the unlink, so the difference covers the whole time from the change on disk to
    // the announcement.
    uint64_t unlinked_at = now_ms();
    ASSERT_EQ(g_unlink((root_ + "/a.jpg").c_str()), 0);
    ASSERT_TRUE(await("file-deleted:a.jpg"));
    EXPECT_GE(deleted_at - unlinked_at, 500u);
    // By the time the deletion is announced the file is no longer among the known ones.
    EXPECT_TRUE(monitor_->get_files().count(file_at(root_ + "/a.jpg")) == 0);
}

TEST_F(DirectoryMonitorTest, FileGoneBeforeItsQueryIsDropped) {
    monitor_ = discover(root_);
    events_.clear();
    LogCapture log;
    // Both happen before the main loop hears of the creation, so its query fails.
    write_file(root_ + "/brief.jpg", "b");
    ASSERT_EQ(g_unlink((root_ + "/brief.jpg").c_str()), 0);
    // Nothing is announced for such a file, so the log message is the only sign that both events
    // have been dealt with.
    ASSERT_TRUE(pump_until([&] { return log.contains("Deleted event for unknown file " + root_ + "/brief.jpg"); },
                           std::chrono::seconds(30)));
    EXPECT_TRUE(events_.empty()) << events_.front();
}

TEST_F(DirectoryMonitorTest, EventsLeaveInArrivalOrder) {
    write_file(root_ + "/known.jpg", "k");
    monitor_ = discover(root_);
    events_.clear();
    write_file(root_ + "/new.jpg", "n");
    // Fed straight to the queue's entry point, so that the change is queued while
    // the creation's query is sure to be pending.
    monitor_->on_monitor_notification(file_at(root_ + "/new.jpg"), {}, G_FILE_MONITOR_EVENT_CREATED);
    monitor_->on_monitor_notification(file_at(root_ + "/known.jpg"), {}, G_FILE_MONITOR_EVENT_CHANGED);
    // Neither event is announced from within the call. The change needs no query of its own, but
    // it has to wait behind the creation that does.
    EXPECT_TRUE(events_.empty());
    ASSERT_TRUE(await("file-altered:known.jpg"));
    ASSERT_TRUE(has("file-created:new.jpg"));
    // Had the change overtaken the pending query, its entry would stand first.
    EXPECT_LT(index_of("file-created:new.jpg"), index_of("file-altered:known.jpg"));
}

TEST_F(DirectoryMonitorTest, DeletionAndCreationPairByIdFirst) {
    // Equal sizes and one modification second: only the file id tells them apart.
    const time_t second = 1600000000;
    // Both folders are there before discovery, so the way back leads into a folder that is already
    // watched.
    make_dir(root_ + "/from");
    make_dir(root_ + "/to");
    // Not below the monitored root, so for the monitor a file moved here is gone. A rename keeps
    // the file's id, and it works only within one file system.
    std::string outside = make_temp_dir("outside");
    const std::vector<std::string> names = {"a.raw", "b.raw", "c.raw", "d.raw"};
    for (const std::string &name : names)
        write_file_at(root_ + "/from/" + name, "same-size-" + name.substr(0, 1), second);
    monitor_ = discover(root_);
    // The ids are noted in the order of the names before anything moves, so that name and id share
    // an index.
    std::vector<std::string> ids;
    for (const std::string &name : names)
        ids.push_back(monitor_->get_file_info(file_at(root_ + "/from/" + name))->get_attribute_string("id::file"));
    std::vector<std::pair<std::string, std::string>> moves;
    monitor_->signal_file_moved().connect([&](const Glib::RefPtr<Gio::File> &old_file,
                                              const Glib::RefPtr<Gio::File> &new_file,
                                              const Glib::RefPtr<Gio::FileInfo> &info) {
        moves.emplace_back(old_file->get_basename(), new_file->get_basename());
        // The information handed over with the move must carry the id that the old path had
        // before, found through the position of its name.
        EXPECT_EQ(info->get_attribute_string("id::file"),
                  ids[std::find(names.begin(), names.end(), old_file->get_basename()) - names.begin()]);
    });
    events_.clear();

    // Out of the tree and back into another folder before the deletions are
    // released: each arrives as a deletion and a creation.
    for (const std::string &name : names)
        ASSERT_EQ(g_rename((root_ + "/from/" + name).c_str(), (outside + "/" + name).c_str()), 0);
    // No main loop turn happens between the two loops, so the monitor hears of the departures and
    // the returns together.
    for (const std::string &name : names)
        ASSERT_EQ(g_rename((outside + "/" + name).c_str(), (root_ + "/to/" + name).c_str()), 0);
    // Waits for four moves; whether they are the right ones is checked afterwards.
    ASSERT_TRUE(pump_until([&] { return moves.size() == names.size(); }, std::chrono::seconds(30)));
    // Each file came back under its own name, so a pair of different names means that two files
    // were mixed up.
    for (const auto &[from, to] : moves)
        EXPECT_EQ(from, to);
    // A deletion or creation left without a partner would be announced by itself.
    EXPECT_FALSE(has_prefix("file-deleted"));
    EXPECT_FALSE(has_prefix("file-created"));
}

TEST_F(DirectoryMonitorTest, FallbackMatchBySizeAndWholeSecond) {
    DirectoryMonitorFileInfoMap map;
    // Builds the information without any file on disk, so id, size and time can be combined
    // freely. The fraction of the second is a separate attribute and can differ while the second
    // is equal.
    auto info_of = [](const char *id, goffset size, uint64_t seconds, uint32_t usec) {
        auto info = Glib::wrap(g_file_info_new());
        info->set_attribute_string("id::file", id);
        info->set_file_type(Gio::FILE_TYPE_REGULAR);
        info->set_size(size);
        g_file_info_set_attribute_uint64(info->gobj(), G_FILE_ATTRIBUTE_TIME_MODIFIED, seconds);
        g_file_info_set_attribute_uint32(info->gobj(), G_FILE_ATTRIBUTE_TIME_MODIFIED_USEC, usec);
        return info;
    };
    // No such files exist. The map gets its information from the caller, so paths alone are
    // enough.
    auto a = file_at("/x/a"), b = file_at("/x/b");
    ASSERT_TRUE(map.update(a, info_of("1", 10, 100, 1)));
    ASSERT_TRUE(map.update(b, info_of("2", 20, 200, 1)));
    // The id wins over size and time.
    EXPECT_TRUE(file_equal(map.find_match(info_of("2", 10, 100, 1)), b));
    // An unknown id falls back to size and the whole second.
    EXPECT_TRUE(file_equal(map.find_match(info_of("9", 20, 200, 999999)), b));
    // With an unknown id both values must agree: here the size is that of b but the time is one
    // second later.
    EXPECT_FALSE(map.find_match(info_of("9", 20, 201, 0)));
    // And here the second agrees but the size is one byte larger.
    EXPECT_FALSE(map.find_match(info_of("9", 21, 200, 0)));
    // The index follows updates and removals.
    ASSERT_TRUE(map.update(b, info_of("2", 30, 300, 0)));
    // The size and time that b had before the update must no longer lead to it.
    EXPECT_FALSE(map.find_match(info_of("9", 20, 200, 0)));
    EXPECT_TRUE(file_equal(map.find_match(info_of("9", 30, 300, 0)), b));
    ASSERT_TRUE(map.remove(b));
    // After the removal neither the size and time nor, in the next line, the id may still find b.
    EXPECT_FALSE(map.find_match(info_of("9", 30, 300, 0)));
    EXPECT_FALSE(map.find_match(info_of("2", 30, 300, 0)));
    // Only a is left, untouched by what was done to b.
    EXPECT_EQ(map.size(), 1u);
}

// A folder's known children, listed from the index the map keeps by folder,
// are at every step the known files whose parent is that folder: through new
// files and folders, changed information, a new id for a path, removals by the
// path or by another path holding the same id, and a folder emptied and filled.
TEST_F(DirectoryMonitorTest, KnownChildrenFollowEveryChangeOfTheKnownFiles) {
    DirectoryMonitorFileInfoMap map;
    // Size and time are left out, since this test concerns only paths, ids and types.
    auto info_of = [](const std::string &id, Gio::FileType type) {
        auto info = Glib::wrap(g_file_info_new());
        info->set_attribute_string("id::file", id);
        info->set_file_type(type);
        return info;
    };
    const auto R = Gio::FILE_TYPE_REGULAR, D = Gio::FILE_TYPE_DIRECTORY, S = Gio::FILE_TYPE_SPECIAL;
    // The top folder is asked too, as are folders before they are known and after they are
    // removed. "/elsewhere" stays without children, and no child of another folder may show up in
    // it.
    const std::vector<std::string> folders = {"/", "/r", "/r/a", "/r/a/b", "/r/c", "/elsewhere"};
    struct Step {
        enum { UPDATE, REMOVE } op;
        std::string path, id;
        Gio::FileType type;
    };
    // An empty id stands for a removal without information, by path alone. "/r/c/elsewhere.jpg"
    // was never added, but it is removed with id 4, which belongs to "/r/c/four.jpg", so that one
    // goes. The type in a removal without an id is not used.
    const std::vector<Step> steps = {
        {Step::UPDATE, "/r", "r", D},         {Step::UPDATE, "/r/a", "a", D},
        {Step::UPDATE, "/r/one.jpg", "1", R}, {Step::UPDATE, "/r/a/two.jpg", "2", R},
        {Step::UPDATE, "/r/a/b", "b", D},     {Step::UPDATE, "/r/a/b/three.jpg", "3", R},
        {Step::UPDATE, "/r/a/pipe", "p", S},  {Step::UPDATE, "/r/one.jpg", "1", R},
        {Step::UPDATE, "/r/one.jpg", "1b", R}, {Step::UPDATE, "/r/c", "c", D},
        {Step::UPDATE, "/r/c/four.jpg", "4", R}, {Step::REMOVE, "/r/a/two.jpg", "", R},
        {Step::REMOVE, "/r/c/elsewhere.jpg", "4", R}, {Step::UPDATE, "/r/c/five.jpg", "5", R},
        {Step::REMOVE, "/r/a/b/three.jpg", "", R}, {Step::REMOVE, "/r/a/b", "", R},
        {Step::UPDATE, "/r/a/b", "b2", D},    {Step::UPDATE, "/r/a/b/six.jpg", "6", R},
        {Step::REMOVE, "/r/one.jpg", "", R},  {Step::REMOVE, "/r/missing.jpg", "", R},
        {Step::UPDATE, "/top.jpg", "t", R},   {Step::UPDATE, "/", "root", D},
        {Step::REMOVE, "/top.jpg", "", R},
    };
    // Sorted, because the order in which children are listed is not part of what is checked.
    auto names = [](const FileList &list) {
        std::vector<std::string> out;
        for (const auto &file : list)
            out.push_back(file->get_path());
        std::sort(out.begin(), out.end());
        return out;
    };
    for (size_t i = 0; i < steps.size(); i++) {
        const Step &step = steps[i];
        if (step.op == Step::UPDATE)
            map.update(file_at(step.path), info_of(step.id, step.type));
        else
            map.remove(file_at(step.path), step.id.empty() ? Glib::RefPtr<Gio::FileInfo>() : info_of(step.id, step.type));
        // The folders are asked after each single step, not only the one that changed, so an entry
        // left behind under another folder is found where it arises.
        for (const std::string &folder : folders) {
            FileList files, dirs, want_files, want_dirs, unsupported;
            int count = map.get_children(file_at(folder), files, dirs);
            // The expected children are worked out the slow way, from the parent of each known
            // file, without the index under test.
            for (const auto &known : map.get_all()) {
                auto parent = known->get_parent();
                // The top folder has no parent and so is nobody's child, even once it is known
                // itself.
                if (!parent || parent->get_path() != folder)
                    continue;
                const auto type = map.get_info(known)->get_file_type();
                (type == R ? want_files : type == D ? want_dirs : unsupported).push_back(known);
            }
            EXPECT_EQ(names(files), names(want_files)) << "step " << i << " in " << folder;
            EXPECT_EQ(names(dirs), names(want_dirs)) << "step " << i << " in " << folder;
            // The pipe in "/r/a" is neither file nor folder: it is missing from both lists and
            // must not be counted either.
            EXPECT_EQ(count, static_cast<int>(files.size() + dirs.size())) << "step " << i << " in " << folder;
        }
    }
}

TEST_F(DirectoryMonitorTest, TreeMovedOutIsDeletedBottomUpAndUnwatched) {
    make_dir(root_ + "/tree/sub");
    write_file(root_ + "/tree/one.jpg", "1");
    write_file(root_ + "/tree/two.jpg", "2");
    write_file(root_ + "/tree/sub/three.jpg", "3");
    std::string outside = make_temp_dir("outside");
    monitor_ = discover(root_);
    // The root, tree and tree/sub. This is the number that has to shrink once the tree is gone.
    ASSERT_EQ(monitor_->get_watched_count(), 3u);
    events_.clear();

    // The new place is not monitored, so no creation can turn the departure into a move.
    ASSERT_EQ(g_rename((root_ + "/tree").c_str(), (outside + "/tree").c_str()), 0);
    ASSERT_TRUE(await("directory-deleted:tree"));
    // Each folder after its contents; the deleted folder last.
    std::vector<std::string> deletions;
    // Picks out the deletions, so that other announcements do not disturb the positions checked
    // below.
    for (const std::string &e : events_)
        if (e.starts_with("file-deleted") || e.starts_with("directory-deleted"))
            deletions.push_back(e);
    // Three files and two folders. Positions 2 and 3 belong to one.jpg and two.jpg, whose order is
    // left open.
    ASSERT_EQ(deletions.size(), 5u) << testing::PrintToString(events_);
    EXPECT_EQ(deletions[0], "file-deleted:tree/sub/three.jpg");
    EXPECT_EQ(deletions[1], "directory-deleted:tree/sub");
    EXPECT_EQ(deletions[4], "directory-deleted:tree");
    // Only the root is still watched and, in the next line, still known; a watch kept on the tree
    // would go on reporting from outside.
    EXPECT_EQ(monitor_->get_watched_count(), 1u);
    EXPECT_EQ(monitor_->get_files().size(), 1u);

    // Back under another name: explored again and watched afresh.
    events_.clear();
    // The system reports only the folder itself, so its contents have to be found by exploring it.
    // The wait is for the deepest file.
    ASSERT_EQ(g_rename((outside + "/tree").c_str(), (root_ + "/back").c_str()), 0);
    ASSERT_TRUE(await("file-created:back/sub/three.jpg"));
    EXPECT_TRUE(has("directory-created:back"));
    EXPECT_TRUE(has("directory-created:back/sub"));
    EXPECT_EQ(monitor_->get_watched_count(), 3u);
    // Shows that the watch on the inner folder works at its new path, which the count alone would
    // not tell.
    write_file(root_ + "/back/sub/four.jpg", "4");
    ASSERT_TRUE(await("file-created:back/sub/four.jpg"));
}

// A renamed folder's own monitor reports it deleted half a second after the
// rename, which a large folder's move (one file per turn) outlasts: the report
// then deletes none of the files that are moving, and the move hands on them all.
TEST_F(DirectoryMonitorTest, AFolderReportedGoneWhileItsMoveIsHandedOnStaysMoved) {
    make_dir(root_ + "/tree/sub");
    // Several files on two levels, so that the move needs more than one turn and the deletion can
    // fall in its midst.
    const std::vector<std::string> names = {"one.jpg", "two.jpg", "three.jpg", "sub/four.jpg", "sub/five.jpg"};
    for (const std::string &name : names)
        write_file(root_ + "/tree/" + name, name);
    // Without platform monitors, the events below are the only ones.
    monitor_ = discover(root_, true, false);
    events_.clear();
    auto tree = file_at(root_ + "/tree"), moved = file_at(root_ + "/moved");
    // Fetched before the rename, while the old path is known. It serves as old and new information
    // alike, as the rename does not change what the folder is.
    auto info = monitor_->get_file_info(tree);
    ASSERT_TRUE(info);
    ASSERT_EQ(g_rename((root_ + "/tree").c_str(), (root_ + "/moved").c_str()), 0);
    monitor_->internal_notify_directory_moved(tree, info, moved, info);
    // Given before the main loop has turned, so the move has only begun when the folder is
    // reported as gone.
    monitor_->internal_notify_directory_deleted(tree);
    ASSERT_TRUE(await("directory-moved:tree>moved"));
    // Whatever walk is left runs in idle turns.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_FALSE(has_prefix("file-deleted")) << testing::PrintToString(events_);
    EXPECT_FALSE(has_prefix("directory-deleted")) << testing::PrintToString(events_);
    for (const std::string &name : names) {
        // For "sub/four.jpg" the entry is "file-moved:tree/sub/four.jpg>moved/sub/four.jpg". In
        // the lines after it, the file must be known under the new path and forgotten under the
        // old.
        EXPECT_TRUE(has("file-moved:tree/" + name + ">moved/" + name)) << name;
        EXPECT_TRUE(monitor_->get_file_info(file_at(root_ + "/moved/" + name))) << name;
        EXPECT_FALSE(monitor_->get_file_info(file_at(root_ + "/tree/" + name))) << name;
    }
}

TEST_F(DirectoryMonitorTest, RootMoveAndRootDeletion) {
    // The watched folder gets a parent of its own, so it can be renamed within it. It does not lie
    // below root_, which is why the recorded paths in this test are complete ones.
    std::string parent = make_temp_dir("parent");
    std::string watched = parent + "/watched";
    make_dir(watched);
    write_file(watched + "/a.jpg", "a");
    std::vector<std::string> events;
    auto monitor = DirectoryMonitor::create(file_at(watched), true, true);
    record(monitor, events);
    monitor->start_discovery();
    ASSERT_TRUE(pump_until([&] { return !events.empty() && events.back() == "discovery-completed"; }));

    // The root's own deletion reaches the monitor as an event of the root.
    auto root_file = file_at(watched);
    auto renamed = file_at(parent + "/renamed");
    // Queried before the rename, since afterwards nothing is left at the old path.
    auto info = root_file->query_info(DirectoryMonitor::SUPPLIED_ATTRIBUTES);
    ASSERT_EQ(g_rename(watched.c_str(), (parent + "/renamed").c_str()), 0);
    // The parent is not watched, so the move is handed to the monitor directly.
    monitor->internal_notify_directory_moved(root_file, monitor->get_file_info(root_file), renamed, info);
    ASSERT_TRUE(pump_until([&] { return !events.empty() && events.back().starts_with("root-moved"); }));
    // The monitor goes on with the new place as its root, and its files are known there.
    EXPECT_TRUE(file_equal(monitor->get_root(), renamed));
    EXPECT_TRUE(monitor->get_file_info(file_at(parent + "/renamed/a.jpg")));
    // The position equals the size of the list if the entry is missing, which the check below
    // tells apart from a found one.
    size_t moved =
        std::find(events.begin(), events.end(), "file-moved:" + watched + "/a.jpg>" + parent + "/renamed/a.jpg") -
        events.begin();
    EXPECT_LT(moved, events.size());

    // The folder is still on disk; only the notice of its deletion is given, and the monitor acts
    // on that.
    monitor->internal_notify_directory_deleted(renamed);
    ASSERT_TRUE(pump_until([&] { return events.back() == "root-deleted:" + parent + "/renamed"; }));
    EXPECT_EQ(monitor->get_watched_count(), 0u);
    // The monitor and its list are both local, so it is closed here.
    monitor->close();
}

// More folders than discovery explores at once or reads ahead, over three
// levels: each folder and file is announced once, a folder before its files, and
// a folder's files before its subfolders.
TEST_F(DirectoryMonitorTest, AWideAndDeepTreeIsAnnouncedOnceInFolderOrder) {
    std::vector<std::string> dirs, files;
    // Filled while the tree is built, so that the expected order comes from the test's own plan
    // and not from reading the disk.
    std::vector<std::pair<std::string, std::string>> parent_of; // (child, folder)
    for (int d = 0; d < 24; d++) {
        const std::string dir = "d" + std::to_string(d);
        dirs.push_back(dir);
        for (int s = 0; s < 2; s++) {
            const std::string sub = dir + "/s" + std::to_string(s);
            // Creates the folder d as well, since missing parents are made along with it.
            make_dir(root_ + "/" + sub);
            dirs.push_back(sub);
            parent_of.emplace_back(sub, dir);
            for (int f = 0; f < 2; f++) {
                const std::string file = sub + "/f" + std::to_string(f) + ".jpg";
                write_file(root_ + "/" + file, file);
                files.push_back(file);
                parent_of.emplace_back(file, sub);
            }
        }
        for (int f = 0; f < 3; f++) {
            const std::string file = dir + "/g" + std::to_string(f) + ".jpg";
            write_file(root_ + "/" + file, file);
            files.push_back(file);
            parent_of.emplace_back(file, dir);
        }
    }
    monitor_ = discover(root_);

    // The counts come before the order checks, which mean something only when both announcements
    // exist.
    for (const std::string &dir : dirs)
        EXPECT_EQ(count("directory-discovered:" + dir), 1u) << dir;
    for (const std::string &file : files)
        EXPECT_EQ(count("file-discovered:" + file), 1u) << file;
    // 24 folders with 2 subfolders each make 72, and 24 times 4 + 3 files make 168. With start,
    // end and the root that is 243 entries.
    EXPECT_EQ(events_.size(), 3 + dirs.size() + files.size());
    EXPECT_EQ(events_.back(), "discovery-completed");
    for (const auto &[child, dir] : parent_of) {
        const bool is_file = child.ends_with(".jpg");
        const size_t at = index_of((is_file ? "file-discovered:" : "directory-discovered:") + child);
        EXPECT_LT(index_of("directory-discovered:" + dir), at) << child;
        // A file has nothing further to compare; what follows concerns subfolders only.
        if (is_file)
            continue;
        // Every file of the parent comes before its subfolders.
        for (const auto &[other, other_dir] : parent_of) {
            // Compares only with files lying directly in the same folder: d3/s1 must come after
            // d3/g0.jpg, while files of other folders may come at any time.
            if (other_dir == dir && other.ends_with(".jpg")) {
                EXPECT_LT(index_of("file-discovered:" + other), at) << other << " before " << child;
            }
        }
    }
    // The root is known and watched too, so it is added to both numbers: 241 known files and 73
    // watched folders.
    EXPECT_EQ(monitor_->get_files().size(), 1 + dirs.size() + files.size());
    EXPECT_EQ(monitor_->get_watched_count(), 1 + dirs.size());
}

// Folders that change once discovery has started reading ahead are announced
// as they are when their turn comes: a deleted folder not at all, a new file
// and not a deleted one.
TEST_F(DirectoryMonitorTest, FoldersChangedDuringDiscoveryAreAnnouncedAsTheyAre) {
    for (int d = 0; d < 8; d++) {
        make_dir(root_ + "/d" + std::to_string(d));
        write_file(root_ + "/d" + std::to_string(d) + "/a.jpg", "a");
    }
    write_file(root_ + "/first.jpg", "1");
    // Not done through discover(), because the handler below must be connected before the start.
    monitor_ = DirectoryMonitor::create(file_at(root_), true, true);
    record(monitor_, events_);
    // Once the root's entries are read, its subfolders are read ahead.
    monitor_->signal_directory_discovered().connect(
        [this](const Glib::RefPtr<Gio::File> &dir, const Glib::RefPtr<Gio::FileInfo> &) {
            // The changes are made once, at the announcement of the root; the later folders pass
            // through unchanged.
            if (rel(dir) != ".")
                return;
            // Folders 0, 2, 4 and 6 have a.jpg replaced by b.jpg, 1, 3 and 5 stay as they are, and
            // 7 disappears.
            for (int d = 0; d < 8; d += 2) {
                const std::string folder = root_ + "/d" + std::to_string(d);
                ASSERT_EQ(g_unlink((folder + "/a.jpg").c_str()), 0);
                write_file(folder + "/b.jpg", "b");
            }
            // The file goes first, as only an empty folder can be removed.
            ASSERT_EQ(g_unlink((root_ + "/d7/a.jpg").c_str()), 0);
            ASSERT_EQ(g_rmdir((root_ + "/d7").c_str()), 0);
        });
    LogCapture log;
    monitor_->start_discovery();
    ASSERT_TRUE(await("discovery-completed"));
    for (int d = 0; d < 7; d++) {
        const std::string dir = "d" + std::to_string(d);
        EXPECT_EQ(count("directory-discovered:" + dir), 1u) << dir;
        // For d2 this expects no a.jpg and one b.jpg, for d3 the reverse. An entry read ahead and
        // announced unchanged would fail on the even folders.
        EXPECT_EQ(count("file-discovered:" + dir + "/a.jpg"), d % 2 == 0 ? 0u : 1u) << dir;
        EXPECT_EQ(count("file-discovered:" + dir + "/b.jpg"), d % 2 == 0 ? 1u : 0u) << dir;
    }
    EXPECT_FALSE(has_prefix("directory-discovered:d7"));
    EXPECT_FALSE(has_prefix("file-discovered:d7"));
    // The vanished folder leaves a trace in the log only, and the discovery completes without it.
    EXPECT_TRUE(log.contains("Aborted directory traversal of " + root_ + "/d7"));
}

// A closed monitor announces nothing more, not even the end of its discovery:
// whoever listened may be gone.
TEST_F(DirectoryMonitorTest, FolderReadAfterCloseIsAbortedAndNotAnnounced) {
    write_file(root_ + "/a.jpg", "a");
    make_dir(root_ + "/sub");
    write_file(root_ + "/sub/b.jpg", "b");
    monitor_ = DirectoryMonitor::create(file_at(root_), true, true);
    record(monitor_, events_);
    // Once the root is announced its subfolder is still to be read, with the
    // token that close cancels.
    monitor_->signal_directory_discovered().connect(
        [this](const Glib::RefPtr<Gio::File> &dir, const Glib::RefPtr<Gio::FileInfo> &) {
            // Closes the monitor from within its own announcement, while the discovery is still
            // under way.
            if (rel(dir) == ".")
                monitor_->close();
        });
    LogCapture log;
    monitor_->start_discovery();
    // The end of the discovery is not announced after a close, so the log message is what can be
    // waited for.
    ASSERT_TRUE(pump_until([&] { return log.contains("Aborted directory traversal of " + root_ + "/sub"); }));
    // Gives late announcements their chance to arrive before the list is compared.
    orvtest::pump_pending();
    // Not even a.jpg appears, although it lies directly in the root that had already been
    // announced.
    EXPECT_EQ(events_, (std::vector<std::string>{"discovery-started", "directory-discovered:."}));
}

TEST_F(DirectoryMonitorTest, CloseStopsEverything) {
    write_file(root_ + "/a.jpg", "a");
    monitor_ = discover(root_);
    bool closed = false;
    monitor_->signal_closed().connect([&] { closed = true; });
    monitor_->close();
    // No main loop turn lies between the close and this check, so the signal has to be sent within
    // close itself.
    EXPECT_TRUE(closed);
    EXPECT_EQ(monitor_->get_watched_count(), 0u);
    // Closing ends the watching but keeps what is known: the root and a.jpg.
    EXPECT_EQ(monitor_->get_files().size(), 2u);
    // Drops the fixture's pointer to the closed monitor, so TearDown does not close it a second
    // time.
    monitor_.reset();
}

} // namespace
