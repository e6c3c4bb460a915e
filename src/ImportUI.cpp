/*
 * Turns the results of a finished import into a text report and shows it in a modal dialog,
 * optionally with a yes/no question at its end. report_manifest takes the text from
 * build_report_text, which walks the manifest's eight outcome lists and adds a section for each
 * one that is not empty. The wording of most sections depends on whether the list holds photos,
 * videos, both or neither, judged from the files themselves. Strings sit untranslated in the
 * wording tables and are translated only when a heading is formatted.
 */
#include "ImportUI.h"

#include <glib/gi18n-lib.h>
#include <gtkmm/messagedialog.h>

#include "AppWindow.h"
#include "Debug.h"
#include "VideoSupport.h"
#include "photos/PhotoFileFormat.h"

namespace {

constexpr const char LOG_PREFIX[] = "ImportUI";

// The singular and plural heading of one content kind.
struct Wording {
    // The singular spells out its "1" and has no %d, while the plural has one. Both are lookup
    // keys for the translation, so a changed word here no longer matches the existing catalogue
    // entries.
    const char *one;
    const char *many;
};

// The four wordings of a section: photos, videos, photos and videos, files.
struct SectionWording {
    Wording photos;
    Wording videos;
    Wording both;
    Wording files;
};

// Picks the form through ngettext, so languages with several plural forms work too. The count is
// passed to the format in either case; printf ignores it when the form has no %d. A plural must
// keep exactly one %d, because the argument is an int.
std::string heading(const Wording &wording, size_t count) {
    const char *format = ngettext(wording.one, wording.many, static_cast<unsigned long>(count));
    gchar *text = g_strdup_printf(format, static_cast<int>(count));
    // g_strdup_printf allocates with GLib, so the text is copied into a string before g_free
    // releases it.
    std::string copy = text;
    g_free(text);
    return copy;
}

// The count is that of the whole list, not of the recognised files: one photo and one file of no
// known kind give the photo wording with 2. An empty list falls through to the files wording.
std::string section_heading(const BatchImportResultList &list, const SectionWording &wording) {
    const bool photos = ImportUI::import_has_photos(list);
    const bool videos = ImportUI::import_has_videos(list);
    const Wording &chosen = photos && videos ? wording.both
                            : photos         ? wording.photos
                            : videos         ? wording.videos
                                             : wording.files;
    return heading(chosen, list.size());
}

} // namespace

std::shared_ptr<ImportUIQuestionParams> ImportUIQuestionParams::create(const char *question, const char *yes_button,
                                                                       const char *no_button) {
    // All three texts are required; a missing one yields no parameters object, which
    // report_manifest would treat as having no question.
    CHECK_OR_RETURN_VAL(question != nullptr && yes_button != nullptr && no_button != nullptr, nullptr);
    std::shared_ptr<ImportUIQuestionParams> params(new ImportUIQuestionParams());
    params->question = question;
    params->yes_button = yes_button;
    params->no_button = no_button;
    return params;
}

