// The texts of the File menu's back-up and restore flows: the suggested file name
// and the question asked before a restore.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <glib/gstdio.h>
#include <vector>

#include "Application.h"
#include "BackupManager.h"
#include "PageTestSupport.h"
#include "startup/BackupTestSupport.h"
#include "support/DialogAnswer.h"
#include "support/TestAppWindow.h"
#include "support/TestSupport.h"
#include "util/Time.h"

#include <glibmm/main.h>

namespace {

TEST(BackupTextTest, SuggestedNameAndRestoreQuestion) {
    // The suggested name carries the local date, not the UTC one, so the expected text is built
    // through localtime_r.
    const time_t now = time(nullptr);
    struct tm today = {};
    localtime_r(&now, &today);
    EXPECT_EQ(MediaPage::suggested_backup_name(), "orvantello-backup-" + format_calendar("%Y-%m-%d", today) + ".ovb");

    // The part of the question that does not depend on the manifest; both expected texts below end
    // with it.
    const std::string tail = "\n\nRestoring it replaces your current catalogue and settings. Orvantello keeps the "
                             "current catalogue as photo.db.pre-restore-<date> in its data folder. Your original "
                             "photo files are not changed.\n\nOrvantello will close now. Start it again to finish "
                             "restoring the backup.";
    BackupManifest manifest;
    manifest.created = "2026-12-19T10:00:00Z";
    manifest.app_version = "0.9";
    manifest.photo_count = 42;
    EXPECT_EQ(MediaPage::restore_question(manifest),
              "This backup was created on 2026-12-19T10:00:00Z by Orvantello 0.9 and contains 42 photos." + tail);
    // A negative count stands for an unknown one: the words "and contains ... photos" go, and the
    // full stop follows the version directly.
    manifest.photo_count = -1;
    EXPECT_EQ(MediaPage::restore_question(manifest),
              "This backup was created on 2026-12-19T10:00:00Z by Orvantello 0.9." + tail);
}

} // namespace

// The flows themselves, with their file choosers and message boxes answered from
// timers that first read what the dialog shows. Every wait is bounded: a chooser
// or message box that never comes fails the test and its timer goes.
namespace {

// What a file chooser showed when it was answered.
struct SeenChooser {
    std::string title;
    std::string name;   // the file-name entry of a save chooser
    std::string filter; // the current filter's name
    // Whether the chooser would ask before it replaces an existing file.
    bool overwrite_confirmation = false;
    // Set by finish() alone, so it stays false when the chooser never came or the wait ran out.
    bool answered = false;
};

// Searches depth first and returns the first visible entry, or null if there is none. The test has
// no other handle on the chooser's name field. The list from gtk_container_get_children is freed
// here, but the widgets in it belong to their container.
GtkWidget *find_entry(GtkWidget *widget) {
    if (GTK_IS_ENTRY(widget) && gtk_widget_get_visible(widget))
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GtkWidget *found = nullptr;
    GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList *l = children; l != nullptr && found == nullptr; l = l->next)
        found = find_entry(GTK_WIDGET(l->data));
    g_list_free(children);
    return found;
}

