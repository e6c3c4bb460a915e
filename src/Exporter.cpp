/*
 * Writes a list of photos and videos out as files, into a chosen directory or as temporary files,
 * and reports progress, failures and completion through callbacks. process_queue walks the list on
 * the caller's side, picks a destination for each item and queues an ExportJob, unless the item is
 * skipped or its existing file can be listed as it is. Job ends come back through on_exported and
 * on_export_cancelled, which raise the same completed_count_ as the items finished without a job.
 * Reaching the size of the list makes the completion due, and export_completed lets it through at
 * most once. ExporterUI supplies the callbacks as dialogs and shares one cancellable with the
 * exporter and the progress dialog.
 */
#include "Exporter.h"

#include <glib/gi18n-lib.h>
#include <gtkmm/dialog.h>
#include <sys/stat.h>

#include "AppDirs.h"
#include "AppWindow.h"
#include "Debug.h"
#include "Dialogs.h"
#include "Photo.h"
#include "VideoSupport.h"
#include "threads/BackgroundJob.h"
#include "threads/Workers.h"
#include "util/File.h"
#include "util/String.h"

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
    // Reached only by a value outside the enumerators, such as a number cast to the enum; without
    // a default case the compiler can warn when a new enumerator is not handled above.
    return "unknown";
}

} // namespace export_format_mode

namespace exporter_overwrite {

const char *get_nick(ExporterOverwrite value) {
    switch (value) {
    case ExporterOverwrite::YES:
        return "yes";
    case ExporterOverwrite::NO:
        return "no";
    case ExporterOverwrite::CANCEL:
        return "cancel";
    case ExporterOverwrite::REPLACE_ALL:
        return "replace-all";
    }
    // As for the export modes, this is the answer for a number that matches no enumerator.
    return "unknown";
}

} // namespace exporter_overwrite

namespace {

// Fields of ExportFormatParameters other than these three keep the defaults of the type.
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

// Quality is fixed at HIGH here, also for JFIF; a caller who wants another JPEG quality goes
// through for_JPEG.
ExportFormatParameters ExportFormatParameters::for_format(PhotoFileFormat format) {
    return make(ExportFormatMode::SPECIFIED, format, JpegQuality::HIGH);
}

ExportFormatParameters ExportFormatParameters::for_JPEG(JpegQuality quality) {
    return make(ExportFormatMode::SPECIFIED, PhotoFileFormat::JFIF, quality);
}

// ---------------------------------------------------------------------------
// Exporter

// One item's write, on a pool thread.
class Exporter::ExportJob : public BackgroundJob {
public:
    // Both callbacks hold a plain pointer to the exporter, so they rely on the owner given to
    // BackgroundJob being alive when they run. The cancellable is read from the owner at this
    // moment, which is why export_files must have set it before the first job is made.
    ExportJob(const std::shared_ptr<Exporter> &owner, std::shared_ptr<MediaSource> media, Glib::RefPtr<Gio::File> dest,
              const Scaling &scaling, JpegQuality quality, PhotoFileFormat format, bool direct_copy)
        : BackgroundJob(
              owner,
              [exporter = owner.get()](const std::shared_ptr<BackgroundJob> &job) {
                  exporter->on_exported(static_cast<ExportJob &>(*job));
              },
              owner->cancellable_,
              [exporter = owner.get()](const std::shared_ptr<BackgroundJob> &) { exporter->on_export_cancelled(); }),
          media_(std::move(media)), dest_(std::move(dest)), scaling_(scaling), quality_(quality), format_(format),
          direct_copy_(direct_copy) {}

    // A video gets only the destination: scaling, quality and format apply to photos alone.
    // Exceptions are kept in error_ rather than let out of the pool thread, and on_exported looks
    // at them later.
    void execute() override {
        try {
            if (auto photo = std::dynamic_pointer_cast<Photo>(media_))
                photo->export_to_file(dest_, scaling_, quality_, format_, direct_copy_);
            else if (auto video = std::dynamic_pointer_cast<Video>(media_))
                video->export_to(dest_);
        } catch (const Glib::Error &err) {
            error_ = std::make_unique<Glib::Error>(err);
        } catch (const std::exception &err) {
            // Wrapped as a general I/O failure, so that the error callback has a single type to
            // deal with.
            error_ = std::make_unique<Glib::Error>(G_IO_ERROR, G_IO_ERROR_FAILED, err.what());
        }
    }

