/*
 * Tiles for photos and videos fetch their images only while exposed: a small cached picture first,
 * then a better one after a delay that later requests extend. Title, tags and image are refreshed
 * on exposure, so an unexposed tile can ignore most changes. The comparators order tiles by title,
 * file name, date or rating; within a sorting pass the first three keep derived keys on the tiles,
 * and date order also has a whole-list sort. A worker thread can build tiles in advance, which are
 * then finished one by one, in list order, as a page takes them.
 */
#include "Thumbnail.h"

#include <glibmm/main.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <system_error>

#include "Debug.h"
#include "MediaDataRepresentation.h"
#include "MediaInterfaces.h"
#include "Photo.h"
#include "Resources.h"
#include "SortedList.h"
#include "Tag.h"
#include "ThumbnailCache.h"
#include "VideoSupport.h"
#include "core/Alteration.h"
#include "core/DataSet.h"
#include "util/Cast.h"
#include "util/String.h"
#include "util/image.h"

static constexpr const char LOG_PREFIX[] = "Thumbnail";

namespace {

// A value of another type yields the fallback, since g_value_get_boolean may only be asked of a
// boolean value.
bool bool_value(const Glib::ValueBase &value, bool fallback) {
    return G_VALUE_HOLDS_BOOLEAN(value.gobj()) ? g_value_get_boolean(value.gobj()) != FALSE : fallback;
}

// Goes from the view to its source. An object that is no DataView, or whose source is no
// MediaSource, gives null, which the comparators below accept.
std::shared_ptr<MediaSource> media_of(const std::shared_ptr<DataObject> &object) {
    auto view = std::dynamic_pointer_cast<DataView>(object);
    return view ? std::dynamic_pointer_cast<MediaSource>(view->get_source()) : nullptr;
}

} // namespace

Thumbnail::Thumbnail(const std::shared_ptr<MediaSource> &media, int scale)
    : Thumbnail(media, scale, media->get_dimensions()) {}

// The title starts as the placeholder that create() shows until the tile is
// exposed, so that it is made once.
Thumbnail::Thumbnail(const std::shared_ptr<MediaSource> &media, int scale, const Dimensions &media_dim)
    : MediaSourceItem(media, media_dim.get_scaled(scale, true), std::string(), false, Pango::ALIGN_LEFT), media_(media),
      scale_(scale), media_dim_(media_dim), dim_(get_pixbuf_dim()) {}

// Sets the same members as the constructor above, but hands the base its off-main-thread form. The
// two initialiser lists must be kept in step, or tiles made ahead would differ from those made by
// create().
Thumbnail::Thumbnail(OffMainThread, const std::shared_ptr<MediaSource> &media, int scale, const Dimensions &media_dim)
    : MediaSourceItem(OffMainThread{}, media, media_dim.get_scaled(scale, true), std::string(), false,
                      Pango::ALIGN_LEFT),
      media_(media), scale_(scale), media_dim_(media_dim), dim_(get_pixbuf_dim()) {}

bool Thumbnail::is_video_tile(const std::shared_ptr<MediaSource> &media) {
    // Made for every medium of a page: the casts are made once per kind.
    const bool is_video = media && cast_by_kind<Video>(*media) != nullptr;
    // Null media fails this check too: the tests of media come before each cast, so no null
    // pointer is dereferenced on the way here.
    ORV_ASSERT_TEXT(is_video || (media && cast_by_kind<LibraryPhoto>(*media) != nullptr),
                    "(media is LibraryPhoto) || (media is Video)");
    return is_video;
}

// The object is built first and then passed to construct() as a shared pointer, so title and tags
// are set on a tile that already has its owner. Both are placeholders here; on_exposed() puts in
// the real text.
std::shared_ptr<Thumbnail> Thumbnail::create(const std::shared_ptr<MediaSource> &media, int scale) {
    const bool is_video = is_video_tile(media);
    std::shared_ptr<Thumbnail> thumbnail(new Thumbnail(media, scale));
    construct(thumbnail);
    Thumbnail *self = thumbnail.get();
    // Only an exposed tile answers tag changes: a tile made while there are tags
    // listens to them while it is exposed.
    self->follows_tags_ = tag_global != nullptr;
    self->set_enable_sprockets(is_video);
    self->update_title(true);
    self->update_tags(true);
    return thumbnail;
}

// Does the part of create() that can run on a worker thread. The object id, the sprocket master,
// construct() and everything that reads tag_global are left to complete(), without which the tile
// must not be used.
std::shared_ptr<Thumbnail> Thumbnail::make_ahead(const std::shared_ptr<MediaSource> &media, int scale) {
    const bool is_video = is_video_tile(media);
    std::shared_ptr<Thumbnail> thumbnail;
    {
        // Holds back the drawing of an object id for this construction only; complete() takes the
        // id later.
        DataObject::DeferredIds deferred;
        thumbnail.reset(new Thumbnail(OffMainThread{}, media, scale, media->get_dimensions()));
    }
    // Neither reports anything: the tile is in no collection and nothing listens
    // to it yet.
    thumbnail->set_enable_sprockets(is_video);
    thumbnail->update_title(true);
    return thumbnail;
}

