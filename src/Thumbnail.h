// The grid tile of one library photo or video: sized from the medium and the
// page's thumbnail scale before any image is loaded, titled with the medium's name
// and subtitled with its tags, with the favourite icon and the rating badge in its
// corners. While exposed it loads its image from the thumbnail cache in two steps:
// a fast nearest-scaled image from the small cache at once, then a bilinear image
// at its own scale after 100 ms without further requests. Also the comparators the
// media pages sort their thumbnails by and the predicates that say when to sort
// again.
#pragma once

#include <giomm/cancellable.h>
#include <sigc++/sigc++.h>

#include <cstdint>
#include <memory>
#include <string>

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

    void on_exposed() override;
    void on_unexposed() override;
    bool on_is_exposed() const override { return exposure_; }
    Glib::RefPtr<Gdk::Pixbuf> get_top_right_trinket(int scale) override;
    Glib::RefPtr<Gdk::Pixbuf> get_bottom_left_trinket(int scale) override;

private:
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
