/*
 * Writes a library backup as one file and brings it back in two phases. The export hashes the
 * catalogue and the settings, writes a text header with their sizes and digests, and appends the
 * raw bytes in the same order. Staging parses that header, copies each entry to the restore folder
 * while checking its digest, and writes a marker last. Applying acts only when the marker exists:
 * it checks the catalogue again, keeps copies of the current files and moves the staged ones into
 * place, so it has to run while the live catalogue is closed.
 */
#include "BackupManager.h"

#include <glib/gi18n-lib.h>
#include <glib/gstdio.h>
#include <glibmm/convert.h>
#include <glibmm/datetime.h>
#include <sqlite3.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>

#include "AppDirs.h"
#include "Config.h"
#include "Debug.h"
#include "db/DatabaseTable.h"
#include "db/PhotoTable.h"
#include "db/VersionTable.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "BackupManager";

namespace {

constexpr const char PHOTO_DB_ENTRY[] = "photo.db";
constexpr const char SETTINGS_ENTRY[] = "settings.ini";
// Only the presence of this file counts: it turns the contents of the restore folder into a
// restore to apply.
constexpr const char PENDING_MARKER[] = "pending";

bool path_exists(const std::string &path) {
    return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

// The result of the deletion is ignored; a file that stays shows up, if at all, in the step that
// follows.
void remove_quietly(const std::string &path) {
    if (path_exists(path))
        g_remove(path.c_str());
}

// The integer rule of the header: strtol with automatic base, the whole text
// consumed, no overflow of the type's range. The empty text is 0.
template <typename Int> bool parse_whole_integer(const std::string &text, Int &value) {
    const char *start = text.c_str();
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an older ERANGE would make a good
    // number fail.
    errno = 0;
    const long long parsed = std::strtoll(start, &end, 0);
    // The end pointer must reach the full size of the string, so "12x" and text with a zero byte
    // inside are refused. Base 0 reads "0x10" as 16 and "010" as 8.
    if (errno == ERANGE || end != start + text.size())
        return false;
    // For a 32-bit type, 2147483648 parses without ERANGE but is refused here, before the cast
    // could change its value. On failure the caller's value stays as it was.
    if (parsed < static_cast<long long>(std::numeric_limits<Int>::min()) ||
        parsed > static_cast<long long>(std::numeric_limits<Int>::max()))
        return false;
    value = static_cast<Int>(parsed);
    return true;
}

// One header line as UTF-8 without its line feed. False at the end of the input;
// a read error is thrown.
bool read_line(const Glib::RefPtr<Gio::DataInputStream> &input, std::string &line) {
    gsize length = 0;
    GError *error = nullptr;
    char *text = g_data_input_stream_read_line_utf8(input->gobj(), &length, nullptr, &error);
    if (error)
        Glib::Error::throw_exception(error);
    // Null without an error is the end of the input, which is why the error is looked at first.
    if (!text)
        return false;
    // Assigned by length and not as a C string, so bytes after a zero byte are kept for the check
    // below.
    line.assign(text, length);
    g_free(text);
    // GIO checks the line only up to its first zero byte; a header line is text
    // throughout, so a zero byte and whatever follows it are checked too.
    if (!g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr))
        throw Glib::ConvertError(Glib::ConvertError::ILLEGAL_SEQUENCE,
                                 g_dgettext("glib20", "Invalid byte sequence in conversion input"));
    return true;
}

// Digests are brought to lower case on both sides before they are compared, so a header with
// upper-case hex digits still matches.
std::string lowercase_ascii(std::string text) {
    for (char &c : text)
        c = g_ascii_tolower(c);
    return text;
}

// The result is false in every case, so a caller can set the message and leave in one return
// statement.
bool fail(Backup::ErrorMessage &error_message, const std::string &message) {
    error_message = message;
    return false;
}

// The staged files, by entry name, and the companions a read-only open may leave.
Glib::RefPtr<Gio::File> restore_child(const std::string &name) {
    return Backup::get_restore_dir()->get_child(name);
}

// Local time to the second, without colons or spaces because it becomes part of the keepsakes'
// file names.
std::string stamp_now() {
    return Glib::DateTime::create_now_local().format("%Y%m%d-%H%M%S");
}

// Runs one statement of a single-value query on a private connection; false when it
// could not run or gave no row.
bool query_first_int(sqlite3 *db, const char *sql, int64_t &value) {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        // A failed prepare leaves the statement null, and sqlite3_finalize() accepts that.
        sqlite3_finalize(stmt);
        return false;
    }
    const bool has_row = sqlite3_step(stmt) == SQLITE_ROW;
    // The column has to be read before the statement is finalized. Without a row the caller's
    // value is not touched.
    if (has_row)
        value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return has_row;
}

