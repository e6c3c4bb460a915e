// Media source collections over a real catalogue: the indexes by import run, flag
// and master file, the trash can and the offline bin, batches inside transaction
// levels, and removing media from the library with or without their files.
#include <gtest/gtest.h>

#include <filesystem>
#include <list>

#include "AppDirs.h"
#include "MediaDataRepresentation.h"
#include "db/CatalogueTestSupport.h"
#include "db/TombstoneTable.h"
#include "support/TestMedia.h"
#include "support/TestSupport.h"

namespace {

using mediatest::TestMedia;
using mediatest::TestMediaCollection;
namespace fs = std::filesystem;

// A null list reads "none" and an empty one reads "", so an event text tells a side that was not
// passed from one passed with nothing in it. The ids are sorted, so a batch of 3, 1, 2 gives
// "1,2,3" and expectations do not depend on the order within a batch. The cast to DataSource is
// unchecked, so the list must hold nothing else.
std::string names(const DataObjectList *list) {
    if (list == nullptr)
        return "none";
    std::vector<int64_t> ids;
    for (const auto &object : *list)
        ids.push_back(std::static_pointer_cast<DataSource>(object)->get_instance_id());
    std::sort(ids.begin(), ids.end());
    std::string text;
    for (int64_t id : ids)
        text += (text.empty() ? "" : ",") + std::to_string(id);
    return text;
}

// Copies into a DataObjectList so that both overloads share one format. The pointer handed on is
// to a local and is never null, so an empty list gives "" here and not "none".
std::string names(const MediaSourceList &list) {
    DataObjectList objects(list.begin(), list.end());
    return names(&objects);
}

// A collection of media over real files in a library folder, with every signal
// recorded in order.
class MediaCollectionTest : public dbtest::CatalogueTest {
protected:
    // The import folder is set before the collection is made, and every handler is connected
    // before a medium exists, so events_ misses nothing from the first import on.
    void SetUp() override {
        CatalogueTest::SetUp();
        library_ = orvtest::make_temp_dir("Pictures");
        AppDirs::set_import_dir(library_);
        collection_ = TestMediaCollection::create();
        // Builds a handler for one of the signals that report an added and a removed side. The
        // name is captured by copy, because the parameter is gone by the time a signal arrives.
        // Losing 1 and 2 with nothing added is recorded as "contents-altered(none; 1,2)".
        auto record_tank = [this](std::string name) {
            return [this, name](const DataObjectList *added, const DataObjectList *removed) {
                events_.push_back(name + "(" + names(added) + "; " + names(removed) + ")");
            };
        };
        collection_->signal_items_added().connect(
            [this](const DataObjectList &added) { events_.push_back("items-added(" + names(&added) + ")"); });
        collection_->signal_contents_altered().connect(record_tank("contents-altered"));
        collection_->signal_items_relinked().connect(
            [this](const DataObjectList &list) { events_.push_back("items-relinked(" + names(&list) + ")"); });
        collection_->signal_trashcan_contents_altered().connect(record_tank("trashcan-contents-altered"));
        collection_->signal_offline_contents_altered().connect(record_tank("offline-contents-altered"));
        collection_->signal_import_roll_altered().connect([this] { events_.push_back("import-roll-altered"); });
        collection_->signal_flagged_contents_altered().connect(
            [this] { events_.push_back("flagged-contents-altered"); });
        collection_->signal_media_import_starting().connect(
            [this](const MediaSourceList &media) { events_.push_back("media-import-starting(" + names(media) + ")"); });
        collection_->signal_media_import_completed().connect([this](const MediaSourceList &media) {
            events_.push_back("media-import-completed(" + names(media) + ")");
        });
        collection_->signal_master_file_replaced().connect([this](const std::shared_ptr<MediaSource> &media,
                                                                  const Glib::RefPtr<Gio::File> &,
                                                                  const Glib::RefPtr<Gio::File> &new_file) {
            events_.push_back("master-file-replaced(" + std::to_string(media->get_instance_id()) + " " +
                              new_file->get_basename() + ")");
        });
    }

