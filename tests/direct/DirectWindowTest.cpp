// The direct window and its page, in this process: the title, stepping through
// the folder, saving over the file and through Save As, the questions before
// edits are lost, a missing file, full screen, and saves that fail.
#include <gtkmm/toggleaction.h>
#include <signal.h>
#include <sys/resource.h>

#include <clocale>
#include <random>

#include "Box.h"
#include "CommandManager.h"
#include "Config.h"
#include "DirectTestSupport.h"
#include "direct/DirectWindow.h"

using namespace directtest;

namespace {

// Opens a real DirectWindow on one file and holds it for the length of a test. A test calls open
// at most once, since there is one window_ to delete and one start of the direct units to undo.
// Dialogs are answered by the Answers timer while the call under test waits in them.
class DirectWindowTest : public DirectTest {
protected:
    // Takes things down in the reverse order of open. Pumping after the hide and again after the
    // delete lets queued events and idle work run while the units still exist. A test that opened
    // no window skips straight to the second pump.
    void TearDown() override {
        if (window_) {
            window_->hide();
            orvtest::pump_for(std::chrono::milliseconds(50));
            delete window_;
            window_ = nullptr;
        }
        orvtest::pump_for(std::chrono::milliseconds(50));
        // Last, because the base class ends the units and resources that the window and its page
        // use.
        DirectTest::TearDown();
    }

    // The window for the file, shown, with the photo on its page and the folder's
    // count photos in the page's view.
    DirectPhotoPage &open(const std::string &file, int count = 1) {
        // The units have to run before the window is made, and the folder's other files join only
        // later, from the main loop.
        start(file);
        window_ = DirectWindow::create(Gio::File::create_for_path(file));
        window_->resize(640, 480);
        window_->show_all();
        DirectPhotoPage *page = window_->get_direct_page();
        // Waits for three things at once: a realized page, a photo on it and the full count in the
        // view. A test that steps through the folder would otherwise depend on how far discovery
        // had come. This is EXPECT and not ASSERT because ASSERT returns without a value, which a
        // function returning a reference cannot do.
        EXPECT_TRUE(orvtest::pump_until(
            [&] { return page->get_realized() && page->has_photo() && page->get_view()->get_count() == count; },
            std::chrono::seconds(30)))
            << page->get_view()->get_count();
        orvtest::pump_pending();
        return *page;
    }
    // A name without an action gives false as well, so a misspelt name would pass an EXPECT_FALSE.
    bool sensitive(DirectPhotoPage &page, const std::string &name) {
        Glib::RefPtr<Gtk::Action> action = page.get_action(name);
        return action && action->is_sensitive();
    }
    // The page must have a photo, which open has waited for.
    std::string shown(DirectPhotoPage &page) { return page.get_photo()->get_file()->get_basename(); }
    // An edit that changes the pixels: a crop to the left half.
    void crop(const std::shared_ptr<Photo> &photo) {
        // The box's right and bottom edges are inclusive, hence the two subtractions: a photo of
        // 120 x 80 gets Box(0, 0, 59, 79), which is 60 x 80 pixels.
        const Dimensions dim = photo->get_dimensions();
        photo->set_crop(Box(0, 0, dim.width / 2 - 1, dim.height - 1));
        orvtest::pump_pending();
    }
    // Asks ImageMagick about the file on disk, independently of the program's own readers. Both
    // arguments stand between single quotes in a shell command, so neither may contain one.
    static std::string identify(const std::string &format, const std::string &file) {
        orvtest::ChildResult result = orvtest::run_command("identify -format '" + format + "' '" + file + "'");
        EXPECT_EQ(result.status, 0) << result.output;
        return result.output;
    }
    // Runs check_quit with the answers already waiting. The call blocks in its dialogs, whose main
    // loops let the timer fire, so the answers have to be set up first. Answers that no dialog
    // asks for are left over, and *answered tells how many were used.
    bool quit_asks(DirectPhotoPage &page, std::vector<Answer> answers, int *answered = nullptr) {
        Answers answering(std::move(answers));
        const bool result = page.check_quit();
        if (answered)
            *answered = answering.answered();
        return result;
    }

    DirectWindow *window_ = nullptr;
};

} // namespace

