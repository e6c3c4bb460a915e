// The library monitor over a real library folder watched by inotify, the real
// catalogue and the library's photo collection filled by real imports: the
// reconciliation at start (moves while closed found by checksum, media going
// offline and online, tombstones), the photo monitor's changes and reimports, and
// the automatic import of new files. A restart is a new monitor over the same
// catalogue and folder; a restart of the library reloads the collections too.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "Config.h"
#include "ImportTestSupport.h"
#include "LibraryMonitor.h"
#include "PhotoMonitor.h"
#include "db/BackingPhotoTable.h"
#include "db/PhotoTable.h"
#include "photos/PhotoFileSniffer.h"
#include "support/MonitorFlushCheck.h"
#include "threads/Workers.h"
#include "util/Digest.h"
#include "util/File.h"

using importtest::ImportTest;
using importtest::make_dated_jpeg;

namespace {

void set_mtime(const std::string &path, time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

Glib::RefPtr<Gio::FileInfo> info_of(const std::string &path) {
    return Gio::File::create_for_path(path)->query_info(DirectoryMonitor::SUPPLIED_ATTRIBUTES);
}

// Written in place, so that the folder sees a creation and not a rename.
void write_in_place(const std::string &path, const std::string &contents) {
    FILE *out = fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(contents.data(), 1, contents.size(), out);
    fclose(out);
}

class LibraryReconcileTest : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        // The registry's own monitor is not started: the tests start theirs.
        LibraryMonitorPool::terminate();
    }
    void TearDown() override {
        stop_monitor();
        Config::get_instance()->set_auto_import_from_library(false);
        ImportTest::TearDown();
    }

    Glib::RefPtr<Gio::File> file(const std::string &name) const { return Gio::File::create_for_path(lib(name)); }

    // Imports the library's files where they lie; the photos in the given order.
    std::vector<std::shared_ptr<LibraryPhoto>> import_in_place(const std::vector<std::string> &names) {
        BatchImportJobList jobs;
        for (const std::string &name : names)
            jobs.push_back(FileImportJob::create(file(name), false));
        run(BatchImport::create(jobs, "seed"));
        std::vector<std::shared_ptr<LibraryPhoto>> photos;
        for (const std::string &name : names)
            photos.push_back(photo_of(name));
        return photos;
    }
    std::shared_ptr<LibraryPhoto> photo_of(const std::string &name) const {
        LibraryPhotoSourceCollectionState state;
        return library_photo_global->get_state_by_file(file(name), state);
    }
    std::shared_ptr<LibraryPhoto> photo_by_id(PhotoID id) const {
        if (auto photo = library_photo_global->fetch(id))
            return photo;
        for (const auto &object : library_photo_global->get_offline_bin()->get_all()) {
            auto photo = std::static_pointer_cast<LibraryPhoto>(object);
            if (photo->get_photo_id() == id)
                return photo;
        }
        return nullptr;
    }

    // A started monitor whose discovery and verification are complete and whose
    // photo monitor has written everything and has no reimport running.
    void start_monitor() {
        monitor_ = LibraryMonitor::create(Gio::File::create_for_path(library_), true, true);
        monitor_->signal_auto_update_progress().connect(
            [this](int completed, int total) { progress_.emplace_back(completed, total); });
        monitor_->start_discovery();
        ASSERT_TRUE(orvtest::pump_until([&] { return monitor_->is_reconciled(); }, std::chrono::seconds(20)));
        settle();
    }
    void settle() {
        ASSERT_TRUE(orvtest::pump_until(
            [&] {
                std::shared_ptr<PhotoMonitor> photos = photo_monitor();
                return !photos->has_pending_updates() && photos->get_master_reimports_pending() == 0 &&
                       photos->get_editable_reimports_pending() == 0;
            },
            std::chrono::seconds(20)));
    }
    void stop_monitor() {
        if (!monitor_)
            return;
        monitor_->close();
        monitor_.reset();
        progress_.clear();
        orvtest::pump_pending();
    }
    void restart_monitor() {
        stop_monitor();
        start_monitor();
    }
    // The next run: the collections are loaded again from the catalogue.
    void restart_library() {
        stop_monitor();
        start();
        LibraryMonitorPool::terminate();
    }
    std::shared_ptr<PhotoMonitor> photo_monitor() const {
        for (const auto &monitor : monitor_->get_media_monitors()) {
            if (auto photos = std::dynamic_pointer_cast<PhotoMonitor>(monitor))
                return photos;
        }
        return nullptr;
    }
    std::string photo_count() { return query("SELECT COUNT(*) FROM PhotoTable"); }
    std::string stored_filename(const std::shared_ptr<LibraryPhoto> &photo) {
        return query("SELECT filename FROM PhotoTable WHERE id = " + std::to_string(photo->get_photo_id().id));
    }
    // A started monitor with auto-import on, and files it sees as created.
    void start_auto_import(bool on = true) {
        Config::get_instance()->set_auto_import_from_library(on);
        start_monitor();
        ASSERT_EQ(monitor_->is_auto_import(), on);
    }
    // Makes the JPEG elsewhere and writes it into the library in place; waits until
    // the monitor has announced it.
    void copy_in(const std::string &name, guint32 rgb) {
        const std::string made = src("made-" + name);
        make_dated_jpeg(made, "2021:05:01 10:00:00", 40, 30, rgb);
        bool seen = false;
        sigc::connection created = monitor_->signal_file_created().connect(
            [&](const Glib::RefPtr<Gio::File> &created_file, const Glib::RefPtr<Gio::FileInfo> &) {
                if (created_file->get_basename() == name)
                    seen = true;
            });
        write_in_place(lib(name), orvtest::read_file(made));
        EXPECT_TRUE(orvtest::pump_until([&] { return seen; }));
        created.disconnect();
    }
    bool pending(const std::string &name) const { return monitor_->get_pending_imports().count(file(name)) != 0; }
    // One flush, and the import it started run to its end.
    void flush_and_import() {
        monitor_->on_flush_import_queue();
        ASSERT_TRUE(
            orvtest::pump_until([&] { return monitor_->get_imports_in_flight().empty(); }, std::chrono::seconds(30)));
        orvtest::pump_for(std::chrono::milliseconds(100));
    }

