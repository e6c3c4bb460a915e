// The reject, restore and reset commands over a real catalogue and the real
// command manager, telling a real search service.
#include <gtest/gtest.h>

#include "CommandManager.h"
#include "ContentSearchTestSupport.h"
#include "Photo.h"
#include "contentsearch/SearchRejections.h"

namespace {

// Runs the reject, restore and reset commands through the command manager and checks both what the
// table holds and what the service announces. SetUp() starts the service before it creates the
// manager, so the notifications of each command are recorded in emissions_. rows() reads the table
// with its own SQL, and notified() filters the recorded signals down to the query keys. Tests that
// count notifications in a second step clear emissions_ first.
class SearchRejections : public contentsearchtest::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // The base set-up can skip the test, but that returns only from the base method. Without
        // this check the service would be started for a skipped test.
        if (IsSkipped())
            return;
        start_service();
        manager_ = CommandManager::create(20);
    }

    // Copies the made photos into a vector of the base pointer type, which is what the commands
    // take.
    std::vector<std::shared_ptr<Photo>> photos(int n) {
        std::vector<std::shared_ptr<Photo>> made;
        for (const auto &photo : make_photos(n))
            made.push_back(photo);
        return made;
    }
    // Gives each mark as "id:key " with a trailing space, sorted by key and then by id, so
    // expected texts must follow that order: "5:cat 5:dog 9:dog ".
    static std::string rows() {
        std::string text;
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(DatabaseTable::db,
                           "SELECT photo_id, query_key FROM SearchRejectionTable ORDER BY query_key, photo_id", -1,
                           &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            text += std::to_string(sqlite3_column_int64(stmt, 0)) + ":" +
                    reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)) + " ";
        sqlite3_finalize(stmt);
        return text;
    }
    std::vector<std::string> notified() const {
        std::vector<std::string> keys;
        for (const auto &e : emissions_)
            if (e.signal == "rejections-changed")
                keys.push_back(e.text);
        return keys;
    }

    std::shared_ptr<CommandManager> manager_;
};

TEST_F(SearchRejections, RejectUndoRedo) {
    const auto three = photos(3);
    const std::string ids = std::to_string(three[0]->get_photo_id().id) + ":red car " +
                            std::to_string(three[1]->get_photo_id().id) + ":red car " +
                            std::to_string(three[2]->get_photo_id().id) + ":red car ";
    // A mark that was there before the command. Undo must take back only the photos of the command
    // and leave this one, although it has the same key.
    exec("INSERT INTO SearchRejectionTable VALUES (99, 'red car', 0)");
    auto command = ContentSearchRejectSearchMatchCommand::create(three, "Red Car ");
    EXPECT_EQ(command->get_query_key(), "red car");
    EXPECT_EQ(command->get_name(), "These Are Not Matches");
    EXPECT_EQ(command->get_explanation(), "Reject the selected photos for this search");
    manager_->execute(command);
    EXPECT_EQ(rows(), ids + "99:red car ");
    ASSERT_TRUE(manager_->undo());
    EXPECT_EQ(rows(), "99:red car ");
    ASSERT_TRUE(manager_->redo());
    EXPECT_EQ(rows(), ids + "99:red car ");
    // One notification each for execute, undo and redo, not one per photo.
    EXPECT_EQ(notified(), (std::vector<std::string>{"red car", "red car", "red car"}));

    // Restoring is the mirror image.
    auto restore = ContentSearchRestoreSearchMatchCommand::create({three[0]}, "red car");
    EXPECT_EQ(restore->get_name(), "Restore Search Match");
    manager_->execute(restore);
    // Four marks are stored after the redo: the three photos and 99. Restoring one leaves 3, and
    // its undo brings back the fourth.
    EXPECT_EQ(SearchRejectionTable::get_instance()->count_for_query("red car"), 3);
    ASSERT_TRUE(manager_->undo());
    EXPECT_EQ(SearchRejectionTable::get_instance()->count_for_query("red car"), 4);
}

