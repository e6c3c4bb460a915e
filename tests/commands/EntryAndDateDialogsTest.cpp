// The one-line text dialogs built from "orvantello.glade", their tag completion,
// and the date and time adjustment dialog, driven from timers under the virtual
// display.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "Config.h"
#include "Dialogs.h"
#include "Photo.h"
#include "Tag.h"
#include "commands/CommandTestSupport.h"
#include "support/TestSupport.h"

using commandtest::answer_next;
using commandtest::CommandTest;
using containertest::local_time;

namespace {

// Adds to the command fixture a way to answer a dialog that blocks its caller: the answer has to
// be arranged before execute() is called, as it is given while the dialog runs.
class EntryDialogTest : public CommandTest {
protected:
    // Answers the next text dialog: types the text, records whether OK could be
    // pressed, and answers with the response.
    void type_and_answer(const std::string &text, int response, bool *ok_sensitive = nullptr,
                         std::string *initial = nullptr) {
        // The function is copied by value because it runs after type_and_answer has returned. The
        // text travels with it, while the two pointers must point to variables that live until the
        // dialog is answered.
        answer_next<TextEntryDialog>([=](TextEntryDialog &dialog) {
            // Read before the new text is typed, so it is what the dialog itself put into the
            // entry.
            if (initial != nullptr)
                *initial = dialog.get_entry()->get_text();
            dialog.get_entry()->set_text(text);
            // Asked after the text is set, so it tells whether this text is acceptable. It is
            // recorded even when the answer is Cancel.
            if (ok_sensitive != nullptr)
                *ok_sensitive = dialog.get_widget_for_response(Gtk::RESPONSE_OK)->get_sensitive();
            return response;
        });
    }
};

} // namespace

TEST(EntryMultiCompletionTest, OffersNamesOnlyForTheItemBeingTyped) {
    // The separator is optional: with none, the whole text counts as a single item.
    const std::optional<std::string> comma(",");
    struct Case {
        const char *key;
        const char *row;
        int cursor;
        bool offered;
    } cases[] = {
        {"beach, su", "sunset", 9, true},
        {"beach, su", "Beach", 9, false},
        {"beach, ", "sunset", 7, false},
        {"beach,", "sunset", 6, false},
        {"be", "Beach", 2, true},
        {"be", "BED", 2, true},
        {"be", "sunset", 2, false},
        {"  ", "sunset", 2, false},
        // The cursor moved back into the first item.
        {"beach, sun", "sunset", 2, false},
        {"beach, sun", "sunset", 5, false},
        {"beach, sun", "sunset", 6, true},
    };
    // The item being typed is the last one, taken without its surrounding spaces, and it must be
    // the beginning of the name regardless of case. "beach, su" gives "su", which fits "sunset"
    // but not "Beach". A blank item offers nothing. The comma of "beach, sun" is at index 5, so a
    // cursor at 5 is still in the first item and one at 6 is past it. There "sun" is compared as a
    // whole, although it lies behind the cursor.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " / " + c.row + " at " + std::to_string(c.cursor));
        EXPECT_EQ(EntryMultiCompletion::match(c.key, c.row, c.cursor, comma), c.offered);
    }
    // Without a separator the spaces around the text are still ignored, so " be " fits "Beach".
    EXPECT_TRUE(EntryMultiCompletion::match(" be ", "Beach", 4, std::nullopt));
}

TEST(EntryMultiCompletionTest, AChosenNameReplacesTheItemBeingTyped) {
    const std::optional<std::string> comma(",");
    // What follows the last comma is replaced, the earlier items stay, and a new comma and space
    // are added so that the next name can be typed at once.
    EXPECT_EQ(EntryMultiCompletion::complete("beach, su", "sunset", comma), "beach, sunset, ");
    EXPECT_EQ(EntryMultiCompletion::complete("su", "sunset", comma), "sunset, ");
    EXPECT_EQ(EntryMultiCompletion::complete("", "sunset", comma), "sunset, ");
    // With a space as the separator no second space is added, neither before the name nor after
    // it.
    EXPECT_EQ(EntryMultiCompletion::complete("a b", "sunset", std::string(" ")), "a sunset ");
    EXPECT_EQ(EntryMultiCompletion::complete("su", "sunset", std::nullopt), "sunset ");
}

