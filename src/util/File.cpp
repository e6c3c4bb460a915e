/*
 * Handles files through GIO for naming, measuring and clearing, and through POSIX descriptors for
 * replacing a file's content. Unique names come from find_unique_name, which offers one checked
 * candidate after another to a callback until one is taken. A ReplacementFile is filled either by
 * its own write() or, after hand_over(), by another writer, and then committed. Its state lies in
 * two members: a negative fd_ means the own descriptor is closed, and an empty path_ means the
 * destructor has no file to remove.
 */
#include "util/File.h"

#include <fcntl.h>
#include <giomm/error.h>
#include <giomm/fileenumerator.h>
#include <giomm/fileoutputstream.h>
#include <glib/gstdio.h>
#include <glibmm/fileutils.h>
#include <glibmm/miscutils.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>

#include "Debug.h"

static constexpr const char LOG_PREFIX[] = "file";

namespace {

// One below the largest int, so that the counter can step past the limit and end the loop at
// 2147483647 without overflowing.
constexpr int MAX_UNIQUE_COUNTER = std::numeric_limits<int32_t>::max() - 1;

// Checks twice: the text of the name first, then that GIO really places the child directly in this
// folder. Both failures throw the same error.
Glib::RefPtr<Gio::File> child_of(const Glib::RefPtr<Gio::File> &dir, const std::string &basename) {
    if (!is_single_component(basename))
        throw Gio::Error(Gio::Error::INVALID_FILENAME, "Invalid file name \"" + basename + "\"");
    Glib::RefPtr<Gio::File> child = dir->get_child(basename);
    Glib::RefPtr<Gio::File> parent = child->get_parent();
    if (!parent || !parent->equal(dir))
        throw Gio::Error(Gio::Error::INVALID_FILENAME, "Invalid file name \"" + basename + "\"");
    return child;
}

// Error codes have a meaning only within their domain, so each code is compared together with its
// own domain.
bool is_permission_denied(const Glib::Error &err) {
    return (err.domain() == G_IO_ERROR && err.code() == G_IO_ERROR_PERMISSION_DENIED) ||
           (err.domain() == G_FILE_ERROR && err.code() == G_FILE_ERROR_ACCES);
}

bool is_cancelled(const Glib::Error &err) {
    return err.domain() == G_IO_ERROR && err.code() == G_IO_ERROR_CANCELLED;
}

} // namespace

bool is_single_component(const std::string &basename) {
    return !basename.empty() && basename != "." && basename != ".." && basename.find('/') == std::string::npos &&
           basename.find('\0') == std::string::npos;
}

// The creation itself is the test for an existing file. Asking first and creating afterwards would
// let another process take the name in between.
bool claim_file(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN_VAL(file, false);
    try {
        Glib::RefPtr<Gio::FileOutputStream> stream = file->create_file(Gio::FILE_CREATE_NONE);
        stream->close();
        return true;
    } catch (const Gio::Error &err) {
        // A taken name is an ordinary answer for the search for a free one, so it is not logged.
        // This handler must stand before the Glib::Error one, its base class, which would
        // otherwise catch it.
        if (err.code() == Gio::Error::EXISTS)
            return false;
        LOG_WARNING("claim_file %s: %s", file->get_path().c_str(), err.what().c_str());
        throw;
    } catch (const Glib::Error &err) {
        LOG_WARNING("claim_file %s: %s", file->get_path().c_str(), err.what().c_str());
        throw;
    }
}

// The plain basename is offered first, then the numbered ones. If take throws, the walk ends and
// collision keeps the value it had.
Glib::RefPtr<Gio::File> find_unique_name(const Glib::RefPtr<Gio::File> &dir, const std::string &basename,
                                         const std::function<bool(const Glib::RefPtr<Gio::File> &)> &take,
                                         bool &collision) {
    CHECK_OR_RETURN_VAL(dir, Glib::RefPtr<Gio::File>());
    Glib::RefPtr<Gio::File> file = child_of(dir, basename);
    if (take(file)) {
        collision = false;
        return file;
    }

    std::string name;
    std::optional<std::string> ext;
    disassemble_filename(basename, name, ext);
    for (int n = 1; n <= MAX_UNIQUE_COUNTER; n++) {
        // The counter goes before the last extension: "photo.jpg" becomes "photo_1.jpg" and
        // "archive.tar.gz" becomes "archive.tar_1.gz".
        std::string candidate = name + "_" + std::to_string(n);
        // An extension that is present but empty still brings its dot back, so "name." becomes
        // "name_1.".
        if (ext)
            candidate += "." + *ext;
        Glib::RefPtr<Gio::File> unique = child_of(dir, candidate);
        if (take(unique)) {
            collision = true;
            return unique;
        }
    }

    LOG_WARNING("generate_unique_filename %s for %s: unable to claim file", dir->get_path().c_str(), basename.c_str());
    collision = true;
    return Glib::RefPtr<Gio::File>();
}

