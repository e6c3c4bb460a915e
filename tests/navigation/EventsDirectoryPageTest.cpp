// The events directory pages and their tiles: titles, the middle square of the
// key photo and its rounded painting, the actions' sensitivity, the window's sort
// order, the search words and which events the year, month and undated pages hold.
#include <gtest/gtest.h>

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <pango/pango.h>

#include "Config.h"
#include "NavigationTestSupport.h"
#include "core/ViewCollection.h"
#include "db/VideoTable.h"
#include "events/EventsBranch.h"
#include "events/EventsDirectoryPage.h"

using namespace containertest;
using navtest::NavigationTest;

namespace {

class EventsDirectoryPageTest : public NavigationTest {
protected:
    // The time must not be 0, because a stored time of 0 means undated. It must also fall in the
    // same local month as time zero, and year_name must be that local year as the sidebar shows
    // it.
    void check_time_zero_year(const char *zone_name, int64_t time, const char *year_name);
};

// The names come in the view's current order, so comparing the list checks sorting and content
// together. Items that are not event tiles are left out.
std::vector<std::string> event_names(const Page &page) {
    std::vector<std::string> names;
    const auto &view = page.get_view();
    for (int i = 0; i < view->get_count(); i++)
        if (auto item = std::dynamic_pointer_cast<EventDirectoryItem>(view->get_at(i)))
            names.push_back(item->get_event()->get_name());
    return names;
}

// The text a markup shows.
std::string shown_text(const std::string &markup) {
    // Parsing drops the tags and turns entities back into characters, so "&amp;" reads as "&". The
    // text is allocated by Pango and freed here. Markup that does not parse records a failure and
    // gives an empty string.
    char *text = nullptr;
    EXPECT_TRUE(pango_parse_markup(markup.c_str(), -1, 0, nullptr, &text, nullptr, nullptr)) << markup;
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

// Gives null for an entry that is null or has no page to represent. The result may also be a page
// of another kind than the one wanted, which is why most callers cast it and then assert.
Page *page_of(const SidebarEntryPtr &entry) {
    auto representative = std::dynamic_pointer_cast<SidebarPageRepresentative>(entry);
    return representative ? representative->get_page() : nullptr;
}

// Rows are stepped by the row stride, because a row may be padded beyond width times channels. The
// first three bytes are packed as 0xRRGGBB and an alpha channel is ignored, so the pixbuf needs at
// least three channels of 8 bits.
guint32 pixel_at(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, int x, int y) {
    const guint8 *p = pixbuf->get_pixels() + y * pixbuf->get_rowstride() + x * pixbuf->get_n_channels();
    return (guint32(p[0]) << 16) | (guint32(p[1]) << 8) | p[2];
}

// Whether two colours are within a JPEG's error of each other.
bool near(guint32 a, guint32 b) {
    // Each channel is compared alone, so a large error in one cannot hide behind the others.
    // Against 0xcc, which is 204, a value of 180 still passes and 179 does not.
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 24)
            return false;
    return true;
}

} // namespace

TEST_F(EventsDirectoryPageTest, TitlesShowNameCountAndRangeWithTheTextLiteral) {
    ScopedTimeZone zone("UTC");
    const PhotoRow plain = stored(local_time(2021, 7, 4, 10));
    const EventID unnamed = event_of_photo(plain);
    // The name holds characters that mean something in markup. If the title did not escape them,
    // it would fail to parse or lose the "<b>".
    const PhotoRow mixed = stored(local_time(2021, 7, 5, 10));
    const EventID both = event_of_photo(mixed, "A & <b>");
    const VideoRow clip = stored_video(local_time(2021, 7, 5, 11));
    // This event now holds one photo and one video, which gives the mixed count "2 Photos/Videos".
    // The event below holds a video alone and gets "1 Video".
    VideoTable::get_instance()->set_event(clip.video_id, both);
    const VideoRow lone_clip = stored_video(local_time(2021, 7, 6, 11));
    // The event is created from the video's source id as its key, and its new id is then needed to
    // put the video into it. Creating the event alone does not set the video's own event.
    const EventID videos =
        EventTable::get_instance()->create(VideoID::upgrade_video_id_to_source_id(lone_clip.video_id)).event_id;
    EventTable::get_instance()->rename(videos, "Clips");
    VideoTable::get_instance()->set_event(lone_clip.video_id, videos);

    with_nav_window([&](LibraryWindow &) {
        // Without a name the range is the name: two lines.
        const std::shared_ptr<Event> first = event_of(unnamed);
        const std::string range = first->get_formatted_daterange().value_or("?");
        EXPECT_EQ(shown_text(EventDirectoryItem::get_formatted_title(*first)), range + "\n1 Photo");
        EXPECT_EQ(shown_text(EventDirectoryItem::get_formatted_title(*event_of(both))),
                  "A & <b>\n2 Photos/Videos\n" + event_of(both)->get_formatted_daterange().value_or("?"));
        const std::string clips = shown_text(EventDirectoryItem::get_formatted_title(*event_of(videos)));
        // "Clips" takes up positions 0 to 4 and the first line break position 5. Searching from 6
        // finds the second break, so the comparison covers the first two lines and leaves out the
        // date range.
        EXPECT_EQ(clips.substr(0, clips.find('\n', 6)), "Clips\n1 Video");
    });
}

