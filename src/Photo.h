// Still images of the library: the photo object over its catalogue row and the
// files behind it.
//
// A photo has up to three files: the master (the imported file), the editable (a
// copy an outside editor works on) and the mimic (a substitute JPEG for a master
// that cannot be shown directly). The source is the editable when there is one,
// else the master: its metadata is read and written. The baseline is the
// editable, else the mimic, else the master: its pixels are rendered.
//
// Edits are data in the row: the orientation, and the groups "crop", "redeye"
// and "adjustments" in raw coordinates of the backing file. Renderings apply
// red-eye, crop, colour adjustments and orientation, in that order.
//
// Photos are read on worker threads and changed on the main thread. The row lock
// guards the row, the editable state, the edit caches and the file title; the
// readers lock guards the three readers; when both are needed the row lock comes
// first. Alterations and signals go out after both are released.
//
// Files become photos in two steps: a worker prepares a file into a catalogue row
// (PhotoImportParams), and the main thread turns the row into a LibraryPhoto. The
// library's photos live in library_photo_global, a LibraryPhotoSourceCollection
// with its trash can and offline bin, built from the catalogue at start-up.
#pragma once

#include <gdk/gdk.h>
#include <gdkmm/pixbuf.h>
#include <giomm/file.h>
#include <giomm/fileinfo.h>
#include <giomm/filemonitor.h>
#include <sigc++/sigc++.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Box.h"
#include "Dimensions.h"
#include "MediaDataRepresentation.h"
#include "MediaInterfaces.h"
#include "core/SourceTypes.h"
#include "core/Util.h"
#include "db/PhotoTable.h"
#include "util/SizeGroups.h"

class Alteration;
class DetectedPhotoInformation;
class LibraryPhotoSourceCollection;
class MimicManager;
class OneShotScheduler;
class PhotoFileReader;
class PhotoMetadata;
class PixelTransformation;
class PixelTransformationBundle;
class PixelTransformer;
class Thumbnails;
struct ExportFormatParameters;
struct RedeyeInstance;
enum class ImportResult : int32_t;
enum class JpegQuality : int32_t;
enum class PixelTransformationType;
enum class PhotoFileSnifferOptions : int32_t;
enum class Rotation : int32_t;

// Which file a rendering reads.
enum class BackingFetchMode : int32_t { SOURCE = 0, BASELINE = 1, MASTER = 2 };

namespace backing_fetch_mode {
// "source", "baseline", "master"; "unknown" for any other value.
const char *get_nick(BackingFetchMode mode);
} // namespace backing_fetch_mode

// The stored edits a rendering leaves out, as bits.
enum class PhotoException : int32_t { NONE = 0, ORIENTATION = 1, CROP = 2, REDEYE = 4, ADJUST = 8, ALL = -1 };

inline PhotoException operator|(PhotoException a, PhotoException b) {
    return static_cast<PhotoException>(static_cast<int32_t>(a) | static_cast<int32_t>(b));
}
inline PhotoException operator&(PhotoException a, PhotoException b) {
    return static_cast<PhotoException>(static_cast<int32_t>(a) & static_cast<int32_t>(b));
}

namespace photo_exception {
// Whether the exceptions leave the edit out, or let it in.
inline bool prohibits(PhotoException self, PhotoException exception) {
    return (static_cast<int32_t>(self) & static_cast<int32_t>(exception)) != 0;
}
inline bool allows(PhotoException self, PhotoException exception) {
    return !prohibits(self, exception);
}
} // namespace photo_exception

// A snapshot of one photo's orientation and edits, taken and restored by the undo
// of photo commands. It breaks, once and for good, when the photo's baseline
// image is replaced: its pixels no longer match what the snapshot describes.
class PhotoTransformationState {
public:
    virtual ~PhotoTransformationState();
    PhotoTransformationState(const PhotoTransformationState &) = delete;
    PhotoTransformationState &operator=(const PhotoTransformationState &) = delete;

    bool is_broken() const { return broken_; }
    // The handlers run first, then the state counts as broken.
    sigc::signal<void()> &signal_broken() { return broken_signal_; }

protected:
    PhotoTransformationState() = default;
    void emit_broken();

private:
    bool broken_ = false;
    sigc::signal<void()> broken_signal_;
};

// What a prepared reimport of the master will change; callers only carry it from
// the prepare call to the finish call.
class PhotoReimportMasterState {
public:
    virtual ~PhotoReimportMasterState();

protected:
    PhotoReimportMasterState() = default;
};

// The same for the editable file.
class PhotoReimportEditableState {
public:
    virtual ~PhotoReimportEditableState();

protected:
    PhotoReimportEditableState() = default;
};

// One file carried through its preparation for import: what the caller knows of
// it, and the catalogue row and keywords the preparation finds.
class PhotoImportParams {
public:
    // file and a valid import run are required (a critical message and nullptr
    // otherwise). The checksums are those the caller already computed.
    static std::shared_ptr<PhotoImportParams>
    create(const Glib::RefPtr<Gio::File> &file, ImportID import_id, PhotoFileSnifferOptions sniffer_options,
           const std::optional<std::string> &exif_md5, const std::optional<std::string> &thumbnail_md5,
           const std::optional<std::string> &full_md5, const std::shared_ptr<Thumbnails> &thumbnails = nullptr);
    // For a file that is only shown: no checksums computed, none given, no thumbnails.
    static std::shared_ptr<PhotoImportParams> create_placeholder(const Glib::RefPtr<Gio::File> &file,
                                                                 ImportID import_id);