// The file returned already exists, empty, because claim_file created it.
Glib::RefPtr<Gio::File> generate_unique_file(const Glib::RefPtr<Gio::File> &dir, const std::string &basename,
                                             bool &collision) {
    return find_unique_name(dir, basename, &claim_file, collision);
}

void disassemble_filename(const std::string &basename, std::string &name, std::optional<std::string> &ext) {
    size_t dot = basename.rfind('.');
    // A dot in first place marks a hidden file, not an extension, so the whole name is kept.
    if (dot == std::string::npos || dot == 0) {
        name = basename;
        ext.reset();
        return;
    }
    name = basename.substr(0, dot);
    ext = basename.substr(dot + 1);
}

// Calls itself for each entry of a folder and adds up the results. An error that is neither a
// failed size query nor a denied folder ends the whole walk, and no partial total is returned.
int64_t query_total_file_size(const Glib::RefPtr<Gio::File> &file_or_dir,
                              const Glib::RefPtr<Gio::Cancellable> &cancellable) {
    CHECK_OR_RETURN_VAL(file_or_dir, 0);
    // The type query reports no errors; it runs without the cancellable so that a
    // cancellation reaches the caller from the size query or the enumeration
    // below instead of passing for a missing file.
    Gio::FileType type = file_or_dir->query_file_type(Gio::FILE_QUERY_INFO_NOFOLLOW_SYMLINKS);
    if (type == Gio::FILE_TYPE_REGULAR) {
        try {
            Glib::RefPtr<Gio::FileInfo> info = file_or_dir->query_info(cancellable, G_FILE_ATTRIBUTE_STANDARD_SIZE,
                                                                       Gio::FILE_QUERY_INFO_NOFOLLOW_SYMLINKS);
            return info->get_size();
        } catch (const Glib::Error &err) {
            // Without this a cancelled walk would count the file as 0 and pass off a total that is
            // too small.
            if (is_cancelled(err))
                throw;
            LOG_DEBUG("Unable to query filesize for %s: %s", file_or_dir->get_path().c_str(), err.what().c_str());
            return 0;
        }
    }
    if (type != Gio::FILE_TYPE_DIRECTORY)
        return 0;

    Glib::RefPtr<Gio::FileEnumerator> children;
    try {
        children = file_or_dir->enumerate_children(cancellable, G_FILE_ATTRIBUTE_STANDARD_NAME,
                                                   Gio::FILE_QUERY_INFO_NOFOLLOW_SYMLINKS);
    } catch (const Glib::Error &err) {
        // A folder that may not be read counts 0 and its siblings are still measured. Other
        // errors, cancellation among them, go to the caller.
        if (is_permission_denied(err))
            return 0;
        throw;
    }
    int64_t total = 0;
    while (Glib::RefPtr<Gio::FileInfo> info = children->next_file(cancellable))
        total += query_total_file_size(file_or_dir->get_child(info->get_name()), cancellable);
    return total;
}

