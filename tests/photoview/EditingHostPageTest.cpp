// The editing host page in the main window of a private X server, over real JPEG
// files of a temporary catalogue: read-ahead and its neighbourhood, progressive
// load, missing files, leaving the page, the controls, and hosting one tool.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "AppDirs.h"
#include "AppWindow.h"
#include "ColorTransformation.h"
#include "CommandManager.h"
#include "Commands.h"
#include "EditingTools.h"
#include "Orientation.h"
#include "PhotoPage.h"
#include "PixbufCache.h"
#include "Resources.h"
#include "core/ViewCollection.h"
#include "core/ViewTypes.h"
#include "db/FaceDetectionTable.h"
#include "db/OcrLineTable.h"
#include "db/PersonTable.h"
#include "media/PhotoTestSupport.h"
#include "photoview/PhotoViewTestSupport.h"
#include "plugins/Plugins.h"
#include "slideshow/Slideshow.h"
#include "support/TestAppWindow.h"
#include "support/TestSupport.h"
#include "threads/Workers.h"
#include "util/Shared.h"

namespace {

using photoviewtest::GatedPhoto;
using photoviewtest::TestTool;
using Priority = BackgroundJobJobPriority;

// Makes the page's protected handlers callable, so a test can pass hand-built events straight to
// them and check what they return. The virtual steps that create a tool, judge its availability or
// ask for a name are replaced by answers the test controls.
class TestHostPage : public EditingHostPage {
public:
    explicit TestHostPage(const std::shared_ptr<SourceCollection> &sources)
        : EditingHostPage(sources, "test photo page") {}

    // Builds the tool when the page asks for one. While it is empty create_tool returns null, so a
    // test sets it before toggling a tool.
    std::function<std::shared_ptr<EditingTool>(EditingToolKind)> factory;
    // Keeps a reference to what the factory returned, in order. A tool therefore outlives its
    // removal from the page, and a test can still ask made.back() whether it was deactivated.
    std::vector<std::shared_ptr<EditingTool>> made;

    using EditingHostPage::on_app_key_pressed;
    using EditingHostPage::on_ctrl_pressed;
    using EditingHostPage::on_ctrl_released;
    using EditingHostPage::on_left_click;
    using EditingHostPage::on_left_released;
    using EditingHostPage::on_motion;
    using EditingHostPage::on_mousewheel_down;
    using EditingHostPage::on_mousewheel_up;
    using EditingHostPage::on_resize;
    using EditingHostPage::on_shift_pressed;
    using EditingHostPage::on_shift_released;
    using EditingHostPage::replace_photo;
    using EditingHostPage::update_actions;

    // Left empty, this is the answer of a user who cancelled the question; a test that wants a
    // name given fills it in.
    std::optional<std::string> name_answer;
    int names_asked = 0;

protected:
    std::optional<std::string> ask_person_name() override {
        ++names_asked;
        return name_answer;
    }
    // Runs inside the page's own toggle code, so the tests go through the normal start of a tool
    // and only the tool object differs. A null result means that no tool was made.
    std::shared_ptr<EditingTool> create_tool(EditingToolKind kind) override {
        if (!factory)
            return nullptr;
        made.push_back(factory(kind));
        return made.back();
    }
    // Says yes for any kind and photo, so that a test tool never depends on the properties of the
    // photo. The page's own answer stays reachable through real_availability.
    bool is_tool_available(EditingToolKind, const std::shared_ptr<Photo> &) override { return true; }

public:
    // The page's own tools.
    std::shared_ptr<EditingTool> real_tool(EditingToolKind kind) { return EditingHostPage::create_tool(kind); }
    // The qualified call bypasses the override above; an unqualified one would just return true
    // again.
    bool real_availability(EditingToolKind kind, const std::shared_ptr<Photo> &photo) {
        return EditingHostPage::is_tool_available(kind, photo);
    }
};

// Stands in for the command a tool hands over when it is applied. It counts its runs and notes
// whether the page still hosted a tool at that moment, which shows the order of deactivation and
// execution.
class RecordingCommand : public Command {
public:
    // The constructor is protected, so creation goes through the shared helper and the page is set
    // afterwards. The page is held by raw pointer and is read only in execute, so it has to be
    // alive whenever the command runs; undo does not touch it.
    static std::shared_ptr<RecordingCommand> create(EditingHostPage &page) {
        auto command = make_shared_protected<RecordingCommand>();
        command->page_ = &page;
        return command;
    }
    void execute() override {
        ++executed;
        tool_active_at_execute = page_->has_current_tool();
    }
    void undo() override { ++undone; }

    int executed = 0;
    int undone = 0;
    // Starts as true, the wrong answer, so that a command which never ran cannot pass a check that
    // expects false.
    bool tool_active_at_execute = true;

protected:
    RecordingCommand() : Command("Recording", "") {}

private:
    EditingHostPage *page_ = nullptr;
};

// Owns the window, the page and the grid of a test, and remembers the gated photos so that their
// reads can be released at the end. A test fills the grid with into_grid, calls show_page, and
// then displays a photo from the grid.
class EditingHostPageTest : public photoviewtest::DisplayPhotoTest {
protected:
    void SetUp() override {
        DisplayPhotoTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before a window is built on a half-prepared fixture.
        if (HasFatalFailure())
            return;
        window_.reset(orvtest::TestAppWindow::create());
        grid_ = ViewCollection::create("grid");
    }
    void TearDown() override {
        // A read still waiting at a closed gate would hold its pool thread and the wait below
        // could not be met. Opening a gate that is already open is part of the normal case, since
        // many tests open theirs earlier.
        for (const auto &photo : gated_)
            photo->open();
        // Let every read finish and hand its photo back on the main loop.
        orvtest::pump_until([&] {
            return PixbufCache::get_shared_pool()->get_pending_job_count() == 0 &&
                   std::all_of(gated_.begin(), gated_.end(), [](auto &g) { return g->finished == g->reads; });
        });
        // An empty queue and matching counters speak of the reading side only. This extra turn of
        // the main loop gives results that were just posted time to be delivered while the page
        // still exists.
        orvtest::pump_for(std::chrono::milliseconds(50));
        if (page_) {
            // The window was given a plain pointer to the page, so it must let go of it before the
            // page is destroyed. The parent is checked first because there is only something to
            // remove while the page sits in a container.
            window_->clear_current_page();
            if (page_->get_parent() != nullptr)
                window_->remove();
        }
        // The page goes first, then the blocking cache, and the window last, because the page was
        // shown inside that window. The base TearDown follows once none of them is left.
        page_.reset();
        blockers_.reset();
        window_.reset();
        DisplayPhotoTest::TearDown();
    }

    // The counter gives each file its own name, p1.jpg, p2.jpg and so on, so that two photos never
    // share a file. make_gated draws on the same counter with another prefix.
    std::shared_ptr<Photo> make_photo(int width = 120, int height = 80, guint32 rgb = 0x336699) {
        return add_photo(image("p" + std::to_string(++made_) + ".jpg", width, height, "jpeg", rgb));
    }
    // With closed set, a read of the photo waits until open() is called, which lets a test look at
    // the state before the read ends. The photo is built from a bare row, so it has to be added to
    // the collection here, and it is recorded so that TearDown can open it.
    std::shared_ptr<GatedPhoto> make_gated(bool closed = true, int width = 120, int height = 80) {
        auto photo = GatedPhoto::create(add_row(image("g" + std::to_string(++made_) + ".jpg", width, height)), closed);
        photos_->add(photo);
        gated_.push_back(photo);
        return photo;
    }
    // The order of the list is the order of the grid, and that decides which photos are neighbours
    // and where next and previous lead.
    void into_grid(const std::vector<std::shared_ptr<Photo>> &photos) {
        for (const auto &photo : photos)
            grid_->add(PhotoView::create(photo));
    }
    // The page alone in the main window, shown.
    TestHostPage &show_page(int width = 640, int height = 480) {
        // The page reads the shared photo collection but shows nothing yet; a test still has to
        // call display_copy_of or display_mirror_of.
        page_.reset(Page::create<TestHostPage>(photos_));
        window_->set_current_page(page_.get());
        window_->add(*page_);
        window_->resize(width, height);
        window_->show_all();
        page_->switched_to();
        // A widget has a 1 x 1 allocation until GTK has laid it out, and the scaling of the caches
        // follows the size of the page. Waiting for a real width keeps later checks from running
        // against a layout that is about to change. EXPECT is used because an ASSERT cannot return
        // from a function with a result.
        EXPECT_TRUE(orvtest::pump_until(
            [&] { return page_->get_realized() && page_->get_viewport().get_allocation().get_width() > 100; }));
        orvtest::pump_pending();
        return *page_;
    }
    // Every thread of the caches' shared pool waits at a gate until the test ends.
    void block_shared_pool() {
        // The blocking reads go through a cache of their own, held by the fixture, so that they
        // take up pool threads without appearing in the page's caches.
        blockers_ = PixbufCache::create(photos_, PixbufCachePhotoType::BASELINE, Scaling::for_original(), 100);
        // There must be one blocker for each pool thread. With 4 threads and only 3 blockers, the
        // free thread would work through the page's jobs and their priorities would vanish while a
        // test reads them.
        const int threads = Workers::thread_per_cpu_minus_one();
        std::vector<std::shared_ptr<GatedPhoto>> blockers;
        for (int i = 0; i < threads; ++i) {
            blockers.push_back(make_gated(true, 8, 8));
            blockers_->prefetch(blockers.back(), Priority::HIGHEST);
        }
        // A queued job does not block anything yet, so this waits until each blocker has entered
        // its read. An ASSERT here only leaves this helper, which is why the caller wraps the call
        // in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(orvtest::pump_until(
            [&] { return std::all_of(blockers.begin(), blockers.end(), [](auto &b) { return b->reads == 1; }); }));
    }
    // The remaining fields are zero, including the time and the window. Tests of key repeat set
    // the time themselves, because the page compares it with that of earlier keys.
    GdkEventKey key(guint keyval) {
        GdkEventKey event{};
        event.type = GDK_KEY_PRESS;
        event.keyval = keyval;
        return event;
    }

    std::unique_ptr<orvtest::TestAppWindow> window_;
    std::unique_ptr<TestHostPage> page_;
    std::shared_ptr<ViewCollection> grid_;
    std::shared_ptr<PixbufCache> blockers_;
    std::vector<std::shared_ptr<GatedPhoto>> gated_;
    int made_ = 0;
};

