// The saved searches in a real catalogue file, read back on a connection of the
// test's own, so that only what was committed counts.
#include "CatalogueTestSupport.h"

#include "db/SavedSearchDBTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Type = SearchConditionSearchType;

// Returns a shared pointer to a const list, the form in which rows carry their conditions. The
// list is taken by value and moved in, so a caller can pass a braced list.
std::shared_ptr<const SearchConditionList> list_of(SearchConditionList conditions) {
    return std::make_shared<const SearchConditionList>(std::move(conditions));
}

// Builds a CONTAINS condition, on the title unless told otherwise. The explicit std::string turns
// the literal into a value that the optional text parameter takes.
std::shared_ptr<const SearchCondition> text(const char *needle, Type type = Type::TITLE) {
    return SearchConditionText::create(type, std::string(needle), SearchConditionTextContext::CONTAINS);
}

// "kind:search type:details" of each condition, to compare lists.
std::vector<std::string> describe(const SearchConditionList &conditions) {
    // Tries each kind in turn. A condition that matches none adds no entry, so the comparison then
    // fails on the length. A rating is printed as its number: a rejected one read with AND_HIGHER
    // gives "rating:RATING:-1:AND_HIGHER".
    std::vector<std::string> out;
    for (const auto &c : conditions) {
        const std::string type = search_text::to_string(c->get_search_type());
        if (auto *t = dynamic_cast<const SearchConditionText *>(c.get()))
            out.push_back("text:" + type + ":" + search_text::to_string(t->get_context()) + ":" + t->get_text());
        else if (auto *m = dynamic_cast<const SearchConditionMediaType *>(c.get()))
            out.push_back("media:" + type + ":" + search_text::to_string(m->get_context()) + ":" +
                          search_text::to_string(m->get_media_type()));
        else if (auto *f = dynamic_cast<const SearchConditionFlagged *>(c.get()))
            out.push_back("flag:" + type + ":" + search_text::to_string(f->get_state()));
        else if (auto *r = dynamic_cast<const SearchConditionRating *>(c.get()))
            out.push_back("rating:" + type + ":" + std::to_string(static_cast<int>(r->get_rating())) + ":" +
                          search_text::to_string(r->get_context()));
    }
    return out;
}

class SavedSearchDBTableTest : public dbtest::CatalogueTest {
protected:
    void SetUp() override {
        // The base class has to come first: get_instance makes its tables on the connection that
        // must be open by then.
        CatalogueTest::SetUp();
        table = SavedSearchDBTable::get_instance();
    }
    // The committed count of rows of a table, read on a second connection.
    std::string committed_count(const std::string &table_name) {
        // A new connection for each call cannot see what the main connection has not committed.
        // Its rows in an open transaction are therefore not counted.
        dbtest::SecondConnection reader(path_);
        return reader.query("SELECT COUNT(*) FROM " + table_name);
    }
    // Set afresh for each test by SetUp and not deleted by the fixture.
    SavedSearchDBTable *table = nullptr;
};

TEST_F(SavedSearchDBTableTest, ConditionsReadBackGroupedByKind) {
    // The kinds are mixed on purpose: rating, title, flag, tag, media type. Each kind has a table
    // of its own, so they come back as text, media type, flag and rating, with the two text
    // conditions still in the order given.
    auto conditions = list_of({
        SearchConditionRating::create(Type::RATING, Rating::REJECTED, SearchConditionRatingContext::AND_HIGHER),
        text("First MIXED"),
        SearchConditionFlagged::create(Type::FLAG_STATE, SearchConditionFlaggedState::UNFLAGGED),
        SearchConditionText::create(Type::TAG, std::nullopt, SearchConditionTextContext::IS_NOT_SET),
        SearchConditionMediaType::create(Type::MEDIA_TYPE, SearchConditionMediaTypeContext::IS_NOT,
                                         SearchConditionMediaTypeMediaType::VIDEO),
    });
    SavedSearchRow row = table->add("Mixed", SearchOperator::NONE, conditions);
    EXPECT_TRUE(row.search_id.is_valid());
    // Compares the pointers: the returned row shares the list that was passed in and does not read
    // it back.
    EXPECT_EQ(row.conditions, conditions);
    table->add("Empty", SearchOperator::ALL, list_of({}));

    EXPECT_EQ(committed_count("SavedSearchDBTable"), "2");
    dbtest::SecondConnection reader(path_);
    // The needle was given as "First MIXED"; text is stored in lower case.
    EXPECT_EQ(reader.query("SELECT text FROM SavedSearchDBTable_Text WHERE search_type='TITLE'"), "first mixed");
    EXPECT_EQ(reader.query("SELECT text FROM SavedSearchDBTable_Text WHERE search_type='TAG'"), "");
    // Rating::REJECTED is stored as -1, below the unrated 0.
    EXPECT_EQ(reader.query("SELECT rating FROM SavedSearchDBTable_Rating"), "-1");
    EXPECT_EQ(reader.query("SELECT operator FROM SavedSearchDBTable WHERE name='Mixed'"), "NONE");

    std::vector<SavedSearchRow> rows = table->get_all_rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].search_id, row.search_id);
    EXPECT_EQ(rows[0].name, "Mixed");
    EXPECT_EQ(rows[0].search_operator, SearchOperator::NONE);
    EXPECT_THAT(describe(*rows[0].conditions),
                testing::ElementsAre("text:TITLE:CONTAINS:first mixed",
                                     "text:TAG:IS_NOT_SET:", "media:MEDIA_TYPE:IS_NOT:VIDEO",
                                     "flag:FLAG_STATE:UNFLAGGED", "rating:RATING:-1:AND_HIGHER"));
    EXPECT_EQ(rows[1].search_operator, SearchOperator::ALL);
    // A search without conditions reads back with an empty list, not a null one.
    EXPECT_TRUE(rows[1].conditions->empty());
}

