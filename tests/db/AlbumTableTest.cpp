/*
 * Stores albums and their members through the album table and checks what lands in SQLite. The
 * fixture fetches the table after the catalogue's own set-up, and each test then writes by the
 * table's methods, or by raw SQL where it needs fixed ids. Results are read back by direct queries
 * or by the table's readers, with members_of picking one album out of the map of all memberships.
 * Refused writes and interrupted reads have to surface as DatabaseError; where its text is
 * checked, it begins with the table method that failed.
 */
#include "CatalogueTestSupport.h"
#include "TableTestSupport.h"

#include "db/AlbumTable.h"
#include "util/Time.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

using tabletest::exec;
using tabletest::query_int;
using Set = std::unordered_set<std::string>;

namespace {

const std::string PHOTO = "thumb0000000000000001";
const std::string VIDEO = "video-0000000000000002";

class AlbumTableTest : public dbtest::CatalogueTest {
protected:
    // This override replaces the base version, so the base has to be called by hand, and before
    // the table is fetched.
    void SetUp() override {
        CatalogueTest::SetUp();
        table = AlbumTable::get_instance();
    }

    // An album without members has no entry in the map, so a missing key is turned into an empty
    // set. An empty result therefore can't tell an album without members from one that doesn't
    // exist.
    Set members_of(AlbumID id) {
        auto memberships = table->get_all_memberships();
        auto it = memberships.find(std::to_string(id.id));
        return it == memberships.end() ? Set{} : it->second;
    }

    AlbumTable *table = nullptr;
};

TEST_F(AlbumTableTest, AddStoresTheGivenTimeOrNow) {
    // The clock may tick during add, so the stored time is held between a reading before and one
    // after instead of being compared with a single value.
    int64_t before = now_sec();
    AlbumRow now_row = table->add("now");
    EXPECT_GE(now_row.time_created, before);
    EXPECT_LE(now_row.time_created, now_sec());
    AlbumRow old_row = table->add("old", 1234);
    EXPECT_EQ(old_row.time_created, 1234);
    EXPECT_EQ(old_row.source_ids, nullptr);
    // Read by plain SQL, so the check covers what was stored and not just the row that add
    // returned.
    EXPECT_EQ(query_int("SELECT time_created FROM AlbumTable WHERE id=" + std::to_string(old_row.album_id.id)), 1234);
    EXPECT_EQ(query_int("SELECT time_created FROM AlbumTable WHERE id=" + std::to_string(now_row.album_id.id)),
              now_row.time_created);

    try {
        table->add("old");
        FAIL() << "a taken name was added";
    } catch (const DatabaseError &err) {
        // The name is taken, which breaks a constraint: SQLite result 19, shown in brackets in the
        // text and reported as LIMITS. FAIL returns from the test instead of throwing, so this
        // handler doesn't catch it.
        EXPECT_EQ(err.code(), DatabaseError::LIMITS);
        EXPECT_THAT(err.what().raw(), testing::StartsWith("(AlbumTable.add) [19] "));
    }
}

TEST_F(AlbumTableTest, RemovedAlbumComesBackUnderItsFormerId) {
    AlbumRow row = table->add("holiday", 500);
    table->add_source(row.album_id, PHOTO);
    table->remove(row.album_id);
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM AlbumTable"), 0);
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM AlbumPhotoTable"), 0);

    // The row is a copy in memory and outlives the deletion. It has to go back under its old id,
    // so that whatever remembers that id still finds the album.
    AlbumRow restored = table->create_from_row(row);
    EXPECT_EQ(restored.album_id, row.album_id);
    std::vector<AlbumRow> all = table->get_all_rows();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].album_id, row.album_id);
    EXPECT_EQ(all[0].name, "holiday");
    EXPECT_EQ(all[0].time_created, 500);

    // A row whose id is taken fails on the primary key.
    AlbumRow clash = row;
    // With the name changed, the id is the only thing left to clash. Keeping "holiday" would break
    // the name rule as well, and result 19 would not show which one refused the row.
    clash.name = "other name";
    try {
        table->create_from_row(clash);
        FAIL() << "an album took a used id";
    } catch (const DatabaseError &err) {
        EXPECT_EQ(err.code(), DatabaseError::LIMITS);
        EXPECT_THAT(err.what().raw(), testing::StartsWith("(AlbumTable.create_from_row) [19] "));
    }
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM AlbumTable"), 1);
}

TEST_F(AlbumTableTest, MembershipsMapKeysAlbumsWithMembersByDecimalId) {
    // Raw SQL fixes the ids, so the expected keys can be written out; album 4 is there to stay
    // without members.
    exec("INSERT INTO AlbumTable (id, name, time_created) VALUES (3, 'three', 0), (4, 'four', 0), (42, 'x', 0)");
    table->add_source(AlbumID(3), PHOTO);
    table->add_source(AlbumID(3), VIDEO);
    table->add_source(AlbumID(42), PHOTO);

    auto memberships = table->get_all_memberships();
    // The size is checked before the lookups and the absence of "4" with count, because operator[]
    // on a map adds a missing key.
    EXPECT_EQ(memberships.size(), 2u);
    EXPECT_EQ(memberships["3"], (Set{PHOTO, VIDEO}));
    EXPECT_EQ(memberships["42"], Set{PHOTO});
    EXPECT_EQ(memberships.count("4"), 0u);
}

