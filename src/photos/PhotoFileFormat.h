// The still-image file formats the library knows. The catalogue stores a format as
// the integer of photo_file_format::serialize.
#pragma once

#include <cstdint>

enum class PhotoFileFormat : int32_t {
    JFIF = 0,
    RAW = 1,
    PNG = 2,
    TIFF = 3,
    BMP = 4,
    GIF = 5,
    WEBP = 6,
    AVIF = 7,
    HEIF = 8,
    JPEGXL = 9,
    UNKNOWN = 10,
};

namespace photo_file_format {

// The stored integer: JFIF to JPEGXL as themselves, anything else (UNKNOWN
// included) as -1.
int32_t serialize(PhotoFileFormat format);
// 0 to 10 give that format; anything else, negative values included, UNKNOWN.
PhotoFileFormat unserialize(int32_t value);
// The value's name ("PHOTO_FILE_FORMAT_JFIF" ...), the text that messages print.
const char *get_name(PhotoFileFormat format);

} // namespace photo_file_format
