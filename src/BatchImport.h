// The batch import: the kinds of outcome every imported file ends in, the jobs a
// caller describes an import with, the results and the manifest of a run, and the
// run itself (BatchImport), which finds, prepares, checks, copies, reads and
// announces every file of its jobs and adds the new media to the library.
//
// The run lives on the main thread; its heavy stages run as background jobs on
// two process-wide pools (the feeder of one thread, which finds and prepares the
// files, and the import pool, which copies, reads and writes thumbnails).
#pragma once

#include <gdkmm/pixbuf.h>
#include <giomm/cancellable.h>
#include <giomm/file.h>
#include <glibmm/error.h>
#include <sigc++/sigc++.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "MediaDataRepresentation.h"
#include "db/PhotoTable.h"
#include "photos/PhotoFileFormat.h"
#include "threads/BackgroundJob.h"

class MediaSource;
class ViewCollection;
class Thumbnails;
class PhotoImportParams;
class PhotoMetadata;
class VideoImportParams;
class Workers;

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
// The kind a file, input/output or camera error maps to; default_result for the
// errors of every other domain.
ImportResult convert_error(const Glib::Error &error, ImportResult default_result);

} // namespace import_result

class BatchImportRoll;

// One unit of work a caller submits: a folder, a file or a camera item.
class BatchImportJob {
public:
    virtual ~BatchImportJob();
    virtual std::string get_dest_identifier() const = 0;
    virtual std::string get_source_identifier() const = 0;
    virtual bool is_directory() const = 0;
    // True when the size is known without further input or output; the file is
    // handed back in any case (none for items that are not files yet).
    virtual bool determine_file_size(uint64_t &filesize, Glib::RefPtr<Gio::File> &file) = 0;
    // On a worker thread: the file to import (the folder of a folder job) and
    // whether it is to be copied into the library. May throw.
    virtual bool prepare(Glib::RefPtr<Gio::File> &file_to_import, bool &copy_to_library) = 0;
    // On the main thread once the medium is in its collection. May throw.
    virtual void complete(const std::shared_ptr<MediaSource> &source, const std::shared_ptr<BatchImportRoll> &roll);
    // An exposure time to impose on imported videos; 0 for none.
    virtual int64_t get_exposure_time_override() const;
};

class FileImportJob : public BatchImportJob {
public:
    static std::shared_ptr<FileImportJob> create(const Glib::RefPtr<Gio::File> &file_or_dir, bool copy_to_library);
    std::string get_dest_identifier() const override;
    std::string get_source_identifier() const override;
    bool is_directory() const override;
    bool determine_file_size(uint64_t &filesize, Glib::RefPtr<Gio::File> &file) override;
    bool prepare(Glib::RefPtr<Gio::File> &file_to_import, bool &copy_to_library) override;
    const Glib::RefPtr<Gio::File> &get_file() const { return file_or_dir_; }

private:
    FileImportJob(const Glib::RefPtr<Gio::File> &file_or_dir, bool copy_to_library)
        : file_or_dir_(file_or_dir), copy_to_library_(copy_to_library) {}
    Glib::RefPtr<Gio::File> file_or_dir_;
    bool copy_to_library_;
};

// The identity of a run and the events it made; several runs may share one.
class BatchImportRoll {
public:
    static std::shared_ptr<BatchImportRoll> create();
    ImportID import_id;
    std::shared_ptr<ViewCollection> generated_events;

private:
    BatchImportRoll() = default;
};