TEST_F(SavedSearchDBTableTest, StoredValuesOutsideTheRangesReadClamped) {
    SavedSearchRow row = table->add("Stored", SearchOperator::ANY, list_of({}));
    const std::string id = std::to_string(row.search_id.id);
    // Raw SQL bypasses the table class, which lets values in that its own types could not express.
    exec("INSERT INTO SavedSearchDBTable_Text (search_id, search_type, context, text) VALUES (" + id +
         ", 'TITLE', 'CONTAINS', NULL)");
    exec("INSERT INTO SavedSearchDBTable_Rating (search_id, search_type, rating, context) VALUES (" + id +
         ", 'RATING', 9, 'ONLY')");
    exec("INSERT INTO SavedSearchDBTable_Rating (search_id, search_type, rating, context) VALUES (" + id +
         ", 'RATING', -4, 'AND_LOWER')");
    // A NULL text reads as an empty one, rating 9 as 5 and -4 as -1. The contexts are kept, and no
    // row is dropped.
    std::vector<SavedSearchRow> rows = table->get_all_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_THAT(describe(*rows[0].conditions),
                testing::ElementsAre("text:TITLE:CONTAINS:", "rating:RATING:5:ONLY", "rating:RATING:-1:AND_LOWER"));
}

TEST_F(SavedSearchDBTableTest, RowsComeBackUnderNewIdsAndRenamesKeepNamesUnique) {
    SavedSearchRow row = table->add("Sea", SearchOperator::ALL, list_of({text("sea"), text("shore")}));
    // Added after "Sea" so that a higher id is still in use once "Sea" is gone. SQLite normally
    // gives a new row the highest id plus one; without this row the freed id could come back.
    table->add("Sun", SearchOperator::ANY, list_of({}));
    table->remove(row.search_id);
    // Removing a search takes its conditions along: both text rows are gone.
    EXPECT_EQ(committed_count("SavedSearchDBTable_Text"), "0");
    EXPECT_FALSE(table->get_row(row.search_id).has_value());

    // The row kept from add still shares its list of conditions, so the search can be written
    // again after its deletion. The old id in the row is ignored and a new one returned.
    const SavedSearchID again = table->create_from_row(row);
    EXPECT_NE(again, row.search_id);
    EXPECT_EQ(committed_count("SavedSearchDBTable_Text"), "2");
    std::optional<SavedSearchRow> read = table->get_row(again);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->name, "Sea");
    EXPECT_EQ(read->search_operator, SearchOperator::ALL);
    // get_row leaves the conditions null; get_all_rows is the call that loads them.
    EXPECT_EQ(read->conditions, nullptr);

    table->rename(again, "Shore");
    EXPECT_EQ(table->get_row(again)->name, "Shore");
    try {
        // "Sun" belongs to the other search, so the rename must throw. The error text is checked
        // too, which is why this is a try block and not EXPECT_THROW.
        table->rename(again, "Sun");
        FAIL() << "two searches took one name";
    } catch (const DatabaseError &err) {
        EXPECT_THAT(err.what().raw(),
                    testing::StartsWith("(DatabaseTable.update_text_by_id_2 SavedSearchDBTable.name)"));
    }
    // Removing an id that does not exist changes nothing.
    table->remove(SavedSearchID(9999));
    EXPECT_EQ(committed_count("SavedSearchDBTable"), "2");
}