// Opens a backup file for reading through a data input stream.
bool open_backup(const Glib::RefPtr<Gio::File> &source, Glib::RefPtr<Gio::DataInputStream> &input,
                 Backup::ErrorMessage &error_message) {
    try {
        input = Gio::DataInputStream::create(source->read());
    } catch (const Glib::Error &err) {
        return fail(error_message, err.what());
    }
    return true;
}

// Reads the file in chunks through one buffer, handing each to take (which may
// throw); a read error is thrown.
template <typename Take> void for_each_chunk(const Glib::RefPtr<Gio::File> &file, Take &&take) {
    Glib::RefPtr<Gio::FileInputStream> input = file->read();
    std::vector<guint8> buffer(Backup::CHUNK_SIZE);
    for (;;) {
        const gssize got = input->read(buffer.data(), buffer.size());
        if (got <= 0)
            break;
        // A read may bring fewer bytes than the buffer holds, so the length handed on is the one
        // just read, not the buffer's size.
        take(buffer.data(), static_cast<gsize>(got));
    }
    input->close();
}

} // namespace

// ---- the backup file ----

bool Backup::is_allowed_entry_name(const std::string &name) {
    // An entry name from the header becomes a file name in the restore folder, so it has to match
    // one of the two names exactly; "../photo.db" or "Photo.db" is refused.
    return name == PHOTO_DB_ENTRY || name == SETTINGS_ENTRY;
}

Glib::RefPtr<Gio::File> Backup::get_photo_db_file() {
    return AppDirs::get_data_subdir("data")->get_child(PHOTO_DB_ENTRY);
}

Glib::RefPtr<Gio::File> Backup::get_settings_file() {
    return Gio::File::create_for_path(SettingsStore::get_path());
}

// Computes digest and size in one pass, so both describe the same bytes. The two results are set
// only on success; after a read error they keep their old values.
bool Backup::hash_file(const Glib::RefPtr<Gio::File> &file, std::string &sha256, int64_t &size,
                       ErrorMessage &error_message) {
    error_message.reset();
    CHECK_OR_RETURN_VAL(file, false);
    GChecksum *checksum = g_checksum_new(G_CHECKSUM_SHA256);
    int64_t count = 0;
    try {
        for_each_chunk(file, [&](const guint8 *chunk, gsize length) {
            g_checksum_update(checksum, chunk, static_cast<gssize>(length));
            count += static_cast<int64_t>(length);
        });
    } catch (const Glib::Error &err) {
        // GChecksum is a plain C object that no destructor frees, so the error path has to free it
        // as well.
        g_checksum_free(checksum);
        return fail(error_message, err.what());
    }
    sha256 = lowercase_ascii(g_checksum_get_string(checksum));
    g_checksum_free(checksum);
    size = count;
    return true;
}

// Writes the magic word with the format version, then one key=value line per fact and one line per
// entry. An entry of 4096 bytes becomes "entry=photo.db 4096 " followed by its digest. Nothing is
// escaped, so a value must not contain a line feed. The entries carry no offsets: their order here
// has to be the order in which the contents follow.
bool Backup::write_manifest(const Glib::RefPtr<Gio::DataOutputStream> &output, const BackupManifest &manifest,
                            ErrorMessage &error_message) {
    error_message.reset();
    CHECK_OR_RETURN_VAL(output, false);
    try {
        output->put_string(printf_text("%s %d\n", MAGIC, FORMAT_VERSION));
        output->put_string(printf_text("app_version=%s\n", manifest.app_version.c_str()));
        output->put_string(printf_text("schema_version=%d\n", manifest.schema_version));
        output->put_string(printf_text("created=%s\n", manifest.created.c_str()));
        output->put_string(printf_text("photo_count=%d\n", manifest.photo_count));
        for (const BackupManifestEntry &entry : manifest.entries)
            output->put_string(printf_text("entry=%s %" G_GINT64_FORMAT " %s\n", entry.name.c_str(), entry.size,
                                           entry.sha256.c_str()));
        // The empty line ends the header; parse_header() stops at it, and the first entry's bytes
        // begin right after.
        output->put_string("\n");
    } catch (const Glib::Error &err) {
        return fail(error_message, err.what());
    }
    return true;
}

