// Grid tiles of library photos and videos under the virtual display: their size,
// titles and tags, the two-step loading through the real cache, pool and main
// loop, the corner icons, the film sprockets painted into cairo image surfaces,
// the zoom slider, and the comparators the media pages sort by.
#include "support/TestPaths.h"
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>

#include <cairomm/surface.h>

#include "AppDirs.h"
#include "Config.h"
#include "MediaPage.h"
#include "Resources.h"
#include "Tag.h"
#include "Thumbnail.h"
#include "ThumbnailTestSupport.h"
#include "core/ViewCollection.h"

using namespace thumbtest;

namespace {

class ThumbnailTest : public containertest::ContainerTest {
protected:
    void SetUp() override {
        ContainerTest::SetUp();
        // The thumbnail caches are made once per process, with the first test's
        // folders and what it stored in memory: each case has its process to itself.
        if (orvtest::run_alone()) {
            // A skip after a failure there would still run the body here.
            ASSERT_FALSE(HasFailure()) << "failed in a process of its own";
            GTEST_SKIP() << "ran in a process of its own";
        }
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
        // The program's icons where a program without an install folder finds them.
        dir_ = orvtest::make_temp_dir("program");
        ASSERT_EQ(symlink(ORVANTELLO_BUILD_DIR "/icons", (dir_ + "/icons").c_str()), 0);
        AppDirs::init((dir_ + "/prog").c_str());
        ThumbnailCache::init();
    }

    // A library photo of the given size with both thumbnails stored.
    std::shared_ptr<LibraryPhoto> photo(int width, int height, const std::string &title = "") {
        PhotoRow row = stored(1300000000 + static_cast<int64_t>(rows_.size()));
        exec("UPDATE PhotoTable SET width=" + std::to_string(width) + ", height=" + std::to_string(height) +
             (title.empty() ? std::string() : ", title='" + title + "'") +
             " WHERE id=" + std::to_string(row.photo_id.id));
        rows_.push_back(row);
        start();
        std::vector<std::shared_ptr<LibraryPhoto>> photos;
        for (const PhotoRow &r : rows_)
            photos.push_back(photo_of(r));
        std::shared_ptr<LibraryPhoto> result = photos.back();
        std::shared_ptr<Thumbnails> thumbnails = Thumbnails::create();
        const Dimensions dim(width, height);
        thumbnails->set(ThumbnailCacheSize::BIG,
                        solid(dim.get_scaled(360, true).width, dim.get_scaled(360, true).height, 0xff0000));
        thumbnails->set(ThumbnailCacheSize::SMALLEST,
                        solid(dim.get_scaled(128, true).width, dim.get_scaled(128, true).height, 0x0000ff));
        ThumbnailCache::import_thumbnails(*result, *thumbnails, true);
        return result;
    }

    std::shared_ptr<Thumbnail> in_view(const std::shared_ptr<MediaSource> &media, int scale = 128) {
        std::shared_ptr<Thumbnail> thumbnail = Thumbnail::create(media, scale);
        view_->add(thumbnail);
        return thumbnail;
    }

    static uint64_t fetches(Gdk::InterpType interp) { return ThumbnailCache::get_async_fetch_count(interp); }

