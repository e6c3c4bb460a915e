/*
 * Checks the record of which photo was scanned for labels with which model. Each test starts on
 * the catalogue its fixture sets up and works through the table's own calls, with direct SQL to
 * set times or add triggers that refuse a change. Marks are kept per photo and model, and the
 * newest one decides the latest model. Failed writes raise an error, while failed reads give an
 * empty answer.
 */
#include "CatalogueTestSupport.h"
#include "TableTestSupport.h"

#include "db/LabelScanTable.h"
#include "util/Time.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using tabletest::exec;
using tabletest::query_int;

namespace {

class LabelScanTableTest : public dbtest::CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        table = LabelScanTable::get_instance();
    }

    LabelScanTable *table = nullptr;
};

TEST_F(LabelScanTableTest, MarksArePerPhotoAndModel) {
    EXPECT_FALSE(table->is_scanned(PhotoID(1), "A"));
    table->mark_scanned(PhotoID(1), "A");
    EXPECT_TRUE(table->is_scanned(PhotoID(1), "A"));
    EXPECT_FALSE(table->is_scanned(PhotoID(1), "B"));
    EXPECT_FALSE(table->is_scanned(PhotoID(2), "A"));

    // Marking again keeps one row and moves its time.
    exec("UPDATE LabelScanTable SET scanned_at=5");
    int64_t before = now_sec();
    table->mark_scanned(PhotoID(1), "A");
    EXPECT_EQ(table->count(), 1);
    EXPECT_GE(query_int("SELECT scanned_at FROM LabelScanTable"), before);

    // An empty model id is a key like any other, so this adds a row beside the one for A.
    table->mark_scanned(PhotoID(1), "");
    EXPECT_TRUE(table->is_scanned(PhotoID(1), ""));
    table->mark_scanned(PhotoID(2), "A");
    // Photo 1 with A and with the empty id, and photo 2 with A; removing photo 1 leaves one.
    EXPECT_EQ(table->count(), 3);
    table->remove_for_photo(PhotoID(1));
    EXPECT_EQ(table->count(), 1);
    EXPECT_TRUE(table->is_scanned(PhotoID(2), "A"));
}

TEST_F(LabelScanTableTest, LatestModelIsThatOfTheNewestMark) {
    EXPECT_EQ(table->get_latest_model_id(), std::nullopt);
    table->mark_scanned(PhotoID(1), "A");
    // The times are set by hand because two marks made within the same second couldn't be told
    // apart.
    exec("UPDATE LabelScanTable SET scanned_at=100 WHERE model_id='A'");
    table->mark_scanned(PhotoID(2), "B");
    exec("UPDATE LabelScanTable SET scanned_at=200 WHERE model_id='B'");
    EXPECT_EQ(table->get_latest_model_id(), "B");

    table->mark_scanned(PhotoID(3), "A"); // now, later than 200
    EXPECT_EQ(table->get_latest_model_id(), "A");

    table->remove_all();
    EXPECT_EQ(table->count(), 0);
    EXPECT_EQ(table->get_latest_model_id(), std::nullopt);
}

TEST_F(LabelScanTableTest, FailuresRaiseOrReadNeutral) {
    // Stored before the triggers exist: the first would refuse it, and the second runs only when
    // there is a row to delete.
    table->mark_scanned(PhotoID(1), "A");
    exec("CREATE TRIGGER refuse BEFORE INSERT ON LabelScanTable BEGIN SELECT RAISE(ABORT, 'refused'); END");
    exec("CREATE TRIGGER refuse_delete BEFORE DELETE ON LabelScanTable BEGIN SELECT RAISE(ABORT, 'refused'); END");
    try {
        table->mark_scanned(PhotoID(2), "A");
        ADD_FAILURE() << "marked";
    } catch (const DatabaseError &err) {
        EXPECT_THAT(err.what().raw(), testing::StartsWith("(LabelScanTable.mark_scanned)"));
    }
    EXPECT_THROW(table->remove_for_photo(PhotoID(1)), DatabaseError);
    try {
        table->remove_all();
        ADD_FAILURE() << "removed all";
    } catch (const DatabaseError &err) {
        EXPECT_THAT(err.what().raw(), testing::StartsWith("(LabelScanTable.remove_all)"));
    }

    // The mark for photo 1 is still stored, as both deletes failed. The false, the missing model
    // and the 0 below therefore come from reads that were interrupted, not from an empty table.
    tabletest::StepInterrupter interrupt(0);
    EXPECT_FALSE(table->is_scanned(PhotoID(1), "A"));
    EXPECT_EQ(table->get_latest_model_id(), std::nullopt);
    EXPECT_EQ(table->count(), 0);
}

} // namespace
