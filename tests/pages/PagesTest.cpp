// The media and collection pages over a real catalogue under the virtual display:
// which actions are offered for which selection, the sort and where it is stored,
// the keys, and the timeline label of the photos on screen.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/radioaction.h>
#include <gtkmm/toggleaction.h>

#include <algorithm>
#include <map>
#include <random>

#include <sys/stat.h>

#include "CommandManager.h"
#include "Config.h"
#include "PageTestSupport.h"
#include "SearchFilter.h"
#include "Thumbnail.h"
#include "contentsearch/ContentSearch.h"
#include "core/ViewCollection.h"
#include "db/SearchRejectionTable.h"
#include "support/DialogAnswer.h"
#include "support/TestAppWindow.h"
#include "support/TestSupport.h"

namespace {

using Caps = VespMediaAnalysisCapabilities;

// A collection page whose sort lives in the library's setting, with the analysis
// capabilities the test chooses.
class TestCollectionPage : public CollectionPage {
public:
    TestCollectionPage() : CollectionPage("test collection") {}
    // A test assigns this before select(), whose closing update_actions() call brings the actions
    // in line with it.
    Caps caps = Caps::NONE;
    // Counts writes, not changes: a store of the same value would leave the setting looking
    // untouched but still raise this.
    int stores = 0;

    // The choice lives in Config, not in the page, so a page made after this one was destroyed
    // starts from the same sort.
    void get_config_photos_sort(bool &sort_order, int &sort_by) override {
        Config::get_instance()->get_library_photos_sort(sort_order, sort_by);
    }
    void set_config_photos_sort(bool sort_order, int sort_by) override {
        ++stores;
        Config::get_instance()->set_library_photos_sort(sort_order, sort_by);
    }
    Caps get_analysis_capabilities() override { return caps; }

    using CollectionPage::on_app_key_pressed;
    using CollectionPage::update_actions;
};

// Fixture around one window and at most one page at a time. A test normally calls library() to
// store rows and start the catalogue, then show() to build a page over the media, then select();
// select(), sensitive() and visible() dereference page_, so they need show() or make_page() first.
// Settings a page reads when it is shown, such as the stored sort, must be set before show().
class PagesTest : public pagetest::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        // The thumbnail caches are made once per process: their folders lie in the
        // first test's home and what they read stays in memory.
        if (orvtest::run_alone()) {
            // A skip after a failure there would still run the body here.
            ASSERT_FALSE(HasFailure()) << "failed in a process of its own";
            // Skipping here keeps the test body from running in this process, but TearDown still
            // runs, with window_ and page_ both null.
            GTEST_SKIP() << "ran in a process of its own";
        }
        // A private display is needed because hold_ctrl() presses a real key on it. A failed
        // ASSERT inside the helper only leaves the helper, so the wrapper is what stops SetUp as
        // well.
        ASSERT_NO_FATAL_FAILURE(set_up_program(true));
        window_.reset(orvtest::TestAppWindow::create());
    }
    void TearDown() override {
        // The order matters: the page goes while its window still exists, the window goes next,
        // and only then does the base class terminate the units started for them.
        drop_page();
        window_.reset();
        PageTest::TearDown();
    }

    void drop_page() {
        // Either pointer can be null: page_ before the first make_page(), window_ when SetUp ended
        // early. The window has to let go of the page before the page is destroyed.
        if (page_ && window_)
            window_->clear_current_page();
        page_.reset();
    }

    TestCollectionPage &make_page() {
        // The old page dies here, so a reference returned by an earlier make_page() or show() must
        // not be used after the next call.
        drop_page();
        page_.reset(Page::create<TestCollectionPage>());
        return *page_;
    }

    // The page shown in the main window with thumbnails of the media.
    TestCollectionPage &show(const std::vector<std::shared_ptr<MediaSource>> &media, int width = 900,
                             int height = 600) {
        make_page();
        DataObjectList views;
        for (const auto &m : media)
            views.push_back(page_->create_thumbnail(m));
        // The views go in as one batch before the page becomes current, so the page is filled by
        // the time it is first shown.
        page_->get_view()->add_many(views);
        window_->set_current_page(page_.get());
        window_->add(*page_);
        // Called by hand once the page is in the window; this is also the step at which a page
        // takes up the stored sort, as SortChoicesAreStoredAndRestored checks with a second call.
        page_->switched_to();
        window_->resize(width, height);
        window_->show_all();
        // A widget has a 1x1 allocation until GTK lays it out, so a width above 1 means that
        // layout took place. Waiting for the reflow as well gives tests settled item positions. It
        // is an EXPECT because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(orvtest::pump_until([&] {
            CheckerboardLayout &layout = page_->get_checkerboard_layout();
            return layout.get_realized() && layout.get_allocation().get_width() > 1 && !layout.is_reflow_scheduled();
        }));
        orvtest::pump_pending();
        return *page_;
    }

    // Stores the photos and then the videos, one day apart, and returns them in that order, which
    // is also oldest first. For library(2, 2) the times are 1300000000, 1300086400, 1300172800 and
    // 1300259200, so indexes 0 and 1 are photos, 2 and 3 videos.
    std::vector<std::shared_ptr<MediaSource>> library(int photos, int videos, int64_t first_time = 1300000000) {
        std::vector<PhotoRow> photo_rows;
        std::vector<VideoRow> video_rows;
        for (int i = 0; i < photos; ++i)
            photo_rows.push_back(stored(first_time + i * 86400));
        // The day count runs on from the photos, so no video shares a date with a photo or comes
        // before one.
        for (int i = 0; i < videos; ++i)
            video_rows.push_back(stored_video(first_time + (photos + i) * 86400));
        // All rows are stored before start(); the media objects are looked up by row only after
        // it.
        start();
        std::vector<std::shared_ptr<MediaSource>> media;
        for (const PhotoRow &row : photo_rows) {
            media.push_back(photo_of(row));
            // Only photos get stored thumbnails here; videos are left without.
            store_thumbnails(*photo_of(row));
        }
        for (const VideoRow &row : video_rows)
            media.push_back(video_of(row));
        return media;
    }

    // Both stored thumbnails of a photo, one colour each.
    static void store_thumbnails(LibraryPhoto &photo) {
        std::shared_ptr<Thumbnails> thumbnails = Thumbnails::create();
        const Dimensions dim = photo.get_dimensions();
        // Each size is stored with the scale it is drawn at, so both cache sizes have an image
        // whichever one the page asks for.
        for (auto [size, scale] :
             {std::pair{ThumbnailCacheSize::BIG, 360}, std::pair{ThumbnailCacheSize::SMALLEST, 128}}) {
            const Dimensions scaled = dim.get_scaled(scale, true);
            Glib::RefPtr<Gdk::Pixbuf> pixbuf =
                Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, scaled.width, scaled.height);
            // The value is RGBA; its last byte is alpha, which is ignored because the pixbuf was
            // created without an alpha channel.
            pixbuf->fill(0x336699ff);
            thumbnails->set(size, pixbuf);
        }
        ThumbnailCache::import_thumbnails(photo, *thumbnails, true);
    }

    // Selects exactly the views of these media.
    void select(const std::vector<std::shared_ptr<MediaSource>> &media) {
        ViewCollection &view = *page_->get_view();
        // Clearing first is what makes the selection exact: marking only adds to what is already
        // selected.
        view.unselect_all();
        // An empty list stops after the unselect, which is how a case asks for nothing selected.
        if (!media.empty()) {
            std::shared_ptr<Marker> marker = view.start_marking();
            for (const auto &m : media)
                marker->mark(view.get_view_for_source(m));
            view.select_marked(marker);
        }
        // Run directly with the current counts, so the actions are up to date on return, including
        // after a change of caps or of a setting that left the selection as it was.
        page_->update_actions(view.get_selected_count(), view.get_count());
    }

    // is_sensitive() and is_visible() give the effective state, which also takes in the action
    // group's own state, unlike get_sensitive() and get_visible().
    bool sensitive(const char *name) const { return page_->get_action(name)->is_sensitive(); }
    bool visible(const char *name) const { return page_->get_action(name)->is_visible(); }

    // Declared before page_ so that member destruction, which runs in reverse, would also destroy
    // the page first.
    std::unique_ptr<orvtest::TestAppWindow> window_;
    std::unique_ptr<TestCollectionPage> page_;
};

