// The editing host page in the main window of a private X server, over real JPEG
// files of a temporary catalogue: read-ahead and its neighbourhood, progressive
// load, missing files, leaving the page, the controls, and hosting one tool.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "AppDirs.h"
#include "AppWindow.h"
#include "CommandManager.h"
#include "PhotoPage.h"
#include "PixbufCache.h"
#include "Resources.h"
#include "core/ViewCollection.h"
#include "core/ViewTypes.h"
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

class TestHostPage : public EditingHostPage {
public:
    explicit TestHostPage(const std::shared_ptr<SourceCollection> &sources)
        : EditingHostPage(sources, "test photo page") {}

    std::function<std::shared_ptr<EditingTool>(EditingToolKind)> factory;
    std::vector<std::shared_ptr<EditingTool>> made;

    using EditingHostPage::on_app_key_pressed;
    using EditingHostPage::on_left_click;
    using EditingHostPage::on_left_released;
    using EditingHostPage::on_motion;
    using EditingHostPage::on_resize;
    using EditingHostPage::replace_photo;
    using EditingHostPage::update_actions;

protected:
    std::shared_ptr<EditingTool> create_tool(EditingToolKind kind) override {
        if (!factory)
            return nullptr;
        made.push_back(factory(kind));
        return made.back();
    }
    bool is_tool_available(EditingToolKind, const std::shared_ptr<Photo> &) override { return true; }

public:
    // The page's own tools.
    std::shared_ptr<EditingTool> real_tool(EditingToolKind kind) { return EditingHostPage::create_tool(kind); }
    bool real_availability(EditingToolKind kind, const std::shared_ptr<Photo> &photo) {
        return EditingHostPage::is_tool_available(kind, photo);
    }
};

class RecordingCommand : public Command {
public:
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
    bool tool_active_at_execute = true;

protected:
    RecordingCommand() : Command("Recording", "") {}

private:
    EditingHostPage *page_ = nullptr;
};

class EditingHostPageTest : public photoviewtest::DisplayPhotoTest {
protected:
    void SetUp() override {
        DisplayPhotoTest::SetUp();
        if (HasFatalFailure())
            return;
        window_.reset(orvtest::TestAppWindow::create());
        grid_ = ViewCollection::create("grid");
    }
    void TearDown() override {
        for (const auto &photo : gated_)
            photo->open();
        // Let every read finish and hand its photo back on the main loop.
        orvtest::pump_until([&] {
            return PixbufCache::get_shared_pool()->get_pending_job_count() == 0 &&
                   std::all_of(gated_.begin(), gated_.end(), [](auto &g) { return g->finished == g->reads; });
        });
        orvtest::pump_for(std::chrono::milliseconds(50));
        if (page_) {
            window_->clear_current_page();
            if (page_->get_parent() != nullptr)
                window_->remove();
        }
        page_.reset();
        blockers_.reset();
        window_.reset();
        DisplayPhotoTest::TearDown();
    }