// ---- Caches

TEST_F(EditingHostPageTest, ReadAheadByDistanceAndMastersOnlyForPhotosWithEdits) {
    // With p3 shown, p2 and p4 are one step away, p1 and p5 two, and p0 and p6 three. Seven photos
    // are enough to leave one outside the neighbourhood on either side without the ends wrapping
    // into it.
    std::vector<std::shared_ptr<Photo>> photos;
    for (int i = 0; i < 7; ++i)
        photos.push_back(make_photo());
    // Only p2 and p3 get an edit, so these two alone are expected in the master cache, although
    // p1, p4 and p5 are neighbours as well.
    photos[3]->rotate(Rotation::CLOCKWISE);
    photos[2]->rotate(Rotation::CLOCKWISE);
    into_grid(photos);
    TestHostPage &page = show_page();
    // This has to come before the photo is displayed. Otherwise the pool could finish a read at
    // once, and a finished job no longer has an in-flight priority to compare.
    ASSERT_NO_FATAL_FAILURE(block_shared_pool());
    page.display_copy_of(grid_, photos[3]);
    ASSERT_TRUE(page.get_cache() && page.get_master_cache());

    using P = std::optional<Priority>;
    // Indexed by photo: the one shown is HIGHEST, distance one is HIGH, distance two is NORMAL,
    // and an empty value means that no read was asked for.
    const std::vector<P> baseline{std::nullopt,   Priority::NORMAL, Priority::HIGH, Priority::HIGHEST,
                                  Priority::HIGH, Priority::NORMAL, std::nullopt};
    // Masters rank below every baseline read of the neighbourhood: p3, the shown photo, has LOW
    // and its edited neighbour p2 has LOWEST. The unedited photos have no entry.
    const std::vector<P> master{std::nullopt, std::nullopt, Priority::LOWEST, Priority::LOW,
                                std::nullopt, std::nullopt, std::nullopt};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(page.get_cache()->get_in_flight_priority(photos[i]), baseline[i]) << i;
        EXPECT_EQ(page.get_master_cache()->get_in_flight_priority(photos[i]), master[i]) << i;
    }
    EXPECT_EQ(page.get_photo(), photos[3]);
}

TEST_F(EditingHostPageTest, AJumpDropsTheOldNeighbourhoodFromBothCaches) {
    // Nine photos let the two neighbourhoods overlap in one place only. Around p1 they are p8, p0,
    // p1, p2 and p3; around p5 they are p3 to p7, so p3 is the one that must survive the jump.
    std::vector<std::shared_ptr<Photo>> photos;
    for (int i = 0; i < 9; ++i)
        photos.push_back(make_photo());
    photos[0]->rotate(Rotation::CLOCKWISE);
    into_grid(photos);
    TestHostPage &page = show_page();
    page.display_copy_of(grid_, photos[1]);
    // p1's neighbourhood wraps: p8, p0, p2, p3.
    ASSERT_TRUE(orvtest::pump_until([&] {
        for (int i : {8, 0, 1, 2, 3})
            if (!page.get_cache()->is_cached(photos[i]))
                return false;
        return page.get_master_cache()->is_cached(photos[0]);
    }));
    // The reference keeps the cache alive, so the comparison after the jump is with a live object
    // and not with an address that could have been used again.
    const std::shared_ptr<PixbufCache> cache = page.get_cache();
    page.replace_photo(photos[5]);
    EXPECT_EQ(page.get_cache(), cache) << "the same scaling keeps the caches";
    for (int i : {8, 0, 1, 2}) {
        // Both questions are needed: a dropped photo must have lost its pixbuf and must not have
        // been queued for another read either.
        EXPECT_FALSE(cache->is_cached(photos[i])) << i;
        EXPECT_FALSE(cache->is_in_flight(photos[i])) << i;
    }
    EXPECT_TRUE(cache->is_cached(photos[3])) << "still a neighbour";
    EXPECT_FALSE(page.get_master_cache()->is_cached(photos[0]));
}

TEST_F(EditingHostPageTest, ProgressiveLoadShowsThePreviewThenTheFetchedImage) {
    // The gate is closed, so the read cannot finish and the preview stays on screen for the first
    // group of checks.
    auto photo = make_gated();
    photo->preview = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 30, 20);
    photo->preview->fill(0xff0000ff);
    into_grid({photo});
    TestHostPage &page = show_page();
    page.display_copy_of(grid_, photo);
    EXPECT_EQ(page.get_unscaled_pixbuf(), photo->preview);
    // A preview does not count as dirty, although a better image is still on its way.
    EXPECT_FALSE(page.is_pixbuf_dirty());
    ASSERT_TRUE(page.get_current_zoom_buffer());
    EXPECT_EQ(page.get_current_zoom_buffer()->get_backing_photo(), photo);
    // Held so that the first buffer stays alive; a new buffer then cannot get the same address and
    // pass for the old one.
    const std::shared_ptr<ZoomBuffer> first_buffer = page.get_current_zoom_buffer();

    photo->open();
    ASSERT_TRUE(orvtest::pump_until([&] { return page.get_cache()->is_cached(photo); }));
    // Compares the objects and not their pixels: the page shows the very pixbuf that the cache
    // holds.
    EXPECT_EQ(page.get_unscaled_pixbuf(), page.get_cache()->get_ready_pixbuf(photo));
    EXPECT_NE(page.get_current_zoom_buffer(), first_buffer) << "a better preview, a new buffer";
}

TEST_F(EditingHostPageTest, AMissingFileDarkensThePreviewUntilAPhotoWithAFileReplacesIt) {
    // The gate is open because nothing here waits for a read: the missing file is already known
    // when display_copy_of returns, with no turn of the main loop in between.
    auto missing = make_gated(false);
    missing->preview = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 30, 20);
    missing->preview->fill(0xc86432ff);
    // The file is removed only after the photo was made from it, so the catalogue still has the
    // row and the preview while the file itself is gone.
    ASSERT_EQ(g_unlink(missing->get_file()->get_path().c_str()), 0);
    auto present = make_photo();
    into_grid({missing, present});
    TestHostPage &page = show_page();
    page.display_copy_of(grid_, missing);
    EXPECT_TRUE(page.get_photo_missing());
    for (Gtk::Widget *control : std::initializer_list<Gtk::Widget *>{
             &page.get_rotate_button(), &page.get_crop_button(), &page.get_redeye_button(), &page.get_adjust_button(),
             &page.get_enhance_button(), &page.get_zoom_slider()})
        EXPECT_FALSE(control->is_sensitive());
    Glib::RefPtr<Gdk::Pixbuf> shown = page.get_unscaled_pixbuf();
    ASSERT_TRUE(shown);
    ASSERT_EQ(Dimensions::for_pixbuf(shown), Dimensions(30, 20));
    // Each channel keeps 100/255 of its value: 200 becomes 78, 100 becomes 39 and 50 becomes 19 in
    // whole numbers. The tolerance of 1 leaves room for rounding in the blend.
    const guint8 *pixel = shown->get_pixels();
    // 100 of 255 over black.
    EXPECT_NEAR(pixel[0], 0xc8 * 100 / 255, 1);
    EXPECT_NEAR(pixel[1], 0x64 * 100 / 255, 1);
    EXPECT_NEAR(pixel[2], 0x32 * 100 / 255, 1);

    // The missing state belongs to the photo shown and not to the page, so a photo with a file has
    // to clear it and bring the controls back.
    page.replace_photo(present);
    EXPECT_FALSE(page.get_photo_missing());
    EXPECT_TRUE(page.get_rotate_button().is_sensitive());
    EXPECT_TRUE(page.get_zoom_slider().is_sensitive());
}