// ---- Sensitivity

TEST_F(PagesTest, ActionsFollowTheSelection) {
    std::vector<std::shared_ptr<MediaSource>> media = library(2, 2);
    // A RAW photo joined to the library's collection by the test (the library
    // never loads RAW rows itself).
    PhotoRow raw_row = stored(1300900000, EventID(), 0, PhotoFileFormat::RAW);
    // Dated 1300900000, after the last video at 1300259200, so the RAW photo comes last in date
    // order as it does in the list.
    std::shared_ptr<LibraryPhoto> raw = LibraryPhoto::create(raw_row);
    // Must follow library(), which starts the catalogue that this global collection belongs to.
    library_photo_global->add(raw);
    store_thumbnails(*raw);
    media.push_back(raw);
    // Oldest first: the first selected view is then the first of the case's list.
    Config::get_instance()->set_library_photos_sort(true, 2);
    show(media);
    // A content search with a key: its reject action shows, but needs a selection.
    page_->get_search_view_filter()->set_content_search_matches({}, "beach");
    const auto photo1 = media[0], photo2 = media[1], video1 = media[2], video2 = media[3];

    // One selection with the settings it is tried under. Only the actions listed in expected are
    // checked; a case says nothing about the others.
    struct Case {
        const char *what;
        std::vector<std::shared_ptr<MediaSource>> selection;
        std::string raw_editor;
        Caps caps;
        // Action name -> expected sensitivity; a leading '!' asks for hidden.
        std::map<std::string, bool> expected;
    };
    // Capabilities decide which analysis actions show, the selection decides which are sensitive.
    // With OCR alone AnalyzePhotos is hidden; with OBJECT_LABELS added it shows and works for two
    // photos and a video, while RecognizeText shows but is insensitive because of the video. In
    // entries with a leading '!' the bool is not read.
    const Case cases[] = {
        {"nothing selected",
         {},
         "",
         Caps::FACES,
         {{"Export", false},
          {"EditTitle", false},
          {"MoveToTrash", false},
          {"Rate", false},
          {"PlayVideo", false},
          {"Enhance", false},
          {"Duplicate", false},
          {"Share", false},
          {"ModifyTags", false},
          {"RateFive", false},
          {"IncreaseRating", false},
          {"Flag", false},
          {"Slideshow", true},
          {"DetectFaces", false},
          {"!RecognizeText", true},
          {"RejectContentMatch", false}}},
        {"one video",
         {video1},
         "",
         Caps::FACES,
         {{"PlayVideo", true},
          {"Enhance", false},
          {"RotateClockwise", false},
          {"FlipVertically", false},
          {"Print", false},
          {"SetBackground", false},
          {"!ExternalEdit", true},
          {"Slideshow", false},
          {"DetectFaces", true},
          {"Export", true},
          {"ModifyTags", true},
          {"Duplicate", false}}},
        {"two videos",
         {video1, video2},
         "",
         Caps::NONE,
         {{"PlayVideo", false}, {"ModifyTags", false}, {"Share", true}}},
        {"two photos and a video",
         {photo1, photo2, video1},
         "",
         Caps::OCR | Caps::OBJECT_LABELS,
         {{"Duplicate", false},
          {"Revert", false},
          {"Enhance", false},
          {"Share", true},
          {"AddTags", true},
          {"PlayVideo", false},
          {"RecognizeText", false},
          {"AnalyzePhotos", true},
          {"FindSimilarPhotos", false},
          {"Slideshow", true},
          {"!DetectFaces", true},
          {"RejectContentMatch", true}}},
        {"two photos",
         {photo1, photo2},
         "",
         Caps::OCR,
         {{"Enhance", true},
          {"Duplicate", true},
          {"RecognizeText", true},
          {"RotateClockwise", true},
          {"Print", true},
          {"SetBackground", true},
          {"!AnalyzePhotos", true},
          {"!FindSimilarPhotos", true}}},
        {"one RAW photo without a RAW editor",
         {raw},
         "",
         Caps::SCENE_LABELS,
         {{"!ExternalEditRAW", true}, {"FindSimilarPhotos", true}, {"ExternalEdit", false}}},
        {"one RAW photo with a RAW editor", {raw}, "rawtherapist", Caps::NONE, {{"ExternalEditRAW", true}}},
        {"one JPEG photo with a RAW editor", {photo1}, "rawtherapist", Caps::NONE, {{"!ExternalEditRAW", true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The editor and the capabilities are set before select(), because the update_actions()
        // call at its end is what reads them.
        Config::get_instance()->set_external_raw_app(c.raw_editor);
        page_->caps = c.caps;
        select(c.selection);
        for (const auto &[name, value] : c.expected) {
            if (name[0] == '!') {
                // The + 1 skips the '!'. Sensitivity is checked too because a hidden action that
                // stayed sensitive could still be triggered by its accelerator key.
                EXPECT_FALSE(visible(name.c_str() + 1)) << name;
                EXPECT_FALSE(sensitive(name.c_str() + 1)) << name;
            } else {
                // A listed action must be visible even when it is expected to be insensitive, so
                // false means greyed out, not hidden.
                EXPECT_TRUE(visible(name.c_str())) << name;
                EXPECT_EQ(sensitive(name.c_str()), value) << name;
            }
        }
    }
}

TEST_F(PagesTest, FlagLabelAndSetBackgroundLabelFollowTheSelection) {
    std::vector<std::shared_ptr<MediaSource>> media = library(2, 0);
    show(media);
    // Reads the raw label, so the expected texts contain the mnemonic underscores.
    auto label = [&](const char *name) { return std::string(page_->get_action(name)->property_label().get_value()); };

    // Only the first photo is flagged, which gives both a selection that is flagged throughout
    // and, with the second photo added, a mixed one.
    std::dynamic_pointer_cast<LibraryPhoto>(media[0])->mark_flagged();
    select({media[0]});
    EXPECT_EQ(label("Flag"), "Remove from _Favorites");
    EXPECT_EQ(label("SetBackground"), "Set as _Desktop Background");
    // One unflagged photo is enough for the label to offer flagging again; the plural selection
    // also turns the background action into a slideshow.
    select(media);
    EXPECT_EQ(label("Flag"), "_Favorite");
    EXPECT_EQ(label("SetBackground"), "Set as _Desktop Slideshow...");

    // Activating it with one unflagged photo flags them all, through the command.
    page_->activate_action("Flag");
    for (const auto &m : media)
        EXPECT_TRUE(std::dynamic_pointer_cast<LibraryPhoto>(m)->is_flagged());
    // The flags changed but the selection did not, so pending work is let through first and the
    // actions are then updated by hand with 2 of 2 selected.
    orvtest::pump_pending();
    page_->update_actions(2, 2);
    EXPECT_EQ(label("Flag"), "Remove from _Favorites");
}

// A search service that only records the rejection notices it is given.
class RejectionNoticeService : public ContentSearchSearchService {
public:
    // Registers itself as the one instance for as long as it lives, so a test needs only a local
    // variable, and must not have two at once.
    RejectionNoticeService() { set_instance(this); }
    // Clears the instance so that no pointer to the destroyed object stays behind for the tests
    // that follow.
    ~RejectionNoticeService() override { set_instance(nullptr); }
    void notify_rejections_changed(const std::string &query_key) override { keys.push_back(query_key); }
    std::vector<std::string> keys;
};

// The reject action marks the selected photos (not the video) as no match for the
// search's key through the page's command manager, and tells the search service.
TEST_F(PagesTest, RejectContentMatchMarksTheSelectedPhotos) {
    std::vector<std::shared_ptr<MediaSource>> media = library(2, 1);
    show(media);
    // Created before the action is activated, so the notice reaches it, and destroyed at the end
    // of the body, before TearDown takes the page and window down.
    RejectionNoticeService service;
    // The key has to be set before select(), since that is where the reject action's sensitivity
    // is worked out.
    page_->get_search_view_filter()->set_content_search_matches({}, "beach");
    select(media);
    page_->activate_action("RejectContentMatch");
    SearchRejectionTable *rejections = SearchRejectionTable::get_instance();
    // Three items are selected but only two rows are written: the video is passed over rather than
    // making the action fail.
    EXPECT_EQ(rejections->count(), 2);
    for (int i : {0, 1})
        EXPECT_TRUE(
            rejections->is_rejected(std::dynamic_pointer_cast<LibraryPhoto>(media[i])->get_photo_id(), "beach"));
    // One notice for the key, not one for each photo rejected.
    EXPECT_EQ(service.keys, (std::vector<std::string>{"beach"}));
    // A single undo takes back both rejections, so the two photos were handled by one command.
    ASSERT_TRUE(page_->get_command_manager()->undo());
    EXPECT_EQ(rejections->count(), 0);
}

// ---- Sorting

Glib::RefPtr<Gtk::RadioAction> radio(Page &page, const char *name) {
    // The cast gives a null reference if the action is not a radio action. Any member of a group
    // will do, since set_current_value() activates the group member that has that value.
    return Glib::RefPtr<Gtk::RadioAction>::cast_dynamic(page.get_action(name));
}

TEST_F(PagesTest, SortChoicesAreStoredAndRestored) {
    std::vector<std::shared_ptr<MediaSource>> media = library(3, 1);
    Config::get_instance()->set_library_photos_sort(true, 2);
    TestCollectionPage &page = show(media);
    // The stored pair (true, 2) comes back as ascending by exposure date.
    EXPECT_EQ(page.get_sort_criteria(), MediaPageSortBy::EXPOSURE_DATE);
    EXPECT_TRUE(page.is_sort_ascending());

    radio(page, "SortByRating")->set_current_value(3);
    radio(page, "SortDescending")->set_current_value(1);
    // Both start with values other than the expected ones, so a getter that left them alone would
    // be noticed.
    bool ascending = true;
    int sort_by = 0;
    Config::get_instance()->get_library_photos_sort(ascending, sort_by);
    EXPECT_FALSE(ascending);
    EXPECT_EQ(sort_by, 3);

    // A new page of the kind starts where the last one left off.
    TestCollectionPage &again = show(media);
    // The earlier reference named page is dead from here on, since show() replaced the page.
    EXPECT_EQ(again.get_sort_criteria(), MediaPageSortBy::RATING);
    EXPECT_FALSE(again.is_sort_ascending());

    // Best match is never stored; when the scores go, the stored choice is back.
    const int stores = again.stores;
    // Value 4 is the relevance choice. It takes effect on this page, but the counter and the
    // setting, which still holds 3, show that it was not written.
    radio(again, "SortByRelevance")->set_current_value(4);
    EXPECT_EQ(again.get_sort_criteria(), MediaPageSortBy::RELEVANCE);
    EXPECT_EQ(again.stores, stores);
    Config::get_instance()->get_library_photos_sort(ascending, sort_by);
    EXPECT_EQ(sort_by, 3);
    // No content search was set in this test, so there are no scores to sort by and the page goes
    // back to the stored rating order.
    again.refresh_content_sort();
    EXPECT_EQ(again.get_sort_criteria(), MediaPageSortBy::RATING);
    EXPECT_FALSE(again.get_action("SortByRelevance")->is_visible());

    // A setting changed while the page was away is picked up when it is shown.
    Config::get_instance()->set_library_photos_sort(true, 1);
    // The page is the same object; calling switched_to() again stands for returning to it. Value 1
    // is the title sort.
    again.switched_to();
    EXPECT_EQ(again.get_sort_criteria(), MediaPageSortBy::TITLE);
    EXPECT_TRUE(again.is_sort_ascending());
}

TEST_F(PagesTest, RelevanceOrderIsTotal) {
    // Photos with scores, photos without and videos, inserted in random orders:
    // every view is found again, scored photos first by falling score, then the
    // unscored photos, then the videos.
    std::vector<std::shared_ptr<MediaSource>> media = library(12, 5);
    // Eight of the twelve photos get i % 4 / 4, so 0, 0.25, 0.5 and 0.75 occur twice each. That
    // gives ties, and a score of 0 that must still come before the photos without a score.
    std::map<int64_t, float> scores;
    for (int i = 0; i < 8; ++i)
        scores[std::dynamic_pointer_cast<Photo>(media[i])->get_photo_id().id] = static_cast<float>(i % 4) / 4.0f;
    // An empty optional, not 0, stands for no score; the two sort differently.
    auto score = [&scores](int64_t id) -> std::optional<float> {
        auto it = scores.find(id);
        return it == scores.end() ? std::nullopt : std::optional<float>(it->second);
    };
    // Turns the expected order into a number that may only rise: scored photos give 0.25 to 1
    // (0.75 becomes 0.25, 0 becomes 1), unscored photos 2, videos 3. Quarters are exact in a
    // float, so tied scores give equal ranks.
    auto rank = [&](const std::shared_ptr<MediaSource> &m) {
        auto photo = std::dynamic_pointer_cast<Photo>(m);
        if (!photo)
            return 3.0f;
        std::optional<float> s = score(photo->get_photo_id().id);
        return s ? 1.0f - *s : 2.0f;
    };
    // A fixed seed repeats the same orders on each run, so a failing round can be reproduced by
    // its number.
    std::mt19937 random(32);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::shared_ptr<MediaSource>> order = media;
        std::shuffle(order.begin(), order.end(), random);
        std::shared_ptr<ViewCollection> view = ViewCollection::create("relevance");
        // The lambda holds score by reference, which is fine because the view is made and dropped
        // inside the loop while score lives outside it.
        view->set_comparator([&score](const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b) {
            return MediaPage::relevance_comparator(a, b, score);
        });
        // Half at once, the rest one by one.
        DataObjectList first;
        for (size_t i = 0; i < order.size() / 2; ++i)
            first.push_back(Thumbnail::create(order[i]));
        // With 17 items, 8 go in as a batch and 9 singly, so the comparator is tried both by a
        // bulk add and by placing one item among sorted ones.
        view->add_many(first);
        for (size_t i = order.size() / 2; i < order.size(); ++i)
            view->add(Thumbnail::create(order[i]));
        ASSERT_EQ(view->get_count(), static_cast<int>(media.size()));
        float last = -1;
        for (int i = 0; i < view->get_count(); ++i) {
            auto thumbnail = std::dynamic_pointer_cast<Thumbnail>(view->get_at(i));
            const float r = rank(thumbnail->get_media_source());
            // Equal ranks may follow each other in either order; only a fall in rank is a failure.
            // last starts at -1, below the lowest rank.
            EXPECT_GE(r, last) << i;
            last = r;
        }
        for (const auto &m : media)
            EXPECT_TRUE(view->get_view_for_source(m)) << m->to_string();
    }
}

// A sort keeps what it derives from each thumbnail (date, file-name key, title)
// for its own pass only: the page's order is the order the comparator gives
// outside any pass, before and after titles, file names and dates change.
TEST_F(PagesTest, SortKeysFollowTitlesNamesAndDates) {
    std::vector<std::shared_ptr<MediaSource>> media = library(10, 2);
    // Valid for 0 to 9 only: entries 10 and 11 are videos, for which the cast gives null.
    auto photo = [&](int i) { return std::dynamic_pointer_cast<LibraryPhoto>(media[i]); };
    // Ties for every rule: shared titles, shared dates, names that differ in case only.
    for (int i = 0; i < 10; ++i) {
        // Photos 0, 3, 6 and 9 share the title and the rest have none; photos 0, 2, 4, 6 and 8
        // share one date.
        photo(i)->set_title(i % 3 == 0 ? std::optional<std::string>("Harbour") : std::nullopt);
        if (i % 2 == 0)
            photo(i)->set_exposure_time(1300000000);
    }
    photo(4)->set_master_file(Gio::File::create_for_path(photo(4)->get_master_file()->get_path() + ".JPG"));
    const std::vector<std::pair<const char *, Comparator<DataObject>>> comparators = {
        {"title ascending", Thumbnail::title_ascending_comparator},
        {"title descending", Thumbnail::title_descending_comparator},
        {"file name ascending", Thumbnail::filename_ascending_comparator},
        {"file name descending", Thumbnail::filename_descending_comparator},
        {"date ascending", Thumbnail::exposure_time_ascending_comparator},
        {"date descending", Thumbnail::exposure_time_desending_comparator},
    };
    std::mt19937 random(32);
    DataObjectList thumbnails;
    for (const auto &m : media)
        thumbnails.push_back(Thumbnail::create(m));
    // Shuffled so that the order in which the thumbnails were created cannot pass for a sorted
    // one.
    std::shuffle(thumbnails.begin(), thumbnails.end(), random);
    std::shared_ptr<ViewCollection> view = ViewCollection::create("sorted");
    view->add_many(thumbnails);
    auto expect_order = [&](const char *rule, const Comparator<DataObject> &comparator) {
        SCOPED_TRACE(rule);
        view->set_comparator(comparator);
        // Pass number 0 means no sort is under way, so the comparator calls below work from the
        // thumbnails' current data and not from keys kept during the view's sort.
        ASSERT_EQ(current_sort_pass(), 0u);
        // A copy is sorted, so the shuffled list serves as the same starting point for each rule.
        DataObjectList expected = thumbnails;
        // std::sort does not keep equal elements in order, so comparing position by position holds
        // only if the comparator breaks every tie itself and never returns 0 for two different
        // thumbnails.
        std::sort(expected.begin(), expected.end(), [&](const auto &a, const auto &b) { return comparator(a, b) < 0; });
        // Fatal on purpose: the loop below uses the view's count to index expected.
        ASSERT_EQ(view->get_count(), static_cast<int>(expected.size()));
        for (int i = 0; i < view->get_count(); ++i)
            EXPECT_EQ(view->get_at(i), expected[i]) << i;
    };
    for (const auto &[rule, comparator] : comparators)
        expect_order(rule, comparator);

    // New titles, names and dates: the next sort sees them.
    photo(1)->set_title(std::string("Aardvark"));
    photo(9)->set_title(std::string("Harbour"));
    // Same folder, new name: zzz.jpg is meant to come last in file-name order, which is checked at
    // the end.
    photo(0)->set_master_file(
        Gio::File::create_for_path(photo(0)->get_master_file()->get_parent()->get_path() + "/zzz.jpg"));
    photo(3)->set_exposure_time(1300000000);
    // Earlier than every other date here, so photo 2 moves to the front of the ascending date
    // order.
    photo(2)->set_exposure_time(1200000000);
    for (const auto &[rule, comparator] : comparators)
        expect_order(rule, comparator);
    // expect_order() uses the same comparator on both sides, so a change missed by both would go
    // unnoticed there. These checks name the item expected at one end of the order instead: photo
    // 1 by title, photo 0 by file name, photo 2 by date.
    view->set_comparator(Thumbnail::title_ascending_comparator);
    EXPECT_EQ(std::dynamic_pointer_cast<Thumbnail>(view->get_at(0))->get_media_source(), media[1]);
    view->set_comparator(Thumbnail::filename_ascending_comparator);
    EXPECT_EQ(std::dynamic_pointer_cast<Thumbnail>(view->get_at(view->get_count() - 1))->get_media_source(), media[0]);
    view->set_comparator(Thumbnail::exposure_time_ascending_comparator);
    EXPECT_EQ(std::dynamic_pointer_cast<Thumbnail>(view->get_at(0))->get_media_source(), media[2]);
}

// ---- Keys

GdkEventKey key_event(guint keyval) {
    // Zeroed, so state carries no modifiers. A page learns of Ctrl from hold_ctrl(), not from the
    // event of the key pressed with it.
    GdkEventKey event{};
    event.type = GDK_KEY_PRESS;
    event.keyval = keyval;
    return event;
}

// Holds or lets go of the real Control key, then tells the page as its window would.
void hold_ctrl(Page &page, bool hold) {
    // The key stays down on the display after xdotool exits, so each call with true needs a later
    // one with false. The function uses ASSERT, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    ASSERT_EQ(orvtest::run_command(std::string("xdotool ") + (hold ? "keydown" : "keyup") + " Control_L").status, 0);
    // Waits until the display reports the new modifier state, so that the page is told only once
    // the real key and the event agree.
    ASSERT_TRUE(orvtest::pump_until([&] {
        GdkModifierType mask{};
        gdk_display_get_pointer(gdk_display_get_default(), nullptr, nullptr, nullptr, &mask);
        return ((mask & GDK_CONTROL_MASK) != 0) == hold;
    }));
    GdkEventKey event = key_event(GDK_KEY_Control_L);
    event.type = hold ? GDK_KEY_PRESS : GDK_KEY_RELEASE;
    if (hold)
        page.notify_app_key_pressed(&event);
    else
        page.notify_app_key_released(&event);
}

TEST_F(PagesTest, KeysActOnThePage) {
    std::vector<std::shared_ptr<MediaSource>> media = library(3, 0);
    TestCollectionPage &page = show(media);
    // Rating and flag keys act on the selection, so the checks look at this one photo.
    select({media[0]});
    std::shared_ptr<SearchViewFilter> filter = page.get_search_view_filter();
    auto rating_of = [&] { return media[0]->get_rating(); };
    // A known starting scale for the plus and minus cases: one step is 16, so 128 goes to 144 and
    // back.
    page.get_checkerboard_layout().set_scale(128);

    struct Case {
        guint keyval;
        bool ctrl;
        std::function<bool()> check;
    };
    // The cases run in order on one page and build on each other: KP_3 sets three, period raises
    // it to four, comma brings it back to three. Plain exclam expects the starting filter, so it
    // has to come before the Ctrl case that changes it. Moving a case means working out the
    // expected values again.
    const Case cases[] = {
        {GDK_KEY_KP_3, false, [&] { return rating_of() == Rating::THREE; }},
        {GDK_KEY_period, false, [&] { return rating_of() == Rating::FOUR; }},
        {GDK_KEY_comma, false, [&] { return rating_of() == Rating::THREE; }},
        {GDK_KEY_KP_9, false, [&] { return rating_of() == Rating::REJECTED; }},
        {GDK_KEY_KP_0, false, [&] { return rating_of() == Rating::UNRATED; }},
        {GDK_KEY_plus, false, [&] { return page.get_thumb_size() == 144; }},
        {GDK_KEY_minus, false, [&] { return page.get_thumb_size() == 128; }},
        // Without Ctrl, "exclam" is taken and does nothing.
        {GDK_KEY_exclam, false, [&] { return filter->get_rating_filter() == RatingFilter::REJECTED_OR_HIGHER; }},
        {GDK_KEY_exclam, true, [&] { return filter->get_rating_filter() == RatingFilter::ONE_OR_HIGHER; }},
        {GDK_KEY_asterisk, true, [&] { return filter->get_rating_filter() == RatingFilter::REJECTED_ONLY; }},
        {GDK_KEY_slash, false, [&] { return std::dynamic_pointer_cast<LibraryPhoto>(media[0])->is_flagged(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(gdk_keyval_name(c.keyval));
        if (c.ctrl) {
            ASSERT_NO_FATAL_FAILURE(hold_ctrl(page, true));
            ASSERT_TRUE(page.get_ctrl_pressed());
        }
        GdkEventKey event = key_event(c.keyval);
        // The handler is called directly; true means the page took the key, which is expected even
        // for the case in which nothing changes.
        EXPECT_TRUE(page.on_app_key_pressed(&event));
        // Lets any work the key has queued finish before the result is checked.
        orvtest::pump_pending();
        EXPECT_TRUE(c.check());
        if (c.ctrl) {
            // Released before the next case, which would otherwise run with Ctrl still held.
            ASSERT_NO_FATAL_FAILURE(hold_ctrl(page, false));
            ASSERT_FALSE(page.get_ctrl_pressed());
        }
        // The key may have changed ratings, scale or filter, so the actions are updated with fresh
        // counts before the next key relies on them.
        page.update_actions(page.get_view()->get_selected_count(), page.get_view()->get_count());
    }
    // A key of no table goes on to the grid.
    GdkEventKey other = key_event(GDK_KEY_q);
    // False leaves the key to whoever handles it next.
    EXPECT_FALSE(page.on_app_key_pressed(&other));
}

TEST_F(PagesTest, ZoomStopsAtTheLargestScale) {
    TestCollectionPage &page = show(library(1, 0));
    page.disconnect_slider();
    // One step below the limit but not a whole one: 352 + 16 would be 368, so the result has to be
    // cut to 360.
    page.set_thumb_size(352);
    page.increase_zoom_level();
    EXPECT_EQ(page.get_thumb_size(), 360);
    // None selected of one item: zooming does not depend on a selection, so only the scale decides
    // the two sensitivities.
    page.update_actions(0, 1);
    EXPECT_FALSE(page.get_action("IncreaseSize")->is_sensitive());
    EXPECT_TRUE(page.get_action("DecreaseSize")->is_sensitive());
    // At the limit a direct call must also change nothing, since it does not pass through the
    // insensitive action.
    page.increase_zoom_level();
    EXPECT_EQ(page.get_thumb_size(), 360);
}

TEST_F(PagesTest, CtrlSwapsTheRotateButton) {
    TestCollectionPage &page = show(library(1, 0));
    Gtk::Widget *button = page.get_ui_manager()->get_widget("/CollectionToolbar/ToolRotate");
    ASSERT_TRUE(button && GTK_IS_ACTIVATABLE(button->gobj()));
    // Asks the button each time which action it is tied to, because holding Ctrl changes that tie
    // while the button stays the same widget.
    auto related = [button] {
        return std::string(gtk_action_get_name(gtk_activatable_get_related_action(GTK_ACTIVATABLE(button->gobj()))));
    };
    EXPECT_EQ(related(), "RotateClockwise");
    ASSERT_NO_FATAL_FAILURE(hold_ctrl(page, true));
    EXPECT_EQ(related(), "RotateCounterclockwise");
    ASSERT_NO_FATAL_FAILURE(hold_ctrl(page, false));
    EXPECT_EQ(related(), "RotateClockwise");
}

// ---- Timeline

TEST_F(PagesTest, TimelineTexts) {
    // Expected texts depend on local days, so the zone is fixed for the whole test.
    containertest::ScopedTimeZone zone("UTC");
    // The cases cover a range over two years, where both years are written, a range within one
    // year, where it is written once at the end, and times 22 hours apart on one day, which
    // collapse to a single date. A range within one month still repeats the month.
    struct Case {
        int64_t earliest, latest;
        const char *text;
    } cases[] = {
        {containertest::local_time(2020, 12, 30, 10), containertest::local_time(2021, 1, 2, 9),
         "Dec 30, 2020 - Jan 2, 2021"},
        {containertest::local_time(2021, 3, 3, 10), containertest::local_time(2021, 4, 17, 9), "Mar 3 - Apr 17, 2021"},
        {containertest::local_time(2021, 3, 3, 1), containertest::local_time(2021, 3, 3, 23), "Mar 3, 2021"},
        {containertest::local_time(2021, 3, 3, 1), containertest::local_time(2021, 3, 13, 23), "Mar 3 - Mar 13, 2021"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CollectionPage::format_timeline(c.earliest, c.latest), c.text);
}

TEST_F(PagesTest, TimelineShowsTheDatesOnScreen) {
    containertest::ScopedTimeZone zone("UTC");
    // Three photos at noon on 3, 4 and 5 March, which gives the expected label.
    std::vector<std::shared_ptr<MediaSource>> media = library(3, 0, containertest::local_time(2021, 3, 3, 12));
    TestCollectionPage &page = show(media);
    ASSERT_TRUE(page.get_timeline_label());
    // The label is filled by a scheduled update, so it is read only after none is waiting.
    EXPECT_TRUE(orvtest::pump_until([&] { return !page.is_timeline_update_scheduled(); }));
    EXPECT_EQ(page.get_timeline_label()->get_text(), "Mar 3 - Mar 5, 2021");
    EXPECT_EQ(page.get_timeline_label()->get_tooltip_text(), "Mar 3 - Mar 5, 2021");

    // Many triggers between two idle passes make one update.
    const int updates = page.get_timeline_update_count();
    // The loop makes 100 requests without returning to the main loop, so no idle pass can run
    // between them.
    for (int i = 0; i < 50; ++i) {
        page.get_vadjustment()->value_changed();
        page.refresh_timeline();
    }
    EXPECT_TRUE(orvtest::pump_until([&] { return !page.is_timeline_update_scheduled(); }));
    // Gives a surplus second update the chance to run, so that it would show in the count.
    orvtest::pump_pending();
    EXPECT_EQ(page.get_timeline_update_count(), updates + 1);
}

TEST_F(PagesTest, TimelineIsEmptyWithoutDates) {
    // Keeps the file's date from standing in for the missing one; the rows below are stored with
    // time 0, which means undated.
    Config::get_instance()->set_use_file_date_for_undated(false);
    std::vector<PhotoRow> rows = {stored(0), stored(0)};
    start();
    for (const PhotoRow &row : rows)
        store_thumbnails(*photo_of(row));
    TestCollectionPage &page = show({photo_of(rows[0]), photo_of(rows[1])});
    EXPECT_TRUE(orvtest::pump_until([&] { return !page.is_timeline_update_scheduled(); }));
    EXPECT_EQ(page.get_timeline_label()->get_text(), "");
    EXPECT_FALSE(page.get_timeline_label()->get_has_tooltip());
}

// ---- Play Video

// The only video player: a script that records the URI it was given.
std::string install_player(const std::string &record) {
    // Both variables must be set, since a std::string cannot be built from a null pointer.
    const std::string data = g_getenv("XDG_DATA_HOME"), config = g_getenv("XDG_CONFIG_HOME");
    g_mkdir_with_parents((data + "/applications").c_str(), 0755);
    g_mkdir_with_parents(config.c_str(), 0755);
    const std::string script = data + "/record-player.sh";
    // The script writes to a .part file and then renames it, so once the record exists it is
    // complete. A test can therefore wait for the file to appear and read it at once.
    orvtest::write_file(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + record + ".part' && mv '" + record + ".part' '" +
                                    record + "'\n");
    chmod(script.c_str(), 0755);
    // The desktop entry offers the script for video/x-msvideo, and mimeapps.list below makes it
    // the default for that type.
    orvtest::write_file(data + "/applications/test-player.desktop",
                        "[Desktop Entry]\nType=Application\nName=Test Player\nExec=" + script +
                            " %u\nMimeType=video/x-msvideo;\n");
    orvtest::write_file(config + "/mimeapps.list", "[Default Applications]\nvideo/x-msvideo=test-player.desktop\n");
    return script;
}

TEST_F(PagesTest, PlayVideoLaunchesTheDefaultPlayerWithTheFile) {
    std::vector<std::shared_ptr<MediaSource>> media = library(1, 1);
    const std::string file = media[1]->get_file()->get_path();
    // The stored video has no file of its own. This one begins with RIFF and has "AVI " at offset
    // 8, the marks of an AVI file, which fits the type the player is registered for.
    orvtest::write_file(file, "RIFF....AVI LIST");
    // The path lies in a new folder, so the record can only come from this launch.
    const std::string record = orvtest::make_temp_dir("player") + "/uri";
    install_player(record);
    show(media);
    select({media[1]});
    page_->activate_action("PlayVideo");
    // The player is a separate process, so the test waits for its record; fatal because there
    // would be nothing to read.
    ASSERT_TRUE(orvtest::pump_until([&] { return g_file_test(record.c_str(), G_FILE_TEST_EXISTS); }));
    // GIO hands a local file to a %u player as its URI or its path.
    const std::string got = orvtest::read_file(record);
    EXPECT_TRUE(got == media[1]->get_file()->get_uri() || got == file) << got;
}

// The dialog runs in a child: the fonts GTK loads for it stay in caches that have
// no names to suppress.
TEST_F(PagesTest, PlayVideoThatCannotLaunchSaysWhy) {
    // Its child is forked with the display open.
    ORVTEST_RUN_ALONE();
    // Here the video's file is not written and no player is installed, so the launch has to fail.
    std::vector<std::shared_ptr<MediaSource>> media = library(0, 1);
    show(media);
    select({media[0]});
    orvtest::ChildResult child = orvtest::run_in_child([&] {
        orvtest::SeenDialog seen;
        // Set up before the call, because the message dialog waits for an answer and nobody else
        // would give one.
        orvtest::answer_next_dialog(GTK_RESPONSE_OK, &seen);
        page_->on_play_video();
        // Only the beginning is compared; what follows is the reason for the failure, which can
        // differ between systems.
        const std::string start = "Orvantello\nOrvantello was unable to play the selected video:\n";
        if (seen.text.compare(0, start.size(), start) != 0) {
            fprintf(stderr, "dialog: \"%s\"\n", seen.text.c_str());
            // A nonzero return becomes the child's status, and the text printed to stderr appears
            // in the parent's failure message.
            return 1;
        }
        return 0;
    });
    EXPECT_EQ(child.status, 0) << child.output;
}

} // namespace