    std::shared_ptr<Photo> make_photo(int width = 120, int height = 80, guint32 rgb = 0x336699) {
        return add_photo(image("p" + std::to_string(++made_) + ".jpg", width, height, "jpeg", rgb));
    }
    std::shared_ptr<GatedPhoto> make_gated(bool closed = true, int width = 120, int height = 80) {
        auto photo = GatedPhoto::create(add_row(image("g" + std::to_string(++made_) + ".jpg", width, height)), closed);
        photos_->add(photo);
        gated_.push_back(photo);
        return photo;
    }
    void into_grid(const std::vector<std::shared_ptr<Photo>> &photos) {
        for (const auto &photo : photos)
            grid_->add(PhotoView::create(photo));
    }
    // The page alone in the main window, shown.
    TestHostPage &show_page(int width = 640, int height = 480) {
        page_.reset(Page::create<TestHostPage>(photos_));
        window_->set_current_page(page_.get());
        window_->add(*page_);
        window_->resize(width, height);
        window_->show_all();
        page_->switched_to();
        EXPECT_TRUE(orvtest::pump_until(
            [&] { return page_->get_realized() && page_->get_viewport().get_allocation().get_width() > 100; }));
        orvtest::pump_pending();
        return *page_;
    }
    // Every thread of the caches' shared pool waits at a gate until the test ends.
    void block_shared_pool() {
        blockers_ = PixbufCache::create(photos_, PixbufCachePhotoType::BASELINE, Scaling::for_original(), 100);
        const int threads = Workers::thread_per_cpu_minus_one();
        std::vector<std::shared_ptr<GatedPhoto>> blockers;
        for (int i = 0; i < threads; ++i) {
            blockers.push_back(make_gated(true, 8, 8));
            blockers_->prefetch(blockers.back(), Priority::HIGHEST);
        }
        ASSERT_TRUE(orvtest::pump_until(
            [&] { return std::all_of(blockers.begin(), blockers.end(), [](auto &b) { return b->reads == 1; }); }));
    }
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
    std::vector<std::shared_ptr<Photo>> photos;
    for (int i = 0; i < 7; ++i)
        photos.push_back(make_photo());
    photos[3]->rotate(Rotation::CLOCKWISE);
    photos[2]->rotate(Rotation::CLOCKWISE);
    into_grid(photos);
    TestHostPage &page = show_page();
    ASSERT_NO_FATAL_FAILURE(block_shared_pool());
    page.display_copy_of(grid_, photos[3]);
    ASSERT_TRUE(page.get_cache() && page.get_master_cache());

    using P = std::optional<Priority>;
    const std::vector<P> baseline{std::nullopt,   Priority::NORMAL, Priority::HIGH, Priority::HIGHEST,
                                  Priority::HIGH, Priority::NORMAL, std::nullopt};
    const std::vector<P> master{std::nullopt, std::nullopt, Priority::LOWEST, Priority::LOW,
                                std::nullopt, std::nullopt, std::nullopt};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(page.get_cache()->get_in_flight_priority(photos[i]), baseline[i]) << i;
        EXPECT_EQ(page.get_master_cache()->get_in_flight_priority(photos[i]), master[i]) << i;
    }
    EXPECT_EQ(page.get_photo(), photos[3]);
}

TEST_F(EditingHostPageTest, AJumpDropsTheOldNeighbourhoodFromBothCaches) {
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
    const std::shared_ptr<PixbufCache> cache = page.get_cache();
    page.replace_photo(photos[5]);
    EXPECT_EQ(page.get_cache(), cache) << "the same scaling keeps the caches";
    for (int i : {8, 0, 1, 2}) {
        EXPECT_FALSE(cache->is_cached(photos[i])) << i;
        EXPECT_FALSE(cache->is_in_flight(photos[i])) << i;
    }
    EXPECT_TRUE(cache->is_cached(photos[3])) << "still a neighbour";
    EXPECT_FALSE(page.get_master_cache()->is_cached(photos[0]));
}

TEST_F(EditingHostPageTest, ProgressiveLoadShowsThePreviewThenTheFetchedImage) {
    auto photo = make_gated();
    photo->preview = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 30, 20);
    photo->preview->fill(0xff0000ff);
    into_grid({photo});
    TestHostPage &page = show_page();
    page.display_copy_of(grid_, photo);
    EXPECT_EQ(page.get_unscaled_pixbuf(), photo->preview);
    EXPECT_FALSE(page.is_pixbuf_dirty());
    ASSERT_TRUE(page.get_current_zoom_buffer());
    EXPECT_EQ(page.get_current_zoom_buffer()->get_backing_photo(), photo);
    const std::shared_ptr<ZoomBuffer> first_buffer = page.get_current_zoom_buffer();

    photo->open();
    ASSERT_TRUE(orvtest::pump_until([&] { return page.get_cache()->is_cached(photo); }));
    EXPECT_EQ(page.get_unscaled_pixbuf(), page.get_cache()->get_ready_pixbuf(photo));
    EXPECT_NE(page.get_current_zoom_buffer(), first_buffer) << "a better preview, a new buffer";
}