TEST_F(EntryDialogTest, AddTagsAcceptsOnlyTextsWithANameAndCleansThem) {
    start();
    {
        // Starts as true, so the false expected below must come from the dialog. The text has
        // commas and blanks but no name in it.
        bool ok = true;
        type_and_answer(" , ,, ", Gtk::RESPONSE_CANCEL, &ok);
        EXPECT_EQ(AddTagsDialog().execute(), std::nullopt);
        EXPECT_FALSE(ok);

        type_and_answer("a, b ,c", Gtk::RESPONSE_OK, &ok);
        // Spaces around the commas are dropped, so " b " comes back as "b" and does not become a
        // different tag name.
        EXPECT_EQ(AddTagsDialog().execute(), (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_TRUE(ok);
    }
}

TEST_F(EntryDialogTest, ModifyTagsStartsWithTheSortedNamesAndGivesTheNewList) {
    auto photos = make_photos(1);
    // Attached in the reverse of alphabetical order, so the sorted text in the entry cannot come
    // from the order of attaching.
    Tag::for_name("zebra")->attach(photos[0]);
    Tag::for_name("apple")->attach(photos[0]);
    {
        std::string initial;
        bool ok = false;
        type_and_answer("", Gtk::RESPONSE_OK, &ok, &initial);
        // Clearing the entry and pressing OK gives an empty list, which means no tags. Cancel
        // gives no list at all, as checked at the end, so a caller has to tell the two apart.
        auto cleared = ModifyTagsDialog(photos[0]).execute();
        EXPECT_EQ(initial, "apple, zebra");
        EXPECT_TRUE(ok) << "an empty list is allowed";
        ASSERT_TRUE(cleared.has_value());
        EXPECT_TRUE(cleared->empty());

        type_and_answer("apple, new", Gtk::RESPONSE_OK);
        // The result holds tag objects and not names, so a tag also comes back for "new", which
        // was not attached to the photo. They come in the order typed.
        auto tags = ModifyTagsDialog(photos[0]).execute();
        ASSERT_TRUE(tags.has_value());
        ASSERT_EQ(tags->size(), 2u);
        EXPECT_EQ((*tags)[0]->get_name(), "apple");
        EXPECT_EQ((*tags)[1]->get_name(), "new");

        type_and_answer("whatever", Gtk::RESPONSE_CANCEL);
        EXPECT_EQ(ModifyTagsDialog(photos[0]).execute(), std::nullopt);
    }
}

TEST_F(EntryDialogTest, AnAlbumNeedsANameAndEventsAndTitlesAreCleaned) {
    start();
    {
        bool ok = true;
        // Blanks alone do not make a name, so OK stays disabled, unlike in the title dialog
        // further down.
        type_and_answer("   ", Gtk::RESPONSE_CANCEL, &ok);
        EXPECT_EQ(AlbumNameDialog("New Album", std::nullopt).execute(), std::nullopt);
        EXPECT_FALSE(ok);
        type_and_answer("  Trip ", Gtk::RESPONSE_OK, &ok);
        EXPECT_EQ(AlbumNameDialog("New Album", std::nullopt).execute(), std::optional<std::string>("Trip"));
        EXPECT_TRUE(ok);

        std::string initial;
        type_and_answer("  Party  ", Gtk::RESPONSE_OK, &ok, &initial);
        EXPECT_EQ(EventRenameDialog(std::string("Old")).execute(), std::optional<std::string>("Party"));
        EXPECT_EQ(initial, "Old");
        // A blank title is allowed: it clears the title.
        type_and_answer("   ", Gtk::RESPONSE_OK, &ok);
        // The answer is an empty string and not nullopt, which would mean that the dialog was
        // cancelled.
        EXPECT_EQ(EditTitleDialog(std::string("Title")).execute(), std::optional<std::string>(""));
        EXPECT_TRUE(ok);
    }
}

// ---------------------------------------------------------------------------
// Date and time adjustment

namespace {

class DateDialogTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // The controls show local time, so the zone is fixed to keep the expected hours
        // independent of the machine. It is set after the base fixture is ready and given back
        // before that is taken down.
        zone_ = std::make_unique<containertest::ScopedTimeZone>("UTC");
        // set_controls writes hours from 0 to 23 into the hour field, which needs the 24-hour
        // display.
        Config::get_instance()->set_24_hr_time(true);
        // Writing metadata to the originals forces the choice about modifying them, so it is off
        // unless a test asks for it.
        Config::get_instance()->set_commit_metadata_to_masters(false);
    }
    void TearDown() override {
        zone_.reset();
        CommandTest::TearDown();
    }

    // Puts a time into the dialog through its controls, as a user would, so the dialog's own
    // handlers update the notice.
    static void set_controls(AdjustDateTimeDialog &dialog, int64_t time) {
        const time_t t = static_cast<time_t>(time);
        struct tm local {};
        localtime_r(&t, &local);
        // Both tm_mon and the calendar count months from 0, so only the year needs its offset. The
        // month comes before the day, because the day is chosen within the month shown.
        dialog.get_calendar().select_month(local.tm_mon, local.tm_year + 1900);
        dialog.get_calendar().select_day(local.tm_mday);
        dialog.get_hour().set_value(local.tm_hour);
        dialog.get_minute().set_value(local.tm_min);
        dialog.get_second().set_value(local.tm_sec);
    }

    // Held by pointer so that the zone begins in SetUp and ends in TearDown, and not with the
    // fixture object.
    std::unique_ptr<containertest::ScopedTimeZone> zone_;
};

const int64_t TEN = local_time(2011, 3, 13, 10, 0);

} // namespace