TEST_F(EventsDirectoryPageTest, TilesShowTheMiddleSquareOfTheKeyPhotoWithRoundedCorners) {
    ScopedTimeZone zone("UTC");
    // Each photo has a colour of its own, so the centre pixel of a tile tells which photo it was
    // made from.
    const PhotoRow wide = coloured(local_time(2021, 1, 1, 10), EventID(), 300, 200, 0xcc2222);
    event_of_photo(wide, "Wide");
    const PhotoRow tall = coloured(local_time(2021, 2, 1, 10), EventID(), 200, 300, 0x22cc22);
    const EventID tall_event = event_of_photo(tall, "Tall");
    const PhotoRow other = coloured(local_time(2021, 2, 1, 11), tall_event, 300, 300, 0x2222cc);

    with_nav_window([&](LibraryWindow &window) {
        // The tiles draw on the photos' thumbnails, so these are made before any tile is exposed.
        make_thumbnails();
        EXPECT_EQ(directory_tile::get_side(), 244);
        // The short side is scaled to 244, so 300 by 200 becomes 366 by 244. The middle square
        // then starts at (366 - 244) / 2 = 61. The portrait photo gives the same offset, but in y.
        EXPECT_EQ(EventDirectoryItem::get_center_square_rect(*photo_of(wide)).x, 61);
        const GdkRectangle portrait = EventDirectoryItem::get_center_square_rect(*photo_of(tall));
        EXPECT_EQ((std::vector<int>{portrait.x, portrait.y, portrait.width, portrait.height}),
                  (std::vector<int>{0, 61, 244, 244}));

        Page *page = page_of(window.get_events_branch()->get_master_entry());
        ASSERT_NE(page, nullptr);
        auto tile =
            std::dynamic_pointer_cast<EventDirectoryItem>(page->get_view()->get_view_for_source(event_of(tall_event)));
        ASSERT_NE(tile, nullptr);
        // Unexposing first puts the tile in a known state, whatever the page has done with it so
        // far. The exposure that follows then has to load the image.
        tile->unexposed();
        tile->exposed();
        ASSERT_TRUE(tile->has_image());
        EXPECT_EQ(tile->get_image()->get_width(), 244);
        EXPECT_EQ(tile->get_image()->get_height(), 244);
        EXPECT_TRUE(near(pixel_at(tile->get_image(), 122, 122), 0x22cc22));

        // A new key photo changes the tile at once.
        event_of(tall_event)->set_primary_source(photo_of(other));
        ASSERT_TRUE(tile->has_image());
        // The new key photo is square and scales to 244 by 244, so nothing is cut off and the
        // offset drops from 61 to 0. No pending work is run before these checks, so the update
        // must happen within the call.
        EXPECT_EQ(tile->get_center_square().y, 0);
        EXPECT_TRUE(near(pixel_at(tile->get_image(), 122, 122), 0x2222cc));
        // Unexposed, it keeps no pixels but its size.
        tile->unexposed();
        EXPECT_FALSE(tile->has_image());
        // The size has to outlast the pixels, so that a tile out of sight still takes up the same
        // room on the page.
        EXPECT_EQ(tile->get_pixbuf_dim().width, 244);

        // Painted with corners rounded by a sixth of the side.
        Glib::RefPtr<Gdk::Pixbuf> red = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 244, 244);
        red->fill(0xff0000ff);
        // The surface leaves a margin of 8 on each side of the tile: 8 + 244 + 8 = 260. White
        // stays visible wherever the tile is not painted.
        auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, 260, 260);
        auto ctx = Cairo::Context::create(surface);
        ctx->set_source_rgb(1, 1, 1);
        ctx->paint();
        directory_tile::paint_image(ctx, red, GdkPoint{8, 8});
        // Cairo requires a flush before the surface's memory is read directly, because drawing may
        // still be pending.
        surface->flush();
        auto pixel = [&](int x, int y) {
            // FORMAT_RGB24 keeps each pixel in 32 bits with the upper 8 unused, so these are
            // masked off before comparing.
            return reinterpret_cast<const guint32 *>(surface->get_data() + y * surface->get_stride())[x] & 0xffffff;
        };
        // The radius is 244 / 6, about 41. Pixel (10, 10) lies 2 in from the tile's corner each
        // way, about 54 from the centre of the arc, and so outside the rounded shape.
        EXPECT_EQ(pixel(10, 10), 0xffffffu) << "the corner is cut";
        EXPECT_EQ(pixel(8 + 122, 8 + 122), 0xff0000u);
        // This point is in the second row of the tile, halfway along the top edge, far from both
        // arcs. Cutting more than the corners would turn it white.
        EXPECT_EQ(pixel(8 + 122, 9), 0xff0000u) << "the edge between the corners is kept";
    });
}

