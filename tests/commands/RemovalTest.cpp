// Removing photos and videos from the library: the question and its answers, the
// desktop trash in the test's home, tombstones for the files that stay, and the
// progress window from 20 items. Every case shows dialogs and runs in a child.
#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <gtkmm/messagedialog.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "Photo.h"
#include "Tombstone.h"
#include "VideoSupport.h"
#include "commands/CommandTestSupport.h"
#include "support/TestSupport.h"

using commandtest::CommandTest;
using commandtest::SeenDialog;

namespace {

// Answers the message dialogs of one call in turn with the responses, recording
// what each showed; a dialog beyond the responses stays unanswered until the
// child ends.
void answer_in_turn(std::vector<int> responses, std::vector<SeenDialog> *seen) {
    // An empty list ends the recursion below, so no handler is left waiting and front() is not
    // reached on an empty vector.
    if (responses.empty())
        return;
    commandtest::answer_next<Gtk::MessageDialog>([responses, seen](Gtk::MessageDialog &dialog) {
        SeenDialog shown;
        // The label carries the heading and the message in one text, split by a newline.
        // gtk_label_get_text returns it without markup, so the tests can compare plain strings.
        shown.text = gtk_label_get_text(GTK_LABEL(GTK_MESSAGE_DIALOG(dialog.gobj())->label));
        // A window without a title gives null here, and a std::string must not be built from null.
        const char *title = gtk_window_get_title(GTK_WINDOW(dialog.gobj()));
        shown.title = title != nullptr ? title : "";
        // The child list belongs to the caller. g_list_reverse works in place and returns the new
        // head, which is the pointer that has to be freed. The expected button lists in the tests
        // are written in this reversed order, cancel first.
        GList *buttons = g_list_reverse(gtk_container_get_children(GTK_CONTAINER(dialog.get_action_area()->gobj())));
        for (GList *b = buttons; b != nullptr; b = b->next)
            if (GTK_IS_BUTTON(b->data) && gtk_button_get_label(GTK_BUTTON(b->data)) != nullptr)
                shown.buttons.emplace_back(gtk_button_get_label(GTK_BUTTON(b->data)));
        g_list_free(buttons);
        seen->push_back(shown);
        // The handler for the next dialog is registered before this one is answered, because the
        // answer may open the next dialog straight away. With {YES, NO} the first dialog registers
        // {NO}, and the second registers an empty list and so nothing.
        answer_in_turn(std::vector<int>(responses.begin() + 1, responses.end()), seen);
        return responses.front();
    });
}

// Adds the tombstone collection to the command fixture. It is set up after the base and dropped
// before it, so it lives within the base fixture's lifetime; entombed() depends on it.
class RemovalTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        Tombstone::init();
    }
    void TearDown() override {
        tombstone_global.reset();
        CommandTest::TearDown();
    }

    // Converts element by element, since a vector of one pointer type does not turn into a vector
    // of another. The test keeps its own pointers and can still ask a photo for its path after the
    // removal.
    static MediaSourceList media_of(const std::vector<std::shared_ptr<LibraryPhoto>> &photos) {
        return MediaSourceList(photos.begin(), photos.end());
    }

    static bool exists(const std::string &path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }

    // Asks by path alone, so it also works for a file that is already gone.
    static bool entombed(const std::string &path) {
        return tombstone_global->locate(Gio::File::create_for_path(path)) != nullptr;
    }

    // A plain file where the home trash folder must be: nothing can be trashed.
    static void break_the_trash() {
        // The stream is a temporary, so the file is written and closed when the statement ends,
        // before any removal starts.
        const std::string trash = std::string(g_get_user_data_dir()) + "/Trash";
        std::ofstream(trash) << "not a folder";
    }
};

} // namespace