TEST(AdjustDateTimeTextTest, ShiftTexts) {
    // 86370 seconds are 23 * 3600 + 59 * 60 + 30, so the day stays at 0.
    EXPECT_EQ(AdjustDateTimeDialog::shift_text(86400 - 30),
              "Exposure time will be shifted forward by\n0 days, 23 hours, 59 minutes, and 30 seconds.");
    // The sign picks the word "backward" and the units are counted from the absolute value. A
    // count of one takes the singular, zero takes the plural.
    EXPECT_EQ(AdjustDateTimeDialog::shift_text(-86400),
              "Exposure time will be shifted backward by\n1 day, 0 hours, 0 minutes, and 0 seconds.");
    // 3661 seconds have exactly one hour, minute and second, which covers the remaining singular
    // forms.
    EXPECT_EQ(AdjustDateTimeDialog::shift_text(3600 + 61),
              "Exposure time will be shifted forward by\n0 days, 1 hour, 1 minute, and 1 second.");
}

TEST_F(DateDialogTest, TheNoticeTellsTheShiftUntilSetAllIsChosen) {
    auto photos = make_photos(1);
    photos[0]->set_exposure_time(TEN);
    {
        std::string forward, backward;
        bool hidden_for_all = false;
        answer_next<AdjustDateTimeDialog>([&](AdjustDateTimeDialog &dialog) {
            set_controls(dialog, TEN + 86400 - 30);
            // A hidden notice is recorded as empty text, so the later comparison also fails if the
            // text is right but not visible.
            forward = dialog.get_notification().get_visible() ? dialog.get_notification().get_text() : "";
            set_controls(dialog, TEN - 86400);
            backward = dialog.get_notification().get_visible() ? dialog.get_notification().get_text() : "";
            dialog.get_batch_radio_button().set_active(true);
            hidden_for_all = !dialog.get_notification().get_visible();
            return Gtk::RESPONSE_OK;
        });
        int64_t shift = 0;
        bool keep = true, modify = true;
        // The count of 2 makes the choice between shifting and setting all available. With one
        // item it is disabled, as a later test shows.
        AdjustDateTimeDialog dialog(photos[0], 2, true);
        ASSERT_TRUE(dialog.execute(shift, keep, modify));
        EXPECT_EQ(forward, AdjustDateTimeDialog::shift_text(86400 - 30));
        EXPECT_EQ(backward, AdjustDateTimeDialog::shift_text(-86400));
        EXPECT_TRUE(hidden_for_all);
        // The shift is still the distance from the original time of the first photo, one day back,
        // even though the same time is to be set for all. The flag in keep tells the caller how to
        // use it.
        EXPECT_EQ(shift, -86400);
        EXPECT_FALSE(keep);
        EXPECT_FALSE(Config::get_instance()->get_keep_relativity());
    }
}

