#include "CatalogueTestSupport.h"
#include "TableTestSupport.h"

#include "db/OcrLineTable.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

using tabletest::exec;
using tabletest::query_int;
using Ids = std::unordered_set<int64_t>;

namespace {

std::shared_ptr<OcrLineRow> line(const std::string &text, double x = 0.1, const char *language = "eng") {
    auto row = OcrLineRow::create();
    row->text = text;
    row->x = x;
    row->y = 0.2;
    row->width = 0.3;
    row->height = 0.05;
    row->confidence = 0.9;
    if (language)
        row->language = language;
    row->line_number = 77; // not stored: the list position is
    return row;
}

// A line written straight into the line table, as a run without the full-text
// index left it: the index does not know it.
void store_unindexed(int64_t photo_id, const std::string &text) {
    exec("INSERT INTO OcrLineTable (photo_id, line_number, text, x, y, width, height) VALUES (" +
         std::to_string(photo_id) + ", 0, '" + text + "', 0, 0, 0, 0)");
}

class OcrLineTableTest : public dbtest::CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        table = OcrLineTable::get_instance();
    }

    OcrLineTable *table = nullptr;
};

TEST_F(OcrLineTableTest, LinesAreNumberedFromZeroInListOrder) {
    table->replace_for_photo(PhotoID(5), {line("first", 0.1), line("second", 0.2, nullptr), line("third", 0.3)});
    auto lines = table->get_for_photo(PhotoID(5));
    ASSERT_EQ(lines.size(), 3u);
    const char *texts[] = {"first", "second", "third"};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(lines[i]->line_number, i);
        EXPECT_EQ(lines[i]->text, texts[i]);
        EXPECT_DOUBLE_EQ(lines[i]->x, 0.1 * (i + 1));
        EXPECT_DOUBLE_EQ(lines[i]->y, 0.2);
        EXPECT_DOUBLE_EQ(lines[i]->width, 0.3);
        EXPECT_DOUBLE_EQ(lines[i]->height, 0.05);
        EXPECT_DOUBLE_EQ(lines[i]->confidence, 0.9);
    }
    EXPECT_EQ(lines[0]->language, "eng");
    EXPECT_EQ(lines[1]->language, std::nullopt);
    EXPECT_EQ(query_int("SELECT language IS NULL FROM OcrLineTable WHERE text='second'"), 1);
    EXPECT_EQ(tabletest::query_text("SELECT group_concat(line_number, ',') FROM (SELECT line_number FROM "
                                    "OcrLineTable WHERE photo_id=5 ORDER BY line_number)"),
              "0,1,2");
    EXPECT_TRUE(table->get_for_photo(PhotoID(6)).empty());
}

TEST_F(OcrLineTableTest, ReplaceRemoveAndCopyKeepTheIndexInStep) {
    table->replace_for_photo(PhotoID(1), {line("alpha beta"), line("gamma")});
    table->replace_for_photo(PhotoID(2), {line("delta")});
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM OcrFtsTable"), 3);
    EXPECT_EQ(tabletest::query_text("SELECT photo_id FROM OcrFtsTable WHERE text='delta'"), "2");

    table->replace_for_photo(PhotoID(1), {line("epsilon")});
    EXPECT_EQ(table->get_for_photo(PhotoID(1)).size(), 1u);
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM OcrFtsTable"), 2);
    EXPECT_TRUE(table->search("alpha").empty());

    // Copying onto a photo with lines replaces them; the source keeps its own.
    table->copy_for_photo(PhotoID(1), PhotoID(2));
    auto copied = table->get_for_photo(PhotoID(2));
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied[0]->text, "epsilon");
    EXPECT_EQ(table->get_for_photo(PhotoID(1)).size(), 1u);
    EXPECT_EQ(table->search("epsilon"), (Ids{1, 2}));
    EXPECT_TRUE(table->search("delta").empty());

    table->replace_for_photo(PhotoID(2), {});
    EXPECT_TRUE(table->get_for_photo(PhotoID(2)).empty());
    table->remove(PhotoID(1));
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM OcrLineTable"), 0);
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM OcrFtsTable"), 0);
}

