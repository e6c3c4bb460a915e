// The program's ties to the desktop: sending media to other programs after
// exporting them, the installed applications for MIME types and the preferred one
// among them, an application's command line, one photo as the desktop background
// and several as a background slideshow described by "wallpaper.xml".
#pragma once

#include <giomm/appinfo.h>
#include <giomm/dataoutputstream.h>
#include <giomm/file.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "MediaDataRepresentation.h"

class Photo;
class ExporterUI;

namespace DesktopIntegration {

// Counted; the first call looks for the send-to program and reads the process's
// umask (before any export thread creates files).
void init();
void terminate();

// The desktop's applications registered for the MIME types, ordered by name
// (lower-cased, then collated in the user's locale), each name once, never the
// program itself. The search stops at the first MIME type with no content type.
std::vector<Glib::RefPtr<Gio::AppInfo>> get_apps_for_mime_types(const std::vector<std::string> &mime_types);
// For each preferred name in order, the first of those applications whose name
// contains it (case-sensitive); none when no preferred name matches.
Glib::RefPtr<Gio::AppInfo> get_default_app_for_mime_types(const std::vector<std::string> &mime_types,
                                                          const std::vector<std::string> &preferred_apps);
// The application's command line, or its executable when it has none.
std::string get_app_open_command(const Glib::RefPtr<Gio::AppInfo> &app_info);

// Whether "nautilus-sendto" was on the program search path at the first init.
bool is_send_to_installed();

// Asks how to export (unless the media are all videos), exports to temporary files
// (own files in place where no re-encoding is needed) and hands the files to the
// send-to program. Ignored while an earlier send-to export runs.
void send_to(const MediaSourceList &media);
// Starts "nautilus-sendto" with the files' paths; nothing without files.
void files_send_to(const std::vector<Glib::RefPtr<Gio::File>> &files);
// The send-to export that runs, or none.
std::shared_ptr<ExporterUI> get_send_to_exporter();

// Starts a program found on the search path, in the folder "/", with the process's
// environment, without watching its end. Throws the start failure.
void spawn_async(const std::vector<std::string> &argv);

// The mode of the background files: 0644 less the process's umask (read at init),
// so that a private photo stays private.
mode_t get_background_file_mode();

// Exports the photo at full size into "wallpaper" (or "wallpaper_alt" when the
// desktop shows "wallpaper" already) in the data folder "wallpaper" and makes it
// the background. A failure is shown and leaves the background as it was.
void set_background(const std::shared_ptr<Photo> &photo);
// Exports the photos to fill the screen and makes them a background slideshow:
// each shown for duration seconds, with transitions of transition seconds. The
// earlier background files go only once the new ones are written and described;
// a cancelled or failed export changes nothing. Ignored while one runs.
void set_background_slideshow(const std::vector<std::shared_ptr<Photo>> &photos, double duration, double transition);
// The slideshow export that runs, or none.
std::shared_ptr<ExporterUI> get_desktop_slideshow_exporter();

// Writes one "wallpaper.xml": through a temporary file beside it (the name with
// ".tmp"), moved over the destination when closed. Paths are escaped as XML text
// and numbers printed in the C locale, so that the file parses in every locale.
class BackgroundSlideshowXMLBuilder {
public:
    static std::shared_ptr<BackgroundSlideshowXMLBuilder> create(const Glib::RefPtr<Gio::File> &destination,
                                                                 double duration, double transition);

    // Replaces the temporary file and writes the opening line; throws.
    void open();
    // The file's static entry, after the transition from the previous one; throws.
    void add_photo(const Glib::RefPtr<Gio::File> &file);
    // The transition back to the first, the closing line, then the move over the
    // destination (given the background mode); throws. None when never opened.
    Glib::RefPtr<Gio::File> close();

    const Glib::RefPtr<Gio::File> &get_tmp_file() const { return tmp_file_; }

private:
    BackgroundSlideshowXMLBuilder(const Glib::RefPtr<Gio::File> &destination, double duration, double transition);
    void write_transition(const Glib::RefPtr<Gio::File> &from, const Glib::RefPtr<Gio::File> &to);
    void write_static(const Glib::RefPtr<Gio::File> &file);

    Glib::RefPtr<Gio::File> destination_;
    double duration_;
    double transition_;
    Glib::RefPtr<Gio::File> tmp_file_;
    Glib::RefPtr<Gio::DataOutputStream> outs_;
    Glib::RefPtr<Gio::File> first_file_;
    Glib::RefPtr<Gio::File> last_file_;
};

} // namespace DesktopIntegration