    std::string dir_;
    std::vector<PhotoRow> rows_;
    std::shared_ptr<ViewCollection> view_ = ViewCollection::create("grid");
};

TEST_F(ThumbnailTest, SizeComesFromTheScaleBeforeAnyImage) {
    std::shared_ptr<Thumbnail> thumbnail = in_view(photo(4000, 3000, "Harbour"));
    EXPECT_EQ(thumbnail->get_dim(), Dimensions(128, 96));
    EXPECT_FALSE(thumbnail->has_image());
    // The title is an empty one-line placeholder until the tile is exposed.
    EXPECT_EQ(thumbnail->get_title(), "");
    const int title = CheckerboardItemText::get_single_line_height();
    ASSERT_GT(title, 0);
    EXPECT_EQ(thumbnail->requisition, Dimensions(136, 104 + title + 4));

    // The same scale does nothing; another one on an unexposed tile only resizes.
    Glib::Value<int> size;
    size.init(Glib::Value<int>::value_type());
    size.set(128);
    view_->set_property("thumbnail-size", size);
    EXPECT_EQ(thumbnail->get_scale(), 128);
    size.set(256);
    view_->set_property("thumbnail-size", size);
    EXPECT_EQ(thumbnail->get_dim(), Dimensions(256, 192));
    EXPECT_EQ(thumbnail->requisition.width, 264);
    EXPECT_FALSE(thumbnail->has_image());
    EXPECT_FALSE(thumbnail->is_fetch_in_flight());
    EXPECT_FALSE(thumbnail->is_hq_pending());
}

TEST_F(ThumbnailTest, TagsAndTitleAreShownOnlyWhileExposed) {
    std::shared_ptr<LibraryPhoto> media = photo(400, 300, "Harbour");
    std::shared_ptr<Thumbnail> thumbnail = in_view(media);
    EXPECT_EQ(thumbnail->get_subtitle(), "");
    Tag::for_name("Quay")->attach(media);
    EXPECT_EQ(thumbnail->get_subtitle(), "");

    thumbnail->exposed();
    EXPECT_EQ(thumbnail->get_title(), "Harbour");
    EXPECT_EQ(thumbnail->get_subtitle(), "<small>Quay</small>");
    Tag::for_name("Boats & Ships")->attach(media);
    EXPECT_EQ(thumbnail->get_subtitle(), "<small>Boats &amp; Ships, Quay</small>");
    media->set_title(std::string("Old Harbour"));
    EXPECT_EQ(thumbnail->get_title(), "Old Harbour");

    thumbnail->unexposed();
    Tag::for_name("Quay")->detach(media);
    EXPECT_EQ(thumbnail->get_subtitle(), "<small>Boats &amp; Ships, Quay</small>");
    thumbnail->exposed();
    EXPECT_EQ(thumbnail->get_subtitle(), "<small>Boats &amp; Ships</small>");
    // Exposed again, the tile follows its tags' changes again; hidden, it does not.
    ASSERT_TRUE(Tag::for_name("Boats & Ships")->rename("Ships"));
    EXPECT_EQ(thumbnail->get_subtitle(), "<small>Ships</small>");
    thumbnail->unexposed();
    ASSERT_TRUE(Tag::for_name("Ships")->rename("Boats"));
    EXPECT_EQ(thumbnail->get_subtitle(), "<small>Ships</small>");
    thumbnail->exposed();
    EXPECT_EQ(thumbnail->get_subtitle(), "<small>Boats</small>");
    orvtest::pump_until([&] { return !thumbnail->is_hq_pending() && !thumbnail->is_fetch_in_flight(); });
}

TEST_F(ThumbnailTest, LoadsAFastImageThenOneHighQualityImage) {
    std::shared_ptr<Thumbnail> thumbnail = in_view(photo(400, 300), 200);
    const uint64_t nearest = fetches(Gdk::INTERP_NEAREST), bilinear = fetches(Gdk::INTERP_BILINEAR);
    thumbnail->exposed();
    EXPECT_EQ(fetches(Gdk::INTERP_NEAREST), nearest + 1);
    // The fast image comes from the small cache, scaled up to the tile's size.
    ASSERT_TRUE(orvtest::pump_until([&] { return thumbnail->has_image(); }));
    EXPECT_EQ(colour_of(thumbnail->get_image()), 'b');
    EXPECT_EQ(Dimensions::for_pixbuf(thumbnail->get_image()), Dimensions(200, 150));
    ASSERT_TRUE(thumbnail->is_hq_pending());

    // A second request within the quiet period: still one fetch, at least 100 ms
    // after the last request.
    const gint64 last_request = g_get_monotonic_time();
    thumbnail->notify_thumbnail_altered();
    ASSERT_TRUE(orvtest::pump_until([&] { return fetches(Gdk::INTERP_BILINEAR) > bilinear; }));
    EXPECT_GE(g_get_monotonic_time() - last_request, 100 * 1000);
    ASSERT_TRUE(orvtest::pump_until([&] { return colour_of(thumbnail->get_image()) == 'r'; }));
    EXPECT_EQ(Dimensions::for_pixbuf(thumbnail->get_image()), Dimensions(200, 150));
    orvtest::pump_until([&] { return !thumbnail->is_fetch_in_flight(); }, std::chrono::milliseconds(300));
    EXPECT_EQ(fetches(Gdk::INTERP_BILINEAR), bilinear + 1);
    EXPECT_EQ(fetches(Gdk::INTERP_NEAREST), nearest + 1);

    // A zoom shows the image resized at once and refines it later.
    Glib::Value<int> size;
    size.init(Glib::Value<int>::value_type());
    size.set(100);
    view_->set_property("thumbnail-size", size);
    EXPECT_EQ(Dimensions::for_pixbuf(thumbnail->get_image()), Dimensions(100, 75));
    EXPECT_TRUE(thumbnail->is_hq_pending());
    ASSERT_TRUE(orvtest::pump_until([&] { return fetches(Gdk::INTERP_BILINEAR) == bilinear + 2; }));
    ASSERT_TRUE(orvtest::pump_until([&] { return colour_of(thumbnail->get_image()) == 'b'; }));
}

TEST_F(ThumbnailTest, UnexposingCancelsTheFetch) {
    std::shared_ptr<Thumbnail> thumbnail = in_view(photo(400, 300));
    ThumbnailCache::clear_memory();
    thumbnail->exposed();
    ASSERT_TRUE(thumbnail->is_fetch_in_flight());
    thumbnail->unexposed();
    EXPECT_FALSE(thumbnail->is_fetch_in_flight());
    ThumbnailCache::wait_for_empty_queue();
    orvtest::pump_until([] { return false; }, std::chrono::milliseconds(250));
    EXPECT_FALSE(thumbnail->has_image());
    EXPECT_FALSE(thumbnail->is_hq_pending());
}

class TrinketThumbnail : public Thumbnail {
public:
    using Thumbnail::get_bottom_left_trinket;
    using Thumbnail::get_top_right_trinket;
};

TEST_F(ThumbnailTest, FavouriteIconAndRatingBadge) {
    std::shared_ptr<LibraryPhoto> media = photo(400, 300);
    std::shared_ptr<Thumbnail> thumbnail = in_view(media);
    auto &corners = static_cast<TrinketThumbnail &>(*thumbnail);
    EXPECT_FALSE(corners.get_top_right_trinket(12));
    media->mark_flagged();
    for (int size : {12, 48}) {
        Glib::RefPtr<Gdk::Pixbuf> icon = corners.get_top_right_trinket(size);
        ASSERT_TRUE(icon);
        EXPECT_EQ(std::max(icon->get_width(), icon->get_height()), 24);
    }

    Glib::Value<bool> show;
    show.init(Glib::Value<bool>::value_type());
    struct Case {
        Rating rating;
        bool show_ratings;
        bool badge;
    } cases[] = {{Rating::THREE, false, false},
                 {Rating::THREE, true, true},
                 {Rating::UNRATED, true, false},
                 {Rating::REJECTED, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.rating));
        media->set_rating(c.rating);
        show.set(c.show_ratings);
        view_->set_property("show-ratings", show);
        EXPECT_EQ(static_cast<bool>(corners.get_bottom_left_trinket(12)), c.badge);
    }
}

