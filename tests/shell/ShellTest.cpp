// Resources, dialogs, the windows and the page framework, on real windows under
// the virtual display.
#include "support/TestPaths.h"
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/iconfactory.h>
#include <gtkmm/label.h>
#include <gtkmm/main.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>

#include <gtk/gtk.h>
#include <libintl.h>

#include <clocale>

#include <memory>
#include <string>
#include <thread>

#include "AppDirs.h"
#include "Application.h"
#include "CommandManager.h"
#include "Dialogs.h"
#include "Page.h"
#include "Resources.h"
#include "SearchFilter.h"
#include "support/ChildExit.h"
#include "support/DialogAnswer.h"
#include "support/TestAppWindow.h"
#include "support/TestSupport.h"

using orvtest::answer_next_dialog;
using orvtest::SeenDialog;
using orvtest::TestAppWindow;

namespace {

// One star takes three bytes in UTF-8, so the byte length of a rating text is not its number of
// stars.
const std::string STAR = "\u2605";

// Builds the expected star texts apart from the code under test. A count of zero gives the empty
// string, and stars(2) gives six bytes.
std::string stars(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += STAR;
    return s;
}

// A program folder whose resources are the build's own: icons and UI files.
void use_build_resources() {
    // The argument is the path of a program file, and the resource folders are looked for beside
    // it. The tests further down pass a "/prog" that they do not create, so the file itself need
    // not exist.
    AppDirs::init(ORVANTELLO_BUILD_DIR "/orvantello");
}

// The order of the steps matters: GTK has to be up before icons are registered, and the program
// folder has to be known before Resources::init() reads from it. A fatal failure in SetUp() makes
// googletest skip the test body, so without a display a test ends at the message instead of
// crashing in GTK.
class ShellTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
        use_build_resources();
        Resources::init();
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Resources

TEST_F(ShellTest, TextsOfTagsAlbumsAndSearches) {
    // The texts are built while the array is initialised, so all calls have run before the first
    // comparison. The rows go through the counts at which the wording changes. Two tags are both
    // named, while three or none give the plain "Add Tags". An album with 0 photos has no remark
    // in brackets, one photo gets the singular, and 4 get the number.
    struct Case {
        std::string got, expected;
    } cases[] = {
        {Resources::add_tags_label({"a"}), "Add Tag \"a\""},
        {Resources::add_tags_label({"a", "b"}), "Add Tags \"a\" and \"b\""},
        {Resources::add_tags_label({"a", "b", "c"}), "Add Tags"},
        {Resources::add_tags_label({}), "Add Tags"},
        {Resources::delete_tag_tooltip("x", 1), "Remove the tag \"x\" from one photo"},
        {Resources::delete_tag_tooltip("x", 3), "Remove the tag \"x\" from 3 photos"},
        {Resources::tag_photos_label("x", 1), "Tag Photo as \"x\""},
        {Resources::tag_photos_label("x", 2), "Tag Photos as \"x\""},
        {Resources::untag_photos_menu("x", 0), "Remove Tag \"x\" From _Photos"},
        {Resources::rename_tag_label("a", "b"), "Rename Tag \"a\" to \"b\""},
        {Resources::delete_album_tooltip("x", 0), "Delete the album \"x\""},
        {Resources::delete_album_tooltip("x", 1), "Delete the album \"x\" (its photo stays in the library)"},
        {Resources::delete_album_tooltip("x", 4), "Delete the album \"x\" (its 4 photos stay in the library)"},
        {Resources::remove_from_album_menu("x", 5), "Remove From Album \"x\""},
        {Resources::rename_search_exists_message("s"),
         "Unable to rename search to \"s\" because the search already exists."},
        {Resources::jump_to_file_failed("gone"), "Unable to open in file manager: gone"},
        {Resources::launch_editor_failed("gone"), "Unable to launch editor: gone"},
        // A name with format characters is put in as it is.
        {Resources::delete_tag_label("100%s"), "Delete Tag \"100%s\""},
    };
    // The check is not fatal, so one wrong text does not hide the rows after it.
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected);
}