class BatchImportResult {
public:
    // Job and both identifiers are required (a critical message and nullptr otherwise).
    static std::shared_ptr<BatchImportResult> create(const std::shared_ptr<BatchImportJob> &job,
                                                     const Glib::RefPtr<Gio::File> &file,
                                                     const std::string &src_identifier,
                                                     const std::string &dest_identifier, ImportResult result);
    static std::shared_ptr<BatchImportResult> create_from_error(const std::shared_ptr<BatchImportJob> &job,
                                                                const Glib::RefPtr<Gio::File> &file,
                                                                const std::string &src_identifier,
                                                                const std::string &dest_identifier,
                                                                const Glib::Error &error, ImportResult default_result);
    std::shared_ptr<BatchImportJob> job;
    Glib::RefPtr<Gio::File> file;
    std::string src_identifier;
    std::string dest_identifier;
    ImportResult result = ImportResult::SUCCESS;
    std::optional<std::string> error_message;
};

using FileSet = std::unordered_set<Glib::RefPtr<Gio::File>, FileHash, FileEqual>;
using BatchImportResultList = std::vector<std::shared_ptr<BatchImportResult>>;
using BatchImportJobList = std::vector<std::shared_ptr<BatchImportJob>>;

class ImportManifest {
public:
    static std::shared_ptr<ImportManifest> create(const BatchImportJobList *prefailed = nullptr,
                                                  const BatchImportJobList *pre_already_imported = nullptr);
    // Sorts one result into its list and appends it to `all`; a USER_ABORT that
    // names no file, or a folder, is dropped.
    void add_result(const std::shared_ptr<BatchImportResult> &result);

    MediaSourceList imported_sources;
    BatchImportResultList succeeded;
    BatchImportResultList camera_failures;
    BatchImportResultList other_failures;
    BatchImportResultList write_failures;
    BatchImportResultList unsupported;
    BatchImportResultList not_images;
    BatchImportResultList aborted;
    BatchImportResultList already_imported;
    BatchImportResultList all;

private:
    ImportManifest() = default;
};

// ---- The stages' values and jobs ----

class BatchImport;

class FileToPrepare {
public:
    std::shared_ptr<BatchImportJob> job;
    Glib::RefPtr<Gio::File> file;
    bool copy_to_library = false;
    // Whether the file's name is a video's, when the search has asked already.
    // The preparation then need not ask again: the question takes GIO's
    // content-type lock, which the decoding threads hold while they sniff.
    std::optional<bool> is_video;
};

class PreparedFile {
public:
    std::shared_ptr<BatchImportJob> job;
    Glib::RefPtr<Gio::File> file;
    std::string source_id;
    std::string dest_id;
    bool copy_to_library = false;
    std::optional<std::string> exif_md5;
    std::optional<std::string> thumbnail_md5;
    std::optional<std::string> full_md5;
    PhotoFileFormat file_format = PhotoFileFormat::UNKNOWN;
    uint64_t filesize = 0;
    bool is_video = false;
    // The metadata the preparation read from the file of an import in place,
    // taken by the file's import instead of reading it again; held with one of a
    // bounded number of slots (PrepareFilesJob::MetadataSlots) until taken.
    std::shared_ptr<PhotoMetadata> metadata;
    std::shared_ptr<void> metadata_slot;
};

using PreparedFileList = std::vector<std::shared_ptr<PreparedFile>>;

class PreparedFileCluster : public InterlockedNotificationObject {
public:
    PreparedFileList list;
};

// A background job of a run with an abort result and the failures it recorded.
class BackgroundImportJob : public BackgroundJob {
public:
    // Sets USER_ABORT when nothing else was set and the token is cancelled.
    ImportResult abort_check();
    void abort(ImportResult result);
    void report_failure(const std::shared_ptr<BatchImportJob> &job, const Glib::RefPtr<Gio::File> &file,
                        const std::string &source_id, const std::string &dest_id, ImportResult result);
    void report_error(const std::shared_ptr<BatchImportJob> &job, const Glib::RefPtr<Gio::File> &file,
                      const std::string &source_id, const std::string &dest_id, const Glib::Error &error,
                      ImportResult default_result);

    ImportResult abort_result = ImportResult::SUCCESS;
    BatchImportResultList failed;

protected:
    using BackgroundJob::BackgroundJob;
};

