/*
 * Checks how TagTable writes tags and reads them back, above all the comma-separated text that
 * holds a tag's members. The tests act through the table object and look at the same rows with raw
 * SQL on the shared connection, so a wrong write cannot hide behind an equally wrong read.
 * Malformed member text is put in by SQL as well. The last test measures a listing in
 * virtual-machine steps and then breaks one off half-way.
 */
#include "CatalogueTestSupport.h"
#include "TableTestSupport.h"

#include "db/TagTable.h"
#include "util/Time.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

using tabletest::exec;
using tabletest::query_int;
using tabletest::query_text;
using Set = std::unordered_set<std::string>;

namespace {

class TagTableTest : public dbtest::CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        table = TagTable::get_instance();
    }

    // Stores `text` (or NULL) as the member list of a new tag and reads the tag back.
    Set read_stored(const std::optional<std::string> &text) {
        // Names run t1, t2 and so on, because add refuses a name already taken and one test calls
        // this once per case.
        TagRow row = table->add("t" + std::to_string(++serial));
        // The text goes between the SQL quotes as it is, so a case must not contain a single
        // quote.
        exec(text ? "UPDATE TagTable SET photo_id_list='" + *text + "' WHERE id=" + std::to_string(row.tag_id.id)
                  : "UPDATE TagTable SET photo_id_list=NULL WHERE id=" + std::to_string(row.tag_id.id));
        std::optional<TagRow> read = table->get_row(row.tag_id);
        EXPECT_TRUE(read.has_value());
        // A missing set and an empty one both come out as {}, so a case cannot tell NULL from
        // empty text here.
        if (!read || !read->source_id_list)
            return {};
        return *read->source_id_list;
    }

    TagTable *table = nullptr;
    int serial = 0;
};

TEST_F(TagTableTest, StoredMemberTextReadsAsSourceIds) {
    struct Case {
        std::optional<std::string> stored;
        Set expected;
    };
    // A decimal id turns into "thumb" and sixteen hexadecimal digits, so the 12 of "12abc" ends in
    // 0c. A piece that begins with a letter is kept as it is, even x9, and the empty pieces
    // between commas vanish.
    const std::vector<Case> cases = {
        {std::nullopt, {}},
        {"", {}},
        {",,", {}},
        // Legacy decimal ids become photo source ids; "-3" (a sign) is dropped.
        {"5,thumb0000000000000007,,video-0000000000000002,-3,x9,",
         {"thumb0000000000000005", "thumb0000000000000007", "video-0000000000000002", "x9"}},
        // Only the leading digits of a decimal piece count.
        {"12abc,", {"thumb000000000000000c"}},
        {"thumb000000000000000a,thumb000000000000000a,", {"thumb000000000000000a"}},
        // A blank, a sign or punctuation in front is not a source id.
        {" thumb000000000000000a,+5,.x,_y,", {}},
        // The last piece needs no comma after it.
        {"video-0000000000000003", {"video-0000000000000003"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored ? "'" + *c.stored + "'" : "NULL");
        EXPECT_EQ(read_stored(c.stored), c.expected);
    }
}

TEST_F(TagTableTest, MemberListIsWrittenWholeWithACommaAfterEveryId) {
    TagRow row = table->add("beach");
    const std::string id = std::to_string(row.tag_id.id);

    table->set_tagged_sources(row.tag_id, std::vector<std::string>{"thumb000000000000000a", "video-0000000000000003"});
    EXPECT_EQ(query_text("SELECT photo_id_list FROM TagTable WHERE id=" + id),
              "thumb000000000000000a,video-0000000000000003,");

    // Duplicates are written as they come; reading makes them one member.
    table->set_tagged_sources(row.tag_id, std::vector<std::string>{"thumb0000000000000001", "thumb0000000000000001"});
    EXPECT_EQ(query_text("SELECT photo_id_list FROM TagTable WHERE id=" + id),
              "thumb0000000000000001,thumb0000000000000001,");
    EXPECT_EQ(*table->get_row(row.tag_id)->source_id_list, Set{"thumb0000000000000001"});

    // An empty collection is the empty text, not NULL, and reads as no members.
    table->set_tagged_sources(row.tag_id, Set{});
    EXPECT_EQ(query_text("SELECT photo_id_list FROM TagTable WHERE id=" + id), "");
    EXPECT_EQ(query_int("SELECT photo_id_list IS NULL FROM TagTable WHERE id=" + id), 0);
    EXPECT_TRUE(table->get_row(row.tag_id)->source_id_list->empty());
}

TEST_F(TagTableTest, AddStampsNowAndRefusesATakenName) {
    // The clock is read before and after add and the stamp checked against that range; comparing
    // with a single reading would fail whenever the second changes in between.
    int64_t before = now_sec();
    TagRow row = table->add("beach");
    EXPECT_TRUE(row.tag_id.is_valid());
    EXPECT_EQ(row.name, "beach");
    // The row that add returns has a null set, while a row read from the table with NULL in the
    // column has an empty one, as RowsByIdRenameAndRemove checks.
    EXPECT_EQ(row.source_id_list, nullptr);
    EXPECT_GE(row.time_created, before);
    EXPECT_LE(row.time_created, now_sec());
    EXPECT_EQ(query_int("SELECT time_created FROM TagTable WHERE id=" + std::to_string(row.tag_id.id)),
              row.time_created);
    EXPECT_EQ(query_int("SELECT photo_id_list IS NULL FROM TagTable"), 1);

    try {
        table->add("beach");
        FAIL() << "a taken name was added";
    } catch (const DatabaseError &err) {
        EXPECT_EQ(err.code(), DatabaseError::LIMITS);
        // 19 is SQLITE_CONSTRAINT. The comparison stops after the code, so the wording of SQLite's
        // message does not matter.
        EXPECT_THAT(err.what().raw(), testing::StartsWith("(TagTable.add) [19] "));
    }
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM TagTable"), 1);
}

TEST_F(TagTableTest, CreateFromRowGivesANewIdAndKeepsTheMembersAndTime) {
    table->add("first");
    TagRow old;
    // This id must not be stored: create_from_row has to pick its own, and carries over just the
    // name, the time and the members.
    old.tag_id = TagID(9);
    old.name = "restored";
    old.time_created = 1234;
    old.source_id_list = std::make_shared<Set>(Set{"thumb0000000000000002"});

    TagID id = table->create_from_row(old);
    EXPECT_TRUE(id.is_valid());
    EXPECT_NE(id.id, 9);
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM TagTable WHERE id=9"), 0);
    std::optional<TagRow> read = table->get_row(id);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->tag_id, id);
    EXPECT_EQ(read->name, "restored");
    EXPECT_EQ(read->time_created, 1234);
    EXPECT_EQ(*read->source_id_list, Set{"thumb0000000000000002"});

    // A row without a member set stores NULL.
    TagRow bare;
    bare.name = "bare";
    TagID bare_id = table->create_from_row(bare);
    EXPECT_EQ(query_int("SELECT photo_id_list IS NULL FROM TagTable WHERE id=" + std::to_string(bare_id.id)), 1);
}

