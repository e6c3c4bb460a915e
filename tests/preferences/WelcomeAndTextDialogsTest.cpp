// The welcome dialog of a first start (its import offer over library folders
// that are missing, empty, a plain file or full, and its answers) and the
// recognised-text dialog (its title, explanation and copy button), and the
// Library page's action that opens it following the text as it arrives.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "AppDirs.h"
#include "Dialogs.h"
#include "LibraryMonitor.h"
#include "OcrTextDialog.h"
#include "PreferencesTestSupport.h"
#include "analysis/AnalysisTestSupport.h"
#include "analysis/OcrIndexer.h"
#include "core/ViewCollection.h"
#include "support/DialogAnswer.h"

namespace {

// Opens real dialogs over a test library window and checks what they show and what they hand back.
// The welcome cases set the import folder in AppDirs before a WelcomeDialog is built, since the
// offer is examined straight after construction; run_welcome then answers the dialog from a timer
// while execute blocks. The recognised-text case builds OcrTextDialog from a name and an optional
// text and reads its widgets. The second fixture describes a fake analyser before the shared
// set-up runs, then follows one Library page action while text is stored and taken away again.
class WelcomeTest : public librarytest::LibraryTest {};

// How the test answers the dialog, after reading and changing its boxes.
enum class Answer { OK, ESCAPE };

// Runs the dialog, answered from a timer; `change` may tick boxes first.
bool run_welcome(Gtk::Window &owner, Answer answer, bool &import_content, std::string *offer_label = nullptr,
                 bool *offered = nullptr, const std::function<void(WelcomeDialog &)> &change = {}) {
    // Callers set the import folder before this point, because the presence of the checkbox is
    // read as soon as the dialog exists.
    WelcomeDialog dialog(&owner);
    if (offered != nullptr)
        *offered = dialog.get_import_content_checkbox() != nullptr;
    // Without an offer the checkbox pointer is null and the caller's label stays as it was.
    if (offer_label != nullptr && dialog.get_import_content_checkbox() != nullptr)
        *offer_label = dialog.get_import_content_checkbox()->get_label();
    // Bundles what the timer needs behind one pointer, as a GLib source takes a plain function and
    // a gpointer, not a capturing lambda. It lives on this stack frame, so the timer has to be
    // finished when the function returns; the timer's own response is what ends execute.
    struct Run {
        WelcomeDialog *dialog;
        Answer answer;
        std::function<void(WelcomeDialog &)> change;
    } run{&dialog, answer, change};
    // Installed before execute, which blocks in a nested main loop: a source added after that call
    // would come too late to answer.
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            auto *r = static_cast<Run *>(data);
            // Until the dialog is mapped, TRUE keeps the source and the check runs again 20 ms
            // later.
            if (!r->dialog->get_mapped())
                return TRUE;
            // Boxes are changed before the answer, so execute reads the altered state. An empty
            // std::function tests false and is skipped.
            if (r->change)
                r->change(*r->dialog);
            // Escape goes through GTK's key bindings instead of a made-up response, so the
            // dialog's handling of the key itself is exercised.
            if (r->answer == Answer::OK)
                r->dialog->response(Gtk::RESPONSE_OK);
            else
                gtk_bindings_activate(GTK_OBJECT(r->dialog->gobj()), GDK_Escape, static_cast<GdkModifierType>(0));
            // FALSE removes the source; it must not fire again once run and dialog are gone.
            return FALSE;
        },
        &run);
    // Two results come back: whether to show the dialog at the next start, and through the
    // reference the state of the import choice.
    const bool show_again = dialog.execute(import_content);
    // Checked while the dialog object is still alive, so the hiding must come from execute and not
    // from the destructor.
    EXPECT_FALSE(dialog.get_visible());
    return show_again;
}

TEST_F(WelcomeTest, TheImportOfferFollowsTheLibraryFolder) {
    const std::string root = orvtest::make_temp_dir("folders");
    const std::string empty = root + "/empty";
    const std::string full = root + "/full";
    const std::string plain = root + "/plain";
    g_mkdir_with_parents(empty.c_str(), 0700);
    g_mkdir_with_parents(full.c_str(), 0700);
    // One byte is no valid JPEG, yet the offer is expected, so the offer cannot hinge on a picture
    // that decodes.
    orvtest::write_file(full + "/a.jpg", "x");
    orvtest::write_file(plain, "a file where the folder should be");
    with_window([&](LibraryWindow &window) {
        struct Case {
            std::string folder;
            bool offered;
        } cases[] = {{root + "/missing", false}, {empty, false}, {plain, false}, {full, true}};
        for (const Case &c : cases) {
            SCOPED_TRACE(c.folder);
            AppDirs::set_import_dir(c.folder);
            // Starts as the opposite of the expected value, so a run that leaves it unwritten
            // fails.
            bool offered = !c.offered;
            // Starts true, so in the cases without an offer execute has to write false itself.
            bool import_content = true;
            run_welcome(window, Answer::OK, import_content, nullptr, &offered);
            EXPECT_EQ(offered, c.offered);
            EXPECT_EQ(import_content, c.offered) << "the offer is ticked at first";
        }
    });
}

