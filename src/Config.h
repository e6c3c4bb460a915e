// The program's settings: the key file "settings.ini" that holds them
// (SettingsStore), the desktop's own settings schemas that the program reads
// and writes a few keys of (GSettingsAdapter), and Config, the typed getter and
// setter of every setting with its key, default and rules.
#pragma once

#include <gdkmm/color.h>
#include <giomm/file.h>
#include <glib.h>
#include <sigc++/sigc++.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Dimensions.h"

#include "util/Error.h"

ORV_ERROR_DOMAIN(ConfigurationError, "configuration-error-quark", SCHEMA_NOT_AVAILABLE, KEY_NOT_WRITEABLE,
                 KEY_NOT_AVAILABLE);

// The settings file, "orvantello/settings.ini" under the user's configuration
// folder, one group "orvantello" whose keys are full paths such as
// "/apps/orvantello/preferences/ui/show_sidebar". Read once when the store is made
// and written back whole after every change. Safe to use from any thread.
class SettingsStore {
public:
    static std::shared_ptr<SettingsStore> create();
    ~SettingsStore();
    // The settings file's path (the backups carry the same file).
    static std::string get_path();
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    // Whether the key exists; a key-file error (no group yet) is logged and gives false.
    bool has(const std::string &path);
    // Whether the key exists, without a word when the file has no group yet.
    bool contains(const std::string &path);
    // The stored value; a missing key or a value of another type throws the key
    // file's error (Glib::KeyFileError).
    bool get_bool(const std::string &path);
    int get_int(const std::string &path);
    double get_double(const std::string &path);
    std::string get_string(const std::string &path);
    // Store the value, then save the file.
    void set_bool(const std::string &path, bool value);
    void set_int(const std::string &path, int value);
    void set_double(const std::string &path, double value);
    void set_string(const std::string &path, const std::string &value);
    // Removes the key and saves: true; false when it did not exist. A key-file
    // error is thrown and nothing is saved.
    bool unset(const std::string &path);
    // Removes the key `path` and every key below "path/", then saves once.
    void recursive_unset(const std::string &path);
    // The store has no folders of keys.
    bool dir_exists(const std::string &path);

private:
    SettingsStore();
    // The key's value as the key file's reader gives it; its error is thrown.
    template <typename Value>
    Value read_key(const std::string &path, Value (*read)(GKeyFile *, const gchar *, const gchar *, GError **));
    // Stores the value with the key file's writer, then saves the file.
    template <typename Value>
    void write_key(const std::string &path, void (*write)(GKeyFile *, const gchar *, const gchar *, Value),
                   Value value);
    // Writes the whole key file; a failure is logged and the values stay in memory.
    void persist();

    std::recursive_mutex lock_;
    GKeyFile *key_file_;
    std::string path_;
};

// String keys of the desktop's settings schemas (the desktop background). A
// schema or key that is not installed is an error, never a failure of GLib.
// Used from the main thread only.
class GSettingsAdapter {
public:
    static constexpr const char DESKTOP_BACKGROUND_SCHEMA_NAME[] = "org.gnome.desktop.background";
    static constexpr const char DESKTOP_BACKGROUND_URI_KEY_NAME[] = "picture-uri";
    static constexpr const char DESKTOP_BACKGROUND_MODE_KEY_NAME[] = "picture-options";

    // The adapter, made on first use with the list of installed schemas.
    static GSettingsAdapter *get_instance();

    bool is_schema_available(const std::string &schema_name) const;
    // Throws ConfigurationError SCHEMA_NOT_AVAILABLE for a schema not installed.
    bool does_schema_have_key(const std::string &schema, const std::string &key) const;
    // Throws SCHEMA_NOT_AVAILABLE or KEY_NOT_AVAILABLE.
    std::string get_string(const std::string &schema, const std::string &key) const;
    // Throws SCHEMA_NOT_AVAILABLE, KEY_NOT_AVAILABLE, or KEY_NOT_WRITEABLE when
    // the settings backend refuses the write.
    void set_string(const std::string &schema, const std::string &key, const std::string &value);

private:
    GSettingsAdapter();
    void require_schema(const std::string &schema) const;
    // Throws SCHEMA_NOT_AVAILABLE, or KEY_NOT_AVAILABLE for a key the schema lacks.
    void require_key(const std::string &schema, const std::string &key) const;

