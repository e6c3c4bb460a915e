/*
 * Keeps the application's preferences in one key file under the user's configuration folder,
 * behind typed getters and setters with built-in defaults. A getter goes from Config through
 * read_stored to SettingsStore, which reads an in-memory GKeyFile under a recursive lock. A setter
 * changes that GKeyFile, rewrites the whole file and, for booleans and strings, then emits a
 * change signal. Where a setting has a range, it is enforced on reading, not on storing. The
 * blocked folders and the colours are also cached in Config, so change them through its methods.
 * The desktop background goes through GSettingsAdapter to the desktop's own settings instead.
 */
#include "Config.h"

#include <gio/gio.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <vector>

#include "Debug.h"
#include "DesktopIntegration.h"
#include "Thumbnail.h"
#include "core/ViewFilter.h"
#include "photos/PhotoFileFormat.h"
#include "util/Time.h"
#include "util/image.h"

static constexpr const char LOG_PREFIX[] = "Config";

namespace {

// All settings share this one group of the key file; the slashes in a setting's path are just part
// of its key name. Renaming the group would make every stored setting read as absent.
constexpr const char GROUP_NAME[] = "orvantello";

// Turns a GError into the matching Glib::Error exception (KeyFileError, ...).
[[noreturn]] void throw_error(GError *error) {
    // throw_exception takes over the GError, so callers must neither free it nor expect to go on
    // after this call.
    Glib::Error::throw_exception(error);
}

} // namespace

// Follows XDG_CONFIG_HOME through GLib; without that variable the result is
// ~/.config/orvantello/settings.ini. Only the name is built here: the folder is created by
// persist() at the first save.
std::string SettingsStore::get_path() {
    gchar *path = g_build_filename(g_get_user_config_dir(), "orvantello", "settings.ini", nullptr);
    std::string result = path;
    g_free(path);
    return result;
}

SettingsStore::SettingsStore() : key_file_(g_key_file_new()), path_(get_path()) {

    // Comments and translations are not kept: the next save drops them. A missing
    // or unreadable file leaves the store empty; the next write replaces it.
    GError *error = nullptr;
    if (!g_key_file_load_from_file(key_file_, path_.c_str(), G_KEY_FILE_NONE, &error)) {
        g_clear_error(&error);
        // A fresh GKeyFile replaces the old one so that nothing a failed parse may already have
        // taken in survives. It also keeps key_file_ non-null for the whole life of the store,
        // which the other methods rely on.
        g_key_file_free(key_file_);
        key_file_ = g_key_file_new();
    }
}

// Nothing is saved here, because each change has already gone through persist().
SettingsStore::~SettingsStore() {
    g_key_file_free(key_file_);
}

std::shared_ptr<SettingsStore> SettingsStore::create() {
    return std::shared_ptr<SettingsStore>(new SettingsStore());
}

// Passes no GError, so a missing group is simply "not there" and costs no exception. read_stored
// asks this first for that reason.
bool SettingsStore::contains(const std::string &path) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return g_key_file_has_key(key_file_, GROUP_NAME, path.c_str(), nullptr);
}

// Unlike contains(), this logs a missing group as an error before it answers false; a missing key
// in an existing group is a quiet false.
bool SettingsStore::has(const std::string &path) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    GError *error = nullptr;
    gboolean found = g_key_file_has_key(key_file_, GROUP_NAME, path.c_str(), &error);
    if (error) {
        // The throw and catch happen on the spot only to turn the GError into a Glib::Error that
        // the logging macro can take; throwing also hands over the GError, so it is not freed
        // here.
        try {
            throw_error(error);
        } catch (const Glib::Error &err) {
            LOG_UNCAUGHT(err);
        }
        return false;
    }
    return found;
}

// Runs one GKeyFile getter under the lock and turns its GError into an exception. The error has to
// be checked rather than the value, since GLib returns 0, FALSE or null on failure and the first
// two are also valid settings. Value is deduced from the getter passed in.
template <typename Value>
Value SettingsStore::read_key(const std::string &path,
                              Value (*read)(GKeyFile *, const gchar *, const gchar *, GError **)) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    GError *error = nullptr;
    Value value = read(key_file_, GROUP_NAME, path.c_str(), &error);
    if (error)
        throw_error(error);
    return value;
}

// Changes the value in memory and saves the whole file before the lock is released, so no other
// thread can alter the store between the two steps. persist() locks again, which works only
// because the mutex is recursive.
template <typename Value>
void SettingsStore::write_key(const std::string &path, void (*write)(GKeyFile *, const gchar *, const gchar *, Value),
                              Value value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    write(key_file_, GROUP_NAME, path.c_str(), value);
    persist();
}

bool SettingsStore::get_bool(const std::string &path) {
    return read_key(path, g_key_file_get_boolean);
}

int SettingsStore::get_int(const std::string &path) {
    return read_key(path, g_key_file_get_integer);
}

double SettingsStore::get_double(const std::string &path) {
    return read_key(path, g_key_file_get_double);
}

// GLib hands back an allocated string that the caller owns, so it is copied and freed. When the
// read fails, read_key throws before there is a string to free.
std::string SettingsStore::get_string(const std::string &path) {
    gchar *value = read_key(path, g_key_file_get_string);
    std::string result = value ? value : "";
    g_free(value);
    return result;
}

void SettingsStore::set_bool(const std::string &path, bool value) {
    // Value is named explicitly because the argument is a bool while GLib's setter takes gboolean,
    // an int; deducing it from both would give two conflicting types.
    write_key<gboolean>(path, g_key_file_set_boolean, value);
}

void SettingsStore::set_int(const std::string &path, int value) {
    write_key(path, g_key_file_set_integer, value);
}

void SettingsStore::set_double(const std::string &path, double value) {
    write_key(path, g_key_file_set_double, value);
}

void SettingsStore::set_string(const std::string &path, const std::string &value) {
    write_key(path, g_key_file_set_string, value.c_str());
}

// Returns false without saving when the key is not in the group. A missing group is different:
// g_key_file_has_key reports it as an error, which is thrown. The lock is held from the check to
// the save, so the key cannot disappear in between.
bool SettingsStore::unset(const std::string &path) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    GError *error = nullptr;
    gboolean found = g_key_file_has_key(key_file_, GROUP_NAME, path.c_str(), &error);
    if (error)
        throw_error(error);
    if (!found)
        return false;
    if (!g_key_file_remove_key(key_file_, GROUP_NAME, path.c_str(), &error))
        throw_error(error);
    persist();
    return true;
}

// Removes the key itself and all keys beneath it, with one save at the end instead of one per key.
// The array from g_key_file_get_keys is a separate copy, so removing entries while walking it does
// not disturb the loop.
void SettingsStore::recursive_unset(const std::string &path) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    GError *error = nullptr;
    gsize count = 0;
    gchar **keys = g_key_file_get_keys(key_file_, GROUP_NAME, &count, &error);
    if (error) {
        // Nothing stored yet: there is nothing to remove and nothing to save.
        g_error_free(error);
        return;
    }
    // The trailing slash keeps the match to whole path segments: for "/a/b" the key "/a/b/c" goes,
    // while "/a/bc" stays.
    const std::string below = path + "/";
    for (gsize i = 0; i < count; i++) {
        std::string key = keys[i];
        if (key == path || key.compare(0, below.size(), below) == 0) {
            if (!g_key_file_remove_key(key_file_, GROUP_NAME, keys[i], &error)) {
                g_strfreev(keys);
                g_error_free(error);
                return;
            }
        }
    }
    g_strfreev(keys);
    persist();
}

bool SettingsStore::dir_exists(const std::string &) {
    return false;
}