    const Glib::RefPtr<Gio::File> &get_dest() const { return dest_; }
    const Glib::Error *get_error() const { return error_.get(); }

private:
    std::shared_ptr<MediaSource> media_;
    Glib::RefPtr<Gio::File> dest_;
    Scaling scaling_;
    JpegQuality quality_;
    PhotoFileFormat format_;
    bool direct_copy_;
    // Null as long as the write has not failed; on_exported takes null as success and lists the
    // destination.
    std::unique_ptr<Glib::Error> error_;
};

// Collects the identities of the files of all registered media, with the trash and the offline
// bin, whose items still own their files. Without a registry the set starts empty and holds just
// what add() puts in.
LibraryOriginals::LibraryOriginals() {
    std::shared_ptr<MediaCollectionRegistry> registry = MediaCollectionRegistry::get_instance();
    if (!registry)
        return;
    for (const std::shared_ptr<MediaSourceCollection> &collection : registry->get_all()) {
        for (const std::shared_ptr<DataObject> &object : collection->get_all())
            add(std::dynamic_pointer_cast<MediaSource>(object));
        for (const std::shared_ptr<MediaSource> &media : collection->get_trashcan_contents())
            add(media);
        for (const std::shared_ptr<MediaSource> &media : collection->get_offline_bin_contents())
            add(media);
    }
}

// A photo can stand for up to three files, its master, its editable and its mimic, and an export
// must not overwrite any of them. Null media are ignored, which also covers objects in a
// collection that fail the cast to MediaSource.
void LibraryOriginals::add(const std::shared_ptr<MediaSource> &media) {
    if (!media)
        return;
    add_file(media->get_master_file());
    if (auto photo = std::dynamic_pointer_cast<Photo>(media)) {
        add_file(photo->get_editable_file());
        add_file(photo->get_mimic_file());
    }
}

// A file is known by its device and inode numbers, not by its path. stat follows symbolic links,
// so another path, a link or a hard link to the same file gives the same pair. Files that are
// absent or have no local path are left out, as they have no identity to compare.
void LibraryOriginals::add_file(const Glib::RefPtr<Gio::File> &file) {
    struct stat info {};
    if (file && !file->get_path().empty() && stat(file->get_path().c_str(), &info) == 0)
        identities_.emplace(info.st_dev, info.st_ino);
}

// A file that cannot be examined counts as not contained, so false does not prove that the path is
// free.
bool LibraryOriginals::contains(const Glib::RefPtr<Gio::File> &file) const {
    struct stat info {};
    if (!file || file->get_path().empty() || stat(file->get_path().c_str(), &info) != 0)
        return false;
    return identities_.count({info.st_dev, info.st_ino}) > 0;
}

std::shared_ptr<Exporter> Exporter::create(const MediaSourceList &media, const Glib::RefPtr<Gio::File> &dir,
                                           const Scaling &scaling, const ExportFormatParameters &parameters,
                                           bool allow_direct_copy, bool replace_all) {
    CHECK_OR_RETURN_VAL(dir, nullptr);
    return std::shared_ptr<Exporter>(new Exporter(media, dir, scaling, parameters, allow_direct_copy, replace_all));
}

std::shared_ptr<Exporter> Exporter::create_for_temp_file(const MediaSourceList &media, const Scaling &scaling,
                                                         const ExportFormatParameters &parameters,
                                                         bool export_in_place) {
    return std::shared_ptr<Exporter>(new Exporter(media, {}, scaling, parameters, export_in_place, false));
}

Exporter::Exporter(MediaSourceList media, Glib::RefPtr<Gio::File> dir, const Scaling &scaling,
                   const ExportFormatParameters &parameters, bool export_in_place, bool replace_all)
    : to_export_(std::move(media)), dir_(std::move(dir)), scaling_(scaling), export_params_(parameters),
      export_in_place_(export_in_place), replace_all_(replace_all),
      workers_(Workers::create(Workers::threads_per_cpu(1), false)) {}

Exporter::~Exporter() = default;

// The callbacks and the cancellable are set before process_queue, because items can finish, ask or
// fail while the queue is still being filled.
void Exporter::export_files(CompletionCallback completion, ErrorCallback error, OverwriteCallback overwrite,
                            Glib::RefPtr<Gio::Cancellable> cancellable, ProgressMonitor monitor) {
    // The callbacks may drop the caller's last reference.
    std::shared_ptr<Exporter> self = shared_from_this();
    completion_callback_ = std::move(completion);
    error_callback_ = std::move(error);
    overwrite_callback_ = std::move(overwrite);
    monitor_ = std::move(monitor);
    cancellable_ = cancellable ? cancellable : Gio::Cancellable::create();

    process_queue();
    // Items that finish without a job do not report completion by themselves, so an export in
    // which all were skipped or listed in place ends here. An empty list does too: 0 >= 0
    // completes before this call returns.
    if (!completion_reported_ && completed_count_ >= static_cast<int>(to_export_.size()))
        export_completed();
}

// Counts an item that needs no write. False means that the monitor asked to stop: the jobs are
// cancelled and the completion has already been reported, so the caller must leave the queue at
// once.
bool Exporter::count_finished_without_job() {
    completed_count_++;
    if (monitor_ && !monitor_(completed_count_, to_export_.size())) {
        cancellable_->cancel();
        export_completed();
        return false;
    }
    return true;
}

bool Exporter::is_library_original(const Glib::RefPtr<Gio::File> &file) {
    // Built at the first question and then kept: walking the library and examining its files costs
    // much, and an export that meets no existing file does not need it.
    if (!originals_) {
        originals_.emplace();
        // The items of this export are originals too, in or out of the library.
        for (const std::shared_ptr<MediaSource> &media : to_export_)
            originals_->add(media);
    }
    return originals_->contains(file);
}

// Returns the file to write, or null when the item is not to be written. With null, stop tells the
// two cases apart: true ends the whole queue, false passes on to the next item, which has been
// counted as finished by then.
Glib::RefPtr<Gio::File> Exporter::choose_destination(const std::string &basename, bool &stop) {
    stop = false;
    Glib::RefPtr<Gio::File> dest = dir_->get_child(basename);
    // The set is needed beside the check on disk because an earlier item's job may not have
    // created its file yet. Two items named a.jpg show it: the first takes a.jpg, the second finds
    // it in taken_ and gets a free name, even if a.jpg is not on disk. This branch comes before
    // the replace question, so replace_all_ does not reach library originals or files of this
    // export.
    const bool taken = taken_.count(dest->get_path()) > 0;
    const bool exists = !taken && dest->query_exists();
    if (taken || (exists && is_library_original(dest))) {
        // Never the file of an earlier item of this export, never a library
        // original: the first free name beside it, without a question.
        bool collision = false;
        dest = find_unique_name(
            dir_, basename,
            [this](const Glib::RefPtr<Gio::File> &candidate) {
                // A candidate must pass both tests, since a name given to a queued job can still
                // be missing on disk.
                return taken_.count(candidate->get_path()) == 0 && !candidate->query_exists();
            },
            collision);
        if (!dest)
            throw Gio::Error(Gio::Error::EXISTS, printf_text(_("No free name for %s"), basename.c_str()));
    } else if (exists && !replace_all_) {
        // Without a callback to ask, an existing file is left alone and the item skipped.
        ExporterOverwrite answer = overwrite_callback_ ? overwrite_callback_(*this, dest) : ExporterOverwrite::NO;
        switch (answer) {
        case ExporterOverwrite::CANCEL:
            cancellable_->cancel();
            export_completed();
            stop = true;
            return {};
        case ExporterOverwrite::REPLACE_ALL:
            // Holds for the rest of the export, so later existing files are replaced without a
            // question.
            replace_all_ = true;
            break;
        case ExporterOverwrite::YES:
            break;
        default:
            // NO skips just this item; the queue stops only if the monitor then asks for it.
            stop = !count_finished_without_job();
            return {};
        }
    }
    // Recorded before the job is queued, so that the next item already sees it. A file the user
    // agreed to replace is entered too, and a second item of that name gets a new name instead of
    // overwriting the first.
    taken_.insert(dest->get_path());
    return dest;
}

void Exporter::process_queue() {
    const int total = static_cast<int>(to_export_.size());
    for (int index = 0; index < total; index++) {
        // Checked anew for each item, as a question or message shown for an earlier one can run
        // the main loop, where a job end may set either flag.
        if (aborted_ || completion_reported_)
            return;
        const std::shared_ptr<MediaSource> media = to_export_[index];
        auto photo = std::dynamic_pointer_cast<Photo>(media);
        auto video = std::dynamic_pointer_cast<Video>(media);
        ORV_ASSERT_TEXT(photo || video, "media is Photo || media is Video");

        PhotoFileFormat format = photo_file_format::get_system_default_format();
        std::string basename;
        if (photo) {
            format = photo->get_export_format_for_parameters(export_params_);
            basename = photo->get_export_basename_for_parameters(export_params_);
        } else {
            basename = video->get_basename();
        }
        ORV_ASSERT_TEXT(!basename.empty(), "basename != null");

        // Lists the file the item already has instead of writing a copy: a video's master, a
        // photo's master in UNMODIFIED mode, or a photo's source file when neither scaling nor
        // format calls for a new one. Such entries in exported_files_ are the user's own files, so
        // whoever receives the list must not treat them as disposable copies.
        if (export_in_place_) {
            Glib::RefPtr<Gio::File> in_place;
            if (video)
                in_place = video->get_master_file();
            else if (export_params_.mode == ExportFormatMode::UNMODIFIED)
                in_place = photo->get_master_file();
            else if (!photo->is_export_required(scaling_, format))
                in_place = photo->get_source_file();
            if (in_place) {
                exported_files_.push_back(in_place);
                if (!count_finished_without_job())
                    return;
                continue;
            }
        }

        Glib::RefPtr<Gio::File> dest;
        if (dir_) {
            bool stop = false;
            try {
                dest = choose_destination(basename, stop);
            } catch (const Glib::Error &err) {
                // A naming failure costs only this item: it is counted and the queue goes on,
                // unless the monitor stops it. The error callback is not asked.
                LOG_WARNING("Unable to name the export of %s: %s", basename.c_str(), err.what().c_str());
                stop = !count_finished_without_job();
            }
            if (stop)
                return;
            if (!dest)
                continue;
        } else {
            try {
                bool collision = false;
                dest = generate_unique_file(AppDirs::get_temp_dir(), basename, collision);
                if (!dest)
                    throw Gio::Error(Gio::Error::EXISTS, _("Every name is taken"));
            } catch (const Glib::Error &err) {
                // This item and the rest are given up: they count as finished now,
                // unlisted, so that the completion comes once, when the jobs queued
                // so far have ended (or at once when none is pending).
                completed_count_ += total - index;
                // The message comes after the counting because job ends may arrive while it is
                // shown. With 5 items, a failure at index 2 and two jobs queued before it, 3 are
                // counted here and the two job ends bring the count to 5.
                AppWindow::error_message(printf_text(_("Unable to generate a temporary file for %s: %s"),
                                                     basename.c_str(), err.what().c_str()));
                return;
            }
        }

        // The format is the one worked out for this item, so one export can write several formats.
        // Only UNMODIFIED asks for a direct copy.
        workers_->enqueue(std::make_shared<ExportJob>(shared_from_this(), media, dest, scaling_, export_params_.quality,
                                                      format, export_params_.mode == ExportFormatMode::UNMODIFIED));
    }
}

// A cancelled job counts as finished but lists no file. If it is the last to arrive while another
// job end is still inside its callbacks, it only marks the completion as due and leaves the report
// to that one.
void Exporter::on_export_cancelled() {
    std::shared_ptr<Exporter> self = shared_from_this();
    completed_count_++;
    if (completed_count_ == static_cast<int>(to_export_.size()))
        completion_due_ = true;
    if (completion_due_ && job_ends_in_progress_ == 0)
        export_completed();
}

void Exporter::on_exported(ExportJob &job) {
    std::shared_ptr<Exporter> self = shared_from_this();
    completed_count_++;
    // Decided before any call out: the monitor and the dialogs run the main loop,
    // where further job ends arrive.
    if (completed_count_ == static_cast<int>(to_export_.size()))
        completion_due_ = true;
    if (!aborted_) {
        // Counts the job ends that are inside their callbacks; the destructor runs at the end of
        // the enclosing block, before the completion is checked. With two jobs, the end of A
        // raises the count to 1 and its monitor runs the main loop, where the end of B arrives,
        // makes the completion due and leaves the count at 1. B therefore does not report; A then
        // lists its file, drops the count to 0 and reports both.
        struct InProgress {
            int &count;
            explicit InProgress(int &c) : count(c) { ++count; }
            ~InProgress() { --count; }
        } in_progress(job_ends_in_progress_);
        // The third argument is the number of items not yet finished, this one already taken off:
        // 2 when the first of 3 fails, 0 for the last. Without an error callback a failed item is
        // merely left out of the list and the export goes on.
        if (job.get_error() != nullptr && error_callback_ &&
            !error_callback_(*this, job.get_dest(), static_cast<int>(to_export_.size()) - completed_count_,
                             *job.get_error()))
            aborted_ = true;
        if (!aborted_ && monitor_ && !monitor_(completed_count_, to_export_.size()))
            aborted_ = true;
        if (!aborted_ && job.get_error() == nullptr)
            exported_files_.push_back(job.get_dest());
        // Jobs that have not run yet then end through on_export_cancelled, which keeps the count
        // moving.
        if (aborted_)
            cancellable_->cancel();
    }
    // The last end to arrive may have come inside this one's call outs: the
    // completion waits for the outermost end, so that it lists this file too.
    if (completion_due_ && job_ends_in_progress_ == 0)
        export_completed();
}

void Exporter::export_completed() {
    if (completion_reported_)
        return;
    // Set before the callback, so that a job end arriving during it, or after a cancelled queue,
    // does not report again.
    completion_reported_ = true;
    std::shared_ptr<Exporter> self = shared_from_this();
    if (completion_callback_) {
        // The callback may be what holds the caller's state: keep it for the call.
        CompletionCallback callback = std::move(completion_callback_);
        callback(*this);
    }
}

// ---------------------------------------------------------------------------
// ExporterUI

std::shared_ptr<ExporterUI> ExporterUI::create(const std::shared_ptr<Exporter> &exporter) {
    CHECK_OR_RETURN_VAL(exporter != nullptr, nullptr);
    return std::shared_ptr<ExporterUI>(new ExporterUI(exporter));
}

ExporterUI::ExporterUI(std::shared_ptr<Exporter> exporter)
    : exporter_(std::move(exporter)), cancellable_(Gio::Cancellable::create()) {}

// Any other response, closing the window included, means NO: the item is skipped and the export
// continues.
ExporterOverwrite ExporterUI::overwrite_for_response(int response) {
    switch (response) {
    case Gtk::RESPONSE_YES:
        return ExporterOverwrite::YES;
    case Gtk::RESPONSE_CANCEL:
        return ExporterOverwrite::CANCEL;
    case Gtk::RESPONSE_APPLY:
        return ExporterOverwrite::REPLACE_ALL;
    default:
        return ExporterOverwrite::NO;
    }
}

// The completion lambda uses a plain this, so the ExporterUI has to be kept until done has been
// called; self covers only the time of this call. done can run before start_export returns, for
// instance when there is nothing to export.
void ExporterUI::start_export(const Exporter::CompletionCallback &done) {
    // The completion may drop the caller's reference before this returns.
    std::shared_ptr<ExporterUI> self = shared_from_this();
    done_ = done;
    AppWindow *window = AppWindow::get_instance();
    if (window != nullptr)
        window->set_busy_cursor();
    progress_dialog_ = ProgressDialog::create(window, _("Exporting"), cancellable_);
    // The monitor holds the dialog weakly, so the exporter does not keep it alive. Once the dialog
    // is gone, progress reports answer true and do not stop the export.
    std::weak_ptr<ProgressDialog> weak_dialog = progress_dialog_;

    exporter_->export_files(
        [this](Exporter &exporter) {
            std::shared_ptr<ExporterUI> keep = shared_from_this();
            completed_ = true;
            if (progress_dialog_) {
                progress_dialog_->close();
                progress_dialog_.reset();
            }
            if (AppWindow *app_window = AppWindow::get_instance())
                app_window->set_normal_cursor();
            if (done_) {
                // Moved out first, so that the callback and what it holds survive the call even if
                // it drops this object.
                Exporter::CompletionCallback callback = std::move(done_);
                callback(exporter);
            }
        },
        [](Exporter &, const Glib::RefPtr<Gio::File> &dest, int remaining, const Glib::Error &) {
            // Cancel and closing the question stop; without a question the export
            // ends with this item anyway.
            const int response = export_error_dialog(dest, remaining > 0);
            return response != Gtk::RESPONSE_CANCEL && response != Gtk::RESPONSE_DELETE_EVENT;
        },
        [](Exporter &, const Glib::RefPtr<Gio::File> &dest) {
            const int response = AppWindow::negate_affirm_all_cancel_question(
                printf_text(_("File %s already exists.  Replace?"), dest->get_basename().c_str()), _("_Skip"),
                _("_Replace"), _("Replace _All"), _("Export"));
            return overwrite_for_response(response);
        },
        cancellable_,
        [weak_dialog](uint64_t current, uint64_t total) {
            std::shared_ptr<ProgressDialog> dialog = weak_dialog.lock();
            return dialog ? dialog->monitor(current, total) : true;
        });
}