    Glib::RefPtr<Gio::File> file;
    ImportID import_id;
    // The preparation may add NO_MD5.
    PhotoFileSnifferOptions sniffer_options;
    std::optional<std::string> exif_md5;
    std::optional<std::string> thumbnail_md5;
    std::optional<std::string> full_md5;
    // Receives the thumbnails; none makes none.
    std::shared_ptr<Thumbnails> thumbnails;
    // Complete only after a successful preparation.
    PhotoRow row;
    // The keywords of the file's metadata, in the metadata's order.
    std::optional<std::vector<std::string>> keywords;
    // The file's metadata as the caller read it from this file already, taken by
    // the preparation instead of reading it again; none to read it.
    std::shared_ptr<PhotoMetadata> metadata_read;

private:
    PhotoImportParams() = default;
};

class Photo : public PhotoSource, public Dateable {
public:
    using MetadataSignal = sigc::signal<void(const std::shared_ptr<PhotoMetadata> &)>;
    using EditableReplacedSignal = sigc::signal<void(const Glib::RefPtr<Gio::File> &, const Glib::RefPtr<Gio::File> &)>;
    using EditableFileMap = std::unordered_map<std::shared_ptr<Photo>, Glib::RefPtr<Gio::File>>;
    using EditableInfoMap = std::unordered_map<std::shared_ptr<Photo>, Glib::RefPtr<Gio::FileInfo>>;

    static constexpr uint64_t FLAG_TRASHED = 0x4;
    static constexpr uint64_t FLAG_OFFLINE = 0x8;
    static constexpr uint64_t FLAG_FLAGGED = 0x10;

    // The pixel tolerance in each direction between a produced image and the size
    // asked for.
    static constexpr int SCALING_FUDGE = 64;

    ~Photo() override;

    // ---- Import preparation (worker threads, except the duplicate tests) ----

    // A name a supported format knows, or one of the image extensions this system
    // recognises even where no format reads them (camera RAW among them).
    static bool is_file_image(const Glib::RefPtr<Gio::File> &file);
    // Reads the file's information, format, metadata, checksums and pixel layout
    // into the record's row and keywords, and renders the thumbnails it asks for.
    // Touches no photo, collection or table. Anything but SUCCESS leaves the row
    // incomplete.
    static ImportResult prepare_for_import(PhotoImportParams &params);
    // The row of a file that is only shown; the file is not opened.
    static void create_pre_import(PhotoImportParams &params);
    // Whether the catalogue holds a photo with either checksum (at least one is
    // required), of the format unless it is UNKNOWN.
    static bool is_duplicate(const std::optional<std::string> &thumbnail_md5, const std::optional<std::string> &md5,
                             PhotoFileFormat file_format);
    static std::vector<PhotoID> get_duplicate_ids(const std::optional<std::string> &thumbnail_md5,
                                                  const std::optional<std::string> &md5, PhotoFileFormat file_format);

    // ---- Identity and the data model ----

    // "[id] master path", with " (baseline path)" when the master is not the baseline.
    std::string to_string() const override;
    std::string get_typename() const override { return "thumb"; }
    int64_t get_instance_id() const override { return get_photo_id().id; }
    // "thumb" and the id as 16 lower-case hexadecimal digits.
    std::string get_source_id() const override;
    void commit_backlinks(SourceCollection *collection, const std::optional<std::string> &text) override;
    // Two live photos with one valid id are a broken invariant that ends the program.
    bool equals(const std::shared_ptr<DataSource> &other) const override;

    PhotoID get_photo_id() const;
    // A photo's id as the key of the photo collection and its holding tanks.
    static int64_t get_photo_key(const DataSource &source);

    // ---- Media source ----

    Glib::RefPtr<Gdk::Pixbuf> create_thumbnail(int scale) override;
    PhotoFileFormat get_preferred_thumbnail_format() const override;
    // The names of the people in the photo.
    std::optional<std::string> get_additional_indexable_text() const override;
    bool set_event_id(EventID event_id) override;
    // The master file's base name.
    std::string get_basename() const override;
    // The source file.
    Glib::RefPtr<Gio::File> get_file() const override;
    Glib::RefPtr<Gio::File> get_master_file() const override;
    std::string get_master_filepath() const override;
    size_t hash_master_filepath() const override;
    int64_t get_master_filesize() const override;
    // Of the editable when there is one, else of the master.
    int64_t get_filesize() const override;
    int64_t get_timestamp() const override;
    std::vector<std::shared_ptr<BackingFileState>> get_backing_files_state() const override;
    std::optional<std::string> get_title() const override;
    // Cleaned, then stored when it differs; announces metadata:name.
    void set_title(const std::optional<std::string> &title) override;
    Rating get_rating() const override;
    // A valid rating other than the current one is stored; announces metadata:rating.
    void set_rating(Rating rating) override;
    // One up to FIVE (REJECTED goes to UNRATED); one down to REJECTED.
    void increase_rating() override;
    void decrease_rating() override;
    // The crop's size, else the original dimensions.
    Dimensions get_dimensions() const override;
    std::optional<std::string> get_master_md5() const override;
    EventID get_event_id() const override;
    int64_t get_exposure_time() const override;
    ImportID get_import_id() const override;
    // Written even when unchanged; announces metadata:exposure-time.
    void set_exposure_time(int64_t time) override;

    // The source file's metadata, or nullptr (with a warning) when it cannot be read.
    std::shared_ptr<PhotoMetadata> get_metadata() override;
    // The baseline with every edit.
    Glib::RefPtr<Gdk::Pixbuf> get_pixbuf(const Scaling &scaling) override;

    // ---- Files and readers ----