TEST_F(EditingHostPageTest, AMissingFileDarkensThePreviewUntilAPhotoWithAFileReplacesIt) {
    auto missing = make_gated(false);
    missing->preview = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 30, 20);
    missing->preview->fill(0xc86432ff);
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
    const guint8 *pixel = shown->get_pixels();
    // 100 of 255 over black.
    EXPECT_NEAR(pixel[0], 0xc8 * 100 / 255, 1);
    EXPECT_NEAR(pixel[1], 0x64 * 100 / 255, 1);
    EXPECT_NEAR(pixel[2], 0x32 * 100 / 255, 1);

    page.replace_photo(present);
    EXPECT_FALSE(page.get_photo_missing());
    EXPECT_TRUE(page.get_rotate_button().is_sensitive());
    EXPECT_TRUE(page.get_zoom_slider().is_sensitive());
}

TEST_F(EditingHostPageTest, LeavingThePageSelectsThePhotoInTheGridAndEmptiesTheView) {
    std::vector<std::shared_ptr<Photo>> photos{make_photo(), make_photo(), make_photo()};
    into_grid(photos);
    grid_->select_marked(grid_->mark(grid_->get_view_for_source(photos[0])));
    TestHostPage &page = show_page();
    page.display_mirror_of(grid_, photos[2]);
    EXPECT_EQ(grid_->get_selected_sources(), DataSourceList{photos[2]}) << "the grid follows the page";
    page.replace_photo(photos[1]);
    EXPECT_EQ(grid_->get_selected_sources(), DataSourceList{photos[1]});

    page.switching_from();
    EXPECT_EQ(grid_->get_selected_sources(), DataSourceList{photos[1]});
    EXPECT_EQ(page.get_view()->get_count(), 0);
    EXPECT_EQ(page.get_photo(), nullptr);
    EXPECT_EQ(page.get_parent_view(), nullptr);
}

TEST_F(EditingHostPageTest, PreviousAndNextNeedTwoPhotosAndCachesFollowOnlyTheScaling) {
    std::vector<std::shared_ptr<Photo>> photos{make_photo(), make_photo()};
    auto single = ViewCollection::create("single");
    single->add(PhotoView::create(photos[0]));
    TestHostPage &page = show_page();
    page.display_copy_of(single, photos[0]);
    page.update_actions(1, 1);
    EXPECT_FALSE(page.get_prev_button().is_sensitive());
    EXPECT_FALSE(page.get_next_button().is_sensitive());
    EXPECT_TRUE(page.get_crop_button().is_sensitive());

    into_grid(photos);
    page.display_copy_of(grid_, photos[1]);
    page.update_actions(1, 2);
    EXPECT_TRUE(page.get_prev_button().is_sensitive());
    EXPECT_TRUE(page.get_next_button().is_sensitive());

    const std::shared_ptr<PixbufCache> cache = page.get_cache();
    page.replace_photo(photos[0]);
    page.switched_to();
    EXPECT_EQ(page.get_cache(), cache);
    window_->resize(900, 700);
    ASSERT_TRUE(orvtest::pump_until([&] { return page.get_cache() != cache; }));
    EXPECT_FALSE(page.get_cache()->get_scaling().equals(cache->get_scaling()));
}

// ---- Tools

