/*
 * Imports photos and videos in stages that pass each file between worker threads and the main
 * loop. A sniffer turns the jobs into a list of files, and a preparation job checksums them and
 * posts them in growing clusters. The main loop checks each posted file against the library, pool
 * jobs copy and decode it, the main loop writes its row, and another pool job stores its
 * thumbnails. A timer then announces the media and adds them to the collections. The queues
 * between the stages belong to the main loop. The run ends when the completed count reaches the
 * prepared count, so a prepared file has to be counted exactly once, however it ends.
 */
#include "BatchImport.h"

#include <gio/gio.h>
#include <glib/gi18n-lib.h>
#include <glibmm/main.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "AppDirs.h"
#include "AppWindow.h"
#include "Application.h"
#include "Debug.h"
#include "Event.h"
#include "LibraryFiles.h"
#include "MimicManager.h"
#include "Photo.h"
#include "Tag.h"
#include "ThumbnailCache.h"
#include "Tombstone.h"
#include "VideoSupport.h"
#include "analysis/FaceIndexer.h"
#include "analysis/LabelIndexer.h"
#include "analysis/OcrIndexer.h"
#include "camera/GPhoto.h"
#include "core/ViewCollection.h"
#include "db/DatabaseTable.h"
#include "photos/GdkSupport.h"
#include "photos/PhotoFileAdapter.h"
#include "photos/PhotoFileSniffer.h"
#include "photos/PhotoMetadata.h"
#include "threads/Workers.h"
#include "util/Digest.h"
#include "util/File.h"
#include "util/System.h"
#include "util/Time.h"

namespace {
constexpr const char LOG_PREFIX[] = "BatchImport";
} // namespace

namespace import_result {

namespace {

// The text is marked with N_ and translated only when to_string looks it up, which lets the table
// be a compile-time constant and still follow the language in use. The name and the nick are
// identifiers and are not translated.
struct Entry {
    const char *text;
    const char *name;
    const char *nick;
};

// Indexed by the value.
constexpr std::array<Entry, 13> ENTRIES{{
    {N_("Success"), "IMPORT_RESULT_SUCCESS", "success"},
    {N_("File error"), "IMPORT_RESULT_FILE_ERROR", "file-error"},
    {N_("Unable to decode file"), "IMPORT_RESULT_DECODE_ERROR", "decode-error"},
    {N_("Database error"), "IMPORT_RESULT_DATABASE_ERROR", "database-error"},
    {N_("User aborted import"), "IMPORT_RESULT_USER_ABORT", "user-abort"},
    {N_("Not a file"), "IMPORT_RESULT_NOT_A_FILE", "not-a-file"},
    {N_("File already exists in database"), "IMPORT_RESULT_PHOTO_EXISTS", "photo-exists"},
    {N_("Unsupported file format"), "IMPORT_RESULT_UNSUPPORTED_FORMAT", "unsupported-format"},
    {N_("Not an image file"), "IMPORT_RESULT_NOT_AN_IMAGE", "not-an-image"},
    {N_("Disk failure"), "IMPORT_RESULT_DISK_FAILURE", "disk-failure"},
    {N_("Disk full"), "IMPORT_RESULT_DISK_FULL", "disk-full"},
    {N_("Camera error"), "IMPORT_RESULT_CAMERA_ERROR", "camera-error"},
    {N_("File write error"), "IMPORT_RESULT_FILE_WRITE_ERROR", "file-write-error"},
}};

// The value itself is the index, so the table has to stay in the order of the enumeration. A value
// outside it gives null instead of reading past the array: 13 with the present 13 entries ends up
// in to_string as a text with the number 13 in it.
const Entry *entry_of(ImportResult result) {
    const auto index = static_cast<int32_t>(result);
    if (index < 0 || index >= static_cast<int32_t>(ENTRIES.size()))
        return nullptr;
    return &ENTRIES[static_cast<size_t>(index)];
}

} // namespace

std::string to_string(ImportResult result) {
    if (const Entry *entry = entry_of(result))
        return _(entry->text);
    // The formatted text is allocated by GLib and has to go back through g_free, so it is copied
    // into a string before that.
    gchar *text = g_strdup_printf(_("Imported failed (%d)"), static_cast<int>(result));
    std::string copy = text;
    g_free(text);
    return copy;
}

const char *get_name(ImportResult result) {
    const Entry *entry = entry_of(result);
    return entry != nullptr ? entry->name : "IMPORT_RESULT_INVALID";
}

const char *get_nick(ImportResult result) {
    const Entry *entry = entry_of(result);
    return entry != nullptr ? entry->nick : "invalid";
}

// The kinds that stop more than the file they were met on: a background job that records one of
// them gives up its remaining files.
bool is_abort(ImportResult result) {
    return result == ImportResult::USER_ABORT || is_nonuser_abort(result);
}

// The two disk kinds end the run for a reason the user did not choose. BatchImport::report_failure
// raises the fatal error signal for them and answers false, whereas a user abort passes quietly.
bool is_nonuser_abort(ImportResult result) {
    return result == ImportResult::DISK_FAILURE || result == ImportResult::DISK_FULL;
}

// The domain is tested before the code because code numbers mean something only within their
// domain. The default result serves errors without a domain listed here; an unlisted code of the
// file or I/O domain is FILE_ERROR whatever the default. So G_IO_ERROR_NOT_FOUND with a default of
// DECODE_ERROR still answers FILE_ERROR.
ImportResult convert_error(const Glib::Error &error, ImportResult default_result) {
    const GError *gerror = error.gobj();
    if (gerror == nullptr)
        return default_result;

    if (gerror->domain == G_FILE_ERROR) {
        switch (gerror->code) {
        case G_FILE_ERROR_NOSPC:
            return ImportResult::DISK_FULL;
        case G_FILE_ERROR_IO:
            return ImportResult::DISK_FAILURE;
        case G_FILE_ERROR_ISDIR:
            return ImportResult::NOT_A_FILE;
        case G_FILE_ERROR_ACCES:
            return ImportResult::FILE_WRITE_ERROR;
        default:
            return ImportResult::FILE_ERROR;
        }
    }

    if (gerror->domain == G_IO_ERROR) {
        switch (gerror->code) {
        case G_IO_ERROR_NO_SPACE:
            return ImportResult::DISK_FULL;
        // GIO's general failure code counts as a disk failure here, and with that as an abort: a
        // job that meets it gives the same result to the files it has left.
        case G_IO_ERROR_FAILED:
            return ImportResult::DISK_FAILURE;
        case G_IO_ERROR_IS_DIRECTORY:
            return ImportResult::NOT_A_FILE;
        // GIO calls that are given the run's cancellable answer a cancellation with this error.
        // Mapping it to USER_ABORT keeps a halted read from being listed as a broken file.
        case G_IO_ERROR_CANCELLED:
            return ImportResult::USER_ABORT;
        case G_IO_ERROR_READ_ONLY:
            return ImportResult::FILE_WRITE_ERROR;
        default:
            return ImportResult::FILE_ERROR;
        }
    }

    if (gerror->domain == GPhotoError::quark())
        return ImportResult::CAMERA_ERROR;

    return default_result;
}

} // namespace import_result

// ---- Jobs, rolls, results and manifests ----

BatchImportJob::~BatchImportJob() = default;

// Called from flush_ready_sources once the medium is in its collection. The base does nothing, so
// a job type overrides it only when it has something to finish on the imported medium.
void BatchImportJob::complete(const std::shared_ptr<MediaSource> &, const std::shared_ptr<BatchImportRoll> &) {}

// Passed on to the parameters of a video import; the photo parameters are made without it.
int64_t BatchImportJob::get_exposure_time_override() const {
    return 0;
}

// A null file gives a null job, which is why the other methods use the file without checking it.
std::shared_ptr<FileImportJob> FileImportJob::create(const Glib::RefPtr<Gio::File> &file_or_dir, bool copy_to_library) {
    CHECK_OR_RETURN_VAL(file_or_dir, nullptr);
    return std::shared_ptr<FileImportJob>(new FileImportJob(file_or_dir, copy_to_library));
}

std::string FileImportJob::get_dest_identifier() const {
    return file_or_dir_->get_path();
}

std::string FileImportJob::get_source_identifier() const {
    return file_or_dir_->get_path();
}

bool FileImportJob::is_directory() const {
    return query_is_directory(file_or_dir_);
}

// Answers false to say that the size was not determined, but still names the file. The sniffer
// then measures the file itself and can look it up in the skip set.
bool FileImportJob::determine_file_size(uint64_t &filesize, Glib::RefPtr<Gio::File> &file) {
    filesize = 0;
    file = file_or_dir_;
    return false;
}

// Hands out the file and the copy choice given at creation and cannot fail. The sniffer calls it
// for a folder, the preparation for a single file.
bool FileImportJob::prepare(Glib::RefPtr<Gio::File> &file_to_import, bool &copy_to_library) {
    file_to_import = file_or_dir_;
    copy_to_library = copy_to_library_;
    return true;
}

// The import ID and the collection of generated events are made together and shared by the media
// of the run. A caller that passes the same roll to several runs makes them share both.
std::shared_ptr<BatchImportRoll> BatchImportRoll::create() {
    std::shared_ptr<BatchImportRoll> roll(new BatchImportRoll());
    roll->import_id = ImportID::generate();
    roll->generated_events = ViewCollection::create("BatchImportRoll generated events");
    return roll;
}

// Answers null when there is no job, so a result that exists has one. The file may be null, as it
// is for a job that failed before its file was known; ImportManifest::add_result and
// BatchImport::report_failure both allow for that.
std::shared_ptr<BatchImportResult> BatchImportResult::create(const std::shared_ptr<BatchImportJob> &job,
                                                             const Glib::RefPtr<Gio::File> &file,
                                                             const std::string &src_identifier,
                                                             const std::string &dest_identifier, ImportResult result) {
    CHECK_OR_RETURN_VAL(job != nullptr, nullptr);
    auto made = std::make_shared<BatchImportResult>();
    made->job = job;
    made->file = file;
    made->src_identifier = src_identifier;
    made->dest_identifier = dest_identifier;
    made->result = result;
    return made;
}

std::shared_ptr<BatchImportResult>
BatchImportResult::create_from_error(const std::shared_ptr<BatchImportJob> &job, const Glib::RefPtr<Gio::File> &file,
                                     const std::string &src_identifier, const std::string &dest_identifier,
                                     const Glib::Error &error, ImportResult default_result) {
    // The error text is kept beside the converted kind because many errors share a kind; the text
    // reaches the user with the fatal error signal.
    std::shared_ptr<BatchImportResult> made =
        create(job, file, src_identifier, dest_identifier, import_result::convert_error(error, default_result));
    if (made)
        made->error_message = error.what();
    return made;
}