// Rewrites the complete file from memory, and runs on every change made through the setters and
// the unset methods. A failed write is logged and not reported to the caller; the new value stays
// in memory and goes out with the next save that succeeds.
void SettingsStore::persist() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    gchar *folder = g_path_get_dirname(path_.c_str());
    // The folder may not exist on a first run. Mode 0700 lets only the user enter it.
    if (!g_file_test(folder, G_FILE_TEST_IS_DIR))
        g_mkdir_with_parents(folder, 0700);
    g_free(folder);

    gsize length = 0;
    gchar *data = g_key_file_to_data(key_file_, &length, nullptr);
    GError *error = nullptr;
    // The CONSISTENT flag makes GLib write a temporary file and rename it over the old one, so a
    // crash leaves either the old or the new settings and not half a file. Mode 0600 keeps the
    // file private to the user, as it also holds a sharing token.
    if (!g_file_set_contents_full(path_.c_str(), data, static_cast<gssize>(length), G_FILE_SET_CONTENTS_CONSISTENT,
                                  0600, &error)) {
        LOG_WARNING("Unable to save Orvantello settings: %s", error->message);
        g_error_free(error);
    }
    g_free(data);
}

// Takes the names of the installed schemas once; a schema installed while the program runs is not
// noticed. The list matters because g_settings_new ends the program for an unknown schema.
GSettingsAdapter::GSettingsAdapter() {
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    // The default source is null when no schemas are installed. schemas_ then stays empty, and
    // is_schema_available answers false for every name.
    if (source == nullptr)
        return;
    gchar **non_relocatable = nullptr;
    gchar **relocatable = nullptr;
    // TRUE includes the parent sources, which matches the recursive lookup in
    // does_schema_have_key. Both returned arrays belong to the caller and are released below with
    // their strings.
    g_settings_schema_source_list_schemas(source, TRUE, &non_relocatable, &relocatable);
    for (gchar **lists[] = {non_relocatable, relocatable}; gchar * *list : lists) {
        for (gchar **name = list; name && *name; name++)
            schemas_.insert(*name);
    }
    g_strfreev(non_relocatable);
    g_strfreev(relocatable);
}

// Created on first use and never deleted, so the pointer that Config keeps stays valid until the
// process ends.
GSettingsAdapter *GSettingsAdapter::get_instance() {
    static GSettingsAdapter *instance = new GSettingsAdapter();
    return instance;
}

bool GSettingsAdapter::is_schema_available(const std::string &schema_name) const {
    return schemas_.count(schema_name) != 0;
}

// Turns a missing schema into a ConfigurationError that callers can catch. The message is freed
// before the throw, since nothing after the throw would run.
void GSettingsAdapter::require_schema(const std::string &schema) const {
    if (!is_schema_available(schema)) {
        gchar *message = g_strdup_printf("schema '%s' is not available", schema.c_str());
        ConfigurationError err(ConfigurationError::SCHEMA_NOT_AVAILABLE, message);
        g_free(message);
        throw err;
    }
}

// Throws when the schema is missing and returns false when only the key is. The schema check must
// come first: it stops the call when there is no default source, which the lookup below could not
// take as null.
bool GSettingsAdapter::does_schema_have_key(const std::string &schema, const std::string &key) const {
    require_schema(schema);
    // The schema itself answers, so that a relocatable schema (which has no
    // settings object without a path) cannot end the program.
    GSettingsSchema *found =
        g_settings_schema_source_lookup(g_settings_schema_source_get_default(), schema.c_str(), TRUE);
    if (found == nullptr)
        return false;
    bool has_key = g_settings_schema_has_key(found, key.c_str());
    // The lookup returns a reference of its own, which is given back once the answer has been
    // copied into has_key.
    g_settings_schema_unref(found);
    return has_key;
}

// Gives callers one call that covers both cases: a missing schema throws SCHEMA_NOT_AVAILABLE from
// within does_schema_have_key, a missing key throws KEY_NOT_AVAILABLE here.
void GSettingsAdapter::require_key(const std::string &schema, const std::string &key) const {
    if (!does_schema_have_key(schema, key)) {
        gchar *message = g_strdup_printf("key '%s' in schema '%s' is not available", key.c_str(), schema.c_str());
        ConfigurationError err(ConfigurationError::KEY_NOT_AVAILABLE, message);
        g_free(message);
        throw err;
    }
}

// The key is checked before GSettings is touched, because GLib treats an unknown schema or key as
// a programming error and aborts. The settings object lives only for this one read.
std::string GSettingsAdapter::get_string(const std::string &schema, const std::string &key) const {
    require_key(schema, key);
    GSettings *settings = g_settings_new(schema.c_str());
    gchar *value = g_settings_get_string(settings, key.c_str());
    std::string result = value ? value : "";
    g_free(value);
    g_object_unref(settings);
    return result;
}

void GSettingsAdapter::set_string(const std::string &schema, const std::string &key, const std::string &value) {
    // A key the schema lacks would end the program inside GLib; report it instead.
    require_key(schema, key);
    GSettings *settings = g_settings_new(schema.c_str());
    // GLib returns FALSE when the key is locked against writing, for example by an administrator.
    // The object is released first so that the throw below cannot leak it.
    gboolean written = g_settings_set_string(settings, key.c_str(), value.c_str());
    g_object_unref(settings);
    if (!written) {
        gchar *message = g_strdup_printf("key '%s' is not writeable", key.c_str());
        ConfigurationError err(ConfigurationError::KEY_NOT_WRITEABLE, message);
        g_free(message);
        throw err;
    }
}

// ---------------------------------------------------------------------------
// Config