TEST_F(EditingHostPageTest, OneToolAndOneActiveToggleAtATime) {
    auto photo = make_photo();
    into_grid({photo});
    TestHostPage &page = show_page();
    page.display_copy_of(grid_, photo);
    page.factory = [](EditingToolKind) { return TestTool::create(); };

    page.toggle_crop();
    ASSERT_TRUE(page.has_current_tool());
    auto crop = page.get_current_tool();
    EXPECT_TRUE(crop->is_activated());
    EXPECT_TRUE(page.get_crop_button().get_active());
    EXPECT_FALSE(page.get_zoom_slider().is_sensitive());

    page.toggle_redeye();
    EXPECT_FALSE(crop->is_activated());
    EXPECT_FALSE(page.get_crop_button().get_active());
    EXPECT_TRUE(page.get_redeye_button().get_active());
    ASSERT_TRUE(page.has_current_tool());
    EXPECT_NE(page.get_current_tool(), crop);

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
    ASSERT_TRUE(orvtest::pump_until([&] { return page.get_cache()->is_cached(photo); }));
    const Glib::RefPtr<Gdk::Pixbuf> before = page.get_unscaled_pixbuf();
    const ZoomState zoom = page.get_zoom_state();
    auto tool = TestTool::create();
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
    click.type = GDK_2BUTTON_PRESS;
    EXPECT_FALSE(page.on_left_click(&click));
    EXPECT_EQ(tool->clicks.size(), 1u);
    EXPECT_FALSE(page.on_left_released(&click));
    EXPECT_EQ(tool->releases.size(), 1u);
    EXPECT_TRUE(page.on_motion(nullptr, 5, 6, Gdk::ModifierType()));
    EXPECT_EQ(tool->motions.size(), 1u);
    const int paints = tool->paints;
    page.repaint();
    EXPECT_GT(tool->paints, paints);

    GdkEventKey escape = key(GDK_Escape);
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
    page.get_current_tool()->signal_applied().emit(command, provisional, Dimensions(50, 30), true);
    EXPECT_EQ(command->executed, 1);
    EXPECT_FALSE(command->tool_active_at_execute);
    EXPECT_FALSE(page.has_current_tool());
    EXPECT_FALSE(page.get_crop_button().get_active());
    EXPECT_EQ(page.get_unscaled_pixbuf(), provisional);
    EXPECT_TRUE(page.is_pixbuf_dirty());
    ASSERT_TRUE(orvtest::pump_until([&] { return !page.is_pixbuf_dirty(); }));
    EXPECT_EQ(page.get_unscaled_pixbuf(), page.get_cache()->get_ready_pixbuf(photo));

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
        tool->fail_display = true;
        return tool;
    };
    orvtest::LogCapture log;
    page.toggle_crop();
    EXPECT_FALSE(page.has_current_tool());
    EXPECT_FALSE(page.made.back()->is_activated());
    EXPECT_FALSE(page.get_crop_button().get_active()) << "the toggle springs back";
    EXPECT_TRUE(page.get_photo_missing());
    EXPECT_TRUE(log.contains("unreadable", G_LOG_LEVEL_WARNING)) << log.dump();

    page.replace_photo(photos[1]);
    ASSERT_FALSE(page.get_photo_missing());
    page.factory = [](EditingToolKind) { return TestTool::create(); };
    page.toggle_redeye();
    ASSERT_TRUE(page.has_current_tool());
    page.get_current_tool()->signal_aborted().emit();
    EXPECT_FALSE(page.has_current_tool());
    EXPECT_TRUE(page.get_photo_missing());
    EXPECT_FALSE(page.get_redeye_button().get_active());
}