TEST_F(OcrLineTableTest, AFailedLineStopsTheReplacementAndKeepsWhatWasDone) {
    // The lines are written as one transaction; whether SQLite undoes the refused
    // statement alone (ABORT) or the whole transaction (ROLLBACK), what was done
    // before it stays, as when every statement runs on its own.
    for (const char *resolution : {"ABORT", "ROLLBACK"}) {
        SCOPED_TRACE(resolution);
        exec("DROP TRIGGER IF EXISTS refuse");
        table->replace_for_photo(PhotoID(3), {line("old")});
        exec(std::string("CREATE TRIGGER refuse BEFORE INSERT ON OcrLineTable WHEN NEW.text = 'bad' "
                         "BEGIN SELECT RAISE(") +
             resolution + ", 'refused'); END");
        try {
            table->replace_for_photo(PhotoID(3), {line("good"), line("bad"), line("never")});
            FAIL() << "a refused line passed";
        } catch (const DatabaseError &err) {
            EXPECT_THAT(err.what().raw(), testing::StartsWith("(OcrLineTable.replace_for_photo)"));
        }
        EXPECT_EQ(DatabaseTable::in_transaction(), 0);
        auto lines = table->get_for_photo(PhotoID(3));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]->text, "good");
        EXPECT_EQ(query_int("SELECT COUNT(*) FROM OcrFtsTable"), 1);
        EXPECT_EQ(table->search("good"), std::unordered_set<int64_t>{3});
        EXPECT_TRUE(table->search("old").empty());
    }
}

TEST_F(OcrLineTableTest, SearchUsesTheIndexForWordsOfThreeBytesOrMore) {
    table->replace_for_photo(PhotoID(1), {line("Hello World")});
    table->replace_for_photo(PhotoID(2), {line("nothing here"), line("the world is wide")});
    store_unindexed(3, "world of an older run");

    // The index finds the word (ignoring case); the unindexed line is not reported.
    EXPECT_EQ(table->search("WOR"), (Ids{1, 2}));
    EXPECT_EQ(table->search("lo Wo"), Ids{1});
    // A word the index finds nowhere falls back to LIKE and reaches every line.
    EXPECT_EQ(table->search("older"), Ids{3});
    EXPECT_TRUE(table->search("absent").empty());
    EXPECT_TRUE(table->search("").empty());
}

TEST_F(OcrLineTableTest, ShortAndUnindexableWordsGoThroughLike) {
    table->replace_for_photo(PhotoID(1), {line("ab cd")});
    store_unindexed(2, "xab");
    // Two bytes: straight to LIKE, which sees the unindexed line as well.
    EXPECT_EQ(table->search("ab"), (Ids{1, 2}));
    EXPECT_EQ(table->search("AB"), (Ids{1, 2}));

    // Two two-byte characters are four bytes but less than one trigram: the
    // index finds nothing and LIKE finds the line.
    table->replace_for_photo(PhotoID(4), {line("Straße über")});
    EXPECT_EQ(table->search("üb"), Ids{4});
    EXPECT_EQ(table->search("ße"), Ids{4});

    // In LIKE a percent sign is a wildcard: one matches every photo with a line.
    EXPECT_EQ(table->search("%"), (Ids{1, 2, 4}));
}

TEST_F(OcrLineTableTest, QuotesAndQuerySyntaxInAWordAreSearchedAsText) {
    table->replace_for_photo(PhotoID(1), {line("he said \"stop\" twice")});
    table->replace_for_photo(PhotoID(2), {line("stop OR go NEAR x*")});
    orvtest::LogCapture log;
    EXPECT_EQ(table->search("said \"stop\""), Ids{1});
    EXPECT_EQ(table->search("\"stop\""), Ids{1});
    EXPECT_EQ(table->search("\""), Ids{1});
    EXPECT_EQ(table->search("OR go NEAR"), Ids{2});
    EXPECT_EQ(table->search("x*"), Ids{2});
    EXPECT_TRUE(table->search("stop\" OR \"go").empty());
    EXPECT_TRUE(table->search("text:stop").empty());
    EXPECT_FALSE(log.contains("Unable to search", G_LOG_LEVEL_WARNING)) << log.dump();
}