namespace {

// Joined to each name below by literal concatenation at compile time. The resulting paths are the
// keys in the user's file, so changing one orphans the value already saved under it.
#define PREFS "/apps/orvantello/preferences/"

constexpr const char COMMIT_METADATA[] = PREFS "files/commit_metadata";
constexpr const char AUTO_IMPORT[] = PREFS "files/auto_import";
constexpr const char USE_FILE_DATE_FOR_UNDATED[] = PREFS "files/use_file_date_for_undated";
constexpr const char USE_LOWERCASE_FILENAMES[] = PREFS "files/user_lowercase_filenames";
constexpr const char IMPORT_DIR[] = PREFS "files/import_dir";
constexpr const char DIRECTORY_PATTERN[] = PREFS "files/directory_pattern";
constexpr const char DIRECTORY_PATTERN_CUSTOM[] = PREFS "files/directory_pattern_custom";
constexpr const char BLOCKED_FOLDERS[] = PREFS "files/blocked_folders";

constexpr const char SEARCH_BAR_VISIBLE[] = PREFS "ui/search_bar_visible";
constexpr const char DISPLAY_BASIC_PROPERTIES[] = PREFS "ui/display_basic_properties";
constexpr const char DISPLAY_EXTENDED_PROPERTIES[] = PREFS "ui/display_extended_properties";
constexpr const char DISPLAY_OCR_PANEL[] = PREFS "ui/display_ocr_panel";
constexpr const char DISPLAY_PHOTO_TITLES[] = PREFS "ui/display_photo_titles";
constexpr const char DISPLAY_PHOTO_TAGS[] = PREFS "ui/display_photo_tags";
constexpr const char DISPLAY_PHOTO_RATINGS[] = PREFS "ui/display_photo_ratings";
constexpr const char SHOW_SIDEBAR[] = PREFS "ui/show_sidebar";
constexpr const char SHOW_BOTTOM_BAR[] = PREFS "ui/show_bottom_bar";
constexpr const char SIDEBAR_ORDER[] = PREFS "ui/sidebar_order";
constexpr const char SIDEBAR_HIDDEN[] = PREFS "ui/sidebar_hidden";
constexpr const char EVENTS_SORT_ASCENDING[] = PREFS "ui/events_sort_ascending";
constexpr const char SHOW_FACE_BOXES[] = PREFS "ui/show_face_boxes";
constexpr const char ALBUMS_SHOW_MULTIPLE_IMAGES[] = PREFS "ui/albums_show_multiple_images";
constexpr const char LIBRARY_PHOTOS_SORT_ASCENDING[] = PREFS "ui/library_photos_sort_ascending";
constexpr const char LIBRARY_PHOTOS_SORT_BY[] = PREFS "ui/library_photos_sort_by";
constexpr const char EVENT_PHOTOS_SORT_ASCENDING[] = PREFS "ui/event_photos_sort_ascending";
constexpr const char EVENT_PHOTOS_SORT_BY[] = PREFS "ui/event_photos_sort_by";
constexpr const char TWENTYFOUR_HR_TIME[] = PREFS "ui/twentyfour_hr_time";
constexpr const char KEEP_RELATIVITY[] = PREFS "ui/keep_relativity";
constexpr const char MODIFY_ORIGINALS[] = PREFS "ui/modify_originals";
constexpr const char SHOW_WELCOME_DIALOG[] = PREFS "ui/show_welcome_dialog";
constexpr const char PHOTO_THUMBNAIL_SCALE[] = PREFS "ui/photo_thumbnail_scale";
constexpr const char BACKGROUND_COLOR[] = PREFS "ui/background_color";

constexpr const char LIBRARY_MAXIMIZE[] = PREFS "window/library_maximize";
constexpr const char LIBRARY_WIDTH[] = PREFS "window/library_width";
constexpr const char LIBRARY_HEIGHT[] = PREFS "window/library_height";
constexpr const char DIRECT_MAXIMIZE[] = PREFS "window/direct_maximize";
constexpr const char DIRECT_WIDTH[] = PREFS "window/direct_width";
constexpr const char DIRECT_HEIGHT[] = PREFS "window/direct_height";
constexpr const char PANE_POSITION[] = PREFS "window/pane_position";

constexpr const char SLIDESHOW_DELAY[] = PREFS "slideshow/delay";
constexpr const char SLIDESHOW_TRANSITION_DELAY[] = PREFS "slideshow_transition/delay";
constexpr const char SLIDESHOW_TRANSITION_NAME[] = PREFS "slideshow_transition/name";

constexpr const char CONTENT_SEARCH_SENSITIVITY[] = PREFS "search/content_sensitivity";
constexpr const char CONTENT_SEARCH_SHOW_HIDDEN[] = PREFS "search/categories/show_hidden";
// A format, not a finished key: printf_path puts the label's id in place of %s, which gives each
// category a flag of its own.
constexpr const char CONTENT_SEARCH_CATEGORY_HIDDEN[] = PREFS "search/categories/%s/hidden";

constexpr const char EXTERNAL_PHOTO_EDITOR[] = PREFS "editing/external_photo_editor";
constexpr const char EXTERNAL_RAW_EDITOR[] = PREFS "editing/external_raw_editor";

#undef PREFS

constexpr const char PRINTING_CONTENT_LAYOUT[] = "/apps/orvantello/printing/content_layout";
constexpr const char PRINTING_CONTENT_PPI[] = "/apps/orvantello/printing/content_ppi";
constexpr const char PRINTING_CONTENT_WIDTH[] = "/apps/orvantello/printing/content_width";
constexpr const char PRINTING_CONTENT_HEIGHT[] = "/apps/orvantello/printing/content_height";
constexpr const char PRINTING_CONTENT_UNITS[] = "/apps/orvantello/printing/content_units";
constexpr const char PRINTING_SIZE_SELECTION[] = "/apps/orvantello/printing/size_selection";
constexpr const char PRINTING_IMAGE_PER_PAGE[] = "/apps/orvantello/printing/image_per_page_selection";
constexpr const char PRINTING_MATCH_ASPECT_RATIO[] = "/apps/orvantello/printing/match_aspect_ratio";
constexpr const char PRINTING_PRINT_TITLES[] = "/apps/orvantello/printing/print_titles";
constexpr const char PRINTING_PRINT_TITLES_FONT[] = "/apps/orvantello/printing/print_titles_font";

constexpr const char FLICKR_AUTH_TOKEN[] = "/apps/orvantello/sharing/flickr/auth_token";
constexpr const char FLICKR_USERNAME[] = "/apps/orvantello/sharing/flickr/username";
constexpr const char FLICKR_DEFAULT_SIZE[] = "/apps/orvantello/sharing/flickr/default_size";
constexpr const char FLICKR_VISIBILITY[] = "/apps/orvantello/sharing/flickr/visibility";
constexpr const char PICASA_DEFAULT_SIZE[] = "/apps/orvantello/sharing/picasa/default_size";
constexpr const char LAST_USED_SERVICE[] = "/apps/orvantello/sharing/last_used_service";

constexpr const char VIDEO_INTERPRETER_STATE_COOKIE[] = "/apps/orvantello/video/interpreter_state_cookie";
constexpr const char PEOPLE_SHOW_HIDDEN[] = "/apps/orvantello/people/show_hidden";

constexpr const char PLUGIN_ENABLED[] = "/apps/orvantello/plugins/%s/enabled";
constexpr const char PLUGIN_ROOT[] = "/apps/orvantello";

constexpr const char DEFAULT_BG_COLOR[] = "#444";
// Bounds used by the getters below. The setters do not apply them, so the file may hold a value
// outside a range and the getter still returns one inside it.
constexpr int SORT_BY_MIN = 1;
constexpr int SORT_BY_MAX = 4;
constexpr int SIDEBAR_MIN_POSITION = 180;
constexpr int SIDEBAR_MAX_POSITION = 1000;
constexpr double SLIDESHOW_DELAY_MIN = 1.0;
constexpr double SLIDESHOW_DELAY_MAX = 30.0;
constexpr double SLIDESHOW_TRANSITION_DELAY_MIN = 0.1;
constexpr double SLIDESHOW_TRANSITION_DELAY_MAX = 1.0;

// The format must contain exactly one %s, as it is handed to printf with a single string argument.
// PLUGIN_ENABLED and CONTENT_SEARCH_CATEGORY_HIDDEN are the formats passed in.
std::string printf_path(const char *format, const std::string &arg) {
    gchar *text = g_strdup_printf(format, arg.c_str());
    std::string result = text;
    g_free(text);
    return result;
}

// Removes ASCII whitespace only, so the bytes of a UTF-8 name are left alone. Text made up of
// spaces alone gives an empty string, because the second loop stops where the first one ended.
std::string strip(const std::string &text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && g_ascii_isspace(text[first]))
        first++;
    while (last > first && g_ascii_isspace(text[last - 1]))
        last--;
    return text.substr(first, last - first);
}

// The items stripped, without empty ones and repeats, in their order.
std::vector<std::string> clean_list(const std::vector<std::string> &items) {
    std::vector<std::string> cleaned;
    for (const std::string &item : items) {
        std::string stripped = strip(item);
        // Comparison happens after stripping, so " a", "", "a", "b" becomes "a", "b". The first
        // occurrence decides the position.
        if (stripped.empty() || std::find(cleaned.begin(), cleaned.end(), stripped) != cleaned.end())
            continue;
        cleaned.push_back(std::move(stripped));
    }
    return cleaned;
}

std::string join(const std::vector<std::string> &items, char separator) {
    std::string joined;
    for (size_t i = 0; i < items.size(); i++) {
        // The separator goes between items only, so an empty list gives an empty string, which
        // read_string later reports as no value.
        if (i > 0)
            joined += separator;
        joined += items[i];
    }
    return joined;
}

