// The command manager's stacks and signal, the window's Undo and Redo actions,
// the progress window and the alert dialogs, under the virtual display.
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/dialog.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Album.h"
#include "AppWindow.h"
#include "CommandManager.h"
#include "Dialogs.h"
#include "Tag.h"
#include "commands/CommandTestSupport.h"
#include "searches/SavedSearch.h"
#include "support/TestSupport.h"
#include "util/ui.h"

using commandtest::answer_next_dialog;
using commandtest::CommandTest;
using commandtest::SeenDialog;

namespace {

// A command that counts what the manager asks of it; it may absorb newer ones.
class CountingCommand : public Command {
public:
    // The constructor is private, so std::make_shared could not reach it; new inside the class
    // can. Commands must live in a shared_ptr, since execute and compress take them that way.
    static std::shared_ptr<CountingCommand> create(const std::string &name = "Count", bool absorbs = false) {
        return std::shared_ptr<CountingCommand>(new CountingCommand(name, absorbs));
    }
    void prepare() override { ++prepared; }
    void execute() override { ++executed; }
    void undo() override { ++undone; }
    // Ignores the newer command and answers with the flag, so a test can change absorbs between
    // two execute calls and decide whether the next command is taken in or stacked.
    bool compress(const std::shared_ptr<Command> &) override { return absorbs; }

    int prepared = 0, executed = 0, undone = 0;
    bool absorbs;

private:
    // The explanation is built from the name, so "Rotate Right" gives "explains Rotate Right", the
    // text the window test later expects as a tooltip.
    CountingCommand(const std::string &name, bool absorbs) : Command(name, "explains " + name), absorbs(absorbs) {}
};

// Keeps each emission of signal_altered in order, as the pair (can undo, can redo). The slot
// captures this, so the record must stay at one address and outlive every emission it listens to.
struct AlteredRecord {
    std::vector<std::pair<bool, bool>> calls;
    sigc::connection connect(CommandManager &manager) {
        return manager.signal_altered().connect([this](bool u, bool r) { calls.emplace_back(u, r); });
    }
};

} // namespace

// A depth of n leaves n - 1 commands to undo: of 25 executed at depth 20, the test expects 19
// undos.
TEST(CommandManagerStacks, DepthKeepsOneLessThanItsValue) {
    auto manager = CommandManager::create(20);
    for (int i = 0; i < 25; i++)
        manager->execute(CountingCommand::create());
    // Counts successful undos; the call that returns false ends the loop and is not counted.
    int undos = 0;
    while (manager->undo())
        undos++;
    EXPECT_EQ(undos, 19);
    EXPECT_FALSE(manager->undo());

    // The smallest depth keeps 1 - 1 = 0 commands. The command still runs once and the signal
    // still fires, but with (false, false), because nothing is left to undo.
    auto shallow = CommandManager::create(1);
    AlteredRecord altered;
    altered.connect(*shallow);
    auto command = CountingCommand::create();
    shallow->execute(command);
    EXPECT_EQ(command->executed, 1);
    EXPECT_FALSE(shallow->can_undo());
    ASSERT_EQ(altered.calls.size(), 1u);
    EXPECT_EQ(altered.calls[0], std::make_pair(false, false));
}

// A refused undo or redo must leave listeners undisturbed, whereas reset emits once even when both
// stacks were empty already.
TEST(CommandManagerStacks, EmptyStacksAnswerFalseSilentlyAndResetStillEmits) {
    auto manager = CommandManager::create(20);
    AlteredRecord altered;
    altered.connect(*manager);
    EXPECT_FALSE(manager->undo());
    EXPECT_FALSE(manager->redo());
    EXPECT_TRUE(altered.calls.empty());
    manager->reset();
    ASSERT_EQ(altered.calls.size(), 1u);
    EXPECT_EQ(altered.calls[0], std::make_pair(false, false));
}