TEST_F(EditingHostPageTest, LeavingThePageSelectsThePhotoInTheGridAndEmptiesTheView) {
    std::vector<std::shared_ptr<Photo>> photos{make_photo(), make_photo(), make_photo()};
    into_grid(photos);
    // The grid starts with p0 selected, so the later selections of p2 and p1 can only come from
    // the page.
    grid_->select_marked(grid_->mark(grid_->get_view_for_source(photos[0])));
    TestHostPage &page = show_page();
    page.display_mirror_of(grid_, photos[2]);
    EXPECT_EQ(grid_->get_selected_sources(), DataSourceList{photos[2]}) << "the grid follows the page";
    page.replace_photo(photos[1]);
    EXPECT_EQ(grid_->get_selected_sources(), DataSourceList{photos[1]});

    // Leaving clears the page's view, photo and parent view, yet the grid must keep the last photo
    // selected. Emptying the page's own view must therefore not carry over into the grid's
    // selection.
    page.switching_from();
    EXPECT_EQ(grid_->get_selected_sources(), DataSourceList{photos[1]});
    EXPECT_EQ(page.get_view()->get_count(), 0);
    EXPECT_EQ(page.get_photo(), nullptr);
    EXPECT_EQ(page.get_parent_view(), nullptr);
}

TEST_F(EditingHostPageTest, PreviousAndNextNeedTwoPhotosAndCachesFollowOnlyTheScaling) {
    std::vector<std::shared_ptr<Photo>> photos{make_photo(), make_photo()};
    // A separate view with one photo, so the page has no other photo to go to, even though the
    // source collection holds two.
    auto single = ViewCollection::create("single");
    single->add(PhotoView::create(photos[0]));
    TestHostPage &page = show_page();
    page.display_copy_of(single, photos[0]);
    // The arguments are the number of selected photos and the total. With a total of 1 previous
    // and next go off, while crop, which needs just the one photo, stays on.
    page.update_actions(1, 1);
    EXPECT_FALSE(page.get_prev_button().is_sensitive());
    EXPECT_FALSE(page.get_next_button().is_sensitive());
    EXPECT_TRUE(page.get_crop_button().is_sensitive());

    into_grid(photos);
    page.display_copy_of(grid_, photos[1]);
    page.update_actions(1, 2);
    EXPECT_TRUE(page.get_prev_button().is_sensitive());
    EXPECT_TRUE(page.get_next_button().is_sensitive());

    // The old cache is kept for the rest of the test: to show that a change of photo and a second
    // switched_to leave it in place, and to compare its scaling with that of its successor.
    const std::shared_ptr<PixbufCache> cache = page.get_cache();
    page.replace_photo(photos[0]);
    page.switched_to();
    EXPECT_EQ(page.get_cache(), cache);
    window_->resize(900, 700);
    // The new size reaches the page through the main loop, so the change of cache is waited for
    // and not expected right after resize.
    ASSERT_TRUE(orvtest::pump_until([&] { return page.get_cache() != cache; }));
    EXPECT_FALSE(page.get_cache()->get_scaling().equals(cache->get_scaling()));
}

// ---- Tools

TEST_F(EditingHostPageTest, OneToolAndOneActiveToggleAtATime) {
    auto photo = make_photo();
    into_grid({photo});
    TestHostPage &page = show_page();
    page.display_copy_of(grid_, photo);
    // Makes a new tool at each call, which is what lets the second tool be told from the first.
    page.factory = [](EditingToolKind) { return TestTool::create(); };

    page.toggle_crop();
    ASSERT_TRUE(page.has_current_tool());
    auto crop = page.get_current_tool();
    EXPECT_TRUE(crop->is_activated());
    EXPECT_TRUE(page.get_crop_button().get_active());
    EXPECT_FALSE(page.get_zoom_slider().is_sensitive());

    // Starting a second tool while crop is active must close crop first, and crop's button has to
    // follow without that being taken as another click on it.
    page.toggle_redeye();
    EXPECT_FALSE(crop->is_activated());
    EXPECT_FALSE(page.get_crop_button().get_active());
    EXPECT_TRUE(page.get_redeye_button().get_active());
    ASSERT_TRUE(page.has_current_tool());
    EXPECT_NE(page.get_current_tool(), crop);

    // The same toggle again closes the tool without creating one, so the count of created tools
    // below stays at 2 after three toggles.
    page.toggle_redeye();
    EXPECT_FALSE(page.has_current_tool());
    EXPECT_FALSE(page.get_redeye_button().get_active());
    EXPECT_TRUE(page.get_zoom_slider().is_sensitive());
    EXPECT_EQ(page.made.size(), 2u);
}

TEST_F(EditingHostPageTest, EscapeCancelsAndRestoresThePixbufAndZoom) {
    auto photo = make_photo();
    into_grid({photo});
    TestHostPage &page = show_page();
    page.display_copy_of(grid_, photo);
    // Without this wait the fetched image could replace the preview while the tool is open, and
    // the pixbuf remembered as the state before the tool would no longer be the one to return to.
    ASSERT_TRUE(orvtest::pump_until([&] { return page.get_cache()->is_cached(photo); }));
    const Glib::RefPtr<Gdk::Pixbuf> before = page.get_unscaled_pixbuf();
    const ZoomState zoom = page.get_zoom_state();
    auto tool = TestTool::create();
    // A tool may supply its own picture. Its size and colour differ from the photo's, so the page
    // visibly switches to it and has something to undo on cancel.
    tool->display = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 60, 40);
    tool->display->fill(0x0000ffff);
    page.factory = [&](EditingToolKind) { return tool; };
    page.toggle_adjust();
    EXPECT_EQ(page.get_unscaled_pixbuf(), tool->display);

    // Routing: clicks inside the pixbuf, releases and motion go to the tool.
    const Gdk::Rectangle at = page.get_scaled_pixbuf_position();
    GdkEventButton click{};
    click.type = GDK_BUTTON_PRESS;
    click.button = 1;
    click.x = at.get_x() + 2;
    click.y = at.get_y() + 2;
    EXPECT_TRUE(page.on_left_click(&click));
    click.x = 0;
    click.y = 0;
    EXPECT_TRUE(page.on_left_click(&click)) << "handled wherever it lands";
    ASSERT_EQ(tool->clicks.size(), 1u);
    EXPECT_EQ(tool->clicks[0].x, at.get_x() + 2);
    // GTK sends a double click in addition to the ordinary presses. Passing it on would give the
    // tool an extra click, so the count must stay at 1.
    click.type = GDK_2BUTTON_PRESS;
    EXPECT_FALSE(page.on_left_click(&click));
    EXPECT_EQ(tool->clicks.size(), 1u);
    EXPECT_FALSE(page.on_left_released(&click));
    EXPECT_EQ(tool->releases.size(), 1u);
    EXPECT_TRUE(page.on_motion(nullptr, 5, 6, Gdk::ModifierType()));
    EXPECT_EQ(tool->motions.size(), 1u);
    // Only an increase is asked for, since other redraws may paint the tool as well.
    const int paints = tool->paints;
    page.repaint();
    EXPECT_GT(tool->paints, paints);

    GdkEventKey escape = key(GDK_Escape);
    // The key goes to the page and not to the tool. Cancelling must bring back the same pixbuf
    // object and an equal zoom, with no new read of the photo.
    EXPECT_TRUE(page.on_app_key_pressed(&escape));
    EXPECT_FALSE(page.has_current_tool());
    EXPECT_FALSE(tool->is_activated());
    EXPECT_FALSE(page.get_adjust_button().get_active());
    EXPECT_EQ(page.get_unscaled_pixbuf(), before);
    EXPECT_TRUE(page.get_zoom_state().equals(zoom));
}