// Appends the file's bytes and leaves the output open, so that several files can follow one
// another in one backup.
bool Backup::copy_contents(const Glib::RefPtr<Gio::File> &source, const Glib::RefPtr<Gio::OutputStream> &output,
                           ErrorMessage &error_message) {
    error_message.reset();
    CHECK_OR_RETURN_VAL(source && output, false);
    try {
        for_each_chunk(source, [&](const guint8 *chunk, gsize length) {
            gsize written = 0;
            // write_all() either writes the whole chunk or throws, so the count it gives back
            // needs no check.
            output->write_all(chunk, length, written);
        });
    } catch (const Glib::Error &err) {
        return fail(error_message, err.what());
    }
    return true;
}

bool Backup::export_to(const Glib::RefPtr<Gio::File> &destination, ErrorMessage &error_message) {
    error_message.reset();
    const Glib::RefPtr<Gio::File> db_file = get_photo_db_file();
    if (!db_file->query_exists())
        return fail(error_message, _("There is no photo catalogue to back up."));
    // The export copies photo.db alone and not its write-ahead log, so changes that are still only
    // in the log would be missing from the backup.
    if (!DatabaseTable::checkpoint())
        return fail(error_message, _("Unable to prepare the catalogue for backup."));

    BackupManifest manifest;
    std::optional<std::string> app_version;
    const int32_t schema = VersionTable::get_instance()->get_version(&app_version);
    manifest.app_version = app_version.value_or("");
    // A negative version is replaced with the program's own, because stage_restore() refuses a
    // header whose schema version is below zero.
    manifest.schema_version = schema < 0 ? DatabaseTable::SCHEMA_VERSION : schema;
    manifest.created = Glib::DateTime::create_now_local().format("%Y-%m-%dT%H:%M:%S%z");
    manifest.photo_count = PhotoTable::get_instance()->get_row_count();

    // Runs parallel to manifest.entries: both get an element in the same round, so the contents
    // are later written in the order the header lists them.
    std::vector<Glib::RefPtr<Gio::File>> files;
    for (const Glib::RefPtr<Gio::File> &file : {db_file, get_settings_file()}) {
        // Settings that were never written are left out, and the backup then holds the catalogue
        // alone.
        if (!file->query_exists())
            continue;
        BackupManifestEntry entry;
        // This compares the objects and not their paths; it works because the list holds a second
        // reference to the same db_file object.
        entry.name = file == db_file ? PHOTO_DB_ENTRY : SETTINGS_ENTRY;
        // The header precedes the contents, so each file is read once here for its digest and
        // again later for its bytes. It must not change in between, or the digest check on
        // restoring fails.
        if (!hash_file(file, entry.sha256, entry.size, error_message))
            return false;
        manifest.entries.push_back(entry);
        files.push_back(file);
    }

    // The rename at the end needs a local path; a location without one gives an empty path here
    // and is refused.
    const std::string dest_path = destination ? destination->get_path() : std::string();
    if (dest_path.empty())
        return fail(error_message, _("Destination is not a local file"));

    // Private: the backup carries the settings (which may hold a sharing token) and
    // the catalogue's names and faces.
    const std::string part_path = dest_path + ".part";
    // create_file() fails when the file exists, so a leftover of an interrupted export has to go
    // first.
    remove_quietly(part_path);
    Glib::RefPtr<Gio::FileOutputStream> file_output;
    try {
        file_output = Gio::File::create_for_path(part_path)->create_file(Gio::FILE_CREATE_PRIVATE);
    } catch (const Glib::Error &err) {
        return fail(error_message, err.what());
    }
    Glib::RefPtr<Gio::DataOutputStream> output = Gio::DataOutputStream::create(file_output);

    // The common way out once the part file exists: it closes the stream, deletes the part file
    // and reports the step's message, or the fallback when the step left none. It returns false so
    // that callers can return its result directly.
    auto abandon = [&](const ErrorMessage &message, const char *fallback) {
        try {
            output->close();
        } catch (const Glib::Error &) {
            // The write already failed; its message is the one that counts.
        }
        remove_quietly(part_path);
        error_message = message.value_or(fallback);
        return false;
    };

    ErrorMessage step_error;
    if (!write_manifest(output, manifest, step_error))
        return abandon(step_error, _("Unable to write the backup header"));
    // No separator goes between the files; the sizes in the header are what tells the reader where
    // one ends and the next begins.
    for (const Glib::RefPtr<Gio::File> &file : files) {
        if (!copy_contents(file, output, step_error))
            return abandon(step_error, _("Unable to read a backup entry"));
    }
    // Closing can still report a write error, so the rename waits until it has succeeded.
    try {
        output->close();
    } catch (const Glib::Error &err) {
        return abandon(std::string(err.what()), "");
    }
    // The part file lies in the destination's folder, so the rename stays within one file system.
    // An earlier backup of the same name remains until this moment.
    if (g_rename(part_path.c_str(), dest_path.c_str()) != 0) {
        remove_quietly(part_path);
        return fail(error_message, _("Unable to move the temporary backup into place"));
    }
    return true;
}