// Answers the next visible file chooser: reads it, then (for ACCEPT) chooses path
// and responds once the chooser reports that file as chosen. Gives up (and
// cancels) after about five seconds.
class ChooserAnswer {
public:
    // Must be made before the call that opens the chooser: that call blocks in the dialog's own
    // main loop, and the timer started here fires inside it. The timer holds this object's
    // address, so the object must stay where it is.
    ChooserAnswer(int response, std::string path) : response_(response), path_(std::move(path)) {
        source_ = g_timeout_add(10, &ChooserAnswer::tick, this);
    }
    // A timer left running would call tick with a dead object. source_ is 0 once tick has ended
    // the timer itself, as GLib complains about removing a source that is gone.
    ~ChooserAnswer() {
        if (source_ != 0)
            g_source_remove(source_);
    }
    SeenChooser seen;

private:
    // Works over several ticks: the first that finds the chooser reads it and sets the path, later
    // ones just wait for the chooser to take the path in. TRUE keeps the timer, FALSE ends it, and
    // source_ is cleared before each FALSE.
    static gboolean tick(gpointer data) {
        auto *self = static_cast<ChooserAnswer *>(data);
        // 500 ticks of 10 ms make the five seconds. Cancelling an open chooser lets the blocked
        // flow return, so the test fails on its checks and does not hang; seen.answered stays
        // false.
        if (++self->ticks_ > 500) {
            if (self->dialog_ != nullptr)
                gtk_dialog_response(GTK_DIALOG(self->dialog_), GTK_RESPONSE_CANCEL);
            self->source_ = 0;
            return FALSE;
        }
        // Entered until a chooser is found, so the path is set once and not again on every tick
        // while the folder loads.
        if (self->dialog_ == nullptr) {
            GList *toplevels = gtk_window_list_toplevels();
            for (GList *l = toplevels; l != nullptr; l = l->next)
                if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
                    self->dialog_ = GTK_WIDGET(l->data);
            g_list_free(toplevels);
            if (self->dialog_ == nullptr)
                return TRUE;
            GtkFileChooser *chooser = GTK_FILE_CHOOSER(self->dialog_);
            self->seen.title = gtk_window_get_title(GTK_WINDOW(self->dialog_));
            if (GtkFileFilter *filter = gtk_file_chooser_get_filter(chooser))
                self->seen.filter = gtk_file_filter_get_name(filter);
            self->seen.overwrite_confirmation = gtk_file_chooser_get_do_overwrite_confirmation(chooser);
            // The suggested name has to be read before the path is set below, which overwrites it.
            // Choosers that open a file have no such name to read.
            if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE)
                if (GtkWidget *entry = find_entry(self->dialog_))
                    self->seen.name = gtk_entry_get_text(GTK_ENTRY(entry));
            // A cancelled chooser needs no file, so it is answered at once and path_ may be empty.
            if (self->response_ != GTK_RESPONSE_ACCEPT) {
                self->finish(self->response_);
                return FALSE;
            }
            // A file to be saved need not exist yet, so its folder and name are given apart:
            // "/tmp/x/mine.ovb" becomes "/tmp/x" and "mine.ovb". An existing file to open can be
            // set whole.
            if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
                gchar *folder = g_path_get_dirname(self->path_.c_str());
                gchar *name = g_path_get_basename(self->path_.c_str());
                gtk_file_chooser_set_current_folder(chooser, folder);
                gtk_file_chooser_set_current_name(chooser, name);
                g_free(folder);
                g_free(name);
            } else {
                gtk_file_chooser_set_filename(chooser, self->path_.c_str());
            }
        }
        // The chooser takes a chosen file in once its folder has loaded.
        gchar *chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(self->dialog_));
        // The match is by exact text, so path_ must be absolute and spelled as the chooser reports
        // it. Answering earlier could hand the flow no file or another one.
        const bool ready = chosen != nullptr && self->path_ == chosen;
        g_free(chosen);
        if (!ready)
            return TRUE;
        self->finish(GTK_RESPONSE_ACCEPT);
        return FALSE;
    }
    // The state is set before the response because the dialog's response handlers run inside
    // gtk_dialog_response. The caller must return FALSE right after, as source_ no longer names
    // the timer.
    void finish(int response) {
        seen.answered = true;
        source_ = 0;
        gtk_dialog_response(GTK_DIALOG(dialog_), response);
    }

    int response_;
    std::string path_;
    // Borrowed: the flow that opened the chooser owns it.
    GtkWidget *dialog_ = nullptr;
    int ticks_ = 0;
    guint source_ = 0;
};