// Second half of make_ahead(), to be run once per tile. The id is taken before construct(), so
// that the tile has one by the time it is set up like any other.
void Thumbnail::complete(const std::shared_ptr<Thumbnail> &made) {
    made->internal_take_object_id();
    load_sprocket_master();
    construct(made);
    made->follows_tags_ = tag_global != nullptr;
    made->update_tags(true);
}

// The tag handlers capture a bare pointer to this tile and the timer is bound to it, so both must
// be disconnected before the memory goes. Fetch callbacks hold only a weak pointer; their work is
// cancelled because nobody waits for it any more.
Thumbnail::~Thumbnail() {
    cancel_in_flight();
    hq_timer_.disconnect();
    unfollow_tags();
}

void Thumbnail::internal_prefetch_end() const {
    const char *self = reinterpret_cast<const char *>(this);
    for (size_t at = 0; at < sizeof(Thumbnail); at += 64)
        __builtin_prefetch(self + at);
    // The loop steps from the object's start, which need not be the start of a cache line, so the
    // last line can be missed. With 64-byte lines, an object of 256 bytes that begins 56 bytes
    // into a line spans five lines, of which the loop touches four.
    __builtin_prefetch(self + sizeof(Thumbnail) - 1);
}

// ---- title and tags ----

void Thumbnail::update_title(bool placeholder) {
    const std::string name = media_->get_name();
    if (name.empty())
        clear_title();
    else
        set_title(placeholder ? std::string() : name, false, Pango::ALIGN_LEFT);
}

// With no tag collection, or no tags on the medium, the subtitle is removed. A placeholder only
// records that there are tags; joining their names waits for exposure. The names are escaped
// because they are set between markup tags, where a bare "&" or "<" would be read as markup.
void Thumbnail::update_tags(bool placeholder) {
    std::optional<TagList> tags;
    if (tag_global)
        tags = tag_global->fetch_sorted_for_source(media_);
    if (!tags || tags->empty())
        clear_subtitle();
    else if (placeholder)
        set_subtitle("<small>.</small>", true, Pango::ALIGN_LEFT);
    else
        set_subtitle(Tag::make_tag_string(*tags, std::string("<small>"), ", ", std::string("</small>"), true), true,
                     Pango::ALIGN_LEFT);
}

void Thumbnail::on_tags_altered(const AlterationMap &tags) {
    if (!exposure_)
        return;
    // One matching tag is enough: update_tags() rebuilds the whole subtitle, so looking at further
    // tags would only repeat the work.
    for (const auto &[object, alteration] : tags) {
        auto tag = std::dynamic_pointer_cast<Tag>(object);
        if (tag && tag->contains(media_)) {
            update_tags(false);
            return;
        }
    }
}

// Either list may be null. Removed members are searched as well as added ones, as a medium that
// has just left a tag must lose that name from its subtitle.
void Thumbnail::on_tag_contents_altered(const DataObjectList *added, const DataObjectList *removed) {
    if (!exposure_)
        return;
    auto holds = [this](const DataObjectList *list) {
        if (list == nullptr)
            return false;
        for (const auto &object : *list) {
            if (object == media_)
                return true;
        }
        return false;
    };
    if (holds(added) || holds(removed))
        update_tags(false);
}

// ---- overrides ----

void Thumbnail::notify_altered(const std::shared_ptr<Alteration> &alteration) {
    if (exposure_ && alteration && alteration->has_detail("metadata", "name"))
        update_title(false);
    MediaSourceItem::notify_altered(alteration);
}

void Thumbnail::notify_collection_property_set(const std::string &name, const Glib::ValueBase *old_value,
                                               const Glib::ValueBase &new_value) {
    // A size that is not an integer is ignored. A change of "show-ratings" alters no stored state:
    // the rating trinket reads the property when asked for, so reporting an altered view is
    // enough.
    if (name == "thumbnail-size") {
        if (G_VALUE_HOLDS_INT(new_value.gobj()))
            resize(g_value_get_int(new_value.gobj()));
    } else if (name == "show-ratings") {
        notify_view_altered();
    }
    MediaSourceItem::notify_collection_property_set(name, old_value, new_value);
}

