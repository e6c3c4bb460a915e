// Videos of the library: reading a video file (whether a name is a video, its
// container metadata, its length, one preview frame), the video object over its
// catalogue row, the process-wide collection of all videos with its trash can
// and offline bin, preparing a video file for import, and the video unit, which
// notices when the installed decoders change so that videos that could not be
// decoded before are tried again.
//
// A preview frame comes from the video thumbnailer, a helper program started for
// each frame and given 5000 ms to deliver it; the length comes from a GStreamer
// pipeline in this process.
#pragma once

#include <gdkmm/pixbuf.h>
#include <giomm/cancellable.h>
#include <giomm/file.h>
#include <giomm/fileinfo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BatchImport.h"
#include "Dimensions.h"
#include "MediaInterfaces.h"
#include "core/SourceTypes.h"
#include "core/Util.h"
#include "db/VideoTable.h"
#include "util/Error.h"

class Alteration;
class ExporterUI;
class Exporter;
class Thumbnails;
class VideoImportParams;
class VideoMetadata;
struct _GstElement;
struct _GstPad;

ORV_ERROR_DOMAIN(VideoError, "video-error-quark", FILE, CONTENTS);

// Reads one video file. A reader keeps what it read: asking again costs nothing.
// It is used by one thread at a time.
class VideoReader {
public:
    // The thumbnailer's time for delivering a frame and ending.
    static constexpr int THUMBNAILER_KILL_MSEC = 5000;

    static std::shared_ptr<VideoReader> create(const std::string &filepath);
    ~VideoReader();
    VideoReader(const VideoReader &) = delete;
    VideoReader &operator=(const VideoReader &) = delete;

    // Whether the name alone says video: its guessed content type is "video/...".
    static bool is_supported_video_filename(const std::string &filename);
    // The same test on the file's base name; a null file is refused.
    static bool is_supported_video_file(const Glib::RefPtr<Gio::File> &file);

    // The container metadata. Throws Gio::Error NOT_SUPPORTED for a file that is
    // neither QuickTime nor AVI.
    std::shared_ptr<VideoMetadata> read_metadata();
    // A frame of the video from the thumbnailer, or the badge of videos that cannot
    // be decoded when it gave none; null when the file does not exist (and then
    // nothing is kept). Blocks until the thumbnailer ended or was killed.
    Glib::RefPtr<Gdk::Pixbuf> read_preview_frame();
    // The length in seconds. Throws VideoError FILE for a missing file and CONTENTS
    // when GStreamer finds no length; both are tried again on the next call.
    double read_clip_duration();
    // Whether a read ended at its deadline rather than with the file's answer: the
    // thumbnailer was stopped before it gave a frame (the badge stands in), or the
    // length pipeline was still changing state after its wait (CONTENTS). On a busy
    // machine that says nothing about the file, whose frame and length are to be
    // read again later.
    bool reached_deadline() const { return reached_deadline_; }

    // Fills the row of the params from the file: its information, a preview frame,
    // the length and the container date. Runs on an import worker thread.
    static ImportResult prepare_for_import(VideoImportParams &params);

private:
    explicit VideoReader(std::string filepath) : filepath_(std::move(filepath)) {}

    bool does_file_exist() const;
    // Runs the thumbnailer and keeps its frame, or none.
    void thumbnailer();
    static void on_pad_added(_GstElement *decodebin, _GstPad *pad, void *self);

    double clip_duration_ = -1.0;
    Glib::RefPtr<Gdk::Pixbuf> preview_frame_;
    std::string filepath_;
    _GstElement *colorspace_ = nullptr;
    int thumbnailer_pid_ = 0;
    bool reached_deadline_ = false;
};

// One video file on its way into the catalogue: the file and the import's
// choices go in, the prepared row (and thumbnails) come out.
class VideoImportParams {
public:
    // A null file is refused (a critical message, nullptr). The thumbnails, when
    // given, are replaced by the frame's at preparation.
    static std::shared_ptr<VideoImportParams> create(const Glib::RefPtr<Gio::File> &file, ImportID import_id,
                                                     const std::optional<std::string> &md5,
                                                     const std::shared_ptr<Thumbnails> &thumbnails,
                                                     int64_t exposure_time);

    Glib::RefPtr<Gio::File> file;
    ImportID import_id{0};
    // Must be set before preparation.
    std::optional<std::string> md5;
    // The time to use unless the file's metadata dates it.
    int64_t exposure_time = 0;
    std::shared_ptr<Thumbnails> thumbnails;
    VideoRow row;

private:
    VideoImportParams() = default;
};

// Where a video file stands in the collection.
enum class VideoSourceCollectionState : int32_t { ONLINE = 0, OFFLINE = 1, TRASH = 2 };