// Answers the message boxes that come, one after the other, with the given
// responses, reading each first; a box is answered once. The timer goes when the
// object does, answered or not.
class MessageAnswers {
public:
    // Takes one response for each expected box, in order, and at least one, since tick reads the
    // next without checking. Like ChooserAnswer it must exist before the flow starts and must not
    // move.
    explicit MessageAnswers(std::vector<int> responses) : responses_(std::move(responses)) {
        source_ = g_timeout_add(10, &MessageAnswers::tick, this);
    }
    // The braces make a vector holding this one response; parentheses would make a vector of that
    // many zeros.
    explicit MessageAnswers(int response) : MessageAnswers(std::vector<int>{response}) {}
    // The timer goes first, so no tick can run while the references taken in tick are given back.
    ~MessageAnswers() {
        if (source_ != 0)
            g_source_remove(source_);
        for (GtkWidget *dialog : answered_dialogs_)
            g_object_unref(dialog);
    }
    // What the boxes showed, in the order answered. Its size is also the index of the next
    // response.
    std::vector<orvtest::SeenDialog> seen;
    int answered() const { return static_cast<int>(seen.size()); }

private:
    // Answers at most one box a tick. It has no time limit of its own: until a box comes it goes
    // on looking, and the destructor ends it.
    static gboolean tick(gpointer data) {
        auto *self = static_cast<MessageAnswers *>(data);
        GList *toplevels = gtk_window_list_toplevels();
        GtkWidget *dialog = nullptr;
        // A box can still be visible for a while after its response, so those already answered are
        // passed over; otherwise one box could use up two responses.
        for (GList *l = toplevels; l != nullptr; l = l->next)
            if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)) &&
                std::find(self->answered_dialogs_.begin(), self->answered_dialogs_.end(), l->data) ==
                    self->answered_dialogs_.end())
                dialog = GTK_WIDGET(l->data);
        g_list_free(toplevels);
        if (dialog == nullptr)
            return TRUE;
        orvtest::SeenDialog seen;
        seen.text = gtk_label_get_text(GTK_LABEL(GTK_MESSAGE_DIALOG(dialog)->label));
        // The children are reversed so that the labels come in the order the restore test expects,
        // cancel before OK. Stock buttons report their stock id, such as "gtk-ok", as the label.
        GList *buttons = g_list_reverse(gtk_container_get_children(GTK_CONTAINER(GTK_DIALOG(dialog)->action_area)));
        for (GList *b = buttons; b != nullptr; b = b->next)
            if (GTK_IS_BUTTON(b->data) && gtk_button_get_label(GTK_BUTTON(b->data)) != nullptr)
                seen.buttons.emplace_back(gtk_button_get_label(GTK_BUTTON(b->data)));
        g_list_free(buttons);
        // Read before the push below, while the size is still this box's index: 0 for the first.
        const int response = self->responses_[self->seen.size()];
        self->seen.push_back(seen);
        // Held so that a later box at the same address is not taken for this one.
        self->answered_dialogs_.push_back(GTK_WIDGET(g_object_ref(dialog)));
        // Comes after all the recording, as the response lets the waiting flow go on and destroy
        // the box.
        gtk_dialog_response(GTK_DIALOG(dialog), response);
        if (self->seen.size() < self->responses_.size())
            return TRUE;
        self->source_ = 0;
        return FALSE;
    }

    std::vector<int> responses_;
    // Each holds one reference, given back in the destructor.
    std::vector<GtkWidget *> answered_dialogs_;
    guint source_ = 0;
};

// Gives each test a started program, a page to call the flows on and a fresh folder for backup
// files. The flows are called on the page directly, without going through the menu.
class BackupFlowTest : public pagetest::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        // A fatal failure inside the called function returns from that function alone; this macro
        // makes SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(set_up_program(false));
        page_ = std::make_unique<pagetest::FixedSortPage>();
        dir_ = orvtest::make_temp_dir("backups");
    }
    void TearDown() override {
        // The page was made after the program was set up, so it goes before the program is taken
        // down.
        page_.reset();
        PageTest::TearDown();
    }
    // The library's catalogue file as the backup reads it.
    void write_library_catalogue(const std::string &marker) {
        // The path is asked of Backup itself, so the file written is the one the flows read. The
        // marker tells one catalogue's bytes from another's.
        const std::string path = Backup::get_photo_db_file()->get_path();
        gchar *folder = g_path_get_dirname(path.c_str());
        g_mkdir_with_parents(folder, 0700);
        g_free(folder);
        orvtest::write_file(path, backuptest::make_catalogue_bytes(marker));
    }

    std::unique_ptr<pagetest::FixedSortPage> page_;
    std::string dir_;
};

