/*
 * Checks that tombstones come back from TombstoneTable as they were added, that unknown stored
 * reasons decode to a removal by the user, and that a broken read raises instead of passing for a
 * short or empty list. The failure tests treat fetch_all as a row count followed by the listing
 * and place an interrupt in each: a budget of 0 stops the count, and the count's steps plus half
 * of the listing's stop the second statement midway.
 */
#include "CatalogueTestSupport.h"
#include "TableTestSupport.h"

#include "Tombstone.h"
#include "db/TombstoneTable.h"
#include "util/Time.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using tabletest::exec;
using tabletest::query_int;

namespace {

class TombstoneTableTest : public dbtest::CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        table = TombstoneTable::get_instance();
    }

    TombstoneTable *table = nullptr;
};

TEST_F(TombstoneTableTest, EmptyTableGivesNoTombstones) {
    // An empty list is a proper answer here; AFailedCountRaises covers the case where it would be
    // a wrong one.
    EXPECT_TRUE(table->fetch_all().empty());
}

TEST_F(TombstoneTableTest, AddedTombstonesReadBackWhole) {
    int64_t before = now_sec();
    // The two rows share a path but differ in size, checksum and reason, so values swapped between
    // rows would show.
    TombstoneRow dup = table->add("/photos/a.jpg", 1000, std::string("0123456789abcdef0123456789abcdef"),
                                  TombstoneReason::AUTO_DETECTED_DUPLICATE);
    TombstoneRow removed = table->add("/photos/a.jpg", 2000, std::nullopt, TombstoneReason::REMOVED_BY_USER);
    EXPECT_TRUE(dup.id.is_valid());
    EXPECT_NE(dup.id, removed.id);
    EXPECT_GE(dup.time_created, before);
    EXPECT_LE(dup.time_created, now_sec());
    EXPECT_EQ(query_int("SELECT md5 IS NULL FROM TombstoneTable WHERE id=" + std::to_string(removed.id.id)), 1);

    // Two tombstones for one path are both kept and both returned.
    std::vector<TombstoneRow> all = table->fetch_all();
    ASSERT_EQ(all.size(), 2u);
    // No order is expected of fetch_all. Sorting by id puts dup first, as it was added first.
    std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.id.id < b.id.id; });
    EXPECT_EQ(all[0].id, dup.id);
    EXPECT_EQ(all[0].filepath, "/photos/a.jpg");
    EXPECT_EQ(all[0].filesize, 1000);
    EXPECT_EQ(all[0].md5, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(all[0].time_created, dup.time_created);
    EXPECT_EQ(all[0].reason, TombstoneReason::AUTO_DETECTED_DUPLICATE);
    EXPECT_EQ(all[1].filepath, "/photos/a.jpg");
    EXPECT_EQ(all[1].filesize, 2000);
    EXPECT_EQ(all[1].md5, std::nullopt);
    EXPECT_EQ(all[1].reason, TombstoneReason::REMOVED_BY_USER);
}

TEST_F(TombstoneTableTest, StoredReasonsDecodeAsRemovedUnlessDuplicate) {
    // Raw SQL is needed because add takes the enumeration, which has no value for 2, NULL or -7.
    exec("INSERT INTO TombstoneTable (id, filepath, reason) VALUES (1, '/a', 0), (2, '/b', 1), (3, '/c', 2), "
         "(4, '/d', NULL), (5, '/e', -7)");
    // Here the column is left out, so it gets its default instead of a NULL written on purpose.
    exec("INSERT INTO TombstoneTable (id, filepath) VALUES (6, '/f')");
    std::vector<TombstoneRow> all = table->fetch_all();
    ASSERT_EQ(all.size(), 6u);
    for (const TombstoneRow &row : all)
        EXPECT_EQ(row.reason,
                  row.id.id == 2 ? TombstoneReason::AUTO_DETECTED_DUPLICATE : TombstoneReason::REMOVED_BY_USER)
            << row.id.id;
}

TEST_F(TombstoneTableTest, UpdateFileAndRemoveById) {
    TombstoneRow row = table->add("/old.jpg", 1, std::nullopt, TombstoneReason::REMOVED_BY_USER);
    table->update_file(row.id, "/new.jpg");
    EXPECT_EQ(table->fetch_all().at(0).filepath, "/new.jpg");
    // No row has this id, so the update changes nothing and raises nothing; the next check shows
    // that the existing row kept its path.
    EXPECT_NO_THROW(table->update_file(TombstoneID(row.id.id + 50), "/elsewhere.jpg"));
    EXPECT_EQ(table->fetch_all().at(0).filepath, "/new.jpg");

    table->remove(row.id);
    EXPECT_TRUE(table->fetch_all().empty());
    EXPECT_NO_THROW(table->remove(row.id));
}

// A failed count must not read as "no tombstones": auto-import would bring back
// every file the user removed.
TEST_F(TombstoneTableTest, AFailedCountRaises) {
    table->add("/a.jpg", 1, std::nullopt, TombstoneReason::REMOVED_BY_USER);
    // Set up after add, which uses the same connection and would be interrupted too. With no steps
    // allowed, the first statement of fetch_all breaks off at once.
    tabletest::StepInterrupter interrupt(0);
    try {
        table->fetch_all();
        FAIL() << "a failed count passed for an empty table";
    } catch (const DatabaseError &err) {
        EXPECT_EQ(err.code(), DatabaseError::ABORT);
        EXPECT_THAT(err.what().raw(), testing::StartsWith("(TombstoneTable.fetch_all) [9] "));
    }
}

TEST_F(TombstoneTableTest, AStepErrorInTheMiddleOfTheListRaises) {
    for (int i = 0; i < 300; i++)
        table->add("/p/" + std::to_string(i), i, std::nullopt, TombstoneReason::REMOVED_BY_USER);
    int count_steps = tabletest::count_vm_steps("SELECT COUNT(id) AS RowCount FROM TombstoneTable");
    int list_steps =
        tabletest::count_vm_steps("SELECT id, filepath, filesize, md5, time_created, reason FROM TombstoneTable");
    // The count spends its share first. If it took 300 steps and the listing 2400, the budget
    // would be 1500, and the interrupt would come 1200 steps into the listing, with part of the
    // rows already read.
    tabletest::StepInterrupter interrupt(count_steps + list_steps / 2);
    try {
        table->fetch_all();
        FAIL() << "a broken read passed for the whole list";
    } catch (const DatabaseError &err) {
        EXPECT_EQ(err.code(), DatabaseError::ABORT);
        EXPECT_THAT(err.what().raw(), testing::StartsWith("(TombstoneTable.fetch_all) [9] "));
    }
}

} // namespace