// Seeds the manifest with what the caller already knows: jobs that failed earlier as FILE_ERROR,
// jobs found in the library as PHOTO_EXISTS. A null list adds nothing. These results carry no file
// and go straight into the manifest, without the failure signal or any progress.
std::shared_ptr<ImportManifest> ImportManifest::create(const BatchImportJobList *prefailed,
                                                       const BatchImportJobList *pre_already_imported) {
    std::shared_ptr<ImportManifest> manifest(new ImportManifest());
    auto add_all = [&](const BatchImportJobList *jobs, ImportResult kind) {
        if (jobs == nullptr)
            return;
        for (const std::shared_ptr<BatchImportJob> &job : *jobs)
            manifest->add_result(
                BatchImportResult::create(job, {}, job->get_source_identifier(), job->get_dest_identifier(), kind));
    };
    add_all(prefailed, ImportResult::FILE_ERROR);
    add_all(pre_already_imported, ImportResult::PHOTO_EXISTS);
    return manifest;
}

// Puts a result into one group by its kind and then into the list of all results. The early return
// below is the exception to that.
void ImportManifest::add_result(const std::shared_ptr<BatchImportResult> &result) {
    CHECK_OR_RETURN(result != nullptr);
    switch (result->result) {
    case ImportResult::SUCCESS:
        succeeded.push_back(result);
        break;
    case ImportResult::USER_ABORT:
        // An abort that names no file, or names a folder, is recorded nowhere, not even among all
        // results. Cancelling an import of one folder would otherwise list the folder itself as an
        // aborted photo.
        if (!result->file || query_is_directory(result->file))
            return;
        aborted.push_back(result);
        break;
    case ImportResult::NOT_A_FILE:
    case ImportResult::NOT_AN_IMAGE:
        not_images.push_back(result);
        break;
    case ImportResult::PHOTO_EXISTS:
        already_imported.push_back(result);
        break;
    case ImportResult::UNSUPPORTED_FORMAT:
        unsupported.push_back(result);
        break;
    case ImportResult::CAMERA_ERROR:
        camera_failures.push_back(result);
        break;
    case ImportResult::FILE_WRITE_ERROR:
        write_failures.push_back(result);
        break;
    // Takes plain file errors, decoding and database errors and the two disk kinds, which have no
    // group of their own.
    default:
        other_failures.push_back(result);
        break;
    }
    all.push_back(result);
}

// ---- Background import jobs ----

namespace {

// The process-wide pools, made once for all runs.
std::shared_ptr<Workers> &feeder_workers() {
    // One thread serves the sniffers and preparations of all runs, so a second run's search waits
    // while the first run is being prepared. The pool is deliberately not freed, so it outlives
    // the destruction of static objects at exit.
    static auto *pool = new std::shared_ptr<Workers>(Workers::create(1, false));
    return *pool;
}

std::shared_ptr<Workers> &import_workers() {
    // Sized by the same function as max_import_jobs_ in BatchImport::create, so the limit on
    // waiting jobs that flush_import_jobs keeps matches the number of threads. This pool runs the
    // file imports and the thumbnail writers alike.
    static auto *pool = new std::shared_ptr<Workers>(Workers::create(Workers::thread_per_cpu_minus_one(), false));
    return *pool;
}

// Answers 0, which switches the setting off, when the variable is unset, empty, not a number or
// below 1. A value of 3 makes prepare_file turn away the 3rd, 6th and 9th file it counts.
int read_every(const char *name) {
    const char *text = g_getenv(name);
    if (text == nullptr || *text == '\0')
        return 0;
    const long value = std::strtol(text, nullptr, 10);
    return value < 1 ? 0 : static_cast<int>(value);
}

// Guards the replaceable clock. It is held while the replacement runs, so a replacement clock must
// not call set_clock itself: the mutex is not recursive and the call would block.
std::mutex clock_mutex;
BatchImport::Clock &clock_override() {
    static auto *clock = new BatchImport::Clock();
    return *clock;
}

uint64_t run_now_ms() {
    std::lock_guard<std::mutex> lock(clock_mutex);
    return clock_override() ? clock_override()() : now_ms();
}

// Has no mutex, unlike the clock. The run calls the hook from its main-loop steps, so it has to be
// set on that thread too.
BatchImport::StatusHook &status_hook() {
    static auto *hook = new BatchImport::StatusHook();
    return *hook;
}

// A copy that stays (it could not be deleted) stays on record, for the next start.
void delete_copy(const Glib::RefPtr<Gio::File> &file, const char *warning) {
    try {
        file->remove();
    } catch (const Glib::Error &err) {
        g_log(nullptr, G_LOG_LEVEL_WARNING, "%s:%d: %s %s: %s", LOG_PREFIX, __LINE__, warning, file->get_path().c_str(),
              err.what().c_str());
        return;
    }
    LibraryFiles::forget_copy(file);
}

} // namespace

// The first abort reason stays. A cancellation becomes USER_ABORT only while no other reason is
// recorded, so a job that met a full disk and is then cancelled goes on reporting DISK_FULL. The
// loops of the background jobs ask this before each file.
ImportResult BackgroundImportJob::abort_check() {
    if (abort_result == ImportResult::SUCCESS && is_cancelled())
        abort_result = ImportResult::USER_ABORT;
    return abort_result;
}

void BackgroundImportJob::abort(ImportResult result) {
    if (abort_result == ImportResult::SUCCESS)
        abort_result = result;
}

void BackgroundImportJob::report_failure(const std::shared_ptr<BatchImportJob> &job,
                                         const Glib::RefPtr<Gio::File> &file, const std::string &source_id,
                                         const std::string &dest_id, ImportResult result) {
    CHECK_OR_RETURN(result != ImportResult::SUCCESS);
    // An abort kind also sets the job's sticky reason, so the files after this one get the same
    // result without being touched: a full disk at file 5 of 100 leaves files 6 to 100 marked
    // DISK_FULL. Other kinds concern this file alone and are logged.
    if (import_result::is_abort(result))
        abort(result);
    else
        LOG_WARNING("Import failure %s: %s", source_id.c_str(), import_result::to_string(result).c_str());
    // Collected on the worker thread and handed over as a whole: the main loop reads the list in
    // BatchImport::report_failures when the job has come back.
    failed.push_back(BatchImportResult::create(job, file, source_id, dest_id, result));
}

void BackgroundImportJob::report_error(const std::shared_ptr<BatchImportJob> &job, const Glib::RefPtr<Gio::File> &file,
                                       const std::string &source_id, const std::string &dest_id,
                                       const Glib::Error &error, ImportResult default_result) {
    // Converted here to decide on aborting, and once more when the result is made. Both use the
    // same default, so the kind recorded is the kind acted on.
    const ImportResult kind = import_result::convert_error(error, default_result);
    LOG_WARNING("Import error %s: %s (%s)", source_id.c_str(), error.what().c_str(),
                import_result::to_string(kind).c_str());
    if (import_result::is_abort(kind))
        abort(kind);
    failed.push_back(BatchImportResult::create_from_error(job, file, source_id, dest_id, error, default_result));
}

WorkSniffer::WorkSniffer(std::shared_ptr<void> owner, BatchImportJobList jobs, Callback completion,
                         Glib::RefPtr<Gio::Cancellable> cancellable, Callback cancellation,
                         std::shared_ptr<FileSet> skipset)
    : BackgroundImportJob(std::move(owner), std::move(completion), std::move(cancellable), std::move(cancellation)),
      jobs_(std::move(jobs)), skipset_(std::move(skipset)) {}

// A run without a skip set skips nothing, and a job that could not name its file is not skipped
// either.
bool WorkSniffer::skipped(const Glib::RefPtr<Gio::File> &file) const {
    return skipset_ && file && skipset_->count(file) != 0;
}

void WorkSniffer::execute() {
    for (const std::shared_ptr<BatchImportJob> &job : jobs_) {
        // With an abort reason set, a job the loop still comes to is not searched but does get a
        // failure of that kind, so that the manifest accounts for it.
        if (abort_check() != ImportResult::SUCCESS) {
            report_failure(job, {}, job->get_source_identifier(), job->get_dest_identifier(), abort_result);
            continue;
        }
        try {
            sniff_job(job);
        } catch (const Glib::Error &err) {
            report_error(job, {}, job->get_source_identifier(), job->get_dest_identifier(), err,
                         ImportResult::FILE_ERROR);
        }
        if (is_cancelled())
            break;
    }
}

// Adds up the bytes that progress is measured against and queues the files to prepare. A folder is
// searched here, with the kind of each file found out on the way. A single file is only queued,
// and its job is asked for it during the preparation.
void WorkSniffer::sniff_job(const std::shared_ptr<BatchImportJob> &job) {
    uint64_t size = 0;
    Glib::RefPtr<Gio::File> file;
    const bool determined = job->determine_file_size(size, file);
    // A job that knows its size is believed; the others are measured further down, or file by file
    // in the folder search.
    if (determined)
        total_bytes += size;

    if (job->is_directory()) {
        Glib::RefPtr<Gio::File> dir;
        bool copy_to_library = false;
        if (!job->prepare(dir, copy_to_library)) {
            report_failure(job, {}, job->get_source_identifier(), job->get_dest_identifier(), ImportResult::FILE_ERROR);
            return;
        }
        ORV_ASSERT_TEXT(query_is_directory(dir), "query_is_directory(dir)");
        // Caught here rather than in execute so that the result can name the folder. Files queued
        // before the error stay queued and are still imported.
        try {
            search_dir(job, dir, copy_to_library);
        } catch (const Glib::Error &err) {
            report_error(job, dir, job->get_source_identifier(), dir->get_path(), err, ImportResult::FILE_ERROR);
        }
        return;
    }

    if (!determined && file)
        total_bytes += static_cast<uint64_t>(query_total_file_size(file, get_cancellable()));
    if (skipped(file))
        return;
    // The item gets neither a file nor a kind. The empty file makes PrepareFilesJob::execute call
    // the job's prepare, which is handed the copy flag to set, and the unset kind keeps the item
    // out of the reading ahead.
    auto item = std::make_shared<FileToPrepare>();
    item->job = job;
    item->copy_to_library = true;
    files_to_prepare.push_back(item);
}