// The media's dimensions may have changed along with its picture, so they are read again before
// any fetch uses dim_. An unexposed tile drops its image instead, which makes the next
// on_exposed() start a new fetch.
void Thumbnail::notify_thumbnail_altered() {
    media_dim_ = media_->get_dimensions();
    dim_ = media_dim_.get_scaled(scale_, true);
    // The image stays until the new one arrives.
    if (exposure_)
        delayed_high_quality_fetch();
    else
        paint_empty();
    MediaSourceItem::notify_thumbnail_altered();
}

// May be called repeatedly: the two connections are made and dropped together, so testing the
// first one is enough to prevent a second pair of handlers.
void Thumbnail::follow_tags() {
    if (!follows_tags_ || !tag_global || tags_altered_.connected())
        return;
    tags_altered_ =
        tag_global->signal_items_altered().connect([this](const AlterationMap &tags) { on_tags_altered(tags); });
    tag_contents_altered_ = tag_global->signal_container_contents_altered().connect(
        [this](const std::shared_ptr<DataSource> &, const DataObjectList *added, bool, const DataObjectList *removed,
               bool) { on_tag_contents_altered(added, removed); });
}

void Thumbnail::unfollow_tags() {
    tags_altered_.disconnect();
    tag_contents_altered_.disconnect();
}

// exposure_ is set first because the tag handlers and the delayed fetch do nothing while it is
// false. The low-quality fetch is only for a tile without an image; a successful one leads on to
// the better picture.
void Thumbnail::on_exposed() {
    exposure_ = true;
    follow_tags();
    if (!has_image())
        schedule_low_quality_fetch();
    update_title(false);
    update_tags(false);
    MediaSourceItem::on_exposed();
}

// A high-quality timer that is still running is left alone: when it fires it finds exposure_ false
// and fetches nothing. If the tile is exposed again before that, the same timer serves the new
// exposure.
void Thumbnail::on_unexposed() {
    exposure_ = false;
    unfollow_tags();
    paint_empty();
    MediaSourceItem::on_unexposed();
}

bool Thumbnail::show_ratings() const {
    const std::optional<Glib::ValueBase> value = get_collection_property("show-ratings");
    return value && bool_value(*value, false);
}

// Flaggable is a separate interface that the medium may or may not implement, hence the dynamic
// cast; a medium without it simply has no trinket. The scale passed in is not used, the icon being
// asked for at 24.
Glib::RefPtr<Gdk::Pixbuf> Thumbnail::get_top_right_trinket(int) {
    auto *flaggable = dynamic_cast<Flaggable *>(media_.get());
    if (flaggable != nullptr && flaggable->is_flagged())
        return Resources::get_icon("favorite.svg", 24);
    return {};
}

Glib::RefPtr<Gdk::Pixbuf> Thumbnail::get_bottom_left_trinket(int scale) {
    const Rating rating = media_->get_rating();
    if (rating != Rating::UNRATED && show_ratings())
        return Resources::get_rating_trinket(rating, scale);
    return {};
}

// ---- fetching ----

void Thumbnail::cancel_in_flight() {
    if (cancellable_) {
        cancellable_->cancel();
        cancellable_.reset();
    }
}

void Thumbnail::schedule_low_quality_fetch() {
    cancel_in_flight();
    cancellable_ = Gio::Cancellable::create();
    // The fetch can outlast the tile. A weak pointer neither keeps the tile alive nor lets the
    // callback touch freed memory: if the lock fails, the result is dropped.
    std::weak_ptr<DataObject> weak = weak_from_this();
    ThumbnailCache::fetch_async_scaled(
        *media_, thumbnail_cache_size::get_scale(ThumbnailCacheSize::SMALLEST), dim_, LOW_QUALITY_INTERP,
        [weak](const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, const Glib::RefPtr<Gdk::Pixbuf> &unscaled, const Dimensions &,
               Gdk::InterpType, const Glib::Error *error) {
            if (auto self = std::dynamic_pointer_cast<Thumbnail>(weak.lock()))
                self->on_low_quality_fetched(pixbuf, unscaled, error);
        },
        cancellable_);
}

void Thumbnail::on_low_quality_fetched(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf,
                                       const Glib::RefPtr<Gdk::Pixbuf> &unscaled, const Glib::Error *error) {
    cancellable_.reset();
    if (error != nullptr) {
        LOG_CRITICAL("Unable to fetch low-quality thumbnail for %s (scale: %d): %s", to_string().c_str(), scale_,
                     error->what().c_str());
    }
    if (pixbuf)
        set_image(pixbuf);
    // The picture as it was before scaling is kept, so that resize() can scale from it while a
    // better one is on its way.
    if (unscaled)
        unscaled_ = unscaled;
    // Asked for even after an error, so that a missing small picture does not keep the tile from
    // getting its full one.
    delayed_high_quality_fetch();
}

