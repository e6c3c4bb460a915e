// The basic and extended information panes over a collection page of real
// library photos (JPEGs whose Exif exiftool wrote) and videos, and over pages of
// events, albums, a tag and a camera's files: the rows each selection gives,
// with the time zone, the locale and "now" pinned, and outside texts holding "&"
// and "<" shown exactly as written, without markup warnings.
#include <gphoto2/gphoto2-camera.h>
#include <gphoto2/gphoto2-result.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <clocale>
#include <functional>
#include <string>
#include <vector>

#include "Properties.h"
#include "camera/GPhoto.h"
#include "camera/ImportSource.h"
#include "core/DataView.h"
#include "core/ViewCollection.h"
#include "db/AlbumTable.h"
#include "pages/PageTestSupport.h"
#include "photos/PhotoMetadata.h"
#include "support/MetadataTestSupport.h"
#include "support/TestAppWindow.h"
#include "support/TestSupport.h"
#include "tags/TagPage.h"

namespace {

using containertest::local_time;
using Rows = std::vector<std::pair<std::string, std::string>>;

// A page whose view holds plain views of whatever sources it is given.
class PlainPage : public Page {
public:
    explicit PlainPage(const std::string &name) : Page(name) {}
};

// A test stores its rows first, calls start(), and then builds pages with page_of or page_over. At
// most one of page_ and other_page_ is set at a time, and each new page destroys the one before,
// so a returned reference is good only until the next call. The panes are compared through
// texts_of, as pairs of label and plain text.
class PropertiesTest : public pagetest::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(set_up_program(true, false));
        // setlocale returns a pointer into storage that its next call may overwrite, so the name
        // is copied into a string before the locale is switched.
        old_locale_ = setlocale(LC_ALL, nullptr);
        // Pins the names of days and months and the AM and PM that the expected rows spell out.
        setlocale(LC_ALL, "C");
        window_.reset(orvtest::TestAppWindow::create());
    }
    void TearDown() override {
        // The window has to let go of the page before the page is destroyed, and the window itself
        // goes last. SetUp can stop before the window exists, hence the check for it.
        if ((page_ || other_page_) && window_)
            window_->clear_current_page();
        page_.reset();
        other_page_.reset();
        window_.reset();
        // The source of "now" is static and would otherwise carry a pinned time into the next
        // test.
        Properties::set_now_source(nullptr);
        setlocale(LC_ALL, old_locale_.c_str());
        PageTest::TearDown();
    }

    // A JPEG in the test folder with the Exif tags exiftool writes, stored as a
    // library photo row.
    PhotoRow stored_jpeg(const std::string &name, int64_t exposure_time, const std::vector<std::string> &tags = {}) {
        // Every picture is 8 by 6 pixels, which is where the Size rows of the photo cases come
        // from.
        const std::string file = image(name, 8, 6);
        if (!tags.empty()) {
            EXPECT_TRUE(metatest::exiftool_write(file, tags));
        }
        PhotoRow row;
        // Taken after exiftool has changed the file, so that the row describes the file as it
        // finally lies on the disk.
        row.master = state_of(file);
        row.exposure_time = exposure_time;
        row.import_id = ImportID(1000);
        // A made-up text, distinct for each file name; nothing here computes a checksum.
        row.md5 = "md5-" + name;
        // The tests use photo_id of the returned row to put photos into events, so the row must
        // have been added before it is returned.
        EXPECT_TRUE(PhotoTable::get_instance()->add(row).is_valid());
        return row;
    }

    // A collection page over the media with these selected.
    Page &page_of(const std::vector<std::shared_ptr<MediaSource>> &media,
                  const std::vector<std::shared_ptr<MediaSource>> &selected) {
        // The old page may still be the window's current one, so it is taken out before it is
        // deleted below.
        if ((page_ || other_page_) && window_)
            window_->clear_current_page();
        other_page_.reset();
        page_.reset(Page::create<pagetest::FixedSortPage>());
        DataObjectList views;
        for (const auto &m : media)
            views.push_back(page_->create_thumbnail(m));
        page_->get_view()->add_many(views);
        window_->set_current_page(page_.get());
        // Selecting works through views, so it comes after the views have been added to the page.
        select(*page_, DataSourceList(selected.begin(), selected.end()));
        return *page_;
    }

    // The page made here (a plain page when none is given) showing the page's
    // own items and plain views of the sources, with these selected.
    Page &page_over(const std::vector<std::shared_ptr<DataSource>> &sources,
                    const std::vector<std::shared_ptr<DataSource>> &selected, Page *made = nullptr) {
        if ((page_ || other_page_) && window_)
            window_->clear_current_page();
        page_.reset();
        // Takes ownership of the given page. A page such as the tag page brings its own items, and
        // then the list of sources can be empty.
        other_page_.reset(made != nullptr ? made : Page::create<PlainPage>("plain page"));
        DataObjectList views;
        for (const auto &s : sources)
            views.push_back(DataView::create(s));
        other_page_->get_view()->add_many(views);
        window_->set_current_page(other_page_.get());
        select(*other_page_, DataSourceList(selected.begin(), selected.end()));
        return *other_page_;
    }

    static void select(Page &page, const DataSourceList &selected) {
        // Without a selection the pane describes every item of the page, so an empty list is a
        // case of its own and not an error.
        if (selected.empty())
            return;
        ViewCollection &view = *page.get_view();
        std::shared_ptr<Marker> marker = view.start_marking();
        // The view is looked up by its source, so each selected source must already be shown on
        // the page, either as one of the given sources or as an item the page brought along.
        for (const auto &s : selected)
            marker->mark(view.get_view_for_source(s));
        view.select_marked(marker);
    }

    static Rows texts_of(const Properties &pane) {
        Rows rows;
        // Takes the text as shown, not value_markup, so that the expected rows can be written
        // without markup.
        for (const Properties::Row &row : pane.get_rows())
            rows.emplace_back(row.label, row.value_text);
        return rows;
    }

    std::string old_locale_;
    // Declared before the pages, so that they are destroyed first even if the members go without
    // TearDown having reset them.
    std::unique_ptr<orvtest::TestAppWindow> window_;
    std::unique_ptr<pagetest::FixedSortPage> page_;
    std::unique_ptr<Page> other_page_;
};

} // namespace