TEST_F(EventsDirectoryPageTest, MergeAndRenameFollowTheSelectionAndTheRadioResortsEveryOpenPage) {
    ScopedTimeZone zone("UTC");
    std::vector<EventID> ids;
    // The events are created in the order 3, 1, 2, so a page that listed them by creation would
    // match neither of the expected orders.
    for (int day : {3, 1, 2}) {
        const PhotoRow row = stored(local_time(2021, 4, day, 10));
        ids.push_back(event_of_photo(row, "Day " + std::to_string(day)));
    }

    with_nav_window([&](LibraryWindow &window) {
        const auto &branch = *window.get_events_branch();
        auto *master = dynamic_cast<EventsDirectoryPage *>(page_of(branch.get_master_entry()));
        ASSERT_NE(master, nullptr);
        // The predicate accepts any entry, so this is the first child of the root. All events are
        // in 2021 and none is undated, so that child is the year.
        const SidebarEntryPtr year =
            branch.find_first_child(branch.get_root(), [](const SidebarEntryPtr &) { return true; });
        auto *year_page = dynamic_cast<EventsDirectoryPage *>(page_of(year));
        ASSERT_NE(year_page, nullptr);
        EXPECT_EQ(year_page->get_page_name(), "2021");
        const std::vector<std::string> newest_first{"Day 3", "Day 2", "Day 1"};
        EXPECT_EQ(event_names(*master), newest_first);
        EXPECT_EQ(event_names(*year_page), newest_first);

        window.switch_to_page(master);
        orvtest::pump_pending();
        auto merge = master->get_action("Merge");
        auto rename = master->get_action("Rename");
        ASSERT_TRUE(merge && rename);
        master->get_view()->select_all();
        // Merging needs more than one event and renaming exactly one, so the two actions swap as
        // the selection goes from three events to one. The new state is waited for, as it may
        // follow the selection later.
        ASSERT_TRUE(orvtest::pump_until([&] { return merge->get_sensitive(); }));
        EXPECT_FALSE(rename->get_sensitive());
        EXPECT_TRUE(merge->get_is_important());
        master->get_view()->unselect_all();
        auto marker = master->get_view()->start_marking();
        marker->mark(master->get_view()->get_at(0));
        master->get_view()->select_marked(marker);
        ASSERT_TRUE(orvtest::pump_until([&] { return rename->get_sensitive(); }));
        EXPECT_FALSE(merge->get_sensitive());
        EXPECT_EQ(master->get_view_empty_message(), "No events");
        EXPECT_EQ(master->get_filter_no_match_message(), "No events found");

        // Only the events page is on show, but the year page was opened too and must be sorted
        // again with it.
        window.get_common_action("CommonSortEventsAscending")->activate();
        const std::vector<std::string> oldest_first{"Day 1", "Day 2", "Day 3"};
        EXPECT_EQ(event_names(*master), oldest_first);
        EXPECT_EQ(event_names(*year_page), oldest_first);
        EXPECT_TRUE(Config::get_instance()->get_events_sort_ascending());
    });
}

