/*
 * Keeps the program's option table and turns what GLib's parser stores into plain C++ values. The
 * parser writes into the file-private raw variables, whose addresses sit in the table. After a
 * parse, take_parsed_values() has to run before the public values mean anything, and it hands the
 * raw texts back to GLib's allocator. reset() clears both layers, so that a second parse in the
 * same process starts from the defaults.
 */
#include "CommandlineOptions.h"

#include <glib/gi18n-lib.h>

#include <cstring>

namespace commandline_options {

std::optional<std::string> data_dir;
bool no_runtime_monitoring = false;
bool no_mimicked_images = false;
bool no_startup_progress = false;
std::optional<std::string> import_dir;
bool show_version = false;

namespace {

// What GLib's parser writes into: file names as newly allocated texts, flags as
// gbooleans.
gchar *raw_data_dir = nullptr;
gboolean raw_no_mimicked_images = FALSE;
gboolean raw_no_runtime_monitoring = FALSE;
gboolean raw_no_startup_progress = FALSE;
gchar *raw_import_dir = nullptr;
gboolean raw_show_version = FALSE;

// Takes the pointer by reference so that it can be nulled after the free; a second call then finds
// null and returns no value instead of reading freed memory. g_free() accepts null, so an option
// that was not given needs no branch.
std::optional<std::string> take_text(gchar *&raw) {
    std::optional<std::string> value;
    if (raw)
        value = raw;
    g_free(raw);
    raw = nullptr;
    return value;
}

} // namespace

const GOptionEntry *get_entries(int *length) {
    // Built once and never freed: the parser keeps pointers into it.
    static GOptionEntry *entries = [] {
        // Six options and one zeroed end entry make seven; a new option needs a larger allocation,
        // a moved end entry and a new count below.
        auto *table = g_new0(GOptionEntry, 7);
        table[0] = {
            "datadir",      'd', 0, G_OPTION_ARG_FILENAME, &raw_data_dir, N_("Path to Orvantello's private data"),
            N_("DIRECTORY")};
        table[1] = {"no-mimicked-images",
                    0,
                    0,
                    G_OPTION_ARG_NONE,
                    &raw_no_mimicked_images,
                    N_("Don't used JPEGs to display RAW images"),
                    nullptr};
        table[2] = {"no-runtime-monitoring",
                    0,
                    0,
                    G_OPTION_ARG_NONE,
                    &raw_no_runtime_monitoring,
                    N_("Do not monitor library directory at runtime for changes"),
                    nullptr};
        table[3] = {"no-startup-progress",
                    0,
                    0,
                    G_OPTION_ARG_NONE,
                    &raw_no_startup_progress,
                    N_("Don't display startup progress meter"),
                    nullptr};
        table[4] = {"import",
                    0,
                    0,
                    G_OPTION_ARG_FILENAME,
                    &raw_import_dir,
                    N_("Import a folder and quit when the import finishes"),
                    N_("DIRECTORY")};
        table[5] = {"version", 'V', 0, G_OPTION_ARG_NONE, &raw_show_version, N_("Show the application's version"),
                    nullptr};
        table[6] = {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr};
        return table;
    }();
    // The length leaves out the end entry, so it is 6 although the table has 7 entries.
    if (length)
        *length = 6;
    return entries;
}

GOptionEntry *get_options(int *length) {
    int count = 0;
    const GOptionEntry *entries = get_entries(&count);
    if (length)
        *length = count;
    // One entry more than the count is copied, so that the copy is terminated too. The copy is
    // shallow: its entries point at the same raw variables, and parsing with it fills them just as
    // the shared table does.
    return static_cast<GOptionEntry *>(g_memdup2(entries, sizeof(GOptionEntry) * (count + 1)));
}

void take_parsed_values() {
    // Taking the texts empties the raw variables, so a second call without a new parse sets both
    // folders back to no value, while the flags keep theirs.
    data_dir = take_text(raw_data_dir);
    import_dir = take_text(raw_import_dir);
    no_mimicked_images = raw_no_mimicked_images;
    no_runtime_monitoring = raw_no_runtime_monitoring;
    no_startup_progress = raw_no_startup_progress;
    show_version = raw_show_version;
}

void reset() {
    g_free(raw_data_dir);
    raw_data_dir = nullptr;
    g_free(raw_import_dir);
    raw_import_dir = nullptr;
    raw_no_mimicked_images = raw_no_runtime_monitoring = raw_no_startup_progress = raw_show_version = FALSE;
    // With the raw side cleared, the ordinary transfer also brings the public values back to no
    // folder and false.
    take_parsed_values();
}

} // namespace commandline_options
