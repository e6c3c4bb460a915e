// Media for tests and benchmarks. StubMedia gives neutral answers to every
// operation of a media source, for media that care about a few of them (their
// file, their id): derive from StubMedia<MediaSource> (or StubPhoto<Photo>) and
// override what matters. mediatest::TestMedia and TestMediaCollection behave as
// the library's media and their collections do, over real files.
#pragma once

#include <gdkmm/pixbuf.h>
#include <giomm/file.h>
#include <giomm/fileinfo.h>
#include <glib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dimensions.h"
#include "MediaDataRepresentation.h"
#include "MediaInterfaces.h"
#include "Rating.h"
#include "core/Alteration.h"
#include "photos/PhotoFileFormat.h"
#include "util/String.h"

class PhotoMetadata;

template <typename Base> class StubMedia : public Base {
public:
    using Base::Base;

    Glib::RefPtr<Gdk::Pixbuf> get_thumbnail(int) override { return {}; }
    Glib::RefPtr<Gdk::Pixbuf> create_thumbnail(int) override { return {}; }
    PhotoFileFormat get_preferred_thumbnail_format() const override { return PhotoFileFormat::JFIF; }

    bool set_event_id(EventID) override { return false; }
    Glib::RefPtr<Gio::File> get_master_file() const override { return this->get_file(); }
    int64_t get_master_filesize() const override { return 0; }
    int64_t get_filesize() const override { return 0; }
    int64_t get_timestamp() const override { return 0; }
    std::vector<std::shared_ptr<BackingFileState>> get_backing_files_state() const override { return {}; }
    std::optional<std::string> get_title() const override { return std::nullopt; }
    void set_title(const std::optional<std::string> &) override {}
    Rating get_rating() const override { return Rating::UNRATED; }
    void set_rating(Rating) override {}
    void increase_rating() override {}
    void decrease_rating() override {}
    Dimensions get_dimensions() const override { return Dimensions(); }
    Glib::RefPtr<Gdk::Pixbuf> get_preview_pixbuf(const Scaling &) override { return {}; }
    bool is_trashed() const override { return false; }
    void trash() override {}
    void untrash() override {}
    bool is_offline() const override { return false; }
    void mark_offline() override {}
    void mark_online() override {}
    std::optional<std::string> get_master_md5() const override { return std::nullopt; }
    EventID get_event_id() const override { return EventID(); }
    int64_t get_exposure_time() const override { return 0; }
    ImportID get_import_id() const override { return ImportID(); }
};

template <typename Base> class StubPhoto : public StubMedia<Base> {
public:
    using StubMedia<Base>::StubMedia;

    std::shared_ptr<PhotoMetadata> get_metadata() override { return nullptr; }
    Glib::RefPtr<Gdk::Pixbuf> get_pixbuf(const Scaling &) override { return {}; }
};

namespace mediatest {

// A media item over a real file, with a flag word (trashed, offline, flagged)
// announced as metadata:flags, a title, a rating and an exposure time, as the
// library's photos and videos keep them. Its backing is its file, which a
// deletion moves to the desktop trash.
class TestMedia : public StubMedia<MediaSource>, public Flaggable, public Monitorable, public Dateable {
public:
    static constexpr uint64_t TRASHED = 1;
    static constexpr uint64_t OFFLINE = 2;
    static constexpr uint64_t FLAGGED = 4;

    // type_name "thumb" gives photo-style source ids ("thumb" and 16 hexadecimal
    // digits), any other "<type>-" and 16 digits.
    static std::shared_ptr<TestMedia> create(int64_t id, const std::string &path, ImportID import_id = ImportID(),
                                             const std::string &type_name = "video") {
        return std::shared_ptr<TestMedia>(new TestMedia(id, path, import_id, type_name));
    }

    std::string get_typename() const override { return type_name_; }
    int64_t get_instance_id() const override { return id_; }
    std::string get_source_id() const override {
        if (type_name_ != "thumb")
            return MediaSource::get_source_id();
        char text[32];
        g_snprintf(text, sizeof text, "thumb%016" G_GINT64_MODIFIER "x", static_cast<guint64>(id_));
        return text;
    }
    std::string to_string() const override { return "TestMedia " + get_source_id(); }