TEST_F(DateDialogTest, TwelveOClockInEveryClockSystem) {
    auto photos = make_photos(1);
    photos[0]->set_exposure_time(TEN);
    {
        Config::get_instance()->set_24_hr_time(false);
        struct Step {
            const char *what;
            int system_before;
            int hour_before;
            int system_after;
            int hour_shown;
            // The systems are numbered 0 for AM, 1 for PM and 2 for 24 Hr. Twelve is the special
            // case: 12 AM is hour 0 and 12 PM is hour 12, while 13 in the 24-hour system becomes 1
            // PM.
            int hour_of_day;
        } steps[] = {
            {"12 PM to 24 Hr", 1, 12, 2, 12, 12},
            {"12 AM to 24 Hr", 0, 12, 2, 0, 0},
            {"24 Hr 0 to AM", 2, 0, 0, 12, 0},
            {"24 Hr 13 to PM", 2, 13, 1, 1, 13},
        };
        for (const Step &step : steps) {
            SCOPED_TRACE(step.what);
            int shown = -1;
            int64_t chosen = 0;
            answer_next<AdjustDateTimeDialog>([&](AdjustDateTimeDialog &dialog) {
                dialog.get_system().set_active(step.system_before);
                // The hour is entered after its system is chosen, because 0 and 13 have a meaning
                // only in the 24-hour system. Switching afterwards must change the number shown
                // but not the time of day.
                dialog.get_hour().set_value(step.hour_before);
                dialog.get_system().set_active(step.system_after);
                shown = dialog.get_hour().get_value_as_int();
                chosen = dialog.get_time();
                return Gtk::RESPONSE_CANCEL;
            });
            int64_t shift = 0;
            bool keep = false, modify = false;
            EXPECT_FALSE(AdjustDateTimeDialog(photos[0], 1, true).execute(shift, keep, modify));
            EXPECT_EQ(shown, step.hour_shown);
            EXPECT_EQ(chosen, local_time(2011, 3, 13, step.hour_of_day, 0));
            // A cancelled dialog leaves the caller's shift as it was, although the controls were
            // changed.
            EXPECT_EQ(shift, 0);
        }
    }
}