TEST_F(BackupFlowTest, BackUpCancelWritesAndFails) {
    write_library_catalogue("library");
    const std::string target = dir_ + "/mine.ovb";
    {
        // Both answerers are armed before the flow starts, and the flow returns with its dialogs
        // closed. The block ends their timers before the next round makes its own.
        ChooserAnswer chooser(GTK_RESPONSE_CANCEL, "");
        // No box is expected here, but one that came by mistake would be answered and counted;
        // without this it would block the test.
        MessageAnswers message(GTK_RESPONSE_OK);
        page_->on_backup_library();
        EXPECT_TRUE(chooser.seen.answered);
        EXPECT_EQ(chooser.seen.title, "Back Up Library");
        EXPECT_EQ(chooser.seen.name, MediaPage::suggested_backup_name());
        EXPECT_EQ(chooser.seen.filter, "Orvantello backup files");
        EXPECT_TRUE(chooser.seen.overwrite_confirmation);
        EXPECT_EQ(message.answered(), 0) << "a cancelled backup says nothing";
        EXPECT_FALSE(backuptest::exists(target));
    }
    {
        ChooserAnswer chooser(GTK_RESPONSE_ACCEPT, target);
        MessageAnswers message(GTK_RESPONSE_OK);
        page_->on_backup_library();
        ASSERT_TRUE(chooser.seen.answered);
        ASSERT_EQ(message.answered(), 1);
        EXPECT_EQ(message.seen[0].text, "Library backup written to:\n" + target);
        std::shared_ptr<BackupManifest> manifest;
        Backup::ErrorMessage error;
        // Reading the manifest back shows that the file is a backup the program accepts, not
        // merely that something was written.
        EXPECT_TRUE(Backup::read_manifest(Gio::File::create_for_path(target), manifest, error)) << error.value_or("");
    }
    // Without its catalogue the next backup has nothing to save; it must say so and leave no file
    // at the chosen place.
    ASSERT_EQ(g_remove(Backup::get_photo_db_file()->get_path().c_str()), 0);
    {
        ChooserAnswer chooser(GTK_RESPONSE_ACCEPT, dir_ + "/none.ovb");
        MessageAnswers message(GTK_RESPONSE_OK);
        page_->on_backup_library();
        ASSERT_EQ(message.answered(), 1);
        EXPECT_EQ(message.seen[0].text, "Unable to back up the library: There is no photo catalogue to back up.");
        EXPECT_FALSE(backuptest::exists(dir_ + "/none.ovb"));
    }
}

TEST_F(BackupFlowTest, RestoreCancelInvalidDamagedAndStaged) {
    write_library_catalogue("current");
    // The catalogue's bytes before any flow runs; each round below must leave them unchanged.
    const std::string before = orvtest::read_file(Backup::get_photo_db_file()->get_path());
    const std::string good = dir_ + "/good.ovb";
    orvtest::write_file(good, backuptest::make_backup_bytes(backuptest::standard_header(),
                                                            {{"photo.db", backuptest::make_catalogue_bytes("old")}}));
    std::string damaged_bytes = orvtest::read_file(good);
    // XOR with a value other than zero is sure to change the byte. The damage sits near the end,
    // so the file still passes as a backup when it is opened and fails later, at the checksum.
    damaged_bytes[damaged_bytes.size() - 100] ^= 0x55;
    const std::string damaged = dir_ + "/damaged.ovb";
    orvtest::write_file(damaged, damaged_bytes);
    const std::string invalid = dir_ + "/invalid.ovb";
    orvtest::write_file(invalid, "not a backup\n");

    bool exit_asked = false;
    sigc::connection exiting = Application::get_instance()->signal_exiting().connect([&](bool) { exit_asked = true; });
    // What must hold after every round that does not restore: the catalogue is the same byte for
    // byte, no staging folder is left and no exit was asked for.
    auto library_kept = [&] {
        EXPECT_EQ(orvtest::read_file(Backup::get_photo_db_file()->get_path()), before);
        EXPECT_FALSE(backuptest::exists(backuptest::restore_dir()));
        EXPECT_FALSE(exit_asked);
    };
    {
        SCOPED_TRACE("cancel at the chooser");
        ChooserAnswer chooser(GTK_RESPONSE_CANCEL, "");
        MessageAnswers message(GTK_RESPONSE_OK);
        page_->on_restore_library();
        EXPECT_EQ(chooser.seen.title, "Restore Library Backup");
        EXPECT_EQ(chooser.seen.filter, "Orvantello backup files");
        EXPECT_EQ(message.answered(), 0);
        library_kept();
    }
    {
        SCOPED_TRACE("not a backup");
        ChooserAnswer chooser(GTK_RESPONSE_ACCEPT, invalid);
        MessageAnswers message(GTK_RESPONSE_OK);
        page_->on_restore_library();
        ASSERT_EQ(message.answered(), 1);
        // rfind with position 0 looks at the start of the text alone, so this is a test for the
        // prefix; the reason after it is left open.
        EXPECT_EQ(message.seen[0].text.rfind("This is not a valid Orvantello backup: ", 0), 0u) << message.seen[0].text;
        library_kept();
    }
    {
        SCOPED_TRACE("cancel at the question");
        std::shared_ptr<BackupManifest> manifest;
        Backup::ErrorMessage error;
        // The manifest is read here on its own, so the expected question comes from the file's
        // real contents.
        ASSERT_TRUE(Backup::read_manifest(Gio::File::create_for_path(good), manifest, error));
        ChooserAnswer chooser(GTK_RESPONSE_ACCEPT, good);
        MessageAnswers question(GTK_RESPONSE_CANCEL);
        page_->on_restore_library();
        ASSERT_EQ(question.answered(), 1);
        EXPECT_EQ(question.seen[0].text, MediaPage::restore_question(*manifest));
        EXPECT_EQ(question.seen[0].buttons, (std::vector<std::string>{"gtk-cancel", "gtk-ok"}));
        library_kept();
    }
    {
        SCOPED_TRACE("a failed staging");
        ChooserAnswer chooser(GTK_RESPONSE_ACCEPT, damaged);
        // The damaged file still gets as far as the question, so two boxes come: the question,
        // answered with OK, and then the error, which is checked as seen[1].
        MessageAnswers boxes({GTK_RESPONSE_OK, GTK_RESPONSE_OK});
        page_->on_restore_library();
        ASSERT_EQ(boxes.answered(), 2);
        EXPECT_EQ(boxes.seen[1].text, "Unable to restore the backup: The backup file is damaged (checksum mismatch).");
        library_kept();
    }
    // The handler writes to a local variable by reference, so it must not outlive this function.
    exiting.disconnect();
}