    std::shared_ptr<PhotoFileReader> get_master_reader() const;
    std::shared_ptr<PhotoFileReader> get_editable_reader() const;
    // The editable, else the mimic, else the master.
    std::shared_ptr<PhotoFileReader> get_baseline_reader() const;
    // The editable, else the master.
    std::shared_ptr<PhotoFileReader> get_source_reader() const;
    Glib::RefPtr<Gio::File> get_actual_file() const;
    Glib::RefPtr<Gio::File> get_source_file() const;
    Glib::RefPtr<Gio::File> get_editable_file() const;
    // Ignored under the option that forbids substitute images.
    void set_mimic_reader(const std::shared_ptr<PhotoFileReader> &mimic);
    // The master's format is shown through a substitute JPEG.
    bool would_use_mimic() const;

    bool is_mimicked() const;
    // The substitute file shown in place of the master, or none.
    Glib::RefPtr<Gio::File> get_mimic_file() const;
    bool has_editable() const;
    bool does_master_exist() const;
    bool does_editable_exist() const;
    bool is_master_baseline() const;
    bool is_master_source() const;
    bool is_editable_baseline() const;
    bool is_editable_source() const;

    BackingPhotoState get_master_photo_state() const;
    // None without an editable.
    std::optional<BackingPhotoState> get_editable_photo_state() const;
    // Probes a file on disk into a backing state. False (with a critical message)
    // when its information cannot be read or it is no longer an image of a
    // supported format; the interrogation's errors are thrown.
    bool query_backing_photo_state(const Glib::RefPtr<Gio::File> &file, PhotoFileSnifferOptions options,
                                   BackingPhotoState &state, std::shared_ptr<DetectedPhotoInformation> &detected) const;

    // ---- Formats ----

    // Of the current backing file.
    PhotoFileFormat get_file_format() const;
    PhotoFileFormat get_master_file_format() const;
    std::optional<PhotoFileFormat> get_editable_file_format() const;
    // Starts loading what get_master_file_format() and get_flags() read, for a walk
    // over many photos that asks them of each in turn.
    void prefetch_format_and_flags() const {
        __builtin_prefetch(&readers_lock_);
        __builtin_prefetch(&master_reader_made_);
        __builtin_prefetch(&row_lock_);
        __builtin_prefetch(&row_.master.file_format);
        __builtin_prefetch(&row_.flags);
    }
    // The row and the locks, which the collection's indexes and the tiles and views
    // made of a photo read first.
    void prefetch_state() const override {
        PhotoSource::prefetch_state();
        __builtin_prefetch(&readers_lock_);
        __builtin_prefetch(&row_lock_);
        const char *row = reinterpret_cast<const char *>(&row_);
        for (size_t at = 0; at < sizeof row_; at += 64)
            __builtin_prefetch(row + at);
        __builtin_prefetch(&editable_state_);
    }
    // The photo's format when it can be written with its metadata, else the
    // system's default format.
    PhotoFileFormat get_best_export_file_format() const;
    // The mode LAST, or any other unknown mode, ends the program.
    PhotoFileFormat get_export_format_for_parameters(const ExportFormatParameters &params) const;

    // ---- User data (flags, marks, text, import run) ----

    // Read without the row lock.
    EventID get_raw_event_id() const { return row_.event_id; }
    BackingPhotoID get_editable_id() const;
    int64_t get_editable_filesize() const;
    uint64_t get_flags() const;
    bool is_flag_set(uint64_t flag) const;
    bool is_master_metadata_dirty() const;
    std::optional<std::string> get_ocr_text() const;

    // Each gives the new word, also when the catalogue refused it; a change that is
    // stored announces metadata:flags with the additional alteration, if any.
    uint64_t replace_flags(uint64_t flags, const std::shared_ptr<Alteration> &additional = nullptr);
    uint64_t add_flags(uint64_t flags, const std::shared_ptr<Alteration> &additional = nullptr);
    uint64_t remove_flags(uint64_t flags, const std::shared_ptr<Alteration> &additional = nullptr);
    uint64_t add_remove_flags(uint64_t add, uint64_t remove, const std::shared_ptr<Alteration> &additional = nullptr);
    uint64_t toggle_flags(uint64_t flags, const std::shared_ptr<Alteration> &additional = nullptr);
    // In one catalogue transaction; either list may be absent. Throws the commit's
    // DatabaseError.
    static void add_remove_many_flags(const std::vector<std::shared_ptr<Photo>> *add, uint64_t flags_to_add,
                                      const std::shared_ptr<Alteration> &additional_add_alteration,
                                      const std::vector<std::shared_ptr<Photo>> *remove, uint64_t flags_to_remove,
                                      const std::shared_ptr<Alteration> &additional_remove_alteration);

    // Throws DatabaseError.
    void set_master_metadata_dirty(bool dirty);
    // An empty text counts as none; none also removes the photo's OCR lines.
    void set_ocr_text(const std::optional<std::string> &text);
    void set_import_id(ImportID import_id);

    // Write into the source file, then into the catalogue; a format that cannot
    // take metadata changes only the catalogue. The reader's and writer's errors
    // are thrown, and then nothing is changed.
    void set_title_persistent(const std::optional<std::string> &title);
    void set_exposure_time_persistent(int64_t time);

    // For the metadata writer: the files' metadata (the reader's errors are thrown;
    // none without an editable), writing it with the reimport prepared afterwards,
    // and applying that reimport. A written file that cannot be read back throws
    // after its state is given all the same, one that carries only the file's new
    // size and time (the checksums stay until a read gives new ones): applied, it
    // keeps the write from looking like a change made outside.
    std::shared_ptr<PhotoMetadata> get_master_metadata() const;
    std::shared_ptr<PhotoMetadata> get_editable_metadata() const;
    bool persist_master_metadata(PhotoMetadata &metadata, std::shared_ptr<PhotoReimportMasterState> &state);
    bool persist_editable_metadata(PhotoMetadata &metadata, std::shared_ptr<PhotoReimportEditableState> &state);
    void finish_update_master_metadata(const std::shared_ptr<PhotoReimportMasterState> &state);
    void finish_update_editable_metadata(const std::shared_ptr<PhotoReimportEditableState> &state);
    // For a metadata write that was cancelled once it had written: the catalogue
    // and the photo take only the written files' new size, time and checksums from
    // the prepared reimports (either may be absent), so that they stay true to the
    // files; titles, ratings, dates and edits stay as they are. A destroyed photo
    // is left alone.
    void record_written_files(const std::shared_ptr<PhotoReimportMasterState> &master,
                              const std::shared_ptr<PhotoReimportEditableState> &editable);