// The stored text split at the separator, each piece stripped, empty pieces left out.
std::vector<std::string> split_list(const std::optional<std::string> &text, char separator) {
    std::vector<std::string> pieces;
    if (!text)
        return pieces;
    size_t start = 0;
    // start may equal the size, where find and substr are still valid. For "a;" the first pass
    // takes "a" and sets start to 2; the second finds no separator, drops the empty rest and sets
    // start to 3, which ends the loop.
    while (start <= text->size()) {
        size_t end = text->find(separator, start);
        if (end == std::string::npos)
            end = text->size();
        std::string piece = strip(text->substr(start, end - start));
        if (!piece.empty())
            pieces.push_back(std::move(piece));
        start = end + 1;
    }
    return pieces;
}

// A key that is absent (or whose group is absent) is not an error of reading.
bool is_absent(const Glib::Error &err) {
    // The domain is compared as well as the code, because error codes are plain numbers that are
    // only unique within their domain.
    return err.domain() == G_KEY_FILE_ERROR &&
           (err.code() == G_KEY_FILE_ERROR_KEY_NOT_FOUND || err.code() == G_KEY_FILE_ERROR_GROUP_NOT_FOUND);
}

void report_get_error(const std::string &path, const Glib::Error &err, bool secret = false) {
    // The key file's message may quote the stored value, which a secret never shows.
    LOG_WARNING("Unable to read Orvantello setting %s: %s", path.c_str(),
                secret ? "the stored value is not readable" : err.what().c_str());
}

// What `read` gives for the key, or none when it is absent or unreadable; an
// unreadable key is logged. An absent key is found so before the read: the read's
// error would be thrown and caught, which costs microseconds, and a date order
// of undated photos asks for a setting once per photo.
template <typename Read>
auto read_stored(SettingsStore &store, const std::string &path, bool secret, Read read)
    -> std::optional<decltype(read())> {
    if (!store.contains(path))
        return std::nullopt;
    try {
        return read();
    } catch (const Glib::Error &err) {
        // The store's lock is released between contains() and the read, so another thread may
        // remove the key meanwhile. That counts as absent and is not logged; a value of the wrong
        // form is.
        if (!is_absent(err))
            report_get_error(path, err, secret);
    }
    return std::nullopt;
}

// A stored 0 reads as the default.
template <typename Number> Number nonzero_or(const std::optional<Number> &value, Number def) {
    // With a default of 600, a stored 0 gives 600 and a stored 300 gives 300. A setting for which
    // 0 is a real choice therefore has to go through get_choice and set_choice.
    return value && *value != Number(0) ? *value : def;
}

} // namespace

// Booleans registered here have their default in one place and can be read by path alone through
// get_registered_bool. The other booleans carry their default in their own getter.
Config::Config() : store_(SettingsStore::create()), adapter_(GSettingsAdapter::get_instance()) {
    register_bool(COMMIT_METADATA, false);
    register_bool(AUTO_IMPORT, false);
    register_bool(USE_FILE_DATE_FOR_UNDATED, false);
    register_bool(SEARCH_BAR_VISIBLE, true);
}

// One shared instance, built on first use and never destroyed, so code that runs late in shutdown
// can still read settings.
Config *Config::get_instance() {
    static Config *instance = new Config();
    return instance;
}

void Config::register_bool(const std::string &path, bool def) {
    registered_bools_[path] = def;
}

bool Config::is_registered_bool(const std::string &path) const {
    return registered_bools_.count(path) != 0;
}

// Asking for a path that the constructor did not register is a programming error and aborts the
// program, even in a build where assert() is compiled out.
bool Config::get_registered_bool(const std::string &path) {
    if (G_UNLIKELY(!is_registered_bool(path)))
        g_assertion_message_expr(nullptr, __FILE__, __LINE__, G_STRFUNC, "is_registered_bool(path)");
    return get_bool(path, registered_bools_.at(path));
}

bool Config::get_bool(const std::string &path, bool def) {
    // A stored false is returned as false; unlike the number getters, only an absent or unreadable
    // key gives the default.
    return read_stored(*store_, path, false, [&] { return store_->get_bool(path); }).value_or(def);
}

int Config::get_int(const std::string &path, int def) {
    return nonzero_or(read_stored(*store_, path, false, [&] { return store_->get_int(path); }), def);
}

double Config::get_double(const std::string &path, double def) {
    return nonzero_or(read_stored(*store_, path, false, [&] { return store_->get_double(path); }), def);
}

// Has three outcomes: an absent or unreadable key gives def, a stored empty string gives none even
// when def has a value, and other text is returned as stored. Callers with a default must still be
// ready for none.
std::optional<std::string> Config::read_string(const std::string &path, const std::optional<std::string> &def,
                                               bool secret) {
    std::optional<std::string> value = read_stored(*store_, path, secret, [&] { return store_->get_string(path); });
    if (!value)
        return def;
    if (value->empty())
        return std::nullopt;
    return value;
}

std::optional<std::string> Config::get_string(const std::string &path, const std::optional<std::string> &def) {
    return read_string(path, def, false);
}

// The signal goes out after the value has been stored and the store's lock released, so a handler
// that reads the setting back gets the new value.
bool Config::set_bool(const std::string &path, bool value) {
    store_->set_bool(path, value);
    bool_changed_.emit(path, value);
    return true;
}

// Emits no signal, and neither does set_double; code that shows a numeric setting has to be told
// of a change in some other way.
bool Config::set_int(const std::string &path, int value) {
    store_->set_int(path, value);
    return true;
}

bool Config::set_double(const std::string &path, double value) {
    store_->set_double(path, value);
    return true;
}

bool Config::set_string(const std::string &path, const std::string &value) {
    store_->set_string(path, value);
    string_changed_.emit(path, value);
    return true;
}

// Turns the store's exception into a log line and false. A key that was already absent from the
// group still counts as success, since the store's own result is not looked at. No change signal
// is emitted.
bool Config::unset(const std::string &path) {
    try {
        store_->unset(path);
        return true;
    } catch (const Glib::Error &err) {
        report_get_error(path, err);
    }
    return false;
}

// ---- preferences/files ----

bool Config::get_commit_metadata_to_masters() {
    return get_registered_bool(COMMIT_METADATA);
}
bool Config::set_commit_metadata_to_masters(bool commit_metadata) {
    return set_bool(COMMIT_METADATA, commit_metadata);
}
bool Config::get_auto_import_from_library() {
    return get_registered_bool(AUTO_IMPORT);
}
bool Config::set_auto_import_from_library(bool auto_import) {
    return set_bool(AUTO_IMPORT, auto_import);
}
bool Config::get_use_file_date_for_undated() {
    return get_registered_bool(USE_FILE_DATE_FOR_UNDATED);
}
bool Config::set_use_file_date_for_undated(bool use_file_date) {
    return set_bool(USE_FILE_DATE_FOR_UNDATED, use_file_date);
}
bool Config::get_use_lowercase_filenames() {
    return get_bool(USE_LOWERCASE_FILENAMES, false);
}
bool Config::set_use_lowercase_filenames(bool use_lowercase) {
    return set_bool(USE_LOWERCASE_FILENAMES, use_lowercase);
}
std::optional<std::string> Config::get_import_dir() {
    return get_string(IMPORT_DIR, std::nullopt);
}
bool Config::set_import_dir(const std::string &import_dir) {
    return set_string(IMPORT_DIR, import_dir);
}
std::optional<std::string> Config::get_directory_pattern() {
    return get_string(DIRECTORY_PATTERN, std::nullopt);
}
bool Config::set_directory_pattern(const std::string &s) {
    return set_string(DIRECTORY_PATTERN, s);
}
bool Config::unset_directory_pattern() {
    return unset(DIRECTORY_PATTERN);
}
std::optional<std::string> Config::get_directory_pattern_custom() {
    // An absent key gives an empty string here, while a stored empty string gives none, so callers
    // have to treat the two alike.
    return get_string(DIRECTORY_PATTERN_CUSTOM, std::string());
}
bool Config::set_directory_pattern_custom(const std::string &s) {
    return set_string(DIRECTORY_PATTERN_CUSTOM, s);
}

