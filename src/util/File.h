// File operations over GIO: claiming a new file name without races, finding a
// free name beside existing files, measuring and clearing folders, small
// queries, and the home-relative form of paths shown to the user. Queries never
// follow symbolic links: a link is examined as a link. GIO errors are passed up
// as Glib::Error unless a rule says otherwise.
#pragma once

#include <giomm/cancellable.h>
#include <giomm/file.h>
#include <giomm/fileinfo.h>
#include <giomm/inputstream.h>
#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>

// Creates the file exclusively and closes it, leaving it empty: true. False when
// any file of that name exists already; other failures are logged and thrown.
bool claim_file(const Glib::RefPtr<Gio::File> &file);
// Whether the name joins to exactly one child of a folder: not empty, ".", ".."
// and without "/" or a zero byte. Outside names (camera and import file names)
// must never reach elsewhere.
bool is_single_component(const std::string &basename);
// Claims dir/basename, or else the first free "name_N.ext" (or "name_N") for N
// from 1; `collision` tells whether the name was taken. The basename must be one
// path component: an empty name, ".", "..", or one holding "/" or a zero byte
// throws Gio::Error INVALID_FILENAME. Null when every counter is taken.
Glib::RefPtr<Gio::File> generate_unique_file(const Glib::RefPtr<Gio::File> &dir, const std::string &basename,
                                             bool &collision);
// The same walk over the candidate names with another way of taking one: take
// answers true when it took the candidate, false when the name is taken; its
// errors are passed up.
Glib::RefPtr<Gio::File> find_unique_name(const Glib::RefPtr<Gio::File> &dir, const std::string &basename,
                                         const std::function<bool(const Glib::RefPtr<Gio::File> &)> &take,
                                         bool &collision);
// Splits at the last "." that is not the first character: "archive.tar.gz" gives
// "archive.tar" and "gz", "name." gives "name" and "", ".profile" and "README"
// give themselves and no extension.
void disassemble_filename(const std::string &basename, std::string &name, std::optional<std::string> &ext);
// Bytes in a regular file, or in every regular file below a folder; links,
// special and missing files count 0, unreadable folders and sizes too. A
// cancelled query throws.
int64_t query_total_file_size(const Glib::RefPtr<Gio::File> &file_or_dir,
                              const Glib::RefPtr<Gio::Cancellable> &cancellable = {});
// Deletes every regular file directly in `dir` whose name is not among
// `exceptions`; subfolders stay. Files that cannot be deleted are logged and skipped.
void delete_all_files(const Glib::RefPtr<Gio::File> &dir, const std::unordered_set<std::string> *exceptions = nullptr,
                      const Glib::RefPtr<Gio::Cancellable> &cancellable = {});
// The file's "time::modified".
struct timeval query_file_modified(const Glib::RefPtr<Gio::File> &file);
// True when the file is a directory (a link to one is not).
bool query_is_directory(const Glib::RefPtr<Gio::File> &file);
// False when `dir` is not a directory; otherwise whether it has no entry.
bool query_is_directory_empty(const Glib::RefPtr<Gio::File> &dir);
// The file's path for display, with the home folder's text written "~".
std::string get_display_pathname(const Glib::RefPtr<Gio::File> &file);
// The reverse of get_display_pathname: a leading "~" becomes the home folder.
std::string strip_pretty_path(const std::string &path);
// The "id::file" attribute of the file information, or none.
std::optional<std::string> get_file_info_id(const Glib::RefPtr<Gio::FileInfo> &info);
// Skips `amount` bytes of the stream, in requests no larger than a single skip allows.
void skip_uint64(const Glib::RefPtr<Gio::InputStream> &input, uint64_t amount);
// Equality and hash of files for hash sets and maps; null is never equal and hashes to 0.
bool file_equal(const Glib::RefPtr<Gio::File> &a, const Glib::RefPtr<Gio::File> &b);
unsigned file_hash(const Glib::RefPtr<Gio::File> &a);
// The path as GIO gives it for a file made from it: absolute, without empty, "."
// or ".." components and without a closing "/" (relative paths are taken from the
// current folder).
bool is_canonical_path(const std::string &path);
std::string canonical_path(std::string path);
// The path with every symbolic link resolved, or the path itself when it cannot be
// resolved (a file that does not exist yet).
std::string resolve_links(const std::string &path);

// A new file beside a target that takes the target's place only once it is
// complete, so that a failed or cut-off write never leaves a truncated target.
// Its name ".<name>.XXXXXX.tmp" is hidden and one that no photo format or image
// test takes for an image; its mode, and its owner and group as far as the
// process may give them, are the target's when the target exists, else a plain
// creation's (0666 less the umask). commit() makes it durable and renames it over
// the target; a file that is not committed is removed. Errors are thrown as
// Glib::FileError with the system's text.
class ReplacementFile {
public:
    explicit ReplacementFile(const std::string &target);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    const std::string &path() const { return path_; }
    Glib::RefPtr<Gio::File> get_file() const;
    // Through the file's own descriptor: every byte, or an error.
    void write(const unsigned char *bytes, size_t length);
    // The size of the file now at the path.
    int64_t query_size() const;
    // For writers that open the path themselves, or put another file there: the
    // own descriptor is closed (its error thrown), and commit() makes durable
    // whatever file then lies at the path.
    void hand_over();
    // With sync false, for a file that can be made again (a cache): renamed into
    // place without being made durable first, so that an ended process never
    // leaves a cut file while a write costs no disk flush.
    void commit(bool sync = true);
    // As commit(), but a target with other hard links stays the one file all its
    // names show: once the complete file is durable, its bytes are written over
    // the target itself (room for them is taken first, so that a full disk changes
    // nothing), the target is cut to their length, synced and its size checked,
    // and the replacement is removed. A failure once the target began to change
    // writes `previous` (the target's earlier bytes) back; where even that fails,
    // the complete replacement is kept beside it under its own name.
    void commit_keeping_links(const unsigned char *previous, size_t previous_length);

private:
    [[noreturn]] static void fail(int err);
    // Synced to the disk, the own descriptor closed.
    void make_durable();
    // The durable replacement's bytes, written over the target's own.
    void write_over_target(const unsigned char *previous, size_t previous_length);

    std::string target_;
    std::string path_;
    int fd_ = -1;
};