    virtual bool has_user_generated_metadata() = 0;
    // Writes the user's data into metadata that goes out with an exported file.
    virtual void set_user_metadata_for_export(PhotoMetadata &metadata) = 0;

    // ---- Stored edits ----

    Orientation get_orientation() const;
    // Of the current backing file.
    Orientation get_original_orientation() const;
    // False when unchanged or refused; announces image:orientation.
    bool set_orientation(Orientation orientation);
    virtual void rotate(Rotation rotation);

    bool has_transformations() const;
    bool has_crop() const;
    bool has_redeye_transformations() const;
    bool has_color_adjustments() const;
    // Edits, or a date or title that differs from the source file's metadata.
    bool has_alterations();
    // No edit groups, and the orientation or the date differs from the file's.
    bool only_metadata_changed();

    // In oriented coordinates; false and an empty box without a crop.
    bool get_crop(Box &crop) const;
    // In oriented coordinates of the uncropped photo; announces image:crop.
    void set_crop(const Box &crop);
    // One spot in the coordinates of the photo as shown; announces image:redeye.
    void add_redeye_instance(const RedeyeInstance &spot);
    std::shared_ptr<PixelTransformationBundle> get_color_adjustments() const;
    std::shared_ptr<PixelTransformer> get_pixel_transformer() const;
    std::shared_ptr<PixelTransformation> get_color_adjustment(PixelTransformationType type) const;
    // Identity adjustments remove the group; announces image:color-adjustments.
    void set_color_adjustments(const std::shared_ptr<PixelTransformationBundle> &adjustments);
    // Announces image:revert.
    void remove_all_transformations();
    // None, with a warning, when the baseline cannot be read.
    std::shared_ptr<PixelTransformationBundle> get_enhance_transformations();
    bool enhance();
    std::shared_ptr<PhotoTransformationState> save_transformation_state();
    // Announces image:transformation-state; false when the catalogue refused it.
    bool load_transformation_state(const std::shared_ptr<PhotoTransformationState> &state);

    // ---- Rendering ----

    Glib::RefPtr<Gdk::Pixbuf> get_pixbuf_with_options(const Scaling &scaling,
                                                      PhotoException exceptions = PhotoException::NONE,
                                                      BackingFetchMode fetch_mode = BackingFetchMode::BASELINE);
    // The master's pixels without edits, turned by its own orientation when asked.
    Glib::RefPtr<Gdk::Pixbuf> get_master_pixbuf(const Scaling &scaling, bool rotate = true);
    // Of the current backing file's stored pixels.
    Dimensions get_raw_dimensions() const;
    // The uncropped photo as shown.
    Dimensions get_original_dimensions() const;
    // The backing image turned by its own orientation only.
    Dimensions get_master_dimensions() const;
    // From the photo as shown at full size (oriented, cropped) to raw coordinates.
    GdkPoint unscaled_to_raw_point(const GdkPoint &point) const;
    GdkRectangle unscaled_to_raw_rect(const GdkRectangle &rect) const;

    // ---- Reimport and file moves ----

    // Probes the rewritten master and prepares its new row; nothing of the photo
    // changes. False (with a warning) when it cannot be reimported.
    bool prepare_for_reimport_master(std::shared_ptr<PhotoReimportMasterState> &state);
    // Throws DatabaseError before anything changes in memory.
    void finish_reimport_master(const std::shared_ptr<PhotoReimportMasterState> &state);
    bool prepare_for_reimport_editable(std::shared_ptr<PhotoReimportEditableState> &state);
    void set_master_file(const Glib::RefPtr<Gio::File> &file);
    void set_master_timestamp(const Glib::RefPtr<Gio::FileInfo> &info);
    void set_editable_file(const Glib::RefPtr<Gio::File> &file);
    // Throws DatabaseError.
    void update_editable_modification_time(const Glib::RefPtr<Gio::FileInfo> &info);
    // In one catalogue transaction; throws the commit's DatabaseError.
    static void set_many_editable_file(const EditableFileMap &map);
    // In one catalogue transaction, which a failure rolls back; throws the first
    // DatabaseError.
    static void update_many_editable_timestamps(const EditableInfoMap &map);

    // ---- Editable files and external editors ----

    // Hands the photo to the external photo editor: an editable beside the master
    // is written with every edit applied (when there is none yet, or it is missing,
    // or edits were made since), watched, and opened in the editor. The errors of
    // the export, the watch and the launch are thrown.
    void open_with_external_editor();
    // The master itself in the editor for its format; nothing is written or watched.
    void open_master_with_external_editor();
    // Runs the configured editor (the RAW editor for RAW files) on the file without
    // waiting for it; an empty setting does nothing. Launch errors are thrown.
    static void launch_editor(const Glib::RefPtr<Gio::File> &file, PhotoFileFormat format);
    // Back to the master: the editable goes to the desktop trash, the edits go;
    // announces image:revert.
    void revert_to_master();
    // Probes the editable again after an outside change; its edits go.
    void reimport_editable();
    // Applies an editable reimport prepared elsewhere; throws DatabaseError before
    // anything changes.
    void finish_reimport_editable(const std::shared_ptr<PhotoReimportEditableState> &state);
    // Moves the editable to the desktop trash and detaches it, keeping the edits;
    // false when the editable could not be trashed.
    bool internal_delete_backing() override;
    // Whether the editable file is watched for the editor's saves.
    bool is_editable_monitored() const;