const std::vector<std::string> &Config::get_blocked_folders() {
    // The writer never stores repeats, so the reader keeps whatever it finds.
    if (!blocked_folders_)
        blocked_folders_ = split_list(get_string(BLOCKED_FOLDERS, std::nullopt), '\n');
    // The reference points into the cache, and the next set_blocked_folders replaces its contents;
    // copy the list to keep it across a change.
    return *blocked_folders_;
}

// Stores the cleaned list one folder per line; GKeyFile escapes the line breaks, so the setting
// still takes a single line in the file. An empty list is stored as an empty string and reads back
// as no folders.
bool Config::set_blocked_folders(const std::vector<std::string> &folders) {
    std::vector<std::string> cleaned = clean_list(folders);
    if (!set_string(BLOCKED_FOLDERS, join(cleaned, '\n')))
        return false;
    // The cache is replaced before the filter's refresh signal, so that whatever re-checks photos
    // on that signal already gets the new list from get_blocked_folders.
    blocked_folders_ = std::move(cleaned);
    BlockedFoldersFilter::get_instance()->signal_refresh().emit();
    return true;
}

// Works on a copy of the cached list. Adding a folder that is already present changes nothing in
// the list, because clean_list drops the repeat, but the list is still saved and the refresh
// signal sent.
bool Config::add_blocked_folder(const std::string &path) {
    std::vector<std::string> folders = get_blocked_folders();
    folders.push_back(path);
    return set_blocked_folders(folders);
}

// Matches the exact text of the entry, so the path must be given as get_blocked_folders returns
// it; "/a/" does not remove "/a". An unknown path leaves the list as it was.
bool Config::remove_blocked_folder(const std::string &path) {
    std::vector<std::string> folders;
    for (const std::string &folder : get_blocked_folders()) {
        if (folder != path)
            folders.push_back(folder);
    }
    return set_blocked_folders(folders);
}

bool Config::is_file_blocked(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN_VAL(file, false);
    for (const std::string &path : get_blocked_folders()) {
        Glib::RefPtr<Gio::File> folder = Gio::File::create_for_path(path);
        // has_prefix compares whole path elements and is false for the folder itself, hence the
        // separate equal(). With "/a/b" blocked, "/a/b" and "/a/b/c.jpg" match, while "/a/bc.jpg"
        // does not.
        if (file->equal(folder) || file->has_prefix(folder))
            return true;
    }
    return false;
}

// ---- preferences/ui ----

bool Config::get_display_search_bar() {
    return get_registered_bool(SEARCH_BAR_VISIBLE);
}
bool Config::set_display_search_bar(bool display) {
    return set_bool(SEARCH_BAR_VISIBLE, display);
}
bool Config::get_display_basic_properties() {
    return get_bool(DISPLAY_BASIC_PROPERTIES, true);
}
bool Config::set_display_basic_properties(bool display) {
    return set_bool(DISPLAY_BASIC_PROPERTIES, display);
}
bool Config::get_display_extended_properties() {
    return get_bool(DISPLAY_EXTENDED_PROPERTIES, false);
}
bool Config::set_display_extended_properties(bool display) {
    return set_bool(DISPLAY_EXTENDED_PROPERTIES, display);
}
bool Config::get_display_ocr_panel() {
    return get_bool(DISPLAY_OCR_PANEL, false);
}
bool Config::set_display_ocr_panel(bool display) {
    return set_bool(DISPLAY_OCR_PANEL, display);
}
bool Config::get_display_photo_titles() {
    return get_bool(DISPLAY_PHOTO_TITLES, false);
}
bool Config::set_display_photo_titles(bool display) {
    return set_bool(DISPLAY_PHOTO_TITLES, display);
}
bool Config::get_display_photo_tags() {
    return get_bool(DISPLAY_PHOTO_TAGS, true);
}
bool Config::set_display_photo_tags(bool display) {
    return set_bool(DISPLAY_PHOTO_TAGS, display);
}
bool Config::get_display_photo_ratings() {
    return get_bool(DISPLAY_PHOTO_RATINGS, true);
}
bool Config::set_display_photo_ratings(bool display) {
    return set_bool(DISPLAY_PHOTO_RATINGS, display);
}
bool Config::get_show_sidebar() {
    return get_bool(SHOW_SIDEBAR, true);
}
bool Config::set_show_sidebar(bool show) {
    return set_bool(SHOW_SIDEBAR, show);
}
bool Config::get_show_bottom_bar() {
    return get_bool(SHOW_BOTTOM_BAR, true);
}
bool Config::set_show_bottom_bar(bool show) {
    return set_bool(SHOW_BOTTOM_BAR, show);
}

// Drops repeats on reading as well as on writing, so an item listed twice in the file appears
// once, at its first position.
std::vector<std::string> Config::get_sidebar_order() {
    std::vector<std::string> order;
    for (std::string &item : split_list(get_string(SIDEBAR_ORDER, std::nullopt), ';')) {
        if (std::find(order.begin(), order.end(), item) == order.end())
            order.push_back(std::move(item));
    }
    return order;
}
bool Config::set_sidebar_order(const std::vector<std::string> &order) {
    return set_string(SIDEBAR_ORDER, join(clean_list(order), ';'));
}
// Returned as a set because only membership matters here. An absent or empty setting gives an
// empty set, so nothing is hidden.
std::set<std::string> Config::get_sidebar_hidden() {
    std::vector<std::string> items = split_list(get_string(SIDEBAR_HIDDEN, std::nullopt), ';');
    return std::set<std::string>(items.begin(), items.end());
}
bool Config::set_sidebar_hidden(const std::set<std::string> &hidden) {
    // clean_list is still needed for a set: "a" and " a" are different members but become the same
    // item once stripped.
    return set_string(SIDEBAR_HIDDEN, join(clean_list({hidden.begin(), hidden.end()}), ';'));
}

bool Config::get_events_sort_ascending() {
    return get_bool(EVENTS_SORT_ASCENDING, false);
}
bool Config::set_events_sort_ascending(bool ascending) {
    return set_bool(EVENTS_SORT_ASCENDING, ascending);
}
bool Config::get_show_face_boxes() {
    return get_bool(SHOW_FACE_BOXES, false);
}
bool Config::set_show_face_boxes(bool show) {
    return set_bool(SHOW_FACE_BOXES, show);
}
bool Config::get_albums_show_multiple_images() {
    return get_bool(ALBUMS_SHOW_MULTIPLE_IMAGES, true);
}
bool Config::set_albums_show_multiple_images(bool show) {
    return set_bool(ALBUMS_SHOW_MULTIPLE_IMAGES, show);
}

// An absent or stored 0 becomes the default 2 before clamping, so it does not end up at the lower
// bound. Other values are limited to 1 to 4: a stored 9 gives 4 and a stored -3 gives 1.
void Config::get_library_photos_sort(bool &sort_order, int &sort_by) {
    sort_order = get_bool(LIBRARY_PHOTOS_SORT_ASCENDING, false);
    sort_by = std::clamp(get_int(LIBRARY_PHOTOS_SORT_BY, 2), SORT_BY_MIN, SORT_BY_MAX);
}
bool Config::set_library_photos_sort(bool sort_order, int sort_by) {
    return set_bool(LIBRARY_PHOTOS_SORT_ASCENDING, sort_order) && set_int(LIBRARY_PHOTOS_SORT_BY, sort_by);
}
void Config::get_event_photos_sort(bool &sort_order, int &sort_by) {
    // Events default to ascending order, whereas the library defaults to descending.
    sort_order = get_bool(EVENT_PHOTOS_SORT_ASCENDING, true);
    sort_by = std::clamp(get_int(EVENT_PHOTOS_SORT_BY, 2), SORT_BY_MIN, SORT_BY_MAX);
}
bool Config::set_event_photos_sort(bool sort_order, int sort_by) {
    return set_bool(EVENT_PHOTOS_SORT_ASCENDING, sort_order) && set_int(EVENT_PHOTOS_SORT_BY, sort_by);
}