// Follows one command through execute, undo and redo. Prepare comes before each of the three
// steps, hence prepared is 3, while executed is 2 and undone is 1.
TEST(CommandManagerStacks, UndoRedoMoveTheCommandAndPrepareFirst) {
    auto manager = CommandManager::create(20);
    AlteredRecord altered;
    altered.connect(*manager);
    auto command = CountingCommand::create("Rename Event");
    manager->execute(command);
    EXPECT_EQ(command->get_command_manager(), manager);
    // Comparing addresses shows that the description is the command object itself, not a copy of
    // its texts.
    EXPECT_EQ(manager->get_undo_description().get(), command.get());
    EXPECT_EQ(manager->get_undo_description()->get_name(), "Rename Event");
    EXPECT_EQ(manager->get_undo_description()->get_explanation(), "explains Rename Event");
    EXPECT_TRUE(manager->undo());
    EXPECT_EQ(manager->get_redo_description().get(), command.get());
    EXPECT_EQ(manager->get_undo_description(), nullptr);
    EXPECT_TRUE(manager->redo());
    // Redo executes again by default.
    EXPECT_EQ(command->executed, 2);
    EXPECT_EQ(command->undone, 1);
    EXPECT_EQ(command->prepared, 3);
    // One emission for each step: after execute there is something to undo, after undo something
    // to redo, and after redo the first state is back.
    const std::vector<std::pair<bool, bool>> expected = {{true, false}, {false, true}, {true, false}};
    EXPECT_EQ(altered.calls, expected);
}

// When the command on top of the undo stack absorbs a new one, the new one is neither prepared nor
// executed. The redo stack is emptied all the same, and no signal tells listeners so.
TEST(CommandManagerStacks, AbsorbedCommandEmptiesRedoWithoutAltered) {
    auto manager = CommandManager::create(20);
    auto absorbing = CountingCommand::create("First");
    manager->execute(absorbing);
    manager->execute(CountingCommand::create("Second"));
    ASSERT_TRUE(manager->undo());
    ASSERT_TRUE(manager->can_redo());
    // Set only now, because "Second" had to be stacked as a command of its own for its undo to
    // fill the redo stack.
    absorbing->absorbs = true;

    // Connected after the setup, so that the emissions of the two executes and the undo stay out
    // of the record.
    AlteredRecord altered;
    altered.connect(*manager);
    auto newer = CountingCommand::create("Third");
    manager->execute(newer);
    EXPECT_FALSE(manager->can_redo());
    EXPECT_TRUE(altered.calls.empty());
    EXPECT_EQ(newer->executed, 0);
    EXPECT_EQ(newer->prepared, 0);
    EXPECT_EQ(manager->get_undo_description().get(), absorbing.get());
}

TEST(CommandManagerStacksDeathTest, BadDepthAndSecondExecutionEndTheProgram) {
    // The threadsafe style starts the test binary afresh for each death check instead of
    // continuing in a plain fork, which matters when the process may already have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(CommandManager::create(0), "depth > 0");
    // The first execute ties the command to the manager, so the second one meets a command that
    // already has a manager and aborts. The second argument is a pattern matched against the
    // child's stderr.
    EXPECT_DEATH(
        {
            auto manager = CommandManager::create(5);
            auto command = CountingCommand::create();
            manager->execute(command);
            manager->execute(command);
        },
        "manager == null");
}

// Checks the link in both directions: executing on the manager changes the actions, and activating
// the action undoes on the manager. A label is the plain verb plus the command's name, and falls
// back to the verb alone when that stack is empty.
TEST_F(CommandTest, WindowUndoAndRedoActionsFollowTheManager) {
    Glib::RefPtr<Gtk::Action> undo = window_->get_common_action("CommonUndo");
    Glib::RefPtr<Gtk::Action> redo = window_->get_common_action("CommonRedo");
    ASSERT_TRUE(undo && redo);
    EXPECT_EQ(undo->property_label().get_value(), "_Undo");
    EXPECT_FALSE(undo->is_sensitive());

    manager()->execute(CountingCommand::create("Rotate Right"));
    EXPECT_EQ(undo->property_label().get_value(), "_Undo Rotate Right");
    EXPECT_EQ(undo->property_tooltip().get_value(), "explains Rotate Right");
    EXPECT_TRUE(undo->is_sensitive());
    EXPECT_FALSE(redo->is_sensitive());

    undo->activate();
    EXPECT_EQ(undo->property_label().get_value(), "_Undo");
    EXPECT_EQ(undo->property_tooltip().get_value(), "");
    EXPECT_FALSE(undo->is_sensitive());
    EXPECT_EQ(redo->property_label().get_value(), "_Redo Rotate Right");
    EXPECT_TRUE(redo->is_sensitive());
}