// Walks the tree depth first and queues the supported files in the order the enumerator gives
// them. Symbolic links are not followed, so a link back to a parent folder cannot make the walk
// endless.
void WorkSniffer::search_dir(const std::shared_ptr<BatchImportJob> &job, const Glib::RefPtr<Gio::File> &dir,
                             bool copy_to_library) {
    // Only what the search reads: every further attribute (the content type and
    // icons above all) is guessed for each child under GIO's locks.
    Glib::RefPtr<Gio::FileEnumerator> children = dir->enumerate_children(
        get_cancellable(), "standard::name,standard::type,standard::size", Gio::FILE_QUERY_INFO_NOFOLLOW_SYMLINKS);
    for (;;) {
        Glib::RefPtr<Gio::FileInfo> info = children->next_file(get_cancellable());
        if (!info)
            break;
        if (is_cancelled())
            return;
        const Glib::RefPtr<Gio::File> child = dir->get_child(info->get_name());
        switch (info->get_file_type()) {
        case Gio::FILE_TYPE_DIRECTORY:
            // Only folders are passed over for a leading dot; a regular file with such a name is
            // examined like the others.
            if (info->get_name().starts_with("."))
                break;
            // An unreadable subfolder is recorded on its own and the walk goes on with the next
            // child. Without this catch the error would end the search of all the folders above
            // it.
            try {
                search_dir(job, child, copy_to_library);
            } catch (const Glib::Error &err) {
                report_error(job, child, child->get_path(), child->get_path(), err, ImportResult::FILE_ERROR);
            }
            break;
        case Gio::FILE_TYPE_REGULAR: {
            if (skipped(child))
                break;
            // The video test comes first and an image is asked about only when it fails. A file
            // that is neither falls through both branches below and is passed over without a
            // result.
            const bool is_video = VideoReader::is_supported_video_file(child);
            const bool is_image = !is_video && Photo::is_file_image(child);
            if ((is_image && photo_file_format::is_file_supported(child)) || is_video) {
                // The size comes with the enumeration, so the file need not be queried again.
                total_bytes += static_cast<uint64_t>(info->get_size());
                auto item = std::make_shared<FileToPrepare>();
                item->job = job;
                item->file = child;
                item->copy_to_library = copy_to_library;
                item->is_video = is_video;
                files_to_prepare.push_back(item);
            } else if (is_image) {
                // An image of a format that is not imported (a camera RAW file) is
                // reported among the unsupported files rather than passed over; its
                // report counts as progress, so it counts in the total too.
                total_bytes += static_cast<uint64_t>(info->get_size());
                const std::string path = child->get_path();
                LOG_MESSAGE("Not importing %s: Unsupported extension", path.c_str());
                failed.push_back(BatchImportResult::create(job, child, path, path, ImportResult::UNSUPPORTED_FORMAT));
            }
            break;
        }
        // Symbolic links, sockets, devices and the like end up here. They are logged but get no
        // result, so they do not show among the failures.
        default:
            LOG_WARNING("Ignoring import of %s file type %d", child->get_path().c_str(),
                        static_cast<int>(info->get_file_type()));
            break;
        }
    }
}

PrepareFilesJob::PrepareFilesJob(std::shared_ptr<void> owner,
                                 std::vector<std::shared_ptr<FileToPrepare>> files_to_prepare,
                                 NotificationCallback notification, Callback completion,
                                 Glib::RefPtr<Gio::Cancellable> cancellable, Callback cancellation)
    : BackgroundImportJob(std::move(owner), std::move(completion), std::move(cancellable), std::move(cancellation)),
      files_to_prepare_(std::move(files_to_prepare)), notification_(std::move(notification)),
      import_dir_(AppDirs::get_import_dir()), fail_every_(read_every("ORVANTELLO_FAIL_EVERY")),
      skip_every_(read_every("ORVANTELLO_SKIP_EVERY")) {
    // In GLib a higher number is less urgent, and 300 comes behind the default idle priority of
    // 200. The checking steps of a cluster already delivered therefore go before the delivery of
    // the next one.
    set_notification_priority(300);
}

void PrepareFilesJob::post(PreparedFileList &list) {
    auto cluster = std::make_shared<PreparedFileCluster>();
    // The list moves into the cluster, which travels to on_file_prepared on the main loop. The
    // clear afterwards matters because a moved-from list has no promised content, and the caller
    // goes on filling it.
    cluster->list = std::move(list);
    list.clear();
    notify(notification_, cluster);
}

// ---- Reading ahead ----

// What preparing a file reads from it: the checksum of the whole file, its
// metadata with the checksums of its Exif block and preview, and its size. Each
// error is kept and met at the step of the preparation that meets it, so that
// the preparation records, logs and answers what reading at its turn would.
struct PrepareFilesJob::FileReads {
    std::string full_md5;
    // Each stored error belongs to the value before it and is kept as an exception pointer, so
    // that an error met on a helper thread can be thrown again on the preparation's thread.
    std::exception_ptr md5_error;
    std::shared_ptr<PhotoMetadata> metadata;
    std::exception_ptr metadata_error;
    std::optional<std::string> exif_md5;
    std::optional<std::string> thumbnail_md5;
    std::exception_ptr flatten_error;
    int64_t filesize = 0;
    std::exception_ptr size_error;

    // Reads in the preparation's order, stopping where it would stop; the
    // metadata only of a photo whose extension names a format.
    static FileReads read(const Glib::RefPtr<Gio::File> &file, bool is_video, PhotoFileFormat format,
                          const Glib::RefPtr<Gio::Cancellable> &cancellable) noexcept {
        // Nothing may be thrown out of here: in a helper thread it would end the program, and a
        // take waiting for the item would not be answered. That is why the handlers below take
        // every kind of exception.
        FileReads reads;
        try {
            reads.full_md5 = md5_file(file);
        } catch (...) {
            // The checksum is the first thing the preparation asks for, and it gives the file up
            // without one, so metadata and size are not worth reading.
            reads.md5_error = std::current_exception();
            return reads;
        }
        if (!is_video && format != PhotoFileFormat::UNKNOWN) {
            try {
                keep_loader_type(file);
            } catch (const std::bad_alloc &) {
                // Only an answer kept ahead is missing: the sniff asks.
            }
            try {
                std::shared_ptr<PhotoFileReader> reader = photo_file_format::create_reader(format, file->get_path());
                if (reader)
                    reads.metadata = reader->read_metadata();
            } catch (...) {
                reads.metadata_error = std::current_exception();
            }
            if (reads.metadata) {
                try {
                    std::vector<guint8> exif = reads.metadata->flatten_exif(false);
                    // An empty block leaves the checksum unset rather than giving the checksum of
                    // zero bytes, which would be the same for all photos without Exif data. The
                    // preview below is treated alike.
                    if (!exif.empty())
                        reads.exif_md5 = md5_binary(exif.data(), exif.size());
                    std::vector<guint8> preview = reads.metadata->flatten_exif_preview();
                    if (!preview.empty())
                        reads.thumbnail_md5 = md5_binary(preview.data(), preview.size());
                } catch (...) {
                    reads.flatten_error = std::current_exception();
                    return reads;
                }
            }
        }
        try {
            reads.filesize = query_total_file_size(file, cancellable);
        } catch (...) {
            reads.size_error = std::current_exception();
        }
        return reads;
    }

    // Has the loader the sniff will choose for the file's leading bytes found out
    // now, on this thread; the sniff takes the answer when it reads the same bytes.
    // Nothing is recorded when the file cannot be read here: the sniff asks then.
    static void keep_loader_type(const Glib::RefPtr<Gio::File> &file) {
        const std::string path = file->get_path();
        // A file without a local path gives an empty string and cannot be opened with fopen.
        if (path.empty())
            return;
        FILE *stream = std::fopen(path.c_str(), "rb");
        if (stream == nullptr)
            return;
        // The buffer is not initialised; just the bytes actually read are passed on, which are
        // fewer than its length for a very short file. The length has to agree with what the sniff
        // reads, or the answer kept here is not found again.
        std::array<guint8, photos::LOADER_SNIFF_LENGTH> start;
        const size_t count = std::fread(start.data(), 1, start.size(), stream);
        std::fclose(stream);
        photos::keep_loader_type_for_leading_bytes(start.data(), count);
    }
};

// The preparation takes its files one at a time, in order; reading a file is
// most of that time (the whole file for its checksum), and nothing of it depends
// on the files before. A few helper threads read the files the search found a
// little ahead of the preparation's turn, in the same order; the preparation
// takes each file's reads when it comes to it, or reads the file itself when no
// helper has started on it. Few helpers and a short window keep the reading
// close to the one-by-one order a slow disk wants.
class PrepareFilesJob::ReadAhead {
public:
    ReadAhead(const std::vector<std::shared_ptr<FileToPrepare>> &items, Glib::RefPtr<Gio::Cancellable> cancellable,
              int helpers)
        : items_(items), cancellable_(std::move(cancellable)), states_(items.size(), State::WAITING),
          reads_(items.size()) {
        // With no helpers at all, as on a single processor, the object still works: take then
        // reads each file on the caller's thread.
        for (int i = 0; i < helpers; i++) {
            try {
                threads_.emplace_back([this] { help(); });
            } catch (const std::system_error &) {
                break; // fewer helpers: the preparation reads the rest itself
            }
        }
    }

    ~ReadAhead() {
        {
            // The flag is set under the lock so that a helper cannot test it, miss the change and
            // then go to sleep after the wake-up has passed. A helper in the middle of a file
            // finishes that file first, so the joins below may take as long as one read.
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread &thread : threads_)
            thread.join();
    }

    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    // The preparation has come to item `index`: the window moves on, and reads
    // nobody will take any more are dropped.
    void advance(size_t index) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Reads are left over when the preparation turned a file away before taking them, for
            // instance after an abort or because its format is not supported. They can hold a
            // photo's whole metadata, so they are emptied here rather than kept until the end. The
            // state stays READ.
            for (size_t i = turn_; i < index && i < reads_.size(); i++) {
                if (states_[i] == State::READ)
                    reads_[i] = FileReads();
            }
            turn_ = std::max(turn_, index);
        }
        changed_.notify_all();
    }

    // The reads of item `index`, which has a file: a helper's, waited for when it
    // is still reading, or read here when no helper has started on it.
    FileReads take(size_t index, bool is_video, PhotoFileFormat format) {
        // To be called at most once for an item: afterwards the state is TAKEN, and a second call
        // would wait for a READ that does not come.
        std::unique_lock<std::mutex> lock(mutex_);
        // Claimed under the lock, so that no helper can start on the same file, and then read with
        // the lock released, so that the helpers go on meanwhile.
        if (states_[index] == State::WAITING) {
            states_[index] = State::TAKEN;
            lock.unlock();
            return FileReads::read(items_[index]->file, is_video, format, cancellable_);
        }
        // A helper has begun this file. The wait ends because reading does not throw and the
        // helper stores its result even when the run has been cancelled.
        changed_.wait(lock, [&] { return states_[index] == State::READ; });
        states_[index] = State::TAKEN;
        return std::move(reads_[index]);
    }

