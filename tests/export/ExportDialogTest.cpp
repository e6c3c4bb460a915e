// The export options dialog with its remembered choices, the folder the choosers
// start in, exporting videos through the choosers, the one-photo export that
// never replaces a file of the library, and the delay dialog of the
// background slideshow.
#include <gtest/gtest.h>
#include <gtkmm/filechooserdialog.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "Dialogs.h"
#include "VideoSupport.h"
#include "export/ExportTestSupport.h"

using namespace exporttest;
using commandtest::answer_next;

namespace {

// Copies of what the widgets show, taken while the dialog is open. The dialogs in these tests are
// temporaries that are gone once execute() has returned, so the checks need values that outlive
// them.
struct Shown {
    std::string format;
    std::string quality;
    std::string constraint;
    std::string pixels;
    bool pixels_sensitive = false;
    bool quality_sensitive = false;
};

// The values are given in the order of the fields of Shown, so a field added or moved there has to
// be added or moved here too.
Shown shown(ExportDialog &dialog) {
    return {dialog.get_format_combo().get_active_text(),     dialog.get_quality_combo().get_active_text(),
            dialog.get_constraint_combo().get_active_text(), dialog.get_pixels_entry().get_text(),
            dialog.get_pixels_entry().is_sensitive(),        dialog.get_quality_combo().is_sensitive()};
}

TEST_F(ExportTest, TheExportDialogRemembersItsChoices) {
    // The first export of the run, mode LAST: the defaults, insensitive where
    // they do not apply.
    Shown first;
    // The answer is arranged before execute() is called, because that call returns only once the
    // dialog has been answered.
    answer_next<ExportDialog>([&](ExportDialog &dialog) {
        first = shown(dialog);
        return Gtk::RESPONSE_CANCEL;
    });
    // Both start with values that the cancelled dialog must overwrite: the checks below show that
    // execute() sets 0 and ORIGINAL even when it returns false.
    int scale = -1;
    ScaleConstraint constraint = ScaleConstraint::WIDTH;
    ExportFormatParameters params = ExportFormatParameters::last();
    EXPECT_FALSE(ExportDialog("Export Photos").execute(scale, constraint, params));
    EXPECT_EQ(scale, 0);
    EXPECT_EQ(constraint, ScaleConstraint::ORIGINAL);
    EXPECT_EQ(first.format, "Current");
    EXPECT_EQ(first.quality, "High (90%)");
    EXPECT_EQ(first.constraint, "Original size");
    EXPECT_EQ(first.pixels, "1200");
    EXPECT_FALSE(first.pixels_sensitive);
    EXPECT_FALSE(first.quality_sensitive);

    // PNG at Width 800.
    answer_next<ExportDialog>([](ExportDialog &dialog) {
        dialog.get_format_combo().set_active_text("PNG");
        // Entry 2 is Width: the run gives back ScaleConstraint::WIDTH, and the next dialog shows
        // the text.
        dialog.get_constraint_combo().set_active(2);
        dialog.get_pixels_entry().set_text("800");
        return Gtk::RESPONSE_OK;
    });
    // execute() changes params in place, so each run that is meant to start from the remembered
    // choices sets mode LAST again first.
    params = ExportFormatParameters::last();
    EXPECT_TRUE(ExportDialog("Export Photos").execute(scale, constraint, params));
    EXPECT_EQ(params.mode, ExportFormatMode::SPECIFIED);
    EXPECT_EQ(params.format, PhotoFileFormat::PNG);
    EXPECT_EQ(params.quality, JpegQuality::HIGH);
    EXPECT_EQ(scale, 800);
    EXPECT_EQ(constraint, ScaleConstraint::WIDTH);

    // LAST again: PNG and Width, 800 pixels.
    Shown again;
    answer_next<ExportDialog>([&](ExportDialog &dialog) {
        again = shown(dialog);
        return Gtk::RESPONSE_CANCEL;
    });
    params = ExportFormatParameters::last();
    ExportDialog("Export Photos").execute(scale, constraint, params);
    EXPECT_EQ(again.format, "PNG");
    EXPECT_EQ(again.constraint, "Width");
    EXPECT_EQ(again.pixels, "800");
    EXPECT_TRUE(again.pixels_sensitive);
    // Quality stays insensitive with PNG; the next test sees it sensitive with JPEG.
    EXPECT_FALSE(again.quality_sensitive);

    // Any other mode starts at the original size; an unwritable format shows JPEG.
    Shown other;
    answer_next<ExportDialog>([&](ExportDialog &dialog) {
        other = shown(dialog);
        return Gtk::RESPONSE_CANCEL;
    });
    params = ExportFormatParameters::for_format(PhotoFileFormat::GIF);
    ExportDialog("Export Photos").execute(scale, constraint, params);
    EXPECT_EQ(other.constraint, "Original size");
    EXPECT_EQ(other.format, "JPEG");
    // The last accepted constraint was Width and this dialog was cancelled, so the remembered
    // constraint goes back to ORIGINAL without any OK.
    EXPECT_EQ(ExportDialog::get_current_constraint(), ScaleConstraint::ORIGINAL);
}

TEST_F(ExportTest, ThePixelEntryTakesDigitsOnly) {
    // The handler connected below holds this by reference and stays connected as long as the
    // dialog lives, so the vector is declared outside the lambda that connects it.
    std::vector<int> responses;
    answer_next<ExportDialog>([&](ExportDialog &dialog) {
        dialog.signal_response().connect([&](int response) { responses.push_back(response); });
        Gtk::Entry &entry = dialog.get_pixels_entry();
        // The run starts in mode CURRENT. Choosing JPEG here is what turns the result into
        // SPECIFIED with JFIF, and choosing Width is what makes the pixel number come back as the
        // scale.
        dialog.get_format_combo().set_active_text("JPEG");
        dialog.get_constraint_combo().set_active(2);
        EXPECT_TRUE(dialog.get_quality_combo().is_sensitive());
        // Cleared: OK goes insensitive and Enter does nothing.
        entry.set_text("");
        EXPECT_FALSE(dialog.get_ok_button()->is_sensitive());
        // activate() is what pressing Enter in the entry triggers. Besides the dialog staying
        // visible, the check that responses is still empty further down covers this press as well.
        entry.activate();
        EXPECT_TRUE(dialog.get_visible());
        // Letters go, digits stay in order; seven digits are cut to six.
        int position = 0;
        // insert_text() takes the position by reference and moves it past the inserted text, so it
        // is set back to 0 before each insertion; -1 stands for the whole string. Of "a1b2c" only
        // "12" is kept.
        entry.insert_text("a1b2c", -1, position);
        EXPECT_EQ(entry.get_text(), "12");
        EXPECT_TRUE(dialog.get_ok_button()->is_sensitive());
        entry.set_text("");
        position = 0;
        entry.insert_text("xyz", -1, position);
        EXPECT_EQ(entry.get_text(), "");
        position = 0;
        // The first six digits stay and the seventh is dropped; 123456 is also the scale that
        // execute() must give back at the end.
        entry.insert_text("1234567", -1, position);
        EXPECT_EQ(entry.get_text(), "123456");
        // Enter answers OK now.
        EXPECT_TRUE(responses.empty());
        // With a number in the entry, Enter must give exactly one OK, seen before the lambda
        // returns its own answer.
        entry.activate();
        EXPECT_EQ(responses, std::vector<int>{Gtk::RESPONSE_OK});
        return Gtk::RESPONSE_OK;
    });
    int scale = 0;
    ScaleConstraint constraint = ScaleConstraint::ORIGINAL;
    ExportFormatParameters params = ExportFormatParameters::current();
    EXPECT_TRUE(ExportDialog("Export").execute(scale, constraint, params));
    EXPECT_EQ(scale, 123456);
    EXPECT_EQ(params.mode, ExportFormatMode::SPECIFIED);
    EXPECT_EQ(params.format, PhotoFileFormat::JFIF);
}

// Answers the next file chooser once it has had time to read its folder.
sigc::connection answer_chooser(std::function<int(Gtk::FileChooserDialog &)> act) {
    // The count is shared with the slot because the slot runs long after this function has
    // returned. For the same reason, whatever act refers to must live until the chooser has been
    // answered.
    auto ticks = std::make_shared<int>(0);
    return Glib::signal_timeout().connect(
        [ticks, act] {
            Gtk::FileChooserDialog *chooser = visible<Gtk::FileChooserDialog>();
            // The count goes up only while a chooser is visible, so the wait starts when it
            // appears: nine ticks pass and the tenth answers, about half a second at 50 ms each.
            if (chooser == nullptr || ++*ticks < 10)
                return true;
            // act runs first, while the chooser is still open, so it can read the title and
            // folder. Returning false afterwards ends the timeout, and a later chooser is left
            // alone.
            chooser->response(act(*chooser));
            return false;
        },
        50);
}

TEST_F(ExportTest, TheNextChooserStartsWhereTheLastEnded) {
    const std::string dir = folder("a/b");
    std::string title;
    // The chooser is given its folder and name, and answered once it has read it.
    int ticks = 0;
    sigc::connection answer = Glib::signal_timeout().connect(
        [&] {
            Gtk::FileChooserDialog *chooser = visible<Gtk::FileChooserDialog>();
            if (chooser == nullptr)
                return true;
            // Only the first tick that sees the chooser sets folder and name; setting them again
            // on each tick would restart the reading that the following ticks wait for.
            if (ticks++ == 0) {
                title = chooser->get_title();
                chooser->set_current_folder(dir);
                chooser->set_current_name("c.jpg");
                return true;
            }
            if (ticks < 10)
                return true;
            chooser->response(Gtk::RESPONSE_ACCEPT);
            // The accept is repeated on every tick from the tenth on, as long as the chooser is
            // still visible, and given up at the hundredth.
            return ticks < 100;
        },
        50);
    Glib::RefPtr<Gio::File> chosen = ExportUI::choose_file("c.jpg");
    // With no chooser visible the slot returns true and so never ends by itself. Its count is
    // already past 10, so if left connected it would accept the next chooser at once, which is
    // meant to be cancelled.
    answer.disconnect();
    EXPECT_EQ(title, "Export Photo");
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->get_path(), dir + "/c.jpg");
    // What is remembered is the folder of the chosen file, not the file itself.
    EXPECT_EQ(ExportUI::get_current_export_dir()->get_path(), dir);