class WorkSniffer : public BackgroundImportJob {
public:
    WorkSniffer(std::shared_ptr<void> owner, BatchImportJobList jobs, Callback completion,
                Glib::RefPtr<Gio::Cancellable> cancellable, Callback cancellation, std::shared_ptr<FileSet> skipset);
    void execute() override;

    std::vector<std::shared_ptr<FileToPrepare>> files_to_prepare;
    uint64_t total_bytes = 0;

private:
    void sniff_job(const std::shared_ptr<BatchImportJob> &job);
    void search_dir(const std::shared_ptr<BatchImportJob> &job, const Glib::RefPtr<Gio::File> &dir,
                    bool copy_to_library);
    bool skipped(const Glib::RefPtr<Gio::File> &file) const;

    BatchImportJobList jobs_;
    std::shared_ptr<FileSet> skipset_;
};

class PrepareFilesJob : public BackgroundImportJob {
public:
    PrepareFilesJob(std::shared_ptr<void> owner, std::vector<std::shared_ptr<FileToPrepare>> files_to_prepare,
                    NotificationCallback notification, Callback completion, Glib::RefPtr<Gio::Cancellable> cancellable,
                    Callback cancellation);
    void execute() override;

    int prepared_files = 0;

    // What preparing a file reads from it, and the helpers that read the files
    // the search found ahead of their turn (BatchImport.cpp).
    struct FileReads;
    class ReadAhead;
    class MetadataSlots;

private:
    // known_is_video: whether the file's name is a video's, when already known.
    // ahead: the read-ahead holding the reads of item `index`, or none to read here.
    std::shared_ptr<PreparedFile> prepare_file(const std::shared_ptr<BatchImportJob> &job,
                                               const Glib::RefPtr<Gio::File> &file, bool copy_to_library,
                                               std::optional<bool> known_is_video, ReadAhead *ahead, size_t index);
    void post(PreparedFileList &list);

    std::vector<std::shared_ptr<FileToPrepare>> files_to_prepare_;
    NotificationCallback notification_;
    std::shared_ptr<MetadataSlots> metadata_slots_;
    Glib::RefPtr<Gio::File> import_dir_;
    int files_counted_ = 0;
    int fail_every_ = 0;
    int skip_every_ = 0;
};

class ReadyForImport {
public:
    Glib::RefPtr<Gio::File> final_file;
    std::shared_ptr<PreparedFile> prepared_file;
    std::shared_ptr<PhotoImportParams> photo_import_params;
    std::shared_ptr<VideoImportParams> video_import_params;
    std::shared_ptr<BatchImportResult> batch_result;
    bool is_video = false;

    // Deletes the run's copy and gives the USER_ABORT result of the file.
    std::shared_ptr<BatchImportResult> abort();
    std::shared_ptr<Thumbnails> get_thumbnails() const;
    bool is_copy() const;
};

class PreparedFileImportJob : public BackgroundJob {
public:
    PreparedFileImportJob(std::shared_ptr<void> owner, std::shared_ptr<PreparedFile> prepared_file, ImportID import_id,
                          Callback completion, Glib::RefPtr<Gio::Cancellable> cancellable, Callback cancellation);
    void execute() override;

    std::shared_ptr<PreparedFile> not_ready;
    std::shared_ptr<ReadyForImport> ready;
    std::shared_ptr<BatchImportResult> failed;

private:
    ImportID import_id_;
};

class CompletedImportObject {
public:
    std::shared_ptr<Thumbnails> thumbnails;
    std::shared_ptr<BatchImportResult> batch_result;
    std::shared_ptr<MediaSource> source;
    std::shared_ptr<BatchImportJob> original_job;
    Glib::RefPtr<Gdk::Pixbuf> preview;
    // The file the run copied into the library, or none for an import in place.
    Glib::RefPtr<Gio::File> copy;
    std::shared_ptr<PreparedFile> prepared_file;
};