// ---------------------------------------------------------------------------
// Progress window

namespace {
// A clock the test moves by hand.
struct ManualClock {
    // Returns a reference, so tests move the time by adding to it. The value is shared by the
    // whole process and carries over from test to test; only differences between two moments mean
    // anything.
    static uint64_t &now() {
        static uint64_t value = 1000000;
        return value;
    }
    static void install() {
        // The clock calls now() at each reading, so a later change reaches dialogs that already
        // exist. CommandTest::TearDown puts the null clock back.
        ProgressDialog::set_clock([] { return now(); });
    }
};
} // namespace

// Showing needs both enough elapsed time and unfinished work. At 500 ms the window stays hidden;
// at 501 ms it still stays hidden for 1.0, but appears for 0.5.
TEST_F(CommandTest, ProgressWindowShowsOnlyAfterItsMinimumWithWorkLeft) {
    {
        ManualClock::install();
        auto dialog = ProgressDialog::create(window_, "Working");
        dialog->set_percentage(0.1);
        ManualClock::now() += 500;
        dialog->set_percentage(0.2);
        EXPECT_FALSE(dialog->get_visible()) << "not past the minimum yet";
        ManualClock::now() += 1;
        dialog->set_percentage(1.0);
        EXPECT_FALSE(dialog->get_visible()) << "finished work never shows it";
        dialog->set_percentage(0.5);
        EXPECT_TRUE(dialog->get_visible());
        dialog->close();
        EXPECT_FALSE(dialog->get_visible());

        auto never = ProgressDialog::create(window_, "Never");
        // A minimum of 0 turns off showing by percentage altogether, even 10000 ms later. A status
        // text shows the window regardless of it.
        never->set_minimum_on_screen_time_msec(0);
        ManualClock::now() += 10000;
        never->set_percentage(0.0);
        never->set_percentage(0.3);
        EXPECT_FALSE(never->get_visible());
        never->set_status("Almost");
        EXPECT_TRUE(never->get_visible());
        EXPECT_EQ(never->get_progress_bar().get_text(), "Almost");
        never->close();
    }
}

TEST_F(CommandTest, ProgressWindowClampsAndPrintsThePercentage) {
    ManualClock::install();
    auto dialog = ProgressDialog::create(window_, "Working");
    // Out-of-range fractions are clamped to 0 or 1 and NAN counts as 0. The text drops the
    // decimals, so 0.999 reads "99%" and "100%" is kept for finished work, while the bar itself
    // gets the full 0.999.
    const struct {
        double fraction;
        const char *text;
        double shown;
    } cases[] = {{1.7, "100%", 1.0}, {-0.2, "0%", 0.0}, {0.999, "99%", 0.999}, {NAN, "0%", 0.0}};
    for (const auto &c : cases) {
        dialog->set_percentage(c.fraction);
        EXPECT_EQ(dialog->get_progress_bar().get_text(), c.text) << c.fraction;
        EXPECT_DOUBLE_EQ(dialog->get_progress_bar().get_fraction(), c.shown) << c.fraction;
    }
    dialog->close();
}