    std::string started_in, chooser_title;
    answer_chooser([&](Gtk::FileChooserDialog &chooser) {
        chooser_title = chooser.get_title();
        // Read before the cancel and after the ten ticks, when the chooser has had time to settle
        // on its starting folder.
        started_in = chooser.get_current_folder();
        return Gtk::RESPONSE_CANCEL;
    });
    EXPECT_FALSE(ExportUI::choose_dir(std::string("Export Videos")));
    EXPECT_EQ(chooser_title, "Export Videos");
    EXPECT_EQ(started_in, dir);
}

// Accepts the next file chooser, once it has had time to read its folder, until
// it is gone (a folder chooser may ignore an answer given while it still reads);
// keeps its title.
sigc::connection accept_chooser(std::string &title) {
    auto ticks = std::make_shared<int>(0);
    // title is held by reference, so the caller's string must live until the slot has ended or
    // been disconnected.
    return Glib::signal_timeout().connect(
        [ticks, &title] {
            Gtk::FileChooserDialog *chooser = visible<Gtk::FileChooserDialog>();
            if (chooser == nullptr)
                return *ticks == 0;
            title = chooser->get_title();
            if (++*ticks >= 10)
                chooser->response(Gtk::RESPONSE_ACCEPT);
            // An upper limit for a chooser that never closes: 200 ticks of 50 ms, about ten
            // seconds.
            return *ticks < 200;
        },
        50);
}