TEST_F(EditingHostPageTest, AppliedExecutesOneCommandAfterDeactivationAndAProvisionalResultIsFetchedAgain) {
    auto photo = make_photo();
    into_grid({photo});
    TestHostPage &page = show_page();
    page.display_copy_of(grid_, photo);
    ASSERT_TRUE(orvtest::pump_until([&] { return page.get_cache()->is_cached(photo); }));
    page.factory = [](EditingToolKind) { return TestTool::create(); };
    page.toggle_crop();
    ASSERT_TRUE(page.has_current_tool());

    auto command = RecordingCommand::create(page);
    auto provisional = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 50, 30);
    provisional->fill(0x00ff00ff);
    // Emits what a tool sends when it is applied: the command, a result to show at once, its
    // dimensions, and a flag that marks the result as provisional. The page drops the tool during
    // this emission; the list in the test page keeps the tool alive until it ends.
    page.get_current_tool()->signal_applied().emit(command, provisional, Dimensions(50, 30), true);
    EXPECT_EQ(command->executed, 1);
    // The tool must be gone before the command runs, so that whatever the command changes in the
    // photo meets a page without a tool.
    EXPECT_FALSE(command->tool_active_at_execute);
    EXPECT_FALSE(page.has_current_tool());
    EXPECT_FALSE(page.get_crop_button().get_active());
    EXPECT_EQ(page.get_unscaled_pixbuf(), provisional);
    // The provisional picture bridges the time until the cache has the real one. Dirty stays set
    // for that span, and the wait below ends when the fetched pixbuf has taken its place.
    EXPECT_TRUE(page.is_pixbuf_dirty());
    ASSERT_TRUE(orvtest::pump_until([&] { return !page.is_pixbuf_dirty(); }));
    EXPECT_EQ(page.get_unscaled_pixbuf(), page.get_cache()->get_ready_pixbuf(photo));

    // The undo goes through the application's command manager, which shows that the page ran the
    // command there and not directly. The run count must stay at 1, as undoing is not another
    // execution.
    ASSERT_TRUE(AppWindow::get_command_manager()->undo());
    EXPECT_EQ(command->undone, 1);
    EXPECT_EQ(command->executed, 1);
}

TEST_F(EditingHostPageTest, AToolThatCannotReadIsNotActivatedAndAnAbortMarksThePhotoMissing) {
    std::vector<std::shared_ptr<Photo>> photos{make_photo(), make_photo()};
    into_grid(photos);
    TestHostPage &page = show_page();
    page.display_copy_of(grid_, photos[0]);
    page.factory = [](EditingToolKind) {
        auto tool = TestTool::create();
        // The tool is created but reports a failure when the page asks it for a picture, so it
        // exists in the list without ever becoming active.
        tool->fail_display = true;
        return tool;
    };
    // Has to exist before the toggle, because the warning is written during it.
    orvtest::LogCapture log;
    page.toggle_crop();
    EXPECT_FALSE(page.has_current_tool());
    EXPECT_FALSE(page.made.back()->is_activated());
    EXPECT_FALSE(page.get_crop_button().get_active()) << "the toggle springs back";
    EXPECT_TRUE(page.get_photo_missing());
    EXPECT_TRUE(log.contains("unreadable", G_LOG_LEVEL_WARNING)) << log.dump();

    // Clears the missing state left by the first half, so that the abort below is what sets it
    // again.
    page.replace_photo(photos[1]);
    ASSERT_FALSE(page.get_photo_missing());
    page.factory = [](EditingToolKind) { return TestTool::create(); };
    page.toggle_redeye();
    ASSERT_TRUE(page.has_current_tool());
    // This is the other way into the missing state: the tool was running normally and gives up
    // later. The page must close it, release its button and mark the photo.
    page.get_current_tool()->signal_aborted().emit();
    EXPECT_FALSE(page.has_current_tool());
    EXPECT_TRUE(page.get_photo_missing());
    EXPECT_FALSE(page.get_redeye_button().get_active());
}

// Until a picture of the photo is shown there is nothing for a tool to work on:
// its toggle springs back. Once the read has failed, the tool buttons stay off
// whatever refreshes them.
TEST_F(EditingHostPageTest, NoToolStartsWithoutAPictureAndAFailedReadKeepsTheToolsOff) {
    auto photo = make_gated();
    // The content is replaced after the row was made, so the photo is known to the catalogue and
    // its file exists, yet decoding fails. With the gate closed and no preview set, the page first
    // has neither a picture nor a verdict.
    orvtest::write_file(photo->get_file()->get_path(), "not an image");
    into_grid({photo});
    TestHostPage &page = show_page();
    // Uses the page's own tools, because the refusal depends on what a real tool does without a
    // picture.
    page.factory = [&page](EditingToolKind kind) { return page.real_tool(kind); };
    orvtest::LogCapture log;
    page.display_copy_of(grid_, photo);
    ASSERT_FALSE(page.get_unscaled_pixbuf());
    ASSERT_FALSE(page.get_photo_missing());
    page.toggle_adjust();
    EXPECT_FALSE(page.has_current_tool());
    EXPECT_FALSE(page.get_adjust_button().get_active()) << "the toggle springs back";

    photo->open();
    ASSERT_TRUE(orvtest::pump_until([&] { return page.get_photo_missing(); }));
    // Refreshes the buttons from the counts alone, which with one photo shown would normally turn
    // crop on. The failed read has to win over that.
    page.update_actions(page.get_view()->get_selected_count(), page.get_view()->get_count());
    for (Gtk::ToolButton *button : std::initializer_list<Gtk::ToolButton *>{
             &page.get_crop_button(), &page.get_redeye_button(), &page.get_adjust_button()})
        EXPECT_FALSE(button->is_sensitive()) << button->get_label();
}

TEST_F(EditingHostPageTest, TheToolWindowSitsOverTheBottomOfThePhotoUntilTheUserMovesIt) {
    auto photo = make_photo();
    into_grid({photo});
    TestHostPage &page = show_page();
    page.display_copy_of(grid_, photo);
    // The override is static and so outlives the page; it is handed back as empty at the end so
    // that later tests see the real window manager again.
    EditingHostPage::set_window_manager_override(std::string("Openbox"));
    page.factory = [](EditingToolKind) { return TestTool::create(true); };
    page.toggle_adjust();
    ASSERT_TRUE(page.has_current_tool());
    EditingToolWindow *tool_window = page.get_current_tool()->get_tool_window();
    ASSERT_NE(tool_window, nullptr);
    EXPECT_TRUE(tool_window->get_visible());

    int root_x = 0, root_y = 0;
    window_->get_window()->get_root_origin(root_x, root_y);
    const Gtk::Allocation viewport = page.get_viewport().get_allocation();
    const int width = tool_window->get_allocation().get_width();
    const int height = tool_window->get_allocation().get_height();
    // Centres the tool window on the viewport in root coordinates. Halves are taken in whole
    // numbers, as in the page, so an odd width does not shift the expected place by a pixel.
    const int expected_x = root_x + viewport.get_x() + viewport.get_width() / 2 - width / 2;
    // The window starts three quarters of its height above the lower edge of the viewport, and the
    // last quarter hangs below. The division comes first: a height of 103 gives 25 * 3 = 75, not
    // 77.
    const int expected_y = root_y + viewport.get_y() + viewport.get_height() - (height / 4) * 3;
    int x = -1, y = -1;
    // A move of a window is carried out by the X server and reported back later, so the position
    // is polled until it arrives.
    ASSERT_TRUE(orvtest::pump_until([&] {
        tool_window->get_position(x, y);
        return x == expected_x && y == expected_y;
    })) << x
        << "," << y << " instead of " << expected_x << "," << expected_y;
    // Presented: it takes the focus.
    EXPECT_TRUE(orvtest::pump_until([&] { return gtk_window_is_active(tool_window->gobj()); }));

    // A resize of the page places it again, unless the user dragged it.
    tool_window->move(3, 4);
    ASSERT_TRUE(orvtest::pump_until([&] {
        tool_window->get_position(x, y);
        return x == 3 && y == 4;
    }));
    page.on_resize(Gdk::Rectangle(0, 0, 10, 10));
    ASSERT_TRUE(orvtest::pump_until([&] {
        tool_window->get_position(x, y);
        return x == expected_x && y == expected_y;
    })) << x
        << "," << y << " instead of " << expected_x << "," << expected_y;
    // A press on the tool window itself begins a drag, and that sets the mark which the resize
    // respects.
    GdkEvent *press = gdk_event_new(GDK_BUTTON_PRESS);
    // Freeing the event also releases its window, so the event needs a reference of its own;
    // without it the tool window's reference would be lost.
    press->button.window = GDK_WINDOW(g_object_ref(tool_window->get_window()->gobj()));
    press->button.button = 1;
    press->button.send_event = TRUE;
    gtk_widget_event(GTK_WIDGET(tool_window->gobj()), press);
    gdk_event_free(press);
    ASSERT_TRUE(tool_window->has_user_moved());
    // The move that began (emulated without a window manager) ends at the release.
    // Asked of the server: GDK may count the grab as held until its next event.
    ASSERT_EQ(orvtest::run_command("xdotool mousemove 1279 1023 mousedown 1 mouseup 1").status, 0);
    ASSERT_TRUE(orvtest::pump_until([] { return !orvtest::pointer_grabbed_on_server(); }));
    tool_window->move(3, 4);
    ASSERT_TRUE(orvtest::pump_until([&] {
        tool_window->get_position(x, y);
        return x == 3 && y == 4;
    }));
    page.on_resize(Gdk::Rectangle(0, 0, 10, 10));
    // Nothing should happen, so there is no condition to wait for. A fixed time passes in which a
    // wrong move would have shown up.
    orvtest::pump_for(std::chrono::milliseconds(100));
    tool_window->get_position(x, y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    EditingHostPage::set_window_manager_override(std::nullopt);
}

TEST_F(EditingHostPageTest, ACompizWindowManagerGetsTheToolWindowShownButNotPresented) {
    auto photo = make_photo();
    into_grid({photo});
    TestHostPage &page = show_page();
    page.display_copy_of(grid_, photo);
    EditingHostPage::set_window_manager_override(std::string("Compiz"));
    page.factory = [](EditingToolKind) { return TestTool::create(true); };
    page.toggle_crop();
    ASSERT_TRUE(page.has_current_tool());
    EditingToolWindow *tool_window = page.get_current_tool()->get_tool_window();
    ASSERT_NE(tool_window, nullptr);
    EXPECT_TRUE(tool_window->get_visible());
    // The absence of focus can only be seen after a while: a check right away would pass even if
    // the window were about to become active.
    orvtest::pump_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(gtk_window_is_active(tool_window->gobj()));
    EditingHostPage::set_window_manager_override(std::nullopt);
}

} // namespace

