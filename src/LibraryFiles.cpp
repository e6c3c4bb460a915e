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
#include <mutex>

#include "AppDirs.h"
#include "Config.h"
#include "Debug.h"
#include "LibraryMonitor.h"
#include "MediaMetadata.h"
#include "Photo.h"
#include "VideoMetadata.h"
#include "VideoSupport.h"
#include "photos/PhotoFileAdapter.h"
#include "photos/PhotoFileFormat.h"
#include "photos/PhotoMetadata.h"
#include "util/File.h"
#include "util/Time.h"

namespace LibraryFiles {

namespace {

constexpr const char LOG_PREFIX[] = "LibraryFiles";

// Whether a photo or video of the library, offline and trashed ones included,
// holds the file as its own. Looked up in the collections' file indexes.
bool held_here(const Glib::RefPtr<Gio::File> &file) {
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

struct HeldQuery {
    Glib::RefPtr<Gio::File> file;
    bool answer = false;
    bool done = false;
    std::mutex mutex;
    std::condition_variable cond;
};

gboolean on_held_query(gpointer data) {
    auto *query = static_cast<HeldQuery *>(data);
    bool answer = ORV_GUARDED(false, return held_here(query->file););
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
    if (g_main_context_acquire(context)) {
        bool answer = held_here(file);
        g_main_context_release(context);
        return answer;
    }
    HeldQuery query;
    query.file = file;
    g_main_context_invoke_full(context, G_PRIORITY_DEFAULT, &on_held_query, &query, nullptr);
    std::unique_lock<std::mutex> lock(query.mutex);
    query.cond.wait(lock, [&] { return query.done; });
    return query.answer;
}

bool exists_nofollow(const Glib::RefPtr<Gio::File> &file) {
    return file->query_file_type(Gio::FILE_QUERY_INFO_NOFOLLOW_SYMLINKS) != Gio::FILE_TYPE_NOT_KNOWN;
}

// The dated folder, made with its parents, and the name as it is to be filed.
Glib::RefPtr<Gio::File> prepare_dir(const std::string &basename, const std::shared_ptr<MediaMetadata> &metadata,
                                    int64_t time, std::string &name) {
    const Glib::RefPtr<Gio::File> dir = AppDirs::get_baked_import_dir(choose_time(metadata, time));
    try {
        dir->make_directory_with_parents();
    } catch (const Gio::Error &err) {
        if (err.code() != Gio::Error::EXISTS)
            throw;
    }
    name = basename;
    if (Config::get_instance()->get_use_lowercase_filenames()) {
        gchar *lower = g_utf8_strdown(basename.c_str(), -1);
        name = lower;
        g_free(lower);
    }
    return dir;
}

void delete_quietly(const Glib::RefPtr<Gio::File> &file) {
    if (g_unlink(file->get_path().c_str()) != 0 && errno != ENOENT)
        LOG_WARNING("Unable to delete %s: %s", file->get_path().c_str(), g_strerror(errno));
}

Glib::RefPtr<Gio::File> staging_dir() {
    return AppDirs::get_import_dir()->get_child(STAGING_DIR_NAME);
}

// A new empty file in the staging folder, made plainly (0666 less the umask).
Glib::RefPtr<Gio::File> create_staging_file(const std::string &name) {
    static std::atomic<unsigned> counter{0};
    const Glib::RefPtr<Gio::File> dir = staging_dir();
    if (g_mkdir_with_parents(dir->get_path().c_str(), 0777) != 0) {
        const int saved = errno;
        throw Gio::Error(static_cast<Gio::Error::Code>(g_io_error_from_errno(saved)),
                         "Unable to create " + dir->get_path() + ": " + g_strerror(saved));
    }
    for (;;) {
        const std::string staged = std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + name;
        const Glib::RefPtr<Gio::File> file = dir->get_child(staged);
        if (claim_file(file))
            return file;
    }
}

enum class MoveOutcome { MOVED, TAKEN, REFUSED };

// Moves staging to dest without replacing a file: a no-replace rename, else a hard
// link. REFUSED when the file system allows neither.
MoveOutcome move_no_replace(const Glib::RefPtr<Gio::File> &staging, const Glib::RefPtr<Gio::File> &dest) {
    const std::string from = staging->get_path();
    const std::string to = dest->get_path();
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return MoveOutcome::MOVED;
    int saved = errno;
    if (saved == EEXIST)
        return MoveOutcome::TAKEN;
    if (saved == EINVAL || saved == ENOSYS || saved == ENOTSUP) {
        if (link(from.c_str(), to.c_str()) == 0) {
            g_unlink(from.c_str());
            return MoveOutcome::MOVED;
        }
        saved = errno;
        if (saved == EEXIST)
            return MoveOutcome::TAKEN;
        if (saved == EPERM || saved == ENOTSUP || saved == EXDEV || saved == EOPNOTSUPP)
            return MoveOutcome::REFUSED;
    }
    if (saved == EXDEV)
        return MoveOutcome::REFUSED;
    throw Gio::Error(static_cast<Gio::Error::Code>(g_io_error_from_errno(saved)),
                     "Unable to move " + from + " to " + to + ": " + g_strerror(saved));
}

void make_owner_writable(const Glib::RefPtr<Gio::File> &file) {
    try {
        Glib::RefPtr<Gio::FileInfo> info =
            file->query_info(G_FILE_ATTRIBUTE_UNIX_MODE, Gio::FILE_QUERY_INFO_NOFOLLOW_SYMLINKS);
        const guint32 mode = info->get_attribute_uint32(G_FILE_ATTRIBUTE_UNIX_MODE);
        if (!file->set_attribute_uint32(G_FILE_ATTRIBUTE_UNIX_MODE, mode | 0600, Gio::FILE_QUERY_INFO_NONE))
            LOG_WARNING("Could not make file writable");
    } catch (const Glib::Error &err) {
        LOG_WARNING("Could not make file writable: %s", err.what().c_str());
    }
}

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
                                           int64_t time, const Writer &writer, const char *reason) {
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
        make_owner_writable(staging);
    } catch (...) {
        delete_quietly(staging);
        release_staging();
        throw;
    }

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
                MoveOutcome outcome = MoveOutcome::TAKEN;
                try {
                    outcome = move_no_replace(staging, candidate);
                } catch (...) {
                    if (reason)
                        LibraryMonitor::unblacklist_file(candidate);
                    throw;
                }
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
        release_staging();
        throw;
    }