// Reads up to and including the empty line and leaves the stream at the first byte of the first
// entry. The stream has buffered bytes beyond the header by then, so the caller must go on reading
// from this same object. The manifest is handed out only when the whole header was accepted; on a
// failure it is null.
bool Backup::parse_header(const Glib::RefPtr<Gio::DataInputStream> &input, std::shared_ptr<BackupManifest> &manifest,
                          ErrorMessage &error_message) {
    error_message.reset();
    manifest.reset();
    CHECK_OR_RETURN_VAL(input, false);
    auto result = std::make_shared<BackupManifest>();
    try {
        std::string line;
        if (!read_line(input, line))
            return fail(error_message, _("This is not a Orvantello backup file."));
        const size_t space = line.find(' ');
        int32_t version = 0;
        if (space == std::string::npos || line.substr(0, space) != MAGIC ||
            !parse_whole_integer(line.substr(space + 1), version))
            return fail(error_message, _("This is not a Orvantello backup file."));
        // Only a higher format number is refused; a lower one goes through the same parser.
        if (version > FORMAT_VERSION)
            return fail(error_message, _("This backup was created by a newer version of Orvantello."));

        std::set<std::string> names;
        for (;;) {
            // The empty line is required: input that ends before it counts as cut off, even when
            // all the lines so far were good.
            if (!read_line(input, line))
                return fail(error_message, _("The backup file is incomplete."));
            if (line.empty())
                break;
            // The split is at the first equals sign, so "note=a=b" gives the key "note" and the
            // value "a=b". No branch below knows that key, so the line is skipped, while "=b"
            // without a key is an error.
            const size_t equals = line.find('=');
            if (equals == std::string::npos || equals == 0)
                return fail(error_message, _("The backup file has a malformed header."));
            const std::string key = line.substr(0, equals);
            const std::string value = line.substr(equals + 1);
            if (key == "app_version") {
                result->app_version = value;
            } else if (key == "created") {
                result->created = value;
            } else if (key == "schema_version") {
                if (!parse_whole_integer(value, result->schema_version))
                    return fail(error_message, _("The backup file has an invalid schema version."));
            } else if (key == "photo_count") {
                // stage_restore() makes no use of the photo count, so an unreadable one becomes -1
                // and does not reject the backup.
                if (!parse_whole_integer(value, result->photo_count))
                    result->photo_count = -1;
            } else if (key == "entry") {
                // At most three parts: the digest keeps any further spaces.
                const size_t first = value.find(' ');
                // With no first space there is nothing to search after; passing npos on lets the
                // one test below cover both missing spaces.
                const size_t second = first == std::string::npos ? first : value.find(' ', first + 1);
                if (second == std::string::npos)
                    return fail(error_message, _("The backup file contains an unsupported entry."));
                BackupManifestEntry entry;
                entry.name = value.substr(0, first);
                if (!is_allowed_entry_name(entry.name))
                    return fail(error_message, _("The backup file contains an unsupported entry."));
                // In "photo.db 4096 ..." the spaces are at 8 and 13, so the size starts at 9 and
                // is 13 - 8 - 1 = 4 characters long. The range is checked here because staging
                // later takes this number as the count of bytes to read.
                if (!parse_whole_integer(value.substr(first + 1, second - first - 1), entry.size) || entry.size < 0 ||
                    entry.size > MAX_ENTRY_SIZE)
                    return fail(error_message, _("The backup file has an invalid entry size."));
                const std::string digest = value.substr(second + 1);
                // A SHA-256 digest has 64 hex digits. Only the length is checked: other characters
                // among them can never equal a computed digest and end as a checksum mismatch in
                // staging.
                if (digest.size() != 64)
                    return fail(error_message, _("The backup file has an invalid checksum."));
                // Both entries would be staged under the same file name, and the second would
                // replace the first.
                if (!names.insert(entry.name).second)
                    return fail(error_message, _("The backup file lists an entry twice."));
                entry.sha256 = lowercase_ascii(digest);
                result->entries.push_back(entry);
            }
        }
    } catch (const Glib::Error &err) {
        return fail(error_message, err.what());
    }
    if (result->entries.empty())
        return fail(error_message, _("The backup file is empty."));
    manifest = result;
    return true;
}