bool Config::get_24_hr_time() {
    // Until the user has made a choice, the answer follows the system's clock format. The system
    // is asked on every call, even when a stored value then wins.
    return get_bool(TWENTYFOUR_HR_TIME, is_twentyfour_hr_time_system());
}
bool Config::set_24_hr_time(bool twentyfour_hr_time) {
    return set_bool(TWENTYFOUR_HR_TIME, twentyfour_hr_time);
}
bool Config::get_keep_relativity() {
    return get_bool(KEEP_RELATIVITY, true);
}
bool Config::set_keep_relativity(bool keep_relativity) {
    return set_bool(KEEP_RELATIVITY, keep_relativity);
}
bool Config::get_modify_originals() {
    return get_bool(MODIFY_ORIGINALS, false);
}
bool Config::set_modify_originals(bool modify_originals) {
    return set_bool(MODIFY_ORIGINALS, modify_originals);
}
bool Config::get_show_welcome_dialog() {
    return get_bool(SHOW_WELCOME_DIALOG, true);
}
bool Config::set_show_welcome_dialog(bool show) {
    return set_bool(SHOW_WELCOME_DIALOG, show);
}

int Config::get_photo_thumbnail_scale() {
    // Limiting on reading also covers a value saved when other bounds were in force, or edited by
    // hand.
    return std::clamp(get_int(PHOTO_THUMBNAIL_SCALE, Thumbnail::DEFAULT_SCALE), Thumbnail::MIN_SCALE,
                      Thumbnail::MAX_SCALE);
}
bool Config::set_photo_thumbnail_scale(int scale) {
    return set_int(PHOTO_THUMBNAIL_SCALE, scale);
}

// ---- colours ----

void Config::get_colors() {
    std::optional<std::string> text = get_string(BACKGROUND_COLOR, std::string(DEFAULT_BG_COLOR));
    // Text is missing when the stored value is empty, and parsing may fail on a hand-edited one;
    // both fall back to the default. bg_color_ therefore always ends up non-empty, which the
    // getters take as the sign that the colours are loaded.
    if (!text || !is_color_parsable(*text))
        text = DEFAULT_BG_COLOR;
    bg_color_ = *text;
    set_text_colors(parse_color(bg_color_));
}

void Config::set_text_colors(const Gdk::Color &bg_color) {
    // A light background takes dark text, a dark one light text.
    if (bg_color.get_red() > 40000) {
        selected_color_ = "#0AD";
        unselected_color_ = "#000";
        unfocused_selected_color_ = "#6fc4dd";
        border_color_ = "#666";
    } else {
        selected_color_ = "#2DF";
        unselected_color_ = "#FFF";
        unfocused_selected_color_ = "#99efff";
        border_color_ = "#AAA";
    }
}

// The colours are loaded on first use, with an empty string meaning "not loaded yet". One
// get_colors call fills all five, so whichever colour getter runs first does the work for the
// others.
Gdk::Color Config::get_bg_color() {
    if (bg_color_.empty())
        get_colors();
    return parse_color(bg_color_);
}

Gdk::Color Config::get_selected_color(bool focused) {
    if (focused) {
        if (selected_color_.empty())
            get_colors();
        return parse_color(selected_color_);
    }
    if (unfocused_selected_color_.empty())
        get_colors();
    return parse_color(unfocused_selected_color_);
}

Gdk::Color Config::get_unselected_color() {
    if (unselected_color_.empty())
        get_colors();
    return parse_color(unselected_color_);
}

Gdk::Color Config::get_border_color() {
    if (border_color_.empty())
        get_colors();
    return parse_color(border_color_);
}

// Changes the colours in memory only and tells listeners, which allows a colour to be tried out
// without saving the settings on each step. It lasts beyond this run only once commit_bg_color is
// called.
void Config::set_bg_color(const Gdk::Color &color) {
    bg_color_ = color.to_string();
    set_text_colors(color);
    colors_changed_.emit();
}

bool Config::commit_bg_color() {
    // Without this, a commit before any colour had been read would store an empty string in place
    // of the colour in use.
    if (bg_color_.empty())
        get_colors();
    return set_string(BACKGROUND_COLOR, bg_color_);
}

// ---- preferences/window ----

void Config::get_window_state(const char *maximize_key, const char *width_key, const char *height_key, bool &maximize,
                              Dimensions &dimensions) {
    maximize = get_bool(maximize_key, false);
    // A stored width or height of 0 also gives the default, so a window cannot be restored with a
    // zero size.
    dimensions = Dimensions(get_int(width_key, 1024), get_int(height_key, 768));
}

bool Config::set_window_state(const char *maximize_key, const char *width_key, const char *height_key, bool maximize,
                              const Dimensions &dimensions) {
    // The chain stops at the first setter that returns false. Each step is a separate save of the
    // settings file, not one combined write.
    return set_bool(maximize_key, maximize) && set_int(width_key, dimensions.width) &&
           set_int(height_key, dimensions.height);
}

void Config::get_library_window_state(bool &maximize, Dimensions &dimensions) {
    get_window_state(LIBRARY_MAXIMIZE, LIBRARY_WIDTH, LIBRARY_HEIGHT, maximize, dimensions);
}
bool Config::set_library_window_state(bool maximize, const Dimensions &dimensions) {
    return set_window_state(LIBRARY_MAXIMIZE, LIBRARY_WIDTH, LIBRARY_HEIGHT, maximize, dimensions);
}
void Config::get_direct_window_state(bool &maximize, Dimensions &dimensions) {
    get_window_state(DIRECT_MAXIMIZE, DIRECT_WIDTH, DIRECT_HEIGHT, maximize, dimensions);
}
bool Config::set_direct_window_state(bool maximize, const Dimensions &dimensions) {
    return set_window_state(DIRECT_MAXIMIZE, DIRECT_WIDTH, DIRECT_HEIGHT, maximize, dimensions);
}

int Config::get_sidebar_position() {
    // The lower bound doubles as the default, so a pane that was never moved starts at 180.
    return std::clamp(get_int(PANE_POSITION, SIDEBAR_MIN_POSITION), SIDEBAR_MIN_POSITION, SIDEBAR_MAX_POSITION);
}
bool Config::set_sidebar_position(int position) {
    return set_int(PANE_POSITION, position);
}

// ---- slideshow ----

double Config::get_slideshow_delay() {
    // A stored 0 gives the default 3.0 and not the minimum, since get_double treats 0 as unset. A
    // stored 0.5 becomes 1.0 and a stored 45 becomes 30.0.
    return std::clamp(get_double(SLIDESHOW_DELAY, 3.0), SLIDESHOW_DELAY_MIN, SLIDESHOW_DELAY_MAX);
}
bool Config::set_slideshow_delay(double delay) {
    return set_double(SLIDESHOW_DELAY, delay);
}
double Config::get_slideshow_transition_delay() {
    // The same order applies here: 0 gives 0.3, while 0.05 is raised to 0.1 and 2.0 is lowered to
    // 1.0.
    return std::clamp(get_double(SLIDESHOW_TRANSITION_DELAY, 0.3), SLIDESHOW_TRANSITION_DELAY_MIN,
                      SLIDESHOW_TRANSITION_DELAY_MAX);
}
bool Config::set_slideshow_transition_delay(double delay) {
    return set_double(SLIDESHOW_TRANSITION_DELAY, delay);
}
std::optional<std::string> Config::get_slideshow_transition_effect_id() {
    return get_string(SLIDESHOW_TRANSITION_NAME, std::string("org.mivo.orvantello.transitions.null"));
}
bool Config::set_slideshow_transition_effect_id(const std::string &id) {
    return set_string(SLIDESHOW_TRANSITION_NAME, id);
}

