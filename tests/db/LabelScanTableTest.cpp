#include "CatalogueTestSupport.h"
#include "TableTestSupport.h"

#include "db/LabelScanTable.h"
#include "util/Time.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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

    table->mark_scanned(PhotoID(1), "");
    EXPECT_TRUE(table->is_scanned(PhotoID(1), ""));
    table->mark_scanned(PhotoID(2), "A");
    EXPECT_EQ(table->count(), 3);
    table->remove_for_photo(PhotoID(1));
    EXPECT_EQ(table->count(), 1);
    EXPECT_TRUE(table->is_scanned(PhotoID(2), "A"));
}

TEST_F(LabelScanTableTest, LatestModelIsThatOfTheNewestMark) {
    EXPECT_EQ(table->get_latest_model_id(), std::nullopt);
    table->mark_scanned(PhotoID(1), "A");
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

// Marks written in the same second tie: the latest model is that of the tied mark
// written first (the lowest row id; a mark written again is written anew).
TEST_F(LabelScanTableTest, LatestModelOfTiedMarksIsThatOfTheFirstWritten) {
    struct Mark {
        int64_t photo;
        const char *model;
        std::optional<int64_t> scanned_at;
    };
    struct Case {
        const char *name;
        std::vector<Mark> marks; // in the order they are written
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"one newest", {{1, "A", 100}, {2, "B", 300}, {3, "C", 200}}, "B"},
        {"tie at the newest", {{1, "A", 100}, {2, "B", 300}, {3, "C", 300}, {4, "D", 300}}, "B"},
        {"tie, first written last in photo order", {{9, "Z", 300}, {1, "A", 300}}, "Z"},
        {"written again moves behind", {{1, "A", 300}, {2, "B", 300}, {1, "A", 300}}, "B"},
        {"same photo, two models", {{1, "B", 300}, {1, "A", 300}}, "B"},
        {"no time is oldest", {{1, "A", std::nullopt}, {2, "B", 5}, {3, "C", std::nullopt}}, "B"},
        {"no time at all", {{4, "D", std::nullopt}, {2, "B", std::nullopt}}, "D"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        table->remove_all();
        for (const Mark &mark : c.marks) {
            table->mark_scanned(PhotoID(mark.photo), mark.model);
            exec("UPDATE LabelScanTable SET scanned_at=" +
                 (mark.scanned_at ? std::to_string(*mark.scanned_at) : std::string("NULL")) +
                 " WHERE photo_id=" + std::to_string(mark.photo) + " AND model_id='" + mark.model + "'");
        }
        EXPECT_EQ(table->get_latest_model_id(), c.expected);
    }
}

// The newest mark is read at every start and search-bar count of a large library:
// through the time index, not a sort of every mark.
TEST_F(LabelScanTableTest, LatestModelIsReadThroughTheTimeIndex) {
    table->mark_scanned(PhotoID(1), "A");
    dbtest::StatementTrace trace(DatabaseTable::db);
    table->get_latest_model_id();
    ASSERT_EQ(trace.sql.size(), 1u);
    sqlite3_stmt *plan = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(DatabaseTable::db, ("EXPLAIN QUERY PLAN " + trace.sql[0]).c_str(), -1, &plan, nullptr),
        SQLITE_OK);
    std::string details;
    while (sqlite3_step(plan) == SQLITE_ROW)
        details += std::string(reinterpret_cast<const char *>(sqlite3_column_text(plan, 3))) + ";";
    sqlite3_finalize(plan);
    EXPECT_NE(details.find("LabelScanTimeIndex"), std::string::npos) << details;
    EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << details;
}

TEST_F(LabelScanTableTest, FailuresRaiseOrReadNeutral) {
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

    tabletest::StepInterrupter interrupt(0);
    EXPECT_FALSE(table->is_scanned(PhotoID(1), "A"));
    EXPECT_EQ(table->get_latest_model_id(), std::nullopt);
    EXPECT_EQ(table->count(), 0);
}

} // namespace