// Gathers bursts of requests into one fetch. The first starts the timer; later ones only set
// hq_delay_again_, which buys one more full interval. For requests at 0 and 0.5 intervals, the
// tick at 1 clears the flag and waits, and the tick at 2 fetches.
void Thumbnail::delayed_high_quality_fetch() {
    if (hq_pending_) {
        hq_delay_again_ = true;
        return;
    }
    hq_pending_ = true;
    hq_timer_ = Glib::signal_timeout().connect(sigc::mem_fun(*this, &Thumbnail::on_hq_timer), HQ_IMPROVEMENT_MSEC);
}

// The return value steers the timer: true keeps it running for another interval, false ends it.
// hq_pending_ must be cleared whenever false is returned, or delayed_high_quality_fetch() would
// never start a timer again.
bool Thumbnail::on_hq_timer() {
    if (hq_delay_again_) {
        hq_delay_again_ = false;
        return true;
    }
    cancel_in_flight();
    if (exposure_) {
        cancellable_ = Gio::Cancellable::create();
        std::weak_ptr<DataObject> weak = weak_from_this();
        ThumbnailCache::fetch_async_scaled(
            *media_, scale_, dim_, HIGH_QUALITY_INTERP,
            [weak](const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, const Glib::RefPtr<Gdk::Pixbuf> &unscaled,
                   const Dimensions &, Gdk::InterpType, const Glib::Error *error) {
                if (auto self = std::dynamic_pointer_cast<Thumbnail>(weak.lock()))
                    self->on_high_quality_fetched(pixbuf, unscaled, error);
            },
            cancellable_);
    }
    hq_pending_ = false;
    return false;
}

void Thumbnail::on_high_quality_fetched(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf,
                                        const Glib::RefPtr<Gdk::Pixbuf> &unscaled, const Glib::Error *error) {
    cancellable_.reset();
    if (error != nullptr) {
        LOG_CRITICAL("Unable to fetch high-quality thumbnail for %s (scale: %d): %s", to_string().c_str(), scale_,
                     error->what().c_str());
    }
    if (pixbuf)
        set_image(pixbuf);
    if (unscaled)
        unscaled_ = unscaled;
}

// Cancelling comes first, as a fetch left running could fill the tile again. The cleared image
// keeps the size dim_, so the tile does not change its layout, and dropping unscaled_ frees the
// second picture.
void Thumbnail::paint_empty() {
    cancel_in_flight();
    clear_image(dim_);
    unscaled_.reset();
}

void Thumbnail::resize(int new_scale) {
    ORV_ASSERT_TEXT(new_scale >= MIN_SCALE, "new_scale >= MIN_SCALE");
    ORV_ASSERT_TEXT(new_scale <= MAX_SCALE, "new_scale <= MAX_SCALE");
    // Setting the present scale again costs nothing: no image is scaled and no fetch is started.
    if (new_scale == scale_)
        return;
    scale_ = new_scale;
    dim_ = media_dim_.get_scaled(scale_, true);
    cancel_in_flight();
    if (exposure_) {
        Glib::RefPtr<Gdk::Pixbuf> image = unscaled_ ? unscaled_ : get_image();
        if (image)
            set_image(resize_pixbuf(image, dim_, LOW_QUALITY_INTERP));
        delayed_high_quality_fetch();
    } else {
        clear_image(dim_);
    }
}

// ---- comparators and predicates ----

