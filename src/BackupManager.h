// Library backups: the backup file (a text header listing the catalogue and the
// settings file with their sizes and SHA-256 digests, then their bytes), its writer
// and header reader, the check of a catalogue file, the staging of a restore and
// its installation at the next start, and the safe file operations that the
// backup code and the catalogue's recovery share. Main thread only.
//
// Every operation that can fail answers false with a translated message in
// error_message (empty on success); none throws.
#pragma once

#include <giomm/datainputstream.h>
#include <giomm/dataoutputstream.h>
#include <giomm/file.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct BackupManifestEntry {
    std::string name;
    int64_t size = 0;
    // 64 lowercase hexadecimal digits.
    std::string sha256;
};

// A parsed backup header.
struct BackupManifest {
    std::string app_version;
    int32_t schema_version = -1;
    std::string created;
    // -1 also when the header's value was not a number.
    int32_t photo_count = -1;
    std::vector<BackupManifestEntry> entries;
};

class Backup {
public:
    using ErrorMessage = std::optional<std::string>;

    // The format's first line and version.
    static constexpr const char MAGIC[] = "ORVANTELLO-BACKUP";
    static constexpr int FORMAT_VERSION = 1;
    // The largest entry a header may list: 64 GiB.
    static constexpr int64_t MAX_ENTRY_SIZE = 68719476736LL;
    // Files are read and written in chunks of this size through one buffer.
    static constexpr size_t CHUNK_SIZE = 131072;

    // ---- the backup file ----

    // Writes a backup of the open catalogue (checkpointed first) and the settings
    // file to destination, through a private ".part" file beside it that replaces
    // the destination only when complete.
    static bool export_to(const Glib::RefPtr<Gio::File> &destination, ErrorMessage &error_message);
    // The header, up to and with its empty line.
    static bool write_manifest(const Glib::RefPtr<Gio::DataOutputStream> &output, const BackupManifest &manifest,
                               ErrorMessage &error_message);
    // Appends the file's bytes to the stream.
    static bool copy_contents(const Glib::RefPtr<Gio::File> &source, const Glib::RefPtr<Gio::OutputStream> &output,
                              ErrorMessage &error_message);
    // The file's lowercase hexadecimal SHA-256 digest and its byte count.
    static bool hash_file(const Glib::RefPtr<Gio::File> &file, std::string &sha256, int64_t &size,
                          ErrorMessage &error_message);
    // Opens a backup file, parses its header and closes it.
    static bool read_manifest(const Glib::RefPtr<Gio::File> &source, std::shared_ptr<BackupManifest> &manifest,
                              ErrorMessage &error_message);
    // Parses a header, leaving the stream at the first content byte. No manifest
    // on failure.
    static bool parse_header(const Glib::RefPtr<Gio::DataInputStream> &input, std::shared_ptr<BackupManifest> &manifest,
                             ErrorMessage &error_message);
    static bool is_allowed_entry_name(const std::string &name);

    // ---- file operations ----

    // Copies source to destination through a ".tmp" file beside the destination
    // that is moved into place, so the destination is only ever replaced whole.
    // On failure the temporary file is gone.
    static bool copy_file(const Glib::RefPtr<Gio::File> &source, const Glib::RefPtr<Gio::File> &destination,
                          ErrorMessage &error_message);
    // Renames, or copies and deletes the source where a rename cannot work.
    static bool move_file(const Glib::RefPtr<Gio::File> &source, const Glib::RefPtr<Gio::File> &destination,
                          ErrorMessage &error_message);
    // Deletes the file when it exists; a failure is only logged.
    static void remove_if_exists(const Glib::RefPtr<Gio::File> &file);

    // data/photo.db in the data folder (the folder made when missing).
    static Glib::RefPtr<Gio::File> get_photo_db_file();
    // The settings file.
    static Glib::RefPtr<Gio::File> get_settings_file();

    // ---- checking and restoring ----

    // None when "PRAGMA quick_check" on the file, through a read-only connection of
    // its own, answers "ok"; otherwise what it found or why it could not run.
    static std::optional<std::string> quick_check(const std::string &path);
    // Whether the file is a sound catalogue that this version can use.
    static bool validate_catalogue(const Glib::RefPtr<Gio::File> &db_file, ErrorMessage &error_message);
    // Extracts a backup into the staging folder `restore`, checks it and sets the
    // marker that the next library start applies.
    static bool stage_restore(const Glib::RefPtr<Gio::File> &source, ErrorMessage &error_message);
    // At start-up, before the catalogue opens: installs a staged restore, keeping
    // the replaced catalogue (with its write-ahead log) and settings beside them.
    static void apply_pending_restore();
    // Removes the staging folder and what the restore put there.
    static void clear_staging();
    static void close_quietly(const Glib::RefPtr<Gio::InputStream> &stream);
    // The folder `restore` of the data folder (not created).
    static Glib::RefPtr<Gio::File> get_restore_dir();
};