TEST_F(ExportTest, VideosAreExportedWhereTheChoosersSay) {
    const VideoRow first = stored_video(1300000000);
    const VideoRow second = stored_video(1300000100);
    // The two files hold different texts, so the checks show that each copy came from its own
    // source and not just that a file of the right name exists.
    orvtest::write_file(first.filepath, "first clip");
    orvtest::write_file(second.filepath, "second clip");
    start();
    const std::shared_ptr<Video> a = video_of(first);
    const std::shared_ptr<Video> b = video_of(second);
    ASSERT_TRUE(a && b);
    int done = 0;

    // One video: the file chooser for a video with its own name, and a copy where chosen.
    const std::string one = folder("one");
    // accept_chooser() picks no folder itself. It accepts whatever the chooser shows, so the
    // destination is decided by the export folder set here.
    ExportUI::set_current_export_dir(Gio::File::create_for_path(one));
    std::string title;
    sigc::connection answer = accept_chooser(title);
    // A single video returns no ExporterUI, and its copy is read right after the call, without
    // running the main loop first.
    EXPECT_EQ(Video::export_many(
                  {a}, [&](Exporter &) { ++done; }, false),
              nullptr);
    EXPECT_EQ(title, "Export Video");
    EXPECT_EQ(orvtest::read_file(one + "/video1.avi"), "first clip");

    // Several: the folder chooser "Export Videos", then an export of them all there.
    const std::string many = folder("many");
    ExportUI::set_current_export_dir(Gio::File::create_for_path(many));
    // The first slot may not have had a tick since its chooser closed. If its next tick came with
    // the second chooser on screen, it would count on from 10 or more and accept too early.
    answer.disconnect();
    answer = accept_chooser(title);
    std::vector<std::string> exported;
    // The export of several videos is still to be waited for when this returns, so the result is
    // held and done and exported, which the callback uses by reference, stay in scope while the
    // loop runs below.
    std::shared_ptr<ExporterUI> running = Video::export_many(
        {a, b},
        [&](Exporter &exporter) {
            ++done;
            for (const auto &file : exporter.get_exported_files())
                exported.push_back(file->get_basename());
        },
        false);
    answer.disconnect();
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(title, "Export Videos");
    EXPECT_TRUE(orvtest::pump_until([&] { return done == 1; }));
    // Sorted because the test asks which files were exported, not in which order they were
    // finished.
    std::sort(exported.begin(), exported.end());
    EXPECT_EQ(exported, (std::vector<std::string>{"video1.avi", "video2.avi"}))
        << ::testing::PrintToString(orvtest::names_in(many));
    EXPECT_EQ(orvtest::read_file(many + "/video1.avi"), "first clip");
    EXPECT_EQ(orvtest::read_file(many + "/video2.avi"), "second clip");
}