namespace {

int64_t id_of(const std::shared_ptr<MediaSource> &media) {
    return media ? media->get_instance_id() : 0;
}

// strcmp promises only the sign of its result, not its size, so results are brought to -1, 0 or 1
// before they are used as an order.
int64_t sign(int value) {
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

int64_t compare_titles(const std::shared_ptr<MediaSource> &a, const std::shared_ptr<MediaSource> &b) {
    const std::string name_a = a ? a->get_name() : std::string();
    const std::string name_b = b ? b->get_name() : std::string();
    return sign(g_strcmp0(name_a.c_str(), name_b.c_str()));
}

// The name is lowercased before its key is made, so "B.jpg" and "b.jpg" get the same key and the
// id decides between them. The keys are meant to be compared byte by byte.
std::string filename_key(const std::shared_ptr<MediaSource> &media) {
    if (!media || !media->get_file())
        return {};
    return utf8_collate_key_for_filename(utf8_strdown(media->get_file()->get_basename()));
}

int64_t compare_filenames(const std::shared_ptr<MediaSource> &a, const std::shared_ptr<MediaSource> &b) {
    const std::string key_a = filename_key(a);
    const std::string key_b = filename_key(b);
    return sign(g_strcmp0(key_a.c_str(), key_b.c_str()));
}

int64_t filename_ascending(const std::shared_ptr<MediaSource> &a, const std::shared_ptr<MediaSource> &b) {
    const int64_t result = compare_filenames(a, b);
    return result != 0 ? result : id_of(a) - id_of(b);
}

// The date decides first, as a difference: 1000 against 1600 gives -600, so the first comes
// earlier. Equal dates fall through to the file name and then to the id, which keeps the order of
// a burst of shots fixed.
int64_t exposure_time_ascending(const std::shared_ptr<MediaSource> &a, const std::shared_ptr<MediaSource> &b) {
    const int64_t result = (a ? get_effective_exposure_time(a) : 0) - (b ? get_effective_exposure_time(b) : 0);
    return result != 0 ? result : filename_ascending(a, b);
}

int64_t rating_of(const std::shared_ptr<MediaSource> &media) {
    return media ? static_cast<int64_t>(media->get_rating()) : 0;
}

} // namespace

// Gives an empty result outside a sorting pass or when either object is no Thumbnail. Callers test
// the first pointer and then use the plain comparison, which must yield the same order as the
// keyed one.
Thumbnail::Keyed Thumbnail::keyed(const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b) {
    const uint64_t pass = current_sort_pass();
    if (pass == 0 || !a || !b)
        return {};
    const Thumbnail *thumbnail_a = cast_by_kind<const Thumbnail>(*a);
    const Thumbnail *thumbnail_b = thumbnail_a ? cast_by_kind<const Thumbnail>(*b) : nullptr;
    if (!thumbnail_b)
        return {};
    return {thumbnail_a, thumbnail_b, pass};
}

// The keys belong to one pass. On the first use in another pass the flags are lowered and each
// value is derived afresh, so a title changed between two sorts is seen, while one changed during
// a sort cannot upset it.
Thumbnail::SortKeys &Thumbnail::sort_keys(uint64_t pass) const {
    if (sort_keys_.pass != pass) {
        sort_keys_.pass = pass;
        sort_keys_.has_exposure_time = sort_keys_.has_filename_key = sort_keys_.has_title = sort_keys_.has_id = false;
    }
    return sort_keys_;
}

namespace {

// The value a pass keeps, derived on its first use in the pass.
template <typename Keys, typename T, typename Derive>
const T &derive_once(Keys &keys, bool Keys::*has, T Keys::*value, Derive derive) {
    if (!(keys.*has)) {
        keys.*value = derive();
        keys.*has = true;
    }
    return keys.*value;
}

} // namespace

int64_t Thumbnail::keyed_exposure_time(uint64_t pass) const {
    return derive_once(sort_keys(pass), &SortKeys::has_exposure_time, &SortKeys::exposure_time,
                       [this] { return get_effective_exposure_time(media_); });
}

const std::string &Thumbnail::keyed_filename_key(uint64_t pass) const {
    return derive_once(sort_keys(pass), &SortKeys::has_filename_key, &SortKeys::filename_key,
                       [this] { return filename_key(media_); });
}

const std::string &Thumbnail::keyed_title(uint64_t pass) const {
    return derive_once(sort_keys(pass), &SortKeys::has_title, &SortKeys::title, [this] { return media_->get_name(); });
}

int64_t Thumbnail::keyed_id(uint64_t pass) const {
    return derive_once(sort_keys(pass), &SortKeys::has_id, &SortKeys::id, [this] { return id_of(media_); });
}

// Must rank exactly as filename_ascending() does, by key and then by id, since either may serve
// the same sort.
int64_t Thumbnail::keyed_filename_ascending(const Keyed &keyed) {
    const int64_t result = sign(
        std::strcmp(keyed.a->keyed_filename_key(keyed.pass).c_str(), keyed.b->keyed_filename_key(keyed.pass).c_str()));
    return result != 0 ? result : keyed.a->keyed_id(keyed.pass) - keyed.b->keyed_id(keyed.pass);
}

int64_t Thumbnail::photo_id_ascending_comparator(const std::shared_ptr<DataObject> &a,
                                                 const std::shared_ptr<DataObject> &b) {
    return id_of(media_of(a)) - id_of(media_of(b));
}

int64_t Thumbnail::photo_id_descending_comparator(const std::shared_ptr<DataObject> &a,
                                                  const std::shared_ptr<DataObject> &b) {
    // Swapping the arguments reverses the tie-breaks too: with equal keys, ids 3 and 7 come as 3,
    // 7 when ascending and as 7, 3 when descending.
    return photo_id_ascending_comparator(b, a);
}

int64_t Thumbnail::title_ascending_comparator(const std::shared_ptr<DataObject> &a,
                                              const std::shared_ptr<DataObject> &b) {
    if (const Keyed both = keyed(a, b); both.a) {
        const int64_t result =
            sign(std::strcmp(both.a->keyed_title(both.pass).c_str(), both.b->keyed_title(both.pass).c_str()));
        return result != 0 ? result : both.a->keyed_id(both.pass) - both.b->keyed_id(both.pass);
    }
    const std::shared_ptr<MediaSource> media_a = media_of(a), media_b = media_of(b);
    const int64_t result = compare_titles(media_a, media_b);
    return result != 0 ? result : id_of(media_a) - id_of(media_b);
}

int64_t Thumbnail::title_descending_comparator(const std::shared_ptr<DataObject> &a,
                                               const std::shared_ptr<DataObject> &b) {
    return title_ascending_comparator(b, a);
}

int64_t Thumbnail::filename_ascending_comparator(const std::shared_ptr<DataObject> &a,
                                                 const std::shared_ptr<DataObject> &b) {
    if (const Keyed both = keyed(a, b); both.a)
        return keyed_filename_ascending(both);
    return filename_ascending(media_of(a), media_of(b));
}

int64_t Thumbnail::filename_descending_comparator(const std::shared_ptr<DataObject> &a,
                                                  const std::shared_ptr<DataObject> &b) {
    return filename_ascending_comparator(b, a);
}

int64_t Thumbnail::exposure_time_ascending_comparator(const std::shared_ptr<DataObject> &a,
                                                      const std::shared_ptr<DataObject> &b) {
    if (const Keyed both = keyed(a, b); both.a) {
        const int64_t result = both.a->keyed_exposure_time(both.pass) - both.b->keyed_exposure_time(both.pass);
        return result != 0 ? result : keyed_filename_ascending(both);
    }
    return exposure_time_ascending(media_of(a), media_of(b));
}

int64_t Thumbnail::exposure_time_desending_comparator(const std::shared_ptr<DataObject> &a,
                                                      const std::shared_ptr<DataObject> &b) {
    return exposure_time_ascending_comparator(b, a);
}

namespace {

// A compact record for the sort, so that most comparisons need not visit the tile. The thumbnail
// pointer is borrowed from the list being sorted, and index is the object's place in that list
// before sorting.
struct ExposureKey {
    int64_t exposure_time;
    int64_t id;
    int64_t ordinal;
    const Thumbnail *thumbnail;
    size_t index;
};

// How many tiles ahead of its turn the keyed date order starts loading each
// step of what it reads of a tile.
constexpr size_t KEY_FETCH_AHEAD = 8;

// Far from the ends of the range the comparators' differences have the sign of
// the order of the two values: keys beyond are left to the comparators.
bool within_difference_range(int64_t value) {
    // Two values inside the limit differ by less than 2 to the power 62, which fits in 64 bits, so
    // the subtraction in the comparators cannot overflow and agrees with the direct comparison
    // used here.
    constexpr int64_t LIMIT = INT64_C(1) << 61;
    return value > -LIMIT && value < LIMIT;
}

} // namespace

// The order the date comparators give inside a set (DataSet adds the ordinal as the
// last tie-break): date, then file-name key, then id, each derived once in the
// current sorting pass; descending is the ascending comparison with the two
// thumbnails swapped, so only the ordinals still rise.
bool Thumbnail::order_by_exposure_time(std::vector<std::shared_ptr<DataObject>> &objects, bool descending) {
    // The keys need a pass to belong to. Outside of one, a pass is opened here and lasts until the
    // function returns; the number must therefore be read after this step.
    std::optional<SortPassScope> own_pass;
    if (current_sort_pass() == 0)
        own_pass.emplace();
    const uint64_t pass = current_sort_pass();
    std::vector<ExposureKey> keys;
    keys.reserve(objects.size());
    // A large page's tiles and their media lie anywhere in memory: each tile is
    // loaded some steps ahead of its turn, then its keys and its medium's first
    // line, then the medium's row that the date and the id are read from.
    const size_t count = objects.size();
    auto tile_at = [&objects, count](size_t at) -> const Thumbnail * {
        return at < count && objects[at] ? cast_by_kind<const Thumbnail>(*objects[at]) : nullptr;
    };
    // With a distance of 8, the step for tile 0 starts loading tile 32, the key fields of tile 24,
    // the medium of tile 16 and the row of tile 8. Each stage reads a pointer that the stage
    // before has had eight steps to load. These are hints only and do not affect the order.
    for (size_t i = 0; i < count; i++) {
        if (i + 4 * KEY_FETCH_AHEAD < count && objects[i + 4 * KEY_FETCH_AHEAD])
            __builtin_prefetch(objects[i + 4 * KEY_FETCH_AHEAD].get());
        if (const Thumbnail *ahead = tile_at(i + 3 * KEY_FETCH_AHEAD)) {
            __builtin_prefetch(&ahead->media_);
            __builtin_prefetch(&ahead->sort_keys_, 1);
        }
        if (const Thumbnail *ahead = tile_at(i + 2 * KEY_FETCH_AHEAD); ahead && ahead->media_)
            __builtin_prefetch(ahead->media_.get());
        if (const Thumbnail *ahead = tile_at(i + KEY_FETCH_AHEAD); ahead && ahead->media_)
            ahead->media_->prefetch_state();
        const Thumbnail *thumbnail = objects[i] ? cast_by_kind<const Thumbnail>(*objects[i]) : nullptr;
        // Returning false means that no order was made. The list is still untouched at this point,
        // so the caller can sort it with the comparators.
        if (!thumbnail || !thumbnail->media_)
            return false;
        ExposureKey key{thumbnail->keyed_exposure_time(pass), thumbnail->keyed_id(pass),
                        objects[i]->internal_get_ordinal(), thumbnail, i};
        if (!within_difference_range(key.exposure_time) || !within_difference_range(key.id) ||
            !within_difference_range(key.ordinal))
            return false;
        keys.push_back(key);
    }
    auto ascending = [pass](const ExposureKey &a, const ExposureKey &b) -> int {
        if (a.exposure_time != b.exposure_time)
            return a.exposure_time < b.exposure_time ? -1 : 1;
        // The file-name key is the costly one, so it is derived only for tiles whose dates are
        // equal. A list with distinct dates never asks for it.
        const int names =
            std::strcmp(a.thumbnail->keyed_filename_key(pass).c_str(), b.thumbnail->keyed_filename_key(pass).c_str());
        if (names != 0)
            return names < 0 ? -1 : 1;
        return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
    };
    auto order = [&](const ExposureKey &a, const ExposureKey &b) {
        return descending ? ascending(b, a) : ascending(a, b);
    };
    std::sort(keys.begin(), keys.end(), [&](const ExposureKey &a, const ExposureKey &b) {
        const int by_keys = order(a, b);
        // The ordinals are compared outside order(), so they rise in both directions: two tiles
        // alike in date, name and id, with ordinals 4 and 9, come as 4, 9 whether ascending or
        // descending.
        return by_keys != 0 ? by_keys < 0 : a.ordinal < b.ordinal;
    });
    // Two members never share an ordinal; should two tie all the same, the sort
    // reports it as it always did.
    for (size_t i = 1; i < keys.size(); i++)
        if (keys[i - 1].ordinal == keys[i].ordinal && order(keys[i - 1], keys[i]) == 0)
            return false;
    std::vector<std::shared_ptr<DataObject>> ordered;
    ordered.reserve(objects.size());
    // The pointers are moved out only now, after the last check that can return false; a failure
    // after this step would leave the caller a list of nulls. Each index occurs once, so no entry
    // is moved twice.
    for (const ExposureKey &key : keys)
        ordered.push_back(std::move(objects[key.index]));
    objects.swap(ordered);
    return true;
}

bool Thumbnail::order_by_exposure_time_ascending(std::vector<std::shared_ptr<DataObject>> &objects) {
    return order_by_exposure_time(objects, false);
}

bool Thumbnail::order_by_exposure_time_descending(std::vector<std::shared_ptr<DataObject>> &objects) {
    return order_by_exposure_time(objects, true);
}

// Runs during static initialisation and ties each date comparator to its whole-list sort. The two
// must give the same order, so a change to a date comparator's rules has to be made in
// order_by_exposure_time() as well.
const bool Thumbnail::keyed_orders_registered_ = [] {
    DataSet::register_keyed_order(&Thumbnail::exposure_time_ascending_comparator,
                                  &Thumbnail::order_by_exposure_time_ascending);
    DataSet::register_keyed_order(&Thumbnail::exposure_time_desending_comparator,
                                  &Thumbnail::order_by_exposure_time_descending);
    return true;
}();

// Works without stored keys, since a rating is cheap to read. Equal ratings are settled by id:
// ratings 3 and 3 with ids 10 and 12 give -2, so the first comes earlier.
int64_t Thumbnail::rating_ascending_comparator(const std::shared_ptr<DataObject> &a,
                                               const std::shared_ptr<DataObject> &b) {
    const std::shared_ptr<MediaSource> media_a = media_of(a), media_b = media_of(b);
    const int64_t result = rating_of(media_a) - rating_of(media_b);
    return result != 0 ? result : id_of(media_a) - id_of(media_b);
}

int64_t Thumbnail::rating_descending_comparator(const std::shared_ptr<DataObject> &a,
                                                const std::shared_ptr<DataObject> &b) {
    const std::shared_ptr<MediaSource> media_a = media_of(a), media_b = media_of(b);
    const int64_t result = rating_of(media_b) - rating_of(media_a);
    return result != 0 ? result : id_of(media_b) - id_of(media_a);
}

// Tells whether an alteration can move a tile in this order, by looking for the one detail it
// names. A null alteration gives false, as in the two predicates below.
bool Thumbnail::title_comparator_predicate(const std::shared_ptr<DataObject> &,
                                           const std::shared_ptr<Alteration> &alteration) {
    return alteration && alteration->has_detail("metadata", "title");
}

bool Thumbnail::exposure_time_comparator_predicate(const std::shared_ptr<DataObject> &,
                                                   const std::shared_ptr<Alteration> &alteration) {
    return alteration && alteration->has_detail("metadata", "exposure-time");
}

bool Thumbnail::rating_comparator_predicate(const std::shared_ptr<DataObject> &,
                                            const std::shared_ptr<Alteration> &alteration) {
    return alteration && alteration->has_detail("metadata", "rating");
}

// ---- tiles made ahead ----

std::unique_ptr<ThumbnailsMadeAhead> ThumbnailsMadeAhead::start(DataCollection &collection, DataObjectList media,
                                                                int scale) {
    std::unique_ptr<ThumbnailsMadeAhead> ahead(new ThumbnailsMadeAhead(collection, std::move(media), scale));
    try {
        // The thread starts only once the object is fully built, and uses a bare pointer to it.
        // That holds because the object lives on the heap, where moving the unique_ptr does not
        // move it, and because its destructor joins the thread.
        ahead->thread_ = std::thread([self = ahead.get()] { self->make(); });
    } catch (const std::system_error &) {
        // If the system grants no thread, the caller gets null and has to make its tiles itself.
        // The unused object is destroyed normally, as wait() skips a thread that never started.
        return nullptr;
    }
    return ahead;
}

// made_ gets its full size here, so the thread fills existing places and the vector never
// reallocates beneath it. Its size is read from media_, which must therefore be declared before
// made_.
ThumbnailsMadeAhead::ThumbnailsMadeAhead(DataCollection &collection, DataObjectList media, int scale)
    : collection_(collection.weak_from_this()), media_(std::move(media)), scale_(scale), made_(media_.size()) {
    // Any alteration in the collection marks the whole batch as stale, since a tile may have been
    // built from values read before the change.
    altered_ = collection.signal_items_altered().connect([this](const AlterationMap &) { stale_ = true; });
}

ThumbnailsMadeAhead::~ThumbnailsMadeAhead() {
    altered_.disconnect();
    // The thread reads media_ and writes made_, so it has to end before those members are
    // destroyed.
    wait();
}

// The thread: a medium's tile at its place, or none. What it could not make, the
// page makes.
void ThumbnailsMadeAhead::make() {
    // An exception must not leave the thread function, as that would end the program. It stops the
    // loop instead: the tiles already made stay usable and the remaining places stay null, for
    // which take() returns null.
    try {
        for (size_t i = 0; i < media_.size(); i++) {
            const std::shared_ptr<DataObject> &object = media_[i];
            MediaSource *media = object ? cast_by_kind<MediaSource>(*object) : nullptr;
            if (media == nullptr ||
                (cast_by_kind<LibraryPhoto>(*media) == nullptr && cast_by_kind<Video>(*media) == nullptr))
                continue;
            // The new pointer shares ownership with the object's own but points at its MediaSource
            // part, so the tile keeps the medium alive without another dynamic cast.
            made_[i] = Thumbnail::make_ahead(std::shared_ptr<MediaSource>(object, media), scale_);
        }
    } catch (const std::exception &) {
    }
}

// Joining also makes the thread's writes to made_ visible to the caller. Later calls find nothing
// to join and return at once.
void ThumbnailsMadeAhead::wait() {
    if (thread_.joinable())
        thread_.join();
}

// Media must be asked for in the order of the list given to start(). Null tells the caller to make
// the tile itself. The first call waits for the whole batch, not just for its own tile.
std::shared_ptr<Thumbnail> ThumbnailsMadeAhead::take(const std::shared_ptr<MediaSource> &media, int scale) {
    wait();
    const std::shared_ptr<DataCollection> collection = collection_.lock();
    // While notifications are frozen, an alteration may not yet have reached stale_, so the tiles
    // cannot be relied on to be current.
    if (stale_ || !collection || collection->are_notifications_frozen())
        return nullptr;
    // A mismatch does not advance next_. For a list A, B, C asked for as A, C, B, the calls give
    // A's tile, null and B's tile: C was compared with B and refused, and B still found its place.
    if (next_ >= media_.size() || !media || media_[next_].get() != static_cast<DataObject *>(media.get()))
        return nullptr;
    // Let go here, where the caller has just read the medium, not all at the end.
    media_[next_].reset();
    std::shared_ptr<Thumbnail> tile = std::move(made_[next_++]);
    // By now the place is used up, so a tile of the wrong scale is dropped for good and the next
    // medium still lines up.
    if (!tile || scale != scale_)
        return nullptr;
    Thumbnail::complete(tile);
    return tile;
}