private:
    // An item goes from WAITING through READING and READ to TAKEN, or straight from WAITING to
    // TAKEN when the preparation gets there first. The changes are made under the mutex, which is
    // what keeps two threads from reading one file.
    enum class State { WAITING, READING, READ, TAKEN };
    // With the preparation at item 0 the helpers may start items 0 to 15; item 16 waits until the
    // preparation has come to item 1. This bounds both the memory held by finished reads and the
    // distance between the places read on the disk.
    static constexpr size_t WINDOW = 16;

    // A file the search found, with its kind: only those are read ahead.
    static bool is_found(const FileToPrepare &item) { return item.file && item.is_video.has_value(); }

    void help() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // Passes over items the preparation has taken already and items whose file or kind is
            // not known yet; the preparation reads those itself.
            while (next_ < items_.size() && (states_[next_] != State::WAITING || !is_found(*items_[next_])))
                next_++;
            // Leaving on a cancellation is harmless for take, since the items not started stay
            // WAITING and are read by the caller if it still wants them.
            if (stop_ || next_ >= items_.size() || (cancellable_ && cancellable_->is_cancelled()))
                return;
            if (next_ >= turn_ + WINDOW) {
                // Waits without a condition of its own: after any wake-up, even a spurious one,
                // the loop tests everything again. The window moves with advance, which wakes all
                // helpers.
                changed_.wait(lock);
                continue;
            }
            // Claimed and advanced under the lock, so each helper gets an item of its own. The
            // lock is then released for the slow reading and taken again to store the result.
            const size_t index = next_++;
            states_[index] = State::READING;
            const FileToPrepare &item = *items_[index];
            lock.unlock();
            FileReads reads = FileReads::read(item.file, *item.is_video,
                                              photo_file_format::get_by_file_extension(item.file), cancellable_);
            lock.lock();
            reads_[index] = std::move(reads);
            states_[index] = State::READ;
            changed_.notify_all();
        }
    }

    // A reference, read by the helpers, so the list has to outlive this object and stay unchanged.
    // It is a member of the preparation job, while this object is a local of its execute.
    const std::vector<std::shared_ptr<FileToPrepare>> &items_;
    Glib::RefPtr<Gio::Cancellable> cancellable_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // One state and one slot for reads per item, at the item's index. Both lists get their full
    // size before the first helper starts, so they do not move in memory while threads use them.
    std::vector<State> states_;
    std::vector<FileReads> reads_;
    // The next item a helper will look at, shared by all helpers; turn_ is the item the
    // preparation has reached. Both only grow.
    size_t next_ = 0;
    size_t turn_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// The metadata a run's preparation hands on to the imports: the objects wait
// with the prepared files until their import takes them, and the preparation
// runs far ahead of the imports, so that it waits for a slot once LIMIT wait.
// LIMIT is above the largest cluster the preparation holds before it posts, so
// that the slots it waits for are always held by files posted already.
class PrepareFilesJob::MetadataSlots : public std::enable_shared_from_this<MetadataSlots> {
public:
    static constexpr int LIMIT = 256;

    // A slot, released when the returned holder goes; none once the run is
    // cancelled while waiting.
    std::shared_ptr<void> acquire(const Glib::RefPtr<Gio::Cancellable> &cancellable) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The count is tested again after each wait, since another thread may have taken the freed
        // slot.
        while (held_ >= LIMIT) {
            if (cancellable && cancellable->is_cancelled())
                return nullptr;
            // Timed, so that a cancellation is seen without a wake-up of its own.
            released_.wait_for(lock, std::chrono::milliseconds(20));
        }
        held_++;
        // The holder does not own the object in the usual way: its deleter releases the slot and
        // carries a reference. The counter thus lives on while a prepared file still holds a slot,
        // even when the preparation job itself is gone.
        std::shared_ptr<MetadataSlots> self = shared_from_this();
        return std::shared_ptr<MetadataSlots>(self.get(), [self](MetadataSlots *) { self->release(); });
    }

private:
    // Runs on whichever thread lets the holder go, mostly one of the import pool, hence the lock.
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held_--;
        }
        released_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable released_;
    int held_ = 0;
};

namespace {

// The longest a prepared file waits for its cluster to fill.
constexpr gint64 CLUSTER_INTERVAL_US = 250 * 1000;

// Helpers reading ahead: up to 3, leaving one processor to the preparation.
int read_ahead_helpers() {
    // One processor gives 0 helpers, two give 1, and four or more give 3.
    return std::clamp(number_of_processors() - 1, 0, 3);
}

} // namespace

void PrepareFilesJob::execute() {
    metadata_slots_ = std::make_shared<MetadataSlots>();
    gint64 timer = g_get_monotonic_time();
    PreparedFileList list;
    // The import pool waits for the first cluster: the first go as soon as they
    // fill the pool's threads, each cluster after twice as many, up to 100. Files
    // that take long to prepare (large ones) go at least every CLUSTER_INTERVAL_US
    // too: waiting for the next, larger cluster would leave the pool idle once it
    // has imported the last one.
    size_t cluster = static_cast<size_t>(std::min(Workers::thread_per_cpu_minus_one(), 100));
    // Declared as a local so that its destructor stops and joins the helpers however this method
    // is left.
    ReadAhead ahead(files_to_prepare_, get_cancellable(), read_ahead_helpers());
    for (size_t index = 0; index < files_to_prepare_.size(); index++) {
        ahead.advance(index);
        const std::shared_ptr<FileToPrepare> &item = files_to_prepare_[index];
        const std::shared_ptr<BatchImportJob> &job = item->job;
        // After an abort the loop still goes through the rest of the files, which costs little, so
        // that each of them gets a result.
        if (abort_check() != ImportResult::SUCCESS) {
            report_failure(job, {}, job->get_source_identifier(), job->get_dest_identifier(), abort_result);
            continue;
        }
        Glib::RefPtr<Gio::File> file = item->file;
        bool copy_to_library = item->copy_to_library;
        // A single file named by its job, not found by a search. The job gives the file and the
        // copy flag now, and a failure ends this item alone.
        if (!file) {
            try {
                if (!job->prepare(file, copy_to_library)) {
                    report_failure(job, {}, job->get_source_identifier(), job->get_dest_identifier(),
                                   ImportResult::FILE_ERROR);
                    continue;
                }
            } catch (const Glib::Error &err) {
                report_error(job, {}, job->get_source_identifier(), job->get_dest_identifier(), err,
                             ImportResult::FILE_ERROR);
                continue;
            }
        }
        // A file the job names only now is asked about here.
        const std::optional<bool> is_video = item->file ? item->is_video : std::nullopt;
        // The reading ahead is handed over only when the search had found out the kind, the same
        // test by which the helpers choose their files. Without it prepare_file reads the file on
        // its own.
        if (std::shared_ptr<PreparedFile> prepared =
                prepare_file(job, file, copy_to_library, is_video, is_video ? &ahead : nullptr, index)) {
            // The run waits for this many files to finish, so it has to count just what is posted.
            prepared_files++;
            list.push_back(prepared);
        }
        // The time is looked at after a file is done, so one very slow file can hold the list
        // longer than the interval. Posting restarts the timer and doubles the next cluster.
        if (list.size() >= cluster || (!list.empty() && g_get_monotonic_time() - timer > CLUSTER_INTERVAL_US)) {
            post(list);
            timer = g_get_monotonic_time();
            cluster = std::min<size_t>(cluster * 2, 100);
        }
    }
    if (list.empty())
        return;
    if (abort_check() != ImportResult::SUCCESS) {
        // The files still in the list will not be posted. Left in the count, they would keep the
        // run waiting for imports that do not start, so they are taken out and reported as
        // failures instead.
        prepared_files -= static_cast<int>(list.size());
        ORV_ASSERT_TEXT(prepared_files >= 0, "prepared_files >= 0");
        for (const std::shared_ptr<PreparedFile> &prepared : list)
            report_failure(prepared->job, prepared->file, prepared->job->get_source_identifier(),
                           prepared->file->get_path(), abort_result);
        return;
    }
    post(list);
}

// Checks the kind and format, collects checksums, metadata and size, and answers the prepared
// file. On failure it records the result and answers null, and the caller goes on with the next
// file. Runs on the feeder thread.
std::shared_ptr<PreparedFile> PrepareFilesJob::prepare_file(const std::shared_ptr<BatchImportJob> &job,
                                                            const Glib::RefPtr<Gio::File> &file, bool copy_to_library,
                                                            std::optional<bool> known_is_video, ReadAhead *ahead,
                                                            size_t index) {
    auto fail = [&](ImportResult kind) {
        report_failure(job, file, job->get_source_identifier(), file->get_path(), kind);
        return nullptr;
    };
    // The kind known from the search saves asking again; a file named by its job is tested here
    // for the first time.
    const bool is_video = known_is_video ? *known_is_video : VideoReader::is_supported_video_file(file);
    if (!is_video) {
        if (!Photo::is_file_image(file))
            return fail(ImportResult::NOT_AN_IMAGE);
        if (!photo_file_format::is_file_supported(file))
            return fail(ImportResult::UNSUPPORTED_FORMAT);
    }

    // Counted after the kind and format checks, so files turned away there do not shift which ones
    // the two test settings pick.
    files_counted_++;
    if (fail_every_ > 0 && files_counted_ % fail_every_ == 0)
        return fail(ImportResult::FILE_ERROR);
    if (skip_every_ > 0 && files_counted_ % skip_every_ == 0)
        return fail(ImportResult::NOT_A_FILE);

    auto prepared = std::make_shared<PreparedFile>();
    prepared->file_format = photo_file_format::get_by_file_extension(file);
    FileReads reads = ahead ? ahead->take(index, is_video, prepared->file_format)
                            : FileReads::read(file, is_video, prepared->file_format, get_cancellable());
    // The stored error is thrown again just so that the handler below treats it like an error of a
    // direct read.
    try {
        if (reads.md5_error)
            std::rethrow_exception(reads.md5_error);
        prepared->full_md5 = std::move(reads.full_md5);
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to perform MD5 checksum on file %s: %s", file->get_path().c_str(), err.what().c_str());
        return fail(import_result::convert_error(err, ImportResult::FILE_ERROR));
    }

    if (!is_video) {
        // Tested after the checksum, so an unreadable file with an unknown extension is reported
        // as unreadable, not as unsupported.
        if (prepared->file_format == PhotoFileFormat::UNKNOWN) {
            LOG_WARNING("Skipping %s: unrecognized file extension", file->get_path().c_str());
            return fail(ImportResult::UNSUPPORTED_FORMAT);
        }
        // Unreadable metadata does not stop the import: the photo goes on without its Exif and
        // preview checksums, and the import job reads the file for itself.
        try {
            if (reads.metadata_error)
                std::rethrow_exception(reads.metadata_error);
        } catch (const Glib::Error &err) {
            LOG_WARNING("Unable to read metadata for %s (%s): continuing to attempt import", file->get_path().c_str(),
                        err.what().c_str());
        }
        if (reads.flatten_error)
            std::rethrow_exception(reads.flatten_error);
        prepared->exif_md5 = std::move(reads.exif_md5);
        prepared->thumbnail_md5 = std::move(reads.thumbnail_md5);
    }

    try {
        if (reads.size_error)
            std::rethrow_exception(reads.size_error);
        prepared->filesize = static_cast<uint64_t>(reads.filesize);
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to query file size of %s: %s", file->get_path().c_str(), err.what().c_str());
        return fail(import_result::convert_error(err, ImportResult::FILE_ERROR));
    }

    prepared->job = job;
    prepared->file = file;
    prepared->source_id = job->get_source_identifier();
    prepared->dest_id = job->get_dest_identifier();
    // A file that already lies below the import folder stays where it is even when the job asks
    // for copies; copying it would put a second one into the same folder.
    prepared->copy_to_library = copy_to_library && !file->has_prefix(import_dir_);
    prepared->is_video = is_video;
    // The import sniffs this very file with every checksum given: it can take the
    // metadata read here (a copy would have a name of its own).
    if (!is_video && reads.metadata && !prepared->copy_to_library && prepared->exif_md5 && prepared->thumbnail_md5 &&
        prepared->full_md5) {
        // May hold up the feeder thread until an import job frees a slot. After a cancellation no
        // slot comes back; the file then goes on without its metadata and the import would read it
        // again.
        if (std::shared_ptr<void> slot = metadata_slots_->acquire(get_cancellable())) {
            prepared->metadata = std::move(reads.metadata);
            prepared->metadata_slot = std::move(slot);
        }
    }
    return prepared;
}