    std::shared_ptr<LibraryMonitor> monitor_;
    std::vector<std::pair<int, int>> progress_;
};

TEST_F(LibraryReconcileTest, AMasterMovedWhileClosedIsFollowedByChecksumAndAMissingOneGoesOffline) {
    make_dated_jpeg(lib("a.jpg"), "2021:05:01 10:00:00", 64, 48, 0x112233);
    make_dated_jpeg(lib("b.jpg"), "2021:05:01 11:00:00", 48, 32, 0x445566);
    auto photos = import_in_place({"a.jpg", "b.jpg"});
    ASSERT_TRUE(photos[0] && photos[1]);
    ASSERT_EQ(g_mkdir(lib("sub").c_str(), 0755), 0);
    ASSERT_EQ(g_rename(lib("a.jpg").c_str(), lib("sub/renamed.jpg").c_str()), 0);
    ASSERT_EQ(g_rename(lib("b.jpg").c_str(), src("b.jpg").c_str()), 0);

    // Auto-import on: the renamed file is still not imported.
    Config::get_instance()->set_auto_import_from_library(true);
    start_monitor();
    EXPECT_TRUE(file_equal(photos[0]->get_master_file(), file("sub/renamed.jpg")));
    EXPECT_FALSE(photos[0]->is_offline());
    EXPECT_EQ(stored_filename(photos[0]), lib("sub/renamed.jpg"));
    EXPECT_TRUE(photos[1]->is_offline());
    EXPECT_TRUE(monitor_->get_pending_imports().empty());
    EXPECT_EQ(photo_count(), "2");
    // The checksum job announced itself, then the two verifications.
    ASSERT_FALSE(progress_.empty());
    EXPECT_EQ(progress_.front(), std::make_pair(0, 1));
    EXPECT_EQ(progress_.back(), std::make_pair(2, 2));

    // Back at the next start: online again.
    ASSERT_EQ(g_rename(src("b.jpg").c_str(), lib("b.jpg").c_str()), 0);
    restart_monitor();
    EXPECT_FALSE(photos[1]->is_offline());
    EXPECT_FALSE(photos[0]->is_offline());
    EXPECT_EQ(photo_count(), "2");
}