TEST_F(ThumbnailTest, VideosGetSprocketsAlongBothEdges) {
    VideoRow row = stored_video(1300000000);
    start();
    std::shared_ptr<Video> video = video_of(row);
    ASSERT_TRUE(video);
    std::shared_ptr<Thumbnail> tile = in_view(video);
    EXPECT_TRUE(tile->get_enable_sprockets());
    Glib::RefPtr<Gdk::Pixbuf> master = MediaSourceItem::get_sprocket_master();
    ASSERT_TRUE(master);

    struct Case {
        int width, height;
    } cases[] = {{180, 120}, {360, 2 * 36}, {90, 50}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const int sprocket = static_cast<int>(master->get_width() * (std::max(c.width, c.height) / 360.0));
        auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, c.width, c.height);
        auto ctx = Cairo::Context::create(surface);
        tile->set_image(solid(c.width, c.height, 0xff0000));
        tile->paint(ctx, Gdk::Color("white"), Gdk::Color("blue"), Gdk::Color("black"), nullptr);
        ASSERT_TRUE(MediaSourceItem::get_current_sprocket());
        EXPECT_EQ(MediaSourceItem::get_current_sprocket()->get_width(), sprocket);
        EXPECT_EQ(tile->get_horizontal_trinket_offset(), sprocket);

        // Paint the image alone at the origin to look at its pixels.
        auto plain = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, c.width, c.height);
        auto plain_ctx = Cairo::Context::create(plain);
        struct Painter : MediaSourceItem {
            using MediaSourceItem::paint_image;
        };
        static_cast<Painter &>(static_cast<MediaSourceItem &>(*tile))
            .paint_image(plain_ctx, solid(c.width, c.height, 0xff0000), GdkPoint{0, 0});
        plain->flush();
        auto pixel = [&](int x, int y) {
            const unsigned char *p = plain->get_data() + y * plain->get_stride() + x * 4;
            return (static_cast<guint32>(p[2]) << 16) | (p[1] << 8) | p[0];
        };
        // The strips' dark frame at the corners and down to the last row on both
        // sides; the image between them.
        for (int y : {0, c.height / 2, c.height - 1}) {
            EXPECT_LT(pixel(0, y) & 0xff0000, 0x400000u) << y;
            EXPECT_LT(pixel(c.width - 1, y) & 0xff0000, 0x400000u) << y;
        }
        EXPECT_EQ(pixel(c.width / 2, c.height / 2), 0xff0000u);
        EXPECT_EQ(pixel(sprocket, c.height / 2), 0xff0000u);
        EXPECT_EQ(pixel(c.width - sprocket - 1, c.height / 2), 0xff0000u);
    }

    // Photos have none, and paint no offset.
    std::shared_ptr<Thumbnail> still = in_view(photo(400, 300));
    EXPECT_FALSE(still->get_enable_sprockets());
}