// ---- Per-file import ----

bool ReadyForImport::is_copy() const {
    // Tells the library's own copy from the user's file imported in place. The clean-up of a ready
    // import asks this before it deletes, since the final file is otherwise the user's only one.
    return final_file && prepared_file && !final_file->equal(prepared_file->file);
}

// Takes back an import that finished its work but got no row because the run was cancelled. The
// result is replaced by one naming the source file, as the copy is gone.
std::shared_ptr<BatchImportResult> ReadyForImport::abort() {
    if (is_copy()) {
        LOG_DEBUG("Deleting aborted import copy %s", final_file->get_path().c_str());
        delete_copy(final_file, "Unable to delete copy of imported file (aborted import)");
    }
    const std::shared_ptr<BatchImportJob> &job = prepared_file->job;
    batch_result = BatchImportResult::create(job, prepared_file->file, job->get_source_identifier(),
                                             job->get_dest_identifier(), ImportResult::USER_ABORT);
    return batch_result;
}

// Just one of the two parameter sets exists, which PreparedFileImportJob::execute asserts when it
// makes this object, so the other can be used without a test.
std::shared_ptr<Thumbnails> ReadyForImport::get_thumbnails() const {
    return photo_import_params ? photo_import_params->thumbnails : video_import_params->thumbnails;
}

PreparedFileImportJob::PreparedFileImportJob(std::shared_ptr<void> owner, std::shared_ptr<PreparedFile> prepared_file,
                                             ImportID import_id, Callback completion,
                                             Glib::RefPtr<Gio::Cancellable> cancellable, Callback cancellation)
    : BackgroundJob(std::move(owner), std::move(completion), std::move(cancellable), std::move(cancellation)),
      not_ready(std::move(prepared_file)), import_id_(import_id) {
    // The low priority of 300 puts these completions behind the checking steps of
    // process_prepared_files and level with the step that creates the media.
    set_completion_priority(300);
}

void PreparedFileImportJob::execute() {
    // Taking the file out marks the job as started. on_import_files_cancelled tells by it whether
    // there is anything to undo, and on_import_files_completed asserts that it is gone.
    std::shared_ptr<PreparedFile> prepared = std::move(not_ready);
    not_ready.reset();
    // The metadata read ahead goes with this job; its slot is free again.
    std::shared_ptr<PhotoMetadata> metadata_read = std::move(prepared->metadata);
    prepared->metadata.reset();
    // Released before the slow copying and decoding, so that a preparation waiting for a slot can
    // go on at once.
    prepared->metadata_slot.reset();
    const std::shared_ptr<BatchImportJob> &job = prepared->job;
    const std::string path = prepared->file->get_path();
    Glib::RefPtr<Gio::File> final_file = prepared->file;

    if (prepared->copy_to_library) {
        try {
            // On record until the file's import has ended: a run that ends before
            // its row is written leaves no copy without a row after the next start.
            final_file = LibraryFiles::duplicate(prepared->file, {}, true, true);
        } catch (const Glib::Error &err) {
            failed =
                BatchImportResult::create_from_error(job, prepared->file, path, path, err, ImportResult::FILE_ERROR);
            return;
        }
        // The copy can also fail without an error, by answering no file.
        if (!final_file) {
            failed = BatchImportResult::create(job, prepared->file, path, path, ImportResult::FILE_ERROR);
            return;
        }
    }

    LOG_DEBUG("Importing %s", final_file->get_path().c_str());
    std::shared_ptr<PhotoImportParams> photo_params;
    std::shared_ptr<VideoImportParams> video_params;
    ImportResult result;
    if (prepared->is_video) {
        video_params = VideoImportParams::create(final_file, import_id_, prepared->full_md5, Thumbnails::create(),
                                                 job->get_exposure_time_override());
        result = VideoReader::prepare_for_import(*video_params);
    } else {
        photo_params =
            PhotoImportParams::create(final_file, import_id_, PhotoFileSnifferOptions::GET_ALL, prepared->exif_md5,
                                      prepared->thumbnail_md5, prepared->full_md5, Thumbnails::create());
        // Used just when the file is imported in place, because the metadata was read from that
        // very path; for a copy the import reads its own.
        if (final_file->equal(prepared->file))
            photo_params->metadata_read = std::move(metadata_read);
        result = Photo::prepare_for_import(*photo_params);
    }

    const bool copied = !final_file->equal(prepared->file);
    // Only a copy made above is deleted here. The user's own file stays untouched when it cannot
    // be imported.
    if (result != ImportResult::SUCCESS && copied) {
        LOG_DEBUG("Deleting failed imported copy %s", final_file->get_path().c_str());
        delete_copy(final_file, "Unable to delete copy of imported file");
    }

    if (result != ImportResult::SUCCESS) {
        // A copy that was not imported is gone again: the file is named where it is.
        failed = BatchImportResult::create(job, prepared->file, path, path, result);
        return;
    }
    // From here on the result names the final file, which for a copy is its place in the library.
    // Past this point ready is set and failed is not; the earlier returns leave it the other way
    // round.
    auto batch_result =
        BatchImportResult::create(job, final_file, final_file->get_path(), final_file->get_path(), result);
    ready = std::make_shared<ReadyForImport>();
    ready->final_file = final_file;
    ready->prepared_file = prepared;
    ready->photo_import_params = photo_params;
    ready->video_import_params = video_params;
    ready->batch_result = batch_result;
    ready->is_video = prepared->is_video;
    ORV_ASSERT_TEXT(ready->is_video ? (video_params && !photo_params) : (photo_params && !video_params),
                    "import params match the kind");
}

ThumbnailWriterJob::ThumbnailWriterJob(std::shared_ptr<void> owner, std::shared_ptr<CompletedImportObject> completed,
                                       Callback completion, Glib::RefPtr<Gio::Cancellable> cancellable,
                                       Callback cancellation)
    : BackgroundImportJob(std::move(owner), std::move(completion), std::move(cancellable), std::move(cancellation)),
      completed_import_source(std::move(completed)) {
    // create_media puts an empty set in place when an import brought no thumbnails, so this holds
    // for such media too.
    ORV_ASSERT_TEXT(completed_import_source->thumbnails != nullptr, "completed_import_source.thumbnails != null");
    set_completion_priority(300);
}

// Leaves its outcome in the shared batch result, where on_thumbnail_writer_completed reads it.
// Nothing is undone here, because the row and the media objects belong to the main loop.
void ThumbnailWriterJob::execute() {
    executed = true;
    CompletedImportObject &completed = *completed_import_source;
    try {
        ThumbnailCache::import_thumbnails(*completed.source, *completed.thumbnails, true);
        completed.batch_result->result = ImportResult::SUCCESS;
    } catch (const Glib::Error &err) {
        completed.batch_result->result = import_result::convert_error(err, ImportResult::FILE_ERROR);
        completed.batch_result->error_message = err.what();
    }
    // Dropped on success and failure alike, since the pixels would otherwise stay in memory while
    // the medium waits to be announced. The preview is held by a reference of its own.
    completed.thumbnails.reset();
}

// ---- The run ----

const std::shared_ptr<Workers> &BatchImport::get_import_pool() {
    return import_workers();
}

// Setting an empty clock brings back the real time.
void BatchImport::set_clock(Clock clock) {
    std::lock_guard<std::mutex> lock(clock_mutex);
    clock_override() = std::move(clock);
}

void BatchImport::set_status_hook(StatusHook hook) {
    status_hook() = std::move(hook);
}

// How many media one timer tick announces. Up to 24 waiting go one at a time; beyond that the
// number doubles with each further 24, so 25 waiting give 8, 48 give 16 and 100 give 64. After a
// cancellation it is 24. The answer never exceeds the number waiting.
int BatchImport::display_batch_size(size_t waiting, bool cancelled) {
    size_t size = 1;
    if (cancelled) {
        size = 24;
    } else if (waiting > 24) {
        const size_t exponent = waiting / 24 + 2;
        // The exponent is capped so that a huge queue cannot shift past the width of the type.
        size = exponent >= 16 ? 65536 : (size_t{1} << exponent);
    }
    return static_cast<int>(std::min(size, waiting));
}

std::shared_ptr<BatchImport> BatchImport::create(BatchImportJobList jobs, const std::string &name,
                                                 ImportReporter reporter, const BatchImportJobList *prefailed,
                                                 const BatchImportJobList *pre_already_imported,
                                                 Glib::RefPtr<Gio::Cancellable> cancellable,
                                                 std::shared_ptr<BatchImportRoll> import_roll,
                                                 const std::shared_ptr<ImportManifest> &skip_manifest) {
    std::shared_ptr<BatchImport> run(new BatchImport());
    run->jobs_ = std::move(jobs);
    run->name_ = name;
    run->reporter_ = std::move(reporter);
    run->manifest_ = ImportManifest::create(prefailed, pre_already_imported);
    // A cancellable given by the caller is shared, not copied: user_halt cancels it for its other
    // users too.
    run->cancellable_ = cancellable ? cancellable : Gio::Cancellable::create();
    run->import_roll_ = import_roll ? import_roll : BatchImportRoll::create();
    run->max_import_jobs_ = Workers::thread_per_cpu_minus_one();
    // The sources imported by an earlier run are left out by file, before they are prepared or
    // checksummed.
    if (skip_manifest) {
        run->skipset_ = std::make_shared<FileSet>();
        for (const std::shared_ptr<MediaSource> &source : skip_manifest->imported_sources)
            run->skipset_->insert(source->get_file());
    }
    // The connection to the application must not own the run: it is undone in the destructor,
    // which a strong reference held by the connection would keep from running.
    std::weak_ptr<BatchImport> weak = run;
    run->exiting_ = Application::get_instance()->signal_exiting().connect([weak](bool) {
        if (std::shared_ptr<BatchImport> self = weak.lock())
            self->user_halt();
    });
    // The timer holds the run while it lives.
    run->display_timer_ = Glib::signal_timeout().connect(
        [run] { return ORV_GUARDED(false, return run->display_imported_timer();); }, 125);
    return run;
}