    Glib::RefPtr<Gio::File> get_file() const override { return file_; }
    Glib::RefPtr<Gio::File> get_master_file() const override { return file_; }
    int64_t get_master_filesize() const override { return filesize; }
    int64_t get_filesize() const override { return filesize; }
    int64_t get_timestamp() const override { return timestamp; }
    std::vector<std::shared_ptr<BackingFileState>> get_backing_files_state() const override {
        return {BackingFileState::create(file_->get_path().c_str(), filesize, timestamp, md5)};
    }
    std::optional<std::string> get_additional_indexable_text() const override { return additional_text; }

    std::optional<std::string> get_title() const override { return title_; }
    void set_title(const std::optional<std::string> &title) override {
        title_ = prep_title(title);
        notify_altered(Alteration::create("metadata", "name"));
    }
    Rating get_rating() const override { return rating_; }
    void set_rating(Rating rating) override {
        rating_ = rating;
        notify_altered(Alteration::create("metadata", "rating"));
    }

    bool is_trashed() const override { return internal_is_flag_set(flags_, TRASHED); }
    void trash() override { set_flags(internal_add_flags(flags_, TRASHED)); }
    void untrash() override { set_flags(internal_remove_flags(flags_, TRASHED)); }
    bool is_offline() const override { return internal_is_flag_set(flags_, OFFLINE); }
    void mark_offline() override { set_flags(internal_add_flags(flags_, OFFLINE)); }
    void mark_online() override { set_flags(internal_remove_flags(flags_, OFFLINE)); }
    bool is_flagged() const override { return internal_is_flag_set(flags_, FLAGGED); }
    void mark_flagged() override { set_flags(internal_add_flags(flags_, FLAGGED)); }
    void mark_unflagged() override { set_flags(internal_remove_flags(flags_, FLAGGED)); }
    // Sets the flag word as loaded from the catalogue, announcing nothing.
    void load_flags(uint64_t flags) { flags_ = flags; }

    void set_master_file(const Glib::RefPtr<Gio::File> &file) override {
        Glib::RefPtr<Gio::File> old_file = file_;
        file_ = file;
        notify_master_replaced(old_file, file);
        notify_altered(Alteration::create("backing", "master"));
    }
    void set_master_timestamp(const Glib::RefPtr<Gio::FileInfo> &info) override {
        timestamp = info->get_modification_date_time().to_unix();
        notify_altered(Alteration::create("metadata", "master-timestamp"));
    }
    std::optional<std::string> get_master_md5() const override { return md5; }

    bool set_event_id(EventID event_id) override {
        event_id_ = event_id;
        return true;
    }
    EventID get_event_id() const override { return event_id_; }
    int64_t get_exposure_time() const override { return exposure_time_; }
    void set_exposure_time(int64_t time) override {
        exposure_time_ = time;
        notify_altered(Alteration::create("metadata", "exposure-time"));
    }
    ImportID get_import_id() const override { return import_id_; }

    // As the library's media delete their files.
    bool internal_delete_backing() override { return delete_original_file(); }

    int64_t timestamp = 0;
    int64_t filesize = 0;
    std::optional<std::string> md5;
    std::optional<std::string> additional_text;

private:
    TestMedia(int64_t id, const std::string &path, ImportID import_id, std::string type_name)
        : id_(id), file_(Gio::File::create_for_path(path)), import_id_(import_id), type_name_(std::move(type_name)) {}

    void set_flags(uint64_t flags) {
        if (flags == flags_)
            return;
        flags_ = flags;
        notify_altered(Alteration::create("metadata", "flags"));
    }

    int64_t id_;
    Glib::RefPtr<Gio::File> file_;
    ImportID import_id_;
    std::string type_name_;
    std::optional<std::string> title_;
    Rating rating_ = Rating::UNRATED;
    uint64_t flags_ = 0;
    EventID event_id_;
    int64_t exposure_time_ = 0;
};

// A media collection keyed by instance id, with a trash can that keeps trashed
// media and an offline bin that keeps offline ones, whose contents-altered it
// re-emits as the library's collections do, and its transaction controller.
// Subclasses construct through create<Subclass>(...).
class TestMediaCollection : public MediaSourceCollection {
public:
    template <typename T = TestMediaCollection, typename... Args> static std::shared_ptr<T> create(Args &&...args) {
        std::shared_ptr<T> collection(new T(std::forward<Args>(args)...));
        collection->finish_construction();
        return collection;
    }