// Looks at the header alone, so success says nothing about the entries' contents; stage_restore()
// is what compares them with their sizes and digests.
bool Backup::read_manifest(const Glib::RefPtr<Gio::File> &source, std::shared_ptr<BackupManifest> &manifest,
                           ErrorMessage &error_message) {
    error_message.reset();
    manifest.reset();
    CHECK_OR_RETURN_VAL(source, false);
    Glib::RefPtr<Gio::DataInputStream> input;
    if (!open_backup(source, input, error_message))
        return false;
    // The result is held back until the stream is closed, so the stream is closed for a bad header
    // too. A failing close turns a good result into a failure.
    const bool parsed = parse_header(input, manifest, error_message);
    try {
        input->close();
    } catch (const Glib::Error &err) {
        error_message = err.what();
        return false;
    }
    return parsed;
}

// ---- file operations ----

bool Backup::copy_file(const Glib::RefPtr<Gio::File> &source, const Glib::RefPtr<Gio::File> &destination,
                       ErrorMessage &error_message) {
    error_message.reset();
    const std::string dest_path = destination ? destination->get_path() : std::string();
    if (!source || dest_path.empty())
        return fail(error_message, _("Destination is not a local file"));

    // The temporary file lies beside the destination because a rename cannot cross file systems.
    const std::string tmp_path = dest_path + ".tmp";
    remove_quietly(tmp_path);
    try {
        source->copy(Gio::File::create_for_path(tmp_path), Gio::FILE_COPY_OVERWRITE);
    } catch (const Glib::Error &err) {
        remove_quietly(tmp_path);
        return fail(error_message, err.what());
    }

    // rename() replaces the destination atomically; a failure leaves it untouched.
    if (g_rename(tmp_path.c_str(), dest_path.c_str()) != 0) {
        remove_quietly(tmp_path);
        return fail(error_message, _("Unable to move the temporary file into place"));
    }
    return true;
}

bool Backup::move_file(const Glib::RefPtr<Gio::File> &source, const Glib::RefPtr<Gio::File> &destination,
                       ErrorMessage &error_message) {
    error_message.reset();
    CHECK_OR_RETURN_VAL(source && destination, false);
    const std::string source_path = source->get_path();
    const std::string dest_path = destination->get_path();
    // The quick way, which needs two local paths on one file system. When the rename fails for
    // whatever reason, the copy below is tried instead.
    if (!source_path.empty() && !dest_path.empty() && g_rename(source_path.c_str(), dest_path.c_str()) == 0)
        return true;
    if (!copy_file(source, destination, error_message))
        return false;
    // The destination is complete by now, so a source that cannot be deleted is only logged and
    // the move still counts as done.
    try {
        source->remove();
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to remove %s after copying: %s", source_path.c_str(), err.what().c_str());
    }
    return true;
}

// A failed deletion is logged and not reported, so a caller cannot take the return as proof that
// the file is gone.
void Backup::remove_if_exists(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN(file);
    if (!file->query_exists())
        return;
    try {
        file->remove();
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to remove %s: %s", file->get_path().c_str(), err.what().c_str());
    }
}

// ---- checking and restoring ----

std::optional<std::string> Backup::quick_check(const std::string &path) {
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite hands out a handle even when opening fails, except when it has no memory for one.
        // The message is copied from the handle before it is closed, and closing null does
        // nothing.
        std::string problem = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return problem;
    }
    std::optional<std::string> problem;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr) != SQLITE_OK) {
        problem = sqlite3_errmsg(db);
    } else if (sqlite3_step(stmt) != SQLITE_ROW) {
        problem = sqlite3_errmsg(db);
    } else {
        const unsigned char *verdict = sqlite3_column_text(stmt, 0);
        if (!verdict || std::strcmp(reinterpret_cast<const char *>(verdict), "ok") != 0)
            problem = verdict ? reinterpret_cast<const char *>(verdict) : "no verdict";
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return problem;
}

