// Export of media to files. So far only the format choice that travels from the
// export dialog to the photos: the mode, the format and the JPEG quality.
#pragma once

#include <cstdint>

#include "photos/PhotoFileAdapter.h"
#include "photos/PhotoFileFormat.h"

enum class ExportFormatMode : int32_t {
    // The master file as it was imported, byte for byte.
    UNMODIFIED = 0,
    // The photo as it looks, in its own format when that can be written.
    CURRENT = 1,
    // The photo as it looks, in the format given.
    SPECIFIED = 2,
    // The previous export's choice; only the export dialog resolves it.
    LAST = 3,
};

namespace export_format_mode {
// "unmodified", "current", "specified", "last"; "unknown" for any other value.
const char *get_nick(ExportFormatMode mode);
} // namespace export_format_mode

struct ExportFormatParameters {
    ExportFormatMode mode = ExportFormatMode::CURRENT;
    // Read only in mode SPECIFIED.
    PhotoFileFormat format = PhotoFileFormat::JFIF;
    JpegQuality quality = JpegQuality::HIGH;

    // The system's default format and quality 90 for every mode but the JPEG one.
    static ExportFormatParameters current();
    static ExportFormatParameters unmodified();
    static ExportFormatParameters last();
    static ExportFormatParameters for_format(PhotoFileFormat format);
    static ExportFormatParameters for_JPEG(JpegQuality quality);
};
