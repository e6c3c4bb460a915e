// The photos of direct mode: every supported image file of the folder that holds
// the file named on the command line becomes a DirectPhoto over a row of the
// in-memory catalogue. DirectPhotoSourceCollection (direct_photo_global) makes
// them, discovers the folder's other files once and adds them in batches of at
// most 500; DirectViewCollection orders them by their file names as collated for
// display, so that the page steps through the folder in that order.
#pragma once

#include <giomm/file.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "BatchImport.h"
#include "MediaDataRepresentation.h"
#include "Photo.h"
#include "core/DataView.h"
#include "core/DatabaseSourceCollection.h"
#include "core/ViewCollection.h"
#include "core/ViewFilter.h"

class DirectoryMonitor;

class DirectPhoto : public Photo {
public:
    // A photo over the row (its id set by the catalogue).
    static std::shared_ptr<DirectPhoto> create(PhotoRow row);
    ~DirectPhoto() override;

    // Makes direct_photo_global for the file (its folder's discovery starts) and
    // adds the file's own photo to it.
    static void init(const Glib::RefPtr<Gio::File> &initial_file);
    static void terminate();
    // Reads the master in once, the first time the photo is about to be shown:
    // SUCCESS, or DATABASE_ERROR (with a warning) when it could not be read.
    static ImportResult demand_load(DirectPhoto &photo);
    bool is_loaded() const { return loaded_; }

    // Drops the cached preview.
    void notify_altered(const std::shared_ptr<Alteration> &alteration) override;
    // The first embedded preview, turned by the photo's orientation; none when the
    // file embeds none. Decoding errors are thrown.
    Glib::RefPtr<Gdk::Pixbuf> get_thumbnail(int scale) override;
    // The embedded preview, else the image decoded at the first scaling asked
    // for; kept, and scaled to each request.
    Glib::RefPtr<Gdk::Pixbuf> get_preview_pixbuf(const Scaling &scaling) override;
    bool is_trashed() const override { return false; }
    void trash() override {}
    void untrash() override {}
    bool is_offline() const override { return false; }
    void mark_offline() override {}
    void mark_online() override {}
    void apply_user_metadata_for_reimport(const std::shared_ptr<PhotoMetadata> &) override {}
    bool has_user_generated_metadata() override { return false; }
    void set_user_metadata_for_export(PhotoMetadata &) override {}

protected:
    explicit DirectPhoto(PhotoRow row);

private:
    friend class DirectPhotoSourceCollection;
    // A new photo for the file, its row in the catalogue; not yet a member.
    static std::shared_ptr<DirectPhoto> internal_import(const Glib::RefPtr<Gio::File> &file);

    // Read on the page's fetch threads too.
    std::mutex preview_mutex_;
    Glib::RefPtr<Gdk::Pixbuf> preview_;
    bool loaded_ = false;
};

class DirectPhotoSourceCollection : public DatabaseSourceCollection {
public:
    // The collection, with the discovery of the file's folder started.
    static std::shared_ptr<DirectPhotoSourceCollection> create(const Glib::RefPtr<Gio::File> &initial_file);
    ~DirectPhotoSourceCollection() override;

    // The key of a photo: its id.
    static int64_t get_direct_key(const DataSource &source);

    bool holds_type_of_source(const DataSource &source) const override;
    // The file map follows the members.
    void notify_items_added(const DataObjectList &added) override;
    void notify_items_removed(const DataObjectList &removed) override;

    // The photo of the file: the member that has it (reimported first when asked,
    // the error text, if any, given back), else a new photo that is not yet a
    // member.
    std::optional<std::string> fetch(const Glib::RefPtr<Gio::File> &file, std::shared_ptr<DirectPhoto> &photo,
                                     bool reimport);
    // Reads the photo's file again; errors are dropped.
    void reimport_photo(const std::shared_ptr<DirectPhoto> &photo);
    // The member that has the file, or none.
    std::shared_ptr<DirectPhoto> get_file_source(const Glib::RefPtr<Gio::File> &file) const;
    bool has_source_for_file(const Glib::RefPtr<Gio::File> &file) const { return has_file(file); }
    bool has_file(const Glib::RefPtr<Gio::File> &file) const;
    bool has_file_source(const Glib::RefPtr<Gio::File> &file) const { return has_file(file); }

    // Photos are added in batches of at most this many.
    static constexpr size_t DISCOVERED_BATCH = 500;

protected:
    DirectPhotoSourceCollection();

private:
    void on_file_discovered(const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::FileInfo> &info);
    void flush_prepared_photos();

    DataObjectList prepared_photos_;
    std::unordered_map<Glib::RefPtr<Gio::File>, std::shared_ptr<DirectPhoto>, FileHash, FileEqual> file_map_;
    std::shared_ptr<DirectoryMonitor> monitor_;
    // Cut when the collection goes: a listing under way can still report after
    // the monitor was closed.
    std::vector<sigc::connection> monitor_connections_;
};

// The one collection of direct mode, made by DirectPhoto::init() and never
// destroyed: the window that holds its photos goes after the units have stopped.
extern std::shared_ptr<DirectPhotoSourceCollection> &direct_photo_global;

// The view of a direct photo: the photo's file as it was when the view was made,
// and the collation key of its name, computed when first asked for.
class DirectView : public DataView {
public:
    static std::shared_ptr<DirectView> create(const std::shared_ptr<DirectPhoto> &photo);

    const Glib::RefPtr<Gio::File> &get_file() const { return file_; }
    std::string get_collate_key();
    // The key of a file's base name, collated for display (runs of digits by value).
    static std::string collate_key_for(const Glib::RefPtr<Gio::File> &file);

protected:
    explicit DirectView(const std::shared_ptr<DirectPhoto> &photo);

private:
    Glib::RefPtr<Gio::File> file_;
    std::optional<std::string> collate_key_;
};

class DirectViewCollectionDirectViewManager : public ViewManager {
public:
    std::shared_ptr<DataView> create_view(const std::shared_ptr<DataSource> &source) override;
};

// The photos of direct_photo_global in file-name order.
class DirectViewCollection : public ViewCollection {
public:
    static std::shared_ptr<DirectViewCollection> create();
    ~DirectViewCollection() override;

    // The byte-wise order of two views' collation keys (negative, 0, positive).
    static int64_t compare(const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b);

protected:
    DirectViewCollection();

private:
    std::shared_ptr<ViewCollectionMonitor> monitor_;
};
