// The catalogue unit: which catalogue file the process uses, opening and closing
// it with the unit, and the start-up gate that stamps a new catalogue, upgrades an
// older one in place or refuses one this build cannot use.
#pragma once

#include <giomm/file.h>
#include <glib-object.h>

#include <optional>
#include <string>

enum class DbVerifyResult {
    // The catalogue is at the schema version this build writes.
    OK = 0,
    FUTURE_VERSION = 1,
    // Adding a column failed during the upgrade.
    UPGRADE_ERROR = 2,
    // The catalogue is too old to be upgraded.
    NO_UPGRADE_AVAILABLE = 3,
};

namespace db_verify_result {
// The enumeration registered with GObject as "DbVerifyResult" (nicks "ok",
// "future-version", "upgrade-error", "no-upgrade-available").
GType get_type();
// The value's name, such as "DB_VERIFY_RESULT_OK".
const char *to_string(DbVerifyResult result);
} // namespace db_verify_result

namespace db {

// The application version written into the stamp.
inline constexpr const char APP_VERSION[] = ORVANTELLO_VERSION;
// The program's name where it signs the files it writes.
inline constexpr const char APP_NAME[] = "Orvantello";

// Names the catalogue file; no file means an in-memory catalogue.
void preconfigure(const Glib::RefPtr<Gio::File> &db_file);
// The catalogue path, or none when unset or in memory.
std::optional<std::string> get_filename();

// Opens the catalogue named by preconfigure (which must have run).
void init();
void terminate();

// The start-up gate. The outputs, when given, receive the stored application and
// schema versions (after stamping a new catalogue: the ones written).
DbVerifyResult verify_database(std::optional<std::string> *app_version = nullptr, int *schema_version = nullptr);
// Brings a catalogue of an older schema version up to the current one.
DbVerifyResult upgrade_database(int version);

} // namespace db