// Menu texts carry an underscore for the mnemonic and combo box texts do not, which is why the
// same rating is spelled in two ways here.
TEST_F(ShellTest, RatingTextsAndFilterTooltips) {
    EXPECT_EQ(Resources::RATE_THREE_LABEL, "Rate " + stars(3));
    EXPECT_EQ(Resources::DISPLAY_FIVE_OR_HIGHER_MENU, stars(5));
    EXPECT_EQ(Resources::DISPLAY_TWO_OR_HIGHER_MENU, stars(2) + " or Better");
    EXPECT_EQ(Resources::rating_menu(Rating::REJECTED), "_Rejected");
    EXPECT_EQ(Resources::rating_combo_box(Rating::UNRATED), "Unrated");
    // 9 is outside the enum. The lookup has to answer with its fallback text, which differs from
    // the combo box text of UNRATED by the underscore.
    EXPECT_EQ(Resources::rating_combo_box(static_cast<Rating>(9)), "_Unrated");
    EXPECT_EQ(Resources::rating_progress(Rating::FOUR), "Setting rating to " + stars(4));
    EXPECT_EQ(Resources::get_stars(Rating::UNRATED), "");
    // The size is in bytes: 2 stars of 3 bytes make 6.
    EXPECT_EQ(Resources::get_stars(Rating::TWO).size(), 6u);

    // Both filters for five stars share a text without "or better", as no rating lies above five.
    // A value that matches no filter, such as 40, must still yield a usable text.
    struct Case {
        RatingFilter filter;
        std::string expected;
    } cases[] = {
        {RatingFilter::REJECTED_OR_HIGHER, "Show all photos, including rejected"},
        {RatingFilter::THREE_OR_HIGHER, "Only show photos with a rating of " + stars(3) + " or better"},
        {RatingFilter::FIVE_OR_HIGHER, "Only show photos with a rating of " + stars(5)},
        {RatingFilter::FIVE_ONLY, "Only show photos with a rating of " + stars(5)},
        {RatingFilter::REJECTED_ONLY, "Show only rejected photos"},
        {RatingFilter::UNRATED_ONLY, "Show all photos"},
        {RatingFilter::THREE_ONLY, "Show all photos"},
        {RatingFilter::NO_FILTER, "Show all photos"},
        {static_cast<RatingFilter>(40), "Show all photos"},
    };
    // The filter is printed as a number because a value like 40 has no name to show.
    for (const Case &c : cases)
        EXPECT_EQ(Resources::get_rating_filter_tooltip(c.filter), c.expected) << static_cast<int>(c.filter);
}

// Checks that a filter splits into a base rating and a flag for whether higher ratings pass too.
// THREE_ONLY gives THREE and false, while FOUR_OR_HIGHER gives FOUR and true. No GTK is needed, so
// the test does without the ShellTest fixture.
TEST(RatingFilter, RangesAndNicks) {
    struct Case {
        RatingFilter filter;
        Rating rating;
        bool allow_higher;
        const char *nick;
    } cases[] = {
        {RatingFilter::NO_FILTER, Rating::UNRATED, true, "no-filter"},
        {RatingFilter::REJECTED_OR_HIGHER, Rating::REJECTED, true, "rejected-or-higher"},
        {RatingFilter::UNRATED_OR_HIGHER, Rating::UNRATED, true, "unrated-or-higher"},
        {RatingFilter::FOUR_OR_HIGHER, Rating::FOUR, true, "four-or-higher"},
        {RatingFilter::REJECTED_ONLY, Rating::REJECTED, false, "rejected-only"},
        {RatingFilter::UNRATED_ONLY, Rating::UNRATED, true, "unrated-only"},
        {RatingFilter::THREE_ONLY, Rating::THREE, false, "three-only"},
        {RatingFilter::FIVE_ONLY, Rating::FIVE, false, "five-only"},
    };
    for (const Case &c : cases) {
        // Both variables start without a value, so the range call has to write the two of them for
        // any filter in the table.
        Rating rating;
        bool allow_higher;
        rating_filter::get_rating_range(c.filter, rating, allow_higher);
        EXPECT_EQ(rating, c.rating) << c.nick;
        EXPECT_EQ(allow_higher, c.allow_higher) << c.nick;
        // The nicks are C strings, so the contents are compared and not the pointers.
        EXPECT_STREQ(rating_filter::get_nick(c.filter), c.nick);
    }
    // An unknown filter has no nick and gives a null pointer. Callers must check for it before
    // they use the result as a string.
    EXPECT_EQ(rating_filter::get_nick(static_cast<RatingFilter>(15)), nullptr);
}