    std::set<std::string> schemas_;
};

// The program's one access point to its settings. Every getter reads the key
// file (nothing is cached but the colours and the blocked folders), so a value
// written is seen at once; a key that is absent reads as its default.
//
// Rules of the typed reads: a stored 0 (or 0.0) reads as the default, so
// settings whose value can be 0 are stored one above it; a stored empty string
// reads as absent; a value of the wrong type is logged and gives the default.
//
// Setters, the colours, the blocked folders and the signals belong to the main
// thread; getters that only read the store may be called from any thread.
class Config {
public:
    // The one instance, made on first call; it lives until the process ends.
    static Config *get_instance();
    Config(const Config &) = delete;
    Config &operator=(const Config &) = delete;

    // ---- typed access by key path ----
    bool get_bool(const std::string &path, bool def);
    int get_int(const std::string &path, int def);
    double get_double(const std::string &path, double def);
    std::optional<std::string> get_string(const std::string &path, const std::optional<std::string> &def);
    // Write through the store (which saves at once) and return true; the bool
    // and string forms then emit their signal.
    bool set_bool(const std::string &path, bool value);
    bool set_int(const std::string &path, int value);
    bool set_double(const std::string &path, double value);
    bool set_string(const std::string &path, const std::string &value);
    // Removes the key; false (and logged) when the store fails.
    bool unset(const std::string &path);
    // A boolean registered with its default at creation; any other path is a
    // programming error that stops the program.
    bool get_registered_bool(const std::string &path);

    // ---- preferences/files ----
    bool get_commit_metadata_to_masters();
    bool set_commit_metadata_to_masters(bool commit_metadata);
    bool get_auto_import_from_library();
    bool set_auto_import_from_library(bool auto_import);
    bool get_use_file_date_for_undated();
    bool set_use_file_date_for_undated(bool use_file_date);
    bool get_use_lowercase_filenames();
    bool set_use_lowercase_filenames(bool use_lowercase);
    std::optional<std::string> get_import_dir();
    bool set_import_dir(const std::string &import_dir);
    std::optional<std::string> get_directory_pattern();
    bool set_directory_pattern(const std::string &s);
    bool unset_directory_pattern();
    std::optional<std::string> get_directory_pattern_custom();
    bool set_directory_pattern_custom(const std::string &s);

    // The blocked folders (full paths). The list is cached; callers must not keep
    // the reference across a change.
    const std::vector<std::string> &get_blocked_folders();
    // Stores the list cleaned (blanks stripped, empty items and repeats
    // dropped) and, when that worked, asks every view collection to filter again.
    bool set_blocked_folders(const std::vector<std::string> &folders);
    bool add_blocked_folder(const std::string &path);
    bool remove_blocked_folder(const std::string &path);
    // True when the file is a blocked folder or lies anywhere beneath one (by
    // whole path components: /a blocks /a/b but not /ab).
    bool is_file_blocked(const Glib::RefPtr<Gio::File> &file);

    // ---- preferences/ui ----
    bool get_display_search_bar();
    bool set_display_search_bar(bool display);
    bool get_display_basic_properties();
    bool set_display_basic_properties(bool display);
    bool get_display_extended_properties();
    bool set_display_extended_properties(bool display);
    bool get_display_ocr_panel();
    bool set_display_ocr_panel(bool display);
    bool get_display_photo_titles();
    bool set_display_photo_titles(bool display);
    bool get_display_photo_tags();
    bool set_display_photo_tags(bool display);
    bool get_display_photo_ratings();
    bool set_display_photo_ratings(bool display);
    bool get_show_sidebar();
    bool set_show_sidebar(bool show);
    bool get_show_bottom_bar();
    bool set_show_bottom_bar(bool show);
    // Section keys in order, without blanks, empty items or repeats.
    std::vector<std::string> get_sidebar_order();
    bool set_sidebar_order(const std::vector<std::string> &order);
    std::set<std::string> get_sidebar_hidden();
    bool set_sidebar_hidden(const std::set<std::string> &hidden);
    bool get_events_sort_ascending();
    bool set_events_sort_ascending(bool ascending);
    bool get_show_face_boxes();
    bool set_show_face_boxes(bool show);
    bool get_albums_show_multiple_images();
    bool set_albums_show_multiple_images(bool show);
    // The sort key is clamped to 1..4 on reading.
    void get_library_photos_sort(bool &sort_order, int &sort_by);
    bool set_library_photos_sort(bool sort_order, int sort_by);
    void get_event_photos_sort(bool &sort_order, int &sort_by);
    bool set_event_photos_sort(bool sort_order, int sort_by);
    // Defaults to the clock format of the user's locale.
    bool get_24_hr_time();
    bool set_24_hr_time(bool twentyfour_hr_time);
    bool get_keep_relativity();
    bool set_keep_relativity(bool keep_relativity);
    bool get_modify_originals();
    bool set_modify_originals(bool modify_originals);
    bool get_show_welcome_dialog();
    bool set_show_welcome_dialog(bool show);
    // Clamped to the smallest and largest thumbnail scales on reading.
    int get_photo_thumbnail_scale();
    bool set_photo_thumbnail_scale(int scale);