class ThumbnailWriterJob : public BackgroundImportJob {
public:
    ThumbnailWriterJob(std::shared_ptr<void> owner, std::shared_ptr<CompletedImportObject> completed,
                       Callback completion, Glib::RefPtr<Gio::Cancellable> cancellable, Callback cancellation);
    void execute() override;
    std::shared_ptr<CompletedImportObject> completed_import_source;
    // Whether execute ran.
    bool executed = false;
};

// ---- The run ----

class BatchImport : public std::enable_shared_from_this<BatchImport> {
public:
    using ImportReporter =
        std::function<void(const std::shared_ptr<ImportManifest> &, const std::shared_ptr<BatchImportRoll> &)>;
    // The time in milliseconds that progress reporting reads; tests replace it.
    using Clock = std::function<uint64_t()>;

    static std::shared_ptr<BatchImport>
    create(BatchImportJobList jobs, const std::string &name, ImportReporter reporter = nullptr,
           const BatchImportJobList *prefailed = nullptr, const BatchImportJobList *pre_already_imported = nullptr,
           Glib::RefPtr<Gio::Cancellable> cancellable = {}, std::shared_ptr<BatchImportRoll> import_roll = nullptr,
           const std::shared_ptr<ImportManifest> &skip_manifest = nullptr);
    ~BatchImport();

    // Starts the run; a second call ends the program.
    void schedule();
    void user_halt();
    std::string get_name() const { return name_; }
    bool get_untrash_duplicates() const { return untrash_duplicates_; }
    void set_untrash_duplicates(bool untrash) { untrash_duplicates_ = untrash; }
    bool get_mark_duplicates_online() const { return mark_duplicates_online_; }
    void set_mark_duplicates_online(bool mark) { mark_duplicates_online_ = mark; }
    bool is_completed() const { return completed_; }
    const std::shared_ptr<ImportManifest> &get_manifest() const { return manifest_; }
    const std::shared_ptr<BatchImportRoll> &get_import_roll() const { return import_roll_; }

    // The process-wide pool of the per-file imports and thumbnail writers.
    static const std::shared_ptr<Workers> &get_import_pool();
    // Replaces the clock of every run; an empty clock restores the wall clock.
    static void set_clock(Clock clock);
    // The display timer's batch for the queue length while files are still at
    // work: 1 up to 24, then 2^(length / 24 + 2) up to 65,536, never more than the
    // length; 24 when cancelled. Once the others are done, the tick takes the rest.
    static int display_batch_size(size_t waiting, bool cancelled);

    sigc::signal<void()> &signal_starting() { return starting_; }
    sigc::signal<void()> &signal_preparing() { return preparing_; }
    sigc::signal<void(uint64_t, uint64_t)> &signal_progress() { return progress_; }
    sigc::signal<void(const std::shared_ptr<MediaSource> &, const Glib::RefPtr<Gdk::Pixbuf> &, int)> &
    signal_imported() {
        return imported_;
    }
    sigc::signal<void(ImportResult, const std::optional<std::string> &)> &signal_fatal_error() { return fatal_error_; }
    sigc::signal<void(const std::shared_ptr<BatchImportResult> &)> &signal_import_job_failed() {
        return import_job_failed_;
    }
    sigc::signal<void(const std::shared_ptr<ImportManifest> &, const std::shared_ptr<BatchImportRoll> &)> &
    signal_import_complete() {
        return import_complete_;
    }

    // The run's status trace: each step names its place; a hook hears it (none by
    // default), so that a benchmark can see when the last thumbnails are stored.
    using StatusHook = std::function<void(BatchImport &, const char *where)>;
    static void set_status_hook(StatusHook hook);
    size_t get_thumbnail_queue_length() const { return thumbnail_queue_.size(); }
    int get_file_imports_completed() const { return file_imports_completed_; }
    int get_file_imports_to_perform() const { return file_imports_to_perform_; }

private:
    BatchImport() = default;