bool Backup::validate_catalogue(const Glib::RefPtr<Gio::File> &db_file, ErrorMessage &error_message) {
    error_message.reset();
    CHECK_OR_RETURN_VAL(db_file, false);
    const std::string path = db_file->get_path();
    sqlite3 *db = nullptr;
    // This first open only serves to give a file that cannot be opened its own message;
    // quick_check() would report that as damage. SQLite reads little on opening, so a file that is
    // no database usually gets past this point and fails in the quick check.
    const int opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_close(db);
    if (opened != SQLITE_OK)
        return fail(error_message, _("The backup's photo catalogue could not be opened."));
    // quick_check() returns a text when it found a problem and nothing when it did not, so a true
    // condition means damage.
    if (quick_check(path))
        return fail(error_message, _("The backup's photo catalogue is damaged."));

    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return fail(error_message, _("The backup's photo catalogue could not be opened."));
    }
    int64_t tables = 0;
    int64_t schema = 0;
    bool ok = true;
    // A COUNT query gives a row even when nothing matches, so a missing table shows up as 0 and
    // not as a failed query.
    if (!query_first_int(db, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='PhotoTable'", tables) ||
        tables < 1) {
        ok = fail(error_message, _("The backup does not contain a Orvantello photo catalogue."));
    } else if (!query_first_int(db, "SELECT schema_version FROM VersionTable ORDER BY schema_version DESC LIMIT 1",
                                schema)) {
        // Reached both when VersionTable does not exist, since the statement then cannot be
        // prepared, and when it exists but is empty, since there is no row.
        ok = fail(error_message, _("The backup does not contain a Orvantello schema version."));
    } else if (schema > DatabaseTable::SCHEMA_VERSION) {
        // This version comes from the database itself, while stage_restore() looks at the one in
        // the header; each has to be within what the program supports. An equal version is
        // accepted.
        ok = fail(error_message,
                  printf_text(_("The backup was created by a newer version of Orvantello (schema %d, this version "
                                "supports %d)."),
                              static_cast<int>(schema), DatabaseTable::SCHEMA_VERSION));
    }
    // Each outcome of the checks above passes through here, which is why they set ok and do not
    // return early.
    sqlite3_close(db);
    return ok;
}

Glib::RefPtr<Gio::File> Backup::get_restore_dir() {
    return AppDirs::get_data_dir()->get_child("restore");
}

void Backup::close_quietly(const Glib::RefPtr<Gio::InputStream> &stream) {
    if (!stream)
        return;
    try {
        stream->close();
    } catch (const Glib::Error &) {
        // Closing after a failure: the failure is what the caller reports.
    }
}

void Backup::clear_staging() {
    // The marker goes first: if the program stops halfway, the files that remain no longer count
    // as a pending restore.
    for (const char *name : {PENDING_MARKER, "photo.db", "photo.db-wal", "photo.db-shm", "settings.ini"})
        remove_if_exists(restore_child(name));
    const Glib::RefPtr<Gio::File> dir = get_restore_dir();
    if (!dir->query_exists())
        return;
    try {
        // GIO removes a directory only when it is empty, so a file that is not in the list above
        // keeps the folder and leads to the warning.
        dir->remove();
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to remove the restore directory: %s", err.what().c_str());
    }
}