// Asks for one file at two sizes to show that the size is part of what a cached icon is found by.
// The 24 pixel request must not get the 16 pixel picture that was loaded first.
TEST_F(ShellTest, IconsComeThroughTwoCaches) {
    Glib::RefPtr<Gdk::Pixbuf> small = Resources::get_icon("merge.svg", 16);
    Glib::RefPtr<Gdk::Pixbuf> large = Resources::get_icon("merge.svg", 24);
    ASSERT_TRUE(small && large);
    EXPECT_EQ(small->get_width(), 16);
    EXPECT_EQ(large->get_width(), 24);
    // Cached: the same pixbufs again, even once the file is unreadable.
    EXPECT_EQ(Resources::get_icon("merge.svg", 16), small);
    // The == of RefPtr compares addresses, so a second pixbuf with the same picture would fail
    // here.
    EXPECT_EQ(Resources::get_icon("merge.svg", 0), Resources::get_icon("merge.svg", 0));

    // An unrated photo has no trinket, and the result is an empty RefPtr that callers have to test
    // before use.
    EXPECT_FALSE(Resources::get_rating_trinket(Rating::UNRATED, 16));
    Glib::RefPtr<Gdk::Pixbuf> three = Resources::get_rating_trinket(Rating::THREE, 16);
    ASSERT_TRUE(three);
    // The size given is that of a single star, and the stars stand side by side: 3 times 16 is 48.
    EXPECT_EQ(three->get_width(), 48);
    EXPECT_TRUE(Resources::get_rating_trinket(Rating::REJECTED, 16));
    EXPECT_TRUE(Resources::get_noninterpretable_badge_pixbuf());

    // The capture has to exist before the call, or the message would be gone by the time it is
    // looked for. A missing icon is logged as critical and comes back empty, and the program goes
    // on.
    orvtest::LogCapture log;
    EXPECT_FALSE(Resources::get_icon("no-such-icon.png", 16));
    EXPECT_TRUE(log.contains("Unable to load icon no-such-icon.png", G_LOG_LEVEL_CRITICAL)) << log.dump();
}

TEST_F(ShellTest, StockIconsAreRegistered) {
    // The lookup goes through GTK's default icon factories, so an id is found here if
    // Resources::init() in SetUp() has added its factory to them.
    for (const char *id : {"orvantello-crop", "orvantello-searchbox-clear", "favorite", "favorite-disabled",
                           "filter-raw-disabled", "videos-page"})
        EXPECT_NE(gtk_icon_factory_lookup_default(id), nullptr) << id;
}

// Does without the ShellTest fixture, whose SetUp() would load the complete set of the build's
// icons first. The child does its own start-up against a folder that has no icons in it.
TEST(ShellDeathTest, MissingStockIconIsFatal) {
    // In this style googletest starts the test binary again and runs this test from its top down
    // to the death statement. The temporary folder is therefore made in the child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string dir = orvtest::make_temp_dir("program");
    g_mkdir_with_parents((dir + "/icons").c_str(), 0755);
    // The last argument is a pattern looked for in the child's error output. It asks for the name
    // of the missing file, so that dying for some other reason does not count as a pass.
    EXPECT_DEATH(
        {
            gtk_init_check(nullptr, nullptr);
            AppDirs::init((dir + "/prog").c_str());
            Resources::init();
        },
        "crop.svg");
}