class VideoSourceCollection;

// The process-wide collection of all videos; null before Video::init().
extern std::shared_ptr<VideoSourceCollection> video_global;

// One video of the library, over its catalogue row. The row is guarded by a
// recursive mutex, so other threads may read the video (export jobs copy its
// file); everything that changes it runs on the main thread, and changes are
// announced after the mutex is released. A catalogue failure of a change ends
// the program through the fatal catalogue-error dialog, and the video keeps its
// old value.
class Video : public VideoSource, public Flaggable, public Monitorable, public Dateable {
public:
    static constexpr uint64_t FLAG_TRASHED = 0x1;
    static constexpr uint64_t FLAG_OFFLINE = 0x2;
    static constexpr uint64_t FLAG_FLAGGED = 0x4;

    // A video trashed or offline in the row gets its backlinks back from it.
    static std::shared_ptr<Video> create(const VideoRow &row);
    ~Video() override;

    // ---- Identity and the data model ----

    // "[id] path".
    std::string to_string() const override;
    std::string get_typename() const override { return "video"; }
    int64_t get_instance_id() const override { return get_video_id().id; }
    // Kept only once stored; a failure is logged and the stored text stays.
    void commit_backlinks(SourceCollection *collection, const std::optional<std::string> &text) override;
    // Moves the file to the desktop trash.
    bool internal_delete_backing() override;
    // Drops the thumbnails and the row; a row that cannot be removed ends the program.
    void destroy() override;

    VideoID get_video_id() const;
    Dimensions get_frame_dimensions() const;
    std::string get_filename() const;
    double get_clip_duration() const;
    bool get_is_interpretable() const;
    // An interpretable video whose frame was never read (no frame size): its
    // import met a deadline of the reader, so its frame and length are to be read
    // again (check_is_interpretable reads them).
    bool is_read_pending() const;

    // ---- Thumbnails ----

    // From the thumbnail cache. Throws its error.
    Glib::RefPtr<Gdk::Pixbuf> get_thumbnail(int scale) override;
    // A fresh frame at its own size, or a copy of the badge when the file is missing.
    Glib::RefPtr<Gdk::Pixbuf> create_thumbnail(int scale) override;
    PhotoFileFormat get_preferred_thumbnail_format() const override;
    // The 360-pixel thumbnail scaled as asked. Throws the cache's error.
    Glib::RefPtr<Gdk::Pixbuf> get_preview_pixbuf(const Scaling &scaling) override;

    // ---- Media source ----

    bool set_event_id(EventID event_id) override;
    Glib::RefPtr<Gio::File> get_file() const override;
    // The file's base name, kept with the path it was taken from.
    std::string get_basename() const override;
    Glib::RefPtr<Gio::File> get_master_file() const override;
    int64_t get_master_filesize() const override;
    int64_t get_filesize() const override;
    int64_t get_timestamp() const override;
    std::vector<std::shared_ptr<BackingFileState>> get_backing_files_state() const override;
    std::optional<std::string> get_title() const override;
    // Cleaned, then stored when it differs; announces metadata:name.
    void set_title(const std::optional<std::string> &title) override;
    Rating get_rating() const override;
    // A valid rating other than the current one is stored; announces metadata:rating.
    void set_rating(Rating rating) override;
    void increase_rating() override;
    void decrease_rating() override;
    // The frame size.
    Dimensions get_dimensions() const override;
    std::optional<std::string> get_master_md5() const override;
    EventID get_event_id() const override;
    int64_t get_exposure_time() const override;
    ImportID get_import_id() const override;
    // Announces metadata:exposure-time.
    void set_exposure_time(int64_t time) override;

    // ---- Flags ----

    bool is_trashed() const override;
    void trash() override;
    void untrash() override;
    bool is_offline() const override;
    void mark_offline() override;
    // A video that could not be decoded is tested again when the decoders changed.
    void mark_online() override;
    bool is_flagged() const override;
    void mark_flagged() override;
    void mark_unflagged() override;

    // Give the new flag word; an unchanged word is neither written nor announced.
    // A change announces metadata:flags, together with the additional alteration.
    uint64_t add_flags(uint64_t flags, const std::shared_ptr<Alteration> &additional_alteration = nullptr);
    uint64_t remove_flags(uint64_t flags, const std::shared_ptr<Alteration> &additional_alteration = nullptr);
    bool is_flag_set(uint64_t flag) const;

    // ---- Files ----

    // Announces backing:master and metadata:name.
    void set_master_file(const Glib::RefPtr<Gio::File> &file) override;
    // The file's modification time; announces metadata:master-timestamp.
    void set_master_timestamp(const Glib::RefPtr<Gio::FileInfo> &info) override;