TEST_F(AlbumTableTest, SingleMembershipsAddAndRemoveQuietly) {
    AlbumRow row = table->add("a");
    table->add_source(row.album_id, PHOTO);
    // Adding a member twice is accepted and leaves one row; removing one that isn't there is
    // accepted too. Callers needn't check membership first.
    EXPECT_NO_THROW(table->add_source(row.album_id, PHOTO));
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM AlbumPhotoTable"), 1);

    EXPECT_NO_THROW(table->remove_source(row.album_id, VIDEO));
    table->remove_source(row.album_id, PHOTO);
    EXPECT_TRUE(members_of(row.album_id).empty());
}

TEST_F(AlbumTableTest, SetSourcesReplacesTheMembers) {
    AlbumRow row = table->add("a");
    AlbumRow other = table->add("b");
    table->add_source(row.album_id, "thumb0000000000000009");
    table->add_source(other.album_id, PHOTO);

    // The old member ending in 9 is not in the new list, so it has to go, and PHOTO is listed
    // twice. The row count that follows is needed because members_of returns a set, which would
    // hide a doubled row.
    table->set_sources(row.album_id, std::vector<std::string>{PHOTO, VIDEO, PHOTO});
    EXPECT_EQ(members_of(row.album_id), (Set{PHOTO, VIDEO}));
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM AlbumPhotoTable WHERE album_id=" + std::to_string(row.album_id.id)), 2);
    EXPECT_EQ(members_of(other.album_id), Set{PHOTO});

    table->set_sources(row.album_id, Set{});
    EXPECT_TRUE(members_of(row.album_id).empty());
    EXPECT_EQ(members_of(other.album_id), Set{PHOTO});
}

TEST_F(AlbumTableTest, SetSourcesStopsAtTheFirstFailureAndKeepsWhatItAdded) {
    AlbumRow row = table->add("a");
    // The trigger refuses just the id 'bad', so the failure falls in the middle of the list. ABORT
    // undoes the refused statement alone and leaves earlier inserts standing.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON AlbumPhotoTable WHEN NEW.source_id = 'bad' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    try {
        // A vector and not a Set, because the outcome depends on the order: PHOTO goes in, "bad"
        // fails, VIDEO is never reached. The error names add_source, since set_sources adds its
        // members through that method.
        table->set_sources(row.album_id, std::vector<std::string>{PHOTO, "bad", VIDEO});
        FAIL() << "a refused membership passed";
    } catch (const DatabaseError &err) {
        EXPECT_THAT(err.what().raw(), testing::StartsWith("(AlbumTable.add_source)"));
    }
    EXPECT_EQ(members_of(row.album_id), Set{PHOTO});
}

TEST_F(AlbumTableTest, RemoveTakesTheMembershipsAlong) {
    AlbumRow a = table->add("a");
    AlbumRow b = table->add("b");
    table->set_sources(a.album_id, std::vector<std::string>{PHOTO, VIDEO});
    table->add_source(b.album_id, PHOTO);
    table->remove(a.album_id);
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM AlbumPhotoTable WHERE album_id=" + std::to_string(a.album_id.id)), 0);
    EXPECT_EQ(members_of(b.album_id), Set{PHOTO});
    // Removing an album that is already gone is no error.
    EXPECT_NO_THROW(table->remove(a.album_id));
}

TEST_F(AlbumTableTest, AllRowsComeByAscendingIdWithoutMemberSets) {
    // The ids go in as 7, 2, 5, which is also their order by time, while by name they would come
    // as 5, 7, 2. Only sorting by id gives 2, 5, 7.
    exec("INSERT INTO AlbumTable (id, name, time_created) VALUES (7, 'seven', 1), (2, 'two', 2), (5, 'five', 3)");
    table->add_source(AlbumID(2), PHOTO);
    std::vector<AlbumRow> all = table->get_all_rows();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].album_id.id, 2);
    EXPECT_EQ(all[1].album_id.id, 5);
    EXPECT_EQ(all[2].album_id.id, 7);
    // Album 2 has a member, yet its source_ids is null like the others: null here means not
    // loaded, not empty. Members have to be read with get_all_memberships.
    for (const AlbumRow &row : all)
        EXPECT_EQ(row.source_ids, nullptr);

    table->rename(AlbumID(5), "FIVE");
    EXPECT_EQ(table->get_all_rows()[1].name, "FIVE");
    EXPECT_THROW(table->rename(AlbumID(5), "two"), DatabaseError);
}

TEST_F(AlbumTableTest, AFailedReadRaisesInsteadOfAShortList) {
    AlbumRow row = table->add("a");
    table->add_source(row.album_id, PHOTO);
    // Made after the writes, so that they go through, and kept in scope over both reads, which
    // have to fail.
    tabletest::StepInterrupter interrupt(0);
    try {
        table->get_all_rows();
        // ADD_FAILURE notes the failure and carries on, where FAIL would leave the test before the
        // second read is tried.
        ADD_FAILURE() << "a failed read passed";
    } catch (const DatabaseError &err) {
        // Result 9 is SQLite's interrupt code and arrives as ABORT. Rows read before the break
        // must not be returned as if they were the whole table.
        EXPECT_EQ(err.code(), DatabaseError::ABORT);
        EXPECT_THAT(err.what().raw(), testing::StartsWith("(AlbumTable.get_all_rows) [9] "));
    }
    try {
        table->get_all_memberships();
        ADD_FAILURE() << "a failed read passed";
    } catch (const DatabaseError &err) {
        EXPECT_THAT(err.what().raw(), testing::StartsWith("(AlbumTable.get_all_memberships) [9] "));
    }
}

} // namespace