namespace {

TEST_F(EditingHostPageTest, InFullScreenTheAdjustToolWindowSitsAtThreeQuartersAboveTheToolbar) {
    auto photo = make_photo();
    into_grid({photo});
    TestHostPage &page = show_page();
    page.display_copy_of(grid_, photo);
    window_->on_fullscreen();
    FullscreenWindow *fullscreen = AppWindow::get_fullscreen();
    ASSERT_NE(fullscreen, nullptr);
    // Going to full screen moves the page into another window, so it is laid out anew; the wait
    // that follows keeps the tool from being placed by an unfinished layout.
    ASSERT_EQ(page.get_container(), fullscreen);
    ASSERT_TRUE(orvtest::pump_until([&] { return page.get_viewport().get_allocation().get_width() > 100; }));

    EditingHostPage::set_window_manager_override(std::string("Openbox"));
    page.factory = [](EditingToolKind) { return TestTool::create(true); };
    page.toggle_adjust();
    ASSERT_TRUE(page.has_current_tool());
    EditingToolWindow *tool_window = page.get_current_tool()->get_tool_window();
    ASSERT_NE(tool_window, nullptr);
    Glib::RefPtr<Gdk::Screen> screen = tool_window->get_screen();
    const int width = tool_window->get_allocation().get_width();
    const int height = tool_window->get_allocation().get_height();
    const int toolbar = page.get_toolbar()->get_allocation().get_height();
    // Three quarters across the screen, unless the window would then pass the right edge. On a
    // screen 1280 wide, a window of 200 goes to 960, but one of 400 goes to 880.
    const int expected_x = std::min((screen->get_width() * 3) / 4, screen->get_width() - width);
    // The window ends 8 pixels above the toolbar. For a screen of 1024, a toolbar of 40 and a
    // window of 100 the top is at 876.
    const int expected_y = screen->get_height() - toolbar - height - 8;
    int x = -1, y = -1;
    EXPECT_TRUE(orvtest::pump_until([&] {
        tool_window->get_position(x, y);
        return x == expected_x && y == expected_y;
    })) << x
        << "," << y << " instead of " << expected_x << "," << expected_y;
    EditingHostPage::set_window_manager_override(std::nullopt);

    // An open tool takes Escape as its cancel key, so it is closed first and the key is left for
    // the full screen window.
    page.toggle_adjust();
    EXPECT_FALSE(page.has_current_tool());
    GdkEventKey escape = key(GDK_Escape);
    // Borrowed without a reference, unlike the press event of the drag test: this event lives on
    // the stack and is never given to gdk_event_free.
    escape.window = fullscreen->get_window()->gobj();
    gtk_widget_event(GTK_WIDGET(fullscreen->gobj()), reinterpret_cast<GdkEvent *>(&escape));
    EXPECT_EQ(AppWindow::get_fullscreen(), nullptr);
    orvtest::pump_pending();
}

// ---- The page's own tools

TEST_F(EditingHostPageTest, TheRealToolsApplyThroughThePageAndItsCommandManager) {
    auto photo = make_photo(240, 160, 0xc03030);
    // The photo starts out cropped, so opening the crop tool has to show more than the page did
    // before: the full width of 240.
    photo->set_crop(Box(20, 10, 219, 149));
    into_grid({photo});
    TestHostPage &page = show_page();
    page.display_copy_of(grid_, photo);
    ASSERT_TRUE(orvtest::pump_until([&] { return page.get_cache()->is_cached(photo); }));
    for (EditingToolKind kind : {EditingToolKind::CROP, EditingToolKind::REDEYE, EditingToolKind::ADJUST})
        EXPECT_TRUE(page.real_availability(kind, photo));
    // Routes the toggles to the page's own tools, so the commands come from real use of their
    // windows and keys.
    page.factory = [&page](EditingToolKind kind) { return page.real_tool(kind); };
    std::shared_ptr<CommandManager> manager = AppWindow::get_command_manager();
    ASSERT_TRUE(manager);

    // Crop: the whole photo is shown; Return applies one Crop command.
    page.toggle_crop();
    ASSERT_TRUE(std::dynamic_pointer_cast<CropTool>(page.get_current_tool()));
    EXPECT_EQ(page.get_unscaled_pixbuf()->get_width(), 240) << "uncropped while cropping";
    GdkEventKey enter = key(GDK_Return);
    // The crop box is not touched before Return, so the applied crop should equal the one set
    // above. The box passes through screen coordinates on the way, hence the tolerance of 2
    // pixels.
    EXPECT_TRUE(page.get_current_tool()->on_keypress(&enter));
    EXPECT_FALSE(page.has_current_tool());
    ASSERT_TRUE(manager->get_undo_description());
    EXPECT_EQ(manager->get_undo_description()->get_name(), "Crop");
    Box crop;
    ASSERT_TRUE(photo->get_crop(crop));
    EXPECT_NEAR(crop.left, 20, 2);
    EXPECT_NEAR(crop.right, 219, 2);

    // Red-eye: each Apply is a command at once, the tool stays.
    page.toggle_redeye();
    auto redeye = std::dynamic_pointer_cast<RedeyeTool>(page.get_current_tool());
    ASSERT_TRUE(redeye);
    // Pressed without placing the circle anywhere first; the tool's starting position is enough to
    // make a correction.
    redeye->get_redeye_window()->apply_button.clicked();
    EXPECT_TRUE(page.has_current_tool());
    EXPECT_EQ(manager->get_undo_description()->get_name(), "Red-eye");
    EXPECT_TRUE(photo->has_redeye_transformations());
    redeye->get_redeye_window()->close_button.clicked();
    EXPECT_FALSE(page.has_current_tool());

    // Adjust: the slider steps vanish on OK, leaving the one Adjust step.
    page.toggle_adjust();
    auto adjust = std::dynamic_pointer_cast<AdjustTool>(page.get_current_tool());
    ASSERT_TRUE(adjust);
    // Moving a slider leaves an undo step of its own while the tool is open. These steps are meant
    // for work inside the tool and are replaced when it closes with OK.
    adjust->get_adjust_window()->saturation_slider.set_value(6);
    EXPECT_EQ(manager->get_undo_description()->get_name(), "Saturation");
    adjust->get_adjust_window()->ok_button.clicked();
    EXPECT_FALSE(page.has_current_tool());
    ASSERT_TRUE(manager->get_undo_description());
    EXPECT_EQ(manager->get_undo_description()->get_name(), "Adjust");
    EXPECT_TRUE(photo->has_color_adjustments());
    // One undo takes back the whole adjustment. After it nothing is left to undo, not even the
    // Crop and Red-eye steps made earlier in this test.
    ASSERT_TRUE(manager->undo());
    EXPECT_FALSE(manager->can_undo()) << "closing the adjust tool cleared the older steps";
    EXPECT_FALSE(photo->has_color_adjustments());
}

// ---- Zoom and pan

TEST(EditingHostPageZoom, SnappingNearTheEnds) {
    // Values below 0.03 become 0 and values above 0.97 become 1, while the two limits themselves
    // pass unchanged. The negative value stands for a step out that went past the end.
    const struct {
        double value, expected;
    } cases[] = {{-0.05, 0.0}, {0.029, 0.0}, {0.03, 0.03}, {0.6, 0.6}, {0.97, 0.97}, {0.971, 1.0}, {1.0, 1.0}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(EditingHostPage::snap_interpolation_factor(c.value), c.expected) << c.value;
}

GdkEventScroll scroll_at(int x, int y, GdkScrollDirection direction) {
    GdkEventScroll event{};
    event.type = GDK_SCROLL;
    event.direction = direction;
    event.x = x;
    event.y = y;
    return event;
}

// The photo pixel shown at a point of the page's drawing area.
GdkPoint iso_pixel_at(const ZoomState &state, int x, int y) {
    // The distance of the point from the middle of the viewing rectangle is added to the viewport
    // centre, which counts in zoomed pixels, and the sum is divided by the zoom factor. With
    // centre 400, a rectangle from 0 to 640 and x = 200 this is 400 - 120 = 280, which at zoom 0.5
    // is pixel 560.
    const GdkRectangle rect = state.get_viewing_rectangle_wrt_screen();
    const GdkPoint center = state.get_viewport_center();
    const double inverse = 1.0 / state.get_zoom_factor();
    return GdkPoint{static_cast<int>((center.x + (x - rect.x - rect.width / 2)) * inverse),
                    static_cast<int>((center.y + (y - rect.y - rect.height / 2)) * inverse)};
}

TEST_F(EditingHostPageTest, TheWheelZoomsAboutThePointerAndStepsSnap) {
    // Much larger than the 640 x 480 window, so there is a range between fit and the largest zoom
    // to step through.
    auto photo = make_photo(1600, 1200);
    into_grid({photo});
    TestHostPage &page = show_page();
    page.display_copy_of(grid_, photo);
    ASSERT_TRUE(page.get_zoom_state().is_default());

    GdkEventScroll down = scroll_at(200, 150, GDK_SCROLL_DOWN);
    EXPECT_FALSE(page.on_mousewheel_down(&down));
    EXPECT_TRUE(page.get_zoom_state().is_default()) << "wheel down at fit does nothing";

    GdkEventScroll up = scroll_at(200, 150, GDK_SCROLL_UP);
    for (int i = 0; i < 3; ++i) {
        // The photo pixel under the pointer has to stay there at each step. Both readings are cut
        // to whole pixels, which the tolerance of 2 allows for.
        const GdkPoint before = iso_pixel_at(page.get_zoom_state(), 200, 150);
        EXPECT_FALSE(page.on_mousewheel_up(&up));
        const GdkPoint after = iso_pixel_at(page.get_zoom_state(), 200, 150);
        EXPECT_NEAR(after.x, before.x, 2) << i;
        EXPECT_NEAR(after.y, before.y, 2) << i;
    }
    // Three wheel steps of 0.1. The slider and the zoom state are checked separately because the
    // wheel has to move both together.
    EXPECT_NEAR(page.get_zoom_slider().get_value(), 0.3, 1e-9);
    EXPECT_NEAR(page.get_zoom_state().get_interpolation_factor(), 0.3, 1e-9);

    // From 0.05 a step out is fit; from 0.9 a step in is the largest zoom.
    page.get_zoom_slider().set_value(0.05);
    page.on_decrease_size();
    EXPECT_EQ(page.get_zoom_slider().get_value(), 0.0);
    EXPECT_TRUE(page.get_zoom_state().is_default());
    page.get_zoom_slider().set_value(0.9);
    page.on_increase_size();
    EXPECT_EQ(page.get_zoom_slider().get_value(), 1.0);
    EXPECT_TRUE(page.get_zoom_state().is_max());
    page.snap_zoom_to_min();
    EXPECT_TRUE(page.get_zoom_state().is_default());
}

TEST_F(EditingHostPageTest, DragPansOnlyWhenZoomedAndStoresTheStateAtTheRelease) {
    std::vector<std::shared_ptr<Photo>> photos{make_photo(1600, 1200, 0x336699), make_photo(1600, 1200, 0x993366)};
    into_grid(photos);
    TestHostPage &page = show_page();
    // Begins with the second photo, so that Left has a previous photo to go to without wrapping.
    page.display_copy_of(grid_, photos[1]);

    GdkEventButton press{};
    press.type = GDK_BUTTON_PRESS;
    press.button = 1;
    press.x = 100;
    press.y = 100;
    EXPECT_FALSE(page.on_left_click(&press)) << "at fit a click starts no pan";
    EXPECT_FALSE(page.is_pan_in_progress());
    GdkEventKey left = key(GDK_Left);
    // Navigation by key is limited by event time, so this key and the later one carry times that
    // lie far apart.
    left.time = 1000;
    EXPECT_TRUE(page.on_app_key_pressed(&left));
    EXPECT_EQ(page.get_photo(), photos[0]) << "at fit Left shows the previous photo";

    page.snap_zoom_to_max();
    ASSERT_TRUE(page.is_panning_possible());
    // A copy of the state at the press. The drag is measured against it both during the motion and
    // after the release.
    const ZoomState zoomed = page.get_zoom_state();
    EXPECT_TRUE(page.on_left_click(&press));
    EXPECT_TRUE(page.is_pan_in_progress());
    EXPECT_TRUE(page.on_motion(nullptr, 80, 90, Gdk::ModifierType()));
    EXPECT_TRUE(page.on_motion(nullptr, 60, 70, Gdk::ModifierType()));
    EXPECT_TRUE(page.get_zoom_state().equals(zoomed)) << "motion paints without storing";
    GdkEventButton release = press;
    release.type = GDK_BUTTON_RELEASE;
    release.x = 60;
    release.y = 70;
    page.on_left_released(&release);
    EXPECT_FALSE(page.is_pan_in_progress());
    // The centre moves against the pointer: from 100 to 60 is 40 to the left, so the view moves 40
    // to the right, and 100 to 70 gives 30 downwards. The total counts from the press, so the
    // motion in between adds nothing.
    EXPECT_EQ(page.get_zoom_state().get_viewport_center().x, zoomed.get_viewport_center().x + 40);
    EXPECT_EQ(page.get_zoom_state().get_viewport_center().y, zoomed.get_viewport_center().y + 30);

    // Zoomed beyond the window, Left pans 64 pixels and keeps the photo.
    const GdkPoint center = page.get_zoom_state().get_viewport_center();
    left.time = 5000;
    EXPECT_TRUE(page.on_app_key_pressed(&left));
    EXPECT_EQ(page.get_photo(), photos[0]);
    // The same key that changed the photo at fit now only moves the view; the vertical position
    // has to stay as it was.
    EXPECT_EQ(page.get_zoom_state().get_viewport_center().x, center.x - 64);
    EXPECT_EQ(page.get_zoom_state().get_viewport_center().y, center.y);
}

TEST_F(EditingHostPageTest, ABurstOfZoomStepsEndsInOneQualityRepaint) {
    auto photo = make_photo(1600, 1200);
    into_grid({photo});
    TestHostPage &page = show_page();
    page.display_copy_of(grid_, photo);
    int repaints = 0;
    page.signal_zoom_quality_repaint().connect([&] { ++repaints; });
    for (int i = 0; i < 5; ++i)
        page.on_increase_size();
    // The quality repaint is deferred to the main loop, which has not run since the steps, so none
    // can have happened yet.
    EXPECT_EQ(repaints, 0);
    ASSERT_TRUE(orvtest::pump_until([&] { return repaints > 0; }));
    // Waits beyond the first repaint, so that a second one from an earlier step of the burst would
    // still be counted.
    orvtest::pump_for(std::chrono::milliseconds(300));
    EXPECT_EQ(repaints, 1);
}

// ---- Keys and photo commands

TEST_F(EditingHostPageTest, NavigationKeysMoveAtMostOncePer200MsAndWrap) {
    std::vector<std::shared_ptr<Photo>> photos{make_photo(), make_photo(), make_photo()};
    into_grid(photos);
    TestHostPage &page = show_page();
    page.display_copy_of(grid_, photos[0]);
    int moves = 0;
    std::shared_ptr<Photo> last = page.get_photo();
    // The pause counts from the last move and not from the last key: 1250 comes only 150 ms after
    // the refused 1100 but 250 ms after the move at 1000, so it is accepted. A refused key still
    // counts as handled.
    for (guint32 time : {1000u, 1100u, 1250u, 1300u}) {
        GdkEventKey right = key(GDK_Right);
        right.time = time;
        EXPECT_TRUE(page.on_app_key_pressed(&right)) << time;
        if (page.get_photo() != last)
            ++moves;
        last = page.get_photo();
    }
    EXPECT_EQ(moves, 2) << "1000 moves, 1100 does not, 1250 does, 1300 does not";
    EXPECT_EQ(page.get_photo(), photos[2]);
    // Called directly and not by key, so the time limit does not apply and three moves in a row
    // are possible.
    page.on_next_photo();
    EXPECT_EQ(page.get_photo(), photos[0]) << "next on the last photo wraps";
    page.on_previous_photo();
    EXPECT_EQ(page.get_photo(), photos[2]);
    // Down is handled at fit as well, but it neither changes the photo nor is passed on.
    GdkEventKey down = key(GDK_Down);
    EXPECT_TRUE(page.on_app_key_pressed(&down));
    EXPECT_EQ(page.get_photo(), photos[2]);
}

// A tool item keeps its tooltip on its child.
std::string tool_tooltip(Gtk::ToolButton &button) {
    // Returns a newly allocated string or null. A null must not reach the std::string constructor,
    // and g_free accepts it.
    gchar *text = gtk_widget_get_tooltip_text(gtk_bin_get_child(GTK_BIN(button.gobj())));
    std::string tooltip = text != nullptr ? text : "";
    g_free(text);
    return tooltip;
}

TEST_F(EditingHostPageTest, ShiftShowsTheUneditedOriginalUntilCtrlOrTheRelease) {
    auto photo = make_photo(240, 160, 0x2040c0);
    // Both a rotation and a colour edit are made, but only the colour is used to tell the original
    // from the edited picture.
    photo->rotate(Rotation::UPSIDE_DOWN);
    auto edits = PixelTransformationBundle::create();
    edits->set_to_identity();
    edits->set(SaturationTransformation::create(-16.0f));
    photo->set_color_adjustments(edits);
    into_grid({photo});
    TestHostPage &page = show_page();
    page.display_copy_of(grid_, photo);
    ASSERT_TRUE(orvtest::pump_until([&] { return page.get_cache()->is_cached(photo); }));
    // Shows the photo again now that the cache holds it, so the remembered pixbuf is the final one
    // and not a preview that would be replaced later.
    page.replace_photo(photo);
    const Glib::RefPtr<Gdk::Pixbuf> edited = page.get_unscaled_pixbuf();
    ASSERT_TRUE(edited);
    // Measures the colour of the middle pixel as the gap between its largest and smallest channel.
    // For 0x2040c0 that is 192 - 32 = 160, and for a grey it is 0.
    auto saturation = [](const Glib::RefPtr<Gdk::Pixbuf> &pixbuf) {
        const guint8 *p = pixbuf->get_pixels() + (pixbuf->get_height() / 2) * pixbuf->get_rowstride() +
                          (pixbuf->get_width() / 2) * pixbuf->get_n_channels();
        return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
    };
    // Zooms in first, so that the fit zoom of the original and the return to the earlier zoom are
    // both real changes.
    page.snap_zoom_to_max();

    EXPECT_FALSE(page.on_shift_pressed(nullptr));
    ASSERT_TRUE(page.is_showing_original());
    EXPECT_GT(saturation(page.get_unscaled_pixbuf()), saturation(edited) + 40) << "the unedited colours";
    EXPECT_TRUE(page.get_zoom_state().is_default()) << "the original is shown at fit";
    // Ctrl during Shift ends the view of the original, as if Shift had been released, and at the
    // same time turns the rotate button to the left.
    page.on_ctrl_pressed(nullptr);
    EXPECT_FALSE(page.is_showing_original());
    EXPECT_EQ(page.get_unscaled_pixbuf(), edited);
    EXPECT_TRUE(page.get_zoom_state().is_max()) << "the zoom comes back";
    EXPECT_EQ(page.get_rotate_button().get_icon_name(), "object-rotate-left");
    EXPECT_EQ(tool_tooltip(page.get_rotate_button()), "Rotate the photos left");
    page.on_ctrl_released(nullptr);
    EXPECT_EQ(page.get_rotate_button().get_icon_name(), "object-rotate-right");

    page.on_shift_pressed(nullptr);
    EXPECT_TRUE(page.is_showing_original());
    page.on_shift_released(nullptr);
    EXPECT_FALSE(page.is_showing_original());
    EXPECT_EQ(page.get_unscaled_pixbuf(), edited);
}

TEST_F(EditingHostPageTest, EachPhotoCommandIsOneUndoStepAndEnhanceInTheAdjustToolMovesOnlyItsSliders) {
    auto photo = make_photo(240, 160, 0x203040);
    into_grid({photo});
    TestHostPage &page = show_page();
    page.display_copy_of(grid_, photo);
    std::shared_ptr<CommandManager> manager = AppWindow::get_command_manager();
    ASSERT_TRUE(manager);
    // The reference for the whole loop: each command is undone before the next, so each one starts
    // from this orientation.
    const Orientation start = photo->get_orientation();

    const struct {
        std::function<void()> run;
        const char *name;
    } commands[] = {{[&] { page.on_rotate_clockwise(); }, "Rotate Right"},
                    {[&] { page.on_rotate_counterclockwise(); }, "Rotate Left"},
                    {[&] { page.on_flip_horizontally(); }, "Flip Horizontally"},
                    {[&] { page.on_flip_vertically(); }, "Flip Vertically"}};
    for (const auto &command : commands) {
        command.run();
        ASSERT_TRUE(manager->get_undo_description()) << command.name;
        EXPECT_EQ(manager->get_undo_description()->get_name(), command.name);
        EXPECT_NE(photo->get_orientation(), start) << command.name;
        ASSERT_TRUE(manager->undo());
        EXPECT_EQ(photo->get_orientation(), start) << command.name;
    }
    // The rotate button rotates right, and left while Ctrl is held.
    g_signal_emit_by_name(page.get_rotate_button().gobj(), "clicked");
    EXPECT_EQ(manager->get_undo_description()->get_name(), "Rotate Right");
    ASSERT_TRUE(manager->undo());
    page.on_ctrl_pressed(nullptr);
    g_signal_emit_by_name(page.get_rotate_button().gobj(), "clicked");
    EXPECT_EQ(manager->get_undo_description()->get_name(), "Rotate Left");
    page.on_ctrl_released(nullptr);
    // Returns the photo to its unedited state, which the checks after undoing the enhancement
    // depend on.
    ASSERT_TRUE(manager->undo());

    page.on_enhance();
    ASSERT_TRUE(manager->get_undo_description());
    EXPECT_EQ(manager->get_undo_description()->get_name(), "Enhance");
    EXPECT_TRUE(photo->has_color_adjustments());
    ASSERT_TRUE(manager->undo());
    EXPECT_FALSE(photo->has_color_adjustments());
    // With the edits already undone there is nothing to take back; the call has to leave the photo
    // without transformations.
    page.on_revert();
    EXPECT_FALSE(photo->has_transformations());

    page.factory = [&page](EditingToolKind kind) { return page.real_tool(kind); };
    page.toggle_adjust();
    auto adjust = std::dynamic_pointer_cast<AdjustTool>(page.get_current_tool());
    ASSERT_TRUE(adjust);
    const double exposure = adjust->get_adjust_window()->exposure_slider.get_value();
    // With the adjust tool open the same command works on the tool's sliders instead of the photo,
    // so the result can still be cancelled.
    page.on_enhance();
    EXPECT_TRUE(page.has_current_tool()) << "the tool stays open";
    EXPECT_FALSE(photo->has_color_adjustments()) << "nothing applied to the photo yet";
    // While saturation and shadows stand at 0 the sum equals the exposure at the start, so a
    // change of any one of the three sliders is noticed.
    EXPECT_NE(adjust->get_adjust_window()->exposure_slider.get_value() +
                  adjust->get_adjust_window()->saturation_slider.get_value() +
                  adjust->get_adjust_window()->shadows_slider.get_value(),
              exposure)
        << "the sliders moved";
    adjust->get_adjust_window()->cancel_button.clicked();
    EXPECT_FALSE(page.has_current_tool());
}

// ---- Overlays

TEST(EditingHostPageOverlays, FaceBoxCornerRadius) {
    // The radius is half of the shorter side, held between 1 and 3. So 5 x 40 gives 2.5, 1.5 x 1.5
    // would give 0.75 and is raised to 1, and 10 x 8 would give 4 and is lowered to 3.
    const struct {
        double width, height, radius;
    } cases[] = {{5, 40, 2.5}, {1.5, 1.5, 1.0}, {10, 8, 3.0}, {6, 6, 3.0}, {7, 100, 3.0}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(EditingHostPage::get_face_corner_radius(c.width, c.height), c.radius)
            << c.width << " x " << c.height;
}

// The red, green and blue of an ARGB32 surface's pixel.
guint32 surface_rgb(const Cairo::RefPtr<Cairo::ImageSurface> &surface, int x, int y) {
    // Cairo may hold back drawing, so the surface is flushed before its memory is read. ARGB32
    // pixels are 32-bit values in the machine's byte order; reading them whole avoids depending on
    // that order, and the mask drops the alpha.
    surface->flush();
    const guint32 argb = *reinterpret_cast<const guint32 *>(surface->get_data() + y * surface->get_stride() + 4 * x);
    return argb & 0xffffff;
}

// Compares channel by channel and not by the sum, so a large difference in one channel cannot be
// hidden by the others. A difference equal to the tolerance still passes.
bool near_rgb(guint32 a, guint32 b, int tolerance = 40) {
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > tolerance)
            return false;
    return true;
}

TEST_F(EditingHostPageTest, FaceBoxesSurroundTheirSpotsOnARotatedAndCroppedPhoto) {
    // A blue master with a red square at (120..159, 20..59) of 200 x 100.
    Glib::RefPtr<Gdk::Pixbuf> master = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 200, 100);
    master->fill(0x0000ffff);
    Glib::RefPtr<Gdk::Pixbuf> spot = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 40, 40);
    spot->fill(0xff0000ff);
    spot->copy_area(0, 0, 40, 40, master, 120, 20);
    // PNG keeps the edges of the square exact; JPEG would blur them and make the checks near the
    // border unreliable.
    phototest::save(master, path("spot.png"), "png");
    auto photo = add_photo(path("spot.png"));
    photo->rotate(Rotation::CLOCKWISE);
    // In coordinates of the rotated photo, 100 x 200. The square now lies at 40..79 across and
    // 120..159 down, well within the crop.
    photo->set_crop(Box(10, 30, 89, 189));
    auto face = FaceDetectionRow::create();
    face->photo_id = photo->get_photo_id().id;
    // The spot as fractions of the master's width and height.
    face->x = 0.6;
    face->y = 0.2;
    face->w = 0.2;
    face->h = 0.4;
    face->embedding = {0.6, 0.8};
    FaceDetectionTable::get_instance()->replace_auto_for_photo(photo->get_photo_id(), {face});