TEST_F(DirectWindowTest, TheTitleAndStepsThroughTheFolder) {
    // The stepping order below comes from the locale's collation, where digit runs compare by
    // value: img2.jpg, img10.jpg, Img3.jpg.
    ASSERT_NE(std::setlocale(LC_ALL, "en_US.UTF-8"), nullptr);
    for (const char *name : {"Img3.jpg", "img10.jpg", "img2.jpg"})
        image(name);
    // Not a supported format, so it must not raise the count of three that open waits for.
    orvtest::write_file(path("letter.txt"), "text");
    DirectPhotoPage &page = open(path("img10.jpg"), 3);
    EXPECT_EQ(window_->get_title(), "img10.jpg (~/pics) - Orvantello");
    EXPECT_EQ(window_->get_app_role(), "Photo Viewer");
    EXPECT_EQ(DirectWindow::get_app(), window_);
    EXPECT_EQ(page.get_current_file()->get_basename(), "img10.jpg");
    EXPECT_TRUE(sensitive(page, "PrevPhoto"));
    EXPECT_TRUE(sensitive(page, "NextPhoto"));

    // From img10.jpg, the second of three, one step reaches the last photo and another wraps round
    // to img2.jpg. Going back wraps the other way, through Img3.jpg to img10.jpg.
    page.on_next_photo();
    EXPECT_EQ(shown(page), "Img3.jpg");
    EXPECT_EQ(window_->get_title(), "Img3.jpg (~/pics) - Orvantello");
    page.on_next_photo();
    EXPECT_EQ(shown(page), "img2.jpg");
    page.on_previous_photo();
    page.on_previous_photo();
    EXPECT_EQ(shown(page), "img10.jpg");
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_ALL, "C");
}

TEST_F(DirectWindowTest, OnePhotoCannotStep) {
    DirectPhotoPage &page = open(image("only.jpg"));
    // Gives the folder's listing time to report the initial file again, which must not count as a
    // second photo to step to.
    orvtest::pump_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(sensitive(page, "PrevPhoto"));
    EXPECT_FALSE(sensitive(page, "NextPhoto"));
    // Shows that stepping is off for want of another photo and not because the page has none at
    // all.
    EXPECT_TRUE(sensitive(page, "SetBackground"));
}

TEST_F(DirectWindowTest, SaveWritesTheEditIntoTheFileAndTheTitleFollows) {
    const std::string file = image("photo.jpg", 120, 80);
    // Saving must keep the file's permissions. 0600 is narrower than what a newly created file
    // usually gets, so a replacement with default permissions would show.
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    DirectPhotoPage &page = open(file);
    std::shared_ptr<Photo> photo = page.get_photo();
    EXPECT_EQ(window_->get_title(), "photo.jpg (~/pics) - Orvantello");

    crop(photo);
    // The star marks unsaved edits; it has to go again once the save is done.
    EXPECT_EQ(window_->get_title(), "*photo.jpg (~/pics) - Orvantello");
    EXPECT_TRUE(sensitive(page, "Save"));
    page.save();
    orvtest::pump_pending();

    // Half of 120 is 60, the height stays 80, and the JPEG is written with quality 90.
    EXPECT_EQ(identify("%m %w %h %Q", file), "JPEG 60 80 90");
    EXPECT_EQ(mode_of(file), 0600u);
    // Nothing else may stay in the folder, such as a temporary file or a backup.
    EXPECT_EQ(orvtest::names_in(folder_), (std::set<std::string>{"photo.jpg"}));
    // Reimported: it shows what was written, without the saved edits.
    EXPECT_EQ(page.get_photo(), photo);
    EXPECT_FALSE(photo->has_transformations());
    EXPECT_EQ(photo->get_dimensions(), Dimensions(60, 80));
    EXPECT_EQ(window_->get_title(), "photo.jpg (~/pics) - Orvantello");
}

