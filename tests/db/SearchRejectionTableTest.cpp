/*
 * Checks which query keys a rejection accepts, how rows keyed by photo and query are counted,
 * renewed and withdrawn, and what callers see when SQLite refuses a statement. The fixture fetches
 * the table singleton once its base class is set up, and the tests drive it through its public
 * methods. Where those methods cannot reach, as with old timestamps or forced failures, raw SQL
 * and a step interrupter act on the database underneath.
 */
#include "CatalogueTestSupport.h"
#include "TableTestSupport.h"

#include "db/SearchRejectionTable.h"
#include "util/Time.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>
#include <vector>

using tabletest::exec;
using tabletest::query_int;
using Ids = std::unordered_set<int64_t>;

namespace {

class SearchRejectionTableTest : public dbtest::CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        table = SearchRejectionTable::get_instance();
    }

    SearchRejectionTable *table = nullptr;
};

TEST_F(SearchRejectionTableTest, BlankKeysCannotBeRejected) {
    for (const char *key : {"", " ", "\t \n"}) {
        // Without the explicit failure after the call, a key that was wrongly accepted would skip
        // the catch block and its checks unnoticed.
        try {
            table->reject(PhotoID(1), key);
            ADD_FAILURE() << "rejected '" << key << "'";
        } catch (const DatabaseError &err) {
            EXPECT_EQ(err.code(), DatabaseError::ERROR);
            EXPECT_EQ(err.what(), "SearchRejectionTable.reject: empty query key");
        }
    }
    EXPECT_EQ(table->count(), 0);

    // Keys are stored unchanged; withdrawing with an empty key matches nothing.
    table->reject(PhotoID(1), " dog ");
    EXPECT_TRUE(table->is_rejected(PhotoID(1), " dog "));
    EXPECT_FALSE(table->is_rejected(PhotoID(1), "dog"));
    EXPECT_NO_THROW(table->restore(PhotoID(1), ""));
    EXPECT_NO_THROW(table->remove_all_for_query(""));
    EXPECT_EQ(table->count(), 1);
}

TEST_F(SearchRejectionTableTest, KeysAndCounts) {
    table->reject(PhotoID(1), "dog");
    table->reject(PhotoID(2), "dog");
    table->reject(PhotoID(1), "cat");
    EXPECT_EQ(table->count_for_query("dog"), 2);
    EXPECT_EQ(table->count_for_query("cat"), 1);
    EXPECT_EQ(table->count_for_query("fish"), 0);
    EXPECT_EQ(table->count(), 3);
    EXPECT_EQ(table->get_rejected_photo_ids("dog"), (Ids{1, 2}));
    EXPECT_TRUE(table->get_rejected_photo_ids("fish").empty());

    // Rejecting again keeps one row with the later time.
    exec("UPDATE SearchRejectionTable SET created_at=5");
    // With every row set back to 5, a renewed time shows even if both calls fall in the same
    // second. A missing row would read as nullopt, which compares below any number and so fails
    // too.
    int64_t before = now_sec();
    table->reject(PhotoID(1), "dog");
    EXPECT_EQ(table->count(), 3);
    EXPECT_GE(query_int("SELECT created_at FROM SearchRejectionTable WHERE photo_id=1 AND query_key='dog'"), before);

    // This drops both the dog and the cat row of photo 1, so of three rows only photo 2 with dog
    // is left.
    table->remove_for_photo(PhotoID(1));
    EXPECT_EQ(table->count(), 1);
    EXPECT_EQ(table->get_rejected_photo_ids("dog"), Ids{2});

    table->reject(PhotoID(3), "dog");
    table->restore(PhotoID(2), "dog");
    EXPECT_EQ(table->get_rejected_photo_ids("dog"), Ids{3});
    table->reject(PhotoID(4), "cat");
    table->remove_all_for_query("dog");
    EXPECT_EQ(table->count(), 1);
    table->remove_all();
    EXPECT_EQ(table->count(), 0);
}

TEST_F(SearchRejectionTableTest, FailuresRaiseOrReadNeutral) {
    // This row must exist before the triggers do: a delete trigger fires per matching row, so
    // deletes that matched nothing would succeed and the loop would report them as passed.
    table->reject(PhotoID(1), "dog");
    exec("CREATE TRIGGER refuse BEFORE INSERT ON SearchRejectionTable BEGIN SELECT RAISE(ABORT, 'refused'); END");
    exec("CREATE TRIGGER refuse_delete BEFORE DELETE ON SearchRejectionTable "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const std::vector<std::pair<std::string, std::function<void()>>> writes = {
        {"(SearchRejectionTable.reject)", [&] { table->reject(PhotoID(2), "dog"); }},
        {"(SearchRejectionTable.restore)", [&] { table->restore(PhotoID(1), "dog"); }},
        {"(SearchRejectionTable.remove_all_for_query)", [&] { table->remove_all_for_query("dog"); }},
        {"(SearchRejectionTable.remove_for_photo)", [&] { table->remove_for_photo(PhotoID(1)); }},
        {"(SearchRejectionTable.remove_all)", [&] { table->remove_all(); }},
    };
    for (const auto &[operation, write] : writes) {
        try {
            write();
            ADD_FAILURE() << operation << " passed";
        } catch (const DatabaseError &err) {
            EXPECT_THAT(err.what().raw(), testing::StartsWith(operation));
        }
    }
    EXPECT_EQ(table->count(), 1);

    // Writes throw, but reads that fail give false, an empty set or 0. A budget of 0 stops a
    // statement at its first callback, which is why the count is now 0 although the row is still
    // stored.
    tabletest::StepInterrupter interrupt(0);
    EXPECT_FALSE(table->is_rejected(PhotoID(1), "dog"));
    EXPECT_TRUE(table->get_rejected_photo_ids("dog").empty());
    EXPECT_EQ(table->count_for_query("dog"), 0);
    EXPECT_EQ(table->count(), 0);
}

} // namespace