    double x = 0, y = 0, w = 0, h = 0;
    // The box comes back as fractions of the displayed photo. Rotated, the spot starts at (40,
    // 120); less the crop's offset of (10, 30) that is (30, 90) in 80 x 160, so about x 0.375, y
    // 0.5625, width 0.5 and height 0.25.
    ASSERT_TRUE(EditingHostPage::get_face_display_box(*photo, *face, x, y, w, h));
    Glib::RefPtr<Gdk::Pixbuf> shown = photo->get_pixbuf(Scaling::for_original());
    ASSERT_EQ(Dimensions::for_pixbuf(shown), photo->get_dimensions());
    auto rgb_at = [&](double fx, double fy) {
        const int px = static_cast<int>(fx * shown->get_width()), py = static_cast<int>(fy * shown->get_height());
        const guint8 *p = shown->get_pixels() + py * shown->get_rowstride() + px * shown->get_n_channels();
        return static_cast<guint32>(p[0] << 16 | p[1] << 8 | p[2]);
    };
    EXPECT_TRUE(near_rgb(rgb_at(x + w / 2, y + h / 2), 0xff0000)) << "the box's centre is on the spot";
    EXPECT_TRUE(near_rgb(rgb_at(x + w * 0.05, y + h * 0.05), 0xff0000));
    EXPECT_TRUE(near_rgb(rgb_at(x + w * 0.95, y + h * 0.95), 0xff0000));
    // 0.05 of a width of 80 is 4 pixels to the left of the box, where the master is blue. The
    // lower limit of 0 keeps the lookup inside the picture.
    EXPECT_TRUE(near_rgb(rgb_at(std::max(0.0, x - 0.05), y + h / 2), 0x0000ff)) << "and the spot ends at the box";
}