TEST_F(ThumbnailTest, TheZoomSliderMapsScalesInStepsOfFour) {
    struct Case {
        int scale;
        double slider;
        int back;
    } cases[] = {{72, 0, 72}, {128, 14, 128}, {130, 14, 128}, {131, 14, 128}, {359, 71, 356}, {360, 72, 360}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(MediaPageZoomSliderAssembly::scale_to_slider(c.scale), c.slider);
        EXPECT_EQ(MediaPageZoomSliderAssembly::slider_to_scale(c.slider), c.back);
    }
    EXPECT_DEATH(MediaPageZoomSliderAssembly::scale_to_slider(71), "value >= Thumbnail.MIN_SCALE");
    EXPECT_DEATH(MediaPageZoomSliderAssembly::slider_to_scale(72.5), "res <= Thumbnail.MAX_SCALE");

    // The stored scale sets the one adjustment all sliders share.
    ASSERT_TRUE(Config::get_instance()->set_photo_thumbnail_scale(131));
    EXPECT_EQ(MediaPage::get_global_thumbnail_scale(), 128);
    MediaPageZoomSliderAssembly first, second;
    EXPECT_EQ(first.get_slider().get_value(), 14);
    int changed = 0;
    second.signal_zoom_changed().connect([&] { changed++; });
    first.increase_step();
    EXPECT_EQ(second.get_scale(), 144);
    EXPECT_EQ(changed, 1);

    // The icons jump to the ends and consume the press.
    auto press_on = [](Gtk::Widget &widget) {
        GdkEventButton press = {};
        press.type = GDK_BUTTON_PRESS;
        press.button = 1;
        gboolean consumed = FALSE;
        g_signal_emit_by_name(widget.gobj(), "button-press-event", &press, &consumed);
        return consumed != FALSE;
    };
    EXPECT_TRUE(press_on(first.get_zoom_in_box()));
    EXPECT_EQ(second.get_scale(), 360);
    changed = 0;
    first.increase_step();
    EXPECT_EQ(changed, 0);
    EXPECT_TRUE(press_on(first.get_zoom_out_box()));
    EXPECT_EQ(MediaPage::get_global_thumbnail_scale(), 72);
    first.decrease_step();
    EXPECT_EQ(changed, 1);
    for (int i = 0; i < 4; i++)
        second.increase_step();
    EXPECT_EQ(first.get_scale(), 136);
    first.snap_to_max();
    first.decrease_step();
    EXPECT_EQ(first.get_scale(), 344);
}