    if (refused) {
        // The file system moves no file without replacing: claim the name and copy
        // the complete file over it, deleting the claim after a failure.
        dest = claim_unique(dir, name, reason, collision);
        if (dest) {
            try {
                staging->copy(dest, Gio::FILE_COPY_OVERWRITE | Gio::FILE_COPY_ALL_METADATA);
            } catch (...) {
                delete_quietly(dest);
                if (reason)
                    LibraryMonitor::unblacklist_file(dest);
                delete_quietly(staging);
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
    if (!dest)
        throw Gio::Error(Gio::Error::FAILED, "Unable to generate unique pathname for destination");
    return dest;
}

Glib::RefPtr<Gio::File> duplicate(const Glib::RefPtr<Gio::File> &file, const Gio::File::SlotFileProgress &progress,
                                  bool blacklist) {
    CHECK_OR_RETURN_VAL(file, Glib::RefPtr<Gio::File>());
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
            const Gio::FileCopyFlags flags = Gio::FILE_COPY_OVERWRITE | Gio::FILE_COPY_ALL_METADATA;
            if (progress)
                file->copy(staging, progress, flags);
            else
                file->copy(staging, flags);
        },
        blacklist ? "LibraryFiles.duplicate" : nullptr);
}

void clear_staging() {
    const Glib::RefPtr<Gio::File> dir = staging_dir();
    if (!query_is_directory(dir))
        return;
    delete_all_files(dir);
    if (g_rmdir(dir->get_path().c_str()) != 0 && errno != ENOENT)
        LOG_WARNING("Unable to delete %s: %s", dir->get_path().c_str(), g_strerror(errno));
}

} // namespace LibraryFiles