TEST_F(EditingHostPageTest, OverlaysAtFitOnlyAndTheOcrSwitchAnnouncesChangesOnce) {
    auto photo = make_photo(400, 300, 0x202020);
    photo->set_ocr_text(std::string("HELLO"));
    auto line = OcrLineRow::create();
    line->text = "HELLO";
    line->x = 0.25;
    line->y = 0.25;
    line->width = 0.5;
    line->height = 0.5;
    OcrLineTable::get_instance()->replace_for_photo(photo->get_photo_id(), {line});
    into_grid({photo});
    TestHostPage &page = show_page();
    page.display_copy_of(grid_, photo);
    ASSERT_TRUE(orvtest::pump_until([&] { return page.get_cache()->is_cached(photo); }));
    // Shows the photo again from the cache, so that no later arrival of the image disturbs the
    // pixels read below.
    page.replace_photo(photo);

    std::vector<bool> changes;
    page.signal_ocr_overlay_changed().connect([&](bool on) { changes.push_back(on); });
    page.set_ocr_overlay(true);
    // The second call changes nothing and must not be announced; listeners hear of changes and not
    // of calls.
    page.set_ocr_overlay(true);
    EXPECT_EQ(changes, std::vector<bool>{true});
    orvtest::pump_pending();
    const Gdk::Rectangle rect = page.get_scaled_pixbuf_position();
    // The line starts at a quarter of the photo's width and spans its middle height, so this point
    // lies on the left side of the drawn box.
    const int left_edge = rect.get_x() + rect.get_width() / 4;
    const int middle_y = rect.get_y() + rect.get_height() / 2;
    ASSERT_TRUE(page.get_surface());
    EXPECT_TRUE(near_rgb(surface_rgb(page.get_surface(), left_edge, middle_y), 0x00d9ff, 60))
        << "the line's box is drawn at the fit zoom";
    page.snap_zoom_to_max();
    page.repaint();
    // The same point of the page as before. The photo is dark grey, so the light blue can only
    // come from the overlay.
    EXPECT_FALSE(near_rgb(surface_rgb(page.get_surface(), left_edge, middle_y), 0x00d9ff, 60)) << "zoomed, no overlay";
    page.snap_zoom_to_min();
    page.set_ocr_overlay(false);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST_F(EditingHostPageTest, AMissingFileShowsOnlyTheDarkPageAndItsMessage) {
    auto photo = make_gated(false, 400, 300);
    photo->preview = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 40, 30);
    // White, so that any part of the preview painted on the page would stand out in the checks for
    // darkness.
    photo->preview->fill(0xffffffff);
    ASSERT_EQ(g_unlink(photo->get_file()->get_path().c_str()), 0);
    into_grid({photo});
    TestHostPage &page = show_page();
    page.display_copy_of(grid_, photo);
    ASSERT_TRUE(page.get_photo_missing());
    page.repaint();
    ASSERT_TRUE(page.get_surface());
    const Dimensions surface = page.get_surface_dim();
    // The corners and the middle of the photo's place are dark; the text lies in
    // the middle row only.
    for (const auto &[x, y] : std::vector<std::pair<int, int>>{
             {2, 2}, {surface.width - 3, surface.height - 3}, {surface.width / 2, surface.height / 4}})
        EXPECT_EQ(surface_rgb(page.get_surface(), x, y) & 0xf0f0f0, 0u) << x << "," << y;
    bool text = false;
    // Looks for one pixel in the middle row with a channel of at least 128. The place and the
    // wording of the text are left open.
    for (int x = 0; x < surface.width && !text; ++x)
        text = (surface_rgb(page.get_surface(), x, surface.height / 2) & 0x808080) != 0;
    EXPECT_TRUE(text) << "the message is drawn across the middle";
}

