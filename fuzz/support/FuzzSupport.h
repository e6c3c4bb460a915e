// What every fuzz target shares: GLib set up once, a private temporary folder for
// targets whose parser reads a file, and the log kept quiet so that millions of
// runs do not drown the fuzzer's own report.
#pragma once

#include <giomm/file.h>
#include <glibmm/refptr.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvfuzz {

// Drops every log message below the error level, makes the private temporary
// folder (mode 0700, removed at exit) and points HOME and the XDG folders into
// it, then sets up GLib, GIO and the gtkmm wrappers of the GTK family's types.
// Call once, from LLVMFuzzerInitialize.
void init();

// The private temporary folder.
const std::string &temp_dir();

// A module file that lists only gdk-pixbuf's own loaders of the still-image
// formats the program reads through gdk-pixbuf (tiff, bmp, gif besides the
// built-in jpeg and png), set as GDK_PIXBUF_MODULE_FILE before anything loads an
// image; the optional formats' loaders stay out of these runs.
void use_own_pixbuf_loaders();

// Writes the bytes as the private input file (the same file on every call) and
// returns it.
Glib::RefPtr<Gio::File> write_input(const uint8_t *data, size_t size);

} // namespace orvfuzz