TEST_F(DateDialogTest, OneItemOrWrittenMetadataLeaveTheSettingsAlone) {
    auto photos = make_photos(1);
    photos[0]->set_exposure_time(TEN);
    {
        Config::get_instance()->set_keep_relativity(true);
        Config::get_instance()->set_modify_originals(false);
        Config::get_instance()->set_commit_metadata_to_masters(true);
        bool radios_sensitive = true, box_sensitive = true, box_active = false;
        answer_next<AdjustDateTimeDialog>([&](AdjustDateTimeDialog &dialog) {
            radios_sensitive =
                dialog.get_relativity_radio_button().get_sensitive() || dialog.get_batch_radio_button().get_sensitive();
            box_sensitive = dialog.get_modify_originals_check_button().get_sensitive();
            box_active = dialog.get_modify_originals_check_button().get_active();
            // Setting a radio button from code works even when it is disabled. The flipped choice
            // must still not reach the stored settings.
            dialog.get_relativity_radio_button().set_active(false);
            dialog.get_batch_radio_button().set_active(true);
            return Gtk::RESPONSE_OK;
        });
        // Starts at 1 so that the 0 checked below must have been written by the dialog.
        int64_t shift = 1;
        bool keep = true, modify = false;
        ASSERT_TRUE(AdjustDateTimeDialog(photos[0], 1, true).execute(shift, keep, modify));
        EXPECT_FALSE(radios_sensitive);
        EXPECT_FALSE(box_sensitive);
        EXPECT_TRUE(box_active);
        // The originals are modified because metadata is written to them anyway, although the
        // stored setting says no. That forced value is not saved, as the last check shows.
        EXPECT_TRUE(modify);
        EXPECT_EQ(shift, 0);
        EXPECT_TRUE(Config::get_instance()->get_keep_relativity());
        EXPECT_FALSE(Config::get_instance()->get_modify_originals());
    }
}

TEST_F(DateDialogTest, AnUndatedRepresentativeGivesEveryItemTheChosenTime) {
    auto photos = make_photos(3);
    // An exposure time of 0 stands for no date, so there is nothing to measure a shift from.
    photos[0]->set_exposure_time(0);
    photos[1]->set_exposure_time(TEN);
    photos[2]->set_exposure_time(TEN + 600);
    const int64_t chosen = local_time(2012, 6, 1, 8, 30);
    {
        Config::get_instance()->set_keep_relativity(true);
        bool relativity_sensitive = true, batch_active = false, notice_shown = true;
        std::string original_text = "unset";
        answer_next<AdjustDateTimeDialog>([&](AdjustDateTimeDialog &dialog) {
            relativity_sensitive = dialog.get_relativity_radio_button().get_sensitive();
            batch_active = dialog.get_batch_radio_button().get_active();
            original_text = dialog.get_original_time_label().get_text();
            set_controls(dialog, chosen);
            notice_shown = dialog.get_notification().get_visible();
            return Gtk::RESPONSE_OK;
        });
        int64_t shift = 0;
        bool keep = true, modify = true;
        // Taken before the dialog is built, so it is a lower bound: without an original time the
        // dialog starts at the current one.
        const int64_t opened = static_cast<int64_t>(time(nullptr));
        AdjustDateTimeDialog dialog(photos[0], 3, true);
        ASSERT_TRUE(dialog.has_no_original_time());
        EXPECT_LE(opened, dialog.get_time());
        ASSERT_TRUE(dialog.execute(shift, keep, modify));
        EXPECT_FALSE(relativity_sensitive);
        EXPECT_TRUE(batch_active);
        EXPECT_EQ(original_text, "");
        EXPECT_FALSE(notice_shown);
        // With an original time of 0 the difference is the chosen time itself, so the shift
        // carries a full date and not a distance.
        EXPECT_EQ(shift, chosen);
        EXPECT_FALSE(keep);
        EXPECT_FALSE(modify);
        EXPECT_TRUE(Config::get_instance()->get_keep_relativity()) << "the stored choice is left alone";

        // keep is false here, so the three photos receive the chosen time. Added as a shift, the
        // same number would put photos[1] at TEN + chosen.
        manager()->execute(AdjustDateTimePhotosCommand::create(views_of(photos), shift, keep, modify));
        for (const auto &photo : photos)
            EXPECT_EQ(photo->get_exposure_time(), chosen);
        ASSERT_TRUE(manager()->undo());
        // The undo gives the photos back their own earlier times, including the missing date of
        // the first, which no common shift back could do.
        EXPECT_EQ(photos[0]->get_exposure_time(), 0);
        EXPECT_EQ(photos[1]->get_exposure_time(), TEN);
    }
}