// RESPONSE_NO is the answer of the "Only Remove" button: the photos leave the library, while their
// files stay on disk and get tombstones.
TEST_F(RemovalTest, OnlyRemoveKeepsTheFilesAndRemembersThem) {
    auto photos = make_photos(2, true);
    {
        std::vector<SeenDialog> seen_list;
        answer_in_turn({Gtk::RESPONSE_NO}, &seen_list);
        remove_photos_from_library(media_of(photos));
        // An assertion that stops the test, because indexing an empty list below would be
        // undefined.
        ASSERT_EQ(seen_list.size(), 1u);
        const SeenDialog &seen = seen_list[0];
        EXPECT_EQ(seen.text, "Remove From Library\nThis will remove 2 photos from your Orvantello library.  Would you "
                             "also like to move the files to your desktop trash?\n\nThis action cannot be undone.");
        EXPECT_EQ(seen.buttons, (std::vector<std::string>{"gtk-cancel", "Only _Remove", "_Trash Files"}));
        EXPECT_EQ(library_photo_global->get_count(), 0);
        for (const auto &photo : photos) {
            EXPECT_TRUE(exists(photo->get_master_filepath()));
            EXPECT_TRUE(entombed(photo->get_master_filepath()));
        }
    }
}

// Cancelling and closing the window must have the same effect. Both rounds use the same photo, so
// the second also relies on the first having left it in the library.
TEST_F(RemovalTest, ClosingTheQuestionChangesNothing) {
    auto photos = make_photos(1, true);
    {
        for (int response : {int(Gtk::RESPONSE_CANCEL), int(Gtk::RESPONSE_DELETE_EVENT)}) {
            std::vector<SeenDialog> seen_list;
            answer_in_turn({response}, &seen_list);
            remove_photos_from_library(media_of(photos));
            ASSERT_EQ(seen_list.size(), 1u);
            const SeenDialog &seen = seen_list[0];
            // One photo gives the singular "_Trash File", where two give "_Trash Files".
            EXPECT_EQ(seen.buttons, (std::vector<std::string>{"gtk-cancel", "Only _Remove", "_Trash File"}));
            EXPECT_NE(seen.text.find("This will remove the photo from your Orvantello library."), std::string::npos);
            EXPECT_EQ(library_photo_global->get_count(), 1);
            EXPECT_TRUE(exists(photos[0]->get_master_filepath()));
        }
    }
}

TEST_F(RemovalTest, TrashingFilesThatCanBeTrashedAsksNothingMore) {
    auto photos = make_photos(2, true);
    {
        std::vector<SeenDialog> seen;
        // The second response is a spare. An unexpected follow-up question would be answered and
        // recorded, and show up as a count of 2.
        answer_in_turn({Gtk::RESPONSE_YES, Gtk::RESPONSE_NO}, &seen);
        remove_photos_from_library(media_of(photos));
        // Gives a late dialog time to appear before the count is read.
        orvtest::pump_for(std::chrono::milliseconds(50));
        EXPECT_EQ(seen.size(), 1u);
        EXPECT_EQ(library_photo_global->get_count(), 0);
        for (const auto &photo : photos) {
            EXPECT_FALSE(exists(photo->get_master_filepath()));
            // A file that reached the trash is no longer at its path, so it leaves no tombstone.
            EXPECT_FALSE(entombed(photo->get_master_filepath()));
        }
    }
}

TEST_F(RemovalTest, APhotoAndAVideoUseTheMixedWording) {
    const VideoRow video_row = stored_video(1300000000);
    auto photos = make_photos(1);
    auto video = video_of(video_row);
    ASSERT_NE(video, nullptr);
    {
        std::vector<SeenDialog> seen_list;
        answer_in_turn({Gtk::RESPONSE_CANCEL}, &seen_list);
        // The heading is an argument of this call, so the text starts with "Remove" and not with
        // "Remove From Library". The mixed list makes the wording "photos/videos".
        remove_from_app({photos[0], video}, "Remove", "Removing");
        ASSERT_EQ(seen_list.size(), 1u);
        const SeenDialog &seen = seen_list[0];
        EXPECT_EQ(seen.text, "Remove\nThis will remove 2 photos/videos from your Orvantello library.  Would you also "
                             "like to move the files to your desktop trash?\n\nThis action cannot be undone.");
        EXPECT_EQ(video_global->get_count(), 1);
    }
}

