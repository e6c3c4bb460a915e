#include "BatchImport.h"

#include <gio/gio.h>
#include <glib/gi18n-lib.h>

#include <array>

namespace import_result {

namespace {

struct Entry {
    const char *text;
    const char *name;
    const char *nick;
};

// Indexed by the value.
constexpr std::array<Entry, 13> ENTRIES{{
    {N_("Success"), "IMPORT_RESULT_SUCCESS", "success"},
    {N_("File error"), "IMPORT_RESULT_FILE_ERROR", "file-error"},
    {N_("Unable to decode file"), "IMPORT_RESULT_DECODE_ERROR", "decode-error"},
    {N_("Database error"), "IMPORT_RESULT_DATABASE_ERROR", "database-error"},
    {N_("User aborted import"), "IMPORT_RESULT_USER_ABORT", "user-abort"},
    {N_("Not a file"), "IMPORT_RESULT_NOT_A_FILE", "not-a-file"},
    {N_("File already exists in database"), "IMPORT_RESULT_PHOTO_EXISTS", "photo-exists"},
    {N_("Unsupported file format"), "IMPORT_RESULT_UNSUPPORTED_FORMAT", "unsupported-format"},
    {N_("Not an image file"), "IMPORT_RESULT_NOT_AN_IMAGE", "not-an-image"},
    {N_("Disk failure"), "IMPORT_RESULT_DISK_FAILURE", "disk-failure"},
    {N_("Disk full"), "IMPORT_RESULT_DISK_FULL", "disk-full"},
    {N_("Camera error"), "IMPORT_RESULT_CAMERA_ERROR", "camera-error"},
    {N_("File write error"), "IMPORT_RESULT_FILE_WRITE_ERROR", "file-write-error"},
}};

const Entry *entry_of(ImportResult result) {
    const auto index = static_cast<int32_t>(result);
    if (index < 0 || index >= static_cast<int32_t>(ENTRIES.size()))
        return nullptr;
    return &ENTRIES[static_cast<size_t>(index)];
}

} // namespace

std::string to_string(ImportResult result) {
    if (const Entry *entry = entry_of(result))
        return _(entry->text);
    gchar *text = g_strdup_printf(_("Imported failed (%d)"), static_cast<int>(result));
    std::string copy = text;
    g_free(text);
    return copy;
}

const char *get_name(ImportResult result) {
    const Entry *entry = entry_of(result);
    return entry != nullptr ? entry->name : "IMPORT_RESULT_INVALID";
}

const char *get_nick(ImportResult result) {
    const Entry *entry = entry_of(result);
    return entry != nullptr ? entry->nick : "invalid";
}

bool is_abort(ImportResult result) {
    return result == ImportResult::USER_ABORT || is_nonuser_abort(result);
}

bool is_nonuser_abort(ImportResult result) {
    return result == ImportResult::DISK_FAILURE || result == ImportResult::DISK_FULL;
}

ImportResult convert_error(const Glib::Error &error, ImportResult default_result) {
    const GError *gerror = error.gobj();
    if (gerror == nullptr)
        return default_result;

    if (gerror->domain == G_FILE_ERROR) {
        switch (gerror->code) {
        case G_FILE_ERROR_NOSPC:
            return ImportResult::DISK_FULL;
        case G_FILE_ERROR_IO:
            return ImportResult::DISK_FAILURE;
        case G_FILE_ERROR_ISDIR:
            return ImportResult::NOT_A_FILE;
        case G_FILE_ERROR_ACCES:
            return ImportResult::FILE_WRITE_ERROR;
        default:
            return ImportResult::FILE_ERROR;
        }
    }

    if (gerror->domain == G_IO_ERROR) {
        switch (gerror->code) {
        case G_IO_ERROR_NO_SPACE:
            return ImportResult::DISK_FULL;
        case G_IO_ERROR_FAILED:
            return ImportResult::DISK_FAILURE;
        case G_IO_ERROR_IS_DIRECTORY:
            return ImportResult::NOT_A_FILE;
        case G_IO_ERROR_CANCELLED:
            return ImportResult::USER_ABORT;
        case G_IO_ERROR_READ_ONLY:
            return ImportResult::FILE_WRITE_ERROR;
        default:
            return ImportResult::FILE_ERROR;
        }
    }

    return default_result;
}

} // namespace import_result