BatchImport::~BatchImport() {
    exiting_.disconnect();
}

// Sets the cancellable and nothing else. The jobs notice it on their threads and come back through
// their completion or cancellation callbacks, so the run still ends in report_completed, a little
// later.
void BatchImport::user_halt() {
    cancellable_->cancel();
}

void BatchImport::log_status(const char *where) {
    if (status_hook())
        status_hook()(*this, where);
}

// Starts the run, once. The mimic manager is paused here and resumed in report_completed, so each
// way out of a run has to lead there.
void BatchImport::schedule() {
    ORV_ASSERT_TEXT(!scheduled_, "!scheduled");
    scheduled_ = true;
    if (library_photo_mimic_manager)
        library_photo_mimic_manager->pause();
    starting_.emit();

    // Held by the jobs and their callbacks, which keeps the run alive when the caller lets go of
    // it.
    std::shared_ptr<BatchImport> self = shared_from_this();
    auto sniffer = std::make_shared<WorkSniffer>(
        self, jobs_, [self](const std::shared_ptr<BackgroundJob> &job) { self->on_work_sniffed_out(job); },
        cancellable_, [self](const std::shared_ptr<BackgroundJob> &job) { self->on_sniffer_cancelled(job); }, skipset_);
    feeder_workers()->enqueue(sniffer);
    // Keeps the preparing signal coming while the search runs. The callback always asks to be
    // called again and holds the run, so both ways in which the sniffer comes back have to stop
    // this timer.
    sniffer_timer_ = Glib::signal_timeout().connect(
        [self] {
            ORV_GUARDED_VOID(self->report_progress(0););
            return true;
        },
        125);
    log_status("schedule");
}

void BatchImport::stop_sniffer_timer() {
    sniffer_timer_.disconnect();
}

// Counts the bytes at once but passes signals on no more often than about four times a second;
// bytes skipped by that limit are in the next signal's sum. While nothing is complete the
// preparing signal goes out instead, and a call with 0 serves just that. With exact ticks of 125
// ms it follows every third tick, since 250 is not above 250.
void BatchImport::report_progress(uint64_t increment) {
    completed_bytes_ += increment;
    const uint64_t now = run_now_ms();
    if (completed_bytes_ == 0) {
        if (now - last_report_ms_ > 250) {
            last_report_ms_ = now;
            preparing_.emit();
        }
    } else if (increment > 0 && now - last_report_ms_ > 250) {
        last_report_ms_ = now;
        progress_.emit(completed_bytes_, total_bytes_);
    }
}

// Records a result, signals a failure and counts its bytes as progress. Answers whether the run
// may go on, which is false only for the two disk kinds.
bool BatchImport::report_failure(const std::shared_ptr<BatchImportResult> &result) {
    manifest_->add_result(result);
    if (result->result == ImportResult::SUCCESS)
        return true;
    import_job_failed_.emit(result);
    // The file's bytes are part of the total, so a failed file has to move the progress on or the
    // total would not be reached. A user abort ends the run anyway and is left out, as are results
    // without a file.
    if (result->file) {
        if (result->result == ImportResult::USER_ABORT)
            return true;
        if (!import_result::is_nonuser_abort(result->result)) {
            int64_t size = 0;
            try {
                size = query_total_file_size(result->file);
            } catch (const Glib::Error &err) {
                LOG_WARNING("Unable to query file size of %s: %s", result->file->get_path().c_str(),
                            err.what().c_str());
            }
            // A negative size would become an enormous number when made unsigned, so it counts as
            // 0; so does a size that could not be queried.
            report_progress(static_cast<uint64_t>(std::max<int64_t>(size, 0)));
        }
    }
    if (import_result::is_nonuser_abort(result->result)) {
        fatal_error_.emit(result->result, result->error_message);
        return false;
    }
    return true;
}

bool BatchImport::report_failures(const BackgroundImportJob &job) {
    bool proceed = true;
    // Goes through the whole list even after a fatal result, so that all failures reach the
    // manifest.
    for (const std::shared_ptr<BatchImportResult> &result : job.failed) {
        if (!report_failure(result))
            proceed = false;
    }
    return proceed;
}

void BatchImport::on_sniffer_cancelled(const std::shared_ptr<BackgroundJob> &job) {
    ORV_ASSERT_TEXT(!completed_, "!completed");
    auto &sniffer = static_cast<WorkSniffer &>(*job);
    report_failures(sniffer);
    // No preparation has been queued yet, so nothing else would end the run.
    report_completed("work sniffer cancelled");
    stop_sniffer_timer();
}

void BatchImport::on_work_sniffed_out(const std::shared_ptr<BackgroundJob> &job) {
    ORV_ASSERT_TEXT(!completed_, "!completed");
    auto &sniffer = static_cast<WorkSniffer &>(*job);
    // Before the failures, whose files report progress against it.
    total_bytes_ = sniffer.total_bytes;
    // A disk failure during the search ends the run here, even when some files were found; so does
    // a search that found none.
    if (!report_failures(sniffer) || sniffer.files_to_prepare.empty()) {
        report_completed("work sniffed out: nothing to do");
        stop_sniffer_timer();
        return;
    }
    std::shared_ptr<BatchImport> self = shared_from_this();
    // Completion and cancellation share one handler: the clusters posted before a cancellation are
    // still on their way through the run, and their number has to be made known in both cases.
    auto prepare = std::make_shared<PrepareFilesJob>(
        self, sniffer.files_to_prepare,
        [self](const std::shared_ptr<BackgroundJob> &job, const std::shared_ptr<NotificationObject> &user) {
            self->on_file_prepared(job, user);
        },
        [self](const std::shared_ptr<BackgroundJob> &job) { self->done_preparing_files(job); }, cancellable_,
        [self](const std::shared_ptr<BackgroundJob> &job) { self->done_preparing_files(job); });
    feeder_workers()->enqueue(prepare);
    stop_sniffer_timer();
    log_status("on_work_sniffed_out");
}

void BatchImport::on_file_prepared(const std::shared_ptr<BackgroundJob> &,
                                   const std::shared_ptr<NotificationObject> &user) {
    ORV_ASSERT_TEXT(!completed_, "!completed");
    auto cluster = std::dynamic_pointer_cast<PreparedFileCluster>(user);
    CHECK_OR_RETURN(cluster != nullptr);
    process_prepared_files(cluster->list);
}

void BatchImport::done_preparing_files(const std::shared_ptr<BackgroundJob> &job) {
    ORV_ASSERT_TEXT(!completed_, "!completed");
    auto &prepare = static_cast<PrepareFilesJob &>(*job);
    report_failures(prepare);
    // Until now this was -1, for a number not known yet. Imports may have finished in the
    // meantime, so the comparison below catches the case where the last one came back before the
    // preparation did.
    file_imports_to_perform_ = prepare.prepared_files;
    ORV_ASSERT_TEXT(file_imports_to_perform_ >= file_imports_completed_,
                    "file_imports_to_perform >= file_imports_completed");
    flush_import_jobs();
    if (file_imports_to_perform_ == 0 && !completed_)
        report_completed("no files prepared for import");
    else if (file_imports_to_perform_ == file_imports_completed_ && !completed_)
        report_completed("completed preparing files, all outstanding imports completed");
    log_status("done_preparing_files");
}

// Called once for a prepared file when its way ends: as a duplicate, a failure, an abort or an
// announced medium. A call left out would keep the run from ending, and a second one would trip
// the assertion.
void BatchImport::file_import_complete() {
    file_imports_completed_++;
    // More files may still be posted, so an equal count would prove nothing; done_preparing_files
    // makes the comparison later.
    if (file_imports_to_perform_ == -1)
        return;
    ORV_ASSERT_TEXT(file_imports_completed_ <= file_imports_to_perform_,
                    "file_imports_completed <= file_imports_to_perform");
    if (file_imports_completed_ == file_imports_to_perform_)
        report_completed("completed preparing files, all outstanding imports completed");
}

// Tops the pool up to its limit of waiting jobs and leaves the rest in the queues. It is called
// wherever a slot may have come free, since no other code moves files from these two queues.
void BatchImport::flush_import_jobs() {
    std::shared_ptr<BatchImport> self = shared_from_this();
    const std::shared_ptr<Workers> &pool = import_workers();
    // Thumbnails go before new files: they finish media whose pixels are already in memory,
    // whereas a new file brings in more. The short queue in the pool is what gives this order an
    // effect.
    while (!thumbnail_queue_.empty() && pool->get_pending_job_count() < max_import_jobs_) {
        std::shared_ptr<CompletedImportObject> completed = thumbnail_queue_.front();
        thumbnail_queue_.pop_front();
        pool->enqueue(std::make_shared<ThumbnailWriterJob>(
            self, completed,
            [self](const std::shared_ptr<BackgroundJob> &job) { self->on_thumbnail_writer_completed(job); },
            cancellable_,
            [self](const std::shared_ptr<BackgroundJob> &job) { self->on_thumbnail_writer_cancelled(job); }));
    }
    while (!ready_files_.empty() && pool->get_pending_job_count() < max_import_jobs_) {
        std::shared_ptr<PreparedFile> prepared = ready_files_.front();
        ready_files_.pop_front();
        pool->enqueue(std::make_shared<PreparedFileImportJob>(
            self, prepared, import_roll_->import_id,
            [self](const std::shared_ptr<BackgroundJob> &job) { self->on_import_files_completed(job); }, cancellable_,
            [self](const std::shared_ptr<BackgroundJob> &job) { self->on_import_files_cancelled(job); }));
    }
    log_status("flush_import_jobs");
}

// ---- The library check ----