// Unpacks a backup into the restore folder and does not touch the live catalogue or settings.
// After the old staging is cleared, each failure clears the folder again, so the marker comes to
// stand only beside a complete set that passed its checks.
bool Backup::stage_restore(const Glib::RefPtr<Gio::File> &source, ErrorMessage &error_message) {
    error_message.reset();
    CHECK_OR_RETURN_VAL(source, false);
    Glib::RefPtr<Gio::DataInputStream> input;
    if (!open_backup(source, input, error_message))
        return false;
    std::shared_ptr<BackupManifest> manifest;
    if (!parse_header(input, manifest, error_message)) {
        close_quietly(input);
        return false;
    }
    if (manifest->schema_version < 0) {
        close_quietly(input);
        return fail(error_message, _("The backup does not contain a Orvantello schema version."));
    }
    if (manifest->schema_version > DatabaseTable::SCHEMA_VERSION) {
        close_quietly(input);
        return fail(error_message,
                    printf_text(_("The backup was created by a newer version of Orvantello (schema %d, this version "
                                  "supports %d)."),
                                manifest->schema_version, DatabaseTable::SCHEMA_VERSION));
    }

    // An earlier staged restore is lost from here on, even if this one fails. The header checks
    // come before it, so a backup they refuse leaves the earlier one in place.
    clear_staging();
    const Glib::RefPtr<Gio::File> dir = get_restore_dir();
    try {
        // The folder can still be there when clear_staging() could not remove it, and creating it
        // again would throw.
        if (!dir->query_exists())
            dir->make_directory_with_parents();
    } catch (const Glib::Error &err) {
        close_quietly(input);
        clear_staging();
        return fail(error_message, err.what());
    }

    bool has_catalogue = false;
    std::vector<guint8> buffer(CHUNK_SIZE);
    // The entries follow one another without separators, so each round has to take exactly
    // entry.size bytes for the next one to start in the right place.
    for (const BackupManifestEntry &entry : manifest->entries) {
        const Glib::RefPtr<Gio::File> target = restore_child(entry.name);
        ErrorMessage entry_error;
        GChecksum *checksum = g_checksum_new(G_CHECKSUM_SHA256);
        try {
            remove_if_exists(target);
            // Private, like the backup it comes from.
            Glib::RefPtr<Gio::FileOutputStream> output = target->create_file(Gio::FILE_CREATE_PRIVATE);
            int64_t remaining = entry.size;
            while (remaining > 0 && !entry_error) {
                // The cap keeps the read from running into the next entry. With full reads, an
                // entry of CHUNK_SIZE + 10 bytes takes one round of CHUNK_SIZE and one of 10; an
                // entry of size 0 skips the loop.
                const gsize want = static_cast<gsize>(std::min<int64_t>(remaining, CHUNK_SIZE));
                const gssize got = input->read(buffer.data(), want);
                // Zero here means that the file ends before the size given in the header was
                // reached.
                if (got <= 0) {
                    entry_error = _("The backup file ended unexpectedly.");
                    break;
                }
                g_checksum_update(checksum, buffer.data(), got);
                gsize written = 0;
                output->write_all(buffer.data(), static_cast<gsize>(got), written);
                remaining -= got;
            }
            // Closed inside the try block, so an error on closing rejects the entry like a failed
            // write.
            output->close();
            if (!entry_error && lowercase_ascii(g_checksum_get_string(checksum)) != entry.sha256)
                entry_error = _("The backup file is damaged (checksum mismatch).");
        } catch (const Glib::Error &err) {
            entry_error = err.what();
        }
        g_checksum_free(checksum);
        // Short input, a wrong digest and a thrown error all meet here, after the checksum has
        // been freed.
        if (entry_error) {
            remove_if_exists(target);
            close_quietly(input);
            clear_staging();
            error_message = entry_error;
            return false;
        }
        if (entry.name == PHOTO_DB_ENTRY)
            has_catalogue = true;
    }
    // The entries have matched their digests by now, so a failing close of the source is only
    // logged.
    try {
        input->close();
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to close backup file: %s", err.what().c_str());
    }

    // A backup that lists only the settings passes the header parser, which asks for no more than
    // one entry, and is refused here.
    if (!has_catalogue) {
        clear_staging();
        return fail(error_message, _("The backup does not contain a photo catalogue."));
    }
    if (!validate_catalogue(restore_child(PHOTO_DB_ENTRY), error_message)) {
        clear_staging();
        return false;
    }
    // validate_catalogue() has opened the staged file, which can leave these two beside it; they
    // go before the marker declares the set ready.
    remove_if_exists(restore_child("photo.db-wal"));
    remove_if_exists(restore_child("photo.db-shm"));
    GError *marker_error = nullptr;
    // Written last: if the program stops before this, there is no marker and
    // apply_pending_restore() ignores the folder.
    if (!g_file_set_contents(restore_child(PENDING_MARKER)->get_path().c_str(), "1", 1, &marker_error)) {
        const std::string message = marker_error->message;
        g_error_free(marker_error);
        clear_staging();
        return fail(error_message, message);
    }
    LOG_MESSAGE("Staged library backup %s for restore on next start", source->get_path().c_str());
    return true;
}

