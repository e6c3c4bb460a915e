// The grid tile of one library photo or video: sized from the medium and the
// page's thumbnail scale before any image is loaded, titled with the medium's name
// and subtitled with its tags, with the favourite icon and the rating badge in its
// corners. While exposed it loads its image from the thumbnail cache in two steps:
// a fast nearest-scaled image from the small cache at once, then a bilinear image
// at its own scale after 100 ms without further requests. Also the comparators the
// media pages sort their thumbnails by and the predicates that say when to sort
// again, and the tiles of many media made ahead on a thread of their own for a
// page that makes them in their order.
#pragma once

#include <giomm/cancellable.h>
#include <sigc++/sigc++.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MediaPage.h"

class Alteration;
class DataObject;
class MediaSource;

class Thumbnail : public MediaSourceItem {
public:
    // Thumbnail scales in pixels: the smallest, the big size and the medium size.
    static constexpr int MIN_SCALE = 72;
    static constexpr int MAX_SCALE = 360;
    static constexpr int DEFAULT_SCALE = 128;
    static constexpr Gdk::InterpType LOW_QUALITY_INTERP = Gdk::INTERP_NEAREST;
    static constexpr Gdk::InterpType HIGH_QUALITY_INTERP = Gdk::INTERP_BILINEAR;
    // The quiet period before the high-quality fetch.
    static constexpr unsigned HQ_IMPROVEMENT_MSEC = 100;

    // media must be a LibraryPhoto or a Video; scale lies in MIN_SCALE..MAX_SCALE.
    static std::shared_ptr<Thumbnail> create(const std::shared_ptr<MediaSource> &media, int scale = DEFAULT_SCALE);
    ~Thumbnail() override;

    std::shared_ptr<MediaSource> get_media_source() const { return media_; }
    int get_scale() const { return scale_; }
    const Dimensions &get_dim() const { return dim_; }
    // For tests: whether a fetch is in flight and a high-quality fetch waits.
    bool is_fetch_in_flight() const { return static_cast<bool>(cancellable_); }
    bool is_hq_pending() const { return hq_pending_; }

    void notify_altered(const std::shared_ptr<Alteration> &alteration) override;
    // The tile's end reads most of it: every line of it.
    void internal_prefetch_end() const override;
    void notify_collection_property_set(const std::string &name, const Glib::ValueBase *old_value,
                                        const Glib::ValueBase &new_value) override;
    // The medium's stored thumbnail changed.
    void notify_thumbnail_altered() override;

    // Each compares the media of two thumbnails; the last tie-break is the id.
    static int64_t photo_id_ascending_comparator(const std::shared_ptr<DataObject> &a,
                                                 const std::shared_ptr<DataObject> &b);
    static int64_t photo_id_descending_comparator(const std::shared_ptr<DataObject> &a,
                                                  const std::shared_ptr<DataObject> &b);
    static int64_t title_ascending_comparator(const std::shared_ptr<DataObject> &a,
                                              const std::shared_ptr<DataObject> &b);
    static int64_t title_descending_comparator(const std::shared_ptr<DataObject> &a,
                                               const std::shared_ptr<DataObject> &b);
    static int64_t filename_ascending_comparator(const std::shared_ptr<DataObject> &a,
                                                 const std::shared_ptr<DataObject> &b);
    static int64_t filename_descending_comparator(const std::shared_ptr<DataObject> &a,
                                                  const std::shared_ptr<DataObject> &b);
    static int64_t exposure_time_ascending_comparator(const std::shared_ptr<DataObject> &a,
                                                      const std::shared_ptr<DataObject> &b);
    static int64_t exposure_time_desending_comparator(const std::shared_ptr<DataObject> &a,
                                                      const std::shared_ptr<DataObject> &b);
    static int64_t rating_ascending_comparator(const std::shared_ptr<DataObject> &a,
                                               const std::shared_ptr<DataObject> &b);
    static int64_t rating_descending_comparator(const std::shared_ptr<DataObject> &a,
                                                const std::shared_ptr<DataObject> &b);

    static bool title_comparator_predicate(const std::shared_ptr<DataObject> &object,
                                           const std::shared_ptr<Alteration> &alteration);
    static bool exposure_time_comparator_predicate(const std::shared_ptr<DataObject> &object,
                                                   const std::shared_ptr<Alteration> &alteration);
    static bool rating_comparator_predicate(const std::shared_ptr<DataObject> &object,
                                            const std::shared_ptr<Alteration> &alteration);

protected:
    Thumbnail(const std::shared_ptr<MediaSource> &media, int scale);
    Thumbnail(const std::shared_ptr<MediaSource> &media, int scale, const Dimensions &media_dim);
    Thumbnail(OffMainThread, const std::shared_ptr<MediaSource> &media, int scale, const Dimensions &media_dim);