    // A media item whose file exists in the library folder.
    std::shared_ptr<TestMedia> media(int64_t id, ImportID import_id = ImportID()) {
        // The path follows from the id, so id 2 lies at library_ + "/2.video"; tests rebuild that
        // path themselves to look a medium up. Asking for the same id again rewrites the same
        // file.
        std::string path = library_ + "/" + std::to_string(id) + ".video";
        orvtest::write_file(path, "video " + std::to_string(id));
        return TestMedia::create(id, path, import_id);
    }
    // Imports the media as one batch and then empties events_, so a test sees just the signals it
    // causes itself. Signals recorded before the call are dropped as well. The result keeps the
    // order of the ids given: after add({2, 3}), index 0 is medium 2.
    std::vector<std::shared_ptr<TestMedia>> add(std::initializer_list<int64_t> ids, ImportID import_id = ImportID()) {
        std::vector<std::shared_ptr<TestMedia>> list;
        MediaSourceList sources;
        for (int64_t id : ids) {
            list.push_back(media(id, import_id));
            sources.push_back(list.back());
        }
        collection_->import_many(sources);
        events_.clear();
        return list;
    }
    std::shared_ptr<TransactionController> controller() { return collection_->get_transaction_controller(); }

    std::string library_;
    std::shared_ptr<TestMediaCollection> collection_;
    // Tests compare the whole vector, so a signal that is extra, missing or out of order fails
    // them. Clear it before the step under test.
    std::vector<std::string> events_;
};

TEST_F(MediaCollectionTest, ImportRunsAndFlagsAreIndexedBeforeTheContentsChange) {
    const ImportID run(1700000000);
    MediaSourceList imported;
    for (int64_t id : {1, 2, 3})
        imported.push_back(media(id, run));
    // A default ImportID means no run: this medium joins the collection but must not add an entry
    // to the run ids checked below.
    auto no_run = media(4);
    // Flagged before the import, so the flagged signal expected below comes from the import itself
    // and not from a later change of the flag.
    no_run->mark_flagged();
    imported.push_back(no_run);

    collection_->import_many(imported);
    // The order matters to listeners: by the time contents-altered arrives, the runs and the
    // flagged set have already announced their change, so a handler can query both indexes. The
    // starting and completed signals enclose the whole batch.
    EXPECT_EQ(events_,
              (std::vector<std::string>{"media-import-starting(1,2,3,4)", "items-added(1,2,3,4)", "import-roll-altered",
                                        "flagged-contents-altered", "contents-altered(1,2,3,4; none)",
                                        "media-import-completed(1,2,3,4)"}));
    EXPECT_EQ(collection_->get_import_roll_ids(), (ImportIDSet{run}));
    EXPECT_EQ(names(collection_->get_import_roll(run)), "1,2,3");
    EXPECT_EQ(collection_->get_last_import_id(), run);
    // A run nobody joined gives an empty list, not a failure.
    EXPECT_TRUE(collection_->get_import_roll(ImportID(5)).empty());
    EXPECT_EQ(collection_->get_flagged(), (std::unordered_set<std::shared_ptr<MediaSource>>{no_run}));
    // The File is made afresh from the path, so the lookup has to match equal files and not the
    // same File object.
    EXPECT_EQ(collection_->fetch_by_master_file(Gio::File::create_for_path(library_ + "/2.video")), imported[1]);
}

TEST_F(MediaCollectionTest, TheLastMediaOfARunTakesTheRunAlong) {
    const ImportID older(1600000000);
    const ImportID newer(1700000000);
    auto old_ones = add({1}, older);
    auto new_ones = add({2, 3}, newer);
    EXPECT_EQ(collection_->get_last_import_id(), newer);

    // Medium 3 is still in the newer run after this, so the run stays the last import. Trashing 3
    // as well empties the run, and the last import falls back to the older one.
    new_ones[0]->trash();
    EXPECT_EQ(collection_->get_last_import_id(), newer);
    new_ones[1]->trash();
    EXPECT_EQ(collection_->get_import_roll_ids(), (ImportIDSet{older}));
    EXPECT_EQ(collection_->get_last_import_id(), older);
    // Going offline counts as leaving a run just as trashing does. With both runs empty there is
    // no last import, which is nullopt and not a default ImportID.
    old_ones[0]->mark_offline();
    EXPECT_EQ(collection_->get_last_import_id(), std::nullopt);
    // Back from the trash, back in the run.
    new_ones[0]->untrash();
    EXPECT_EQ(collection_->get_last_import_id(), newer);
    EXPECT_EQ(names(collection_->get_import_roll(newer)), "2");
}

// A run lists its members in the order they joined, through many leaves (the
// list closes up its holes on the way) and returns (at the end), as a plain list
// of the run keeps them; the run goes with its last member and comes back with
// the next.
TEST_F(MediaCollectionTest, ARunKeepsItsMembersInJoiningOrderThroughLeavesAndReturns) {
    const ImportID run(1650000000);
    constexpr int COUNT = 64;
    std::vector<std::shared_ptr<TestMedia>> all;
    MediaSourceList sources;
    // 37 and 64 share no factor, so each id from 1 to 64 turns up once. The first three are 1, 38
    // and 11.
    for (int k = 0; k < COUNT; k++) {
        // The ids out of order, so that no order by id passes for the joining order.
        all.push_back(media((k * 37) % COUNT + 1, run));
        sources.push_back(all.back());
    }
    collection_->import_many(sources);
    std::list<std::shared_ptr<MediaSource>> expected(sources.begin(), sources.end());
    // Unlike names(), this keeps the order it is given, since the order is what is being tested.
    // The parameter is generic so that the collection's own list and the std::list model can both
    // be printed.
    auto in_order = [](const auto &list) {
        std::string text;
        for (const auto &media : list)
            text += std::to_string(media->get_instance_id()) + " ";
        return text;
    };
    ASSERT_EQ(in_order(collection_->get_import_roll(run)), in_order(expected));

    // 29 shares no factor with 64, so each medium comes round once in 64 steps, four times in all,
    // and always with the same step % 4. Those at index 3, 7, 11 and so on stay in the run
    // throughout; the others go out, back, out and back again over the four passes.
    for (int step = 0; step < 4 * COUNT; step++) {
        SCOPED_TRACE(step);
        // Three of four steps send a member to the trash, the fourth brings one back.
        const std::shared_ptr<TestMedia> &medium = all[(step * 29) % COUNT];
        // A medium found in the trash is brought back whatever the step number is. The model
        // removes it from its place and later appends it, because a return counts as joining anew
        // and does not recover the old position.
        if (!medium->is_trashed() && step % 4 != 3) {
            medium->trash();
            expected.remove(medium);
        } else if (medium->is_trashed()) {
            medium->untrash();
            expected.push_back(medium);
        }
        // Compared after each step, so a failure points at the leave or return that broke the
        // order. ASSERT stops there, as later steps would only repeat the mismatch.
        ASSERT_EQ(in_order(collection_->get_import_roll(run)), in_order(expected));
    }

    for (const std::shared_ptr<TestMedia> &medium : all)
        if (!medium->is_trashed())
            medium->trash();
    EXPECT_TRUE(collection_->get_import_roll_ids().empty());
    EXPECT_TRUE(collection_->get_import_roll(run).empty());
    // Index 5 returns before index 2, which is the reverse of the import order. The run must
    // therefore read 58 and then 11, following the returns and not the earlier membership.
    all[5]->untrash();
    all[2]->untrash();
    EXPECT_EQ(collection_->get_import_roll_ids(), (ImportIDSet{run}));
    EXPECT_EQ(in_order(collection_->get_import_roll(run)),
              std::to_string(all[5]->get_instance_id()) + " " + std::to_string(all[2]->get_instance_id()) + " ");
}

TEST_F(MediaCollectionTest, MediaTrashedInOneLevelReachTheTrashCanAtTheCommit) {
    auto list = add({1, 2, 3});
    // Started after add(), so the statements of the import are not counted, and the single BEGIN
    // and COMMIT expected below belong to the level opened here.
    dbtest::StatementTrace trace(DatabaseTable::db);

    controller()->begin();
    list[0]->trash();
    list[1]->trash();
    // Inside the level the media are marked but not yet moved: the count is still 3 and no signal
    // has gone out. Code that runs before the commit must not expect them in the trash can.
    EXPECT_EQ(collection_->get_count(), 3);
    EXPECT_TRUE(events_.empty());
    controller()->commit();

    // Both media arrive in one batch, with one signal for each side rather than one for each
    // medium. They leave the collection before they are announced in the trash can.
    EXPECT_EQ(events_,
              (std::vector<std::string>{"contents-altered(none; 1,2)", "trashcan-contents-altered(1,2; none)"}));
    EXPECT_EQ(collection_->get_count(), 1);
    EXPECT_EQ(names(collection_->get_trashcan_contents()), "1,2");
    EXPECT_EQ(collection_->get_trashcan_count(), 2);
    EXPECT_EQ(trace.count("BEGIN TRANSACTION"), 1u);
    EXPECT_EQ(trace.count("COMMIT TRANSACTION"), 1u);
}

TEST_F(MediaCollectionTest, UntrashingRestoresTheFlaggedSet) {
    auto list = add({1, 2});
    list[0]->mark_flagged();
    EXPECT_EQ(collection_->get_flagged().size(), 1u);
    events_.clear();

    // Leaving the collection takes the medium out of the flagged set, yet the flag itself stays
    // with the medium: the test does not flag it again before it reappears in the set below.
    list[0]->trash();
    EXPECT_TRUE(collection_->get_flagged().empty());
    EXPECT_EQ(events_, (std::vector<std::string>{"flagged-contents-altered", "contents-altered(none; 1)",
                                                 "trashcan-contents-altered(1; none)"}));
    events_.clear();

    list[0]->untrash();
    // The trash can lets go of the medium before the collection announces it, and items-relinked
    // comes last, once the flagged set and the contents are up to date.
    EXPECT_EQ(events_,
              (std::vector<std::string>{"trashcan-contents-altered(none; 1)", "items-added(1)",
                                        "flagged-contents-altered", "contents-altered(1; none)", "items-relinked(1)"}));
    EXPECT_EQ(collection_->get_flagged(), (std::unordered_set<std::shared_ptr<MediaSource>>{list[0]}));
    EXPECT_EQ(collection_->get_trashcan_count(), 0);
}

TEST_F(MediaCollectionTest, OfflineMediaWaitInTheOfflineBin) {
    auto list = add({1, 2});
    // Set while the medium is still online, so that the bin has a checksum to index when the
    // medium arrives there.
    list[0]->md5 = "0123";
    std::vector<std::shared_ptr<Monitorable>> offline{list[0], list[1]};
    // The second argument lists what goes offline and the first what comes back; either may be
    // null. Passing both media in one call gives one signal for each tank, where separate calls
    // would give two.
    Monitorable::mark_many_online_offline(nullptr, &offline, controller());
    EXPECT_EQ(events_,
              (std::vector<std::string>{"contents-altered(none; 1,2)", "offline-contents-altered(1,2; none)"}));
    EXPECT_EQ(collection_->get_count(), 0);
    EXPECT_EQ(collection_->get_offline_bin()->fetch_by_md5("0123"), list[0]);
    EXPECT_EQ(collection_->get_offline_bin()->fetch_by_md5("4567"), nullptr);
    EXPECT_EQ(collection_->get_offline_bin()->fetch_by_master_file(list[1]->get_master_file()), list[1]);
    events_.clear();

    std::vector<std::shared_ptr<Monitorable>> online{list[0], list[1]};
    Monitorable::mark_many_online_offline(&online, nullptr, controller());
    EXPECT_EQ(events_, (std::vector<std::string>{"offline-contents-altered(none; 1,2)", "items-added(1,2)",
                                                 "contents-altered(1,2; none)", "items-relinked(1,2)"}));
    EXPECT_EQ(collection_->get_count(), 2);

    // Trashed and offline at once: the trash can.
    controller()->begin();
    // Both flags are set before the commit, so the medium is placed once, by its final state. The
    // trash can takes precedence even though the offline mark came first.
    list[0]->mark_offline();
    list[0]->trash();
    controller()->commit();
    EXPECT_EQ(names(collection_->get_trashcan_contents()), "1");
    EXPECT_TRUE(collection_->get_offline_bin_contents().empty());
}

TEST_F(MediaCollectionTest, MasterFileReplacements) {
    auto list = add({1, 2});
    // No file called moved.video is made: what is tested is that the index gives up the old path
    // and takes the new one.
    list[0]->set_master_file(Gio::File::create_for_path(library_ + "/moved.video"));
    EXPECT_EQ(events_, (std::vector<std::string>{"master-file-replaced(1 moved.video)"}));
    EXPECT_EQ(collection_->fetch_by_master_file(Gio::File::create_for_path(library_ + "/moved.video")), list[0]);
    EXPECT_EQ(collection_->fetch_by_master_file(Gio::File::create_for_path(library_ + "/1.video")), nullptr);

    // In the trash can only the can's index follows; the collection says nothing.
    list[1]->trash();
    // Drops the signals of the trashing itself, so that the empty vector below speaks for the file
    // change alone.
    events_.clear();
    list[1]->set_master_file(Gio::File::create_for_path(library_ + "/elsewhere.video"));
    EXPECT_TRUE(events_.empty());
    auto trashcan = collection_->get_trashcan();
    EXPECT_EQ(trashcan->fetch_by_master_file(Gio::File::create_for_path(library_ + "/elsewhere.video")), list[1]);
    EXPECT_EQ(trashcan->fetch_by_master_file(Gio::File::create_for_path(library_ + "/2.video")), nullptr);
    // The medium is not in the collection now, so its new file must not slip into the collection's
    // index either.
    EXPECT_EQ(collection_->fetch_by_master_file(Gio::File::create_for_path(library_ + "/elsewhere.video")), nullptr);
}

// A medium moved while a tank held it leaves that tank, and later the collection
// and the other tank, from under its new file, and is found only by that file.
TEST_F(MediaCollectionTest, AMediumMovedInATankIsFoundByItsNewFileWhereverItGoes) {
    auto list = add({1, 2});
    // The file is replaced between the trashing and the return. An index that removed its entry
    // under the file the medium came in with would leave a stale one behind, so both the old and
    // the new path are looked up in each holder.
    list[1]->trash();
    list[1]->set_master_file(Gio::File::create_for_path(library_ + "/moved.video"));
    list[1]->untrash();
    const auto moved = Gio::File::create_for_path(library_ + "/moved.video");
    const auto old_file = Gio::File::create_for_path(library_ + "/2.video");
    EXPECT_EQ(collection_->fetch_by_master_file(moved), list[1]);
    EXPECT_EQ(collection_->fetch_by_master_file(old_file), nullptr);
    EXPECT_EQ(collection_->get_trashcan()->fetch_by_master_file(moved), nullptr);

    std::vector<std::shared_ptr<Monitorable>> both{list[0], list[1]};
    Monitorable::mark_many_online_offline(nullptr, &both, controller());
    auto bin = collection_->get_offline_bin();
    EXPECT_EQ(collection_->fetch_by_master_file(moved), nullptr);
    EXPECT_EQ(bin->fetch_by_master_file(moved), list[1]);
    EXPECT_EQ(bin->fetch_by_master_file(old_file), nullptr);

    // Moved again in the bin, then back online.
    list[1]->set_master_file(Gio::File::create_for_path(library_ + "/again.video"));
    const auto again = Gio::File::create_for_path(library_ + "/again.video");
    Monitorable::mark_many_online_offline(&both, nullptr, controller());
    EXPECT_EQ(bin->fetch_by_master_file(again), nullptr);
    EXPECT_EQ(collection_->fetch_by_master_file(again), list[1]);
    EXPECT_EQ(collection_->fetch_by_master_file(moved), nullptr);
    // The medium that was not moved makes the same trips and must still be found by its unchanged
    // file.
    EXPECT_EQ(collection_->fetch_by_master_file(list[0]->get_master_file()), list[0]);
    list[1]->trash();
    EXPECT_EQ(collection_->fetch_by_master_file(again), nullptr);
    EXPECT_EQ(collection_->get_trashcan()->fetch_by_master_file(again), list[1]);
}

// Media of several runs mixed in one batch join and leave the right runs, and a
// run emptied in the middle of a batch goes while the others stay.
TEST_F(MediaCollectionTest, MediaOfRunsMixedInOneBatchKeepTheirRuns) {
    const ImportID a(1600000000);
    const ImportID b(1700000000);
    std::vector<std::shared_ptr<TestMedia>> all{media(1, a), media(2, b), media(3, a),
                                                media(4, a), media(5),    media(6, b)};
    collection_->import_many(MediaSourceList(all.begin(), all.end()));
    EXPECT_EQ(collection_->get_import_roll_ids(), (ImportIDSet{a, b}));
    EXPECT_EQ(names(collection_->get_import_roll(a)), "1,3,4");
    EXPECT_EQ(names(collection_->get_import_roll(b)), "2,6");

    // In order these are media 2, 1, 6, 5 and 3. Run b loses its last member with the third of
    // them, while media of no run and of run a still follow, and run a is left with medium 4.
    std::vector<std::shared_ptr<Monitorable>> offline{all[1], all[0], all[5], all[4], all[2]};
    Monitorable::mark_many_online_offline(nullptr, &offline, controller());
    EXPECT_EQ(collection_->get_import_roll_ids(), (ImportIDSet{a}));
    EXPECT_EQ(names(collection_->get_import_roll(a)), "4");
    EXPECT_TRUE(collection_->get_import_roll(b).empty());

    // The same mixed batch returns, so run b has to be made again in the middle of it. names()
    // sorts, so this checks who is in each run and not the joining order.
    Monitorable::mark_many_online_offline(&offline, nullptr, controller());
    EXPECT_EQ(collection_->get_import_roll_ids(), (ImportIDSet{a, b}));
    EXPECT_EQ(names(collection_->get_import_roll(a)), "1,3,4");
    EXPECT_EQ(names(collection_->get_import_roll(b)), "2,6");
}

TEST_F(MediaCollectionTest, LoadedTrashedAndOfflineMediaGoStraightToTheirTanks) {
    auto trashed = media(1);
    // The flags are in place before the collection gets the media, and each goes to the matching
    // call. The expected events hold no items-added or contents-altered, so neither medium passes
    // through the collection on its way.
    trashed->load_flags(TestMedia::TRASHED);
    auto offline = media(2);
    offline->load_flags(TestMedia::OFFLINE);
    collection_->add_many_to_trash({trashed});
    collection_->add_many_to_offline({offline});
    EXPECT_EQ(events_,
              (std::vector<std::string>{"trashcan-contents-altered(1; none)", "offline-contents-altered(2; none)"}));
    EXPECT_EQ(collection_->get_count(), 0);
    EXPECT_TRUE(collection_->get_import_roll_ids().empty());
}

TEST_F(MediaCollectionTest, FetchBySourceId) {
    auto list = add({42});
    // A source id is the type name, a dash and the instance id as 16 hexadecimal digits: 42 is
    // 0x2a, hence the ending 2a. The next lookup is well formed but names no medium, and gives
    // null.
    EXPECT_EQ(collection_->fetch_by_source_id("video-000000000000002a"), list[0]);
    EXPECT_EQ(collection_->fetch_by_source_id("video-0000000000000001"), nullptr);
    EXPECT_EQ(collection_->fetch_by_numeric_id(42), list[0]);
    for (const char *malformed : {"video", "", "video-2a-2a", "-"}) {
        SCOPED_TRACE(malformed);
        // A new capture for each id, so that a message about one malformed id cannot count for the
        // next.
        orvtest::LogCapture log;
        auto found = collection_->fetch_by_source_id(malformed);
        bool refused = log.contains(std::string("source id '") + malformed + "'", G_LOG_LEVEL_CRITICAL);
        // "-" splits into two empty parts: a well-formed id of nothing.
        EXPECT_EQ(refused, std::string(malformed) != "-");
        EXPECT_EQ(found, nullptr);
    }
}

TEST_F(MediaCollectionTest, FlaggedMediaDestroyedInsideALevelStayOutOfTheFlaggedSet) {
    auto list = add({1, 2});
    controller()->begin();
    list[0]->mark_flagged();
    // The flag change is still pending in the level when the medium is destroyed. The commit must
    // not put it into the flagged set afterwards, or the set would hold a medium the collection no
    // longer has.
    collection_->destroy_marked(collection_->mark(list[0]), false);
    controller()->commit();
    EXPECT_TRUE(collection_->get_flagged().empty());
    EXPECT_EQ(collection_->get_count(), 1);
}

// ---- Removal ----

std::string tombstones() {
    // Gives each row as path:reason, joined by commas. The inner query sorts by path so that the
    // text can be compared whole. With no rows group_concat yields a null, which reads "NULL"
    // here.
    return dbtest::query("SELECT group_concat(filepath || ':' || reason, ',') FROM "
                         "(SELECT filepath, reason FROM TombstoneTable ORDER BY filepath)");
}

TEST_F(MediaCollectionTest, RemovingFromTheLibraryKeepsTombstonesOfTheFiles) {
    std::optional<std::string> trash = mediatest::desktop_trash_files();
    if (!trash)
        GTEST_SKIP() << "the desktop trash of this process belongs to an earlier test";
    // Called for its effect, not its result: the DELETE below needs the table to exist.
    TombstoneTable::get_instance();
    for (bool delete_backing : {false, true}) {
        SCOPED_TRACE(delete_backing ? "with the files" : "without the files");
        exec("DELETE FROM TombstoneTable");
        auto list = add({1, 2, 3});
        // After this the three media sit in three places, one in the trash can, one in the offline
        // bin and one in the collection, and a single removal has to reach them all.
        list[0]->trash();
        list[1]->mark_offline();
        std::vector<uint64_t> progress;
        MediaSourceList not_removed;
        collection_->remove_from_app(
            {list[0], list[1], list[2]}, delete_backing,
            [&](uint64_t current, uint64_t total) {
                EXPECT_EQ(total, 3u);
                // The count runs through the three places without starting over, giving 1, 2, 3
                // against a total of 3.
                progress.push_back(current);
                return true;
            },
            &not_removed);

        EXPECT_EQ(progress, (std::vector<uint64_t>{1, 2, 3}));
        EXPECT_TRUE(not_removed.empty());
        EXPECT_EQ(collection_->get_count(), 0);
        EXPECT_EQ(collection_->get_trashcan_count(), 0);
        EXPECT_TRUE(collection_->get_offline_bin_contents().empty());
        if (delete_backing) {
            // Files that went to the desktop trash leave no tombstone; the other branch expects
            // one for each file, as those files stay in the library folder.
            EXPECT_EQ(tombstones(), "NULL");
            for (const auto &media : list) {
                EXPECT_FALSE(fs::exists(media->get_file()->get_path()));
                EXPECT_TRUE(fs::exists(*trash + "/" + media->get_file()->get_basename()));
            }
        } else {
            EXPECT_EQ(tombstones(), library_ + "/1.video:0," + library_ + "/2.video:0," + library_ + "/3.video:0");
            for (const auto &media : list)
                EXPECT_TRUE(fs::exists(media->get_file()->get_path()));
        }
    }
}

// Media whose flags and place differ inside an open transaction level, and media
// that share one master file, are each removed from where they are.
TEST_F(MediaCollectionTest, RemovalTakesEachMediumFromWhereItIs) {
    TombstoneTable::get_instance();
    using Step = std::function<void(MediaSource &)>;
    // A step left null does nothing, so a case states just the moves it needs.
    struct Case {
        const char *name;
        // Two media over one master file rather than one of its own.
        bool shared_master;
        // Each medium before the level opens, and inside it before the removal.
        Step before, in_level;
    };
    const Case cases[] = {
        {"trashed inside the level", false, nullptr, [](MediaSource &m) { m.trash(); }},
        {"taken offline inside the level", false, nullptr, [](MediaSource &m) { m.mark_offline(); }},
        {"restored from the trash inside the level", false, [](MediaSource &m) { m.trash(); },
         [](MediaSource &m) { m.untrash(); }},
        {"back online inside the level", false, [](MediaSource &m) { m.mark_offline(); },
         [](MediaSource &m) { m.mark_online(); }},
        {"two sharing one master", true, nullptr, nullptr},
        {"two sharing one master in the trash", true, [](MediaSource &m) { m.trash(); }, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM TombstoneTable");
        // A bystander that takes no part in the steps or the removal. The count of 1 after the
        // commit is this medium.
        auto other = media(9);
        collection_->import_many({other});
        // The local list hides the fixture's method of the same name, even within its own
        // initialiser, hence this->.
        MediaSourceList media{this->media(1)};
        // Created directly over the first medium's path, since the fixture's helper would give id
        // 2 a file of its own.
        if (c.shared_master)
            media.push_back(TestMedia::create(2, media[0]->get_file()->get_path()));
        collection_->import_many(media);
        auto each = [&media](const Step &step) {
            for (const auto &medium : media)
                if (step)
                    step(*medium);
        };
        each(c.before);
        controller()->begin();
        each(c.in_level);
        MediaSourceList not_removed;
        // The removal runs while the level is open, so a medium may already carry the flag of one
        // place and still sit in another. The null progress callback is allowed.
        collection_->remove_from_app(media, false, nullptr, &not_removed);
        controller()->commit();

        EXPECT_TRUE(not_removed.empty());
        EXPECT_EQ(collection_->get_count(), 1);
        EXPECT_TRUE(collection_->contains(other));
        EXPECT_EQ(collection_->get_trashcan_count(), 0);
        EXPECT_TRUE(collection_->get_offline_bin_contents().empty());
        for (const auto &medium : media)
            EXPECT_TRUE(fs::exists(medium->get_file()->get_path()));
        EXPECT_EQ(collection_->fetch_by_master_file(media[0]->get_file()), nullptr);
        // DISTINCT lets the shared-master cases expect the same text as the others, however many
        // rows name that path.
        EXPECT_EQ(dbtest::query("SELECT group_concat(DISTINCT filepath) FROM TombstoneTable"), library_ + "/1.video");
        // Empties the collection again, so that the next case can import medium 9 anew and count
        // from nothing.
        collection_->remove_from_app({other}, false);
    }
}

TEST_F(MediaCollectionTest, DeletingBackingFilesReportsEveryStep) {
    // A folder with something in it cannot be deleted as a file.
    std::string stuck = library_ + "/stuck.video";
    // Creating the inner folder makes stuck.video itself a folder that is not empty.
    fs::create_directories(stuck + "/inside");
    auto first = TestMedia::create(1, stuck);
    auto second = media(2);
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    MediaSourceList not_deleted;
    orvtest::LogCapture log;
    collection_->delete_backing_files(
        {first, second},
        [&](uint64_t current, uint64_t total) {
            progress.emplace_back(current, total);
            return false;
        },
        &not_deleted);

    // Both steps are reported although the first deletion failed and the callback returned false:
    // neither ends the run. The failed medium is handed back in not_deleted, and the second file
    // is still deleted.
    EXPECT_EQ(progress, (std::vector<std::pair<uint64_t, uint64_t>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(not_deleted, MediaSourceList{first});
    EXPECT_FALSE(fs::exists(second->get_file()->get_path()));
    EXPECT_TRUE(log.contains("Exception deleting file " + stuck + ": ", G_LOG_LEVEL_DEBUG)) << log.dump();
}

TEST_F(MediaCollectionTest, ARefusedTombstoneEndsTheProgram) {
    auto list = add({1});
    TombstoneTable::get_instance();
    // The trigger makes each insert into the table fail with a known message, which the pattern
    // below looks for at its end.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON TombstoneTable BEGIN SELECT RAISE(ABORT, 'no tombstones'); END");
    // EXPECT_EXIT runs the statement in a child process, so the exit with code 1 does not take the
    // other tests along. The pattern is matched against what the child writes to its error stream.
    EXPECT_EXIT(collection_->remove_from_app({list[0]}, false), testing::ExitedWithCode(1),
                "A fatal error occurred when accessing Orvantello's library.*no tombstones");
}

} // namespace