TEST_F(ThumbnailTest, ComparatorsBreakTiesByIdInTheirDirection) {
    // Two photos at one time with names that differ in case and digits, and a
    // later one; titles and ratings with ties.
    PhotoRow a = stored(1300000000), b = stored(1300000000), c = stored(1300000500);
    exec("UPDATE PhotoTable SET filename='" + path("IMG_10.jpg") +
         "', title='Same', rating=3 WHERE id=" + std::to_string(a.photo_id.id));
    exec("UPDATE PhotoTable SET filename='" + path("img_9.jpg") +
         "', title='Same', rating=3 WHERE id=" + std::to_string(b.photo_id.id));
    exec("UPDATE PhotoTable SET filename='" + path("other/img_9.jpg") +
         "', title='Alpha', rating=1 WHERE id=" + std::to_string(c.photo_id.id));
    start();
    auto ta = Thumbnail::create(photo_of(a)), tb = Thumbnail::create(photo_of(b)), tc = Thumbnail::create(photo_of(c));
    auto order = [&](const Comparator<DataObject> &compare) {
        std::vector<std::shared_ptr<DataObject>> items = {tc, tb, ta};
        std::sort(items.begin(), items.end(), [&](const auto &x, const auto &y) { return compare(x, y) < 0; });
        std::string result;
        for (const auto &item : items)
            result += item == ta ? 'a' : item == tb ? 'b' : 'c';
        return result;
    };
    const std::pair<Comparator<DataObject>, std::string> cases[] = {
        {Thumbnail::photo_id_ascending_comparator, "abc"},
        {Thumbnail::photo_id_descending_comparator, "cba"},
        {Thumbnail::title_ascending_comparator, "cab"},
        {Thumbnail::title_descending_comparator, "bac"},
        // img_9 before IMG_10: case folded, digits as numbers; equal names by id.
        {Thumbnail::filename_ascending_comparator, "bca"},
        {Thumbnail::filename_descending_comparator, "acb"},
        {Thumbnail::exposure_time_ascending_comparator, "bac"},
        {Thumbnail::exposure_time_desending_comparator, "cab"},
        {Thumbnail::rating_ascending_comparator, "cab"},
        {Thumbnail::rating_descending_comparator, "bac"},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(order(cases[i].first), cases[i].second);
    }

    const struct {
        std::string detail;
        bool title, exposure, rating;
    } predicates[] = {{"title", true, false, false},
                      {"exposure-time", false, true, false},
                      {"rating", false, false, true},
                      {"name", false, false, false}};
    for (const auto &p : predicates) {
        SCOPED_TRACE(p.detail);
        auto alteration = Alteration::create("metadata", p.detail);
        EXPECT_EQ(Thumbnail::title_comparator_predicate(ta, alteration), p.title);
        EXPECT_EQ(Thumbnail::exposure_time_comparator_predicate(ta, alteration), p.exposure);
        EXPECT_EQ(Thumbnail::rating_comparator_predicate(ta, alteration), p.rating);
    }
}