TEST_F(LibraryReconcileTest, AnUnknownFileMatchingTwoMissingMediaGoesToTheFirst) {
    make_dated_jpeg(lib("a.jpg"), "2021:05:01 10:00:00", 64, 48, 0x112233);
    auto photos = import_in_place({"a.jpg"});
    ASSERT_TRUE(photos[0]);
    // A second row with the same file data and checksum under another name.
    std::optional<PhotoRow> row = PhotoTable::get_instance()->get_row(photos[0]->get_photo_id());
    ASSERT_TRUE(row);
    PhotoRow twin = *row;
    twin.master.filepath = lib("twin.jpg");
    ASSERT_TRUE(PhotoTable::get_instance()->add(twin).is_valid());
    // Renaming keeps the modification time: both rows match by size and time.
    ASSERT_EQ(g_rename(lib("a.jpg").c_str(), lib("found.jpg").c_str()), 0);
    restart_library();
    std::shared_ptr<LibraryPhoto> first = photo_by_id(row->photo_id);
    std::shared_ptr<LibraryPhoto> second = photo_by_id(twin.photo_id);
    ASSERT_TRUE(first && second);

    const std::string first_text = first->to_string();
    const std::string second_text = second->to_string();
    orvtest::LogCapture log;
    start_monitor();
    const bool first_got = file_equal(first->get_master_file(), file("found.jpg"));
    const bool second_got = file_equal(second->get_master_file(), file("found.jpg"));
    EXPECT_NE(first_got, second_got);
    std::shared_ptr<LibraryPhoto> winner = first_got ? first : second;
    std::shared_ptr<LibraryPhoto> loser = first_got ? second : first;
    EXPECT_FALSE(winner->is_offline());
    EXPECT_TRUE(loser->is_offline());
    // The candidates come in the collection's order: the first row first.
    EXPECT_TRUE(first_got);
    EXPECT_TRUE(log.contains("Found more than one media match for " + lib("found.jpg") + ": " + first_text + " and " +
                             second_text))
        << log.dump();
}

TEST_F(LibraryReconcileTest, AnAbsentLibraryFolderKeepsTombstonesEditablesAndEdits) {
    make_dated_jpeg(lib("a.jpg"), "2021:05:01 10:00:00", 64, 48, 0x112233);
    auto photos = import_in_place({"a.jpg"});
    ASSERT_TRUE(photos[0]);
    // An editable beside the master, and a crop.
    make_dated_jpeg(lib("a_modified.jpg"), "2021:05:01 10:00:00", 64, 48, 0x998877);
    BackingPhotoState editable_state;
    std::shared_ptr<DetectedPhotoInformation> detected;
    ASSERT_TRUE(photos[0]->query_backing_photo_state(file("a_modified.jpg"), PhotoFileSnifferOptions::GET_ALL,
                                                     editable_state, detected));
    std::optional<PhotoRow> row = PhotoTable::get_instance()->get_row(photos[0]->get_photo_id());
    ASSERT_TRUE(row);
    BackingPhotoRow backing = BackingPhotoTable::get_instance()->add(editable_state);
    PhotoTable::get_instance()->attach_editable(*row, backing.id);
    photos[0]->set_crop(Box(2, 2, 30, 20));
    // Two removed files, one of them gone from the disk.
    orvtest::write_file(lib("kept.jpg"), "kept");
    orvtest::write_file(lib("gone.jpg"), "gone");
    Tombstone::entomb_many_files({TombstonedFile::create(file("kept.jpg"), 4, std::nullopt),
                                  TombstonedFile::create(file("gone.jpg"), 4, std::nullopt)},
                                 TombstoneReason::REMOVED_BY_USER);
    ASSERT_EQ(g_remove(lib("gone.jpg").c_str()), 0);
    restart_library();
    std::shared_ptr<LibraryPhoto> photo = photo_by_id(row->photo_id);
    ASSERT_TRUE(photo && photo->has_editable());

    // The library disk is not there at this start.
    const std::string away = library_ + ".away";
    ASSERT_EQ(g_rename(library_.c_str(), away.c_str()), 0);
    start_monitor();
    orvtest::pump_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(photo->is_offline());
    EXPECT_TRUE(photo->has_editable());
    Box crop;
    EXPECT_TRUE(photo->get_crop(crop));
    EXPECT_EQ(query("SELECT COUNT(*) FROM TombstoneTable"), "2");
    EXPECT_EQ(tombstone_global->get_count(), 2);
    EXPECT_TRUE(g_file_test((away + "/a_modified.jpg").c_str(), G_FILE_TEST_EXISTS));

    // Back at the next start: online with both; only the tombstone whose file is
    // gone goes.
    ASSERT_EQ(g_rename(away.c_str(), library_.c_str()), 0);
    restart_monitor();
    EXPECT_FALSE(photo->is_offline());
    EXPECT_TRUE(photo->has_editable());
    EXPECT_TRUE(photo->get_crop(crop));
    ASSERT_TRUE(orvtest::pump_until([&] { return tombstone_global->get_count() == 1; }));
    EXPECT_TRUE(tombstone_global->matches(file("kept.jpg")));
    EXPECT_EQ(query("SELECT COUNT(*) FROM TombstoneTable"), "1");

    // An online photo whose editable is deleted still goes back to its master.
    ASSERT_EQ(g_remove(lib("a_modified.jpg").c_str()), 0);
    ASSERT_TRUE(orvtest::pump_until([&] { return !photo->has_editable(); }));
    EXPECT_FALSE(photo->get_crop(crop));
    EXPECT_FALSE(photo->is_offline());
}