    // ---- Export ----

    // Writes the photo into dest_file: the master as stored (direct_copy), a copy
    // of the backing file with fresh metadata (a JPEG unscaled, unedited or only
    // turned or redated), or a rendering with every edit in the format (the
    // system's default when the format cannot be written). The destination is
    // replaced only by a complete file; on failure it stays as it was. The errors
    // of copying, reading and writing are thrown.
    void export_to_file(const Glib::RefPtr<Gio::File> &dest_file, const Scaling &scaling, JpegQuality quality,
                        PhotoFileFormat export_format, bool direct_copy = false);
    // False when a copy of the file would do.
    bool is_export_required(const Scaling &scaling, PhotoFileFormat export_format);
    // The master's name with the extension of the format (without one: the
    // photo's format when it can be written, else the system's default).
    std::string get_export_basename(std::optional<PhotoFileFormat> export_format = std::nullopt) const;
    // The mode LAST, or any other unknown mode, ends the program.
    std::string get_export_basename_for_parameters(const ExportFormatParameters &params) const;

    // ---- Announcements ----

    virtual void notify_editable_replaced(const Glib::RefPtr<Gio::File> &old_file,
                                          const Glib::RefPtr<Gio::File> &new_file);
    virtual void notify_baseline_replaced();
    virtual void notify_master_reimported(const std::shared_ptr<PhotoMetadata> &metadata);
    virtual void notify_editable_reimported(const std::shared_ptr<PhotoMetadata> &metadata);
    virtual void notify_source_reimported(const std::shared_ptr<PhotoMetadata> &metadata);
    virtual void notify_baseline_reimported(const std::shared_ptr<PhotoMetadata> &metadata);
    // Takes over what the user keeps in the file's metadata after a reimport.
    virtual void apply_user_metadata_for_reimport(const std::shared_ptr<PhotoMetadata> &metadata) = 0;

    // Made on first use: most photos are never listened to.
    EditableReplacedSignal &signal_editable_replaced() { return signals().editable_replaced; }
    sigc::signal<void()> &signal_baseline_replaced() { return signals().baseline_replaced; }
    MetadataSignal &signal_master_reimported() { return signals().master_reimported; }
    MetadataSignal &signal_editable_reimported() { return signals().editable_reimported; }
    MetadataSignal &signal_baseline_reimported() { return signals().baseline_reimported; }
    MetadataSignal &signal_source_reimported() { return signals().source_reimported; }

protected:
    // A copy of the row (its edits shared: the photo never changes a collection of
    // edits in place). An editable whose record is gone is cleaned up.
    explicit Photo(PhotoRow row);

    // Removes every edit (and a changed orientation), announcing image:revert when
    // asked and something changed.
    void internal_remove_all_transformations(bool notify);
    // A copy of the group, or nullptr.
    std::shared_ptr<KeyValueMap> get_transformation(const std::string &name) const;
    // False when the catalogue refused it; the edits then stay as they were.
    bool set_transformation(const std::shared_ptr<KeyValueMap> &group);
    bool remove_transformation(const std::string &name);
    bool has_transformation(const std::string &name) const;

    // metadata:flags with the additional alteration.
    void notify_flags_altered(const std::shared_ptr<Alteration> &additional);
    // The master's size, and the editable's when the photo has one (then true),
    // read together.
    bool get_backing_filesizes(int64_t &master, int64_t &editable) const;
    // After the size of the master or of the editable changed without a change of
    // their pixels being announced (a metadata write): for the look-ups by size.
    virtual void backing_sizes_changed() {}

    mutable std::recursive_mutex row_lock_;
    PhotoRow row_;
    // hash_master_filepath's answer, under the row lock: worked out when first
    // asked (a large library's photos on the threads that load them) and again
    // after the master's path changes (forget_master_hash). Whether it is known
    // sits in the padding below, beside master_reader_made_.
    mutable size_t master_hash_ = 0;
    void forget_master_hash() { master_hash_known_ = false; }

private:
    struct RenderInputs;
    struct EditableWatch;
    struct Signals {
        EditableReplacedSignal editable_replaced;
        sigc::signal<void()> baseline_replaced;
        MetadataSignal master_reimported;
        MetadataSignal editable_reimported;
        MetadataSignal baseline_reimported;
        MetadataSignal source_reimported;
    };

    Signals &signals();
    // The part of the master's path after its last "/" (the whole path when there
    // is none): the name shown for the photo.
    std::string file_title() const;

    // Under the readers lock.
    const std::shared_ptr<PhotoFileReader> &master_reader() const;
    // The backing state the photo answers from: the editable's or the master's.
    const BackingPhotoState &backing_state() const { return *backing_state_; }
    uint64_t change_flags(uint64_t flags, const std::shared_ptr<Alteration> &additional);
    std::optional<Box> get_raw_crop() const;
    std::vector<RedeyeInstance> get_raw_redeye_instances() const;
    void create_adjustments_from_data() const;
    void drop_adjustment_caches() const;
    bool calculate_pixbuf_dimensions(const Scaling &scaling, PhotoException exceptions, Dimensions &scaled_image,
                                     Dimensions &scaled_to_viewport) const;
    std::shared_ptr<PhotoFileReader> get_reader(BackingFetchMode fetch_mode) const;
    Glib::RefPtr<Gdk::Pixbuf> read_backing(const std::shared_ptr<PhotoFileReader> &reader, bool is_scaled,
                                           const Dimensions &raw, const Dimensions &scaled_image) const;
    void file_exif_updated();
    // The new size, time and checksums of the master, or size and time of the
    // editable, into the catalogue and the row (the editable's failure is logged).
    // The master's answers whether the catalogue took them.
    bool store_master_attributes(int64_t filesize, int64_t timestamp, const std::optional<std::string> &md5,
                                 const std::optional<std::string> &exif_md5,
                                 const std::optional<std::string> &thumbnail_md5);
    void store_editable_attributes(const Glib::RefPtr<Gio::File> &file, int64_t timestamp, int64_t filesize);
    // The master's new size and time alone, its checksums kept; throws DatabaseError.
    void store_master_size_and_time(int64_t filesize, int64_t timestamp);
    // Writes metadata changed by edit() into the source file, blacklisted while it
    // is written; false when the source's format takes no metadata (with the warning).
    bool write_source_metadata(const char *reason, const std::function<void(PhotoMetadata &)> &edit);