// A grid given many tiles at once orders them by date as placing them one by one
// through the comparator does, in both directions: dates shared by photos and
// videos, names that differ in case only or only in their folder, and a photo and
// a video with the same date, name and id (told apart by the order of addition).
// The tiles are more than the walk that reads their keys loads ahead of its turn.
TEST_F(ThumbnailTest, ManyTilesAtOnceSortByDateAsOneByOne) {
    const char *const names[] = {"IMG_10.jpg", "img_9.jpg", "other/img_9.jpg", "Tie.jpg"};
    std::vector<PhotoRow> photo_rows;
    for (int i = 0; i < 40; i++) {
        photo_rows.push_back(stored(1300000000 + (i % 3) * 100));
        exec("UPDATE PhotoTable SET filename='" + path(std::to_string(i) + "/" + names[i % 4]) +
             "' WHERE id=" + std::to_string(photo_rows.back().photo_id.id));
    }
    std::vector<VideoRow> video_rows;
    for (int i = 0; i < 4; i++)
        video_rows.push_back(stored_video(1300000000 + (i % 2) * 100));
    ASSERT_EQ(video_rows[0].video_id.id, photo_rows[0].photo_id.id);
    exec("UPDATE PhotoTable SET filename='" + path("a/Tie.jpg") +
         "' WHERE id=" + std::to_string(photo_rows[0].photo_id.id));
    exec("UPDATE VideoTable SET filename='" + path("b/Tie.jpg") +
         "' WHERE id=" + std::to_string(video_rows[0].video_id.id));
    start();
    std::vector<std::shared_ptr<MediaSource>> media;
    for (const PhotoRow &row : photo_rows)
        media.push_back(photo_of(row));
    for (const VideoRow &row : video_rows)
        media.push_back(video_of(row));
    // Added in an order that is neither the ids' nor the dates'.
    std::vector<std::shared_ptr<MediaSource>> shuffled;
    for (size_t i = 0; i < media.size(); i++)
        shuffled.push_back(media[(i * 7 + 3) % media.size()]);
    shuffled.push_back(media[0]);
    shuffled.erase(std::find(shuffled.begin(), shuffled.end() - 1, media[0]));

    for (const auto &comparator :
         {Thumbnail::exposure_time_ascending_comparator, Thumbnail::exposure_time_desending_comparator}) {
        auto at_once = ViewCollection::create("at once"), one_by_one = ViewCollection::create("one by one");
        at_once->set_comparator(comparator);
        one_by_one->set_comparator(comparator);
        DataObjectList tiles;
        for (const auto &m : shuffled) {
            tiles.push_back(Thumbnail::create(m));
            one_by_one->add(Thumbnail::create(m));
        }
        at_once->add_many(tiles);
        ASSERT_EQ(at_once->get_count(), one_by_one->get_count());
        std::string order;
        for (int i = 0; i < at_once->get_count(); i++) {
            const auto tile = std::static_pointer_cast<Thumbnail>(at_once->get_at(i));
            EXPECT_EQ(tile->get_media_source()->to_string(),
                      std::static_pointer_cast<Thumbnail>(one_by_one->get_at(i))->get_media_source()->to_string())
                << i;
            order += tile->get_media_source()->to_string() + " ";
        }
        // The photo and the video that tie in everything keep their order of addition.
        const auto position = [&](const std::shared_ptr<MediaSource> &m) {
            for (int i = 0; i < at_once->get_count(); i++)
                if (std::static_pointer_cast<Thumbnail>(at_once->get_at(i))->get_media_source() == m)
                    return i;
            return -1;
        };
        const std::shared_ptr<MediaSource> &tied_video = media[photo_rows.size()];
        EXPECT_LT(position(tied_video), position(media[0])) << order;
    }
}