TEST_F(CommandTest, ProgressMonitorRedrawsEveryNStepsAndAnswersCancellation) {
    ManualClock::install();
    auto dialog = ProgressDialog::create(window_, "Working");
    EXPECT_FALSE(dialog->has_cancel_button());
    dialog->update_display_every(100);
    std::vector<uint64_t> redrawn;
    for (uint64_t current = 0; current <= 250; current += 10) {
        const std::string before = dialog->get_progress_bar().get_text();
        // The marker reveals a redraw: if it is still there after monitor, the call left the bar
        // alone. With a step of 100, the counts 0, 10, ... 250 redraw at 0, 100 and 200.
        dialog->get_progress_bar().set_text("marker");
        EXPECT_TRUE(dialog->monitor(current, 1000));
        if (dialog->get_progress_bar().get_text() != "marker")
            redrawn.push_back(current);
    }
    EXPECT_EQ(redrawn, (std::vector<uint64_t>{0, 100, 200}));
    dialog->close();

    // Passing a cancellable is what gives the dialog its button. The click cancels it at once and
    // greys the button out, so a second click is impossible.
    auto cancellable = Gio::Cancellable::create();
    auto cancelling = ProgressDialog::create(window_, "Cancellable", cancellable);
    ASSERT_TRUE(cancelling->has_cancel_button());
    EXPECT_TRUE(cancelling->monitor(1, 10));
    cancelling->get_cancel_button()->clicked();
    EXPECT_TRUE(cancellable->is_cancelled());
    EXPECT_FALSE(cancelling->get_cancel_button()->is_sensitive());
    // Seen on the next call, whether or not it redraws.
    EXPECT_FALSE(cancelling->monitor(1, 10));
    cancelling->close();
}

TEST_F(CommandTest, ProgressMonitorRunsTheLoopAtTheLastCount) {
    ManualClock::install();
    auto dialog = ProgressDialog::create(window_, "Working");
    dialog->update_display_every(10);
    EXPECT_TRUE(dialog->monitor(0, 20));
    // Right after a run of the loop: only the last count is sure to run it again.
    bool ran = false;
    // An idle source has a lower priority than input and redraw events, so it runs only if monitor
    // lets the main loop work through what is pending. Its data points to a local variable.
    const guint idle = g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            *static_cast<bool *>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &ran, nullptr);
    EXPECT_TRUE(dialog->monitor(20, 20));
    EXPECT_TRUE(ran) << "the events pending at the last count ran before the caller goes on";
    // A source that ran has already removed itself, and removing its id again would draw a GLib
    // warning. One that did not run must go before the local flag it writes to does.
    if (!ran)
        g_source_remove(idle);
    EXPECT_EQ(dialog->get_progress_bar().get_text(), "100%");
    dialog->close();
}

// Closing through the window manager counts as cancelling: the cancellable is set, monitor answers
// false, and later progress does not bring the window back.
TEST_F(CommandTest, ClosingTheProgressWindowCancels) {
    {
        auto cancellable = Gio::Cancellable::create();
        auto dialog = ProgressDialog::create(window_, "Closable", cancellable);
        dialog->set_status("busy");
        // The event below needs a GdkWindow, which exists only once the dialog is realised, so the
        // loop runs until it is on screen.
        ASSERT_TRUE(orvtest::pump_until([&] { return dialog->get_window() && dialog->get_window()->is_visible(); }));
        GdkEvent *event = gdk_event_new(GDK_DELETE);
        // gdk_event_free releases the event's window, so the event needs a reference of its own;
        // without it the dialog's own reference would be dropped.
        event->any.window = GDK_WINDOW(g_object_ref(dialog->get_window()->gobj()));
        gtk_main_do_event(event);
        gdk_event_free(event);
        EXPECT_TRUE(cancellable->is_cancelled());
        EXPECT_FALSE(dialog->get_visible());
        EXPECT_FALSE(dialog->monitor(5, 10));
        dialog->set_percentage(0.5);
        EXPECT_FALSE(dialog->get_visible());
        dialog->close();
    }
}

