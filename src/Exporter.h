// Export of media to files: the format choice that travels from the export
// dialog to the photos (the mode, the format and the JPEG quality), and the
// exporter that writes a batch of media with its user interface.
//
// The batch export itself is not available yet: an exporter writes nothing, and
// its user interface says so in the log and ends at once.
#pragma once

#include <giomm/file.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Dimensions.h"
#include "MediaDataRepresentation.h"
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

// Writes a batch of media into a folder, or into fresh temporary files.
class Exporter {
public:
    using CompletionCallback = std::function<void(Exporter &)>;

    // Into the folder. Without allow_direct_copy every medium is processed; without
    // replace_all an existing file leads to a question.
    static std::shared_ptr<Exporter> create(const MediaSourceList &media, const Glib::RefPtr<Gio::File> &dir,
                                            const Scaling &scaling, const ExportFormatParameters &parameters,
                                            bool allow_direct_copy, bool replace_all);
    // Into temporary files.
    static std::shared_ptr<Exporter> create_for_temp_file(const MediaSourceList &media, const Scaling &scaling,
                                                          const ExportFormatParameters &parameters,
                                                          bool export_in_place);

    const MediaSourceList &get_media() const { return to_export_; }
    // None for temporary files.
    const Glib::RefPtr<Gio::File> &get_dir() const { return dir_; }
    // The files written so far, in the order they became final.
    const std::vector<Glib::RefPtr<Gio::File>> &get_exported_files() const { return exported_files_; }

private:
    Exporter(MediaSourceList media, Glib::RefPtr<Gio::File> dir) : to_export_(std::move(media)), dir_(std::move(dir)) {}

    MediaSourceList to_export_;
    Glib::RefPtr<Gio::File> dir_;
    std::vector<Glib::RefPtr<Gio::File>> exported_files_;
};

// Runs an exporter on screen and calls the caller back when it ends.
class ExporterUI {
public:
    static std::shared_ptr<ExporterUI> create(const std::shared_ptr<Exporter> &exporter);

    // Starts the export; done runs on the main loop once it has ended.
    void start_export(const Exporter::CompletionCallback &done);

    const std::shared_ptr<Exporter> &get_exporter() const { return exporter_; }

private:
    explicit ExporterUI(std::shared_ptr<Exporter> exporter) : exporter_(std::move(exporter)) {}

    std::shared_ptr<Exporter> exporter_;
};
