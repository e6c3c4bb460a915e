#include "Config.h"

#include <gio/gio.h>
#include <glib/gstdio.h>

#include <vector>

#include "Debug.h"

static constexpr const char LOG_PREFIX[] = "Config";

namespace {

constexpr const char GROUP_NAME[] = "orvantello";

// Turns a GError into the matching Glib::Error exception (KeyFileError, ...).
[[noreturn]] void throw_error(GError *error) {
    Glib::Error::throw_exception(error);
}

} // namespace

SettingsStore::SettingsStore() : key_file_(g_key_file_new()) {
    gchar *path = g_build_filename(g_get_user_config_dir(), "orvantello", "settings.ini", nullptr);
    path_ = path;
    g_free(path);

    // Comments and translations are not kept: the next save drops them. A missing
    // or unreadable file leaves the store empty; the next write replaces it.
    GError *error = nullptr;
    if (!g_key_file_load_from_file(key_file_, path_.c_str(), G_KEY_FILE_NONE, &error)) {
        g_clear_error(&error);
        g_key_file_free(key_file_);
        key_file_ = g_key_file_new();
    }
}

SettingsStore::~SettingsStore() {
    g_key_file_free(key_file_);
}

std::shared_ptr<SettingsStore> SettingsStore::create() {
    return std::shared_ptr<SettingsStore>(new SettingsStore());
}

bool SettingsStore::has(const std::string &path) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    GError *error = nullptr;
    gboolean found = g_key_file_has_key(key_file_, GROUP_NAME, path.c_str(), &error);
    if (error) {
        try {
            throw_error(error);
        } catch (const Glib::Error &err) {
            LOG_UNCAUGHT(err);
        }
        return false;
    }
    return found;
}

bool SettingsStore::get_bool(const std::string &path) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    GError *error = nullptr;
    gboolean value = g_key_file_get_boolean(key_file_, GROUP_NAME, path.c_str(), &error);
    if (error)
        throw_error(error);
    return value;
}

int SettingsStore::get_int(const std::string &path) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    GError *error = nullptr;
    int value = g_key_file_get_integer(key_file_, GROUP_NAME, path.c_str(), &error);
    if (error)
        throw_error(error);
    return value;
}

double SettingsStore::get_double(const std::string &path) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    GError *error = nullptr;
    double value = g_key_file_get_double(key_file_, GROUP_NAME, path.c_str(), &error);
    if (error)
        throw_error(error);
    return value;
}

std::string SettingsStore::get_string(const std::string &path) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    GError *error = nullptr;
    gchar *value = g_key_file_get_string(key_file_, GROUP_NAME, path.c_str(), &error);
    if (error)
        throw_error(error);
    std::string result = value ? value : "";
    g_free(value);
    return result;
}

void SettingsStore::set_bool(const std::string &path, bool value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    g_key_file_set_boolean(key_file_, GROUP_NAME, path.c_str(), value);
    persist();
}

void SettingsStore::set_int(const std::string &path, int value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    g_key_file_set_integer(key_file_, GROUP_NAME, path.c_str(), value);
    persist();
}

void SettingsStore::set_double(const std::string &path, double value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    g_key_file_set_double(key_file_, GROUP_NAME, path.c_str(), value);
    persist();
}

void SettingsStore::set_string(const std::string &path, const std::string &value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    g_key_file_set_string(key_file_, GROUP_NAME, path.c_str(), value.c_str());
    persist();
}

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

void SettingsStore::persist() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    gchar *folder = g_path_get_dirname(path_.c_str());
    if (!g_file_test(folder, G_FILE_TEST_IS_DIR))
        g_mkdir_with_parents(folder, 0700);
    g_free(folder);

    gsize length = 0;
    gchar *data = g_key_file_to_data(key_file_, &length, nullptr);
    GError *error = nullptr;
    if (!g_file_set_contents_full(path_.c_str(), data, static_cast<gssize>(length), G_FILE_SET_CONTENTS_CONSISTENT,
                                  0600, &error)) {
        LOG_WARNING("Unable to save Orvantello settings: %s", error->message);
        g_error_free(error);
    }
    g_free(data);
}

GSettingsAdapter::GSettingsAdapter() {
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    if (source == nullptr)
        return;
    gchar **non_relocatable = nullptr;
    gchar **relocatable = nullptr;
    g_settings_schema_source_list_schemas(source, TRUE, &non_relocatable, &relocatable);
    for (gchar **lists[] = {non_relocatable, relocatable}; gchar * *list : lists) {
        for (gchar **name = list; name && *name; name++)
            schemas_.insert(*name);
    }
    g_strfreev(non_relocatable);
    g_strfreev(relocatable);
}

GSettingsAdapter *GSettingsAdapter::get_instance() {
    static GSettingsAdapter *instance = new GSettingsAdapter();
    return instance;
}

bool GSettingsAdapter::is_schema_available(const std::string &schema_name) const {
    return schemas_.count(schema_name) != 0;
}

void GSettingsAdapter::require_schema(const std::string &schema) const {
    if (!is_schema_available(schema)) {
        gchar *message = g_strdup_printf("schema '%s' is not available", schema.c_str());
        ConfigurationError err(ConfigurationError::SCHEMA_NOT_AVAILABLE, message);
        g_free(message);
        throw err;
    }
}

bool GSettingsAdapter::does_schema_have_key(const std::string &schema, const std::string &key) const {
    require_schema(schema);
    // The schema itself answers, so that a relocatable schema (which has no
    // settings object without a path) cannot end the program.
    GSettingsSchema *found =
        g_settings_schema_source_lookup(g_settings_schema_source_get_default(), schema.c_str(), TRUE);
    if (found == nullptr)
        return false;
    bool has_key = g_settings_schema_has_key(found, key.c_str());
    g_settings_schema_unref(found);
    return has_key;
}

std::string GSettingsAdapter::get_string(const std::string &schema, const std::string &key) const {
    if (!does_schema_have_key(schema, key)) {
        gchar *message = g_strdup_printf("key '%s' in schema '%s' is not available", key.c_str(), schema.c_str());
        ConfigurationError err(ConfigurationError::KEY_NOT_AVAILABLE, message);
        g_free(message);
        throw err;
    }
    GSettings *settings = g_settings_new(schema.c_str());
    gchar *value = g_settings_get_string(settings, key.c_str());
    std::string result = value ? value : "";
    g_free(value);
    g_object_unref(settings);
    return result;
}

void GSettingsAdapter::set_string(const std::string &schema, const std::string &key, const std::string &value) {
    // A key the schema lacks would end the program inside GLib; report it instead.
    if (!does_schema_have_key(schema, key)) {
        gchar *message = g_strdup_printf("key '%s' in schema '%s' is not available", key.c_str(), schema.c_str());
        ConfigurationError err(ConfigurationError::KEY_NOT_AVAILABLE, message);
        g_free(message);
        throw err;
    }
    GSettings *settings = g_settings_new(schema.c_str());
    gboolean written = g_settings_set_string(settings, key.c_str(), value.c_str());
    g_object_unref(settings);
    if (!written) {
        gchar *message = g_strdup_printf("key '%s' is not writeable", key.c_str());
        ConfigurationError err(ConfigurationError::KEY_NOT_WRITEABLE, message);
        g_free(message);
        throw err;
    }
}