TEST_F(CommandTest, ProgressWindowWithoutCancelOnlyMoves) {
    {
        auto dialog = ProgressDialog::create(window_, "Fixed");
        // A status text shows the dialog without waiting for the minimum time, which is what
        // creates the window checked next.
        dialog->set_status("busy");
        ASSERT_TRUE(dialog->get_window());
        EXPECT_TRUE(dialog->get_modal());
        EXPECT_FALSE(dialog->get_resizable());
        EXPECT_EQ(dialog->get_title(), "Fixed");
        dialog->close();
    }
}

// ---------------------------------------------------------------------------
// Alerts

TEST_F(CommandTest, AlbumConfirmationCountsItsPhotos) {
    auto photos = make_photos(5);
    {
        // The three wordings: no sentence about photos for an empty album, the singular without a
        // number for one, and a count for more.
        const struct {
            int members;
            const char *message;
        } cases[] = {
            {0, "This will delete the album \"Trip\".  Continue?"},
            {1, "This will delete the album \"Trip\".  The photo will remain in your library.  Continue?"},
            {5, "This will delete the album \"Trip\".  Its 5 photos will remain in your library.  Continue?"},
        };
        for (const auto &c : cases) {
            std::shared_ptr<Album> album = album_global->create_album("Trip", std::nullopt);
            ASSERT_NE(album, nullptr);
            MediaSourceList members(photos.begin(), photos.begin() + c.members);
            album->attach_many(members);
            SeenDialog seen;
            // The answer has to be arranged first, because the confirmation blocks until its
            // dialog gets a response.
            answer_next_dialog(Gtk::RESPONSE_YES, &seen);
            EXPECT_TRUE(dialogs::confirm_delete_album(*album));
            EXPECT_EQ(seen.text, std::string("Delete Album\n") + c.message) << c.members;
            EXPECT_EQ(seen.buttons, (std::vector<std::string>{"_Cancel", "_Delete"}));
            // Removed in every round, so the next one creates its "Trip" without an album of that
            // name in the way.
            album_global->destroy(album->get_album_id());
        }
    }
}

TEST_F(CommandTest, NamesInAlertsShowVerbatim) {
    auto photos = make_photos(1);
    {
        // Captures the log over all names and dialogs. An unescaped "&" or "<" would make Pango
        // reject the markup, which shows up as a warning rather than a failed call.
        orvtest::LogCapture log;
        for (const std::string name : {"Salt & Pepper", "<2019>", "a > b"}) {
            std::shared_ptr<Tag> tag = Tag::for_name(name);
            tag->attach(photos[0]);
            std::shared_ptr<Album> album = album_global->create_album(name, std::nullopt);
            ASSERT_NE(album, nullptr);
            auto search = SavedSearch::create(SavedSearchRow{SavedSearchID(1), name, SearchOperator::ANY, nullptr});

            // The questions capture tag, album and search by reference, so they are asked within
            // the same round. The tag has one photo and the album none, which decides the wording
            // expected of each.
            const struct {
                std::function<bool()> ask;
                std::string expected;
            } cases[] = {
                {[&] { return dialogs::confirm_delete_tag(*tag); },
                 "Delete Tag\nThis will remove the tag \"" + name + "\" from one photo.  Continue?"},
                {[&] { return dialogs::confirm_delete_album(*album); },
                 "Delete Album\nThis will delete the album \"" + name + "\".  Continue?"},
                {[&] { return dialogs::confirm_delete_saved_search(*search); },
                 "Delete Search\nThis will remove the saved search \"" + name + "\".  Continue?"},
                {[&] {
                     AppWindow::error_message("Unable to open " + name);
                     return false;
                 },
                 "Orvantello\nUnable to open " + name},
            };
            for (const auto &c : cases) {
                SeenDialog seen;
                // Answering no keeps the tag, album and search alive for the following cases, and
                // makes every question return false.
                answer_next_dialog(Gtk::RESPONSE_NO, &seen);
                EXPECT_FALSE(c.ask());
                EXPECT_EQ(seen.text, c.expected);
                // Together these show that the names are escaped for the markup, yet the reader
                // sees "&" and not the escape.
                EXPECT_TRUE(seen.use_markup);
                EXPECT_EQ(seen.text.find("&amp;"), std::string::npos);
            }
            album_global->destroy(album->get_album_id());
        }
        EXPECT_FALSE(log.contains("markup")) << log.dump();
        EXPECT_FALSE(log.contains("Failed to set text")) << log.dump();
    }
}

