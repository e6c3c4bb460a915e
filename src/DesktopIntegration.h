// The program's ties to the desktop: the installed applications for MIME types
// and the preferred one among them, and an application's command line.
#pragma once

#include <giomm/appinfo.h>

#include <string>
#include <vector>

namespace DesktopIntegration {

// Start and stop with the run modes. Nothing to set up yet: the desktop's
// background and screensaver services come with the sharing of media.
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

// Whether a send-to program is installed; the program knows none yet.
bool is_send_to_installed();

} // namespace DesktopIntegration