// The command names depend on the number of photos: one gives the singular, two the plural. The
// restore explanation is checked for two photos only.
TEST_F(SearchRejections, NamesAndKeys) {
    const auto one = photos(2);
    EXPECT_EQ(ContentSearchRejectSearchMatchCommand::create({one[0]}, "car")->get_name(), "This Is Not a Match");
    EXPECT_EQ(ContentSearchRestoreSearchMatchCommand::create(one, "car")->get_name(), "Restore Search Matches");
    EXPECT_EQ(ContentSearchRestoreSearchMatchCommand::create(one, "car")->get_explanation(),
              "Allow the selected photos to match this search again");
    // Keys are lower-cased, stripped at the ends, and have inner runs of blanks and tabs reduced
    // to one space. The last pair is the UTF-8 form of Ä and ä, so lower-casing is not limited to
    // ASCII.
    struct Case {
        std::string query;
        std::string key;
    } cases[] = {{"Red Car ", "red car"}, {" X ", "x"}, {"  Red  \t Car", "red car"}, {"\xC3\x84", "\xC3\xA4"}};
    for (const Case &c : cases)
        EXPECT_EQ(content_search::query_key_or_raw(c.query), c.key) << c.query;
    // A normalised key comes back unchanged.
    EXPECT_EQ(content_search::query_key_or_raw("red car"), "red car");
    EXPECT_EQ(content_search::photo_ids_of(one),
              (std::vector<int64_t>{one[0]->get_photo_id().id, one[1]->get_photo_id().id}));
}

// The trigger refuses the second of four photos. The first stays stored, since the command does
// not roll back, and the third and fourth are not tried, although the trigger would let them
// through.
TEST_F(SearchRejections, TheFirstFailureEndsTheLoopAndStillNotifies) {
    const auto four = photos(4);
    exec("CREATE TRIGGER refuse BEFORE INSERT ON SearchRejectionTable WHEN NEW.photo_id = " +
         std::to_string(four[1]->get_photo_id().id) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    orvtest::LogCapture log;
    manager_->execute(ContentSearchRejectSearchMatchCommand::create(four, "cat"));
    EXPECT_EQ(rows(), std::to_string(four[0]->get_photo_id().id) + ":cat ");
    EXPECT_EQ(log.count("Unable to update search rejections: ", G_LOG_LEVEL_WARNING), 1u) << log.dump();
    EXPECT_TRUE(log.contains("ContentSearch:", G_LOG_LEVEL_WARNING));
    // The notification is sent despite the failure, because the table did change for the first
    // photo.
    EXPECT_EQ(notified(), (std::vector<std::string>{"cat"}));

    // A blank query has no key the table accepts: nothing is stored.
    emissions_.clear();
    manager_->execute(ContentSearchRejectSearchMatchCommand::create({four[0]}, "   "));
    // The one row is still the "cat" mark from above. The blank query adds none but notifies all
    // the same, with an empty key.
    EXPECT_EQ(SearchRejectionTable::get_instance()->count(), 1);
    EXPECT_EQ(notified(), (std::vector<std::string>{""}));
}

// The marks are written straight to the table, so the manager's history holds nothing but the
// resets. Undo must bring back exactly the two "dog" marks, which means the command has to know
// the deleted ids, and "cat" stays untouched throughout.
TEST_F(SearchRejections, ResetAndItsUndo) {
    auto &table = *SearchRejectionTable::get_instance();
    table.reject(PhotoID(5), "dog");
    table.reject(PhotoID(9), "dog");
    table.reject(PhotoID(5), "cat");
    // The query is normalised like that of the other commands, so "Dog" reaches the marks stored
    // under "dog".
    auto reset = ContentSearchResetSearchRejectionsCommand::create("Dog");
    EXPECT_EQ(reset->get_name(), "Reset Search Corrections");
    EXPECT_EQ(reset->get_explanation(), "Restore all rejected photos for this search");
    manager_->execute(reset);
    EXPECT_EQ(rows(), "5:cat ");
    ASSERT_TRUE(manager_->undo());
    EXPECT_EQ(rows(), "5:cat 5:dog 9:dog ");

    // A key without marks: nothing deleted, nothing restored, both notify.
    emissions_.clear();
    manager_->execute(ContentSearchResetSearchRejectionsCommand::create("bird"));
    // Undoing a reset that deleted nothing still succeeds, and it must not bring back marks of
    // another key.
    ASSERT_TRUE(manager_->undo());
    EXPECT_EQ(rows(), "5:cat 5:dog 9:dog ");
    EXPECT_EQ(notified(), (std::vector<std::string>{"bird", "bird"}));
}

} // namespace
