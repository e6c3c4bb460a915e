#include "Exporter.h"

#include <glibmm/main.h>

#include "Debug.h"

static constexpr const char LOG_PREFIX[] = "Exporter";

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

std::shared_ptr<Exporter> Exporter::create(const MediaSourceList &media, const Glib::RefPtr<Gio::File> &dir,
                                           const Scaling &, const ExportFormatParameters &, bool, bool) {
    return std::shared_ptr<Exporter>(new Exporter(media, dir));
}

std::shared_ptr<Exporter> Exporter::create_for_temp_file(const MediaSourceList &media, const Scaling &,
                                                         const ExportFormatParameters &, bool) {
    return std::shared_ptr<Exporter>(new Exporter(media, {}));
}

std::shared_ptr<ExporterUI> ExporterUI::create(const std::shared_ptr<Exporter> &exporter) {
    CHECK_OR_RETURN_VAL(exporter != nullptr, nullptr);
    return std::shared_ptr<ExporterUI>(new ExporterUI(exporter));
}

void ExporterUI::start_export(const Exporter::CompletionCallback &done) {
    LOG_WARNING("Export is not available yet: %zu items not exported", exporter_->get_media().size());
    if (!done)
        return;
    // The export has ended without writing anything; its caller hears so from the
    // main loop, as after a real export.
    std::shared_ptr<Exporter> exporter = exporter_;
    Glib::signal_idle().connect_once([exporter, done] { done(*exporter); });
}
