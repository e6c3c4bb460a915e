// What one file's import came to.
#pragma once

#include <cstdint>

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