// Goes through both ways of opening help. Without a help folder a ghelp address is handed to the
// desktop, and with one gnome-help is started on a file. Small shell scripts take the place of
// both programs and write down what they were given.
TEST_F(ShellTest, HelpPathAndFallback) {
    const std::string dir = orvtest::make_temp_dir("program");
    AppDirs::init((dir + "/prog").c_str());
    // The new folder holds no help yet, so the result is an empty optional, and the two launches
    // below take the way through the desktop.
    EXPECT_FALSE(Resources::get_help_path());

    // The desktop's handler of ghelp: records its arguments.
    const std::string data =
        Glib::getenv("XDG_DATA_HOME").empty() ? Glib::get_home_dir() + "/.local/share" : Glib::getenv("XDG_DATA_HOME");
    const std::string bin = orvtest::make_temp_dir("bin");
    const std::string record = dir + "/ghelp.txt";
    // The script appends, because two launches write to the same record and the second must not
    // wipe out the first.
    orvtest::write_file(bin + "/fake-ghelp", "#!/bin/sh\necho \"$@\" >> " + record + "\n");
    g_chmod((bin + "/fake-ghelp").c_str(), 0755);
    g_mkdir_with_parents((data + "/applications").c_str(), 0755);
    // The desktop file gives the full path of the script, so this way does not depend on PATH. The
    // %u is replaced with the address to open.
    orvtest::write_file(data + "/applications/fake-ghelp.desktop",
                        "[Desktop Entry]\nType=Application\nName=Help\nExec=" + bin +
                            "/fake-ghelp %u\nMimeType=x-scheme-handler/ghelp;\n");
    // The default handler and the cache of handled types are both written by hand. They must be in
    // place before the first launch, which looks up the handler.
    orvtest::write_file(data + "/applications/mimeapps.list",
                        "[Default Applications]\nx-scheme-handler/ghelp=fake-ghelp.desktop\n");
    orvtest::write_file(data + "/applications/mimeinfo.cache",
                        "[MIME Cache]\nx-scheme-handler/ghelp=fake-ghelp.desktop;\n");
    Resources::launch_help(Gdk::Screen::get_default(), std::nullopt);
    Resources::launch_help(Gdk::Screen::get_default(), std::string("/import"));
    // The launch does not wait for the script, so the main loop is run until the record has the
    // expected text.
    EXPECT_TRUE(orvtest::pump_until(
        [&] { return orvtest::read_file(record).find("ghelp:orvantello/import") != std::string::npos; }));
    // The newline in the pattern matters: "ghelp:orvantello" alone would also match the start of
    // the address ending in "/import".
    EXPECT_NE(orvtest::read_file(record).find("ghelp:orvantello\n"), std::string::npos) << orvtest::read_file(record);

    // With a help folder beside the program, gnome-help gets it, from the program's folder.
    g_mkdir_with_parents((dir + "/help/C").c_str(), 0755);
    orvtest::write_file(dir + "/help/C/index.page", "<page/>");
    // Fatal on purpose, as the next line reads the optional's value.
    ASSERT_TRUE(Resources::get_help_path());
    EXPECT_EQ(*Resources::get_help_path(), dir + "/help/C/");
    const std::string help_record = dir + "/gnome-help.txt";
    // The working directory is recorded along with the arguments, because help has to be started
    // from the program's folder.
    orvtest::write_file(bin + "/gnome-help", "#!/bin/sh\necho \"$(pwd) $@\" > " + help_record + "\n");
    g_chmod((bin + "/gnome-help").c_str(), 0755);
    // gnome-help is found by name, so the folder of the script goes to the front of PATH, ahead of
    // an installed one.
    orvtest::ScopedEnv path("PATH", (bin + ":" + Glib::getenv("PATH")).c_str());
    Resources::launch_help(Gdk::Screen::get_default(), std::string("import.page"));
    // The shell creates the file before echo has written to it, so the wait is for content and not
    // for the file to exist.
    EXPECT_TRUE(orvtest::pump_until([&] { return !orvtest::read_file(help_record).empty(); }));
    // The topic is joined straight to the help path, which already ends in a slash.
    EXPECT_EQ(orvtest::read_file(help_record), dir + " " + dir + "/help/C/import.page\n");
}

// ---------------------------------------------------------------------------
// Dialogs

TEST(Dialogs, AlertBodyEscapesTitleAndMessage) {
    // The body is Pango markup, so quotes, ampersands and angle brackets in both parts must become
    // entities. A bare "&" or "<x>" would make the markup invalid.
    EXPECT_EQ(build_alert_body_text("Merge \"A&B\"", "Unable to create data directory /tmp/<x>: gone"),
              "<span weight=\"Bold\" size=\"larger\">Merge &quot;A&amp;B&quot;</span>\n"
              "Unable to create data directory /tmp/&lt;x&gt;: gone");
    // Empty input still gives the span and the line break, so the shape of the text does not
    // depend on its parts.
    EXPECT_EQ(build_alert_body_text("", ""), "<span weight=\"Bold\" size=\"larger\"></span>\n");
}