TEST_F(BackupFlowTest, RestoreOkStagesAndAsksTheProgramToExit) {
    write_library_catalogue("current");
    const std::string before = orvtest::read_file(Backup::get_photo_db_file()->get_path());
    const std::string good = dir_ + "/good.ovb";
    const std::string old_catalogue = backuptest::make_catalogue_bytes("old");
    orvtest::write_file(good,
                        backuptest::make_backup_bytes(backuptest::standard_header(), {{"photo.db", old_catalogue}}));

    bool exit_asked = false;
    bool timed_out = false;
    sigc::connection exiting =
        Application::get_instance()->signal_exiting().connect([&](bool panicked) { exit_asked = !panicked; });
    ChooserAnswer chooser(GTK_RESPONSE_ACCEPT, good);
    MessageAnswers question(GTK_RESPONSE_OK);
    // The flow runs inside the program's main loop, which its exit request ends.
    Glib::signal_idle().connect_once([&] { page_->on_restore_library(); });
    // Ends the loop by itself if the flow never asks for an exit. The 15 seconds are longer than
    // the five a chooser is waited for, so a stuck chooser is cancelled first. Returning false
    // makes it fire once.
    sigc::connection watchdog = Glib::signal_timeout().connect(
        [&] {
            timed_out = true;
            gtk_main_quit();
            return false;
        },
        15000);
    Application::get_instance()->start();
    // Both connections refer to local variables and are cut before the first assertion that could
    // return early.
    watchdog.disconnect();
    exiting.disconnect();
    // Comes first, since the checks after it mean little if the watchdog ended the loop.
    ASSERT_FALSE(timed_out) << "the program was not asked to exit";
    EXPECT_TRUE(exit_asked);
    EXPECT_EQ(question.answered(), 1);
    // OK stages the restore and no more: the old catalogue lies byte for byte in the restore
    // folder beside a "pending" file holding "1", while the current one is untouched.
    EXPECT_EQ(orvtest::read_file(backuptest::restore_dir() + "/photo.db"), old_catalogue);
    EXPECT_EQ(orvtest::read_file(backuptest::restore_dir() + "/pending"), "1");
    EXPECT_EQ(orvtest::read_file(Backup::get_photo_db_file()->get_path()), before)
        << "the catalogue is replaced at the next start";
}

} // namespace