TEST_F(TagTableTest, RowsByIdRenameAndRemove) {
    TagRow a = table->add("a");
    TagRow b = table->add("b");
    table->set_tagged_sources(b.tag_id, std::vector<std::string>{"thumb0000000000000004"});

    EXPECT_FALSE(table->get_row(TagID(a.tag_id.id + 100)).has_value());
    EXPECT_EQ(table->get_name(a.tag_id), "a");
    EXPECT_EQ(table->get_name(TagID(a.tag_id.id + 100)), std::nullopt);

    std::vector<TagRow> all = table->get_all_rows();
    ASSERT_EQ(all.size(), 2u);
    for (const TagRow &row : all) {
        ASSERT_NE(row.source_id_list, nullptr);
        EXPECT_EQ(*row.source_id_list, row.tag_id == b.tag_id ? Set{"thumb0000000000000004"} : Set{});
    }

    table->rename(a.tag_id, "sea");
    EXPECT_EQ(table->get_name(a.tag_id), "sea");
    // The name "b" belongs to the other row, so rename throws as add does for a taken name, and
    // the old name has to be still in place afterwards.
    EXPECT_THROW(table->rename(a.tag_id, "b"), DatabaseError);
    EXPECT_EQ(table->get_name(a.tag_id), "sea");

    table->remove(a.tag_id);
    EXPECT_FALSE(table->get_row(a.tag_id).has_value());
    // Removing a row that is gone is no error: a DELETE that matches nothing succeeds in SQLite.
    EXPECT_NO_THROW(table->remove(a.tag_id));
    EXPECT_EQ(table->get_all_rows().size(), 1u);
}

TEST_F(TagTableTest, AFailedListReadRaises) {
    for (int i = 0; i < 200; i++)
        table->add("tag" + std::to_string(i));
    // The steps are counted before the interrupter exists, and the statement should cost about
    // what get_all_rows runs: half of its steps then falls among the 200 rows, after some have
    // been read and before the last.
    int budget = tabletest::count_vm_steps("SELECT id, name, photo_id_list, time_created FROM TagTable") / 2;
    tabletest::StepInterrupter interrupt(budget);
    try {
        table->get_all_rows();
        FAIL() << "a broken read passed for the whole list";
    } catch (const DatabaseError &err) {
        // 9 is SQLITE_INTERRUPT, which has to arrive as an exception and not as a list of the rows
        // read so far.
        EXPECT_EQ(err.code(), DatabaseError::ABORT);
        EXPECT_THAT(err.what().raw(), testing::StartsWith("(TagTable.get_all_rows) [9]"));
    }
}

} // namespace