TEST_F(OcrLineTableTest, AStepErrorEndsTheReadEarlyWithAWarning) {
    std::vector<std::shared_ptr<OcrLineRow>> many;
    for (int i = 0; i < 200; i++)
        many.push_back(line("line " + std::to_string(i)));
    table->replace_for_photo(PhotoID(8), many);

    int steps = tabletest::count_vm_steps("SELECT text, x, y, width, height, confidence, language FROM OcrLineTable "
                                          "WHERE photo_id=8 ORDER BY line_number");
    orvtest::LogCapture log;
    std::vector<std::shared_ptr<OcrLineRow>> lines;
    {
        tabletest::StepInterrupter interrupt(steps * 3 / 4);
        lines = table->get_for_photo(PhotoID(8));
    }
    EXPECT_LT(lines.size(), 200u);
    EXPECT_EQ(log.count("Unable to read the text lines of photo 8", G_LOG_LEVEL_WARNING), 1u) << log.dump();

    {
        tabletest::StepInterrupter interrupt(0);
        EXPECT_TRUE(table->search("line").empty());
    }
    EXPECT_TRUE(log.contains("Unable to search", G_LOG_LEVEL_WARNING)) << log.dump();
}

// True when the full-text rows are exactly the lines, each under its line's id
// with the line's text and its photo id as decimal text.
bool index_is_the_lines() {
    auto lines = query_int("SELECT COUNT(*) FROM OcrLineTable");
    return query_int("SELECT COUNT(*) FROM OcrFtsTable") == lines &&
           query_int("SELECT COUNT(*) FROM OcrLineTable l JOIN OcrFtsTable f ON f.rowid=l.id "
                     "WHERE f.photo_id=CAST(l.photo_id AS TEXT) AND f.text=l.text") == lines;
}

std::optional<int64_t> index_rows_of(int64_t photo_id) {
    return query_int("SELECT COUNT(*) FROM OcrFtsTable WHERE photo_id='" + std::to_string(photo_id) + "'");
}

// Photo 2 (an id beyond 32 bits) changes; photos 1 and 3 keep their lines.
constexpr int64_t P1 = 1;
constexpr int64_t P2 = (int64_t{1} << 33) + 2;
constexpr int64_t P3 = 3;

struct PhotoChange {
    const char *name;
    void (*change)(OcrLineTable *table);
    Ids harbour_after;
    int64_t index_rows_after;
    friend void PrintTo(const PhotoChange &change, std::ostream *os) { *os << change.name; }
};

class OcrLineTableChangeTest : public OcrLineTableTest, public testing::WithParamInterface<PhotoChange> {};