// The dialogs run in a child: the fonts GTK loads for them stay in caches of
// fontconfig and cairo that have no names to suppress.
TEST_F(ShellTest, DialogResponses) {
    // Its child is forked with the display open.
    ORVTEST_RUN_ALONE();
    orvtest::ChildResult child = orvtest::run_in_child([] {
        SeenDialog seen;
        // A reference, so it follows the text of the dialog that was recorded last. The calls
        // without &seen leave it as it was.
        const std::string &body = seen.text;
        int failures = 0;
        // A failed EXPECT in the forked child would be noted in the child's copy of the test state
        // and be lost to the parent. Failures are counted instead, and the count becomes the exit
        // status.
        auto check = [&](bool ok, const char *what) {
            if (!ok) {
                fprintf(stderr, "failed: %s (body \"%s\")\n", what, body.c_str());
                ++failures;
            }
        };
        // The answer has to be arranged before the question is asked, since the question does not
        // return until its dialog has been answered.
        answer_next_dialog(GTK_RESPONSE_DELETE_EVENT, &seen);
        check(!AppWindow::negate_affirm_question("Remove A&B <now>?", "_No", "_Yes", "Tom & <Jerry>"), "close is no");
        // The optional title comes last in the call but first in the dialog, above the message.
        // Its special characters must come out as typed, not as entities or markup.
        check(body == "Tom & <Jerry>\nRemove A&B <now>?", "headline shown as typed");

        answer_next_dialog(GTK_RESPONSE_YES);
        check(AppWindow::negate_affirm_question("q", "_No", "_Yes"), "yes");
        answer_next_dialog(GTK_RESPONSE_CANCEL);
        // With three possible outcomes the response itself is returned. The two-button question
        // above folds closing into "no" and returns a bool.
        check(AppWindow::negate_affirm_cancel_question("q", "_No", "_Yes") == GTK_RESPONSE_CANCEL, "cancel");
        answer_next_dialog(GTK_RESPONSE_APPLY, &seen);
        check(AppWindow::negate_affirm_all_cancel_question("<b>plain</b>", "_No", "_Yes", "Yes to _All") ==
                  GTK_RESPONSE_APPLY,
              "apply");
        // Without a title there is no headline and no line break, and the tags in the message are
        // shown as text.
        check(body == "<b>plain</b>", "plain text");

        answer_next_dialog(GTK_RESPONSE_YES, &seen);
        // This question takes its message as markup, unlike the others. The tags therefore vanish
        // from the visible text, and a caller has to escape names that it puts into the message.
        check(AppWindow::affirm_cancel_question("Export <b>bold</b>", "_Export") == GTK_RESPONSE_YES, "affirm");
        check(body == "Export bold" && seen.use_markup, "markup kept");

        answer_next_dialog(GTK_RESPONSE_OK, &seen);
        AppWindow::error_message("Unable to open /tmp/a&b<c>");
        // An error message gets the program's name as its headline, and a path with special
        // characters is shown unchanged.
        check(body == "Orvantello\nUnable to open /tmp/a&b<c>", "error body");
        return failures;
    });
    EXPECT_EQ(child.status, 0) << child.output;
}

// panic() shows its dialog and then ends the process with status 1, so it has to run in a death
// test child. No application window exists, and the dialog must manage without a parent.
TEST_F(ShellTest, PanicBeforeAnyWindowShowsAParentlessDialog) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // The fonts of the dialog stay in GTK's caches: no leak report at the exit.
            orvtest::end_without_cleanup_on_exit();
            g_timeout_add(
                20,
                [](gpointer) -> gboolean {
                    // This runs inside the dialog's own main loop while panic() waits in it, which
                    // is why the timer is set up before panic() is called.
                    GList *toplevels = gtk_window_list_toplevels();
                    for (GList *l = toplevels; l != nullptr; l = l->next)
                        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
                            GtkWindow *dialog = GTK_WINDOW(l->data);
                            // The text and the parent go to the error output because that and the
                            // exit status are what the parent process can check.
                            fprintf(stderr, "dialog: %s, parent %s\n",
                                    gtk_label_get_text(GTK_LABEL(GTK_MESSAGE_DIALOG(dialog)->label)),
                                    gtk_window_get_transient_for(dialog) != nullptr ? "some" : "none");
                            // The response ends the wait in panic(), which then goes on to exit.
                            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
                        }
                    // The list belongs to the caller but the windows in it do not, so just the
                    // list is freed.
                    g_list_free(toplevels);
                    // Keeps the timer going, since a tick may come before the dialog is visible.
                    return TRUE;
                },
                nullptr);
            AppWindow::panic("the disk & <everything> went away");
        },
        testing::ExitedWithCode(1), "dialog: Orvantello\nthe disk & <everything> went away, parent none");
}