    void report_progress(uint64_t increment);
    bool report_failure(const std::shared_ptr<BatchImportResult> &result);
    bool report_failures(const BackgroundImportJob &job);
    void file_import_complete();
    void report_completed(const char *reason);
    void flush_import_jobs();
    void flush_ready_sources();
    void release_previews_later();
    bool display_imported_timer();
    void log_status(const char *where);
    void stop_sniffer_timer();

    void on_work_sniffed_out(const std::shared_ptr<BackgroundJob> &job);
    void on_sniffer_cancelled(const std::shared_ptr<BackgroundJob> &job);
    void on_file_prepared(const std::shared_ptr<BackgroundJob> &job, const std::shared_ptr<NotificationObject> &user);
    void done_preparing_files(const std::shared_ptr<BackgroundJob> &job);
    void process_prepared_files(PreparedFileList list);
    void check_one(const std::shared_ptr<PreparedFile> &prepared);
    bool is_in_current_import(const std::shared_ptr<PreparedFile> &prepared);
    void on_import_files_completed(const std::shared_ptr<BackgroundJob> &job);
    // Creates the rows and media of the import jobs that came back since the last call.
    void create_media();
    void on_import_files_cancelled(const std::shared_ptr<BackgroundJob> &job);
    void on_thumbnail_writer_completed(const std::shared_ptr<BackgroundJob> &job);
    void on_thumbnail_writer_cancelled(const std::shared_ptr<BackgroundJob> &job);
    void undo_medium(const std::shared_ptr<CompletedImportObject> &completed);

    BatchImportJobList jobs_;
    std::shared_ptr<BatchImportRoll> import_roll_;
    std::string name_;
    uint64_t completed_bytes_ = 0;
    uint64_t total_bytes_ = 0;
    ImportReporter reporter_;
    std::shared_ptr<ImportManifest> manifest_;
    bool scheduled_ = false;
    bool completed_ = false;
    int file_imports_to_perform_ = -1;
    int file_imports_completed_ = 0;
    Glib::RefPtr<Gio::Cancellable> cancellable_;
    uint64_t last_report_ms_ = 0;
    std::shared_ptr<FileSet> skipset_;
    std::unordered_set<std::string> current_import_md5s_;
    sigc::connection sniffer_timer_;
    sigc::connection display_timer_;
    sigc::connection exiting_;
    int max_import_jobs_ = 1;
    bool untrash_duplicates_ = true;
    bool mark_duplicates_online_ = true;
    std::list<std::shared_ptr<PreparedFile>> ready_files_;
    // Import jobs that came back and wait for their rows and media, in order.
    std::vector<std::shared_ptr<PreparedFileImportJob>> to_create_;
    std::list<std::shared_ptr<CompletedImportObject>> thumbnail_queue_;
    std::list<std::shared_ptr<CompletedImportObject>> display_queue_;
    std::list<std::shared_ptr<CompletedImportObject>> sources_to_add_;
    // Previews announced and no longer needed here, let go one per idle step.
    std::deque<Glib::RefPtr<Gdk::Pixbuf>> announced_previews_;
    bool previews_releasing_ = false;

    sigc::signal<void()> starting_;
    sigc::signal<void()> preparing_;
    sigc::signal<void(uint64_t, uint64_t)> progress_;
    sigc::signal<void(const std::shared_ptr<MediaSource> &, const Glib::RefPtr<Gdk::Pixbuf> &, int)> imported_;
    sigc::signal<void(ImportResult, const std::optional<std::string> &)> fatal_error_;
    sigc::signal<void(const std::shared_ptr<BatchImportResult> &)> import_job_failed_;
    sigc::signal<void(const std::shared_ptr<ImportManifest> &, const std::shared_ptr<BatchImportRoll> &)>
        import_complete_;
};