TEST_F(EventsDirectoryPageTest, EverySearchWordMustOccurInTheKeywords) {
    ScopedTimeZone zone("UTC");
    std::vector<std::pair<std::string, EventID>> events;
    for (const char *name : {"Beach Trip", "Beach Party", "Mountain Trip"}) {
        // The size is read before the event is added, so the photos fall on 1, 2 and 3 June.
        const PhotoRow row = stored(local_time(2021, 6, 1 + static_cast<int>(events.size()), 10));
        events.emplace_back(name, event_of_photo(row, name));
    }

    with_nav_window([&](LibraryWindow &window) {
        auto *page = dynamic_cast<EventsDirectoryPage *>(page_of(window.get_events_branch()->get_master_entry()));
        ASSERT_NE(page, nullptr);
        std::shared_ptr<SearchViewFilter> filter = page->get_search_view_filter();
        EXPECT_EQ(filter->get_criteria(), SearchFilterCriteria::TEXT);
        // "beach trip" and "trip beach" pass the same event, so the words are looked for one by
        // one and not as a phrase. "Beach Party" and "Mountain Trip" hold one of the two words
        // each and fail. An empty search passes everything.
        const struct {
            const char *search;
            std::vector<bool> passes;
        } cases[] = {
            {"", {true, true, true}},
            {"beach", {true, true, false}},
            {"beach trip", {true, false, false}},
            {"trip beach", {true, false, false}},
            {"lake", {false, false, false}},
        };
        for (const auto &c : cases) {
            filter->set_search_filter(std::string(c.search));
            std::vector<bool> passes;
            // The predicate is asked directly for each event, in the order the events were made,
            // so the result lines up with the expected list whatever the page's sort order is.
            for (const auto &[name, id] : events)
                passes.push_back(filter->predicate(*page->get_view()->get_view_for_source(event_of(id))));
            EXPECT_EQ(passes, c.passes) << c.search;
        }
    });
}

// A dated event in the local year of time zero belongs to that year's pages,
// never to the undated page; an undated event only to the undated page.
void EventsDirectoryPageTest::check_time_zero_year(const char *zone_name, int64_t time, const char *year_name) {
    // The zone has to be in force before the times are stored and before localtime_r runs below,
    // because the folders, the pages and the expected year all depend on it.
    ScopedTimeZone zone(zone_name);
    const PhotoRow dated = stored(time);
    event_of_photo(dated, "Dated");
    const PhotoRow undated = stored(0);
    event_of_photo(undated, "Undated");
    // In UTC this photo shares the year of time zero but not its month. In New York it is in the
    // following year. It must be absent from the month page in both cases.
    const PhotoRow later = stored(local_time(1970, 3, 1, 12));
    event_of_photo(later, "March");

    with_nav_window([&](LibraryWindow &window) {
        const auto &branch = *window.get_events_branch();
        const SidebarEntryPtr year = branch.find_first_child(
            branch.get_root(), [&](const SidebarEntryPtr &entry) { return entry->get_sidebar_name() == year_name; });
        ASSERT_NE(year, nullptr);
        const time_t zero = 0;
        struct tm zero_tm = {};
        // Time zero is 1 January 1970 in UTC, but 19:00 on 31 December 1969 in New York. The same
        // instant thus asks for the pages of two different years and months.
        localtime_r(&zero, &zero_tm);
        SubEventsDirectoryPage *year_page =
            SubEventsDirectoryPage::create(SubEventsDirectoryPageDirectoryType::YEAR, zero_tm);
        SubEventsDirectoryPage *month_page =
            SubEventsDirectoryPage::create(SubEventsDirectoryPageDirectoryType::MONTH, zero_tm);
        Page *undated_page = page_of(branch.get_undated_entry());
        ASSERT_NE(undated_page, nullptr);
        EXPECT_EQ(event_names(*undated_page), std::vector<std::string>{"Undated"});
        // The month page must leave out both the undated event and the one in March, so the whole
        // list can be compared.
        EXPECT_EQ(event_names(*month_page), std::vector<std::string>{"Dated"});
        std::vector<std::string> in_year = event_names(*year_page);
        // The year page is checked by counting, because its full content differs by zone: in UTC
        // it also holds "March", in New York it does not.
        EXPECT_EQ(std::count(in_year.begin(), in_year.end(), "Dated"), 1);
        EXPECT_EQ(std::count(in_year.begin(), in_year.end(), "Undated"), 0);
        EXPECT_EQ(undated_page->get_page_name(), "Undated");
        EXPECT_EQ(year_page->get_page_name(), year_name);
        // These two pages were created here directly and not taken from a sidebar entry, so the
        // test deletes them itself. The undated page belongs to its entry and is left alone.
        delete year_page;
        delete month_page;
    });
}

TEST_F(EventsDirectoryPageTest, TheYearOfTimeZeroHoldsItsDatedEventsOnlyEastOfGreenwich) {
    // 86400 + 3600 seconds is 01:00 on 2 January 1970 in UTC, so the event shares both month and
    // year with time zero without being at 0 itself.
    check_time_zero_year("UTC", 86400 + 3600, "1970");
}

TEST_F(EventsDirectoryPageTest, TheYearOfTimeZeroHoldsItsDatedEventsOnlyWestOfGreenwich) {
    // 3600 seconds is 01:00 on 1 January 1970 in UTC, but 20:00 on 31 December 1969 in New York,
    // five hours behind. Filing by the UTC year would put the event in 1970 and fail.
    check_time_zero_year("America/New_York", 3600, "1969");
}
