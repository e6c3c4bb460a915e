#include "photos/PhotoFileFormat.h"

namespace photo_file_format {

int32_t serialize(PhotoFileFormat format) {
    const int32_t value = static_cast<int32_t>(format);
    return (value >= 0 && value <= static_cast<int32_t>(PhotoFileFormat::JPEGXL)) ? value : -1;
}

PhotoFileFormat unserialize(int32_t value) {
    // Compared as unsigned, so every negative value lands outside the range.
    if (static_cast<uint32_t>(value) <= static_cast<uint32_t>(PhotoFileFormat::UNKNOWN))
        return static_cast<PhotoFileFormat>(value);
    return PhotoFileFormat::UNKNOWN;
}

const char *get_name(PhotoFileFormat format) {
    switch (format) {
    case PhotoFileFormat::JFIF:
        return "PHOTO_FILE_FORMAT_JFIF";
    case PhotoFileFormat::RAW:
        return "PHOTO_FILE_FORMAT_RAW";
    case PhotoFileFormat::PNG:
        return "PHOTO_FILE_FORMAT_PNG";
    case PhotoFileFormat::TIFF:
        return "PHOTO_FILE_FORMAT_TIFF";
    case PhotoFileFormat::BMP:
        return "PHOTO_FILE_FORMAT_BMP";
    case PhotoFileFormat::GIF:
        return "PHOTO_FILE_FORMAT_GIF";
    case PhotoFileFormat::WEBP:
        return "PHOTO_FILE_FORMAT_WEBP";
    case PhotoFileFormat::AVIF:
        return "PHOTO_FILE_FORMAT_AVIF";
    case PhotoFileFormat::HEIF:
        return "PHOTO_FILE_FORMAT_HEIF";
    case PhotoFileFormat::JPEGXL:
        return "PHOTO_FILE_FORMAT_JPEGXL";
    case PhotoFileFormat::UNKNOWN:
        return "PHOTO_FILE_FORMAT_UNKNOWN";
    }
    return "(invalid format)";
}

} // namespace photo_file_format