TEST_F(SavedSearchDBTableTest, AFailedWriteLeavesNothingOfTheSearch) {
    // The trigger counts the conditions already stored for the same search. The first insert sees
    // 0 and the second 1, so they pass; the third sees 2 and is refused, after the search row and
    // two conditions have been written.
    exec("CREATE TRIGGER third_condition BEFORE INSERT ON SavedSearchDBTable_Text "
         "WHEN (SELECT COUNT(*) FROM SavedSearchDBTable_Text WHERE search_id=NEW.search_id) >= 2 "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto three = list_of({text("a"), text("b"), text("c")});
    // Both ways of writing a search have to undo their partial work.
    for (bool from_row : {false, true}) {
        try {
            if (from_row)
                table->create_from_row(SavedSearchRow{SavedSearchID(), "Three", SearchOperator::ALL, three});
            else
                table->add("Three", SearchOperator::ALL, three);
            FAIL() << "the third condition was written";
        } catch (const DatabaseError &err) {
            // 19 is SQLITE_CONSTRAINT, the code that RAISE(ABORT) gives.
            EXPECT_THAT(err.what().raw(), testing::StartsWith("(SavedSearchDBTable_Text.add) [19] "));
        }
        // The count of open transactions must be back at 0, or later writes would stay
        // uncommitted.
        EXPECT_EQ(DatabaseTable::in_transaction(), 0);
        EXPECT_EQ(committed_count("SavedSearchDBTable"), "0");
        EXPECT_EQ(committed_count("SavedSearchDBTable_Text"), "0");
        EXPECT_TRUE(table->get_all_rows().empty());
    }
    // A write inside an outer transaction goes with it.
    DatabaseTable::begin_transaction();
    // Two conditions stay under the trigger's limit, so this write succeeds inside the outer
    // transaction.
    table->add("Two", SearchOperator::ANY, list_of({text("a"), text("b")}));
    EXPECT_THROW(table->add("Three", SearchOperator::ALL, three), DatabaseError);
    DatabaseTable::rollback_transaction();
    // "Two" succeeded, yet it goes as well: the outer transaction had not been committed.
    EXPECT_EQ(committed_count("SavedSearchDBTable"), "0");
}

TEST_F(SavedSearchDBTableTest, AFailedDeletionLeavesTheWholeSearch) {
    // One condition each of three kinds, so that each condition table checked below holds exactly
    // one row.
    SavedSearchRow row = table->add(
        "Kept", SearchOperator::ANY,
        list_of({text("a"), SearchConditionFlagged::create(Type::FLAG_STATE, SearchConditionFlaggedState::FLAGGED),
                 SearchConditionRating::create(Type::RATING, Rating::TWO, SearchConditionRatingContext::ONLY)}));
    // Refuses the deletion of the search row itself, so whatever the removal did to the condition
    // tables has to be undone with it.
    exec("CREATE TRIGGER keep_row BEFORE DELETE ON SavedSearchDBTable BEGIN SELECT RAISE(ABORT, 'kept'); END");
    try {
        table->remove(row.search_id);
        FAIL() << "the row was deleted";
    } catch (const DatabaseError &err) {
        EXPECT_THAT(err.what().raw(), testing::StartsWith("(SavedSearchDBTable.remove) [19] "));
    }
    EXPECT_EQ(DatabaseTable::in_transaction(), 0);
    for (const char *name :
         {"SavedSearchDBTable", "SavedSearchDBTable_Text", "SavedSearchDBTable_Flagged", "SavedSearchDBTable_Rating"})
        EXPECT_EQ(committed_count(name), "1") << name;
    // An ASSERT, because the next line indexes the first row.
    ASSERT_EQ(table->get_all_rows().size(), 1u);
    EXPECT_EQ(table->get_all_rows()[0].conditions->size(), 3u);
}

TEST_F(SavedSearchDBTableTest, TheSchemaIsMadeOncePerConnection) {
    // SetUp has already called get_instance on this connection, so the trace covers a repeated
    // call, which must not issue any CREATE.
    dbtest::StatementTrace trace(DatabaseTable::db);
    SavedSearchDBTable::get_instance();
    for (const auto &sql : trace.sql)
        EXPECT_EQ(sql.find("CREATE"), std::string::npos) << sql;
    for (const char *name : {"SavedSearchDBTable", "SavedSearchDBTable_Text", "SavedSearchDBTable_MediaType",
                             "SavedSearchDBTable_Flagged", "SavedSearchDBTable_Rating"})
        EXPECT_TRUE(DatabaseTable::has_table(name)) << name;
    // One index for each of the four condition tables; the search table has none under this name
    // pattern.
    EXPECT_EQ(query("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name LIKE 'SavedSearchDBTable_%_Index'"),
              "4");
}

} // namespace