TEST_F(PropertiesTest, BasicPaneRowsDescribeTheSelection) {
    // Set before the first local_time and kept to the end of the test, so that times are built and
    // shown in the same zone.
    containertest::ScopedTimeZone zone("UTC");
    const PhotoRow morning = stored_jpeg("morning.jpg", local_time(2026, 3, 10, 9, 5));
    const PhotoRow evening = stored_jpeg("evening.jpg", local_time(2026, 3, 10, 18, 30));
    const PhotoRow old_year = stored_jpeg("old.jpg", local_time(2025, 12, 31, 23, 0));
    // The only photo with all three exposure values: its Exposure row takes time and aperture, and
    // the ISO value gets a second row with an empty label. The camera's photo below borrows the
    // metadata of this file.
    const PhotoRow full =
        stored_jpeg("full.jpg", local_time(2025, 6, 1, 12, 0),
                    {"-ExposureTime=1/125", "-FNumber=5.6", "-ISO=200", "-ExifImageWidth=8", "-ExifImageHeight=6"});
    // Without an aperture the ISO value moves up into the Exposure row, giving "1/125 s, ISO 200"
    // and no second row.
    const PhotoRow no_aperture =
        stored_jpeg("shutter.jpg", local_time(2025, 6, 2, 12, 0), {"-ExposureTime=1/125", "-ISO=200"});
    const PhotoRow iso_only = stored_jpeg("iso.jpg", local_time(2025, 6, 3, 12, 0), {"-ISO=200"});
    const VideoRow clip = stored_video(local_time(2026, 3, 9, 20, 0));
    const VideoRow other_clip = stored_video(local_time(2026, 3, 8, 20, 0));
    // The day's two photos are one event, the photo of 31 December another.
    const EventID trip = stored_event(morning, std::string("Trip"));
    PhotoTable::get_instance()->set_event(morning.photo_id, trip);
    PhotoTable::get_instance()->set_event(evening.photo_id, trip);
    const EventID eve = stored_event(old_year, std::string("Eve"));
    PhotoTable::get_instance()->set_event(old_year.photo_id, eve);
    const AlbumRow summer = AlbumTable::get_instance()->add("Summer");
    // The album shares the morning photo with the event Trip, which matters for the count when
    // both are shown together.
    AlbumTable::get_instance()->add_source(summer.album_id, source_id(full));
    AlbumTable::get_instance()->add_source(summer.album_id, source_id(morning));
    // Up to here only table rows are written. The photos, videos, events and albums are looked up
    // as objects afterwards, once the program has started on those rows.
    start();
    // Both helpers return the common base type, so that photos and videos can stand in one list.
    const auto p = [](const PhotoRow &row) -> std::shared_ptr<MediaSource> { return photo_of(row); };
    const auto v = [](const VideoRow &row) -> std::shared_ptr<MediaSource> { return video_of(row); };
    const std::shared_ptr<DataSource> trip_event = event_global->fetch(trip);
    const std::shared_ptr<DataSource> eve_event = event_global->fetch(eve);
    const std::shared_ptr<DataSource> summer_album = album_global->fetch_by_name("Summer");
    // A failed lookup would otherwise appear only later, as a null source while a page is being
    // built.
    ASSERT_NE(trip_event, nullptr);
    ASSERT_NE(eve_event, nullptr);
    ASSERT_NE(summer_album, nullptr);
    std::shared_ptr<Tag> beach = Tag::for_name("Beach");
    beach->attach_many({p(morning), p(evening), p(old_year)});
    // A camera's photo, which reads the metadata of the photo with every exposure
    // value, and its video; both dated by their files.
    Camera *raw_camera = nullptr;
    ASSERT_EQ(gp_camera_new(&raw_camera), GP_OK);
    // The raw pointer is handed over to an owning handle, which both camera sources then share;
    // nothing in this test frees it by hand.
    const GCamera camera = gcamera_adopt(raw_camera);
    const std::shared_ptr<PhotoImportSource> camera_photo = PhotoImportSource::create(
        "Card", camera, 0, "/DCIM", "IMG_0001.JPG", 1000, local_time(2026, 3, 10, 9, 5), PhotoFileFormat::JFIF);
    std::shared_ptr<PhotoMetadata> metadata = PhotoMetadata::create();
    metadata->read_from_file(Gio::File::create_for_path(full.master.filepath));
    // No size was given when the camera's photo was created and no picture is passed here, so its
    // Size and Exposure rows rest on the metadata of full.jpg.
    camera_photo->update({}, std::nullopt, metadata);
    const std::shared_ptr<DataSource> camera_video =
        VideoImportSource::create("Card", camera, 0, "/DCIM", "MVI_0002.MOV", 2000, local_time(2026, 3, 9, 20, 0));

    // A case either lists media for a collection page or gives a function that builds another
    // page. It is a function and not a finished page because building a page destroys the one
    // before, so each must be made only when its turn comes.
    struct Case {
        const char *what;
        std::vector<std::shared_ptr<MediaSource>> media;
        std::vector<std::shared_ptr<MediaSource>> selected;
        int64_t now;
        Rows rows;
        // The page, when not a collection page over the media.
        std::function<Page &()> page = nullptr;
    };
    // In the afternoon of the day of the two event photos: they show as "Today" and the clip of 9
    // March as "Yesterday". Cases set on 11 March shift the same photos to "Yesterday".
    const int64_t march_10 = local_time(2026, 3, 10, 15, 0);
    // The order matters a little, because all cases run through one pane. In the first, no
    // selection means all four items: three photos and one video, from the photo of 31 December to
    // the two of 10 March, which is "Today".
    const std::vector<Case> cases{
        {"nothing selected describes every item",
         {p(morning), p(evening), p(old_year), v(clip)},
         {},
         march_10,
         {{"Items:", "3 Photos"}, {"", "1 Video"}, {"From:", "Wed Dec 31, 2025"}, {"To:", "Today"}}},
        {"one photo of this morning",
         {p(morning), p(evening)},
         {p(morning)},
         march_10,
         {{"Title:", "morning.jpg"}, {"Date:", "Today"}, {"Time:", "9:05 AM"}, {"Size:", "8 \u00d7 6"}}},
        {"two photos of one day",
         {p(morning), p(evening), p(old_year)},
         {p(morning), p(evening)},
         local_time(2026, 3, 11, 8, 0),
         {{"Items:", "2 Photos"}, {"Date:", "Yesterday"}, {"From:", "9:05 AM"}, {"To:", "6:30 PM"}}},
        {"31 December seen on 1 January is not yesterday",
         {p(old_year)},
         {},
         local_time(2026, 1, 1, 10, 0),
         {{"Title:", "old.jpg"}, {"Date:", "Wed Dec 31, 2025"}, {"Time:", "11:00 PM"}, {"Size:", "8 \u00d7 6"}}},
        {"two videos and nothing else",
         {p(morning), v(clip), v(other_clip)},
         {v(clip), v(other_clip)},
         march_10,
         {{"Items:", "2 Videos"}, {"From:", "Sun Mar 8, 2026"}, {"To:", "Yesterday"}}},
        {"one event after the videos: only its photos are counted",
         {},
         {},
         march_10,
         {{"Title:", "Trip"}, {"Items:", "2 Photos"}, {"Date:", "Today"}, {"From:", "9:05 AM"}, {"To:", "6:30 PM"}},
         [&]() -> Page & {
             // The pane has just shown two videos. A count left over from that update would add a
             // video row here, so this also checks that each update starts afresh.
             return page_over({trip_event, eve_event}, {trip_event});
         }},
        {"two events",
         {},
         {},
         march_10,
         {{"Items:", "2 Events"}, {"", "3 Photos"}, {"From:", "Wed Dec 31, 2025"}, {"To:", "Today"}},
         [&]() -> Page & {
             // Trip has two photos and Eve one, which makes three. The range runs from Eve's only
             // photo on 31 December to Trip's on 10 March.
             return page_over({trip_event, eve_event}, {});
         }},
        {"one album",
         {},
         {},
         march_10,
         {{"Title:", "Summer"}, {"Items:", "2 Photos"}},
         [&]() -> Page & { return page_over({summer_album}, {}); }},
        {"an album and an event",
         {},
         {},
         march_10,
         {{"Items:", "1 Album"}, {"", "1 Event"}, {"", "4 Photos"}, {"From:", "Sun Jun 1, 2025"}, {"To:", "Today"}},
         [&]() -> Page & {
             // Summer holds full.jpg and the morning photo, Trip the morning and the evening
             // photo. The counts are added, 2 + 2 = 4, although the morning photo is in both. The
             // album alone shows no dates, but here its photo of 1 June opens the range.
             return page_over({summer_album, trip_event}, {});
         }},
        {"a tag page with two photos selected is titled by the tag",
         {},
         {},
         local_time(2026, 3, 11, 8, 0),
         {{"Title:", "Beach"},
          {"Items:", "2 Photos"},
          {"Date:", "Yesterday"},
          {"From:", "9:05 AM"},
          {"To:", "6:30 PM"}},
         [&]() -> Page & {
             // The tag page already holds the three tagged photos, so no sources are passed. The
             // title is the tag's, while the count and the times come from the two selected photos
             // only.
             return page_over({}, {p(morning), p(evening)}, TagPage::create(beach));
         }},
        {"a camera's photo",
         {},
         {},
         march_10,
         {{"Title:", "IMG_0001.JPG"},
          {"Date:", "Today"},
          {"Time:", "9:05 AM"},
          {"Size:", "8 \u00d7 6"},
          {"Exposure:", "1/125 s, f/5.6"},
          {"", "ISO 200"}},
         [&]() -> Page & {
             // The page also holds the video, so the rows show that only the selected item is
             // described.
             return page_over({camera_photo, camera_video}, {camera_photo});
         }},
        {"a camera's video",
         {},
         {},
         march_10,
         {{"Title:", "MVI_0002.MOV"}, {"Date:", "Yesterday"}, {"Time:", "8:00 PM"}},
         [&]() -> Page & {
             // Dated 9 March at 20:00 by its file, hence "Yesterday" and "8:00 PM". Unlike the
             // library's clip it has no rows for size and duration.
             return page_over({camera_photo, camera_video}, {camera_video});
         }},
        {"a camera's photo and video",
         {},
         {},
         march_10,
         {{"Items:", "1 Photo"}, {"", "1 Video"}, {"From:", "Yesterday"}, {"To:", "Today"}},
         [&]() -> Page & {
             // The photo is counted first although the video is older; the range then starts with
             // the video's day and ends with the photo's.
             return page_over({camera_photo, camera_video}, {});
         }},
        {"one video of yesterday",
         {v(clip)},
         {},
         march_10,
         {{"Title:", "video1.avi"},
          {"Date:", "Yesterday"},
          {"Time:", "8:00 PM"},
          {"Size:", "64 \u00d7 48"},
          {"Duration:", "2.5 seconds"}}},
        {"exposure, aperture and ISO",
         {p(full)},
         {},
         march_10,
         {{"Title:", "full.jpg"},
          {"Date:", "Sun Jun 1, 2025"},
          {"Time:", "12:00 PM"},
          {"Size:", "8 \u00d7 6"},
          {"Exposure:", "1/125 s, f/5.6"},
          {"", "ISO 200"}}},
        {"exposure and ISO",
         {p(no_aperture)},
         {},
         march_10,
         {{"Title:", "shutter.jpg"},
          {"Date:", "Mon Jun 2, 2025"},
          {"Time:", "12:00 PM"},
          {"Size:", "8 \u00d7 6"},
          {"Exposure:", "1/125 s, ISO 200"}}},
        {"ISO alone",
         {p(iso_only)},
         {},
         march_10,
         {{"Title:", "iso.jpg"},
          {"Date:", "Tue Jun 3, 2025"},
          {"Time:", "12:00 PM"},
          {"Size:", "8 \u00d7 6"},
          {"Exposure:", "ISO 200"}}},
    };
    // One pane serves all cases, as it would follow a user from page to page, so rows that are not
    // cleared between updates show up as failures.
    std::unique_ptr<BasicProperties> pane = BasicProperties::create();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto &m : c.media)
            ASSERT_NE(m, nullptr);
        const int64_t now = c.now;
        // The source stays installed after this round of the loop, and the update after the loop
        // can still call it, so the time is captured by value.
        Properties::set_now_source([now] { return now; });
        pane->update_properties(c.page ? &c.page() : &page_of(c.media, c.selected));
        EXPECT_EQ(texts_of(*pane), c.rows);
    }
    // A page without items gives an empty pane.
    pane->update_properties(&page_of({}, {}));
    // No items at all is different from no selection: the pane has nothing to describe and must
    // also drop the rows of the last case.
    EXPECT_TRUE(pane->get_rows().empty());
}