TEST_F(LibraryReconcileTest, AFileMatchingAnOfflinePhotoBringsItBackAtRunTime) {
    make_dated_jpeg(lib("a.jpg"), "2021:05:01 10:00:00", 64, 48, 0x112233);
    auto photo = import_in_place({"a.jpg"})[0];
    ASSERT_TRUE(photo);
    Config::get_instance()->set_auto_import_from_library(true);
    start_monitor();
    // Taken out of the library: offline.
    ASSERT_EQ(g_rename(lib("a.jpg").c_str(), src("a.jpg").c_str()), 0);
    ASSERT_TRUE(orvtest::pump_until([&] { return photo->is_offline(); }));
    // Back under another name, with its size and time: the same photo, online,
    // and nothing imported.
    ASSERT_EQ(g_rename(src("a.jpg").c_str(), lib("back.jpg").c_str()), 0);
    ASSERT_TRUE(orvtest::pump_until([&] { return !photo->is_offline(); }));
    EXPECT_TRUE(file_equal(photo->get_master_file(), file("back.jpg")));
    // Events that came while the checksum ran may have queued the file; the flush
    // passes over it now that it is the photo's master.
    flush_and_import();
    EXPECT_EQ(photo_count(), "1");
    EXPECT_FALSE(tombstone_global->matches(file("back.jpg")));
    EXPECT_FALSE(photo->is_offline());
}

// ---- The photo monitor at run time, its events given directly ----

class PhotoMonitorTest : public LibraryReconcileTest {
protected:
    void SetUp() override {
        LibraryReconcileTest::SetUp();
        workers_ = Workers::create(2, false);
        cancellable_ = Gio::Cancellable::create();
        pm_ = PhotoMonitor::create(workers_, cancellable_);
    }
    void TearDown() override {
        pm_->close();
        cancellable_->cancel();
        orvtest::pump_for(std::chrono::milliseconds(600));
        pm_.reset();
        workers_.reset();
        LibraryReconcileTest::TearDown();
    }
    // A rewrite of the file, as an editor saves it: altered, then completed.
    void saved(const std::string &name) {
        EXPECT_TRUE(pm_->notify_file_altered(file(name)));
        EXPECT_TRUE(pm_->notify_file_alteration_completed(file(name), info_of(lib(name))));
    }
    void wait_for_jobs() {
        ASSERT_TRUE(
            orvtest::pump_until([&] { return pm_->get_master_reimports_pending() == 0; }, std::chrono::seconds(20)));
    }

    std::shared_ptr<Workers> workers_;
    Glib::RefPtr<Gio::Cancellable> cancellable_;
    std::shared_ptr<PhotoMonitor> pm_;
};

TEST_F(PhotoMonitorTest, AChangedModificationTimeAloneWritesATimestamp) {
    make_dated_jpeg(lib("a.jpg"), "2021:05:01 10:00:00");
    auto photo = import_in_place({"a.jpg"})[0];
    ASSERT_TRUE(photo);
    const int64_t before = photo->get_master_photo_state().timestamp;
    set_mtime(lib("a.jpg"), before + 1000);
    EXPECT_TRUE(pm_->notify_file_attributes_altered(file("a.jpg")));
    // Held back while the attributes are being changed.
    pm_->on_flush_pending_updates();
    EXPECT_EQ(photo->get_master_photo_state().timestamp, before);
    EXPECT_TRUE(pm_->notify_file_alteration_completed(file("a.jpg"), info_of(lib("a.jpg"))));
    pm_->on_flush_pending_updates();
    EXPECT_EQ(photo->get_master_photo_state().timestamp, before + 1000);
    EXPECT_EQ(query("SELECT timestamp FROM PhotoTable"), std::to_string(before + 1000));
    EXPECT_EQ(pm_->get_master_reimports_pending(), 0u);
}

