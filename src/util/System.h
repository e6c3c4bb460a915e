// Questions to the operating system and the desktop: processor count, the
// installation prefix, opening a link, and decoding a child's wait status.
#pragma once

#include <gdkmm/screen.h>
#include <giomm/file.h>

#include <string>

// The number of processors online; 1 when the system reports none or cannot tell.
int number_of_processors();
// "/usr" when exec_dir lies strictly inside it, otherwise none.
Glib::RefPtr<Gio::File> get_sys_install_dir(const Glib::RefPtr<Gio::File> &exec_dir);
// Shows the URI on the screen with the desktop's default application; throws
// GTK's error when that fails.
void sys_show_uri(const Glib::RefPtr<Gdk::Screen> &screen, const std::string &uri);
// The exit code in a wait status: bits 8 to 15.
int posix_wexitstatus(int status);

// Start and stop of the general utilities; they hold no state.
void util_init();
void util_terminate();
