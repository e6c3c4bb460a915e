// Placing files in the library folder: each file that enters it goes into the
// dated folder of the time it was taken, under its own name made unique (and
// lowered in case when the setting asks for it).
//
// A copy appears whole or not at all: the writer fills a staging file in one
// hidden folder at the library folder's root, and only a complete file is moved
// to its place, never over another file. A name that a photo or video of the
// library holds as its file counts as taken even while that file is missing.
//
// An import's copy is on record in the staging folder from just before it takes
// its place until its import has ended (its row committed, or the copy deleted):
// a run that ends in between leaves the record, and the next start deletes the
// recorded copy when no catalogue row names it and it is still the very file
// placed there. Nothing else in the library folder is ever deleted.
#pragma once

#include <giomm/file.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class MediaMetadata;

namespace LibraryFiles {

// The hidden folder at the library folder's root where copies are written.
constexpr const char STAGING_DIR_NAME[] = ".orvantello-staging";

// Fills the staging file it is given (which exists, empty); throws on failure.
using Writer = std::function<void(const Glib::RefPtr<Gio::File> &staging)>;

// The time a file is filed under: the metadata's creation time, else the current
// time when metadata without one came with time 0, else time as it is.
int64_t choose_time(const std::shared_ptr<MediaMetadata> &metadata, int64_t time);

// Claims a new, empty file named after basename in the dated folder of the time
// (made with its parents): the name itself when it is free on disk and in the
// library, else "stem_N.ext" (or "stem_N") for the first free N from 1;
// `collision` tells whether a counter was needed. With a reason, each candidate is
// blacklisted before it is claimed, and a taken one released again. A basename
// that is not one path component throws Gio::Error INVALID_FILENAME; other
// failures of the folder or the claim are thrown; null when no name is free.
Glib::RefPtr<Gio::File> generate_unique_file(const std::string &basename,
                                             const std::shared_ptr<MediaMetadata> &metadata, int64_t time,
                                             bool &collision, const char *reason = nullptr);

// Lets the writer fill a staging file, then moves the complete file to the first
// free name of generate_unique_file without replacing any file; the staging file
// and the name are blacklisted with reason before either appears (when a reason is
// given) and released afterwards. A failed write deletes the staging file and is
// thrown. Where the file system refuses such a move, the name is claimed and
// written in place, and deleted again after a failure. With record, the placed
// file stays on record until forget_copy.
Glib::RefPtr<Gio::File> place_written_file(const std::string &basename, const std::shared_ptr<MediaMetadata> &metadata,
                                           int64_t time, const Writer &writer, const char *reason, bool record = false);

// Copies the file into its dated folder of the library under a unique name, with
// its times and mode, and adds owner read and write to the mode; with blacklist,
// the library monitor ignores the new names while they are written. progress
// hears the copy's progress. With record (an import's copy), the copy stays on
// record until forget_copy. Gives the copy; errors are thrown.
Glib::RefPtr<Gio::File> duplicate(const Glib::RefPtr<Gio::File> &file, const Gio::File::SlotFileProgress &progress,
                                  bool blacklist, bool record = false);

// The copy's import has ended (its row is committed, or the copy was deleted): it
// leaves the record. A file without a record is left alone.
void forget_copy(const Glib::RefPtr<Gio::File> &copy);

// Deletes the staging folder and whatever an ended run left in it, after deleting
// each recorded copy that no catalogue row names and that is still the file
// placed (by device, inode, size and time); a copy that cannot be checked stays.
// Library-mode start-up calls it once the catalogue is open, before the photos
// load.
void clear_staging();

// What the record of a copy holds: the placed file's identity and its path.
struct CopyRecord {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modified = 0;
    std::string path;
};

// "<device> <inode> <size> <modified>" in decimal, a line break and the absolute
// path (which may hold line breaks, never a NUL).
std::string format_copy_record(const CopyRecord &record);
// None for any text format_copy_record does not make.
std::optional<CopyRecord> parse_copy_record(const std::string &text);

} // namespace LibraryFiles