// In the second question NO means keep and YES means delete. Either way the photos leave the
// library: 4 become 2 after the first call and 1 after the second.
TEST_F(RemovalTest, UntrashableFilesKeptStayWithTombstonesAndDeletedAreTheOnlyOnesGone) {
    auto photos = make_photos(4, true);
    {
        // Must come before the first removal, which would otherwise trash the files without a
        // second question.
        break_the_trash();
        std::vector<SeenDialog> seen;
        answer_in_turn({Gtk::RESPONSE_YES, Gtk::RESPONSE_NO}, &seen);
        remove_photos_from_library({photos[0], photos[1]});
        ASSERT_EQ(seen.size(), 2u);
        const SeenDialog &second = seen[1];
        EXPECT_EQ(second.text, "Remove From Library\n2 photos/videos cannot be moved to your desktop trash.  Delete "
                               "these files?");
        EXPECT_EQ(second.buttons, (std::vector<std::string>{"_Keep", "_Delete"}));
        for (int i : {0, 1}) {
            EXPECT_TRUE(exists(photos[i]->get_master_filepath()));
            EXPECT_TRUE(entombed(photos[i]->get_master_filepath()));
        }
        EXPECT_EQ(library_photo_global->get_count(), 2);

        // Emptied so that index 1 is again the second dialog of the coming call.
        seen.clear();
        // The trailing OK is a spare that would catch a third dialog; the count of 2 shows that
        // none came.
        answer_in_turn({Gtk::RESPONSE_YES, Gtk::RESPONSE_YES, Gtk::RESPONSE_OK}, &seen);
        remove_photos_from_library({photos[2]});
        orvtest::pump_for(std::chrono::milliseconds(50));
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].text, "Remove From Library\nThe photo or video cannot be moved to your desktop trash.  "
                                "Delete this file?");
        EXPECT_FALSE(exists(photos[2]->get_master_filepath()));
        EXPECT_FALSE(entombed(photos[2]->get_master_filepath()));
        // The fourth photo was in neither call and shows that its neighbours' removal did not
        // touch it.
        EXPECT_TRUE(exists(photos[3]->get_master_filepath()));
        for (int i : {0, 1})
            EXPECT_TRUE(exists(photos[i]->get_master_filepath()));
        EXPECT_EQ(library_photo_global->get_count(), 1);
    }
}

TEST_F(RemovalTest, TwentyItemsMakeAProgressWindowAndNineteenDoNot) {
    // One child for both: a second child on the same display connection would
    // find it closed by the first.
    {
        for (int count : {19, 20}) {
            SCOPED_TRACE(count);
            auto photos = make_photos(count);
            // Taken after the photos are made, so the expected remainder is this count less the
            // whole batch.
            const int before = library_photo_global->get_count();
            bool had_progress = false;
            // The window is looked for while items are being destroyed, as after the call it could
            // already be closed. One sighting is enough, so the flag stays true once set.
            sigc::connection watch =
                library_photo_global->signal_item_destroyed().connect([&](const std::shared_ptr<DataSource> &) {
                    had_progress = had_progress || !commandtest::open_progress_dialogs().empty();
                });
            std::vector<SeenDialog> seen;
            answer_in_turn({Gtk::RESPONSE_NO}, &seen);
            remove_photos_from_library(media_of(photos));
            // The handler holds had_progress by reference and must be gone before that variable
            // leaves scope at the end of the round.
            watch.disconnect();
            EXPECT_EQ(had_progress, count == 20);
            EXPECT_EQ(library_photo_global->get_count(), before - count);
        }
    }
}
