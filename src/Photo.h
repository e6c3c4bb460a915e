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
#pragma once

#include <gdk/gdk.h>
#include <gdkmm/pixbuf.h>
#include <giomm/file.h>
#include <giomm/fileinfo.h>
#include <sigc++/sigc++.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Box.h"
#include "Dimensions.h"
#include "MediaInterfaces.h"
#include "core/SourceTypes.h"
#include "db/PhotoTable.h"

class Alteration;
class DetectedPhotoInformation;
class PhotoFileReader;
class PhotoMetadata;
class PixelTransformation;
class PixelTransformationBundle;
class PixelTransformer;
struct ExportFormatParameters;
struct RedeyeInstance;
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
    // and applying that reimport.
    std::shared_ptr<PhotoMetadata> get_master_metadata() const;
    std::shared_ptr<PhotoMetadata> get_editable_metadata() const;
    bool persist_master_metadata(PhotoMetadata &metadata, std::shared_ptr<PhotoReimportMasterState> &state);
    bool persist_editable_metadata(PhotoMetadata &metadata, std::shared_ptr<PhotoReimportEditableState> &state);
    void finish_update_master_metadata(const std::shared_ptr<PhotoReimportMasterState> &state);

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
    explicit Photo(const PhotoRow &row);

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

    mutable std::recursive_mutex row_lock_;
    PhotoRow row_;

private:
    struct RenderInputs;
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
    // Writes metadata changed by edit() into the source file, blacklisted while it
    // is written; false when the source's format takes no metadata (with the warning).
    bool write_source_metadata(const char *reason, const std::function<void(PhotoMetadata &)> &edit);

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
    std::shared_ptr<PhotoFileReader> master_reader_;
    std::shared_ptr<PhotoFileReader> mimic_reader_;
    std::shared_ptr<PhotoFileReader> editable_reader_;

    std::unique_ptr<Signals> signals_;
};