    // A new, claimed file beside the master for the editable, and its format.
    Glib::RefPtr<Gio::File> generate_new_editable_file(PhotoFileFormat &format) const;
    void attach_editable(PhotoFileFormat format, const Glib::RefPtr<Gio::File> &file);
    void update_editable(bool only_attributes, const std::shared_ptr<PhotoFileReader> &new_reader);
    void update_editable_attributes();
    void detach_editable(bool delete_editable_file, bool remove_transformations);
    void start_monitoring_editable(const Glib::RefPtr<Gio::File> &file);
    void halt_monitoring_editable();
    void on_editable_file_changed(const Glib::RefPtr<Gio::File> &file, Gio::FileMonitorEvent event);
    void on_reimport_editable();
    void on_update_editable_attributes();
    void on_remove_editable();
    // The watch, made when the photo first gets an editable.
    EditableWatch &editable_watch();
    // Runs a delayed reaction of the watch, restarting its delay.
    void schedule_editable_reaction(std::shared_ptr<OneShotScheduler> EditableWatch::*scheduler, const char *name,
                                    unsigned msec, void (Photo::*reaction)());
    bool export_fullsized_backing(const Glib::RefPtr<Gio::File> &file);

    // Only while the photo has an editable.
    std::unique_ptr<BackingPhotoState> editable_state_;
    BackingPhotoState *backing_state_ = nullptr;
    // The colour adjustments built from the "adjustments" group and their
    // transformer, made when first needed.
    struct AdjustmentCache {
        std::shared_ptr<PixelTransformationBundle> adjustments;
        std::shared_ptr<PixelTransformer> transformer;
    };
    mutable std::unique_ptr<AdjustmentCache> cache_;

    mutable std::recursive_mutex readers_lock_;
    // Made on first use: most photos of a library are never read in a session.
    mutable std::shared_ptr<PhotoFileReader> master_reader_;
    mutable bool master_reader_made_ = false;
    // Under the row lock, not the readers lock: see master_hash_.
    mutable bool master_hash_known_ = false;
    std::shared_ptr<PhotoFileReader> mimic_reader_;
    std::shared_ptr<PhotoFileReader> editable_reader_;

    std::unique_ptr<Signals> signals_;
    std::unique_ptr<EditableWatch> editable_watch_;
};

// ---- The library's photos ----

// Where the library knows a file.
enum class LibraryPhotoSourceCollectionState : int32_t { ONLINE = 0, OFFLINE = 1, TRASH = 2, EDITABLE = 3 };

namespace library_photo_source_collection_state {
// "online", "offline", "trash", "editable"; "unknown" for any other value.
const char *get_nick(LibraryPhotoSourceCollectionState state);
} // namespace library_photo_source_collection_state

// A photo of the catalogue: it can be trashed, go offline and be flagged, keeps
// its thumbnails in the thumbnail cache, and carries the keywords its file had
// at import until they are taken over.
class LibraryPhoto : public Photo, public Flaggable, public Monitorable {
public:
    static constexpr uint64_t FLAG_LEGACY_REJECTED = 0x1;
    static constexpr uint64_t FLAG_LEGACY_FAVORITE = 0x2;

    // A photo over the row. A trashed or offline row gets its backlinks back, and
    // the legacy rejected and favourite marks become ratings (written and
    // announced as any rating).
    static std::shared_ptr<LibraryPhoto> create(PhotoRow row,
                                                std::optional<std::vector<std::string>> import_keywords = std::nullopt);
    ~LibraryPhoto() override;

    // Start-up: makes library_photo_global and library_photo_mimic_manager (in
    // place of any earlier ones) and sorts the catalogue's photos into the
    // collection, its trash can and its offline bin. Rows of RAW photos and of
    // formats this build has no driver for make no photo; the monitor hears every
    // row.
    static void init(const ProgressMonitor &monitor = nullptr);
    static void terminate();
    // How init shares a large catalogue's read among threads: at most `threads`
    // (1 reads on the main thread alone), each given at least
    // `min_rows_per_thread` ids. For tests, which load small catalogues the way a
    // large one loads.
    static void set_load_threads(int threads, int64_t min_rows_per_thread);
    // The sharing a start uses: a catalogue of 5,000 rows already reads on two
    // threads, since a small library's start would otherwise wait for one
    // thread's read alone.
    static constexpr int DEFAULT_LOAD_THREADS = 8;
    static constexpr int64_t DEFAULT_LOAD_MIN_ROWS_PER_THREAD = 2500;
    // How many threads the last init read on (1 for a read on the main thread).
    static int get_last_load_threads();
    // Inserts a prepared row and makes its photo; DATABASE_ERROR leaves none.
    static ImportResult import_create(PhotoImportParams &params, std::shared_ptr<LibraryPhoto> &photo);
    // Removes the row of a photo whose import failed afterwards.
    static void import_failed(const std::shared_ptr<LibraryPhoto> &photo);
    // Whether a photo of the collection itself that is not trashed has either checksum.
    static bool has_nontrash_duplicate(const std::optional<std::string> &thumbnail_md5,
                                       const std::optional<std::string> &md5, PhotoFileFormat file_format);
    static bool is_trashed_flags(uint64_t flags) { return internal_is_flag_set(flags, FLAG_TRASHED); }