TEST_F(WelcomeTest, TheAnswers) {
    const std::string full = orvtest::make_temp_dir("full");
    orvtest::write_file(full + "/a.jpg", "x");
    with_window([&](LibraryWindow &window) {
        AppDirs::set_import_dir(full);
        // The last two fields are the expected results. Escape asks for the dialog again whatever
        // the hide box says, while the import flag follows its own box under both answers.
        struct Case {
            const char *what;
            Answer answer;
            bool untick_hide;
            bool untick_import;
            bool show_again;
            bool import_content;
        } cases[] = {
            {"OK as shown", Answer::OK, false, false, false, true},
            {"Escape", Answer::ESCAPE, false, false, true, true},
            {"Escape after unticking the offer", Answer::ESCAPE, false, true, true, false},
            {"OK without 'don't show'", Answer::OK, true, false, true, true},
            {"OK without the offer ticked", Answer::OK, false, true, false, false},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            // Begins with the wrong value, which makes a missing write visible.
            bool import_content = !c.import_content;
            const bool show_again =
                run_welcome(window, c.answer, import_content, nullptr, nullptr, [&](WelcomeDialog &dialog) {
                    // The hide box starts ticked; that is why "OK as shown" expects show_again to
                    // be false.
                    EXPECT_TRUE(dialog.get_hide_button().get_active());
                    if (c.untick_hide)
                        dialog.get_hide_button().set_active(false);
                    // The pointer is not null here because the folder set above holds a file.
                    if (c.untick_import)
                        dialog.get_import_content_checkbox()->set_active(false);
                });
            EXPECT_EQ(show_again, c.show_again);
            EXPECT_EQ(import_content, c.import_content);
        }
    });
}

TEST_F(WelcomeTest, TheOfferNamesTheFolderWithItsUnderscores) {
    // Placed directly under the test's home directory, so that the label can shorten the path to
    // "~/my_photos".
    const std::string folder = orvtest::TempHome::current()->path() + "/my_photos";
    g_mkdir_with_parents(folder.c_str(), 0700);
    orvtest::write_file(folder + "/a.jpg", "x");
    with_window([&](LibraryWindow &window) {
        AppDirs::set_import_dir(folder);
        WelcomeDialog dialog(&window);
        Gtk::CheckButton *offer = dialog.get_import_content_checkbox();
        ASSERT_NE(offer, nullptr);
        // get_label gives the raw mnemonic text: a single underscore marks the accelerator and a
        // doubled one is a literal underscore. The child label below holds the parsed result.
        EXPECT_EQ(offer->get_label(), "_Import photos from your ~/my__photos folder");
        auto *label = dynamic_cast<Gtk::Label *>(offer->get_child());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->get_text(), "Import photos from your ~/my_photos folder") << "shown whole";
        EXPECT_EQ(label->get_mnemonic_keyval(), GDK_i) << "\"_Import\" keeps its mnemonic";
    });
    // Each underscore is doubled, also in a run or at the end: the four in the input become eight.
    EXPECT_EQ(WelcomeDialog::escape_mnemonic("a_b__c_"), "a__b____c__");
}