// Replaces the live catalogue with the staged one. No connection to the live catalogue may be
// open, because its log is deleted and its file replaced. The order is to check the staged file,
// keep the current one, remove its log and then move the new file in. The caller gets no result:
// failures are only logged.
void Backup::apply_pending_restore() {
    if (!restore_child(PENDING_MARKER)->query_exists())
        return;
    const Glib::RefPtr<Gio::File> staged = restore_child(PHOTO_DB_ENTRY);
    if (!staged->query_exists()) {
        LOG_WARNING("Ignoring library restore: staged catalogue is missing");
        clear_staging();
        return;
    }
    ErrorMessage problem;
    // Checked a second time because the file has been on disk since it was staged, and the program
    // now running may support a lower schema version than the one that staged it.
    if (!validate_catalogue(staged, problem)) {
        LOG_WARNING("Ignoring library restore: %s", problem.value_or("").c_str());
        clear_staging();
        return;
    }
    remove_if_exists(restore_child("photo.db-wal"));
    remove_if_exists(restore_child("photo.db-shm"));

    // Taken once, so the keepsakes of the catalogue and of the settings carry the same stamp and
    // can be matched.
    const std::string stamp = stamp_now();
    const Glib::RefPtr<Gio::File> current = get_photo_db_file();
    const Glib::RefPtr<Gio::File> data_dir = current->get_parent();
    const Glib::RefPtr<Gio::File> current_wal = data_dir->get_child("photo.db-wal");
    const Glib::RefPtr<Gio::File> current_shm = data_dir->get_child("photo.db-shm");
    const Glib::RefPtr<Gio::File> keepsake =
        data_dir->get_child(printf_text("%s.pre-restore-%s", PHOTO_DB_ENTRY, stamp.c_str()));
    // The live log may hold committed changes after a crash: it is kept with the
    // keepsake, under the name SQLite opens with it, before anything is removed.
    const Glib::RefPtr<Gio::File> keepsake_wal = Gio::File::create_for_path(keepsake->get_path() + "-wal");
    bool kept_wal = false;
    // Without a current catalogue there is nothing to keep, and the staged one is simply moved in.
    if (current->query_exists()) {
        ErrorMessage copy_error;
        bool copied = copy_file(current, keepsake, copy_error);
        if (copied) {
            if (current_wal->query_exists()) {
                copied = copy_file(current_wal, keepsake_wal, copy_error);
                kept_wal = copied;
            } else {
                // SQLite would take a log already lying under this name as part of the copy just
                // made.
                remove_if_exists(keepsake_wal);
            }
        }
        // The catalogue and its log are kept together or not at all. Nothing live has been changed
        // yet, and the marker stays, so the next call tries the restore again.
        if (!copied) {
            remove_if_exists(keepsake);
            remove_if_exists(keepsake_wal);
            LOG_WARNING("Unable to keep the current catalogue before restoring: %s", copy_error.value_or("").c_str());
            return;
        }
        LOG_MESSAGE("Previous catalogue kept as %s", keepsake->get_path().c_str());
    }

    // A write-ahead log belongs to one particular database file; left in place, SQLite would find
    // the old log beside the restored catalogue. It is removed before the new file arrives.
    remove_if_exists(current_wal);
    // SQLite can rebuild this shared-memory index from the log, so it needs no keepsake.
    remove_if_exists(current_shm);
    ErrorMessage move_error;
    if (!move_file(staged, current, move_error)) {
        // The catalogue stays as it was, with its log.
        if (kept_wal) {
            ErrorMessage restore_error;
            // The live log was deleted above, so it comes back from its keepsake. Copying it, and
            // not moving it, leaves the keepsake whole.
            if (!copy_file(keepsake_wal, current_wal, restore_error))
                LOG_WARNING("Unable to put back the catalogue's log %s: %s", current_wal->get_path().c_str(),
                            restore_error.value_or("").c_str());
        }
        LOG_WARNING("Unable to install the restored catalogue: %s", move_error.value_or("").c_str());
        return;
    }

    // The settings follow only once the catalogue is in place, so a failure with the catalogue
    // leaves them as they were. A failure with the settings is logged and does not undo the
    // catalogue.
    const Glib::RefPtr<Gio::File> staged_settings = restore_child(SETTINGS_ENTRY);
    if (staged_settings->query_exists()) {
        const Glib::RefPtr<Gio::File> settings = get_settings_file();
        if (settings->query_exists()) {
            ErrorMessage keep_error;
            const Glib::RefPtr<Gio::File> settings_keepsake = Gio::File::create_for_path(
                printf_text("%s.pre-restore-%s", settings->get_path().c_str(), stamp.c_str()));
            if (!copy_file(settings, settings_keepsake, keep_error))
                LOG_WARNING("Unable to keep the current settings: %s", keep_error.value_or("").c_str());
        } else {
            // make_directory_with_parents() also throws when the folder already exists, which is
            // no obstacle to the move.
            try {
                settings->get_parent()->make_directory_with_parents();
            } catch (const Glib::Error &) {
                // The move below reports why the settings could not be installed.
            }
        }
        ErrorMessage install_error;
        if (!move_file(staged_settings, settings, install_error))
            LOG_WARNING("Unable to install the restored settings: %s", install_error.value_or("").c_str());
    }
    // Takes the marker away, so the next call does not apply the same restore again.
    clear_staging();
    LOG_MESSAGE("Library backup restored");
}