// ---- search ----

std::optional<std::string> Config::get_content_search_sensitivity() {
    return get_string(CONTENT_SEARCH_SENSITIVITY, std::string("balanced"));
}
bool Config::set_content_search_sensitivity(const std::string &sensitivity) {
    bool written = set_string(CONTENT_SEARCH_SENSITIVITY, sensitivity);
    string_changed_.emit(CONTENT_SEARCH_SENSITIVITY, sensitivity);
    return written;
}
bool Config::get_content_search_show_hidden_categories() {
    return get_bool(CONTENT_SEARCH_SHOW_HIDDEN, false);
}
bool Config::set_content_search_show_hidden_categories(bool show) {
    return set_bool(CONTENT_SEARCH_SHOW_HIDDEN, show);
}
bool Config::get_content_search_category_hidden(const std::string &label_id) {
    // Each label has its own key, and a label that was never stored counts as visible. For the id
    // "cat" the key ends in "search/categories/cat/hidden".
    return get_bool(printf_path(CONTENT_SEARCH_CATEGORY_HIDDEN, label_id), false);
}
bool Config::set_content_search_category_hidden(const std::string &label_id, bool hidden) {
    return set_bool(printf_path(CONTENT_SEARCH_CATEGORY_HIDDEN, label_id), hidden);
}

// ---- editing ----

std::string Config::get_external_app(const char *key, const std::vector<std::string> &mime_types,
                                     const char *preferred_app) {
    std::optional<std::string> app = get_string(key, std::string());
    // Both an absent key, which gives the empty default, and a stored empty string, which gives
    // none, lead to the search for a desktop application. Storing an empty command thus returns
    // the choice to the system.
    if (app && !app->empty())
        return *app;
    Glib::RefPtr<Gio::AppInfo> found = DesktopIntegration::get_default_app_for_mime_types(mime_types, {preferred_app});
    // The command found is not stored, so later calls search again and follow changes in the
    // desktop's defaults. The result is an empty string when no application is found.
    return found ? DesktopIntegration::get_app_open_command(found) : std::string();
}

std::string Config::get_external_photo_app() {
    return get_external_app(EXTERNAL_PHOTO_EDITOR, photo_file_format::get_editable_mime_types(), "GIMP");
}
bool Config::set_external_photo_app(const std::string &external_photo_app) {
    bool written = set_string(EXTERNAL_PHOTO_EDITOR, external_photo_app);
    // Emitted after the store, so that a listener reading the command back gets the new one. The
    // signal carries no argument and is shared with the raw editor, so listeners have to ask for
    // whichever command they use.
    external_app_changed_.emit();
    return written;
}
std::string Config::get_external_raw_app() {
    return get_external_app(EXTERNAL_RAW_EDITOR, photo_file_format::get_mime_types(PhotoFileFormat::RAW), "UFRaw");
}
bool Config::set_external_raw_app(const std::string &external_raw_app) {
    bool written = set_string(EXTERNAL_RAW_EDITOR, external_raw_app);
    external_app_changed_.emit();
    return written;
}

// ---- printing ----

// A choice can be 0, which would read as the default: it is stored one above its value.
int Config::get_choice(const char *key, int def) {
    // Choice 0 is stored as 1 and read back as 1 - 1 = 0. For an absent key with default 1,
    // get_int is given 2 and returns it, and the result is 2 - 1 = 1. Both directions must keep
    // the same shift, or saved choices move by one.
    return get_int(key, def + 1) - 1;
}
bool Config::set_choice(const char *key, int choice) {
    return set_int(key, choice + 1);
}

int Config::get_printing_content_layout() {
    return get_choice(PRINTING_CONTENT_LAYOUT, 0);
}
bool Config::set_printing_content_layout(int layout_code) {
    return set_choice(PRINTING_CONTENT_LAYOUT, layout_code);
}
int Config::get_printing_content_ppi() {
    // Not a choice, so it is stored without a shift: 0 has no meaning as a resolution and reads as
    // 600.
    return get_int(PRINTING_CONTENT_PPI, 600);
}
bool Config::set_printing_content_ppi(int content_ppi) {
    return set_int(PRINTING_CONTENT_PPI, content_ppi);
}
double Config::get_printing_content_width() {
    return get_double(PRINTING_CONTENT_WIDTH, 7.0);
}
bool Config::set_printing_content_width(double content_width) {
    return set_double(PRINTING_CONTENT_WIDTH, content_width);
}
double Config::get_printing_content_height() {
    return get_double(PRINTING_CONTENT_HEIGHT, 5.0);
}
bool Config::set_printing_content_height(double content_height) {
    return set_double(PRINTING_CONTENT_HEIGHT, content_height);
}
int Config::get_printing_content_units() {
    return get_choice(PRINTING_CONTENT_UNITS, 0);
}
bool Config::set_printing_content_units(int units_code) {
    return set_choice(PRINTING_CONTENT_UNITS, units_code);
}
int Config::get_printing_size_selection() {
    return get_choice(PRINTING_SIZE_SELECTION, 0);
}
bool Config::set_printing_size_selection(int size_code) {
    return set_choice(PRINTING_SIZE_SELECTION, size_code);
}
int Config::get_image_per_page_selection() {
    return get_choice(PRINTING_IMAGE_PER_PAGE, 0);
}
bool Config::set_image_per_page_selection(int image_per_page) {
    return set_choice(PRINTING_IMAGE_PER_PAGE, image_per_page);
}
bool Config::get_printing_match_aspect_ratio() {
    return get_bool(PRINTING_MATCH_ASPECT_RATIO, true);
}
bool Config::set_printing_match_aspect_ratio(bool match_aspect_ratio) {
    return set_bool(PRINTING_MATCH_ASPECT_RATIO, match_aspect_ratio);
}
bool Config::get_printing_print_titles() {
    return get_bool(PRINTING_PRINT_TITLES, true);
}
bool Config::set_printing_print_titles(bool print_titles) {
    return set_bool(PRINTING_PRINT_TITLES, print_titles);
}
std::optional<std::string> Config::get_printing_print_titles_font() {
    return get_string(PRINTING_PRINT_TITLES_FONT, std::string("Sans Bold 12"));
}
bool Config::set_printing_print_titles_font(const std::string &font_name) {
    return set_string(PRINTING_PRINT_TITLES_FONT, font_name);
}

// ---- sharing ----

std::optional<std::string> Config::get_flickr_auth_token() {
    // Read with the secret flag, so that a value GLib cannot decode is logged without GLib's
    // message, which may quote it.
    return read_string(FLICKR_AUTH_TOKEN, std::nullopt, true);
}
bool Config::set_flickr_auth_token(const std::string &token) {
    return set_string(FLICKR_AUTH_TOKEN, token);
}
bool Config::clear_flickr_auth_token() {
    // Stores an empty string instead of removing the key. read_string turns that into none, so the
    // getter answers as if no token had ever been saved, and string_changed_ is emitted as for any
    // other change.
    return set_string(FLICKR_AUTH_TOKEN, "");
}
std::optional<std::string> Config::get_flickr_username() {
    return get_string(FLICKR_USERNAME, std::nullopt);
}
bool Config::set_flickr_username(const std::string &username) {
    return set_string(FLICKR_USERNAME, username);
}
bool Config::clear_flickr_username() {
    return set_string(FLICKR_USERNAME, "");
}
int Config::get_flickr_default_size() {
    // The default is choice 1, not 0; get_choice shifts it together with the stored values.
    return get_choice(FLICKR_DEFAULT_SIZE, 1);
}
bool Config::set_flickr_default_size(int size) {
    return set_choice(FLICKR_DEFAULT_SIZE, size);
}
int Config::get_flickr_visibility() {
    return get_choice(FLICKR_VISIBILITY, 0);
}
bool Config::set_flickr_visibility(int visibility) {
    return set_choice(FLICKR_VISIBILITY, visibility);
}
int Config::get_picasa_default_size() {
    return get_choice(PICASA_DEFAULT_SIZE, 2);
}
bool Config::set_picasa_default_size(int size) {
    return set_choice(PICASA_DEFAULT_SIZE, size);
}
std::optional<std::string> Config::get_last_used_service() {
    return get_string(LAST_USED_SERVICE, std::nullopt);
}
bool Config::set_last_used_service(const std::string &service_name) {
    return set_string(LAST_USED_SERVICE, service_name);
}