void delete_all_files(const Glib::RefPtr<Gio::File> &dir, const std::unordered_set<std::string> *exceptions,
                      const Glib::RefPtr<Gio::Cancellable> &cancellable) {
    CHECK_OR_RETURN(dir);
    if (dir->query_file_type(Gio::FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, cancellable) != Gio::FILE_TYPE_DIRECTORY)
        throw Gio::Error(Gio::Error::NOT_DIRECTORY, dir->get_path() + " is not a directory");

    Glib::RefPtr<Gio::FileEnumerator> children =
        dir->enumerate_children(cancellable, G_FILE_ATTRIBUTE_STANDARD_NAME "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                Gio::FILE_QUERY_INFO_NOFOLLOW_SYMLINKS);
    while (Glib::RefPtr<Gio::FileInfo> info = children->next_file(cancellable)) {
        if (info->get_file_type() != Gio::FILE_TYPE_REGULAR)
            continue;
        // Exceptions are bare names as the folder lists them, not paths.
        if (exceptions && exceptions->count(info->get_name()))
            continue;
        Glib::RefPtr<Gio::File> file = dir->get_child(info->get_name());
        // Only the removal is guarded: one stubborn file does not stop the rest, while an error
        // from listing the folder still reaches the caller.
        try {
            file->remove(cancellable);
        } catch (const Glib::Error &err) {
            LOG_WARNING("Unable to delete file %s: %s", file->get_path().c_str(), err.what().c_str());
        }
    }
}

struct timeval query_file_modified(const Glib::RefPtr<Gio::File> &file) {
    // Zeroed because a null file returns it as it stands.
    struct timeval modified = {};
    CHECK_OR_RETURN_VAL(file, modified);
    Glib::RefPtr<Gio::FileInfo> info = file->query_info(
        G_FILE_ATTRIBUTE_TIME_MODIFIED "," G_FILE_ATTRIBUTE_TIME_MODIFIED_USEC, Gio::FILE_QUERY_INFO_NOFOLLOW_SYMLINKS);
    GFileInfo *raw = info->gobj();
    // The getters must match the attribute types, 64 bits for the seconds and 32 for the
    // microseconds; a getter of another type would give 0.
    modified.tv_sec = static_cast<time_t>(g_file_info_get_attribute_uint64(raw, G_FILE_ATTRIBUTE_TIME_MODIFIED));
    modified.tv_usec =
        static_cast<suseconds_t>(g_file_info_get_attribute_uint32(raw, G_FILE_ATTRIBUTE_TIME_MODIFIED_USEC));
    return modified;
}

bool query_is_directory(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN_VAL(file, false);
    return file->query_file_type(Gio::FILE_QUERY_INFO_NOFOLLOW_SYMLINKS) == Gio::FILE_TYPE_DIRECTORY;
}

bool query_is_directory_empty(const Glib::RefPtr<Gio::File> &dir) {
    CHECK_OR_RETURN_VAL(dir, false);
    // Tested first because listing something that is not a folder would throw instead of answering
    // false.
    if (!query_is_directory(dir))
        return false;
    Glib::RefPtr<Gio::FileEnumerator> children =
        dir->enumerate_children(G_FILE_ATTRIBUTE_STANDARD_NAME, Gio::FILE_QUERY_INFO_NOFOLLOW_SYMLINKS);
    // The first entry settles the answer, so a large folder is not read through.
    return !children->next_file();
}

std::string get_display_pathname(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN_VAL(file, std::string());
    std::string pathname = file->get_parse_name();
    std::string home = Glib::get_home_dir();
    if (pathname == home)
        return "~";
    if (pathname.compare(0, home.size(), home) == 0) {
        std::string pretty = "~";
        pretty.append(pathname, home.size(), std::string::npos);
        return pretty;
    }
    return pathname;
}

// A path without a leading "~" comes back unchanged. With the home folder /home/u, "~/a.jpg"
// becomes "/home/u/a.jpg".
std::string strip_pretty_path(const std::string &path) {
    if (path.empty() || path[0] != '~')
        return path;
    return Glib::get_home_dir() + path.substr(1);
}

std::optional<std::string> get_file_info_id(const Glib::RefPtr<Gio::FileInfo> &info) {
    CHECK_OR_RETURN_VAL(info, std::nullopt);
    // The text belongs to the file information, so it is copied before it is returned.
    const char *id = g_file_info_get_attribute_string(info->gobj(), G_FILE_ATTRIBUTE_ID_FILE);
    if (id == nullptr)
        return std::nullopt;
    return std::string(id);
}

void skip_uint64(const Glib::RefPtr<Gio::InputStream> &input, uint64_t amount) {
    CHECK_OR_RETURN(input);
    // One request may ask for at most the largest signed size.
    constexpr uint64_t LARGEST_REQUEST = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    while (amount >= LARGEST_REQUEST) {
        input->skip(static_cast<gsize>(LARGEST_REQUEST));
        amount -= LARGEST_REQUEST;
    }
    if (amount > 0)
        input->skip(static_cast<gsize>(amount));
}

bool file_equal(const Glib::RefPtr<Gio::File> &a, const Glib::RefPtr<Gio::File> &b) {
    if (!a || !b)
        return false;
    return a->equal(b);
}

// Files that file_equal calls equal get the same hash, as a hash table requires.
unsigned file_hash(const Glib::RefPtr<Gio::File> &a) {
    if (!a)
        return 0;
    return g_file_hash(a->gobj());
}

bool is_canonical_path(const std::string &path) {
    if (path.empty() || path[0] != '/' || (path.size() > 1 && path.back() == '/'))
        return false;
    // No empty, "." or ".." component.
    for (size_t slash = 0; slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const size_t end = path.find('/', slash + 1);
        const size_t length = (end == std::string::npos ? path.size() : end) - slash - 1;
        // An empty component with no slash after it can only be the root "/", since a closing
        // slash was refused above, so it is let through.
        if ((length == 0 && end != std::string::npos) || (length == 1 && path[slash + 1] == '.') ||
            (length == 2 && path[slash + 1] == '.' && path[slash + 2] == '.'))
            return false;
    }
    return true;
}

std::string canonical_path(std::string path) {
    // Most of the work is avoided for a path already in this form, which comes back as it is.
    if (is_canonical_path(path))
        return path;
    gchar *made = g_canonicalize_filename(path.c_str(), nullptr);
    std::string result = made;
    g_free(made);
    return result;
}

std::string resolve_links(const std::string &path) {
    // With a null buffer realpath allocates the result itself, so it is released with free and not
    // g_free. On failure it is null, which free accepts.
    char *resolved = realpath(path.c_str(), nullptr);
    const std::string result = resolved != nullptr ? resolved : path;
    free(resolved);
    return result;
}

ReplacementFile::ReplacementFile(const std::string &target) : target_(target) {
    // stat follows links, so for a linked target the mode and owner are those of the file the link
    // leads to.
    struct stat info;
    const bool target_exists = stat(target.c_str(), &info) == 0;
    // A target that does not exist yet is an ordinary case; any other failure leaves its mode and
    // owner unknown and ends here.
    if (!target_exists && errno != ENOENT)
        fail(errno);

    gchar *dir = g_path_get_dirname(target.c_str());
    gchar *base = g_path_get_basename(target.c_str());
    // The file must lie in the target's own folder because a rename cannot cross file systems. For
    // "/p/a.jpg" the pattern is "/p/.a.jpg.XXXXXX.tmp".
    path_ = std::string(dir) + "/." + base + ".XXXXXX.tmp";
    g_free(dir);
    g_free(base);
    // Created as any new file is (the umask applies), then given the mode of the
    // file it replaces.
    fd_ = g_mkstemp_full(path_.data(), O_RDWR | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        const int err = errno;
        path_.clear();
        fail(err);
    }
    if (target_exists) {
        // The owner first: a change of owner clears the set-id bits of the mode.
        // A process that may not give the file away keeps at least its group where
        // it may; the rest stays the creator's.
        if ((info.st_uid != geteuid() || info.st_gid != getegid()) && fchown(fd_, info.st_uid, info.st_gid) != 0 &&
            info.st_gid != getegid())
            (void)fchown(fd_, static_cast<uid_t>(-1), info.st_gid);
        // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
        // gives 0644.
        if (fchmod(fd_, info.st_mode & 07777) != 0)
            fail(errno);
    }
}

// Removes a replacement that was never committed. After a commit path_ is empty, so nothing is
// deleted.
ReplacementFile::~ReplacementFile() {
    if (fd_ >= 0)
        close(fd_);
    if (!path_.empty())
        g_unlink(path_.c_str());
}

Glib::RefPtr<Gio::File> ReplacementFile::get_file() const {
    return Gio::File::create_for_path(path_);
}

// Usable only while the own descriptor is open, so not after hand_over() or a commit.
void ReplacementFile::write(const unsigned char *bytes, size_t length) {
    ORV_ASSERT(fd_ >= 0);
    while (length > 0) {
        const ssize_t n = ::write(fd_, bytes, length);
        if (n < 0) {
            // A signal interrupted the call before any byte was written, so the same bytes are
            // tried again.
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        // The system may take fewer bytes than asked: if it takes 4 of 10, the next round writes
        // the remaining 6 from the fifth on.
        bytes += n;
        length -= static_cast<size_t>(n);
    }
}

// Asks by path and not by descriptor, because after hand_over() another writer may have put a
// different file there.
int64_t ReplacementFile::query_size() const {
    struct stat info;
    if (stat(path_.c_str(), &info) != 0)
        fail(errno);
    return static_cast<int64_t>(info.st_size);
}

void ReplacementFile::hand_over() {
    if (fd_ < 0)
        return;
    const int fd = fd_;
    // Cleared before closing, so that the destructor does not close the same number again when
    // close reports an error. A second call finds it negative and does nothing.
    fd_ = -1;
    if (close(fd) != 0)
        fail(errno);
}

void ReplacementFile::make_durable() {
    if (fd_ >= 0) {
        if (fsync(fd_) != 0)
            fail(errno);
        hand_over();
        return;
    }
    // Another writer put the file there: the one at the path is made durable.
    const int fd = g_open(path_.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        fail(errno);
    const int synced = fsync(fd);
    // Kept at once, because the close that follows may change errno.
    const int err = errno;
    close(fd);
    if (synced != 0)
        fail(err);
}

// The content is synced before the rename. In the other order a crash could leave the target's
// name on a file whose bytes never reached the disk.
void ReplacementFile::commit(bool sync) {
    ORV_ASSERT(!path_.empty());
    if (sync)
        make_durable();
    else
        hand_over();
    // The rename swaps the files in one step, so a reader opening the target finds the old content
    // or the new, never a mixture. If it fails, path_ is still set and the destructor removes the
    // replacement.
    if (g_rename(path_.c_str(), target_.c_str()) != 0)
        fail(errno);
    path_.clear();
}

void ReplacementFile::commit_keeping_links(const unsigned char *previous, size_t previous_length) {
    ORV_ASSERT(!path_.empty());
    struct stat info;
    // A missing target or one with a single name takes the plain rename. With two or more names a
    // rename would move only this one to the new file and leave the others showing the old
    // content.
    if (stat(target_.c_str(), &info) != 0 || info.st_nlink <= 1) {
        commit();
        return;
    }
    // The complete file is durable before the target changes.
    make_durable();
    // If this throws, the lines below are skipped and path_ decides whether the destructor removes
    // the replacement.
    write_over_target(previous, previous_length);
    g_unlink(path_.c_str());
    path_.clear();
}

namespace {

// Every byte at the offset, or the error number.
int pwrite_all(int fd, const unsigned char *bytes, size_t length) {
    off_t offset = 0;
    while (length > 0) {
        const ssize_t n = pwrite(fd, bytes, length, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes += n;
        offset += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

// The file holds exactly the bytes: written, cut to their length, synced and its
// size checked; 0 or the error number.
int write_whole(int fd, const unsigned char *bytes, size_t length) {
    if (int err = pwrite_all(fd, bytes, length))
        return err;
    // Cutting comes after writing and matters when the file was longer: 60 bytes over 100 leave 40
    // old ones at the end until this call.
    if (ftruncate(fd, static_cast<off_t>(length)) != 0 || fsync(fd) != 0)
        return errno;
    struct stat info;
    if (fstat(fd, &info) != 0)
        return errno;
    // A wrong size sets no errno, so EIO stands for it.
    return static_cast<size_t>(info.st_size) == length ? 0 : EIO;
}

} // namespace

// Takes the new bytes from the file at path_, since they may have come from another writer. Up to
// the reservation a failure leaves the target's content untouched; after that, a failed write is
// answered by restoring the previous bytes.
void ReplacementFile::write_over_target(const unsigned char *previous, size_t previous_length) {
    gchar *contents = nullptr;
    gsize length = 0;
    GError *error = nullptr;
    if (!g_file_get_contents(path_.c_str(), &contents, &length, &error)) {
        g_error_free(error);
        fail(EIO);
    }
    // Frees the contents on every way out, the throwing ones included.
    const std::unique_ptr<gchar, decltype(&g_free)> owned(contents, &g_free);
    const auto *bytes = reinterpret_cast<const unsigned char *>(contents);

    // Opened without truncation, so the old content stays until it is written over.
    const int fd = g_open(target_.c_str(), O_WRONLY | O_CLOEXEC, 0);
    if (fd < 0)
        fail(errno);
    struct stat info;
    if (fstat(fd, &info) != 0) {
        const int err = errno;
        close(fd);
        fail(err);
    }
    // Room for the longer file before any byte changes, where the file system
    // can reserve it.
    if (length > static_cast<size_t>(info.st_size) &&
        fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length)) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        const int err = errno;
        close(fd);
        fail(err);
    }
    const int err = write_whole(fd, bytes, length);
    if (err != 0) {
        // The restoring result is kept apart from err, so that the error thrown below is the one
        // that broke the rewrite.
        const bool restored = write_whole(fd, previous, previous_length) == 0;
        close(fd);
        if (!restored) {
            LOG_CRITICAL("Unable to write %s back as it was after a failed rewrite; its new content is in %s",
                         target_.c_str(), path_.c_str());
            // Emptying path_ keeps the destructor from deleting the one complete copy of the new
            // content.
            path_.clear();
        }
        fail(err);
    }
    if (close(fd) != 0)
        fail(errno);
}

// Takes the error number as an argument so that callers can save errno before cleaning up, as that
// may overwrite it.
void ReplacementFile::fail(int err) {
    throw Glib::FileError(static_cast<Glib::FileError::Code>(g_file_error_from_errno(err)), g_strerror(err));
}