// Drives one-photo exports: every file chooser that shows is given the next
// destination (a cancel once they run out) and accepted once it has read its
// folder; the chooser's own question whether to replace a file is answered
// Replace, every other message dialog OK, and the texts of those are kept.
class OnePhotoExportDriver {
public:
    // The timeout gets a bare pointer to this object. That is why copying is deleted and why the
    // destructor has to remove the source.
    explicit OnePhotoExportDriver(std::vector<std::string> destinations) : destinations_(std::move(destinations)) {
        source_ = g_timeout_add(20, &OnePhotoExportDriver::tick, this);
    }
    // tick() returns TRUE on every path, so the source still exists here and is removed exactly
    // once.
    ~OnePhotoExportDriver() { g_source_remove(source_); }
    OnePhotoExportDriver(const OnePhotoExportDriver &) = delete;
    OnePhotoExportDriver &operator=(const OnePhotoExportDriver &) = delete;

    // Counts every chooser that was shown, including those that were cancelled because no
    // destination was left.
    int choosers() const { return choosers_; }
    const std::vector<std::string> &messages() const { return messages_; }

private:
    static gboolean tick(gpointer data) {
        auto *self = static_cast<OnePhotoExportDriver *>(data);
        // Message dialogs come before choosers, since a chooser stays visible behind its own
        // question. The mark on the dialog keeps later ticks from answering it twice while it is
        // still on screen.
        if (GtkWidget *dialog = orvtest::find_visible_message_dialog();
            dialog != nullptr && g_object_get_data(G_OBJECT(dialog), "orvtest-answered") == nullptr) {
            g_object_set_data(G_OBJECT(dialog), "orvtest-answered", self);
            const std::string text = orvtest::read_dialog(dialog).text;
            // GTK's replace question is recognised by its English wording, so this depends on the
            // test running with English messages. It is not kept in messages_, which therefore
            // counts only the other dialogs.
            if (text.find("already exists") != std::string::npos) {
                gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
            } else {
                self->messages_.push_back(text);
                gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
            }
            return TRUE;
        }
        Gtk::FileChooserDialog *chooser = visible<Gtk::FileChooserDialog>();
        // An answered chooser can stay visible while its replace question waits, and must not be
        // answered again meanwhile.
        if (chooser == nullptr || g_object_get_data(G_OBJECT(chooser->gobj()), "orvtest-answered") != nullptr)
            return TRUE;
        // A chooser not seen before gets a new entry with 0, which marks its first tick.
        int &ticks = self->ticks_[chooser->gobj()];
        if (ticks == 0) {
            self->choosers_++;
            // next_ is only read here and moves on when the chooser is answered, so the
            // destination set now and the answer given on the tenth tick belong to the same entry.
            if (self->next_ < self->destinations_.size()) {
                const std::string &dest = self->destinations_[self->next_];
                chooser->set_current_folder(Glib::path_get_dirname(dest));
                chooser->set_current_name(Glib::path_get_basename(dest));
            }
        }
        if (++ticks < 10)
            return TRUE;
        // Marked before the response is sent, so that no later tick takes this chooser for a new
        // one.
        g_object_set_data(G_OBJECT(chooser->gobj()), "orvtest-answered", self);
        // With one destination the first chooser sees 0 < 1 and is accepted, the second sees 1 < 1
        // and is cancelled. next_ goes up either way.
        chooser->response(self->next_++ < self->destinations_.size() ? Gtk::RESPONSE_ACCEPT : Gtk::RESPONSE_CANCEL);
        return TRUE;
    }

