// Export of media to files: the format choice that travels from the export
// dialog to the photos (the mode, the format and the JPEG quality), and the
// exporter that writes a batch of media with its user interface.
#pragma once

#include <giomm/cancellable.h>
#include <giomm/file.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Dimensions.h"
#include "MediaDataRepresentation.h"
#include "core/Util.h"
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

// What to do with a destination that exists already.
enum class ExporterOverwrite : int32_t {
    // Replace this file.
    YES = 0,
    // Skip this item.
    NO = 1,
    // Stop the whole export.
    CANCEL = 2,
    // Replace this file and every later one without asking again.
    REPLACE_ALL = 3,
};

namespace exporter_overwrite {
// "yes", "no", "cancel", "replace-all"; "unknown" for any other value.
const char *get_nick(ExporterOverwrite value);
} // namespace exporter_overwrite

class Workers;
class Photo;

// The files an export never writes over: the master of every medium of the
// library (its collections, trash cans and offline bins), and every photo's
// editable and substitute file, with those of the media given to add(). They are
// known by their identity on disk (device and inode), taken when the set is made,
// so that any name of one of them counts, through a link or another path.
class LibraryOriginals {
public:
    LibraryOriginals();
    // Also the files of a medium outside the library, such as an item being exported.
    void add(const std::shared_ptr<MediaSource> &media);
    // Whether the file, as it is on disk now, is one of them.
    bool contains(const Glib::RefPtr<Gio::File> &file) const;

private:
    void add_file(const Glib::RefPtr<Gio::File> &file);

    std::set<std::pair<uint64_t, uint64_t>> identities_;
};

// Writes a batch of media into a folder, or into fresh temporary files. Each item
// is one job on the exporter's own pool (one thread per processor); everything
// else runs on the main loop. Made once per batch and exported once.
class Exporter : public std::enable_shared_from_this<Exporter> {
public:
    using CompletionCallback = std::function<void(Exporter &)>;
    // The destination that failed, the items not yet finished and the error; true
    // to go on.
    using ErrorCallback =
        std::function<bool(Exporter &, const Glib::RefPtr<Gio::File> &dest, int remaining, const Glib::Error &error)>;
    using OverwriteCallback = std::function<ExporterOverwrite(Exporter &, const Glib::RefPtr<Gio::File> &dest)>;

    // Into the folder. With allow_direct_copy, items that need no re-encoding are
    // handed over as their own files; without replace_all an existing file leads
    // to the overwrite question.
    static std::shared_ptr<Exporter> create(const MediaSourceList &media, const Glib::RefPtr<Gio::File> &dir,
                                            const Scaling &scaling, const ExportFormatParameters &parameters,
                                            bool allow_direct_copy, bool replace_all);
    // Into new temporary files of the run's temporary folder.
    static std::shared_ptr<Exporter> create_for_temp_file(const MediaSourceList &media, const Scaling &scaling,
                                                          const ExportFormatParameters &parameters,
                                                          bool export_in_place);
    ~Exporter();
    Exporter(const Exporter &) = delete;
    Exporter &operator=(const Exporter &) = delete;

    // Starts the export. The completion comes exactly once, possibly before this
    // returns (when no item needed a job). Any callback may be empty; without a
    // cancellable the exporter makes its own.
    void export_files(CompletionCallback completion, ErrorCallback error, OverwriteCallback overwrite,
                      Glib::RefPtr<Gio::Cancellable> cancellable = {}, ProgressMonitor monitor = nullptr);

    const MediaSourceList &get_media() const { return to_export_; }
    // None for temporary files.
    const Glib::RefPtr<Gio::File> &get_dir() const { return dir_; }
    // The files written or handed over so far, in the order they became final.
    const std::vector<Glib::RefPtr<Gio::File>> &get_exported_files() const { return exported_files_; }
    const Glib::RefPtr<Gio::Cancellable> &get_cancellable() const { return cancellable_; }

private:
    class ExportJob;

    Exporter(MediaSourceList media, Glib::RefPtr<Gio::File> dir, const Scaling &scaling,
             const ExportFormatParameters &parameters, bool export_in_place, bool replace_all);

    // The queue pass; false when it stopped early.
    void process_queue();
    // An item finished without a job (handed over, skipped); false when the monitor
    // asked to stop (the export is then cancelled and completed).
    bool count_finished_without_job();
    // Where an item of that name goes in the folder: the name itself, or the first
    // free "name_N" when this export took it already or it is a library original.
    // None when the item is skipped or the export was cancelled; stop tells which.
    Glib::RefPtr<Gio::File> choose_destination(const std::string &basename, bool &stop);
    bool is_library_original(const Glib::RefPtr<Gio::File> &file);
    void on_exported(ExportJob &job);
    void on_export_cancelled();
    void export_completed();

    MediaSourceList to_export_;
    Glib::RefPtr<Gio::File> dir_;
    Scaling scaling_;
    ExportFormatParameters export_params_;
    bool export_in_place_ = false;
    bool replace_all_ = false;
    std::shared_ptr<Workers> workers_;

    std::vector<Glib::RefPtr<Gio::File>> exported_files_;
    CompletionCallback completion_callback_;
    ErrorCallback error_callback_;
    OverwriteCallback overwrite_callback_;
    ProgressMonitor monitor_;
    Glib::RefPtr<Gio::Cancellable> cancellable_;
    int completed_count_ = 0;
    bool aborted_ = false;
    bool completion_reported_ = false;
    // Job ends being handled: the monitor and the dialogs they call run the main
    // loop, where the next job ends arrive. The last one then only marks the
    // completion due, and it is reported once every earlier end has listed its file.
    int job_ends_in_progress_ = 0;
    bool completion_due_ = false;
    // The destination paths this export has taken, so that two items of one name
    // never share a file.
    std::set<std::string> taken_;
    // The library's files and this export's items' own, gathered when a
    // destination first exists.
    std::optional<LibraryOriginals> originals_;
};

// Runs an exporter on screen: the busy cursor, the progress window with its Cancel
// button, the overwrite question and the export error dialog, then the caller's
// completion callback.
class ExporterUI : public std::enable_shared_from_this<ExporterUI> {
public:
    static std::shared_ptr<ExporterUI> create(const std::shared_ptr<Exporter> &exporter);

    // Starts the export; done runs once it has ended (possibly before this returns).
    // The caller keeps this object until done has run.
    void start_export(const Exporter::CompletionCallback &done);

    const std::shared_ptr<Exporter> &get_exporter() const { return exporter_; }
    // Whether the completion has come.
    bool is_completed() const { return completed_; }

    // The answer to the overwrite question for a response of its dialog.
    static ExporterOverwrite overwrite_for_response(int response);

private:
    explicit ExporterUI(std::shared_ptr<Exporter> exporter);

    std::shared_ptr<Exporter> exporter_;
    Glib::RefPtr<Gio::Cancellable> cancellable_;
    std::shared_ptr<class ProgressDialog> progress_dialog_;
    Exporter::CompletionCallback done_;
    bool completed_ = false;
};