    // Colours of the grid: the background ("#444" unless the setting names a
    // colour) and the text colours that go with a light or a dark background.
    Gdk::Color get_bg_color();
    Gdk::Color get_selected_color(bool focused = true);
    Gdk::Color get_unselected_color();
    Gdk::Color get_border_color();
    // Takes the colour for this run and emits colors-changed; nothing is stored
    // until commit_bg_color().
    void set_bg_color(const Gdk::Color &color);
    bool commit_bg_color();

    // ---- preferences/window ----
    void get_library_window_state(bool &maximize, Dimensions &dimensions);
    // Writes the flag, then the width, then the height, each only after the
    // one before succeeded.
    bool set_library_window_state(bool maximize, const Dimensions &dimensions);
    void get_direct_window_state(bool &maximize, Dimensions &dimensions);
    bool set_direct_window_state(bool maximize, const Dimensions &dimensions);
    // Clamped to 180..1000 on reading.
    int get_sidebar_position();
    bool set_sidebar_position(int position);

    // ---- preferences/slideshow, slideshow_transition ----
    // Seconds, clamped to 1.0..30.0 on reading.
    double get_slideshow_delay();
    bool set_slideshow_delay(double delay);
    // Seconds, clamped to 0.1..1.0 on reading.
    double get_slideshow_transition_delay();
    bool set_slideshow_transition_delay(double delay);
    std::optional<std::string> get_slideshow_transition_effect_id();
    bool set_slideshow_transition_effect_id(const std::string &id);

    // ---- preferences/search ----
    std::optional<std::string> get_content_search_sensitivity();
    // Emits string-changed twice.
    bool set_content_search_sensitivity(const std::string &sensitivity);
    bool get_content_search_show_hidden_categories();
    bool set_content_search_show_hidden_categories(bool show);
    bool get_content_search_category_hidden(const std::string &label_id);
    bool set_content_search_category_hidden(const std::string &label_id, bool hidden);

    // ---- preferences/editing ----
    // The configured editor's command, or else the command of the desktop's
    // preferred editor ("GIMP", "UFRaw"), or "" when there is none. The chosen
    // default is not stored.
    std::string get_external_photo_app();
    bool set_external_photo_app(const std::string &external_photo_app);
    std::string get_external_raw_app();
    bool set_external_raw_app(const std::string &external_raw_app);

    // ---- printing ----
    int get_printing_content_layout();
    bool set_printing_content_layout(int layout_code);
    int get_printing_content_ppi();
    bool set_printing_content_ppi(int content_ppi);
    double get_printing_content_width();
    bool set_printing_content_width(double content_width);
    double get_printing_content_height();
    bool set_printing_content_height(double content_height);
    int get_printing_content_units();
    bool set_printing_content_units(int units_code);
    int get_printing_size_selection();
    bool set_printing_size_selection(int size_code);
    int get_image_per_page_selection();
    bool set_image_per_page_selection(int image_per_page);
    bool get_printing_match_aspect_ratio();
    bool set_printing_match_aspect_ratio(bool match_aspect_ratio);
    bool get_printing_print_titles();
    bool set_printing_print_titles(bool print_titles);
    std::optional<std::string> get_printing_print_titles_font();
    bool set_printing_print_titles_font(const std::string &font_name);