    std::vector<std::string> destinations_;
    size_t next_ = 0;
    int choosers_ = 0;
    std::map<GtkFileChooserDialog *, int> ticks_;
    std::vector<std::string> messages_;
    unsigned source_ = 0;
};

TEST_F(ExportTest, ExportingOnePhotoNeverReplacesAFileOfTheLibrary) {
    const std::string master = path("lib/IMG_0001.JPG");
    const std::string other = path("lib/IMG_0002.JPG");
    const std::string editable = path("lib/IMG_0002_modified.JPG");
    const std::string raw = path("lib/IMG_0003.JPG");
    const std::string mimic = path("mimics/mimic0000000000000003.jpg");
    folder("lib");
    folder("mimics");
    // Each file gets its own colour and so its own content, which lets a replacement show up in
    // the checksum compared below.
    orvtest::make_image_file(master, 32, 24, "jpeg", 0xff0000);
    orvtest::make_image_file(other, 32, 24, "jpeg", 0x00ff00);
    orvtest::make_image_file(editable, 32, 24, "jpeg", 0x0000ff);
    orvtest::make_image_file(raw, 32, 24, "jpeg", 0xffff00);
    orvtest::make_image_file(mimic, 32, 24, "jpeg", 0x00ffff);
    const PhotoRow exported_row = add_row(master);
    add_row_with_editable(other, editable);
    const PhotoRow substituted_row = add_row(raw);
    start();
    const std::shared_ptr<LibraryPhoto> photo = photo_of(exported_row);
    ASSERT_TRUE(photo);
    // No row names the mimic file and it lies outside lib; it belongs to the library only through
    // the reader set here.
    photo_of(substituted_row)->set_mimic_reader(photo_file_format::create_reader(PhotoFileFormat::JFIF, mimic));
    // A rotated photo is rendered anew: what the export writes is not the master.
    photo->rotate(Rotation::CLOCKWISE);
    // A second name of the library folder reaches the same files.
    ASSERT_EQ(symlink(path("lib").c_str(), path("alias").c_str()), 0);

    struct Case {
        const char *what;
        std::string dest;
    };
    // It has the same base name as the master but lies in another folder, so a refusal based on
    // the name alone would fail the test.
    const std::string outside = folder("elsewhere") + "/IMG_0001.JPG";
    for (const Case &c : std::vector<Case>{{"its own master", master},
                                           {"its own master through a second name", path("alias/IMG_0001.JPG")},
                                           {"another photo's master", other},
                                           {"another photo's editable", editable},
                                           {"another photo's substitute", mimic}}) {
        SCOPED_TRACE(c.what);
        // Read through the path of the case, so for the second name this is the content of the
        // master itself.
        const std::string before = orvtest::md5_of(orvtest::read_file(c.dest));
        std::vector<std::string> failures;
        // Refused with a message, then offered again: a file outside the library
        // is replaced after the chooser's own question.
        orvtest::write_file(outside, "not a photo of the library");
        Glib::RefPtr<Gio::File> chosen;
        int choosers = 0;
        std::vector<std::string> messages;
        {
            // The block ends the driver, and with it its timeout, before the checks and before the
            // next round starts another; its counts are copied out first.
            OnePhotoExportDriver driver({c.dest, outside});
            chosen = ExportUI::export_photo(photo, Scaling::for_original(), ExportFormatParameters::current(),
                                            [&](const Glib::RefPtr<Gio::File> &file, const Glib::Error &error) {
                                                failures.push_back(file->get_path() + ": " + error.what());
                                            });
            choosers = driver.choosers();
            messages = driver.messages();
        }
        EXPECT_EQ(orvtest::md5_of(orvtest::read_file(c.dest)), before) << "a library file was replaced";
        // One chooser for the refused destination and one for the file outside.
        EXPECT_EQ(choosers, 2);
        // An assertion that stops the test, since messages[0] is read next.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(Glib::path_get_basename(c.dest)), std::string::npos) << messages[0];
        EXPECT_NE(messages[0].find("library"), std::string::npos) << messages[0];
        // A refusal is told to the user in a dialog and does not go through the failure callback.
        EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->get_path(), outside);
        // The file outside began as plain text, which cannot be loaded as an image, so this also
        // shows that it was replaced. Rotating does not change the mean colour, so the master can
        // serve for comparison.
        EXPECT_EQ(colour_of(outside), colour_of(master));
    }
    // A refusal followed by a cancel exports nothing.
    const std::string before = orvtest::md5_of(orvtest::read_file(master));
    std::vector<std::string> messages;
    {
        // Only one destination: after the refusal the second chooser is cancelled, and
        // export_photo() must return null.
        OnePhotoExportDriver driver({master});
        EXPECT_FALSE(ExportUI::export_photo(photo, Scaling::for_original(), ExportFormatParameters::current(),
                                            [](const Glib::RefPtr<Gio::File> &, const Glib::Error &) {}));
        EXPECT_EQ(driver.choosers(), 2);
        messages = driver.messages();
    }
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(orvtest::md5_of(orvtest::read_file(master)), before);
}