void BatchImport::process_prepared_files(PreparedFileList list) {
    // One file per idle step; the list travels with the steps.
    auto shared = std::make_shared<PreparedFileList>(std::move(list));
    auto index = std::make_shared<size_t>(0);
    std::shared_ptr<BatchImport> self = shared_from_this();
    // Checking one file per step lets the window handle other events between files. The step owns
    // the list and the run, so both last until the final file is checked.
    Glib::signal_idle().connect(
        [self, shared, index] {
            return ORV_GUARDED(false, {
                if (*index < shared->size()) {
                    self->check_one((*shared)[(*index)++]);
                    if (*index < shared->size()) {
                        // These steps go before every completion, so a long
                        // list would leave the import pool idle until its end:
                        // the files checked so far start as slots come free.
                        if (!self->ready_files_.empty() &&
                            import_workers()->get_pending_job_count() < self->max_import_jobs_)
                            self->flush_import_jobs();
                        return true;
                    }
                }
                self->flush_import_jobs();
                return false;
            });
        },
        Glib::PRIORITY_DEFAULT_IDLE);
}

// Also enters the checksum into the set, so it may be asked once per file: of two files with equal
// bytes the first answers false and the second true, and asking again about the first would call
// it a duplicate of itself. A file without a checksum is not compared.
bool BatchImport::is_in_current_import(const std::shared_ptr<PreparedFile> &prepared) {
    if (!prepared->full_md5)
        return false;
    return !current_import_md5s_.insert(*prepared->full_md5).second;
}

// Decides whether a prepared file is imported. A file known by its path is settled first, then one
// known by its checksum. It either goes into ready_files_ or is finished and counted here.
void BatchImport::check_one(const std::shared_ptr<PreparedFile> &prepared) {
    const std::shared_ptr<BatchImportJob> &job = prepared->job;
    const Glib::RefPtr<Gio::File> &file = prepared->file;
    const std::string path = file->get_path();
    auto finish_with = [&](ImportResult kind) {
        report_failure(BatchImportResult::create(job, file, path, path, kind));
        file_import_complete();
    };

    if (library_photo_global) {
        LibraryPhotoSourceCollectionState state;
        if (std::shared_ptr<LibraryPhoto> photo = library_photo_global->get_state_by_file(file, state)) {
            switch (state) {
            case LibraryPhotoSourceCollectionState::ONLINE:
            case LibraryPhotoSourceCollectionState::EDITABLE:
                finish_with(ImportResult::PHOTO_EXISTS);
                return;
            case LibraryPhotoSourceCollectionState::OFFLINE:
                // The file is back at its recorded place, so the photo is marked online again. For
                // the run it still counts as existing, because nothing was imported.
                photo->mark_online();
                finish_with(ImportResult::PHOTO_EXISTS);
                return;
            // A trashed photo is not settled by its path; the checksum test below decides, and may
            // bring it out of the trash.
            case LibraryPhotoSourceCollectionState::TRASH:
                break;
            default:
                LOG_ERROR("Unknown LibraryPhotoSourceCollection state: %d", static_cast<int>(state));
            }
        }
    }
    if (video_global) {
        VideoSourceCollectionState state;
        if (std::shared_ptr<Video> video = video_global->get_state_by_file(file, state)) {
            switch (state) {
            case VideoSourceCollectionState::ONLINE:
                finish_with(ImportResult::PHOTO_EXISTS);
                return;
            case VideoSourceCollectionState::OFFLINE:
                video->mark_online();
                finish_with(ImportResult::PHOTO_EXISTS);
                return;
            case VideoSourceCollectionState::TRASH:
                break;
            default:
                LOG_ERROR("Unknown VideoSourceCollection state: %d", static_cast<int>(state));
            }
        }
    }

    // Unset means import the file. The videos' own test comes first, but the test within this run
    // is made in any case, so that the checksum is entered for later files.
    std::optional<ImportResult> result;
    if (prepared->is_video && prepared->full_md5 && Video::is_duplicate(prepared->full_md5->c_str()))
        result = ImportResult::PHOTO_EXISTS;

    if (is_in_current_import(prepared)) {
        // A second file with the same bytes in this run ends here, before the trash and the
        // offline photos are searched.
        result = ImportResult::PHOTO_EXISTS;
    } else if (!prepared->is_video && Photo::is_duplicate(std::nullopt, prepared->full_md5, prepared->file_format)) {
        std::shared_ptr<LibraryPhoto> photo;
        // The path is tried before the checksum, as it names the photo exactly. The offline search
        // below goes the same way, but only when the trash gave nothing.
        if (untrash_duplicates_ && library_photo_global) {
            photo = library_photo_global->get_trashed_by_file(file);
            if (!photo && prepared->full_md5)
                photo = library_photo_global->get_trashed_by_md5(*prepared->full_md5);
            if (photo) {
                LOG_DEBUG("duplicate linked photo found in trash, untrashing and removing transforms for %s",
                          path.c_str());
                // The photo found by its checksum may have been recorded elsewhere, so it is
                // pointed at the file now being imported before it leaves the trash.
                photo->set_master_file(file);
                photo->untrash();
                photo->remove_all_transformations();
            }
        }
        if (!photo && mark_duplicates_online_ && library_photo_global) {
            photo = library_photo_global->get_offline_by_file(file);
            if (!photo && prepared->full_md5)
                photo = library_photo_global->get_offline_by_md5(*prepared->full_md5);
            if (photo) {
                LOG_DEBUG("duplicate photo found marked offline, marking online: %s", path.c_str());
                photo->set_master_file(file);
                photo->mark_online();
            }
        }
        if (photo) {
            // A photo brought back counts as imported, although it has its row and thumbnails
            // already. It skips the creation, the thumbnail writer and the announcement, so the
            // bytes and the file are counted here.
            manifest_->imported_sources.push_back(photo);
            manifest_->add_result(BatchImportResult::create(job, file, path, path, ImportResult::SUCCESS));
            report_progress(prepared->filesize);
            file_import_complete();
            return;
        }
        LOG_DEBUG("duplicate photo detected, not importing %s", path.c_str());
        result = ImportResult::PHOTO_EXISTS;
    }

    if (result) {
        finish_with(*result);
        return;
    }
    report_progress(0);
    ready_files_.push_back(prepared);
}

// ---- Creation and thumbnails ----

void BatchImport::on_import_files_completed(const std::shared_ptr<BackgroundJob> &job) {
    ORV_ASSERT_TEXT(!completed_, "!completed");
    auto import = std::static_pointer_cast<PreparedFileImportJob>(job);
    ORV_ASSERT_TEXT(import->not_ready == nullptr, "job.not_ready == null");
    // The import jobs that come back in one main-loop step are created together
    // in the next one, in the order they came back, so that their rows share one
    // commit instead of one each.
    to_create_.push_back(std::move(import));
    // The first job to arrive schedules the step and the ones after it just join the list. Since
    // create_media empties the list as it starts, a job that arrives later schedules a new step.
    if (to_create_.size() > 1)
        return;
    std::shared_ptr<BatchImport> self = shared_from_this();
    Glib::signal_idle().connect(
        [self] {
            return ORV_GUARDED(false, {
                self->create_media();
                return false;
            });
        },
        300);
}

// Writes the rows for a batch of finished import jobs, then sends each file on: a failure is
// reported and counted, a new medium goes to the thumbnail queue. The second loop starts after the
// commit, so thumbnails are written just for media whose rows have been through it.
void BatchImport::create_media() {
    ORV_ASSERT_TEXT(!completed_, "!completed");
    std::vector<std::shared_ptr<PreparedFileImportJob>> jobs;
    jobs.swap(to_create_);
    // Creating a large batch holds the main loop for a while, and the waiting
    // jobs taken meanwhile would leave the import pool idle until its end: the
    // slots freed since the last flush are filled first (this batch's writers
    // are queued after its rows, as before).
    flush_import_jobs();

    // A file a tombstone remembers is no longer kept out of the library.
    if (tombstone_global) {
        for (const std::shared_ptr<PreparedFileImportJob> &import : jobs) {
            if (!import->ready)
                continue;
            if (std::shared_ptr<Tombstone> tombstone = tombstone_global->locate(import->ready->final_file))
                tombstone_global->resurrect(tombstone);
        }
    }

    // The rows and media, one file at a time in order, in one transaction: a row
    // that cannot be written fails alone (SQLite undoes only that statement), as
    // an autocommitted one did; nothing else runs inside the transaction.
    std::vector<std::shared_ptr<MediaSource>> sources(jobs.size());
    // A batch of nothing but failures needs no transaction.
    const bool any_ready = std::any_of(jobs.begin(), jobs.end(), [](const auto &import) { return import->ready; });
    if (any_ready) {
        DatabaseTable::begin_transaction();
        for (size_t i = 0; i < jobs.size(); i++) {
            const std::shared_ptr<ReadyForImport> &ready = jobs[i]->ready;
            if (!ready)
                continue;
            // An error thrown here ends this file's way alone, as it ended the
            // completion of this file's job alone before.
            const bool made = ORV_GUARDED(false, {
                ORV_ASSERT_TEXT(ready->batch_result->result == ImportResult::SUCCESS, "ready.result == SUCCESS");
                if (ready->is_video) {
                    std::shared_ptr<Video> video;
                    // The result of the decoding is overwritten by that of the database, so the
                    // loop after the commit has a single value to look at.
                    ready->batch_result->result = Video::import_create(*ready->video_import_params, video);
                    sources[i] = video;
                } else {
                    std::shared_ptr<LibraryPhoto> photo;
                    ready->batch_result->result = LibraryPhoto::import_create(*ready->photo_import_params, photo);
                    sources[i] = photo;
                }
                return true;
            });
            if (!made)
                jobs[i].reset();
        }
        try {
            DatabaseTable::commit_transaction();
        } catch (const DatabaseError &err) {
            // A row that could not be committed on its own ended the program too.
            AppWindow::database_error(err);
        }
    }

    for (size_t i = 0; i < jobs.size(); i++) {
        if (!jobs[i])
            continue;
        PreparedFileImportJob &import = *jobs[i];
        if (import.failed) {
            ORV_ASSERT_TEXT(import.failed->result != ImportResult::SUCCESS, "failed.result != SUCCESS");
            report_failure(import.failed);
            file_import_complete();
        } else if (const std::shared_ptr<ReadyForImport> &ready = import.ready) {
            if (ready->batch_result->result != ImportResult::SUCCESS) {
                LOG_DEBUG("on_import_file_completed: %s",
                          import_result::to_string(ready->batch_result->result).c_str());
                // The copy has no row: it goes with the failure.
                if (ready->is_copy())
                    delete_copy(ready->final_file, "Unable to delete copy of imported file");
                report_failure(ready->batch_result);
                file_import_complete();
            } else {
                auto completed = std::make_shared<CompletedImportObject>();
                completed->thumbnails = ready->get_thumbnails();
                completed->batch_result = ready->batch_result;
                completed->source = sources[i];
                completed->original_job = ready->prepared_file->job;
                // Taken as a reference of its own, because the writer drops the thumbnails before
                // the medium is announced. It stays null when the import brought none, and the
                // announcement then carries no picture.
                completed->preview = completed->thumbnails ? completed->thumbnails->get(ThumbnailCacheSize::BIG)
                                                           : Glib::RefPtr<Gdk::Pixbuf>();
                if (ready->is_copy())
                    completed->copy = ready->final_file;
                completed->prepared_file = ready->prepared_file;
                if (!completed->thumbnails)
                    completed->thumbnails = Thumbnails::create();
                thumbnail_queue_.push_back(completed);
            }
        }
        log_status("on_import_files_completed");
        flush_import_jobs();
    }
}