// Whichever change leaves a photo's record with nothing to do, the next flush
// drops it, as a walk over the pending records finds; a record still waiting for
// its editable stays. Each change is the last one made, after the record had work
// of another kind.
TEST_F(PhotoMonitorTest, ARecordLeftWithNothingToDoIsDroppedByTheNextFlush) {
    make_dated_jpeg(lib("a.jpg"), "2021:05:01 10:00:00");
    auto photo = import_in_place({"a.jpg"})[0];
    ASSERT_TRUE(photo);
    const Glib::RefPtr<Gio::File> editable = file("a_modified.jpg");
    const Glib::RefPtr<Gio::FileInfo> info = info_of(lib("a.jpg"));
    struct Case {
        const char *name;
        std::function<void(PhotoUpdates &)> raise, lower;
    };
    const std::vector<Case> cases = {
        {"editable written", [](auto &u) { u.set_editable_in_alteration(true); },
         [](auto &u) { u.set_editable_in_alteration(false); }},
        {"revert withdrawn", [](auto &u) { u.set_revert_to_master(true); },
         [](auto &u) { u.set_revert_to_master(false); }},
        {"master reimport withdrawn",
         [](auto &u) {
             u.set_reimport_master(true);
             u.reset_online_offline();
         },
         [](auto &u) { u.set_reimport_master(false); }},
        {"editable reimport withdrawn", [](auto &u) { u.set_reimport_editable(true); },
         [](auto &u) { u.set_reimport_editable(false); }},
        {"editable file cleared", [&](auto &u) { u.set_editable_file(editable); },
         [](auto &u) { u.set_editable_file({}); }},
        {"editable information no longer awaited", [](auto &u) { u.set_editable_file_info_altered(true); },
         [](auto &u) { u.set_editable_file_info_altered(false); }},
        {"editable information cleared", [&](auto &u) { u.set_editable_file_info(info); },
         [](auto &u) { u.set_editable_file_info({}); }},
        {"editable being written", [](auto &) {}, [](auto &u) { u.set_editable_in_alteration(true); }},
    };
    for (const Case &one : cases) {
        SCOPED_TRACE(one.name);
        auto updates = std::dynamic_pointer_cast<PhotoUpdates>(pm_->fetch_updates(photo));
        ASSERT_TRUE(updates);
        updates->set_master_in_alteration(true);
        one.raise(*updates);
        updates->set_master_in_alteration(false);
        one.lower(*updates);
        monitortest::PendingWalk walk = monitortest::walk_pending(*pm_);
        pm_->on_flush_pending_updates();
        monitortest::expect_dropped_as_walked(*pm_, walk);
        pm_->remove_updates(photo);
    }
    EXPECT_FALSE(photo->is_offline());
}

TEST_F(PhotoMonitorTest, SavingOverAMasterReimportsItOnceAfterTheWrite) {
    make_dated_jpeg(lib("a.jpg"), "2021:05:01 10:00:00", 64, 48);
    auto photo = import_in_place({"a.jpg"})[0];
    ASSERT_TRUE(photo);
    EXPECT_TRUE(pm_->notify_file_altered(file("a.jpg")));
    pm_->on_flush_pending_updates();
    EXPECT_EQ(pm_->get_master_reimports_pending(), 0u);
    make_dated_jpeg(lib("a.jpg"), "2021:05:01 10:00:00", 80, 60, 0x00ff00);
    saved("a.jpg");
    pm_->on_flush_pending_updates();
    EXPECT_EQ(pm_->get_master_reimports_pending(), 1u);
    wait_for_jobs();
    EXPECT_EQ(photo->get_master_dimensions(), Dimensions(80, 60));
    EXPECT_EQ(photo->get_master_photo_state().filesize, info_of(lib("a.jpg"))->get_size());
    EXPECT_FALSE(photo->is_offline());
    EXPECT_EQ(pm_->get_master_reimports_pending(), 0u);
}

TEST_F(PhotoMonitorTest, TwentyFiveAlteredPhotosStartTwentyJobsThenFive) {
    std::vector<std::string> names;
    for (int i = 0; i < 25; i++) {
        names.push_back("p" + std::to_string(i) + ".jpg");
        make_dated_jpeg(lib(names.back()), "2021:05:01 10:00:00", 24, 16, 0x030303 * (i + 1));
    }
    import_in_place(names);
    for (const std::string &name : names) {
        make_dated_jpeg(lib(name), "2021:05:01 10:00:00", 32, 24, 0x123456);
        saved(name);
    }
    pm_->on_flush_pending_updates();
    EXPECT_EQ(pm_->get_master_reimports_pending(), 20u);
    int waiting = 0;
    for (const std::string &name : names) {
        auto updates = pm_->get_existing_photo_updates(photo_of(name));
        waiting += updates && updates->is_reimport_master() ? 1 : 0;
    }
    EXPECT_EQ(waiting, 5);
    // The timer's later flushes start the other five.
    ASSERT_TRUE(orvtest::pump_until([&] { return !pm_->has_pending_updates(); }, std::chrono::seconds(20)));
    wait_for_jobs();
    for (const std::string &name : names)
        EXPECT_EQ(photo_of(name)->get_master_dimensions(), Dimensions(32, 24)) << name;
}