TEST_F(ExportTest, TheDelayDialog) {
    struct Case {
        double value;
        int delay;
        const char *words;
    };
    // The delays are in seconds and the words give them in the largest whole unit, singular for
    // one: 79200 / 3600 is "22 hours", while 86400 is "1 day". The steps of the scale are uneven,
    // as 89 and 90 show.
    const std::vector<Case> cases = {
        {0, 5, "5 seconds"},     {30, 360, "6 minutes"}, {50, 3600, "1 hour"},
        {89, 79200, "22 hours"}, {90, 86400, "1 day"},
    };
    std::shared_ptr<SetBackgroundSlideshowDialog> dialog = SetBackgroundSlideshowDialog::create();
    ASSERT_NE(dialog->get_dialog(), nullptr);
    // Opened at 50: one hour.
    EXPECT_EQ(dialog->get_delay(), 3600);
    EXPECT_EQ(dialog->get_delay_value_label()->get_text(), "1 hour");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        // The label and the delay are checked right after the value is set, without running the
        // main loop, so both must follow the scale at once.
        dialog->get_delay_scale()->set_value(c.value);
        EXPECT_EQ(dialog->get_delay(), c.delay);
        EXPECT_EQ(dialog->get_delay_value_label()->get_text(), c.words);
    }
    // Cancel: false, with the last delay.
    dialog->get_delay_scale()->set_value(30);
    answer_next<Gtk::Dialog>([](Gtk::Dialog &) { return Gtk::RESPONSE_CANCEL; });
    int delay = 0;
    EXPECT_FALSE(dialog->execute(delay));
    EXPECT_EQ(delay, 360);

    // A new dialog opens at one hour again, although the one before was left at 6 minutes. delay
    // still holds 360, so 3600 shows that execute() wrote it.
    std::shared_ptr<SetBackgroundSlideshowDialog> confirmed = SetBackgroundSlideshowDialog::create();
    answer_next<Gtk::Dialog>([](Gtk::Dialog &) { return Gtk::RESPONSE_OK; });
    EXPECT_TRUE(confirmed->execute(delay));
    EXPECT_EQ(delay, 3600);
}

} // namespace