// ---- video, people ----

int Config::get_video_interpreter_state_cookie() {
    // -1 means that no cookie is stored. A stored 0 also reads as -1, because get_int treats 0 as
    // unset.
    return get_int(VIDEO_INTERPRETER_STATE_COOKIE, -1);
}
bool Config::set_video_interpreter_state_cookie(int state_cookie) {
    return set_int(VIDEO_INTERPRETER_STATE_COOKIE, state_cookie);
}
bool Config::get_people_show_hidden() {
    return get_bool(PEOPLE_SHOW_HIDDEN, false);
}
bool Config::set_people_show_hidden(bool show) {
    return set_bool(PEOPLE_SHOW_HIDDEN, show);
}

// ---- plug-ins ----

std::optional<std::string> Config::clean_plugin_id(const std::string &id) {
    std::string cleaned = id;
    // A slash would split the id into two segments, so " a/b " becomes "a_b". This runs before the
    // blank check, so the id "/" gives "_" and is not taken as blank.
    std::replace(cleaned.begin(), cleaned.end(), '/', '_');
    cleaned = strip(cleaned);
    if (cleaned.empty())
        return std::nullopt;
    return cleaned;
}

// Builds "/apps/orvantello/domain/id/key": the domain "d", id "a/b" and key "k" give
// "/apps/orvantello/d/a_b/k". Only the id is cleaned; domain and key go in as given. All blank ids
// share the segment "default".
std::string Config::make_plugin_path(const std::string &domain, const std::string &id, const std::string &key) {
    std::optional<std::string> cleaned = clean_plugin_id(id);
    gchar *path = g_strdup_printf("%s/%s/%s/%s", PLUGIN_ROOT, domain.c_str(), cleaned ? cleaned->c_str() : "default",
                                  key.c_str());
    std::string result = path;
    g_free(path);
    return result;
}

namespace {
// The enabled flag's path; a blank id takes the same "default" segment as the
// other plug-in keys.
std::string plugin_enabled_path(const std::string &id) {
    std::optional<std::string> cleaned = Config::clean_plugin_id(id);
    return printf_path(PLUGIN_ENABLED, cleaned ? *cleaned : "default");
}
} // namespace

bool Config::is_plugin_enabled(const std::string &id, bool def) {
    // The caller supplies the default, so whether a plug-in starts enabled is decided at the call
    // and not stored until set_plugin_enabled is used.
    return get_bool(plugin_enabled_path(id), def);
}
bool Config::set_plugin_enabled(const std::string &id, bool enabled) {
    return set_bool(plugin_enabled_path(id), enabled);
}
bool Config::get_plugin_bool(const std::string &domain, const std::string &id, const std::string &key, bool def) {
    return get_bool(make_plugin_path(domain, id, key), def);
}
bool Config::set_plugin_bool(const std::string &domain, const std::string &id, const std::string &key, bool value) {
    return set_bool(make_plugin_path(domain, id, key), value);
}
int Config::get_plugin_int(const std::string &domain, const std::string &id, const std::string &key, int def) {
    // Follows the rule for numbers: a plug-in that stores 0 gets its default back, so it needs a
    // shift of its own when 0 is a real value.
    return get_int(make_plugin_path(domain, id, key), def);
}
bool Config::set_plugin_int(const std::string &domain, const std::string &id, const std::string &key, int value) {
    return set_int(make_plugin_path(domain, id, key), value);
}
double Config::get_plugin_double(const std::string &domain, const std::string &id, const std::string &key, double def) {
    return get_double(make_plugin_path(domain, id, key), def);
}
bool Config::set_plugin_double(const std::string &domain, const std::string &id, const std::string &key, double value) {
    return set_double(make_plugin_path(domain, id, key), value);
}
std::optional<std::string> Config::get_plugin_string(const std::string &domain, const std::string &id,
                                                     const std::string &key, const std::optional<std::string> &def) {
    return get_string(make_plugin_path(domain, id, key), def);
}
bool Config::set_plugin_string(const std::string &domain, const std::string &id, const std::string &key,
                               const std::string &value) {
    return set_string(make_plugin_path(domain, id, key), value);
}
bool Config::unset_plugin_key(const std::string &domain, const std::string &id, const std::string &key) {
    // After this the plug-in's getters return the caller's default again, which storing an empty
    // string would not achieve for text.
    return unset(make_plugin_path(domain, id, key));
}

// ---- the desktop background ----

std::optional<std::string> Config::get_background() {
    try {
        // A missing key gives false and a quiet none. A missing schema throws from the same call
        // and is caught below, as on a desktop that does not install this schema.
        if (!adapter_->does_schema_have_key(GSettingsAdapter::DESKTOP_BACKGROUND_SCHEMA_NAME,
                                            GSettingsAdapter::DESKTOP_BACKGROUND_URI_KEY_NAME))
            return std::nullopt;
        const std::string uri = adapter_->get_string(GSettingsAdapter::DESKTOP_BACKGROUND_SCHEMA_NAME,
                                                     GSettingsAdapter::DESKTOP_BACKGROUND_URI_KEY_NAME);
        // Other schemes have no local path to return. The check also covers an empty setting.
        if (!g_str_has_prefix(uri.c_str(), "file://"))
            return std::nullopt;
        // The key holds a URI: spaces, "#", "%" and non-ASCII names arrive escaped.
        gchar *path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
        if (path == nullptr)
            return std::nullopt;
        std::string result = path;
        g_free(path);
        return result;
    } catch (const ConfigurationError &err) {
        LOG_DEBUG("couldn't get desktop background URI via GSettings: %s.", err.what().c_str());
    }
    return std::nullopt;
}

// The name must be an absolute path, since GLib refuses to make a URI from a relative one; that
// case is logged and returns false. Escaping done here is undone by get_background.
bool Config::set_background(const std::string &filename) {
    GError *error = nullptr;
    gchar *uri = g_filename_to_uri(filename.c_str(), nullptr, &error);
    if (uri == nullptr) {
        LOG_WARNING("couldn't set desktop background URI via GSettings: %s.", error->message);
        g_error_free(error);
        return false;
    }
    const std::string picture_uri = uri;
    // The URI is copied into a std::string and freed before the try block, so an exception from
    // the adapter cannot leak it.
    g_free(uri);
    try {
        adapter_->set_string(GSettingsAdapter::DESKTOP_BACKGROUND_SCHEMA_NAME,
                             GSettingsAdapter::DESKTOP_BACKGROUND_URI_KEY_NAME, picture_uri);
        // The picture is written before the mode. A missing schema, a missing key or a locked key
        // throws a ConfigurationError from either call, and the handler below turns it into false.
        adapter_->set_string(GSettingsAdapter::DESKTOP_BACKGROUND_SCHEMA_NAME,
                             GSettingsAdapter::DESKTOP_BACKGROUND_MODE_KEY_NAME, "zoom");
    } catch (const ConfigurationError &err) {
        LOG_WARNING("couldn't set desktop background URI via GSettings: %s.", err.what().c_str());
        return false;
    }
    return true;
}