TEST_F(EditingHostPageTest, TheToolWindowSitsOverTheBottomOfThePhotoUntilTheUserMovesIt) {
    auto photo = make_photo();
    into_grid({photo});
    TestHostPage &page = show_page();
    page.display_copy_of(grid_, photo);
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
    const int expected_x = root_x + viewport.get_x() + viewport.get_width() / 2 - width / 2;
    const int expected_y = root_y + viewport.get_y() + viewport.get_height() - (height / 4) * 3;
    int x = -1, y = -1;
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
    GdkEvent *press = gdk_event_new(GDK_BUTTON_PRESS);
    press->button.window = GDK_WINDOW(g_object_ref(tool_window->get_window()->gobj()));
    press->button.button = 1;
    press->button.send_event = TRUE;
    gtk_widget_event(GTK_WIDGET(tool_window->gobj()), press);
    gdk_event_free(press);
    ASSERT_TRUE(tool_window->has_user_moved());
    // The move that began (emulated without a window manager) ends at the release.
    ASSERT_EQ(orvtest::run_command("xdotool mousemove 1279 1023 mousedown 1 mouseup 1").status, 0);
    ASSERT_TRUE(orvtest::pump_until([] { return !gdk_pointer_is_grabbed(); }));
    tool_window->move(3, 4);
    ASSERT_TRUE(orvtest::pump_until([&] {
        tool_window->get_position(x, y);
        return x == 3 && y == 4;
    }));
    page.on_resize(Gdk::Rectangle(0, 0, 10, 10));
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
    const int expected_x = std::min((screen->get_width() * 3) / 4, screen->get_width() - width);
    const int expected_y = screen->get_height() - toolbar - height - 8;
    int x = -1, y = -1;
    EXPECT_TRUE(orvtest::pump_until([&] {
        tool_window->get_position(x, y);
        return x == expected_x && y == expected_y;
    })) << x
        << "," << y << " instead of " << expected_x << "," << expected_y;
    EditingHostPage::set_window_manager_override(std::nullopt);

    page.toggle_adjust();
    EXPECT_FALSE(page.has_current_tool());
    GdkEventKey escape = key(GDK_Escape);
    escape.window = fullscreen->get_window()->gobj();
    gtk_widget_event(GTK_WIDGET(fullscreen->gobj()), reinterpret_cast<GdkEvent *>(&escape));
    EXPECT_EQ(AppWindow::get_fullscreen(), nullptr);
    orvtest::pump_pending();
}

// ---- The page's own tools

TEST_F(EditingHostPageTest, TheRealToolsApplyThroughThePageAndItsCommandManager) {
    auto photo = make_photo(240, 160, 0xc03030);
    photo->set_crop(Box(20, 10, 219, 149));
    into_grid({photo});
    TestHostPage &page = show_page();
    page.display_copy_of(grid_, photo);
    ASSERT_TRUE(orvtest::pump_until([&] { return page.get_cache()->is_cached(photo); }));
    for (EditingToolKind kind : {EditingToolKind::CROP, EditingToolKind::REDEYE, EditingToolKind::ADJUST})
        EXPECT_TRUE(page.real_availability(kind, photo));
    page.factory = [&page](EditingToolKind kind) { return page.real_tool(kind); };
    std::shared_ptr<CommandManager> manager = AppWindow::get_command_manager();
    ASSERT_TRUE(manager);

    // Crop: the whole photo is shown; Return applies one Crop command.
    page.toggle_crop();
    ASSERT_TRUE(std::dynamic_pointer_cast<CropTool>(page.get_current_tool()));
    EXPECT_EQ(page.get_unscaled_pixbuf()->get_width(), 240) << "uncropped while cropping";
    GdkEventKey enter = key(GDK_Return);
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
    adjust->get_adjust_window()->saturation_slider.set_value(6);
    EXPECT_EQ(manager->get_undo_description()->get_name(), "Saturation");
    adjust->get_adjust_window()->ok_button.clicked();
    EXPECT_FALSE(page.has_current_tool());
    ASSERT_TRUE(manager->get_undo_description());
    EXPECT_EQ(manager->get_undo_description()->get_name(), "Adjust");
    EXPECT_TRUE(photo->has_color_adjustments());
    ASSERT_TRUE(manager->undo());
    EXPECT_FALSE(manager->can_undo()) << "closing the adjust tool cleared the older steps";
    EXPECT_FALSE(photo->has_color_adjustments());
}

} // namespace