    // ---- sharing ----
    // The token is a secret: it is never written to a log line.
    std::optional<std::string> get_flickr_auth_token();
    bool set_flickr_auth_token(const std::string &token);
    bool clear_flickr_auth_token();
    std::optional<std::string> get_flickr_username();
    bool set_flickr_username(const std::string &username);
    bool clear_flickr_username();
    int get_flickr_default_size();
    bool set_flickr_default_size(int size);
    int get_flickr_visibility();
    bool set_flickr_visibility(int visibility);
    int get_picasa_default_size();
    bool set_picasa_default_size(int size);
    std::optional<std::string> get_last_used_service();
    bool set_last_used_service(const std::string &service_name);

    // ---- video, people ----
    int get_video_interpreter_state_cookie();
    bool set_video_interpreter_state_cookie(int state_cookie);
    bool get_people_show_hidden();
    bool set_people_show_hidden(bool show);

    // ---- plug-ins ----
    // "/" becomes "_", surrounding blanks go; an id left empty is none.
    static std::optional<std::string> clean_plugin_id(const std::string &id);
    // "/apps/orvantello/<domain>/<cleaned id or "default">/<key>".
    static std::string make_plugin_path(const std::string &domain, const std::string &id, const std::string &key);
    bool is_plugin_enabled(const std::string &id, bool def);
    bool set_plugin_enabled(const std::string &id, bool enabled);
    bool get_plugin_bool(const std::string &domain, const std::string &id, const std::string &key, bool def);
    bool set_plugin_bool(const std::string &domain, const std::string &id, const std::string &key, bool value);
    int get_plugin_int(const std::string &domain, const std::string &id, const std::string &key, int def);
    bool set_plugin_int(const std::string &domain, const std::string &id, const std::string &key, int value);
    double get_plugin_double(const std::string &domain, const std::string &id, const std::string &key, double def);
    bool set_plugin_double(const std::string &domain, const std::string &id, const std::string &key, double value);
    std::optional<std::string> get_plugin_string(const std::string &domain, const std::string &id,
                                                 const std::string &key, const std::optional<std::string> &def);
    bool set_plugin_string(const std::string &domain, const std::string &id, const std::string &key,
                           const std::string &value);
    bool unset_plugin_key(const std::string &domain, const std::string &id, const std::string &key);

    // ---- the desktop background ----
    // The local path of the desktop's background picture, or none when it is not
    // a local file or the desktop schema is missing.
    std::optional<std::string> get_background();
    // Makes the file (an absolute path) the desktop background, zoomed.
    bool set_background(const std::string &filename);

    // ---- signals ----
    sigc::signal<void(const std::string &, bool)> &signal_bool_changed() { return bool_changed_; }
    sigc::signal<void(const std::string &, const std::string &)> &signal_string_changed() { return string_changed_; }
    sigc::signal<void()> &signal_colors_changed() { return colors_changed_; }
    sigc::signal<void()> &signal_external_app_changed() { return external_app_changed_; }

private:
    Config();

    void register_bool(const std::string &path, bool def);
    bool is_registered_bool(const std::string &path) const;
    std::optional<std::string> read_string(const std::string &path, const std::optional<std::string> &def, bool secret);
    // A setting whose value may be 0 (a printing or sharing choice).
    int get_choice(const char *key, int def);
    bool set_choice(const char *key, int choice);
    void get_colors();
    void set_text_colors(const Gdk::Color &bg_color);
    void get_window_state(const char *maximize_key, const char *width_key, const char *height_key, bool &maximize,
                          Dimensions &dimensions);
    bool set_window_state(const char *maximize_key, const char *width_key, const char *height_key, bool maximize,
                          const Dimensions &dimensions);
    std::string get_external_app(const char *key, const std::vector<std::string> &mime_types,
                                 const char *preferred_app);

    std::string bg_color_;
    std::string selected_color_;
    std::string unselected_color_;
    std::string unfocused_selected_color_;
    std::string border_color_;

    std::shared_ptr<SettingsStore> store_;
    GSettingsAdapter *adapter_;
    std::map<std::string, bool> registered_bools_;
    std::optional<std::vector<std::string>> blocked_folders_;

    sigc::signal<void(const std::string &, bool)> bool_changed_;
    sigc::signal<void(const std::string &, const std::string &)> string_changed_;
    sigc::signal<void()> colors_changed_;
    sigc::signal<void()> external_app_changed_;
};