TEST_F(WelcomeTest, RecognisedTextTitleExplanationAndCopy) {
    with_window([&](LibraryWindow &window) {
        // No text: the explanation and no copy button.
        for (const std::optional<std::string> &none : {std::optional<std::string>(), std::optional<std::string>("")}) {
            // An absent text and an empty one must look the same to the user, so both go through
            // identical checks.
            std::unique_ptr<OcrTextDialog> dialog = OcrTextDialog::create(&window, std::string("a.jpg"), none);
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->get_text(), "");
            EXPECT_EQ(dialog->get_copy_button(), nullptr);
            EXPECT_EQ(dialog->get_text_view().get_buffer()->get_text(),
                      "No text has been recognized in this photo.\n\nUse Photos > Recognize Text in the library "
                      "view, or import the photo again with OCR enabled.");
            EXPECT_EQ(dialog->get_title(), "Recognized Text");
            EXPECT_FALSE(dialog->get_text_view().get_editable());
        }

        // A name with markup characters is shown as it is, in bold.
        std::unique_ptr<OcrTextDialog> dialog =
            OcrTextDialog::create(&window, std::string("Tom & <Jerry>.jpg"), std::string("Line one\nLine two"));
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->get_title_label().get_text(), "Tom & <Jerry>.jpg");
        // The text is the parsed form and the label the markup source. A raw "&" or "<" in the
        // source would be a markup error.
        EXPECT_EQ(dialog->get_title_label().get_label(), "<b>Tom &amp; &lt;Jerry&gt;.jpg</b>");
        EXPECT_EQ(dialog->get_text_view().get_buffer()->get_text(), "Line one\nLine two");

        // Copy puts the stored text on the clipboard (not the primary selection).
        Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->set_text("before");
        // The two selections get different contents, so a copy that went to the wrong one would
        // show.
        Gtk::Clipboard::get(GDK_SELECTION_PRIMARY)->set_text("primary");
        ASSERT_NE(dialog->get_copy_button(), nullptr);
        dialog->show();
        dialog->get_copy_button()->clicked();
        // The returned string is newly allocated, or null when there is no text, so it is checked
        // first and released with g_free.
        gchar *copied = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        ASSERT_NE(copied, nullptr);
        EXPECT_STREQ(copied, "Line one\nLine two");
        g_free(copied);
        gchar *primary = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_PRIMARY));
        EXPECT_STREQ(primary, "primary");
        g_free(primary);

        // Run modally, it ends with its Close button.
        orvtest::answer_next_window(GTK_TYPE_DIALOG, GTK_RESPONSE_CLOSE);
        EXPECT_EQ(dialog->run(), Gtk::RESPONSE_CLOSE);

        // Without a name there is no dialog.
        orvtest::LogCapture log;
        EXPECT_FALSE(OcrTextDialog::create(&window, std::nullopt, std::string("text")));
    });
}

// A fake text recognition that reads one line.
class RecognisedTextActionTest : public preferencestest::AnalysersTest {
protected:
    // Describes the reader's single result, "Hello" with its box, ahead of the base set-up.
    void SetUp() override {
        fakes_.control("reader", "[analyser]\nname=Reader\ncapabilities=1\nresults=r0\n"
                                 "[r0]\nkind=0\nvalue=Hello\nbox=0.1;0.1;0.5;0.1\n");
        AnalysersTest::SetUp();
    }
    // Built with the fixture object, hence usable already in SetUp.
    analysistest::FakeAnalysers fakes_{std::vector<std::string>{"reader"}};
};

TEST_F(RecognisedTextActionTest, ShowRecognizedTextFollowsTheTextARecognitionStores) {
    const PhotoRow row = stored(1300000000);
    // The stored row alone is not enough: recognition needs a picture at the path the row names.
    orvtest::make_image_file(row.master.filepath, 64, 48, "jpeg");
    library_monitor_ = false; // the row's file is not where the library monitor looks
    with_window([&](LibraryWindow &window) {
        Page *library = window.get_library_page();
        ViewCollection &view = *library->get_view();
        ASSERT_EQ(view.get_count(), 1);
        view.select_all();
        // Lets queued main loop work finish, so the action's state is read after the selection has
        // taken effect.
        orvtest::pump_pending();
        Glib::RefPtr<Gtk::Action> show = library->get_action("ShowRecognizedText");
        ASSERT_TRUE(show);
        EXPECT_FALSE(show->is_visible());
        EXPECT_FALSE(show->is_sensitive());

        // Recognition of the selected photo, as its menu item starts it.
        std::shared_ptr<AnalysisOcrIndexer> ocr = AnalysisOcrIndexer::get_instance();
        int finished = 0;
        // Connected before the action starts, so that the end of recognition cannot be missed.
        sigc::connection counted = ocr->signal_finished().connect([&](int) { finished++; });
        library->get_action("RecognizeText")->activate();
        ASSERT_TRUE(orvtest::pump_until([&] { return finished == 1; }, std::chrono::seconds(30)));
        // The slot refers to a local counter, while the indexer is a shared instance, so the
        // connection must not outlive this scope.
        counted.disconnect();
        orvtest::pump_pending();
        EXPECT_TRUE(show->is_visible());
        EXPECT_TRUE(show->is_sensitive());
        // The selection is still the same photo, so the action changed because of the text and not
        // because of a new selection.
        EXPECT_EQ(view.get_selected_count(), 1);

        // And the text going away hides it again.
        std::dynamic_pointer_cast<LibraryPhoto>(view.get_selected_source_at(0))->set_ocr_text(std::nullopt);
        orvtest::pump_pending();
        EXPECT_FALSE(show->is_visible());
        EXPECT_FALSE(show->is_sensitive());
    });
}

} // namespace