    explicit TestMediaCollection(std::string type_name = "video")
        : MediaSourceCollection(type_name + "s", [](const DataSource &s) { return s.get_instance_id(); }),
          type_name_(std::move(type_name)) {}

    bool holds_type_of_source(const DataSource &source) const override { return source.get_typename() == type_name_; }
    std::shared_ptr<MediaSourceHoldingTank> create_trashcan() override {
        return MediaSourceHoldingTank::create(
            self(), [](const std::shared_ptr<DataSource> &s, const auto &) { return as_media(s)->is_trashed(); },
            [](const DataSource &s) { return s.get_instance_id(); });
    }
    std::shared_ptr<MediaSourceHoldingTank> create_offline_bin() override {
        return MediaSourceHoldingTank::create(
            self(), [](const std::shared_ptr<DataSource> &s, const auto &) { return as_media(s)->is_offline(); },
            [](const DataSource &s) { return s.get_instance_id(); });
    }
    std::shared_ptr<MediaMonitor> create_media_monitor(const std::shared_ptr<Workers> &,
                                                       const Glib::RefPtr<Gio::Cancellable> &) override {
        return nullptr;
    }
    std::string get_typename() const override { return type_name_; }
    bool is_file_recognized(const Glib::RefPtr<Gio::File> &file) const override {
        return file->get_basename().ends_with("." + type_name_);
    }
    std::shared_ptr<MediaSource> fetch_by_numeric_id(int64_t numeric_id) const override {
        return std::dynamic_pointer_cast<MediaSource>(fetch_by_key(numeric_id));
    }
    // Photo-style ids carry no "-": the digits follow the type name.
    std::shared_ptr<MediaSource> fetch_by_source_id(const std::string &source_id) const override {
        if (type_name_ != "thumb")
            return MediaSourceCollection::fetch_by_source_id(source_id);
        return fetch_by_numeric_id(parse_int64(source_id.substr(5), 16));
    }
    std::vector<std::string> get_event_source_ids(EventID event_id) const override {
        std::vector<std::string> ids;
        for (const auto &object : get_all()) {
            auto media = std::static_pointer_cast<MediaSource>(object);
            if (media->get_event_id() == event_id)
                ids.push_back(media->get_source_id());
        }
        return ids;
    }
    std::shared_ptr<TransactionController> get_transaction_controller() override {
        if (!controller_)
            controller_ = MediaSourceTransactionController::create(*this);
        return controller_;
    }

protected:
    static std::shared_ptr<MediaSource> as_media(const std::shared_ptr<DataSource> &source) {
        return std::static_pointer_cast<MediaSource>(source);
    }

private:
    std::shared_ptr<MediaSourceCollection> self() {
        return std::static_pointer_cast<MediaSourceCollection>(shared_from_this());
    }
    void finish_construction() {
        create_holding_tanks();
        get_trashcan()->signal_contents_altered().connect(
            [this](const DataObjectList *added, const DataObjectList *removed) {
                signal_trashcan_contents_altered().emit(added, removed);
            });
        get_offline_bin()->signal_contents_altered().connect(
            [this](const DataObjectList *added, const DataObjectList *removed) {
                signal_offline_contents_altered().emit(added, removed);
            });
    }

    std::string type_name_;
    std::shared_ptr<TransactionController> controller_;
};

// The folder of files in the desktop trash, when it belongs to the running test.
// GLib finds the trash through its cached data folder, set once per process: in
// a program that runs several tests, only the first sees its own. ctest runs
// each test in a process of its own.
inline std::optional<std::string> desktop_trash_files() {
    const char *home = g_getenv("HOME");
    std::string data_dir = g_get_user_data_dir();
    if (home == nullptr || data_dir.rfind(std::string(home) + "/", 0) != 0)
        return std::nullopt;
    return data_dir + "/Trash/files";
}

} // namespace mediatest