TEST_F(PhotoMonitorTest, ARequestWhileAJobIsPendingWaitsForIt) {
    make_dated_jpeg(lib("a.jpg"), "2021:05:01 10:00:00", 64, 48);
    auto photo = import_in_place({"a.jpg"})[0];
    make_dated_jpeg(lib("a.jpg"), "2021:05:01 10:00:00", 70, 50);
    saved("a.jpg");
    pm_->on_flush_pending_updates();
    ASSERT_EQ(pm_->get_master_reimports_pending(), 1u);
    // A new request cancels the job, whose entry stays until it reports back.
    pm_->update_reimport_master(photo);
    pm_->on_flush_pending_updates();
    EXPECT_EQ(pm_->get_master_reimports_pending(), 1u);
    ASSERT_TRUE(pm_->get_existing_photo_updates(photo));
    EXPECT_TRUE(pm_->get_existing_photo_updates(photo)->is_reimport_master());
    // The timer's flush takes it once the cancelled job has reported.
    ASSERT_TRUE(orvtest::pump_until([&] { return !pm_->has_pending_updates(); }, std::chrono::seconds(20)));
    wait_for_jobs();
    EXPECT_EQ(photo->get_master_dimensions(), Dimensions(70, 50));
}

TEST_F(PhotoMonitorTest, AMasterThatCannotBeReimportedLeavesThePhotoOffline) {
    make_dated_jpeg(lib("a.jpg"), "2021:05:01 10:00:00");
    auto photo = import_in_place({"a.jpg"})[0];
    write_in_place(lib("a.jpg"), "no longer an image at all");
    saved("a.jpg");
    pm_->on_flush_pending_updates();
    wait_for_jobs();
    pm_->on_flush_pending_updates();
    EXPECT_TRUE(photo->is_offline());
}

TEST_F(PhotoMonitorTest, MovesFollowTheMasterOrMarkTheMovedPhotoOffline) {
    make_dated_jpeg(lib("a.jpg"), "2021:05:01 10:00:00", 64, 48, 0x112233);
    make_dated_jpeg(lib("b.jpg"), "2021:05:01 10:00:00", 48, 32, 0x445566);
    auto photos = import_in_place({"a.jpg", "b.jpg"});
    // Within the library: the new name is the master, online.
    ASSERT_EQ(g_rename(lib("a.jpg").c_str(), lib("c.jpg").c_str()), 0);
    EXPECT_TRUE(pm_->notify_file_moved(file("a.jpg"), file("c.jpg"), info_of(lib("c.jpg"))));
    // Before the flush the pending move already answers for the new name.
    EXPECT_TRUE(pm_->is_file_represented(file("c.jpg")));
    pm_->on_flush_pending_updates();
    EXPECT_TRUE(file_equal(photos[0]->get_master_file(), file("c.jpg")));
    EXPECT_FALSE(photos[0]->is_offline());
    // Onto another photo's master: the moved photo goes offline, the other reimports.
    ASSERT_EQ(g_rename(lib("c.jpg").c_str(), lib("b.jpg").c_str()), 0);
    EXPECT_TRUE(pm_->notify_file_moved(file("c.jpg"), file("b.jpg"), info_of(lib("b.jpg"))));
    pm_->on_flush_pending_updates();
    EXPECT_TRUE(photos[0]->is_offline());
    wait_for_jobs();
    EXPECT_EQ(photos[1]->get_master_dimensions(), Dimensions(64, 48));
    EXPECT_FALSE(pm_->notify_file_moved(file("x.jpg"), file("y.jpg"), {}));
}