// Tells three cases apart: the job did not start, it failed before the cancellation, or it
// finished and its work has to be undone. In each the file is counted, as the run waits for it
// like for the others.
void BatchImport::on_import_files_cancelled(const std::shared_ptr<BackgroundJob> &job) {
    ORV_ASSERT_TEXT(!completed_, "!completed");
    auto &import = static_cast<PreparedFileImportJob &>(*job);
    if (import.not_ready) {
        const std::string path = import.not_ready->file->get_path();
        report_failure(BatchImportResult::create(import.not_ready->job, import.not_ready->file, path, path,
                                                 ImportResult::USER_ABORT));
    } else if (import.failed) {
        report_failure(import.failed);
    } else if (import.ready) {
        report_failure(import.ready->abort());
    }
    file_import_complete();
    flush_import_jobs();
}

// Takes back a medium that has its row but did not get its thumbnails: first the medium itself,
// then what the cache holds for it, then the copy. A file imported in place has no copy recorded
// and is left alone.
void BatchImport::undo_medium(const std::shared_ptr<CompletedImportObject> &completed) {
    if (auto video = std::dynamic_pointer_cast<Video>(completed->source))
        Video::import_failed(video);
    else if (auto photo = std::dynamic_pointer_cast<LibraryPhoto>(completed->source))
        LibraryPhoto::import_failed(photo);
    ThumbnailCache::remove(*completed->source);
    if (completed->copy)
        delete_copy(completed->copy, "Unable to delete copy of imported file");
}

void BatchImport::on_thumbnail_writer_completed(const std::shared_ptr<BackgroundJob> &job) {
    ORV_ASSERT_TEXT(!completed_, "!completed");
    auto &writer = static_cast<ThumbnailWriterJob &>(*job);
    const std::shared_ptr<CompletedImportObject> &completed = writer.completed_import_source;
    if (completed->batch_result->result != ImportResult::SUCCESS) {
        LOG_WARNING("Failed to import %s: unable to write thumbnails (%s)", completed->source->to_string().c_str(),
                    import_result::to_string(completed->batch_result->result).c_str());
        undo_medium(completed);
        report_failure(completed->batch_result);
        file_import_complete();
    } else {
        // The copy has its row and its thumbnails.
        if (completed->copy)
            LibraryFiles::forget_copy(completed->copy);
        manifest_->imported_sources.push_back(completed->source);
        manifest_->add_result(completed->batch_result);
        // The file is not counted as complete yet: that happens when the timer announces it. The
        // run therefore cannot end while media are still waiting in this queue.
        display_queue_.push_back(completed);
    }
    flush_import_jobs();
    log_status("on_thumbnail_writer_completed");
}

void BatchImport::on_thumbnail_writer_cancelled(const std::shared_ptr<BackgroundJob> &job) {
    ORV_ASSERT_TEXT(!completed_, "!completed");
    auto &writer = static_cast<ThumbnailWriterJob &>(*job);
    const std::shared_ptr<CompletedImportObject> &completed = writer.completed_import_source;
    // Done whether or not the writer had already run, so thumbnails that were written go as well.
    undo_medium(completed);
    // The medium is gone and so is its copy: an abort, never a success.
    const std::shared_ptr<PreparedFile> &prepared = completed->prepared_file;
    report_failure(BatchImportResult::create(prepared->job, prepared->file, prepared->job->get_source_identifier(),
                                             prepared->job->get_dest_identifier(), ImportResult::USER_ABORT));
    file_import_complete();
    flush_import_jobs();
}

// ---- Announcing and adding ----

bool BatchImport::display_imported_timer() {
    // Ends the timer once the run is complete and nothing is left to show; with it goes the
    // reference that kept the run alive. An empty queue during the run just waits for the next
    // tick.
    if (display_queue_.empty())
        return !completed_;
    const bool cancelled = cancellable_->is_cancelled();
    if (cancelled)
        LOG_DEBUG("Importing %d photos at once", static_cast<int>(display_queue_.size()));
    // Once every other file of the run has gone its way, the media waiting here
    // are all that keeps the run from completing: they are announced together
    // now rather than one per tick.
    const bool rest = file_imports_to_perform_ >= 0 &&
                      file_imports_completed_ + static_cast<int>(display_queue_.size()) == file_imports_to_perform_;
    // With 10 files to perform, 7 complete and 3 waiting here, all 3 are announced in this tick;
    // with 6 complete the usual batch size of 1 applies.
    const int batch =
        rest ? static_cast<int>(display_queue_.size()) : display_batch_size(display_queue_.size(), cancelled);
    for (int i = 0; i < batch; i++) {
        std::shared_ptr<CompletedImportObject> completed = display_queue_.front();
        display_queue_.pop_front();
        Glib::RefPtr<Gdk::Pixbuf> preview = completed->preview;
        completed->preview.reset();
        completed->thumbnails.reset();
        // Has to come before the file is counted below: the last count calls report_completed,
        // which adds what is in this list and then reports the run.
        sources_to_add_.push_back(completed);
        // The last argument is the number of media still to come in this batch: 2, 1 and 0 for a
        // batch of three.
        imported_.emit(completed->source, preview, batch - i - 1);
        report_progress(static_cast<uint64_t>(std::max<int64_t>(completed->source->get_filesize(), 0)));
        file_import_complete();
        if (preview)
            announced_previews_.push_back(std::move(preview));
    }
    release_previews_later();
    // Media are added in groups of at least ten to spare the views many small updates. A smaller
    // rest waits for later ticks or for report_completed; after a cancellation nothing waits.
    if (sources_to_add_.size() >= 10 || cancelled) {
        // Adding many media holds the main loop for a while, and the import pool
        // runs dry meanwhile: the slots freed since the last completion are
        // filled first.
        flush_import_jobs();
        flush_ready_sources();
    }
    return true;
}

void BatchImport::release_previews_later() {
    // Where nothing else holds an announced preview, letting it go here frees
    // pixels a worker allocated, often with a trim of that worker's heap: a
    // whole batch of them made the display tick a long step, during which the
    // import pool ran dry. One per idle step keeps each step short.
    if (announced_previews_.empty() || previews_releasing_)
        return;
    // One chain of idle steps at a time. Previews announced while it runs are let go by the same
    // chain, which clears the flag when the queue is empty.
    previews_releasing_ = true;
    std::weak_ptr<BatchImport> weak = weak_from_this();
    Glib::signal_idle().connect(
        [weak] {
            return ORV_GUARDED(false, {
                std::shared_ptr<BatchImport> self = weak.lock();
                if (!self)
                    return false;
                if (!self->announced_previews_.empty())
                    self->announced_previews_.pop_front();
                self->previews_releasing_ = !self->announced_previews_.empty();
                return self->previews_releasing_;
            });
        },
        300);
}

// Adds the announced media to the library's collections, lets their jobs finish and makes their
// events. The transaction and the frozen notifications wrap it all, so that listeners hear of the
// group at once instead of medium by medium.
void BatchImport::flush_ready_sources() {
    if (sources_to_add_.empty())
        return;
    MediaSourceList all;
    MediaSourceList photos;
    MediaSourceList videos;
    for (const std::shared_ptr<CompletedImportObject> &completed : sources_to_add_) {
        all.push_back(completed->source);
        if (std::dynamic_pointer_cast<LibraryPhoto>(completed->source))
            photos.push_back(completed->source);
        else if (std::dynamic_pointer_cast<Video>(completed->source))
            videos.push_back(completed->source);
    }
    std::shared_ptr<MediaCollectionRegistry> registry = MediaCollectionRegistry::get_instance();
    registry->begin_transaction_on_all();
    if (event_global)
        event_global->freeze_notifications();
    if (tag_global)
        tag_global->freeze_notifications();
    if (library_photo_global && !photos.empty())
        library_photo_global->import_many(photos);
    if (video_global && !videos.empty())
        video_global->import_many(videos);
    // The adding and the events each take a while: the slots freed during the
    // adding are filled before the events are made (only jobs start here).
    if (!completed_)
        flush_import_jobs();
    // Runs after the media have joined their collections, so that a job's finishing step finds
    // them there. An error in it is logged and the medium stays imported.
    for (const std::shared_ptr<CompletedImportObject> &completed : sources_to_add_) {
        try {
            completed->original_job->complete(completed->source, import_roll_);
        } catch (const Glib::Error &err) {
            LOG_WARNING("Completion error when finalizing import of %s: %s", completed->source->to_string().c_str(),
                        err.what().c_str());
        }
    }
    // Made from photos and videos together, in the order they were announced; new events are
    // gathered in the roll, which the reporter receives.
    if (event_global)
        Event::generate_many_events(all, import_roll_->generated_events);
    // Notifications are released in the reverse order of the freezing and before the transaction
    // is committed.
    if (tag_global)
        tag_global->thaw_notifications();
    if (event_global)
        event_global->thaw_notifications();
    registry->commit_transaction_on_all();
    sources_to_add_.clear();
    log_status("flush_ready_sources");
}

// The single end of a run, whatever the reason. It may be called once, and the callers that could
// come second test completed_ first.
void BatchImport::report_completed(const char *reason) {
    if (completed_)
        LOG_ERROR("Attempted to complete already-completed import: %s", reason);
    // Set before the flush below, which would otherwise try to start more pool jobs for a run that
    // is over.
    completed_ = true;
    LOG_DEBUG("Import complete: %s", reason);
    // The last media, fewer than a full group, join the library here, so that the indexers, the
    // reporter and the listeners find them there.
    flush_ready_sources();

    std::vector<std::shared_ptr<LibraryPhoto>> photos;
    // Only photos go to the three indexers, videos do not. Photos brought back from the trash or
    // from offline are in this list too and are indexed along with the new ones.
    for (const std::shared_ptr<MediaSource> &source : manifest_->imported_sources) {
        if (auto photo = std::dynamic_pointer_cast<LibraryPhoto>(source))
            photos.push_back(photo);
    }
    if (!photos.empty()) {
        AnalysisOcrIndexer::get_instance()->index_imported_photos(photos);
        AnalysisFaceIndexer::get_instance()->index_imported_photos(photos);
        AnalysisLabelIndexer::get_instance()->index_imported_photos(photos);
    }
    if (reporter_)
        reporter_(manifest_, import_roll_);
    import_complete_.emit(manifest_, import_roll_);
    if (library_photo_mimic_manager)
        library_photo_mimic_manager->resume();
    log_status("report_completed");
}