namespace ImportUI {

// Gives at most four names, one per line, then a line with the number left out: six results give
// four names and "(and 2 more)", four give just the names. An empty list gives no value rather
// than an empty string.
std::optional<std::string> generate_import_failure_list(const BatchImportResultList &failed, bool show_dest_id) {
    if (failed.empty())
        return std::nullopt;
    std::string text;
    for (size_t i = 0; i < failed.size() && i < 4; i++)
        text += (show_dest_id ? failed[i]->dest_identifier : failed[i]->src_identifier) + "\n";
    if (failed.size() > 4) {
        gchar *more = g_strdup_printf(_("(and %d more)\n"), static_cast<int>(failed.size() - 4));
        text += more;
        g_free(more);
    }
    return text;
}

// Judges by file extension and stops at the first match. Results without a file are passed over,
// so a list made up of those has neither photos nor videos. The entries themselves must not be
// null.
bool import_has_photos(const BatchImportResultList &collection) {
    for (const std::shared_ptr<BatchImportResult> &result : collection) {
        if (result->file && photo_file_format::get_by_file_extension(result->file) != PhotoFileFormat::UNKNOWN)
            return true;
    }
    return false;
}

bool import_has_videos(const BatchImportResultList &collection) {
    for (const std::shared_ptr<BatchImportResult> &result : collection) {
        if (result->file && VideoReader::is_supported_video_file(result->file))
            return true;
    }
    return false;
}

// Makes the same choice as section_heading, but with texts the caller has already prepared. The
// value for neither kind is optional and is handed back as it came, so the result can be empty.
std::optional<std::string> get_media_specific_string(const BatchImportResultList &collection, const std::string &photos,
                                                     const std::string &videos, const std::string &both,
                                                     const std::optional<std::string> &neither) {
    const bool has_photos = import_has_photos(collection);
    const bool has_videos = import_has_videos(collection);
    if (has_photos && has_videos)
        return both;
    if (has_photos)
        return photos;
    if (has_videos)
        return videos;
    return neither;
}

// Builds the report without touching the user interface. The N_ macros in the tables below only
// mark strings for extraction; heading does the lookup.
std::string build_report_text(const ImportManifest &manifest, bool show_dest_id) {
    // Sections 1 and 8 word files of no known kind as photos.
    const SectionWording duplicates{
        {N_("1 duplicate photo was not imported:\n"), N_("%d duplicate photos were not imported:\n")},
        {N_("1 duplicate video was not imported:\n"), N_("%d duplicate videos were not imported:\n")},
        {N_("1 duplicate photo/video was not imported:\n"), N_("%d duplicate photos/videos were not imported:\n")},
        {N_("1 duplicate photo was not imported:\n"), N_("%d duplicate photos were not imported:\n")},
    };
    const SectionWording failures{
        {N_("1 photo failed to import due to a file or hardware error:\n"),
         N_("%d photos failed to import due to a file or hardware error:\n")},
        {N_("1 video failed to import due to a file or hardware error:\n"),
         N_("%d videos failed to import due to a file or hardware error:\n")},
        {N_("1 photo/video failed to import due to a file or hardware error:\n"),
         N_("%d photos/videos failed to import due to a file or hardware error:\n")},
        {N_("1 file failed to import due to a file or hardware error:\n"),
         N_("%d files failed to import due to a file or hardware error:\n")},
    };
    const SectionWording write_failures{
        {N_("1 photo failed to import because the photo library folder was not writable:\n"),
         N_("%d photos failed to import because the photo library folder was not writable:\n")},
        {N_("1 video failed to import because the photo library folder was not writable:\n"),
         N_("%d videos failed to import because the photo library folder was not writable:\n")},
        {N_("1 photo/video failed to import because the photo library folder was not writable:\n"),
         N_("%d photos/videos failed to import because the photo library folder was not writable:\n")},
        {N_("1 file failed to import because the photo library folder was not writable:\n"),
         N_("%d files failed to import because the photo library folder was not writable:\n")},
    };
    const SectionWording camera_failures{
        {N_("1 photo failed to import due to a camera error:\n"),
         N_("%d photos failed to import due to a camera error:\n")},
        {N_("1 video failed to import due to a camera error:\n"),
         N_("%d videos failed to import due to a camera error:\n")},
        {N_("1 photo/video failed to import due to a camera error:\n"),
         N_("%d photos/videos failed to import due to a camera error:\n")},
        {N_("1 file failed to import due to a camera error:\n"),
         N_("%d files failed to import due to a camera error:\n")},
    };
    // These two kinds have one fixed wording each, so they go straight to heading without looking
    // at the files.
    const Wording unsupported{N_("1 unsupported photo skipped:\n"), N_("%d unsupported photos skipped:\n")};
    const Wording not_images{N_("1 non-image file skipped.\n"), N_("%d non-image files skipped.\n")};
    const SectionWording aborted{
        {N_("1 photo skipped due to user cancel:\n"), N_("%d photos skipped due to user cancel:\n")},
        {N_("1 video skipped due to user cancel:\n"), N_("%d videos skipped due to user cancel:\n")},
        {N_("1 photo/video skipped due to user cancel:\n"), N_("%d photos/videos skipped due to user cancel:\n")},
        {N_("1 file skipped due to user cancel:\n"), N_("%d files skipped due to user cancel:\n")},
    };
    const SectionWording succeeded{
        {N_("1 photo successfully imported.\n"), N_("%d photos successfully imported.\n")},
        {N_("1 video successfully imported.\n"), N_("%d videos successfully imported.\n")},
        {N_("1 photo/video successfully imported.\n"), N_("%d photos/videos successfully imported.\n")},
        {N_("1 photo successfully imported.\n"), N_("%d photos successfully imported.\n")},
    };

    std::string text;
    // Appends one section, with a blank line before it unless it is the first. An empty list adds
    // nothing, not even the separator. The flag for names decides whether the files are listed
    // under the heading.
    auto section = [&](const BatchImportResultList &list, const std::string &head, bool names) {
        if (list.empty())
            return;
        if (!text.empty())
            text += "\n";
        text += head;
        if (names)
            text += generate_import_failure_list(list, show_dest_id).value_or("");
    };
    // The heading argument is evaluated before the call, so an empty list still gets a heading
    // with a count of 0, which section then drops. The order of these calls is the order in the
    // report.
    section(manifest.already_imported, section_heading(manifest.already_imported, duplicates), true);
    section(manifest.other_failures, section_heading(manifest.other_failures, failures), true);
    section(manifest.write_failures, section_heading(manifest.write_failures, write_failures), true);
    section(manifest.camera_failures, section_heading(manifest.camera_failures, camera_failures), true);
    section(manifest.unsupported, heading(unsupported, manifest.unsupported.size()), true);
    // Non-image files, like the successes below, are only counted; their headings end in a full
    // stop instead of a colon because no names follow.
    section(manifest.not_images, heading(not_images, manifest.not_images.size()), false);
    section(manifest.aborted, section_heading(manifest.aborted, aborted), true);
    section(manifest.succeeded, section_heading(manifest.succeeded, succeeded), false);

    const size_t total = manifest.already_imported.size() + manifest.other_failures.size() +
                         manifest.write_failures.size() + manifest.camera_failures.size() +
                         manifest.unsupported.size() + manifest.not_images.size() + manifest.aborted.size() +
                         manifest.succeeded.size();
    // The eight lists must together account for the full list of results: two duplicates and three
    // successes require five entries in it. A new outcome list needs both a section above and a
    // term in this sum, or its results go unreported.
    ORV_ASSERT_TEXT(total == manifest.all.size(), "total == manifest.all.size");
    // No section has written anything in this case, so the message stands alone.
    if (total == 0)
        text += _("No photos or videos imported.\n");
    return text;
}

// Blocks in the dialog's own main loop until the user responds. Returns true only when a question
// was given and answered with yes; a plain report always returns false.
bool report_manifest(const std::shared_ptr<ImportManifest> &manifest, bool show_dest_id,
                     const std::shared_ptr<ImportUIQuestionParams> &question) {
    CHECK_OR_RETURN_VAL(manifest != nullptr, false);
    std::string text = build_report_text(*manifest, show_dest_id);
    if (question)
        text += "\n" + question->question;
    // The first false turns markup off, so characters such as & or < in file names appear
    // literally. With a question the stock buttons are left out, since its own two are added
    // below.
    Gtk::MessageDialog dialog(text, false, question ? Gtk::MESSAGE_QUESTION : Gtk::MESSAGE_INFO,
                              question ? Gtk::BUTTONS_NONE : Gtk::BUTTONS_OK, true);
    if (question) {
        dialog.add_button(question->no_button, Gtk::RESPONSE_NO);
        dialog.add_button(question->yes_button, Gtk::RESPONSE_YES);
    }
    dialog.set_title(_("Import Complete"));
    // Without a main window the dialog is still shown, just with no parent.
    if (AppWindow *window = AppWindow::get_instance())
        dialog.set_transient_for(*window);
    dialog.set_modal(true);
    const int response = dialog.run();
    dialog.hide();
    // Closing the window yields a different response than the yes button, so it counts as no.
    return question && response == Gtk::RESPONSE_YES;
}

} // namespace ImportUI