TEST_F(PropertiesTest, OutsideTextsShowExactlyAsWritten) {
    containertest::ScopedTimeZone zone("UTC");
    const std::string folder = path("Rain & <Snow>");
    // The picture is written into this folder, so it has to exist before stored_jpeg is called.
    ASSERT_EQ(g_mkdir_with_parents(folder.c_str(), 0700), 0);
    // The special characters come in through the folder, the file name and five Exif tags. Some,
    // such as "<b>X</b>", are valid markup that would vanish from the text if it were taken as
    // markup; others, such as "a<b&c", would not parse.
    const PhotoRow row = stored_jpeg("Rain & <Snow>/a&b <i>.jpg", local_time(2025, 6, 1, 12, 0),
                                     {"-ExposureTime=1/125", "-FNumber=5.6", "-ISO=200", "-Make=Smith & <Sons>",
                                      "-Model=<b>X</b>", "-Artist=Rain & Snow", "-Copyright=(c) <me>",
                                      "-Software=a<b&c", "-ExifImageWidth=8", "-ExifImageHeight=6"});
    const PhotoRow second = stored_jpeg("second.jpg", local_time(2025, 6, 2, 12, 0));
    start();
    std::shared_ptr<LibraryPhoto> photo = photo_of(row);
    ASSERT_NE(photo, nullptr);
    const std::string file = folder + "/a&b <i>.jpg";
    Properties::set_now_source([] { return local_time(2026, 3, 10, 15, 0); });

    // Starts before the panes are built, so that a markup warning from either of them is caught by
    // the check further down.
    orvtest::LogCapture log;
    // This reference ends with the next page_of call, which destroys the page; the step with
    // several items therefore uses the page that call returns.
    Page &page = page_of({photo}, {});
    std::unique_ptr<BasicProperties> basic = BasicProperties::create();
    basic->update_properties(&page);
    // The title is the file name alone, while the extended window below gives the whole path as
    // the location.
    EXPECT_EQ(texts_of(*basic), (Rows{{"Title:", "a&b <i>.jpg"},
                                      {"Date:", "Sun Jun 1, 2025"},
                                      {"Time:", "12:00 PM"},
                                      {"Size:", "8 \u00d7 6"},
                                      {"Exposure:", "1/125 s, f/5.6"},
                                      {"", "ISO 200"}}));
    // The aperture keeps its italic "f", the program's own markup.
    EXPECT_EQ(basic->get_rows().at(4).value_markup, "1/125 s, <i>f</i>/5.6");

    std::unique_ptr<ExtendedPropertiesWindow> window = ExtendedPropertiesWindow::create(window_.get());
    ASSERT_NE(window, nullptr);
    window->update_properties(&page);
    const Rows rows = texts_of(window->get_properties());
    // Ten of the rows are compared by value below and the file size only for being there. The
    // total also catches a row that is added or lost.
    ASSERT_EQ(rows.size(), 14u);
    // The last three stand for facts this photo does not have: their rows are expected all the
    // same, with an empty value.
    const Rows expected{{"Location:", file},
                        {"Camera make:", "Smith & <Sons>"},
                        {"Camera model:", "<b>X</b>"},
                        {"Artist:", "Rain & Snow"},
                        {"Copyright:", "(c) <me>"},
                        {"Software:", "a<b&c"},
                        {"Original dimensions:", "8 \u00d7 6"},
                        {"GPS latitude:", ""},
                        {"GPS longitude:", ""},
                        {"Recognized text:", ""}};
    for (const auto &[label, value] : expected) {
        auto found = std::find_if(rows.begin(), rows.end(), [&](const auto &r) { return r.first == label; });
        // Has to stop the test, because the next line reads through the iterator.
        ASSERT_NE(found, rows.end()) << label;
        EXPECT_EQ(found->second, value) << label;
    }
    // The size depends on how many bytes exiftool wrote, so only its presence is checked.
    EXPECT_FALSE(rows.at(1).second.empty()) << "File size:";
    EXPECT_EQ(rows.at(1).first, "File size:");
    EXPECT_FALSE(log.contains("markup")) << log.dump();

    // Several items: the extended rows stay, each with an empty value.
    window->update_properties(&page_of({photo, photo_of(second)}, {}));
    const Rows empty_rows = texts_of(window->get_properties());
    // The same number as for one photo: with several items the values go but the rows do not. The
    // checks of the first and last label below show that the list still begins and ends as before.
    ASSERT_EQ(empty_rows.size(), 14u);
    for (const auto &[label, value] : empty_rows)
        EXPECT_EQ(value, "") << label;
    EXPECT_EQ(empty_rows.front().first, "Location:");
    EXPECT_EQ(empty_rows.back().first, "Recognized text:");
}