TEST_F(DirectWindowTest, TheUndoHistoryEndsWithThePhoto) {
    image("a.jpg");
    image("b.jpg");
    DirectPhotoPage &page = open(path("a.jpg"), 2);
    std::shared_ptr<Photo> first = page.get_photo();
    // The rotation goes through the command manager, which is what gives the history an entry to
    // lose.
    page.on_rotate_clockwise();
    ASSERT_TRUE(AppWindow::get_command_manager()->get_undo_description());

    // Leaving the edited photo asks; dropping the edits moves on.
    orvtest::SeenDialog seen;
    {
        // YES is the answer that drops the edits. The inner block ends the timer before the checks
        // that follow.
        Answers answering({question(Gtk::RESPONSE_YES, &seen)});
        page.on_next_photo();
        EXPECT_EQ(answering.answered(), 1);
    }
    EXPECT_EQ(seen.text.find("Lose changes to a.jpg?") != std::string::npos, true) << seen.text;
    EXPECT_EQ(shown(page), "b.jpg");
    EXPECT_FALSE(first->has_transformations());
    // The rotation belonged to a.jpg, so it must not be open to undo while b.jpg is shown.
    EXPECT_FALSE(AppWindow::get_command_manager()->get_undo_description());
}

TEST_F(DirectWindowTest, AMissingFileMakesThePagesActionsInsensitive) {
    image("a.jpg");
    image("b.jpg");
    DirectPhotoPage &page = open(path("a.jpg"), 2);
    EXPECT_TRUE(sensitive(page, "SaveAs"));
    // Deleted only after open has counted it, so the page still holds a photo for b.jpg and steps
    // to it without its file.
    g_unlink(path("b.jpg").c_str());
    page.on_next_photo();
    ASSERT_TRUE(orvtest::pump_until([&] { return page.get_photo_missing(); }));
    for (const char *name :
         {"Save", "SaveAs", "SendTo", "Print", "IncreaseSize", "DecreaseSize", "ZoomFit", "Zoom100", "Zoom200",
          "RotateClockwise", "Enhance", "Crop", "RedEye", "Adjust", "Revert", "AdjustDateTime", "SetBackground"})
        EXPECT_FALSE(sensitive(page, name)) << name;
    // This action comes from get_common_action and not from the page's own get_action, so the
    // helper does not reach it.
    EXPECT_FALSE(page.get_common_action("CommonJumpToFile")->is_sensitive());

    // Back on the photo whose file is there, they return.
    page.on_previous_photo();
    ASSERT_TRUE(orvtest::pump_until([&] { return !page.get_photo_missing(); }));
    for (const char *name : {"SaveAs", "Print", "Crop", "SetBackground"})
        EXPECT_TRUE(sensitive(page, name)) << name;
}

TEST_F(DirectWindowTest, FullScreenEditsTheSamePhoto) {
    DirectPhotoPage &page = open(image("photo.jpg"));
    // Full screen is a second window with a page of its own. Both pages must share one photo
    // object, or an edit made in one would not show in the other.
    window_->on_fullscreen();
    FullscreenWindow *fullscreen = AppWindow::get_fullscreen();
    ASSERT_NE(fullscreen, nullptr);
    auto *full_page = dynamic_cast<DirectPhotoPage *>(fullscreen->get_current_page());
    ASSERT_NE(full_page, nullptr);
    ASSERT_TRUE(orvtest::pump_until([&] { return full_page->has_photo(); }));
    EXPECT_EQ(full_page->get_photo(), page.get_photo());
    full_page->on_rotate_clockwise();
    EXPECT_TRUE(page.get_photo()->has_transformations());
    // The fullscreen and full_page pointers are not used after this call, which ends the window
    // they belong to.
    window_->end_fullscreen();
    orvtest::pump_for(std::chrono::milliseconds(50));
    EXPECT_EQ(AppWindow::get_fullscreen(), nullptr);
}