TEST_P(OcrLineTableChangeTest, OnlyTheChangedPhotosIndexRowsGo) {
    table->replace_for_photo(PhotoID(P1), {line("harbour crane")});
    table->replace_for_photo(PhotoID(P2), {line("harbour lighthouse"), line("lighthouse keeper"), line("tide")});
    table->replace_for_photo(PhotoID(P3), {line("harbour master")});
    // Stored again, photo 1's lines now follow the others' in id order.
    table->replace_for_photo(PhotoID(P1), {line("harbour crane"), line("quay")});
    ASSERT_TRUE(index_is_the_lines());
    ASSERT_EQ(table->search("harbour"), (Ids{P1, P2, P3}));
    ASSERT_EQ(table->search("lighthouse"), Ids{P2});

    GetParam().change(table);

    EXPECT_EQ(table->search("harbour"), GetParam().harbour_after);
    EXPECT_TRUE(table->search("lighthouse").empty());
    EXPECT_EQ(index_rows_of(P2), GetParam().index_rows_after);
    EXPECT_EQ(index_rows_of(P1), 2);
    EXPECT_EQ(index_rows_of(P3), 1);
    EXPECT_EQ(table->search("quay"), Ids{P1});
    EXPECT_EQ(table->search("master"), GetParam().index_rows_after ? (Ids{P2, P3}) : Ids{P3});
    EXPECT_TRUE(index_is_the_lines());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, OcrLineTableChangeTest,
    testing::Values(
        PhotoChange{"Replaced", [](OcrLineTable *t) { t->replace_for_photo(PhotoID(P2), {line("harbour master")}); },
                    Ids{P1, P2, P3}, 1},
        PhotoChange{"Emptied", [](OcrLineTable *t) { t->replace_for_photo(PhotoID(P2), {}); }, Ids{P1, P3}, 0},
        PhotoChange{"Removed", [](OcrLineTable *t) { t->remove(PhotoID(P2)); }, Ids{P1, P3}, 0},
        PhotoChange{"CopiedOnto", [](OcrLineTable *t) { t->copy_for_photo(PhotoID(P3), PhotoID(P2)); }, Ids{P1, P2, P3},
                    1}),
    [](const testing::TestParamInfo<PhotoChange> &info) { return std::string(info.param.name); });

// Full-text rows as earlier catalogues held them: inserted without a rowid, so
// that their rowids need not be the ids of their lines.
struct OldIndex {
    const char *name;
    // The rows, by the id of the line whose text they hold; 0 stands for a row of
    // a photo that no longer has lines.
    std::vector<int> rows;
    bool rebuilt;
    friend void PrintTo(const OldIndex &index, std::ostream *os) { *os << index.name; }
};

class OldCatalogueTest : public OcrLineTableTest {
protected:
    // Five lines of photos 1, 2 and 3 and the full-text rows of `rows`, written
    // with raw SQL into the open catalogue.
    static void store_old_form(const std::vector<int> &rows) {
        const char *const texts[] = {"north harbour", "fish market", "old lighthouse", "harbour master", "tide table"};
        const int photos[] = {1, 1, 2, 3, 3};
        for (int i = 0; i < 5; i++)
            exec("INSERT INTO OcrLineTable (photo_id, line_number, text, x, y, width, height) VALUES (" +
                 std::to_string(photos[i]) + ", " + std::to_string(i) + ", '" + texts[i] + "', 0, 0, 0, 0)");
        ASSERT_EQ(query_int("SELECT MAX(id) FROM OcrLineTable"), 5);
        exec("DELETE FROM OcrFtsTable");
        for (int id : rows) {
            if (id == 0)
                exec("INSERT INTO OcrFtsTable (text, photo_id) VALUES ('sunken zeppelin', '9')");
            else
                exec("INSERT INTO OcrFtsTable (text, photo_id) SELECT text, CAST(photo_id AS TEXT) FROM OcrLineTable "
                     "WHERE id=" +
                     std::to_string(id));
        }
    }

    // The next run opens the catalogue.
    void reopen() {
        DatabaseTable::terminate();
        DatabaseTable::init(path_.c_str());
        table = OcrLineTable::get_instance();
    }

    // The searches see exactly the lines that exist.
    void expect_searches_find_the_lines() {
        EXPECT_EQ(table->search("harbour"), (Ids{1, 3}));
        EXPECT_EQ(table->search("lighthouse"), Ids{2});
        EXPECT_EQ(table->search("table"), Ids{3});
        EXPECT_TRUE(table->search("zeppelin").empty());
    }
};

class OcrLineTableOldIndexTest : public OldCatalogueTest, public testing::WithParamInterface<OldIndex> {};

