// The photos and videos found on a camera while its import page shows them: one
// source per camera file, kept in a source collection of the page; the grid item
// that shows the camera's preview image; and the counters that tell the filter bar
// how many photos, videos and RAW files a camera page holds.
#pragma once

#include <gdkmm/pixbuf.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "MediaPage.h"
#include "camera/GPhoto.h"
#include "core/Indexable.h"
#include "core/SourceCollection.h"
#include "core/ThumbnailSource.h"
#include "core/Tracker.h"
#include "photos/PhotoFileFormat.h"

class PhotoMetadata;
class ViewCollection;

class ImportSource : public ThumbnailSource, public Indexable {
public:
    const std::string &get_camera_name() const { return camera_name_; }
    const GCamera &get_camera() const { return camera_; }
    int32_t get_fsid() const { return fsid_; }
    const std::string &get_folder() const { return folder_; }
    const std::string &get_filename() const { return filename_; }
    uint64_t get_filesize() const { return filesize_; }
    int64_t get_modification_time() const { return modification_time_; }
    Glib::RefPtr<Gdk::Pixbuf> get_preview() const;
    void set_preview(const Glib::RefPtr<Gdk::Pixbuf> &preview);

    // The folder as the library addresses it; nullopt for a folder over 255 bytes.
    std::optional<std::string> get_fulldir() const;
    // The modification time; photos take their metadata's exposure time first.
    virtual int64_t get_exposure_time() const;

    // "%s %s/%s": camera name, folder, file name.
    std::string to_string() const override;
    std::optional<std::string> get_indexable_keywords() const override { return keywords_; }
    int64_t get_instance_id() const override { return get_object_id(); }
    // Null without a preview; the preview itself below scale 1; else scaled so
    // that its larger side is scale.
    Glib::RefPtr<Gdk::Pixbuf> get_thumbnail(int scale) override;
    Glib::RefPtr<Gdk::Pixbuf> create_thumbnail(int scale) override;
    // Deletes the file on the camera, then runs the base operation.
    bool internal_delete_backing() override;

protected:
    ImportSource(std::string camera_name, GCamera camera, int32_t fsid, std::string folder, std::string filename,
                 uint64_t filesize, int64_t modification_time);

private:
    std::string camera_name_;
    GCamera camera_;
    int32_t fsid_;
    std::string folder_;
    std::string filename_;
    uint64_t filesize_;
    int64_t modification_time_;
    std::optional<std::string> keywords_;
    mutable std::mutex preview_mutex_;
    Glib::RefPtr<Gdk::Pixbuf> preview_;
};

class PhotoImportSource : public ImportSource {
public:
    static std::shared_ptr<PhotoImportSource> create(const std::string &camera_name, const GCamera &camera,
                                                     int32_t fsid, const std::string &folder,
                                                     const std::string &filename, uint64_t filesize,
                                                     int64_t modification_time, PhotoFileFormat file_format);

    PhotoFileFormat get_file_format() const { return file_format_; }
    std::optional<std::string> get_preview_md5() const;
    std::shared_ptr<PhotoMetadata> get_metadata() const;
    // The metadata's title; nullopt without metadata.
    std::optional<std::string> get_title() const;
    void update(const Glib::RefPtr<Gdk::Pixbuf> &preview, const std::optional<std::string> &preview_md5,
                const std::shared_ptr<PhotoMetadata> &metadata);

    // The title when not empty, else the file name.
    std::string get_name() const override;
    std::string get_typename() const override { return "photoimport"; }
    PhotoFileFormat get_preferred_thumbnail_format() const override;
    int64_t get_exposure_time() const override;

private:
    using ImportSource::ImportSource;
    PhotoFileFormat file_format_ = PhotoFileFormat::UNKNOWN;
    std::optional<std::string> preview_md5_;
    std::shared_ptr<PhotoMetadata> metadata_;
    // The metadata's exposure time, read once when the metadata comes: the page's
    // view sorts by it, asking at every comparison.
    std::optional<int64_t> metadata_exposure_time_;
};

class VideoImportSource : public ImportSource {
public:
    static std::shared_ptr<VideoImportSource> create(const std::string &camera_name, const GCamera &camera,
                                                     int32_t fsid, const std::string &folder,
                                                     const std::string &filename, uint64_t filesize,
                                                     int64_t modification_time);

    // A null preview becomes the badge of videos that cannot be interpreted.
    void update(const Glib::RefPtr<Gdk::Pixbuf> &preview);

    std::string get_name() const override { return get_filename(); }
    std::string get_typename() const override { return "videoimport"; }
    PhotoFileFormat get_preferred_thumbnail_format() const override;

private:
    using ImportSource::ImportSource;
};

class ImportSourceCollection : public SourceCollection {
public:
    static std::shared_ptr<ImportSourceCollection> create(const std::string &name);
    bool holds_type_of_source(const DataSource &source) const override;

private:
    explicit ImportSourceCollection(const std::string &name) : SourceCollection(name) {}
};

// The grid item of one camera file: the camera's preview at most 128 pixels on its
// larger side, turned as the photo's metadata says, or a placeholder.
class ImportPreview : public MediaSourceItem {
public:
    static std::shared_ptr<ImportPreview> create(const std::shared_ptr<ImportSource> &source);

    std::shared_ptr<ImportSource> get_import_source() const;
    // A photo whose preview checksum matches the thumbnail checksum of a library
    // photo of the same format that is not in the trash. Videos never are.
    bool is_already_imported() const;

    // The image shown without a preview (made once per process).
    static Glib::RefPtr<Gdk::Pixbuf> get_placeholder();

private:
    using MediaSourceItem::MediaSourceItem;
};

class CameraAccumulator : public CoreTrackerAccumulator {
public:
    static std::shared_ptr<CameraAccumulator> create() { return std::make_shared<CameraAccumulator>(); }

    bool include(const std::shared_ptr<DataObject> &object) override;
    bool uninclude(const std::shared_ptr<DataObject> &object) override;
    bool altered(const std::shared_ptr<DataObject> &, const std::shared_ptr<Alteration> &) override { return false; }

    int get_total() const { return total_; }
    int get_photos() const { return photos_; }
    int get_videos() const { return videos_; }
    int get_raw() const { return raw_; }
    // "%d total/%d photos/%d videos/%d raw"
    std::string to_string() const;

    // Announces the counter ("total", "photos", "videos", "raw") that took a new value.
    sigc::signal<void(const char *)> &signal_notify() { return notify_; }

private:
    bool count(const std::shared_ptr<DataObject> &object, int delta);
    void set(int &counter, int value, const char *name);

    int total_ = 0;
    int photos_ = 0;
    int videos_ = 0;
    int raw_ = 0;
    sigc::signal<void(const char *)> notify_;
};

class CameraViewTracker : public CoreViewTracker {
public:
    static std::shared_ptr<CameraViewTracker> create(const std::shared_ptr<ViewCollection> &collection);

    const std::shared_ptr<CameraAccumulator> &get_all() const { return all_; }
    const std::shared_ptr<CameraAccumulator> &get_visible() const { return visible_; }
    const std::shared_ptr<CameraAccumulator> &get_selected() const { return selected_; }

protected:
    explicit CameraViewTracker(const std::shared_ptr<ViewCollection> &collection);

private:
    std::shared_ptr<CameraAccumulator> all_ = CameraAccumulator::create();
    std::shared_ptr<CameraAccumulator> visible_ = CameraAccumulator::create();
    std::shared_ptr<CameraAccumulator> selected_ = CameraAccumulator::create();
};