// Tiles made ahead on a thread of their own while the main thread makes other
// views of the same media, then taken in the media's order, are the tiles made
// on the main thread at that point: the same ids in the same order, sizes,
// placeholders, sprockets, subscriptions and tag following. A tile is handed over
// only for the next medium at the scale it was made at, and none once a medium of
// the collection was altered or while the collection holds its reports back.
class ThumbnailsMadeAheadTest : public ThumbnailTest {
protected:
    // Photos of several sizes, titled and not, two of them tagged, and a video.
    DataObjectList library() {
        const Dimensions sizes[] = {{4000, 3000}, {3000, 4000}, {640, 640}, {100, 30}, {6000, 4000}};
        for (int i = 0; i < 10; i++) {
            PhotoRow row = stored(1300000000 + (i * 7) % 5 * 100);
            const Dimensions &size = sizes[i % 5];
            exec("UPDATE PhotoTable SET width=" + std::to_string(size.width) + ", height=" +
                 std::to_string(size.height) + (i % 3 == 0 ? ", title='Photo " + std::to_string(i) + "'" : "") +
                 " WHERE id=" + std::to_string(row.photo_id.id));
            rows_.push_back(row);
        }
        VideoRow video = stored_video(1300000050);
        start();
        Tag::for_name("Quay")->attach(photo_of(rows_[1]));
        Tag::for_name("Harbour")->attach(photo_of(rows_[4]));
        DataObjectList media;
        for (const auto &object : library_photo_global->get_all())
            media.push_back(object);
        media.push_back(video_of(video));
        return media;
    }

    static std::shared_ptr<MediaSource> media_at(const DataObjectList &media, size_t i) {
        return std::dynamic_pointer_cast<MediaSource>(media[i]);
    }

    // Each tile, its id counted from the first one's, in the order of a page
    // sorted by date; then what the page hears of an alteration of each medium,
    // and what an exposed tagged tile shows once its medium gets another tag.
    std::vector<std::string> describe(const std::vector<std::shared_ptr<Thumbnail>> &tiles) {
        std::vector<std::string> seen;
        auto page = ViewCollection::create("page");
        page->set_comparator(Thumbnail::exposure_time_desending_comparator);
        DataObjectList members(tiles.begin(), tiles.end());
        page->add_many(members);
        const int64_t first = tiles.front()->get_object_id();
        for (int i = 0; i < page->get_count(); i++) {
            const auto tile = std::static_pointer_cast<Thumbnail>(page->get_at(i));
            seen.push_back(std::to_string(tile->get_object_id() - first) + " " + tile->get_media_source()->to_string() +
                           " scale " + std::to_string(tile->get_scale()) + " dim " + tile->get_dim().to_string() +
                           " requisition " + tile->requisition.to_string() + " title '" + tile->get_title() +
                           "' subtitle '" + tile->get_subtitle() + "' sprockets " +
                           (tile->get_enable_sprockets() ? "yes" : "no"));
        }
        int altered = 0;
        sigc::connection heard =
            page->signal_items_altered().connect([&](const AlterationMap &items) { altered += items.size(); });
        for (const auto &tile : tiles)
            if (auto photo = std::dynamic_pointer_cast<LibraryPhoto>(tile->get_media_source()))
                photo->set_rating(Rating::FOUR);
        heard.disconnect();
        seen.push_back("altered " + std::to_string(altered));
        const std::shared_ptr<Thumbnail> &tagged = tiles[1];
        tagged->exposed();
        Tag::for_name("Boats")->attach(tagged->get_media_source());
        seen.push_back("exposed subtitle '" + tagged->get_subtitle() + "'");
        Tag::for_name("Boats")->detach(tagged->get_media_source());
        orvtest::pump_until([&] { return !tagged->is_hq_pending() && !tagged->is_fetch_in_flight(); });
        tagged->unexposed();
        for (const auto &tile : tiles)
            if (auto photo = std::dynamic_pointer_cast<LibraryPhoto>(tile->get_media_source()))
                photo->set_rating(Rating::UNRATED);
        return seen;
    }
};