// Nothing answers a dialog here, and the main thread sits in join() without running a main loop. A
// dialog opened by the worker would leave the test hanging, so panic() has to log the message and
// exit from the worker itself.
TEST_F(ShellTest, PanicOffTheMainThreadShowsNoDialog) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::thread worker([] { AppWindow::panic("a worker gave up"); });
            worker.join();
        },
        testing::ExitedWithCode(1), "AppWindow:[0-9]+: a worker gave up");
}

// A German catalogue made here with msgfmt: the plural lookups take the
// catalogue's forms, and the rating texts are translated when they are built.
TEST(ResourcesCatalogue, PluralLookupsAndRatingTexts) {
    // Its child is forked with the display open.
    ORVTEST_RUN_ALONE();
    const std::string dir = orvtest::make_temp_dir("locale");
    // gettext looks for a catalogue under language/LC_MESSAGES, and the folder "de" also serves
    // the locale de_DE.
    g_mkdir_with_parents((dir + "/de/LC_MESSAGES").c_str(), 0755);
    // The plural rule gives form 0 for n = 1 and form 1 for other numbers. Form 0 leaves out the
    // %d, so the name has to be the first argument and the count the second.
    orvtest::write_file(dir + "/orvantello.po",
                        "msgid \"\"\nmsgstr \"\"\n"
                        "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                        "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n\n"
                        "msgid \"Remove the tag \\\"%s\\\" from one photo\"\n"
                        "msgid_plural \"Remove the tag \\\"%s\\\" from %d photos\"\n"
                        "msgstr[0] \"Das Schlagwort \\\"%s\\\" von einem Foto entfernen\"\n"
                        "msgstr[1] \"Das Schlagwort \\\"%s\\\" von %d Fotos entfernen\"\n\n"
                        "msgid \"Rate %s\"\nmsgstr \"%s bewerten\"\n\n"
                        "msgid \"Tag Photos as \\\"%s\\\"\"\nmsgstr \"Fotos als \\\"%s\\\" verschlagworten\"\n");
    // Fatal, because without the compiled catalogue the child would just print the untranslated
    // texts.
    ASSERT_EQ(
        orvtest::run_command("msgfmt -o " + dir + "/de/LC_MESSAGES/orvantello.mo " + dir + "/orvantello.po").status, 0);
    // The locale and the text domain belong to the whole process, so they are changed in a child
    // and the other tests keep theirs.
    orvtest::ChildResult child = orvtest::run_in_child([&] {
        // A status of its own for a system that lacks the German locale.
        if (setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
            return 2;
        // The domain name has to match the name of the .mo file made above, or no catalogue is
        // found.
        bindtextdomain(GETTEXT_PACKAGE, dir.c_str());
        bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
        // The rating texts are stored strings, not lookups made at each use. They have to be built
        // again after the locale has changed, or RATE_TWO_LABEL would not be in German.
        Resources::generate_rating_strings();
        const std::string one = Resources::delete_tag_tooltip("x", 1);
        const std::string five = Resources::delete_tag_tooltip("x", 5);
        const std::string tag = Resources::tag_photos_label("x", 2);
        fprintf(stderr, "[%s] [%s] [%s] [%s]\n", one.c_str(), five.c_str(), tag.c_str(),
                Resources::RATE_TWO_LABEL.c_str());
        return 0;
    });
    ASSERT_EQ(child.status, 0) << child.output;
    // The translation of "Rate %s" puts the stars first, which shows that the whole pattern is
    // translated and not just the word before the stars.
    EXPECT_NE(child.output.find("[Das Schlagwort \"x\" von einem Foto entfernen] "
                                "[Das Schlagwort \"x\" von 5 Fotos entfernen] "
                                "[Fotos als \"x\" verschlagworten] [" +
                                stars(2) + " bewerten]"),
              std::string::npos)
        << child.output;
}