    const std::vector<std::string> *get_import_keywords() const { return import_keywords_.get(); }
    void clear_import_keywords() { import_keywords_.reset(); }

    // A copy of the master (and of the editable) under new names beside them, in a
    // new row with the same data, added to library_photo_global. Copying, probing
    // and catalogue errors are thrown; files already copied stay.
    std::shared_ptr<LibraryPhoto> duplicate();

    // An alteration of the image regenerates the thumbnails once, at low idle priority.
    void notify_altered(const std::shared_ptr<Alteration> &alteration) override;
    // The editable and then the master go to the desktop trash.
    bool internal_delete_backing() override;
    // Drops the thumbnails and the catalogue row.
    void destroy() override;
    Glib::RefPtr<Gdk::Pixbuf> get_thumbnail(int scale) override;
    Glib::RefPtr<Gdk::Pixbuf> get_preview_pixbuf(const Scaling &scaling) override;
    bool is_trashed() const override { return is_flag_set(FLAG_TRASHED); }
    void trash() override { add_flags(FLAG_TRASHED); }
    void untrash() override { remove_flags(FLAG_TRASHED); }
    bool is_offline() const override { return is_flag_set(FLAG_OFFLINE); }
    void mark_offline() override { add_flags(FLAG_OFFLINE); }
    void mark_online() override { remove_flags(FLAG_OFFLINE); }
    bool is_flagged() const override { return is_flag_set(FLAG_FLAGGED); }
    void mark_flagged() override;
    void mark_unflagged() override;
    void set_master_file(const Glib::RefPtr<Gio::File> &file) override { Photo::set_master_file(file); }
    void set_master_timestamp(const Glib::RefPtr<Gio::FileInfo> &info) override { Photo::set_master_timestamp(info); }
    void notify_editable_replaced(const Glib::RefPtr<Gio::File> &old_file,
                                  const Glib::RefPtr<Gio::File> &new_file) override;
    void notify_master_reimported(const std::shared_ptr<PhotoMetadata> &metadata) override;
    void notify_editable_reimported(const std::shared_ptr<PhotoMetadata> &metadata) override;
    void notify_source_reimported(const std::shared_ptr<PhotoMetadata> &metadata) override;
    void notify_baseline_reimported(const std::shared_ptr<PhotoMetadata> &metadata) override;
    void apply_user_metadata_for_reimport(const std::shared_ptr<PhotoMetadata> &metadata) override;
    // Turns the stored thumbnails instead of rendering them again.
    void rotate(Rotation rotation) override;
    bool has_user_generated_metadata() override;
    void set_user_metadata_for_export(PhotoMetadata &metadata) override;

protected:
    LibraryPhoto(PhotoRow row, std::optional<std::vector<std::string>> import_keywords);
    // The collection's look-ups by size (or the offline bin's) take the new sizes.
    void backing_sizes_changed() override;

private:
    friend class LibraryPhotoSourceCollection;

    // The sizes a library collection indexes the photo under, in the collection
    // itself and in its offline bin (with the photo's place there).
    struct IndexedSizes {
        int64_t master = 0;
        int64_t editable = 0;
        int64_t ordinal = 0;
        // The entries' places in the index's list of their size.
        uint32_t master_place = 0;
        uint32_t editable_place = 0;
        bool has_editable = false;
        bool indexed = false;
    };

    // What create does after making the photo: the backlinks of a trashed or
    // offline row and the ratings of the legacy marks.
    void complete_creation();
    // The shared read of a large catalogue at init.
    struct LoadSlot;
    struct LoadRange;
    static std::vector<LoadRange> plan_load_ranges(std::string &filename, int &threads);
    static void load_ranges(const std::string &filename, std::vector<LoadRange> &ranges, std::atomic<size_t> &next);
    void regenerate_thumbnails();
    // Whether the master, or the editable, has the file's size and modification time.
    bool master_matches(GFileInfo *info) const;
    bool editable_matches(GFileInfo *info) const;
    // The collection the photo is a member of, when it is a library collection.
    LibraryPhotoSourceCollection *library_collection() const;
    // The library collection whose offline bin holds the photo, or null.
    LibraryPhotoSourceCollection *offline_collection() const;

    bool block_thumbnail_generation_ = false;
    // Made when an image change first needs it: most photos never change.
    std::shared_ptr<OneShotScheduler> thumbnail_scheduler_;
    std::unique_ptr<std::vector<std::string>> import_keywords_;
    IndexedSizes collection_sizes_;
    IndexedSizes offline_sizes_;
};

// Every library photo, with its trash can and offline bin, and the look-ups of
// files that the import and the library monitor need.
class LibraryPhotoSourceCollection : public MediaSourceCollection {
public:
    using ReimportedSignal =
        sigc::signal<void(const std::shared_ptr<LibraryPhoto> &, const std::shared_ptr<PhotoMetadata> &)>;
    using PhotoList = std::vector<std::shared_ptr<LibraryPhoto>>;

    static std::shared_ptr<LibraryPhotoSourceCollection> create();
    ~LibraryPhotoSourceCollection() override;