TEST_F(PhotoMonitorTest, APendingMoveAnswersForTheFileItMovesToAndOnlyThatOne) {
    make_dated_jpeg(lib("a.jpg"), "2021:05:01 10:00:00", 64, 48, 0x112233);
    make_dated_jpeg(lib("b.jpg"), "2021:05:01 10:00:00", 48, 32, 0x445566);
    auto photos = import_in_place({"a.jpg", "b.jpg"});
    // Two moves of one file before any flush: the second starts from the first's
    // pending new name, and the name in between no longer answers.
    ASSERT_EQ(g_rename(lib("a.jpg").c_str(), lib("c.jpg").c_str()), 0);
    EXPECT_TRUE(pm_->notify_file_moved(file("a.jpg"), file("c.jpg"), info_of(lib("c.jpg"))));
    ASSERT_EQ(g_rename(lib("c.jpg").c_str(), lib("d.jpg").c_str()), 0);
    EXPECT_TRUE(pm_->notify_file_moved(file("c.jpg"), file("d.jpg"), info_of(lib("d.jpg"))));
    // The other photo moves too; each pending name finds its own photo.
    ASSERT_EQ(g_rename(lib("b.jpg").c_str(), lib("e.jpg").c_str()), 0);
    EXPECT_TRUE(pm_->notify_file_moved(file("b.jpg"), file("e.jpg"), info_of(lib("e.jpg"))));
    EXPECT_FALSE(pm_->is_file_represented(file("c.jpg")));
    EXPECT_TRUE(pm_->is_file_represented(file("d.jpg")));
    EXPECT_TRUE(pm_->is_file_represented(file("e.jpg")));
    ASSERT_TRUE(pm_->get_existing_photo_updates(photos[0]));
    EXPECT_TRUE(file_equal(pm_->get_existing_photo_updates(photos[0])->get_master_file(), file("d.jpg")));
    // Moving the first photo's file onto the second's pending name: the moved
    // photo loses its file and the other one is read again.
    ASSERT_EQ(g_rename(lib("d.jpg").c_str(), lib("e.jpg").c_str()), 0);
    EXPECT_TRUE(pm_->notify_file_moved(file("d.jpg"), file("e.jpg"), info_of(lib("e.jpg"))));
    EXPECT_TRUE(pm_->is_offline(photos[0]));
    EXPECT_TRUE(pm_->get_existing_photo_updates(photos[1])->is_reimport_master());
    pm_->on_flush_pending_updates();
    wait_for_jobs();
    pm_->on_flush_pending_updates();
    // The first photo keeps the last name it moved to, offline.
    EXPECT_TRUE(photos[0]->is_offline());
    EXPECT_TRUE(file_equal(photos[0]->get_master_file(), file("d.jpg")));
    EXPECT_TRUE(file_equal(photos[1]->get_master_file(), file("e.jpg")));
    EXPECT_EQ(photos[1]->get_master_dimensions(), Dimensions(64, 48));
    // Once written, the names answer from the catalogue alone.
    EXPECT_FALSE(pm_->has_pending_updates());
    EXPECT_FALSE(pm_->is_file_represented(file("c.jpg")));
    EXPECT_TRUE(pm_->is_file_represented(file("e.jpg")));
}

// ---- Automatic import ----

TEST_F(LibraryReconcileTest, ACopiedInPhotoIsImportedInPlaceOnlyWithAutoImportOn) {
    start_auto_import(false);
    copy_in("off.jpg", 0x101010);
    EXPECT_FALSE(pending("off.jpg"));
    monitor_->on_flush_import_queue();
    EXPECT_TRUE(monitor_->get_imports_in_flight().empty());

    Config::get_instance()->set_auto_import_from_library(true);
    // Turning it on queues the unrepresented file at once.
    EXPECT_TRUE(pending("off.jpg"));
    copy_in("on.jpg", 0x202020);
    EXPECT_TRUE(pending("on.jpg"));
    flush_and_import();
    ASSERT_TRUE(photo_of("on.jpg"));
    ASSERT_TRUE(photo_of("off.jpg"));
    EXPECT_EQ(stored_filename(photo_of("on.jpg")), lib("on.jpg"));
    EXPECT_EQ(photo_count(), "2");
}

TEST_F(LibraryReconcileTest, ImportsShareARollWithinTheQuietTime) {
    int64_t now = 10000;
    start_auto_import();
    monitor_->set_clock([&] { return now; });
    std::vector<std::shared_ptr<BatchImportRoll>> rolls;
    for (int i = 0; i < 3; i++) {
        const std::string name = "r" + std::to_string(i) + ".jpg";
        copy_in(name, 0x111111 * (i + 1));
        ASSERT_TRUE(pending(name));
        flush_and_import();
        ASSERT_TRUE(photo_of(name));
        rolls.push_back(monitor_->get_import_roll());
        EXPECT_EQ(photo_of(name)->get_import_id(), rolls.back()->import_id);
        now += i == 0 ? 200 : 400;
    }
    EXPECT_EQ(rolls[0], rolls[1]);
    EXPECT_NE(rolls[1], rolls[2]);
}