    void on_exposed() override;
    void on_unexposed() override;
    bool on_is_exposed() const override { return exposure_; }
    Glib::RefPtr<Gdk::Pixbuf> get_top_right_trinket(int scale) override;
    Glib::RefPtr<Gdk::Pixbuf> get_bottom_left_trinket(int scale) override;

private:
    friend class ThumbnailsMadeAhead;
    // True for a video; media must be a LibraryPhoto or a Video.
    static bool is_video_tile(const std::shared_ptr<MediaSource> &media);
    // What create() does that reads only the medium, on any thread: the tile takes
    // no object id and is not subscribed to its medium; nothing else knows it.
    static std::shared_ptr<Thumbnail> make_ahead(const std::shared_ptr<MediaSource> &media, int scale);
    // Main thread: the rest of create() for a tile of make_ahead(), where create()
    // would have made it: its object id, its subscription, its tags.
    static void complete(const std::shared_ptr<Thumbnail> &made);
    void update_title(bool placeholder);
    void update_tags(bool placeholder);
    void follow_tags();
    void unfollow_tags();
    void on_tags_altered(const AlterationMap &tags);
    void on_tag_contents_altered(const DataObjectList *added, const DataObjectList *removed);
    void schedule_low_quality_fetch();
    void delayed_high_quality_fetch();
    bool on_hq_timer();
    void on_low_quality_fetched(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, const Glib::RefPtr<Gdk::Pixbuf> &unscaled,
                                const Glib::Error *error);
    void on_high_quality_fetched(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, const Glib::RefPtr<Gdk::Pixbuf> &unscaled,
                                 const Glib::Error *error);
    void cancel_in_flight();
    void paint_empty();
    void resize(int new_scale);
    bool show_ratings() const;

    // What the comparators derive from the medium, kept for one sorting pass of a
    // list (current_sort_pass()) so that a sort derives each value once per
    // thumbnail; a later pass derives them afresh, so a new title, file name or
    // date is always seen. Outside a pass the comparators derive them every time.
    struct SortKeys {
        uint64_t pass = 0;
        bool has_exposure_time = false;
        bool has_filename_key = false;
        bool has_title = false;
        bool has_id = false;
        int64_t exposure_time = 0;
        int64_t id = 0;
        std::string filename_key;
        std::string title;
    };
    // Both thumbnails and the pass while a sorting pass runs; nulls otherwise or
    // when either object is not a thumbnail.
    struct Keyed {
        const Thumbnail *a = nullptr;
        const Thumbnail *b = nullptr;
        uint64_t pass = 0;
    };
    static Keyed keyed(const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b);
    SortKeys &sort_keys(uint64_t pass) const;
    int64_t keyed_exposure_time(uint64_t pass) const;
    const std::string &keyed_filename_key(uint64_t pass) const;
    const std::string &keyed_title(uint64_t pass) const;
    int64_t keyed_id(uint64_t pass) const;
    static int64_t keyed_filename_ascending(const Keyed &keyed);
    // The date orders of many thumbnails at once (DataSet::KeyedOrder): each date
    // and id derived once, file-name keys only for equal dates.
    static bool order_by_exposure_time(std::vector<std::shared_ptr<DataObject>> &objects, bool descending);
    static bool order_by_exposure_time_ascending(std::vector<std::shared_ptr<DataObject>> &objects);
    static bool order_by_exposure_time_descending(std::vector<std::shared_ptr<DataObject>> &objects);
    static const bool keyed_orders_registered_;

    std::shared_ptr<MediaSource> media_;
    int scale_;
    Dimensions media_dim_;
    Dimensions dim_;
    Glib::RefPtr<Gdk::Pixbuf> unscaled_;
    Glib::RefPtr<Gio::Cancellable> cancellable_;
    bool hq_pending_ = false;
    bool hq_delay_again_ = false;
    bool exposure_ = false;
    bool follows_tags_ = false;
    sigc::connection hq_timer_;
    sigc::connection tags_altered_;
    sigc::connection tag_contents_altered_;
    mutable SortKeys sort_keys_;
};

// The tiles of many media made ahead on a thread of their own, for a page that is
// to make a tile of each of them in their order. Each is handed over on the main
// thread where the page makes it, and completed there: it takes its object id,
// its subscription to its medium and its tags in the page's order, as a tile
// made there would. What the thread reads of a medium (its kind, size and name)
// is read under the medium's row lock. Once a medium of the collection they came
// from is altered, or while that collection holds its reports back, no tile is
// handed over: what the thread read may be out of date.
class ThumbnailsMadeAhead {
public:
    // Main thread. Starts making a tile at scale of each of media, members of
    // collection, in their order; an object that is neither a library photo nor
    // a video gets none. Null when no thread could be started.
    static std::unique_ptr<ThumbnailsMadeAhead> start(DataCollection &collection, DataObjectList media, int scale);
    // Waits for the thread; the tiles not taken go.
    ~ThumbnailsMadeAhead();
    ThumbnailsMadeAhead(const ThumbnailsMadeAhead &) = delete;
    ThumbnailsMadeAhead &operator=(const ThumbnailsMadeAhead &) = delete;

    // Main thread. The next tile, completed, when it was made of media at scale;
    // null otherwise (the caller makes its tile itself). A tile is taken at most
    // once, in the order of the media. The first call waits for the thread.
    std::shared_ptr<Thumbnail> take(const std::shared_ptr<MediaSource> &media, int scale);

private:
    ThumbnailsMadeAhead(DataCollection &collection, DataObjectList media, int scale);
    void make();
    void wait();

    std::weak_ptr<DataCollection> collection_;
    sigc::connection altered_;
    bool stale_ = false;
    // Each is let go once its turn came.
    DataObjectList media_;
    const int scale_;
    // Written by the thread until it is joined; read by the main thread after.
    std::vector<std::shared_ptr<Thumbnail>> made_;
    std::thread thread_;
    size_t next_ = 0;
};
