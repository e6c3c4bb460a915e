// The values that the command line sets for the rest of the program, and the
// table of the program's options.
#pragma once

#include <glib.h>

#include <optional>
#include <string>
#include <vector>

namespace commandline_options {

// Set by the option datadir: the private data folder to use.
extern std::optional<std::string> data_dir;
// Set by the option no-runtime-monitoring: the library monitor does not watch the
// library folder while the program runs.
extern bool no_runtime_monitoring;
// Set by the option no-mimicked-images: masters are never shown through
// substitute JPEG files.
extern bool no_mimicked_images;
// Set by the option no-startup-progress: no progress dialog while the library loads.
extern bool no_startup_progress;
// Set by the option import: a folder to import at start, after which the program quits.
extern std::optional<std::string> import_dir;
// Set by the option version.
extern bool show_version;

// The option table in GLib's form, built on the first call and kept for the life
// of the process, ending with its all-empty entry. Parsing with it fills the raw
// values below; take_parsed_values() moves them into the values above.
const GOptionEntry *get_entries(int *length = nullptr);
// A newly allocated copy of the table (with its end entry); the caller frees it
// with g_free.
GOptionEntry *get_options(int *length);
// Copies what the parse stored into the values above and frees the raw texts.
void take_parsed_values();
// Puts every value back to its default (for a new parse in the same process).
void reset();

} // namespace commandline_options
