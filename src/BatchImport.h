// The batch import. So far only the kinds of outcome that every imported file ends
// in, with their texts, and the mapping of a file error to its kind; the jobs, the
// run and its manifest are not built yet.
#pragma once

#include <glibmm/error.h>

#include <cstdint>
#include <string>

enum class ImportResult : int32_t {
    SUCCESS = 0,
    FILE_ERROR = 1,
    DECODE_ERROR = 2,
    DATABASE_ERROR = 3,
    USER_ABORT = 4,
    NOT_A_FILE = 5,
    PHOTO_EXISTS = 6,
    UNSUPPORTED_FORMAT = 7,
    NOT_AN_IMAGE = 8,
    DISK_FAILURE = 9,
    DISK_FULL = 10,
    CAMERA_ERROR = 11,
    FILE_WRITE_ERROR = 12,
};

namespace import_result {

// "Success", "File error", ... translated; any other number "Imported failed (%d)".
std::string to_string(ImportResult result);
// "IMPORT_RESULT_SUCCESS" ...; "IMPORT_RESULT_INVALID" for any other number.
const char *get_name(ImportResult result);
// "success", "file-error" ...; "invalid" for any other number.
const char *get_nick(ImportResult result);
// USER_ABORT, DISK_FAILURE and DISK_FULL.
bool is_abort(ImportResult result);
// DISK_FAILURE and DISK_FULL.
bool is_nonuser_abort(ImportResult result);
// The kind a file or input/output error maps to; default_result for the errors of
// every other domain.
ImportResult convert_error(const Glib::Error &error, ImportResult default_result);

} // namespace import_result