TEST_P(OcrLineTableOldIndexTest, IsRebuiltFromTheLinesAtOpen) {
    store_old_form(GetParam().rows);
    orvtest::LogCapture log;
    reopen();
    EXPECT_EQ(log.count("Rebuilding the OCR full-text index", G_LOG_LEVEL_MESSAGE), GetParam().rebuilt ? 1u : 0u)
        << log.dump();
    EXPECT_TRUE(index_is_the_lines());
    expect_searches_find_the_lines();

    // Deleting by photo now reaches exactly that photo's rows.
    table->remove(PhotoID(1));
    EXPECT_EQ(table->search("harbour"), Ids{3});
    EXPECT_TRUE(table->search("market").empty());
    EXPECT_TRUE(index_is_the_lines());
    EXPECT_FALSE(log.contains("", G_LOG_LEVEL_WARNING)) << log.dump();
}

INSTANTIATE_TEST_SUITE_P(Layouts, OcrLineTableOldIndexTest,
                         testing::Values(OldIndex{"InLineOrder", {1, 2, 3, 4, 5}, false},
                                         OldIndex{"Reversed", {5, 4, 3, 2, 1}, true},
                                         OldIndex{"StaleRowInPlaceOfALine", {1, 2, 0, 4, 5}, true},
                                         OldIndex{"LinesOfARunWithoutTheIndex", {1, 2, 3}, true},
                                         OldIndex{"StaleRowsBeyondTheLines", {1, 2, 3, 4, 5, 0, 0}, true}),
                         [](const testing::TestParamInfo<OldIndex> &info) { return std::string(info.param.name); });

// While another connection holds the write lock the rebuild cannot run; that
// run leaves the index as it was and searches the lines with LIKE.
TEST_F(OldCatalogueTest, AnIndexThatCannotBeRebuiltIsNotUsed) {
    store_old_form({5, 4, 3, 2, 1, 0});
    dbtest::SecondConnection writer(path_);
    ASSERT_EQ(writer.exec("BEGIN IMMEDIATE"), SQLITE_OK);
    orvtest::LogCapture log;
    reopen();
    EXPECT_EQ(log.count("Unable to rebuild the OCR full-text index", G_LOG_LEVEL_WARNING), 1u) << log.dump();
    EXPECT_EQ(DatabaseTable::in_transaction(), 0);
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM OcrFtsTable"), 6);
    expect_searches_find_the_lines();

    ASSERT_EQ(writer.exec("ROLLBACK"), SQLITE_OK);
    table->remove(PhotoID(1));
    EXPECT_EQ(table->search("harbour"), Ids{3});
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM OcrFtsTable"), 6);
}

// The full-text module is decided once per process, when the table is first made;
// an authorizer that refuses virtual tables stands for an SQLite build without it.
int deny_virtual_tables(void *, int action, const char *, const char *, const char *, const char *) noexcept {
    return action == SQLITE_CREATE_VTABLE ? SQLITE_DENY : SQLITE_OK;
}

class OcrLineTableWithoutFtsTest : public dbtest::CatalogueTest {};

TEST_F(OcrLineTableWithoutFtsTest, EverySearchScansTheLines) {
    orvtest::LogCapture log;
    sqlite3_set_authorizer(DatabaseTable::db, &deny_virtual_tables, nullptr);
    auto table = OcrLineTable::get_instance();
    sqlite3_set_authorizer(DatabaseTable::db, nullptr, nullptr);
    EXPECT_TRUE(log.contains("OcrLineTable:", G_LOG_LEVEL_DEBUG)) << log.dump();
    EXPECT_TRUE(log.contains("SQLite FTS5 trigram OCR index unavailable; using LIKE fallback", G_LOG_LEVEL_DEBUG));
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM sqlite_master WHERE name='OcrFtsTable'"), 0);

    table->replace_for_photo(PhotoID(1), {line("Hello World")});
    table->replace_for_photo(PhotoID(2), {line("world peace")});
    EXPECT_EQ(table->search("world"), (Ids{1, 2}));
    EXPECT_EQ(table->search("lo W"), Ids{1});
    EXPECT_EQ(table->search("say \"x\""), Ids{});
    table->remove(PhotoID(1));
    EXPECT_EQ(table->search("world"), Ids{2});
    EXPECT_FALSE(log.contains("", G_LOG_LEVEL_WARNING)) << log.dump();
}

} // namespace
