// The values of an import (results, manifests, rolls, the error mapping) and the
// import report: its text as a table of manifests, and the dialog under the
// virtual display answered with yes, no or closed.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <glibmm/fileutils.h>
#include <glibmm/markup.h>

#include "ImportUI.h"
#include "camera/GPhoto.h"
#include "core/ViewCollection.h"
#include "support/TestSupport.h"

namespace {

// Making a Gio::File from a path does no I/O, so tests can name files such as /pictures/a.jpg that
// nobody creates.
std::shared_ptr<BatchImportJob> job_for(const std::string &path) {
    return FileImportJob::create(Gio::File::create_for_path(path), false);
}

// The source name gets a "src:" prefix while the destination stays the bare path, so an expected
// report text shows which of the two was printed.
std::shared_ptr<BatchImportResult> result_for(const std::string &path, ImportResult kind) {
    const Glib::RefPtr<Gio::File> file = Gio::File::create_for_path(path);
    return BatchImportResult::create(job_for(path), file, "src:" + path, path, kind);
}

TEST(ImportValues, ErrorsMapToTheirKinds) {
    struct Case {
        // Holding the error by value slices Gio::Error, GPhotoError and the others down to
        // Glib::Error. The domain and code survive the copy, so the mapping has to work from those
        // and not from the C++ type.
        Glib::Error error;
        ImportResult expected;
    };
    // The conversion below is given DECODE_ERROR as its fallback. Only the markup error, whose
    // domain has no mapping, expects to get it back; the other rows expect a different kind, so an
    // error that slipped through to the fallback would fail its row.
    const std::vector<Case> cases = {
        {Gio::Error(Gio::Error::CANCELLED, "x"), ImportResult::USER_ABORT},
        {Gio::Error(Gio::Error::READ_ONLY, "x"), ImportResult::FILE_WRITE_ERROR},
        {Gio::Error(Gio::Error::PERMISSION_DENIED, "x"), ImportResult::FILE_ERROR},
        {Gio::Error(Gio::Error::NO_SPACE, "x"), ImportResult::DISK_FULL},
        {Gio::Error(Gio::Error::INVALID_FILENAME, "x"), ImportResult::FILE_ERROR},
        {Glib::FileError(Glib::FileError::ACCESS_DENIED, "x"), ImportResult::FILE_WRITE_ERROR},
        {GPhotoError(GPhotoError::LIBRARY, "[-7] I/O problem"), ImportResult::CAMERA_ERROR},
        {Glib::MarkupError(Glib::MarkupError::PARSE, "x"), ImportResult::DECODE_ERROR},
    };
    for (const Case &c : cases)
        EXPECT_EQ(import_result::convert_error(c.error, ImportResult::DECODE_ERROR), c.expected) << c.error.what();
    // One side is a std::string so that the characters are compared; two C strings would be
    // compared by address.
    EXPECT_EQ(g_quark_to_string(GPhotoError::quark()), std::string("gphoto-error-quark"));
    // A value with no text of its own still yields a message, with its number in brackets.
    EXPECT_EQ(import_result::to_string(static_cast<ImportResult>(13)), "Imported failed (13)");
}

TEST(ImportValues, ManifestsSortAndDropResults) {
    // A real directory is needed, since the folder abort further down is told apart from a file
    // abort by what the path names.
    const std::string dir = orvtest::make_temp_dir("manifest");
    BatchImportJobList failed = {job_for(dir + "/a.jpg"), job_for(dir + "/b.jpg")};
    BatchImportJobList already = {job_for(dir + "/c.jpg")};
    auto manifest = ImportManifest::create(&failed, &already);
    // The constructor sorts its two lists itself: 2 failed jobs land in other_failures and 1 in
    // already_imported, which makes 3 in all.
    EXPECT_EQ(manifest->all.size(), 3u);
    EXPECT_EQ(manifest->other_failures.size(), 2u);
    EXPECT_EQ(manifest->already_imported.size(), 1u);
    EXPECT_TRUE(manifest->imported_sources.empty());

    // An abort without a file, or of a folder, disappears.
    manifest->add_result(BatchImportResult::create(job_for(dir), {}, dir, dir, ImportResult::USER_ABORT));
    manifest->add_result(result_for(dir, ImportResult::USER_ABORT));
    // The total is still the 3 from the constructor, so a dropped abort must stay out of the full
    // list as well as out of the aborted one.
    EXPECT_EQ(manifest->all.size(), 3u);
    EXPECT_TRUE(manifest->aborted.empty());

    struct Case {
        ImportResult kind;
        // This is a reference, so the size read after add_result is that of the manifest's own
        // list. A copy would never grow. The manifest must outlive the table.
        const BatchImportResultList &list;
    };
    // The two kinds that are not images share one list, and a value outside the known kinds, here
    // 42, falls into other_failures instead of being lost. The abort of x.jpg is kept, unlike that
    // of the folder above.
    const std::vector<Case> cases = {
        {ImportResult::SUCCESS, manifest->succeeded},
        {ImportResult::USER_ABORT, manifest->aborted},
        {ImportResult::NOT_A_FILE, manifest->not_images},
        {ImportResult::NOT_AN_IMAGE, manifest->not_images},
        {ImportResult::PHOTO_EXISTS, manifest->already_imported},
        {ImportResult::UNSUPPORTED_FORMAT, manifest->unsupported},
        {ImportResult::CAMERA_ERROR, manifest->camera_failures},
        {ImportResult::FILE_WRITE_ERROR, manifest->write_failures},
        {ImportResult::DISK_FULL, manifest->other_failures},
        {static_cast<ImportResult>(42), manifest->other_failures},
    };
    for (const Case &c : cases) {
        // Sizes are taken afresh for each row because lists start filled or are shared:
        // other_failures goes from 2 to 3 for DISK_FULL, then to 4 for the unknown kind.
        const size_t before = c.list.size();
        const size_t all = manifest->all.size();
        manifest->add_result(result_for(dir + "/x.jpg", c.kind));
        EXPECT_EQ(c.list.size(), before + 1) << import_result::get_nick(c.kind);
        EXPECT_EQ(manifest->all.size(), all + 1);
    }

    // Rolls made within one second share their run id.
    auto a = BatchImportRoll::create();
    auto b = BatchImportRoll::create();
    EXPECT_LE(b->import_id.id - a->import_id.id, 1); // the same second, unless one just ended
    EXPECT_EQ(a->generated_events->get_name(), "BatchImportRoll generated events");
    // Without a job there is no result: create returns null, which callers have to expect.
    EXPECT_EQ(BatchImportResult::create(nullptr, {}, "s", "d", ImportResult::SUCCESS), nullptr);
}

TEST(ImportReport, TheTextFollowsTheManifest) {
    auto make = [](const std::vector<std::pair<std::string, ImportResult>> &files) {
        auto manifest = ImportManifest::create();
        // Results are added in the order given, and the report keeps that order within a group.
        for (const auto &[name, kind] : files)
            manifest->add_result(result_for("/pictures/" + name, kind));
        return manifest;
    };
    using R = ImportResult;
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, ImportResult>> files;
        // True lists files by destination path, false by source name, which shows up as the "src:"
        // prefix.
        bool dest;
        std::string text;
    };
    // Groups are parted by a blank line and successes come last, even when they were added first.
    // A group names at most four files and counts the rest, so 7 failures give 4 paths and "(and 3
    // more)". The noun follows the files: photo, video, or photos/videos when mixed. A name with
    // no known extension counts as a photo, except among aborted files, which are just files.
    // Non-image files are counted but not named.
    const std::vector<Case> cases = {
        {"empty", {}, true, "No photos or videos imported.\n"},
        {"three photos and a duplicate video",
         {{"a.jpg", R::SUCCESS}, {"b.jpg", R::SUCCESS}, {"c.png", R::SUCCESS}, {"v.avi", R::PHOTO_EXISTS}},
         true,
         "1 duplicate video was not imported:\n/pictures/v.avi\n\n3 photos successfully imported.\n"},
        {"seven failures",
         {{"1.jpg", R::FILE_ERROR},
          {"2.jpg", R::FILE_ERROR},
          {"3.jpg", R::FILE_ERROR},
          {"4.jpg", R::FILE_ERROR},
          {"5.jpg", R::FILE_ERROR},
          {"6.jpg", R::FILE_ERROR},
          {"7.jpg", R::FILE_ERROR}},
         true,
         "7 photos failed to import due to a file or hardware error:\n/pictures/1.jpg\n/pictures/2.jpg\n"
         "/pictures/3.jpg\n/pictures/4.jpg\n(and 3 more)\n"},
        {"five by source",
         {{"1.jpg", R::CAMERA_ERROR},
          {"2.jpg", R::CAMERA_ERROR},
          {"3.jpg", R::CAMERA_ERROR},
          {"4.jpg", R::CAMERA_ERROR},
          {"5.jpg", R::CAMERA_ERROR}},
         false,
         "5 photos failed to import due to a camera error:\nsrc:/pictures/1.jpg\nsrc:/pictures/2.jpg\n"
         "src:/pictures/3.jpg\nsrc:/pictures/4.jpg\n(and 1 more)\n"},
        {"four, photo and video",
         {{"1.jpg", R::FILE_WRITE_ERROR}, {"2.mov", R::FILE_WRITE_ERROR}},
         true,
         "2 photos/videos failed to import because the photo library folder was not writable:\n/pictures/1.jpg\n"
         "/pictures/2.mov\n"},
        {"files of no kind",
         {{"notes", R::USER_ABORT}, {"readme", R::USER_ABORT}, {"x", R::SUCCESS}, {"y", R::PHOTO_EXISTS}},
         true,
         "1 duplicate photo was not imported:\n/pictures/y\n\n2 files skipped due to user cancel:\n/pictures/notes\n"
         "/pictures/readme\n\n1 photo successfully imported.\n"},
        {"skipped kinds",
         {{"a.txt", R::NOT_AN_IMAGE}, {"b.txt", R::NOT_A_FILE}, {"c.xyz", R::UNSUPPORTED_FORMAT}},
         true,
         "1 unsupported photo skipped:\n/pictures/c.xyz\n\n2 non-image files skipped.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary manifest lives until the end of the full expression, long enough for the
        // text to be built from it.
        EXPECT_EQ(ImportUI::build_report_text(*make(c.files), c.dest), c.text);
    }
}

// Answers the next visible message dialog with the response, from a timeout,
// and records its title and text.
void answer_next_dialog(int response, std::string *title, std::string *body) {
    // The two pointers refer to the caller's strings, which must stay alive until the dialog has
    // been answered.
    struct Answer {
        int response;
        std::string *title;
        std::string *body;
    };
    // The timeout fires from the main loop that the dialog itself runs, so it has to be set up
    // before the call that opens the dialog and blocks.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 20,
        [](gpointer data) -> gboolean {
            auto *answer = static_cast<Answer *>(data);
            GList *toplevels = gtk_window_list_toplevels();
            GtkWidget *dialog = nullptr;
            for (GList *l = toplevels; l != nullptr; l = l->next)
                if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
                    dialog = GTK_WIDGET(l->data);
            // Only the list cells are freed; the windows in it belong to GTK.
            g_list_free(toplevels);
            // Returning TRUE keeps the timeout, so the search is repeated 20 ms later until a
            // dialog is visible.
            if (dialog == nullptr)
                return TRUE;
            // GTK gives null for a window without a title, and a std::string must not be built
            // from null.
            const gchar *title = gtk_window_get_title(GTK_WINDOW(dialog));
            *answer->title = title ? title : "";
            // gtk_label_get_text returns the text with markup already removed, so a label that
            // parses markup could look the same as a plain one. The prefix makes the difference
            // visible in the comparison.
            GtkWidget *label = GTK_MESSAGE_DIALOG(dialog)->label;
            *answer->body = std::string(gtk_label_get_use_markup(GTK_LABEL(label)) ? "markup:" : "") +
                            gtk_label_get_text(GTK_LABEL(label));
            // The response ends the dialog's wait, so it is sent only after title and text have
            // been copied.
            gtk_dialog_response(GTK_DIALOG(dialog), answer->response);
            // Returning FALSE removes the timeout, which also runs the destroy function that
            // deletes the Answer. Each call therefore answers one dialog.
            return FALSE;
        },
        new Answer{response, title, body}, [](gpointer data) { delete static_cast<Answer *>(data); });
}