TEST_F(EditingHostPageTest, ClickingAFaceWithoutAPersonAsksForAName) {
    auto photo = make_photo(400, 300);
    auto named = FaceDetectionRow::create();
    named->photo_id = photo->get_photo_id().id;
    named->x = 0.05;
    named->y = 0.05;
    named->w = named->h = 0.3;
    named->embedding = {0.6, 0.8};
    // The name contains characters that have a meaning in markup, so the overlay is drawn with a
    // name that cannot be used as markup unchanged.
    named->person_id = PersonTable::get_instance()->create_person(std::string("Ann & <Bob>"));
    auto unnamed = FaceDetectionRow::create();
    *unnamed = *named;
    unnamed->x = 0.6;
    unnamed->y = 0.6;
    // The copy above took over the named face's person as well; -1 marks a face that belongs to
    // nobody.
    unnamed->person_id = -1;
    FaceDetectionTable::get_instance()->replace_auto_for_photo(photo->get_photo_id(), {named, unnamed});
    into_grid({photo});
    TestHostPage &page = show_page();
    page.display_copy_of(grid_, photo);
    page.set_face_overlay(true);
    orvtest::pump_pending();
    // Face positions are fractions of the photo, so clicks are computed from where the photo
    // really lies on the page.
    const Gdk::Rectangle rect = page.get_scaled_pixbuf_position();
    GdkEventButton click{};
    click.type = GDK_BUTTON_PRESS;
    click.button = 1;
    auto at = [&](double fx, double fy) {
        click.x = rect.get_x() + fx * rect.get_width();
        click.y = rect.get_y() + fy * rect.get_height();
    };
    // The middle of the named face, which reaches from 0.05 to 0.35. The other face runs from 0.6
    // to 0.9, so 0.75 is its middle.
    at(0.2, 0.2);
    EXPECT_FALSE(page.on_left_click(&click)) << "a named face goes on as a click at fit";
    EXPECT_EQ(page.names_asked, 0);
    at(0.75, 0.75);
    EXPECT_TRUE(page.on_left_click(&click));
    EXPECT_EQ(page.names_asked, 1) << "cancelled, and still handled";
    // The same click again, with only the overlay turned off: the face is still stored, but one
    // that is not displayed must not open a question.
    page.set_face_overlay(false);
    EXPECT_FALSE(page.on_left_click(&click)) << "without the overlay no face is asked about";
    EXPECT_EQ(page.names_asked, 1);
}

} // namespace