TEST_F(DirectWindowTest, QuittingAsksOnlyAboutEdits) {
    const std::string file = image("photo.jpg", 120, 80);
    DirectPhotoPage &page = open(file);
    int answered = 0;
    // An answer stands ready although no question is expected: should one appear, the test fails
    // on the count instead of hanging in a dialog.
    EXPECT_TRUE(quit_asks(page, {question(Gtk::RESPONSE_CANCEL)}, &answered));
    EXPECT_EQ(answered, 0);

    // For each response, whether check_quit allows the end and whether the photo keeps its edits.
    // DELETE_EVENT is what GTK reports when the dialog itself is closed, and it has to act like
    // Cancel.
    struct Case {
        int response;
        bool quits;
        bool edits_kept;
    } cases[] = {
        {Gtk::RESPONSE_CANCEL, false, true},
        {Gtk::RESPONSE_DELETE_EVENT, false, true},
        {Gtk::RESPONSE_YES, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.response);
        // Only the first round crops: the two cancelling cases keep the edits for the next one,
        // and YES, the last, drops them.
        if (!page.get_photo()->has_transformations())
            crop(page.get_photo());
        orvtest::SeenDialog seen;
        EXPECT_EQ(quit_asks(page, {question(c.response, &seen)}, &answered), c.quits);
        EXPECT_EQ(answered, 1);
        EXPECT_EQ(seen.buttons, (std::vector<std::string>{"_Save", "Close _without Saving", "_Cancel"}));
        EXPECT_EQ(page.get_photo()->has_transformations(), c.edits_kept);
    }

    // "_Save" writes the file and asks nothing more.
    crop(page.get_photo());
    // NO is the response behind "_Save", not a refusal.
    EXPECT_TRUE(quit_asks(page, {question(Gtk::RESPONSE_NO)}, &answered));
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(identify("%w %Q", file), "60 90");
    // The save left no edits behind, so quitting again asks nothing.
    EXPECT_TRUE(quit_asks(page, {question(Gtk::RESPONSE_CANCEL)}, &answered));
    EXPECT_EQ(answered, 0);
}

TEST_F(DirectWindowTest, AFormatThatCannotBeWrittenIsSavedAsACopy) {
    const std::string file = image("pic.bmp", 100, 60, "bmp");
    // Kept so that the end of the test can show the BMP unchanged byte for byte.
    const std::string original = orvtest::read_file(file);
    DirectPhotoPage &page = open(file);
    crop(page.get_photo());

    // Save As cancelled: the photo and its edits stay.
    orvtest::SeenDialog seen;
    int answered = 0;
    // Saving a copy takes three windows in turn: the question, the export options and the file
    // chooser. Cancelling the second ends the sequence after two answers and calls the quit off.
    EXPECT_FALSE(quit_asks(page, {question(Gtk::RESPONSE_NO, &seen), export_dialog(Gtk::RESPONSE_CANCEL)}, &answered));
    EXPECT_EQ(answered, 2);
    EXPECT_EQ(seen.buttons.front(), "_Save a Copy");
    EXPECT_TRUE(page.get_photo()->has_transformations());
    // The same, cancelled one window later, in the chooser.
    EXPECT_FALSE(quit_asks(
        page, {question(Gtk::RESPONSE_NO), export_dialog(Gtk::RESPONSE_OK), chooser(Gtk::RESPONSE_CANCEL)}, &answered));
    EXPECT_EQ(answered, 3);

    // Written as a copy: the program may quit.
    EXPECT_TRUE(quit_asks(
        page,
        {question(Gtk::RESPONSE_NO), export_dialog(Gtk::RESPONSE_OK), chooser(Gtk::RESPONSE_OK, folder_, "copy.jpg")},
        &answered));
    EXPECT_EQ(answered, 3);
    // The copy holds the crop, half of 100 pixels wide, and is a JPEG although the photo is a BMP.
    EXPECT_EQ(identify("%m %w", path("copy.jpg")), "JPEG 50");
    EXPECT_EQ(orvtest::read_file(file), original);
    // Under a new name: the photo stays shown with its edits.
    EXPECT_EQ(shown(page), "pic.bmp");
    EXPECT_TRUE(page.get_photo()->has_transformations());
    // The folder picked in the chooser is remembered for the next save.
    EXPECT_EQ(page.get_current_save_dir()->get_path(), folder_);
}

TEST_F(DirectWindowTest, SaveAsOverAnotherPhotoOfTheFolderShowsItReimported) {
    image("a.jpg", 120, 80);
    image("b.jpg", 30, 30);
    DirectPhotoPage &page = open(path("a.jpg"), 2);
    std::shared_ptr<Photo> a = page.get_photo();
    crop(a);
    {
        // The chooser asks before it replaces b.jpg.
        orvtest::SeenDialog replace;
        // The third answer goes to the message dialog that the chooser opens while it is still
        // visible itself, which Answers allows for.
        Answers answering({export_dialog(Gtk::RESPONSE_OK), chooser(Gtk::RESPONSE_OK, folder_, "b.jpg"),
                           question(GTK_RESPONSE_ACCEPT, &replace)});
        page.save_as();
        EXPECT_EQ(answering.answered(), 3);
        EXPECT_NE(replace.text.find("b.jpg"), std::string::npos) << replace.text;
    }
    orvtest::pump_pending();
    // No question: the edits of the photo left are dropped.
    EXPECT_EQ(shown(page), "b.jpg");
    // 60 x 80 is the crop of a.jpg; the old b.jpg was 30 x 30, so this shows that the replaced
    // file was read again.
    EXPECT_EQ(page.get_photo()->get_dimensions(), Dimensions(60, 80));
    EXPECT_FALSE(page.get_photo()->has_transformations());
    EXPECT_FALSE(a->has_transformations());
}