    virtual void notify_master_reimported(const std::shared_ptr<LibraryPhoto> &photo,
                                          const std::shared_ptr<PhotoMetadata> &metadata);
    virtual void notify_editable_reimported(const std::shared_ptr<LibraryPhoto> &photo,
                                            const std::shared_ptr<PhotoMetadata> &metadata);
    virtual void notify_source_reimported(const std::shared_ptr<LibraryPhoto> &photo,
                                          const std::shared_ptr<PhotoMetadata> &metadata);
    virtual void notify_baseline_reimported(const std::shared_ptr<LibraryPhoto> &photo,
                                            const std::shared_ptr<PhotoMetadata> &metadata);

    bool holds_type_of_source(const DataSource &source) const override;
    std::shared_ptr<MediaSourceHoldingTank> create_trashcan() override;
    std::shared_ptr<MediaSourceHoldingTank> create_offline_bin() override;
    // A PhotoMonitor over this collection's photos.
    std::shared_ptr<MediaMonitor> create_media_monitor(const std::shared_ptr<Workers> &workers,
                                                       const Glib::RefPtr<Gio::Cancellable> &cancellable) override;
    std::string get_typename() const override { return "thumb"; }
    bool is_file_recognized(const Glib::RefPtr<Gio::File> &file) const override;
    std::shared_ptr<MediaSource> fetch_by_numeric_id(int64_t numeric_id) const override;
    // "thumb" and a hexadecimal id; any other id is a broken invariant.
    std::shared_ptr<MediaSource> fetch_by_source_id(const std::string &source_id) const override;
    std::vector<std::string> get_event_source_ids(EventID event_id) const override;
    void postprocess_imported_media(const MediaSourceList &media) override;
    std::shared_ptr<TransactionController> get_transaction_controller() override;

    // The photo of the collection itself with the id, or nullptr.
    std::shared_ptr<LibraryPhoto> fetch(PhotoID photo_id) const;
    std::shared_ptr<LibraryPhoto> fetch_by_editable_file(const Glib::RefPtr<Gio::File> &file) const;
    std::shared_ptr<LibraryPhoto> get_trashed_by_file(const Glib::RefPtr<Gio::File> &file) const;
    std::shared_ptr<LibraryPhoto> get_offline_by_file(const Glib::RefPtr<Gio::File> &file) const;
    std::shared_ptr<LibraryPhoto> get_trashed_by_md5(const std::string &md5) const;
    std::shared_ptr<LibraryPhoto> get_offline_by_md5(const std::string &md5) const;
    int get_offline_count() const;
    // Appends the photos of the collection and of the offline bin (never of the
    // trash can) whose master, or editable, has the file's size and modification
    // time: the collection's in size order, then the offline bin's in its order.
    void fetch_by_matching_backing(const Glib::RefPtr<Gio::FileInfo> &info, PhotoList &matches_master,
                                   PhotoList &matches_editable) const;
    // The photo that knows the file and where: a master of the collection, an
    // editable of the collection, a master in the trash can, a master in the
    // offline bin, in that order; nullptr (ONLINE) when none does.
    std::shared_ptr<LibraryPhoto> get_state_by_file(const Glib::RefPtr<Gio::File> &file,
                                                    LibraryPhotoSourceCollectionState &state) const;

    ReimportedSignal &signal_master_reimported() { return master_reimported_; }
    ReimportedSignal &signal_editable_reimported() { return editable_reimported_; }
    ReimportedSignal &signal_baseline_reimported() { return baseline_reimported_; }
    ReimportedSignal &signal_source_reimported() { return source_reimported_; }

    // From a member photo: its editable moved from old_file to new_file.
    void internal_editable_replaced(const LibraryPhoto &photo, const Glib::RefPtr<Gio::File> &old_file,
                                    const Glib::RefPtr<Gio::File> &new_file);
    // From a photo held in the offline bin whose master or editable changed.
    void internal_offline_photo_altered(LibraryPhoto &photo);
    // From a member photo whose master or editable now has another size, without
    // a change of pixels: it is indexed under its new sizes.
    void internal_backing_sizes_changed(LibraryPhoto &photo);

protected:
    LibraryPhotoSourceCollection();
    // Keep the editable-file map and the size index.
    void index_media(MediaSource &media) override;
    void unindex_media(MediaSource &media) override;
    // Keeps the size index after the connected handlers, before photos move to the
    // trash can and the offline bin.
    void on_items_altered(const AlterationMap &items) override;

private:
    // Where a photo's entries stand in the size indexes: under its master's size
    // or its editable's, in the collection itself or in the offline bin.
    struct CollectionPlace {
        uint32_t &operator()(LibraryPhoto &photo, int64_t size) const;
    };
    struct OfflinePlace {
        uint32_t &operator()(LibraryPhoto &photo, int64_t size) const;
    };

    void index_sizes(LibraryPhoto &photo);
    void unindex_sizes(LibraryPhoto &photo);
    void index_offline(LibraryPhoto &photo);
    void unindex_offline(LibraryPhoto &photo);
    void on_offline_contents_altered(const DataObjectList *added, const DataObjectList *removed);

    std::shared_ptr<TransactionController> controller_;
    std::unordered_map<std::string, LibraryPhoto *> editable_files_;
    // The photos by size, each size's in the order they were indexed.
    SizeGroups<LibraryPhoto, CollectionPlace> size_index_;
    // The offline bin by size (each photo knows its place in the bin).
    SizeGroups<LibraryPhoto, OfflinePlace> offline_size_index_;

    ReimportedSignal master_reimported_;
    ReimportedSignal editable_reimported_;
    ReimportedSignal baseline_reimported_;
    ReimportedSignal source_reimported_;
};

// The library's photos and the manager of their substitute files, made by
// LibraryPhoto::init() and kept until the process ends.
extern std::shared_ptr<LibraryPhotoSourceCollection> &library_photo_global;
extern std::shared_ptr<MimicManager> &library_photo_mimic_manager;
