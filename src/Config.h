// The program's settings: the key file "settings.ini" that holds them
// (SettingsStore) and the desktop's own settings schemas that the program reads
// and writes a few keys of (GSettingsAdapter).
#pragma once

#include <glib.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>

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
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    // Whether the key exists; a key-file error (no group yet) is logged and gives false.
    bool has(const std::string &path);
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

    std::set<std::string> schemas_;
};