TEST_F(DirectWindowTest, AFailedSaveKeepsThePhotoItsEditsAndTheFile) {
    const std::string file = image("big.jpg", 600, 400, "jpeg", 0x123456);
    // Overwrites the plain image with a fractal. Its fine detail compresses badly, which keeps the
    // file, and the crop saved from it, well above the write limit set below.
    ASSERT_EQ(orvtest::run_command("convert -size 600x400 plasma:fractal -quality 95 '" + file + "'").status, 0);
    const std::string original = orvtest::read_file(file);
    ASSERT_GT(original.size(), 20000u);
    DirectPhotoPage &page = open(file);
    std::shared_ptr<Photo> photo = page.get_photo();
    crop(photo);

    // Writes stop part-way: past 4 KiB a write fails instead of ending the process.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore {
    }, old{};
    // Going over the limit raises SIGXFSZ, which ends a process by default. With the signal
    // ignored, the write returns an error that the save can report.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    struct rlimit limited = saved;
    // Only the soft limit is lowered. The hard one stays, so the old value can be set again
    // without privileges.
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

    orvtest::SeenDialog error;
    int answered = 0;
    {
        Answers answering({question(Gtk::RESPONSE_OK, &error)});
        page.save();
        answered = answering.answered();
    }
    orvtest::SeenDialog second_error;
    // Under the same limit, quitting with "_Save" has to fail as well: the question, then the
    // error. The result is kept and checked later, since the limit holds for each file this
    // process writes, a redirected test log too.
    const bool quits = quit_asks(page, {question(Gtk::RESPONSE_NO), question(Gtk::RESPONSE_OK, &second_error)});
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_EQ(answered, 1);
    EXPECT_NE(error.text.find("Error while saving to " + file + ": "), std::string::npos) << error.text;
    EXPECT_NE(second_error.text.find("Error while saving to "), std::string::npos) << second_error.text;
    // The decided case: no quit, the photo and its edits stay, the file is whole.
    EXPECT_FALSE(quits);
    EXPECT_EQ(page.get_photo(), photo);
    EXPECT_TRUE(photo->has_transformations());
    // Comparing all bytes shows that the failed writes did not cut the file short, and the
    // folder's names show that no partial file stayed behind.
    EXPECT_EQ(orvtest::read_file(file), original);
    EXPECT_EQ(orvtest::names_in(folder_), (std::set<std::string>{"big.jpg"}));
    // Dropping the edits then lets the program end.
    EXPECT_TRUE(quit_asks(page, {question(Gtk::RESPONSE_YES)}));
}

TEST_F(DirectWindowTest, ClosingAfterACopyAsksAgainAndEndsWhateverTheAnswer) {
    const std::string file = image("pic.bmp", 100, 60, "bmp");
    DirectPhotoPage &page = open(file);
    // A marker size that differs from the 640 x 480 given by open. If it is still stored at the
    // end, the window never saved its state.
    Config::get_instance()->set_direct_window_state(false, Dimensions(333, 222));
    crop(page.get_photo());

    int answered = 0;
    {
        // Four answers: three to write the copy, then one to a second question, which comes
        // because a copy leaves the photo's edits in place. Cancel stops a quit elsewhere, but
        // here the closing goes on.
        Answers answering({question(Gtk::RESPONSE_NO), export_dialog(Gtk::RESPONSE_OK),
                           chooser(Gtk::RESPONSE_OK, folder_, "copy.jpg"), question(Gtk::RESPONSE_CANCEL)});
        // As the window manager's close button does.
        GdkEvent *event = gdk_event_new(GDK_DELETE);
        // gdk_event_free releases the event's window, so the event needs a reference of its own.
        event->any.window = GDK_WINDOW(g_object_ref(window_->get_window()->gobj()));
        // Handled before the call returns, dialogs included, so the number of answers is final
        // afterwards.
        gtk_main_do_event(event);
        gdk_event_free(event);
        answered = answering.answered();
    }
    EXPECT_EQ(answered, 4);
    EXPECT_TRUE(g_file_test(path("copy.jpg").c_str(), G_FILE_TEST_EXISTS));
    // The quit went on after the second question's cancel: the window's state
    // was stored.
    bool maximized = true;
    Dimensions stored;
    Config::get_instance()->get_direct_window_state(maximized, stored);
    // Any size but the marker will do, as the real one may depend on the display.
    EXPECT_NE(stored, Dimensions(333, 222));
}