// The dialogs run in a child: the fonts GTK loads for them stay in caches of
// fontconfig and cairo that have no names to suppress.
TEST(ImportReport, TheDialogReturnsTheAnswerToItsQuestion) {
    // Its child is forked with the display open.
    ORVTEST_RUN_ALONE();
    // Failed expectations in a forked child would not reach the parent's test result, so the child
    // counts mismatches, prints them and returns the count as its status; 0 means every row
    // matched.
    const orvtest::ChildResult child = orvtest::run_in_child([] {
        if (!gtk_init_check(nullptr, nullptr))
            return 2;
        auto manifest = ImportManifest::create();
        manifest->add_result(result_for("/pictures/<a>.jpg", ImportResult::SUCCESS));
        auto question = ImportUIQuestionParams::create("Delete these files from the camera?", "_Delete", "_Keep");
        struct Case {
            int response;
            bool with_question;
            bool expected;
            std::string body;
        };
        const std::string report = "1 photo successfully imported.\n";
        int failures = 0;
        // Only YES to a question gives true; NO and closing the window give false. Without a
        // question the dialog is a plain notice, and even OK gives false. The report ends in a
        // newline, so the one added before the question leaves a blank line between them.
        for (const Case &c : std::vector<Case>{
                 {GTK_RESPONSE_YES, true, true, report + "\nDelete these files from the camera?"},
                 {GTK_RESPONSE_NO, true, false, report + "\nDelete these files from the camera?"},
                 {GTK_RESPONSE_DELETE_EVENT, true, false, report + "\nDelete these files from the camera?"},
                 {GTK_RESPONSE_OK, false, false, report}}) {
            std::string title;
            std::string body;
            // The answer must be armed first, because report_manifest does not return until the
            // dialog has been answered.
            answer_next_dialog(c.response, &title, &body);
            const bool answer = ImportUI::report_manifest(manifest, true, c.with_question ? question : nullptr);
            if (answer != c.expected || title != "Import Complete" || body != c.body) {
                std::printf("response %d: answer %d, title \"%s\", body \"%s\"\n", c.response, answer, title.c_str(),
                            body.c_str());
                failures++;
            }
        }
        return failures;
    });
    EXPECT_EQ(child.status, 0) << child.output;

    // The capture has to exist before the call below, which is expected to log a critical
    // assertion message and return null for a missing question.
    orvtest::LogCapture log;
    EXPECT_EQ(ImportUIQuestionParams::create(nullptr, "y", "n"), nullptr);
    EXPECT_TRUE(log.contains("assertion", G_LOG_LEVEL_CRITICAL)) << log.dump();
}

} // namespace