TEST_F(ThumbnailsMadeAheadTest, TilesTakenInOrderAreTheTilesMadeOnTheMainThread) {
    const DataObjectList media = library();
    std::vector<std::shared_ptr<Thumbnail>> here;
    for (size_t i = 0; i < media.size(); i++)
        here.push_back(Thumbnail::create(media_at(media, i), 128));
    const std::vector<std::string> expected = describe(here);
    here.clear();

    std::unique_ptr<ThumbnailsMadeAhead> ahead = ThumbnailsMadeAhead::start(*library_photo_global, media, 128);
    ASSERT_TRUE(ahead);
    // Meanwhile this thread subscribes other views to the same media, as the
    // library's other views do while its tiles are made.
    std::vector<std::shared_ptr<DataView>> others;
    for (const auto &object : media)
        others.push_back(DataView::create(std::static_pointer_cast<DataSource>(object)));
    std::vector<std::shared_ptr<Thumbnail>> taken;
    for (size_t i = 0; i < media.size(); i++) {
        taken.push_back(ahead->take(media_at(media, i), 128));
        ASSERT_TRUE(taken.back()) << i;
    }
    // The tiles took their ids where they were taken, after the views made before.
    EXPECT_GT(taken.front()->get_object_id(), others.back()->get_object_id());
    EXPECT_EQ(describe(taken), expected);
    // Every medium was taken: there is no next one.
    EXPECT_FALSE(ahead->take(media_at(media, 0), 128));
    // The other views still hear of their media.
    for (size_t i = 0; i < others.size(); i++)
        EXPECT_EQ(others[i]->get_source(), media[i]);
}

TEST_F(ThumbnailsMadeAheadTest, TakesOnlyTheNextMediumAtItsScaleWhileTheCollectionIsAsRead) {
    const DataObjectList media = library();
    struct Case {
        const char *name;
        std::function<void(ThumbnailsMadeAhead &)> before;
        std::vector<bool> handed;
    };
    const Case cases[] = {
        {"every medium in order", [](ThumbnailsMadeAhead &) {}, std::vector<bool>(media.size(), true)},
        {"the first at another scale",
         [&](ThumbnailsMadeAhead &ahead) { EXPECT_FALSE(ahead.take(media_at(media, 0), 256)); },
         [&] {
             std::vector<bool> handed(media.size(), true);
             handed[0] = false;
             return handed;
         }()},
        {"a medium out of turn first",
         [&](ThumbnailsMadeAhead &ahead) { EXPECT_FALSE(ahead.take(media_at(media, 3), 128)); },
         std::vector<bool>(media.size(), true)},
        {"a medium altered", [&](ThumbnailsMadeAhead &) { photo_of(rows_[2])->set_title(std::string("Renamed")); },
         std::vector<bool>(media.size(), false)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ThumbnailsMadeAhead> ahead = ThumbnailsMadeAhead::start(*library_photo_global, media, 128);
        ASSERT_TRUE(ahead);
        c.before(*ahead);
        for (size_t i = 0; i < media.size(); i++) {
            const std::shared_ptr<Thumbnail> tile = ahead->take(media_at(media, i), 128);
            EXPECT_EQ(static_cast<bool>(tile), c.handed[i]) << i;
            if (tile) {
                EXPECT_EQ(tile->get_media_source(), media_at(media, i));
            }
        }
    }

    // While the collection holds its reports back, nothing is handed over; after,
    // the tiles are.
    std::unique_ptr<ThumbnailsMadeAhead> ahead = ThumbnailsMadeAhead::start(*library_photo_global, media, 128);
    ASSERT_TRUE(ahead);
    library_photo_global->freeze_notifications();
    EXPECT_FALSE(ahead->take(media_at(media, 0), 128));
    library_photo_global->thaw_notifications();
    EXPECT_TRUE(ahead->take(media_at(media, 0), 128));
    // The tiles not taken go with it.
    ahead.reset();
}

} // namespace
