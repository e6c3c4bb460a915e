/*
 * Places files in the library folder by way of a staging file, and keeps records that let a later
 * start clean up. duplicate reads the source's time and metadata and hands a copying writer to
 * place_written_file, which fills the staging file, walks the candidate names and moves the file
 * to the first free one, or claims a name and copies where no such move is possible. Names are
 * checked against the library on the main thread. A recorded copy has a record file on disk and an
 * entry in a shared map until forget_copy drops both; clear_staging must not run while a file is
 * being placed.
 */
#include "LibraryFiles.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <giomm/error.h>
#include <giomm/fileinfo.h>
#include <giomm/fileoutputstream.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "AppDirs.h"
#include "Config.h"
#include "Debug.h"
#include "threads/HandOver.h"
#include "LibraryMonitor.h"
#include "MediaMetadata.h"
#include "Photo.h"
#include "VideoMetadata.h"
#include "VideoSupport.h"
#include "db/DatabaseTable.h"
#include "db/PhotoTable.h"
#include "db/VideoTable.h"
#include "photos/PhotoFileAdapter.h"
#include "photos/PhotoFileFormat.h"
#include "photos/PhotoMetadata.h"
#include "util/File.h"
#include "util/String.h"
#include "util/Time.h"

namespace LibraryFiles {

namespace {

constexpr const char LOG_PREFIX[] = "LibraryFiles";

// Whether a photo or video of the library, offline and trashed ones included,
// holds the file as its own. Looked up in the collections' file indexes.
bool held_here(const Glib::RefPtr<Gio::File> &file) {
    // Either collection may be null, and then it holds nothing. The state is only the look-up's
    // output and is not used.
    if (library_photo_global) {
        LibraryPhotoSourceCollectionState state;
        if (library_photo_global->get_state_by_file(file, state))
            return true;
    }
    if (video_global) {
        VideoSourceCollectionState state;
        if (video_global->get_state_by_file(file, state))
            return true;
    }
    return false;
}

// One question from a worker to the main thread. It lives on the worker's stack, so the worker may
// not return before done is set. The file is set before the hand-over and only read afterwards;
// answer and done are guarded by the mutex.
struct HeldQuery {
    Glib::RefPtr<Gio::File> file;
    bool answer = false;
    bool done = false;
    std::mutex mutex;
    std::condition_variable cond;
};

gboolean on_held_query(gpointer data) {
    hand_over::take(data);
    auto *query = static_cast<HeldQuery *>(data);
    bool answer = ORV_GUARDED(false, return held_here(query->file););
    // The look-up runs before the lock is taken. The notification is sent with the lock held: the
    // worker can't see done, return and destroy the query while the condition variable is still
    // being used here.
    std::lock_guard<std::mutex> lock(query->mutex);
    query->answer = answer;
    query->done = true;
    query->cond.notify_all();
    return G_SOURCE_REMOVE;
}

// The collections belong to the main thread: a worker asks it and waits. When no
// main loop runs (nobody owns the context), the caller looks itself.
bool held_by_library(const Glib::RefPtr<Gio::File> &file) {
    GMainContext *context = g_main_context_default();
    // Acquiring succeeds for the thread that already owns the context, so a call from the main
    // thread looks directly and can't wait for itself. It fails in a worker while another thread
    // runs the main loop.
    if (g_main_context_acquire(context)) {
        bool answer = held_here(file);
        g_main_context_release(context);
        return answer;
    }
    HeldQuery query;
    query.file = file;
    hand_over::give(&query);
    g_main_context_invoke_full(context, G_PRIORITY_DEFAULT, &on_held_query, &query, nullptr);
    // Locked only after the invoke, because GLib may run the callback at once in this thread if
    // the context has become free; holding the mutex by then would deadlock. If the answer is
    // already there, the predicate ends the wait immediately.
    std::unique_lock<std::mutex> lock(query.mutex);
    query.cond.wait(lock, [&] { return query.done; });
    return query.answer;
}

bool exists_nofollow(const Glib::RefPtr<Gio::File> &file) {
    // Without following links, a symbolic link whose target is missing still counts as occupying
    // its name.
    return file->query_file_type(Gio::FILE_QUERY_INFO_NOFOLLOW_SYMLINKS) != Gio::FILE_TYPE_NOT_KNOWN;
}

// The dated folder, made with its parents, and the name as it is to be filed.
Glib::RefPtr<Gio::File> prepare_dir(const std::string &basename, const std::shared_ptr<MediaMetadata> &metadata,
                                    int64_t time, std::string &name) {
    const Glib::RefPtr<Gio::File> dir = AppDirs::get_baked_import_dir(choose_time(metadata, time));
    try {
        dir->make_directory_with_parents();
    } catch (const Gio::Error &err) {
        // An existing folder is the usual case once a day has files; any other failure ends the
        // placement before a staging file is made.
        if (err.code() != Gio::Error::EXISTS)
            throw;
    }
    name = basename;
    if (Config::get_instance()->get_use_lowercase_filenames())
        name = utf8_strdown(basename);
    return dir;
}

void delete_quietly(const Glib::RefPtr<Gio::File> &file) {
    // A file already gone is the wanted result. Other failures are only logged, so clean-up inside
    // a catch block doesn't replace the error being thrown.
    if (g_unlink(file->get_path().c_str()) != 0 && errno != ENOENT)
        LOG_WARNING("Unable to delete %s: %s", file->get_path().c_str(), g_strerror(errno));
}

Glib::RefPtr<Gio::File> staging_dir() {
    return AppDirs::get_import_dir()->get_child(STAGING_DIR_NAME);
}

[[noreturn]] void throw_errno(int err, const std::string &what) {
    throw Gio::Error(static_cast<Gio::Error::Code>(g_io_error_from_errno(err)), what + ": " + g_strerror(err));
}

// The records of placed copies are the staging folder's files of this prefix;
// every staging file's name begins with a digit.
constexpr const char RECORD_PREFIX[] = "placed-";

// The records this process keeps, by the path of their copy.
struct Records {
    std::mutex mutex;
    std::unordered_map<std::string, std::string> by_copy;
};

Records &records() {
    // Allocated once and never destroyed, so the mutex and map stay valid for a thread still
    // running while the process exits.
    static auto *held = new Records();
    return *held;
}

std::string new_record_path() {
    static std::atomic<unsigned> counter{0};
    // The process id and an atomic counter keep the names of parallel placements apart, for
    // example "placed-4711-0" and then "placed-4711-1".
    return staging_dir()
        ->get_child(std::string(RECORD_PREFIX) + std::to_string(getpid()) + "-" + std::to_string(counter++))
        ->get_path();
}

// Records the file now at `file` (its identity as it is) as placed at `placed`:
// written whole before the file appears there.
void write_record(const std::string &record_path, const std::string &file, const std::string &placed) {
    // A rename or a hard link keeps device, inode, size and modification time, so the identity
    // read from the staging file also fits the file once it stands at its destination. That is why
    // the record can be written before the move.
    struct stat info;
    if (lstat(file.c_str(), &info) != 0)
        throw_errno(errno, "Unable to read " + file);
    CopyRecord record;
    record.device = static_cast<uint64_t>(info.st_dev);
    record.inode = static_cast<uint64_t>(info.st_ino);
    record.size = static_cast<int64_t>(info.st_size);
    record.modified = static_cast<int64_t>(info.st_mtime);
    record.path = placed;
    const std::string text = format_copy_record(record);
    // Truncation matters because one placement rewrites the same record for each candidate name it
    // tries; the rest of a longer earlier path must not remain.
    const int fd = g_open(record_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw_errno(errno, "Unable to write " + record_path);
    size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text or be interrupted by a signal, so the loop goes on
        // from the bytes already written.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close may change errno, so the cause is kept first.
            const int saved = errno;
            close(fd);
            throw_errno(saved, "Unable to write " + record_path);
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only on close. Throwing here keeps the move from
    // going ahead without a complete record.
    if (close(fd) != 0)
        throw_errno(errno, "Unable to write " + record_path);
}

// Whether a catalogue row names the file; a failed look-up never answers no.
bool has_row(const Glib::RefPtr<Gio::File> &file) {
    return PhotoTable::get_instance()->is_photo_stored(file) || VideoTable::get_instance()->is_video_stored(file);
}

// Deletes each recorded copy of an ended run that is still the file placed and
// that no row names.
void remove_unfinished_copies(const Glib::RefPtr<Gio::File> &dir) {
    GDir *listing = g_dir_open(dir->get_path().c_str(), 0, nullptr);
    if (listing == nullptr)
        return;
    const Glib::RefPtr<Gio::File> library = AppDirs::get_import_dir();
    while (const char *name = g_dir_read_name(listing)) {
        if (!g_str_has_prefix(name, RECORD_PREFIX))
            continue;
        gchar *contents = nullptr;
        gsize length = 0;
        if (!g_file_get_contents(dir->get_child(name)->get_path().c_str(), &contents, &length, nullptr))
            continue;
        const std::optional<CopyRecord> record = parse_copy_record(std::string(contents, length));
        g_free(contents);
        if (!record)
            continue;
        // Only a file of the library folder, named plainly, that is still the one
        // placed there.
        const Glib::RefPtr<Gio::File> file = Gio::File::create_for_path(record->path);
        if (!is_canonical_path(record->path) || !file->has_prefix(library))
            continue;
        // lstat looks at the path itself, so a link now standing there is not taken for the copy.
        // Size and time are compared besides the inode, because a file system may reuse inode
        // numbers and a user may have edited the file; any difference keeps the file.
        struct stat info;
        if (lstat(record->path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            static_cast<uint64_t>(info.st_dev) != record->device ||
            static_cast<uint64_t>(info.st_ino) != record->inode || static_cast<int64_t>(info.st_size) != record->size ||
            static_cast<int64_t>(info.st_mtime) != record->modified)
            continue;
        // Starts as true so that a look-up that throws leaves the file in place. Only a definite
        // answer that no row exists leads to deletion.
        bool held = true;
        try {
            held = has_row(file);
        } catch (const Glib::Error &err) {
            LOG_WARNING("Unable to tell whether %s has a catalogue row: %s", record->path.c_str(), err.what().c_str());
        }
        if (held)
            continue;
        if (g_unlink(record->path.c_str()) == 0)
            LOG_MESSAGE("Deleted %s, a copy an ended import left without its catalogue row", record->path.c_str());
        else
            LOG_WARNING("Unable to delete %s: %s", record->path.c_str(), g_strerror(errno));
    }
    g_dir_close(listing);
}

// A decimal number of at most `limit`, without sign or leading zeros, read from
// `at` up to the first character that is no digit.
bool parse_number(const std::string &text, size_t &at, uint64_t limit, uint64_t &value) {
    const size_t start = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
        // Tests for overflow before multiplying. With a limit of 25, "26" reaches value 2 and
        // digit 6: (25 - 6) / 10 is 1, and 2 > 1 refuses it; for "25", (25 - 5) / 10 is 2, so it
        // passes. The limit must be at least 9, or the subtraction wraps.
        if (value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
        at++;
    }
    const size_t digits = at - start;
    // "0" passes, while "07" and an empty run of digits fail, so each number has exactly one
    // accepted form.
    return digits > 0 && (digits == 1 || text[start] != '0');
}

// A new empty file in the staging folder, made plainly (0666 less the umask).
Glib::RefPtr<Gio::File> create_staging_file(const std::string &name) {
    static std::atomic<unsigned> counter{0};
    const Glib::RefPtr<Gio::File> dir = staging_dir();
    // Succeeds as well when the folder already exists, so each call can make it without checking
    // first.
    if (g_mkdir_with_parents(dir->get_path().c_str(), 0777) != 0) {
        const int saved = errno;
        throw Gio::Error(static_cast<Gio::Error::Code>(g_io_error_from_errno(saved)),
                         "Unable to create " + dir->get_path() + ": " + g_strerror(saved));
    }
    for (;;) {
        // The process id comes first, which gives the leading digit that tells staging files from
        // records; the wanted name comes last and keeps its extension, as in "4711-0-IMG_1.jpg".
        // If the name exists, the next counter value is tried.
        const std::string staged = std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + name;
        const Glib::RefPtr<Gio::File> file = dir->get_child(staged);
        if (claim_file(file))
            return file;
    }
}

// TAKEN sends the caller on to the next name, whereas REFUSED means that no other name would help
// and the file has to be copied. Other failures are thrown.
enum class MoveOutcome { MOVED, TAKEN, REFUSED };

// Moves staging to dest without replacing a file: a no-replace rename, else a hard
// link. REFUSED when the file system allows neither.
MoveOutcome move_no_replace(const Glib::RefPtr<Gio::File> &staging, const Glib::RefPtr<Gio::File> &dest) {
    const std::string from = staging->get_path();
    const std::string to = dest->get_path();
    // The kernel checks and renames in one step, so a file that another process creates after the
    // caller's own check is reported as EEXIST and not overwritten.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return MoveOutcome::MOVED;
    int saved = errno;
    if (saved == EEXIST)
        return MoveOutcome::TAKEN;
    // These errors mean that the kernel or the file system doesn't know the no-replace flag. link
    // also fails with EEXIST on an existing name, so it gives the same protection.
    if (saved == EINVAL || saved == ENOSYS || saved == ENOTSUP) {
        if (link(from.c_str(), to.c_str()) == 0) {
            // After link the file has two names; removing the staging name completes the move.
            g_unlink(from.c_str());
            return MoveOutcome::MOVED;
        }
        saved = errno;
        if (saved == EEXIST)
            return MoveOutcome::TAKEN;
        if (saved == EPERM || saved == ENOTSUP || saved == EXDEV || saved == EOPNOTSUPP)
            return MoveOutcome::REFUSED;
    }
    // The destination lies on another mount, which neither a rename nor a link can cross.
    if (saved == EXDEV)
        return MoveOutcome::REFUSED;
    throw Gio::Error(static_cast<Gio::Error::Code>(g_io_error_from_errno(saved)),
                     "Unable to move " + from + " to " + to + ": " + g_strerror(saved));
}

void make_owner_writable(const Glib::RefPtr<Gio::File> &file) {
    try {
        Glib::RefPtr<Gio::FileInfo> info =
            file->query_info(G_FILE_ATTRIBUTE_UNIX_MODE, Gio::FILE_QUERY_INFO_NOFOLLOW_SYMLINKS);
        // Adds owner read and write and keeps the other bits: a copy from a read-only source with
        // 0444 becomes 0644. A failure is only logged, and the file is still placed.
        const guint32 mode = info->get_attribute_uint32(G_FILE_ATTRIBUTE_UNIX_MODE);
        if (!file->set_attribute_uint32(G_FILE_ATTRIBUTE_UNIX_MODE, mode | 0600, Gio::FILE_QUERY_INFO_NONE))
            LOG_WARNING("Could not make file writable");
    } catch (const Glib::Error &err) {
        LOG_WARNING("Could not make file writable: %s", err.what().c_str());
    }
}

// Gives null for an unknown format and for a file whose reader throws. The file is then filed
// under its modification time, so unreadable metadata doesn't stop a copy.
std::shared_ptr<MediaMetadata> read_metadata(const Glib::RefPtr<Gio::File> &file) {
    try {
        if (VideoReader::is_supported_video_file(file))
            return VideoReader::create(file->get_path())->read_metadata();
        PhotoFileFormat format = photo_file_format::get_by_file_extension(file);
        if (format == PhotoFileFormat::UNKNOWN)
            return nullptr;
        std::shared_ptr<PhotoFileReader> reader = photo_file_format::create_reader(format, file->get_path());
        return reader ? reader->read_metadata() : nullptr;
    } catch (const Glib::Error &) {
        return nullptr;
    } catch (const std::exception &) {
        return nullptr;
    }
}

// Claims the first name free on disk and in the library; with a reason each
// candidate is blacklisted before its claim and released when it was taken.
Glib::RefPtr<Gio::File> claim_unique(const Glib::RefPtr<Gio::File> &dir, const std::string &name, const char *reason,
                                     bool &collision) {
    return find_unique_name(
        dir, name,
        [reason](const Glib::RefPtr<Gio::File> &candidate) {
            if (held_by_library(candidate))
                return false;
            // The claim creates the file, so the monitor has to be told beforehand. After a
            // successful claim the name stays blacklisted, and the caller has to release it.
            if (reason)
                LibraryMonitor::blacklist_file(candidate, reason);
            bool claimed = false;
            try {
                claimed = claim_file(candidate);
            } catch (...) {
                if (reason)
                    LibraryMonitor::unblacklist_file(candidate);
                throw;
            }
            if (!claimed && reason)
                LibraryMonitor::unblacklist_file(candidate);
            return claimed;
        },
        collision);
}

} // namespace

int64_t choose_time(const std::shared_ptr<MediaMetadata> &metadata, int64_t time) {
    // Without metadata even a time of 0 is returned unchanged; the current time stands in only
    // when metadata is there but lacks a creation time.
    if (!metadata)
        return time;
    if (std::shared_ptr<MetadataDateTime> date_time = metadata->get_creation_date_time())
        return date_time->get_timestamp();
    return time == 0 ? static_cast<int64_t>(::time(nullptr)) : time;
}

Glib::RefPtr<Gio::File> generate_unique_file(const std::string &basename,
                                             const std::shared_ptr<MediaMetadata> &metadata, int64_t time,
                                             bool &collision, const char *reason) {
    std::string name;
    const Glib::RefPtr<Gio::File> dir = prepare_dir(basename, metadata, time, name);
    return claim_unique(dir, name, reason, collision);
}

Glib::RefPtr<Gio::File> place_written_file(const std::string &basename, const std::shared_ptr<MediaMetadata> &metadata,
                                           int64_t time, const Writer &writer, const char *reason, bool record) {
    std::string name;
    const Glib::RefPtr<Gio::File> dir = prepare_dir(basename, metadata, time, name);
    // Refuse an outside name before anything is written.
    bool collision = false;
    if (!is_single_component(name))
        throw Gio::Error(Gio::Error::INVALID_FILENAME, "Invalid file name \"" + name + "\"");

    const Glib::RefPtr<Gio::File> staging = create_staging_file(name);
    if (reason)
        LibraryMonitor::blacklist_file(staging, reason);
    auto release_staging = [&] {
        if (reason)
            LibraryMonitor::unblacklist_file(staging);
    };
    try {
        writer(staging);
        // Done before the move, so the file already has its final mode when it appears in the
        // library. Changing the mode leaves the modification time alone, and the record's identity
        // still fits.
        make_owner_writable(staging);
    } catch (...) {
        // The file is deleted while its name is still blacklisted, and only then released; the
        // other failure paths keep the same order.
        delete_quietly(staging);
        release_staging();
        throw;
    }

    // The record says where the file is about to appear before it does.
    const std::string record_path = record ? new_record_path() : std::string();
    auto drop_record = [&] {
        if (!record_path.empty())
            g_unlink(record_path.c_str());
    };
    bool refused = false;
    Glib::RefPtr<Gio::File> dest;
    try {
        dest = find_unique_name(
            dir, name,
            [&](const Glib::RefPtr<Gio::File> &candidate) {
                // Passed-over names are never blacklisted.
                if (exists_nofollow(candidate) || held_by_library(candidate))
                    return false;
                if (reason)
                    LibraryMonitor::blacklist_file(candidate, reason);
                // The check above only skips names known to be in use; the move itself decides.
                // The record is rewritten for each candidate because it holds that candidate's
                // path.
                MoveOutcome outcome = MoveOutcome::TAKEN;
                try {
                    if (!record_path.empty())
                        write_record(record_path, staging->get_path(), candidate->get_path());
                    outcome = move_no_replace(staging, candidate);
                } catch (...) {
                    if (reason)
                        LibraryMonitor::unblacklist_file(candidate);
                    throw;
                }
                // Returning true for a refused move makes the walk give back a name at which no
                // file was placed. The refused flag must therefore be tested before dest is relied
                // on.
                if (outcome == MoveOutcome::REFUSED)
                    refused = true;
                if (outcome != MoveOutcome::MOVED && reason)
                    LibraryMonitor::unblacklist_file(candidate);
                // A refused move ends the walk; the claim below takes over.
                return outcome != MoveOutcome::TAKEN;
            },
            collision);
    } catch (...) {
        delete_quietly(staging);
        drop_record();
        release_staging();
        throw;
    }

    if (refused) {
        // The file system moves no file without replacing: claim the name and copy
        // the complete file over it, deleting the claim after a failure.
        dest = claim_unique(dir, name, reason, collision);
        // The claim walks the names again from the start, so it may settle on another name than
        // the refused move and sets the collision flag anew.
        if (dest) {
            try {
                // Overwriting is needed because the claim is already an empty file there. The copy
                // has an inode of its own, so the record is written again from the destination
                // once the contents are complete.
                staging->copy(dest, Gio::FILE_COPY_OVERWRITE | Gio::FILE_COPY_ALL_METADATA);
                if (!record_path.empty())
                    write_record(record_path, dest->get_path(), dest->get_path());
            } catch (...) {
                delete_quietly(dest);
                if (reason)
                    LibraryMonitor::unblacklist_file(dest);
                delete_quietly(staging);
                drop_record();
                release_staging();
                throw;
            }
        }
        delete_quietly(staging);
    } else if (!dest) {
        delete_quietly(staging);
    }
    release_staging();
    if (dest && reason)
        LibraryMonitor::unblacklist_file(dest);
    // No candidate was free. A record may already have been written for a name that turned out to
    // be taken, so it is dropped too.
    if (!dest) {
        drop_record();
        throw Gio::Error(Gio::Error::FAILED, "Unable to generate unique pathname for destination");
    }
    // Only a successful placement enters the map, keyed by the path of the copy; forget_copy finds
    // the record by that same path.
    if (!record_path.empty()) {
        std::lock_guard<std::mutex> lock(records().mutex);
        records().by_copy[dest->get_path()] = record_path;
    }
    return dest;
}

Glib::RefPtr<Gio::File> duplicate(const Glib::RefPtr<Gio::File> &file, const Gio::File::SlotFileProgress &progress,
                                  bool blacklist, bool record) {
    CHECK_OR_RETURN_VAL(file, Glib::RefPtr<Gio::File>());
    // Stays 0 when the modification time can't be read, which is logged but doesn't itself end the
    // copy.
    int64_t time = 0;
    try {
        time = query_file_modified(file).tv_sec;
    } catch (const Glib::Error &err) {
        LOG_CRITICAL("Unable to access file modification for %s: %s", file->get_path().c_str(), err.what().c_str());
    }
    // A missing source fails before anything is placed.
    file->query_info(G_FILE_ATTRIBUTE_STANDARD_TYPE);
    const std::shared_ptr<MediaMetadata> metadata = read_metadata(file);
    return place_written_file(
        file->get_basename(), metadata, time,
        [&](const Glib::RefPtr<Gio::File> &staging) {
            // The staging file already exists, so the copy has to overwrite it. Copying all
            // metadata carries over the source's modification time.
            const Gio::FileCopyFlags flags = Gio::FILE_COPY_OVERWRITE | Gio::FILE_COPY_ALL_METADATA;
            if (progress)
                file->copy(staging, progress, flags);
            else
                file->copy(staging, flags);
        },
        blacklist ? "LibraryFiles.duplicate" : nullptr, record);
}

void forget_copy(const Glib::RefPtr<Gio::File> &copy) {
    CHECK_OR_RETURN(copy);
    std::string record_path;
    {
        // The lock covers only the map; the record file is deleted after it is released. With the
        // entry erased first, a second call for the same copy returns early.
        std::lock_guard<std::mutex> lock(records().mutex);
        auto found = records().by_copy.find(copy->get_path());
        if (found == records().by_copy.end())
            return;
        record_path = found->second;
        records().by_copy.erase(found);
    }
    if (g_unlink(record_path.c_str()) != 0 && errno != ENOENT)
        LOG_WARNING("Unable to delete %s: %s", record_path.c_str(), g_strerror(errno));
}

void clear_staging() {
    {
        std::lock_guard<std::mutex> lock(records().mutex);
        records().by_copy.clear();
    }
    const Glib::RefPtr<Gio::File> dir = staging_dir();
    if (!query_is_directory(dir))
        return;
    // Must come before the staging files are deleted, since the records lie among them. The
    // records of copies left in place go as well, so each copy is checked at one start only.
    remove_unfinished_copies(dir);
    delete_all_files(dir);
    if (g_rmdir(dir->get_path().c_str()) != 0 && errno != ENOENT)
        LOG_WARNING("Unable to delete %s: %s", dir->get_path().c_str(), g_strerror(errno));
}

std::string format_copy_record(const CopyRecord &record) {
    // The path comes last and unescaped, so spaces and line breaks in it need no special care:
    // "2049 77 1000 -5", a line break, then "/p/a.jpg".
    return std::to_string(record.device) + " " + std::to_string(record.inode) + " " + std::to_string(record.size) +
           " " + std::to_string(record.modified) + "\n" + record.path;
}

std::optional<CopyRecord> parse_copy_record(const std::string &text) {
    constexpr uint64_t INT64_LIMIT = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    CopyRecord record;
    size_t at = 0;
    uint64_t size = 0;
    // Each bounds check comes before the character is read, and reading the separator also steps
    // past it, so the next number starts right behind a single space.
    if (!parse_number(text, at, UINT64_MAX, record.device) || at >= text.size() || text[at++] != ' ' ||
        !parse_number(text, at, UINT64_MAX, record.inode) || at >= text.size() || text[at++] != ' ' ||
        !parse_number(text, at, INT64_LIMIT, size) || at >= text.size() || text[at++] != ' ')
        return std::nullopt;
    record.size = static_cast<int64_t>(size);
    // The time may lie before 1970; "-0" is no form of 0.
    const bool negative = at < text.size() && text[at] == '-';
    if (negative)
        at++;
    uint64_t modified = 0;
    // A negative time may have a magnitude one larger than a positive one, 9223372036854775808,
    // which is the lowest int64_t.
    if (!parse_number(text, at, negative ? INT64_LIMIT + 1 : INT64_LIMIT, modified) || (negative && modified == 0) ||
        at >= text.size() || text[at++] != '\n')
        return std::nullopt;
    // Negated while unsigned, because negating the lowest int64_t as a signed value would
    // overflow. For "-5", 0 - 5 wraps to 2^64 - 5, which converts to -5.
    record.modified = negative ? static_cast<int64_t>(0 - modified) : static_cast<int64_t>(modified);
    record.path = text.substr(at);
    // A NUL would cut the path short where it is passed on as a C string, so another file than the
    // recorded one would be looked at.
    if (record.path.empty() || record.path[0] != '/' || record.path.find('\0') != std::string::npos)
        return std::nullopt;
    return record;
}

} // namespace LibraryFiles