    // The container metadata of the file. Throws its error.
    std::shared_ptr<VideoMetadata> read_metadata() const;
    // Tests again whether the file decodes (the installed decoders may have
    // changed). One that no longer decodes is marked so, silently; one that now
    // decodes, or whose read was pending, gets its frame as both thumbnails, its
    // length and frame size, and announces thumbnail-altered. A read that meets
    // its deadline changes nothing: the video is tested again later.
    void check_is_interpretable();

    // Copies the file to dest_file, replacing it, with the destination's default
    // permissions. Throws the copy's error.
    void export_to(const Glib::RefPtr<Gio::File> &dest_file) const;
    // Exports the videos: to temporary files in place, else one video to a file and
    // several into a folder that the user chooses. Gives the ExporterUI that runs
    // the export, or nullptr (nothing to export, a single video, a cancelled chooser).
    static std::shared_ptr<ExporterUI> export_many(const std::vector<std::shared_ptr<Video>> &videos,
                                                   const std::function<void(Exporter &)> &done, bool export_in_place);

    // ---- Import ----

    // Stores the prepared row and makes its video (not yet in any collection).
    static ImportResult import_create(VideoImportParams &params, std::shared_ptr<Video> &video);
    // Removes a stored video's row after a later step of its import failed.
    static void import_failed(const std::shared_ptr<Video> &video);
    // Whether the catalogue holds a video of that checksum; a null one ends the program.
    static bool is_duplicate(const char *full_md5);

    // ---- The video unit ----

    // Starts GStreamer on a thread of its own, so that its registry is read while
    // the main thread does other work; init waits for it. Without a thread, init
    // starts it as before.
    static void begin_init();
    // Starts GStreamer (or waits for begin_init's start), loads every catalogue
    // row into video_global (trashed and offline ones into its tanks), reporting
    // (i, count) to the monitor, and compares the decoders with those of the last
    // run.
    static void init(const ProgressMonitor &monitor = nullptr);
    static void terminate();
    // Whether the installed decoders differ from those of the last saved run.
    static bool has_interpreter_state_changed();
    // The online and offline passes of the re-test are done; after both, the
    // decoders are remembered as tested.
    static void notify_normal_thumbs_regenerated();
    static void notify_offline_thumbs_regenerated();

protected:
    explicit Video(const VideoRow &row);

private:
    // Stores the row's new flag word and announces it.
    uint64_t change_flags(uint64_t flags, const std::shared_ptr<Alteration> &additional_alteration);

    VideoRow row_;
    mutable std::recursive_mutex mutex_;
    mutable std::string basename_path_;
    mutable std::string basename_;
};

class VideoSourceCollection : public MediaSourceCollection {
public:
    static std::shared_ptr<VideoSourceCollection> create();
    ~VideoSourceCollection() override;

    // True exactly for videos.
    bool holds_type_of_source(const DataSource &source) const override;
    std::shared_ptr<MediaSourceHoldingTank> create_trashcan() override;
    std::shared_ptr<MediaSourceHoldingTank> create_offline_bin() override;
    std::shared_ptr<MediaMonitor> create_media_monitor(const std::shared_ptr<Workers> &workers,
                                                       const Glib::RefPtr<Gio::Cancellable> &cancellable) override;
    std::string get_typename() const override { return "video"; }
    bool is_file_recognized(const Glib::RefPtr<Gio::File> &file) const override;
    std::shared_ptr<MediaSource> fetch_by_numeric_id(int64_t numeric_id) const override;
    std::vector<std::string> get_event_source_ids(EventID event_id) const override;
    std::shared_ptr<TransactionController> get_transaction_controller() override;

    // The video of the collection itself with that id, or nullptr.
    std::shared_ptr<Video> fetch(VideoID video_id) const;
    // The video whose master file is file, looked for in the collection, then the
    // trash can, then the offline bin; nullptr (and ONLINE) when there is none.
    std::shared_ptr<Video> get_state_by_file(const Glib::RefPtr<Gio::File> &file,
                                             VideoSourceCollectionState &state) const;
    // Appends every video of the collection and of the offline bin (never the trash
    // can) whose size and modification time are those of the information.
    void fetch_by_matching_backing(const Glib::RefPtr<Gio::FileInfo> &info, MediaSourceList &matching_master) const;

    static int64_t get_video_key(const DataSource &source);
    static bool is_video_trashed(const DataSource &source);
    static bool is_video_offline(const DataSource &source);

private:
    VideoSourceCollection();

    std::shared_ptr<TransactionController> transaction_controller_;
};