TEST_F(CommandTest, MultipleObjectErrorListsThreeAndCountsTheRest) {
    auto photos = make_photos(5);
    {
        std::vector<std::shared_ptr<DataObject>> three(photos.begin(), photos.begin() + 3);
        std::vector<std::shared_ptr<DataObject>> five(photos.begin(), photos.end());
        // Each entry starts with a newline and the heading ends with one, so a blank line
        // separates them. Beyond three objects the rest is counted: 5 - 3 gives "2 others", 4 - 3
        // the singular "1 other".
        std::string lines;
        for (const auto &object : three)
            lines += "\n" + object->to_string();
        EXPECT_EQ(multiple_object_error_text(three, "Failed:"), "Failed:\n" + lines);
        EXPECT_EQ(multiple_object_error_text(five, "Failed:"), "Failed:\n" + lines + "\n\nAnd 2 others.");
        std::vector<std::shared_ptr<DataObject>> four(photos.begin(), photos.begin() + 4);
        EXPECT_EQ(multiple_object_error_text(four, "Failed:"), "Failed:\n" + lines + "\n\nAnd 1 other.");

        SeenDialog seen;
        answer_next_dialog(Gtk::RESPONSE_OK, &seen);
        multiple_object_error_dialog(five, "Failed:", "Some Failed");
        EXPECT_EQ(seen.text, "Failed:\n" + lines + "\n\nAnd 2 others.");
        EXPECT_EQ(seen.title, "Some Failed");
    }
}

TEST_F(CommandTest, RevertEditableWithoutEditablesShowsNothing) {
    auto photos = make_photos(2);
    {
        int answered = 0;
        // This answer stays pending until a dialog appears, so the counter doubles as proof that
        // none did: it is still 0 after 50 ms of running the loop.
        answer_next_dialog(Gtk::RESPONSE_YES, nullptr, &answered);
        EXPECT_FALSE(revert_editable_dialog(nullptr, {photos.begin(), photos.end()}));
        orvtest::pump_for(std::chrono::milliseconds(50));
        EXPECT_EQ(answered, 0);
        EXPECT_FALSE(remove_offline_dialog(nullptr, 0));
        // The pending answer goes to the next dialog shown.
        SeenDialog seen;
        // The waiting answer is YES, which this dialog does not take as consent; only the OK given
        // further down makes it return true.
        EXPECT_FALSE(remove_offline_dialog(nullptr, 3));
        EXPECT_EQ(answered, 1);
        answer_next_dialog(Gtk::RESPONSE_OK, &seen);
        EXPECT_TRUE(remove_offline_dialog(nullptr, 3));
        EXPECT_EQ(seen.text, "This will remove 3 photos from the library.  Continue?");
        EXPECT_EQ(seen.title, "Remove Photos From Library");
    }
}

TEST_F(CommandTest, CopyFilesDialogGivesTheRawAnswer) {
    {
        // The caller has to tell copying, importing in place and cancelling apart, so the response
        // comes back unchanged instead of as a bool.
        for (int response : {Gtk::RESPONSE_ACCEPT, Gtk::RESPONSE_REJECT, Gtk::RESPONSE_CANCEL}) {
            SeenDialog seen;
            answer_next_dialog(response, &seen);
            EXPECT_EQ(copy_files_dialog(), response);
            EXPECT_EQ(seen.title, "Import to Library");
            EXPECT_EQ(seen.text,
                      "Orvantello can copy the photos into your library folder or it can import them without copying.");
            EXPECT_EQ(seen.buttons, (std::vector<std::string>{"gtk-cancel", "Co_py Photos", "_Import in Place"}));
        }
    }
}