// These checks need no window and no started units. They look at existence, kind and format; no
// message means that the file can be edited. The folder dir.jpg has a supported name, so the name
// alone must not decide, and a&b.jpg shows that the ampersand reaches the message unescaped.
TEST_F(DirectWindowTest, TheFileChecks) {
    const std::string folder = orvtest::make_temp_dir("checks");
    orvtest::write_file(folder + "/letter.txt", "text");
    g_mkdir(std::string(folder + "/dir.jpg").c_str(), 0700);
    struct Case {
        std::string name;
        std::optional<std::string> message;
    } cases[] = {
        {"missing.jpg", folder + "/missing.jpg does not exist."},
        {"a&b.jpg", folder + "/a&b.jpg does not exist."},
        {"dir.jpg", folder + "/dir.jpg is not a file."},
        {"letter.txt", "Orvantello does not support the file format of\n" + folder + "/letter.txt."},
        {"photo.jpg", std::nullopt},
    };
    orvtest::make_image_file(folder + "/photo.jpg", 8, 8, "jpeg");
    for (const Case &c : cases)
        EXPECT_EQ(DirectPhotoPage::check_editable_file(Gio::File::create_for_path(folder + "/" + c.name)), c.message)
            << c.name;
}

// Files of random bytes under a supported name: each says why it cannot be shown
// when it comes up, and no editing tool can start on the picture that is not there.
TEST_F(DirectWindowTest, AnUnreadableFileShowsItsErrorAndNoToolStarts) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(70);
    for (const char *name : {"a.jpg", "b.jpg"}) {
        std::string bytes(50000, '\0');
        for (char &c : bytes)
            c = static_cast<char>(random() & 0xff);
        orvtest::write_file(path(name), bytes);
    }
    orvtest::SeenDialog first, second;
    // Set up before open, because the error for a.jpg appears while open is still waiting for the
    // page.
    Answers answering({question(Gtk::RESPONSE_OK, &first), question(Gtk::RESPONSE_OK, &second)});
    DirectPhotoPage &page = open(path("a.jpg"), 2);
    // The count is the running total over both files: 1 after a.jpg and 2 after b.jpg.
    auto nothing_to_edit = [&](const char *name, const orvtest::SeenDialog &error, int answered) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(orvtest::pump_until([&] { return answering.answered() == answered; }));
        orvtest::pump_for(std::chrono::milliseconds(100));
        EXPECT_EQ(shown(page), name);
        EXPECT_NE(error.text.find("Error while reading " + path(name) + ": "), std::string::npos) << error.text;
        for (const char *action : {"Crop", "RedEye", "Adjust", "RotateClockwise", "Enhance", "Revert"})
            EXPECT_FALSE(sensitive(page, action)) << action;
        // The toolbar buttons are checked apart from the actions, as each could be enabled without
        // the other.
        for (Gtk::ToolButton *button : std::initializer_list<Gtk::ToolButton *>{
                 &page.get_crop_button(), &page.get_redeye_button(), &page.get_adjust_button(),
                 &page.get_rotate_button(), &page.get_enhance_button()})
            EXPECT_FALSE(button->is_sensitive()) << button->get_label();
        // A click that reaches the toggle all the same starts nothing.
        page.get_adjust_button().set_active(true);
        orvtest::pump_pending();
        EXPECT_FALSE(page.has_current_tool());
        EXPECT_FALSE(page.get_adjust_button().get_active());
    };
    nothing_to_edit("a.jpg", first, 1);
    page.on_next_photo();
    nothing_to_edit("b.jpg", second, 2);
    // One error per file: stepping and the clicks on the toggle brought up no further dialog that
    // used an answer.
    EXPECT_EQ(answering.answered(), 2);
}
