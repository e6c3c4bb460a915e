#include "Exporter.h"

namespace export_format_mode {

const char *get_nick(ExportFormatMode mode) {
    switch (mode) {
    case ExportFormatMode::UNMODIFIED:
        return "unmodified";
    case ExportFormatMode::CURRENT:
        return "current";
    case ExportFormatMode::SPECIFIED:
        return "specified";
    case ExportFormatMode::LAST:
        return "last";
    }
    return "unknown";
}

} // namespace export_format_mode

namespace {

ExportFormatParameters make(ExportFormatMode mode, PhotoFileFormat format, JpegQuality quality) {
    ExportFormatParameters params;
    params.mode = mode;
    params.format = format;
    params.quality = quality;
    return params;
}

} // namespace

ExportFormatParameters ExportFormatParameters::current() {
    return make(ExportFormatMode::CURRENT, photo_file_format::get_system_default_format(), JpegQuality::HIGH);
}

ExportFormatParameters ExportFormatParameters::unmodified() {
    return make(ExportFormatMode::UNMODIFIED, photo_file_format::get_system_default_format(), JpegQuality::HIGH);
}

ExportFormatParameters ExportFormatParameters::last() {
    return make(ExportFormatMode::LAST, photo_file_format::get_system_default_format(), JpegQuality::HIGH);
}

ExportFormatParameters ExportFormatParameters::for_format(PhotoFileFormat format) {
    return make(ExportFormatMode::SPECIFIED, format, JpegQuality::HIGH);
}

ExportFormatParameters ExportFormatParameters::for_JPEG(JpegQuality quality) {
    return make(ExportFormatMode::SPECIFIED, PhotoFileFormat::JFIF, quality);
}