TEST_F(LibraryReconcileTest, ADuplicateIsEntombedAndNotQueuedAgain) {
    make_dated_jpeg(lib("a.jpg"), "2021:05:01 10:00:00", 64, 48, 0x112233);
    import_in_place({"a.jpg"});
    start_auto_import();
    write_in_place(lib("dup.jpg"), orvtest::read_file(lib("a.jpg")));
    ASSERT_TRUE(orvtest::pump_until([&] { return pending("dup.jpg"); }));
    flush_and_import();
    EXPECT_EQ(photo_count(), "1");
    std::shared_ptr<Tombstone> tombstone = tombstone_global->locate(file("dup.jpg"));
    ASSERT_TRUE(tombstone);
    EXPECT_EQ(tombstone->get_reason(), TombstoneReason::AUTO_DETECTED_DUPLICATE);
    // A later change of the file is not queued.
    bool completed = false;
    monitor_->signal_file_attributes_altered().connect([&](const Glib::RefPtr<Gio::File> &) { completed = true; });
    set_mtime(lib("dup.jpg"), 1500000000);
    ASSERT_TRUE(orvtest::pump_until([&] { return completed; }));
    EXPECT_FALSE(pending("dup.jpg"));
}

TEST_F(LibraryReconcileTest, APendingFileDeletedOrSettingTurnedOffIsNeverImported) {
    start_auto_import();
    copy_in("deleted.jpg", 0x303030);
    ASSERT_TRUE(pending("deleted.jpg"));
    ASSERT_EQ(g_remove(lib("deleted.jpg").c_str()), 0);
    ASSERT_TRUE(orvtest::pump_until([&] { return !pending("deleted.jpg"); }));

    copy_in("waiting.jpg", 0x404040);
    ASSERT_TRUE(pending("waiting.jpg"));
    Config::get_instance()->set_auto_import_from_library(false);
    EXPECT_FALSE(pending("waiting.jpg"));
    monitor_->on_flush_import_queue();
    orvtest::pump_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(monitor_->get_imports_in_flight().empty());
    EXPECT_EQ(photo_count(), "0");
}

TEST_F(LibraryReconcileTest, ARenamedTombstonedFileStaysOut) {
    orvtest::write_file(lib("x.jpg"), orvtest::read_file(make_dated_jpeg(src("x.jpg"), "2021:05:01 10:00:00")));
    Tombstone::entomb_many_files({TombstonedFile::create(file("x.jpg"), 0, std::nullopt)},
                                 TombstoneReason::REMOVED_BY_USER);
    start_auto_import();
    EXPECT_TRUE(monitor_->get_pending_imports().empty());
    ASSERT_EQ(g_rename(lib("x.jpg").c_str(), lib("y.jpg").c_str()), 0);
    ASSERT_TRUE(orvtest::pump_until([&] { return tombstone_global->matches(file("y.jpg")); }));
    EXPECT_FALSE(tombstone_global->matches(file("x.jpg")));
    EXPECT_TRUE(monitor_->get_pending_imports().empty());
    monitor_->on_flush_import_queue();
    EXPECT_EQ(photo_count(), "0");
}

// The scan after discovery walks the tombstones it listed at its start; one whose
// file is deleted meanwhile goes with the monitor's deletion event, and the scan
// passes over it when it comes to it.
TEST_F(LibraryReconcileTest, ATombstoneResurrectedWhileTheScanRunsIsPassedOver) {
    orvtest::write_file(lib("kept.jpg"), "kept");
    orvtest::write_file(lib("deleted.jpg"), "deleted");
    Tombstone::entomb_many_files({TombstonedFile::create(file("kept.jpg"), 4, std::nullopt),
                                  TombstonedFile::create(file("deleted.jpg"), 7, std::nullopt),
                                  TombstonedFile::create(file("never-there.jpg"), 1, std::nullopt)},
                                 TombstoneReason::REMOVED_BY_USER);
    monitor_ = LibraryMonitor::create(Gio::File::create_for_path(library_), true, true);
    // The scan has started and looked at its first tombstone when discovery is
    // announced; the deletion arrives before it comes to the second.
    bool deleted = false;
    monitor_->signal_discovery_completed().connect([&] {
        ASSERT_EQ(g_remove(lib("deleted.jpg").c_str()), 0);
        monitor_->internal_notify_file_deleted(file("deleted.jpg"));
        deleted = true;
    });
    monitor_->start_discovery();
    ASSERT_TRUE(orvtest::pump_until([&] { return deleted; }, std::chrono::seconds(20)));
    EXPECT_FALSE(tombstone_global->matches(file("deleted.jpg")));

    ASSERT_TRUE(orvtest::pump_until([&] { return tombstone_global->get_count() == 1; }));
    EXPECT_TRUE(tombstone_global->matches(file("kept.jpg")));
    EXPECT_EQ(query("SELECT group_concat(filepath) FROM TombstoneTable"), lib("kept.jpg"));
}

} // namespace
