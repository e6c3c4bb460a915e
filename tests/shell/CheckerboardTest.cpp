// The thumbnail grid on real windows: tiles over a real view collection of test
// sources, the layout's reflow, hit tests and neighbours, and the grid page's
// selection by mouse, keyboard and rubber band.
#include "support/TestPaths.h"
#include <gtest/gtest.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <gtk/gtk.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "AppDirs.h"
#include "CheckerboardLayout.h"
#include "Page.h"
#include "Resources.h"
#include "SearchFilter.h"
#include "core/SourceTestDoubles.h"
#include "core/ViewCollection.h"
#include "plugins/Plugins.h"
#include "slideshow/Slideshow.h"
#include "support/ScrolledGrid.h"
#include "support/TestAppWindow.h"
#include "support/TestSearchFilter.h"
#include "support/TestSupport.h"

using orvtest::TestAppWindow;

namespace {

// A tile with a fixed expected image size; its trinkets are the test's.
class TestItem : public CheckerboardItem {
public:
    // The tile is owned by a shared_ptr before construct gets it, so the constructor alone does
    // not give a finished tile. The id becomes the instance id of the source, which is how the
    // tests name a tile later on.
    static std::shared_ptr<TestItem> create(int id, const Dimensions &dim, const std::string &title) {
        auto source = std::make_shared<srctest::TestMedia>("photo", id);
        std::shared_ptr<TestItem> item(new TestItem(source, dim, title));
        construct(item);
        return item;
    }
    // Null until a test sets it. Both corner overrides below hand out this one image, so setting
    // it gives the tile a trinket at the bottom left and at the top right at once.
    Glib::RefPtr<Gdk::Pixbuf> trinket;
    std::vector<GdkRectangle> trinket_places;

protected:
    using CheckerboardItem::CheckerboardItem;
    // The int argument is ignored: the image comes back at the size the test made it, so the
    // painted places can be worked out from that size.
    Glib::RefPtr<Gdk::Pixbuf> get_bottom_left_trinket(int) override { return trinket; }
    Glib::RefPtr<Gdk::Pixbuf> get_top_right_trinket(int) override { return trinket; }
};

// A tile of another size, with a payload of its own to check that nothing else
// writes over it.
class LargerItem : public TestItem {
public:
    // One number serves as source id and as seed of the payload pattern, so tiles with
    // neighbouring ids hold different bytes and a write from one into the other shows.
    static std::shared_ptr<LargerItem> create(int id) {
        auto source = std::make_shared<srctest::TestMedia>("photo", id);
        std::shared_ptr<LargerItem> item(new LargerItem(source, id));
        construct(item);
        return item;
    }
    // Works out the constructor's pattern again and compares it byte by byte. The cast keeps the
    // low eight bits: with seed 1000, byte 0 is 1000 - 3 * 256 = 232, and byte 24 is 1024 - 4 *
    // 256 = 0.
    bool payload_intact() const {
        for (std::size_t i = 0; i < payload_.size(); ++i)
            if (payload_[i] != static_cast<unsigned char>(seed_ + i))
                return false;
        return true;
    }

private:
    // Builds the TestItem part first and writes the payload afterwards, so whatever the base does
    // while it is being built is not covered by the pattern.
    LargerItem(std::shared_ptr<DataSource> source, int seed)
        : TestItem(std::move(source), Dimensions(32, 24), "Larger " + std::to_string(seed)), seed_(seed) {
        for (std::size_t i = 0; i < payload_.size(); ++i)
            payload_[i] = static_cast<unsigned char>(seed_ + i);
    }
    int seed_;
    // The 300 bytes make sizeof(LargerItem) clearly larger than sizeof(TestItem), which the memory
    // test needs to get tiles of two sizes.
    std::array<unsigned char, 300> payload_{};
};

// The colour is packed as 0xRRGGBBAA. The pixbuf has no alpha channel, so the last byte is
// dropped: 0x10203040 gives pixels of red 0x10, green 0x20 and blue 0x30.
Glib::RefPtr<Gdk::Pixbuf> make_image(int width, int height, guint32 rgba = 0x808080ff) {
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
    pixbuf->fill(rgba);
    return pixbuf;
}

// A grid page that names its search filter and records activations.
class TestGrid : public CheckerboardPage {
public:
    TestGrid() : CheckerboardPage("test grid") {}
    // Made once with the page and handed out by get_search_view_filter, so repeated calls give the
    // same object.
    std::shared_ptr<SearchViewFilter> filter = orvtest::TestSearchFilter::create();
    std::vector<std::pair<std::shared_ptr<CheckerboardItem>, CheckerboardPageActivator>> activations;

    std::shared_ptr<SearchViewFilter> get_search_view_filter() override { return filter; }
    // The modifiers are dropped; the item and the kind of activator are kept in order of arrival,
    // so a test can tell a double click from the Return key and count the activations.
    void on_item_activated(const std::shared_ptr<CheckerboardItem> &item, CheckerboardPageActivator activator,
                           const CheckerboardPageKeyboardModifiers &) override {
        activations.emplace_back(item, activator);
    }
    using CheckerboardPage::on_key_press_event;
    using CheckerboardPage::on_left_click;
    using CheckerboardPage::on_left_released;
    using CheckerboardPage::on_motion;
    using CheckerboardPage::on_right_click;
};

// Hides the views whose source id is listed.
class HideFilter : public ViewFilter {
public:
    // Read afresh by each predicate call, but changing the set tells the view nothing. Fill it
    // before install_view_filter, or emit signal_refresh after a change, as the cursor test does.
    std::set<int64_t> hidden;
    bool predicate(const DataView &view) override { return !hidden.count(view.get_source()->get_instance_id()); }
    static std::shared_ptr<HideFilter> create() { return std::shared_ptr<HideFilter>(new HideFilter()); }
};

// Offers two set-ups. bare_layout puts a CheckerboardLayout over view_ into a window of its own,
// holder_, for tests of geometry; grid puts a whole page into window_ for tests of selection and
// scrolling. Both return with the first reflow done, so allocations can be read at once.
class GridTest : public testing::Test {
protected:
    // The display has to be there before gtk_init_check, which opens the connection to it. A fatal
    // failure inside a helper ends just that helper, so the ASSERT_NO_FATAL_FAILURE wrapper is
    // what stops SetUp here.
    void SetUp() override {
        // The pointer and key tests move the real pointer and press real keys.
        ASSERT_NO_FATAL_FAILURE(orvtest::start_private_display());
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
        // A small program folder is laid out, with the icons linked and one ui file copied from
        // the build, before AppDirs::init is given the path of a program inside it and the units
        // start.
        dir_ = orvtest::make_temp_dir("program");
        ASSERT_EQ(symlink(ORVANTELLO_BUILD_DIR "/icons", (dir_ + "/icons").c_str()), 0);
        g_mkdir_with_parents((dir_ + "/ui").c_str(), 0755);
        orvtest::write_file(dir_ + "/ui/fullscreen.ui", orvtest::read_file(ORVANTELLO_BUILD_DIR "/ui/fullscreen.ui"));
        AppDirs::init((dir_ + "/prog").c_str());
        Resources::init();
        plugins::init();
        slideshow::init();
        window_.reset(TestAppWindow::create());
        // The measured line height is static and outlives a test. Resetting it lets the next test
        // measure afresh instead of taking over a value from an earlier one.
        CheckerboardItemText::reset_single_line_height();
    }
    // Takes things down against the order of SetUp: the page leaves its window before the window
    // goes, and the units end last, slideshow before plugins.
    void TearDown() override {
        drop_page();
        holder_.reset();
        window_.reset();
        slideshow::terminate();
        plugins::terminate();
    }

    // Ids count from 1, so items[i] has id i + 1: a click on items[2] is expected to select id 3.
    // It also leaves 0 free to mean no item in the hit tests.
    static std::vector<std::shared_ptr<TestItem>> make_items(int count, const Dimensions &dim = Dimensions(128, 96)) {
        std::vector<std::shared_ptr<TestItem>> items;
        for (int i = 0; i < count; ++i)
            items.push_back(TestItem::create(i + 1, dim, "Item " + std::to_string(i + 1)));
        return items;
    }
    // Hands the tiles over in one add_many call, so the collection gets them as one batch and not
    // tile by tile.
    static void add_all(ViewCollection &view, const std::vector<std::shared_ptr<TestItem>> &items) {
        DataObjectList objects(items.begin(), items.end());
        view.add_many(objects);
    }

    // A bare layout over its own view in a window of the given width.
    CheckerboardLayout &bare_layout(int width, int scale, const std::vector<std::shared_ptr<TestItem>> &items) {
        // The view is filled and the scale set before the window is shown, so the first reflow
        // already has its final input. A caller that loops must drop holder_ and then layout_
        // before the next call.
        view_ = ViewCollection::create("bare");
        add_all(*view_, items);
        layout_ = std::make_unique<CheckerboardLayout>(view_);
        layout_->set_scale(scale);
        holder_ = std::make_unique<Gtk::Window>();
        holder_->add(*layout_);
        holder_->set_default_size(width, 400);
        layout_->set_in_view(true);
        holder_->show_all();
        // The width alone is not enough, since the allocation can arrive while a reflow is still
        // waiting; the tile places count once both conditions hold. A timeout is recorded as a
        // failure, but the layout is returned all the same.
        EXPECT_TRUE(orvtest::pump_until(
            [&] { return layout_->get_allocation().get_width() == width && !layout_->is_reflow_scheduled(); }));
        orvtest::pump_pending();
        return *layout_;
    }

    // The window forgets the page before it goes.
    void drop_page() {
        // show_page gave the window a bare pointer, so it has to be cleared while the page still
        // lives. Without a page window_ is not touched, which lets TearDown call this when no page
        // was made.
        if (page_)
            window_->clear_current_page();
        page_.reset();
    }

    // The page becomes the main window's shown page.
    void show_page() {
        // The window gets a plain pointer and the widget itself, while page_ stays the owner.
        // switched_to comes last, when the page is already current and inside the window.
        window_->set_current_page(page_.get());
        window_->add(*page_);
        page_->switched_to();
    }

    // The grid page in the main window, with the items.
    TestGrid &grid(int count, int width = 1000, int height = 700) {
        // Dropping the old page first lets a test call this again. The tiles stay in items_, so a
        // test can reach them by index while the view holds them too.
        drop_page();
        page_.reset(Page::create<TestGrid>());
        items_ = make_items(count);
        add_all(*page_->get_view(), items_);
        show_page();
        window_->resize(width, height);
        window_->show_all();
        // GTK starts a widget off with an allocation of 1 pixel, so a width above 1 shows that a
        // real one has come. An empty grid gets no rows, hence the exception for a count of 0,
        // which would otherwise wait until the timeout.
        EXPECT_TRUE(orvtest::pump_until([&] {
            CheckerboardLayout &layout = page_->get_checkerboard_layout();
            return layout.get_realized() && layout.get_allocation().get_width() > 1 && !layout.is_reflow_scheduled() &&
                   (count == 0 || layout.get_rows() > 0);
        }));
        orvtest::pump_pending();
        return *page_;
    }

    // The braces zero the fields that are not set here, the event's window among them. The tests
    // pass the event straight to the page's handlers, so nothing goes through the X server.
    static GdkEventButton button(GdkEventType type, int button, double x, double y, guint state = 0) {
        GdkEventButton event{};
        event.type = type;
        event.button = button;
        event.x = x;
        event.y = y;
        event.state = state;
        return event;
    }
    // Presses and releases at the centre of an item.
    void click(TestGrid &page, const CheckerboardItem &item, guint state = 0) {
        // The centre of the allocation lies on the tile whatever its size: a tile at x 26 and 136
        // wide is pressed at 26 + 68 = 94. The allocation must be up to date, so wait for a
        // pending reflow before clicking.
        const double x = item.allocation.x + item.allocation.width / 2.0;
        const double y = item.allocation.y + item.allocation.height / 2.0;
        GdkEventButton press = button(GDK_BUTTON_PRESS, 1, x, y, state);
        page.on_left_click(&press);
        GdkEventButton release = button(GDK_BUTTON_RELEASE, 1, x, y, state);
        page.on_left_released(&release);
    }
    // Gives back the handler's answer, true when the page took the key. Just the key value and the
    // modifiers are filled in; the hardware key code stays 0.
    bool key(TestGrid &page, guint keyval, guint state = 0) {
        GdkEventKey event{};
        event.type = GDK_KEY_PRESS;
        event.keyval = keyval;
        event.state = state;
        return page.on_key_press_event(&event);
    }
    // The ids come in the order get_selected gives, and the tests compare whole vectors, so that
    // order is part of what they check. The cast relies on the members of a ViewCollection being
    // DataViews.
    std::vector<int> selected_ids(TestGrid &page) {
        std::vector<int> ids;
        for (const auto &object : page.get_view()->get_selected())
            ids.push_back(
                static_cast<int>(std::static_pointer_cast<DataView>(object)->get_source()->get_instance_id()));
        return ids;
    }

    std::string dir_;
    // The members go from the last declared to the first, so holder_ goes before the layout_ it
    // shows, and layout_ before its view_. Keep this order when adding members.
    std::unique_ptr<TestAppWindow> window_;
    std::unique_ptr<TestGrid> page_;
    std::vector<std::shared_ptr<TestItem>> items_;
    std::shared_ptr<ViewCollection> view_;
    std::unique_ptr<CheckerboardLayout> layout_;
    std::unique_ptr<Gtk::Window> holder_;
};

// ---- items ----

TEST_F(GridTest, RequisitionFollowsImageAndMeasuredTitle) {
    auto view = ViewCollection::create("items");
    auto item = TestItem::create(1, Dimensions(128, 96), "Title");
    int geometry = 0, altered = 0;
    view->signal_item_geometry_altered().connect([&](const std::shared_ptr<DataView> &) { ++geometry; });
    view->signal_item_view_altered().connect([&](const std::shared_ptr<DataView> &) { ++altered; });
    // Outside a collection the tile has no size yet; adding it to the view is what gives it one.
    EXPECT_FALSE(item->requisition.has_area());
    view->add(item);
    const int title_height = item->get_title_text()->get_height();
    // Guards the sums below: with a height of nearly 0 they could hold even if no text had been
    // measured.
    ASSERT_GT(title_height, 5);
    EXPECT_EQ(CheckerboardItemText::get_single_line_height(), title_height);
    // The image has 4 pixels of frame on either side: 128 + 8 = 136 wide and 96 + 8 = 104 high,
    // then the title with 4 pixels of space. The alignment point is the bottom edge of the image,
    // 4 + 96 = 100.
    EXPECT_EQ(item->requisition, Dimensions(136, 96 + 8 + title_height + 4));
    EXPECT_EQ(item->get_alignment_point(), 100);

    geometry = altered = 0;
    Glib::Value<bool> hide;
    hide.init(Glib::Value<bool>::value_type());
    hide.set(false);
    // Without the title the height falls to 96 + 8 = 104. That is one change of geometry and one
    // of view, so each signal must come exactly once.
    view->set_property("show-titles", hide);
    EXPECT_EQ(item->requisition, Dimensions(136, 104));
    EXPECT_EQ(geometry, 1);
    EXPECT_EQ(altered, 1);

    // The same title again: nothing happens; a change of one pixel is no geometry change.
    geometry = altered = 0;
    item->set_title("Title");
    EXPECT_EQ(altered, 0);
    // From 128 to 129 the tile's width moves by one pixel, which is tolerated. The next step, to
    // 140, is more than ten pixels and has to be announced, still without a view change because no
    // image is shown.
    item->clear_image(Dimensions(129, 96));
    EXPECT_EQ(geometry, 0);
    EXPECT_EQ(altered, 0) << "no image was there: no view change";
    item->clear_image(Dimensions(140, 96));
    EXPECT_EQ(geometry, 1) << "a change above one pixel is announced";
    EXPECT_EQ(altered, 0);
}

// An item joining a collection sizes itself by the collection's settings of the
// day: a setting that is absent or not a boolean leaves titles shown and
// subtitles hidden.
TEST_F(GridTest, AnItemJoiningSizesItselfByTheCollectionsTextSettings) {
    // ABSENT leaves the property unset. NOT_A_BOOLEAN stores the int 1, which would turn subtitles
    // on if it were read as a truth value; the last case expects them hidden.
    enum class Setting { ABSENT, SHOWN, HIDDEN, NOT_A_BOOLEAN };
    struct Case {
        Setting titles;
        Setting subtitles;
        bool title_shown;
        bool subtitle_shown;
    };
    auto set = [](ViewCollection &view, const std::string &name, Setting setting) {
        if (setting == Setting::ABSENT)
            return;
        if (setting == Setting::NOT_A_BOOLEAN) {
            Glib::Value<int> value;
            value.init(Glib::Value<int>::value_type());
            value.set(1);
            view.set_property(name, value);
            return;
        }
        Glib::Value<bool> value;
        value.init(Glib::Value<bool>::value_type());
        value.set(setting == Setting::SHOWN);
        view.set_property(name, value);
    };
    // Measured on a tile that is in no collection. The same height stands for title and subtitle
    // in the sums below, so both are taken to be one line high.
    const int line = TestItem::create(1, Dimensions(128, 96), "Title")->get_title_text()->get_height();
    ASSERT_GT(line, 5);
    for (const Case &c : {Case{Setting::ABSENT, Setting::ABSENT, true, false},
                          Case{Setting::HIDDEN, Setting::ABSENT, false, false},
                          Case{Setting::ABSENT, Setting::SHOWN, true, true},
                          Case{Setting::HIDDEN, Setting::SHOWN, false, true},
                          Case{Setting::SHOWN, Setting::HIDDEN, true, false},
                          Case{Setting::NOT_A_BOOLEAN, Setting::NOT_A_BOOLEAN, true, false}}) {
        auto view = ViewCollection::create("items");
        set(*view, "show-titles", c.titles);
        set(*view, "show-subtitles", c.subtitles);
        auto item = TestItem::create(1, Dimensions(128, 96), "Title");
        item->set_subtitle("Subtitle");
        view->add(item);
        // Each shown text adds its line and 4 pixels. With titles hidden and subtitles shown the
        // height is 96 + 8 + 0 + line + 4; the width stays 136 because text does not widen a tile.
        const int expected = 96 + 8 + (c.title_shown ? line + 4 : 0) + (c.subtitle_shown ? line + 4 : 0);
        EXPECT_EQ(item->requisition, Dimensions(136, expected))
            << "titles " << static_cast<int>(c.titles) << ", subtitles " << static_cast<int>(c.subtitles);
        // Leaving and joining another collection reads that one's settings.
        view->remove_marked(view->mark(item));
        // This collection has no text settings, so the tile must go back to title shown and
        // subtitle hidden, whatever the first collection said. It shows that no setting is carried
        // along.
        auto plain = ViewCollection::create("plain");
        plain->add(item);
        EXPECT_EQ(item->requisition, Dimensions(136, 96 + 8 + line + 4));
    }
}

TEST_F(GridTest, SelectionBorderAndTrinketPlaces) {
    struct Case {
        Dimensions dim;
        int border;
    };
    // The cases close in on the limit: 144 x 144 still gives 3 and 145 x 10 gives 4, so one long
    // side is enough and the other does not matter.
    for (const Case &c : {Case{Dimensions(360, 240), 4}, Case{Dimensions(128, 128), 3}, Case{Dimensions(145, 10), 4},
                          Case{Dimensions(144, 144), 3}}) {
        auto item = TestItem::create(1, c.dim, "t");
        EXPECT_EQ(item->get_selection_border_width(), c.border) << c.dim.width << "x" << c.dim.height;
    }

    // Trinkets offset 10 on an image at (104, 20) of 128 x 96: painted where the
    // corners say, seen in the painted surface.
    auto view = ViewCollection::create("items");
    auto item = TestItem::create(1, Dimensions(128, 96), "t");
    view->add(item);
    // Set by hand, as no layout places this tile. The frame of 4 pixels puts the image at (100 +
    // 4, 16 + 4) = (104, 20).
    item->allocation = GdkRectangle{100, 16, 136, 130};
    item->set_horizontal_trinket_offset(10);
    item->trinket = make_image(12, 12, 0xff0000ff);
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, 400, 200);
    auto ctx = Cairo::Context::create(surface);
    Gdk::Color black("black"), white("white");
    item->paint(ctx, black, white, white, nullptr);
    // Cairo may hold back drawing, so the surface has to be flushed before its bytes are read
    // directly.
    surface->flush();
    auto red_at = [&](int x, int y) {
        // FORMAT_RGB24 keeps a pixel in four bytes as a native 32-bit number, so on a
        // little-endian machine blue comes first and red is p[2]. Rows are stepped by the stride,
        // which may be longer than the width.
        const unsigned char *p = surface->get_data() + y * surface->get_stride() + x * 4;
        return p[2] == 0xff && p[1] == 0 && p[0] == 0;
    };
    // Bottom left: x is 104 + 10 + 1 = 115 and y is 20 + 96 - 12 - 1 = 103, one pixel in from the
    // image's edge besides the offset. The second check is the far corner of the 12 x 12 trinket,
    // the third the pixel just left of it.
    EXPECT_TRUE(red_at(115, 103));
    EXPECT_TRUE(red_at(115 + 11, 103 + 11));
    EXPECT_FALSE(red_at(114, 103));
    // Top right: x is 104 + 128 - 12 - 10 - 1 = 209 and y is 20 + 1 = 21. The trinket ends at 220,
    // so 221 must not be red.
    EXPECT_TRUE(red_at(209, 21));
    EXPECT_TRUE(red_at(220, 32));
    EXPECT_FALSE(red_at(221, 21));
}

TEST_F(GridTest, BrighteningKeepsTheImageAndEndsWhenFilteredOut) {
    auto view = ViewCollection::create("items");
    auto item = TestItem::create(7, Dimensions(20, 10), "t");
    view->add(item);
    int altered = 0;
    view->signal_item_view_altered().connect([&](const std::shared_ptr<DataView> &) { ++altered; });
    item->unbrighten();
    EXPECT_EQ(altered, 0) << "no brightened copy";
    item->brighten();
    EXPECT_EQ(altered, 0) << "no image";
    auto image = make_image(20, 10, 0x10203040);
    item->set_image(image);
    // Cleared because setting the image may announce a change of its own. Of the two brighten
    // calls that follow, the second finds the tile already bright and must stay silent.
    altered = 0;
    item->brighten();
    item->brighten();
    EXPECT_EQ(altered, 1);
    EXPECT_EQ(item->get_image(), image);
    ASSERT_NE(item->get_shown_image(), image);
    // Red goes from 0x10 to 0x10 + 24 = 40 in the shown copy, while the tile's own image keeps
    // 0x10. Brightening must not write into the pixbuf it was given, since others may hold it.
    EXPECT_EQ(item->get_shown_image()->get_pixels()[0], 0x10 + 24);
    EXPECT_EQ(image->get_pixels()[0], 0x10);

    auto filter = HideFilter::create();
    // The id is put in before the filter is installed, so the installation itself filters the tile
    // out and no refresh is needed. Being filtered out has to end the brightening and bring the
    // plain image back.
    filter->hidden.insert(7);
    view->install_view_filter(filter);
    EXPECT_FALSE(item->is_brightened());
    EXPECT_EQ(item->get_shown_image(), image);
}

TEST_F(GridTest, TooltipOnlyForAnEllipsisedTitle) {
    auto view = ViewCollection::create("items");
    auto item = TestItem::create(1, Dimensions(60, 40), "ok");
    view->add(item);
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, 300, 200);
    auto ctx = Cairo::Context::create(surface);
    Gdk::Color black("black");
    auto paint = [&] { item->paint(ctx, black, black, black, nullptr); };
    Gtk::Window tip_holder;
    // GtkTooltip has no constructor function, so the object is made through GObject. The wrapper
    // takes over the one reference and frees the tooltip at the end.
    Glib::RefPtr<Gtk::Tooltip> tooltip = Glib::wrap(GTK_TOOLTIP(g_object_new(GTK_TYPE_TOOLTIP, nullptr)));
    // The title's place is read after a paint, because this tile is in no layout. Every new title
    // below is painted again before its place is used.
    paint();
    const GdkRectangle place = item->get_title_text()->allocation;
    EXPECT_FALSE(item->query_tooltip(place.x + 1, place.y + 1, tooltip));

    // Both rounds show the same words, once plain and once in bold markup, so a title given as
    // markup must be found too long as well.
    for (bool markup : {false, true}) {
        const std::string text =
            markup ? "<b>a very long title that cannot fit</b>" : "a very long title that cannot fit";
        item->set_title(text, markup);
        paint();
        const GdkRectangle at = item->get_title_text()->allocation;
        EXPECT_TRUE(item->query_tooltip(at.x + 1, at.y + 1, tooltip)) << markup;
        // 20 pixels above the title's first row lies the image, where a title that is too long
        // must not raise a tooltip.
        EXPECT_FALSE(item->query_tooltip(at.x + 1, at.y - 20, tooltip)) << "outside the title";
    }
}

// ---- layout ----

TEST_F(GridTest, ReflowTable) {
    struct Case {
        int count, width, scale;
        int columns, rows;
        int last_row_items;
    };
    // A tile takes 136 pixels and a gap of 24. In 1000 pixels 24 + 6 * 160 = 984 fits and a
    // seventh column does not; in 520 three columns need 504. Rows come to count / columns + 1, so
    // 7 tiles give 7 / 3 + 1 = 3, and a count that fills its rows exactly, such as 6, gets an
    // empty row at the end.
    for (const Case &c : {Case{10, 1000, 128, 6, 2, 4}, Case{3, 1000, 128, 3, 2, 0}, Case{6, 520, 128, 3, 3, 0},
                          Case{7, 520, 128, 3, 3, 1}}) {
        SCOPED_TRACE(std::to_string(c.count) + " items in " + std::to_string(c.width));
        auto items = make_items(c.count);
        CheckerboardLayout &layout = bare_layout(c.width, c.scale, items);
        EXPECT_EQ(layout.get_columns(), c.columns);
        EXPECT_EQ(layout.get_rows(), c.rows);
        ASSERT_EQ(static_cast<int>(layout.get_layout_rows().size()), c.rows);
        const auto &last = *layout.get_layout_rows().back();
        // A row holds a slot for a column even where no tile stands, so the null slots are left
        // out of the count.
        EXPECT_EQ(std::count_if(last.items.begin(), last.items.end(), [](const auto &i) { return i != nullptr; }),
                  c.last_row_items);
        const int h = items[0]->requisition.height;
        if (c.count == 10) {
            // 6 columns of 136 in 1000: gutter (1000 - 816) / 7 = 26.
            EXPECT_EQ(items[0]->allocation.x, 26);
            EXPECT_EQ(items[1]->allocation.x, 26 + 136 + 26);
            // Tile 7 opens the second row: 16 pixels of top margin, the first row's height and a
            // gap of 24.
            EXPECT_EQ(items[6]->allocation.y, 16 + h + 24);
        }
        int width = 0, height = 0;
        layout.get_size_request(width, height);
        if (c.count == 6) {
            EXPECT_EQ(height, 16 + h + 24 + h + 24 + 0 + 16) << "the empty last row keeps its 24 pixels";
        }
        if (c.count == 7) {
            EXPECT_EQ(height, 16 + 3 * h + 2 * 24 + 16);
        }
        // The window goes before the layout it shows, and both go before the next round's
        // bare_layout builds new ones.
        holder_.reset();
        layout_.reset();
    }
}

TEST_F(GridTest, EmptyNarrowAndMessageLayOutNothing) {
    {
        CheckerboardLayout &layout = bare_layout(1000, 128, {});
        int width = 0, height = 0;
        layout.get_size_request(width, height);
        // GTK stores a requested 0 as 1 pixel.
        EXPECT_LE(height, 1);
        EXPECT_TRUE(layout.get_layout_rows().empty());
    }
    holder_.reset();
    layout_.reset();
    // A message: nothing is placed, the items keep their unplaced state.
    view_ = ViewCollection::create("message");
    auto items = make_items(3);
    add_all(*view_, items);
    layout_ = std::make_unique<CheckerboardLayout>(view_);
    layout_->set_scale(128);
    // Set before the window is shown, so the very first layout pass already finds the message.
    // bare_layout would show the tiles first, hence the set-up by hand.
    layout_->set_message(std::string("Nothing here"));
    holder_ = std::make_unique<Gtk::Window>();
    holder_->add(*layout_);
    layout_->set_in_view(true);
    holder_->set_default_size(600, 300);
    holder_->show_all();
    ASSERT_TRUE(orvtest::pump_until([&] { return layout_->get_allocation().get_width() == 600; }));
    // Something that must not happen cannot be waited for, so the loop runs for a while and gives
    // a reflow the chance to place the tiles.
    orvtest::pump_for(std::chrono::milliseconds(50));
    // Column -1 is the mark of a tile that was not placed.
    EXPECT_EQ(items[0]->get_column(), -1);
    EXPECT_FALSE(layout_->get_item_at_pixel(30, 30));
}

TEST_F(GridTest, VaryingWidthsPackGreedilyAndImageBottomsLineUp) {
    // Scale 0: 24 + sum(width + 24) <= 1000 per row decides the column count.
    std::vector<std::shared_ptr<TestItem>> items;
    const std::vector<Dimensions> dims = {{300, 100}, {300, 200}, {300, 50}, {100, 80}, {100, 80}};
    for (size_t i = 0; i < dims.size(); ++i)
        items.push_back(TestItem::create(static_cast<int>(i + 1), dims[i], "t"));
    CheckerboardLayout &layout = bare_layout(1000, 0, items);
    // 308 * 3 + 24 * 4 = 1020 > 1000: two per row in the first pass; the gutter rule keeps 2.
    EXPECT_EQ(layout.get_columns(), 2);
    // The tops differ so that the image bottoms can agree. Images 100 and 200 high have alignment
    // points 4 + 100 = 104 and 4 + 200 = 204, so the first tile starts 100 pixels lower than the
    // second.
    const int bottom0 = items[0]->allocation.y + items[0]->get_alignment_point();
    const int bottom1 = items[1]->allocation.y + items[1]->get_alignment_point();
    EXPECT_EQ(bottom0, bottom1);
    EXPECT_GT(items[0]->allocation.y, items[1]->allocation.y) << "the shorter image sits lower";
}

// Tiles come from shared blocks of slots: items of two sizes made, destroyed and
// made again in turns, over several blocks, each aligned for the grid's geometry,
// none overlapping another live one, each keeping its own title and fields.
TEST_F(GridTest, TilesOfTwoSizesMadeAndFreedInTurnsNeverShareMemory) {
    std::vector<std::pair<std::shared_ptr<TestItem>, std::string>> small; // with its title
    std::vector<std::shared_ptr<LargerItem>> large;
    auto check_live = [&](const char *when) {
        // The map sorts the tiles by address, so one pass that compares each start with the end
        // before it finds any overlap. Two tiles at one address would fall together into one
        // entry, which the size check below catches.
        std::map<std::uintptr_t, std::uintptr_t> ranges; // start -> end
        for (const auto &[item, title] : small) {
            const auto start = reinterpret_cast<std::uintptr_t>(item.get());
            ranges[start] = start + sizeof(TestItem);
            EXPECT_EQ(item->get_title(), title) << when;
        }
        for (const auto &item : large) {
            const auto start = reinterpret_cast<std::uintptr_t>(item.get());
            ranges[start] = start + sizeof(LargerItem);
            EXPECT_TRUE(item->payload_intact()) << when;
        }
        ASSERT_EQ(ranges.size(), small.size() + large.size()) << when << ": two live tiles at one address";
        std::uintptr_t previous_end = 0;
        for (const auto &[start, end] : ranges) {
            EXPECT_EQ(start % alignof(CheckerboardItem), 0u) << when;
            EXPECT_GE(start, previous_end) << when << ": overlapping tiles";
            previous_end = end;
        }
    };
    // Makes one tile of each size in turn, so requests for both sizes are mixed. Keep the number
    // ranges of the calls apart, since the number makes the title and the seed.
    auto make = [&](int from, int count) {
        for (int i = from; i < from + count; ++i) {
            const std::string title = "Small " + std::to_string(i);
            small.emplace_back(TestItem::create(i, Dimensions(16, 12), title), title);
            large.push_back(LargerItem::create(i));
        }
    };
    make(1, 150);
    check_live("first made");
    // Every other one of each kind goes, then more are made into the freed slots and beyond.
    for (std::size_t i = 0; i < small.size(); i += 2) {
        // The small tiles go at even places and the large ones at odd places, so 75 of 150 stay of
        // either kind. The fallback to i matters when the count is odd and the last i has no
        // neighbour. The vectors shrink after the loop, as erasing inside it would shift the
        // places.
        small[i].first.reset();
        large[i + 1 < large.size() ? i + 1 : i].reset();
    }
    std::erase_if(small, [](const auto &entry) { return entry.first == nullptr; });
    std::erase(large, nullptr);
    make(1000, 200);
    check_live("made again");
    // Renaming writes into the large tiles while the small ones still live; their payload has to
    // survive this, the freeing of the small tiles and the 80 further pairs.
    for (auto &item : large)
        item->set_title("renamed");
    small.clear();
    make(5000, 80);
    check_live("after the small ones went");
}

TEST_F(GridTest, HitTestsAndNeighbours) {
    auto items = make_items(7);
    CheckerboardLayout &layout = bare_layout(520, 128, items); // 3 columns, rows of 3, 3, 1
    const GdkRectangle a = items[0]->allocation;
    struct Hit {
        int x, y;
        int id; // 0: nothing
    };
    // The far corner, x + width and y + height, still counts as a hit. 10 pixels below a tile is
    // inside the gap of 24, and 5 pixels right of tile 7 lies the empty rest of the last row.
    for (const Hit &h : {Hit{a.x + 2, a.y + 2, 1}, Hit{a.x + a.width, a.y + a.height, 1},
                         Hit{a.x + 2, a.y + a.height + 10, 0}, Hit{a.x - 1, a.y + 5, 0},
                         Hit{items[6]->allocation.x + items[6]->allocation.width + 5, items[6]->allocation.y + 5, 0},
                         Hit{items[4]->allocation.x + 3, items[4]->allocation.y + 3, 5}}) {
        auto item = layout.get_item_at_pixel(h.x, h.y);
        EXPECT_EQ(item ? static_cast<int>(item->get_source()->get_instance_id()) : 0, h.id) << h.x << "," << h.y;
    }
    struct Move {
        int from;
        CompassPoint point;
        int to;
    };
    // The tiles stand as 1 2 3 / 4 5 6 / 7. East of 3 goes on to 4 and west of 4 back to 3; south
    // of 5 and 6 there is no tile, so the last one, 7, is taken. At the ends, such as west of 1 or
    // east of 7, the tile itself comes back.
    for (const Move &m :
         {Move{3, CompassPoint::EAST, 4}, Move{7, CompassPoint::EAST, 7}, Move{5, CompassPoint::SOUTH, 7},
          Move{4, CompassPoint::SOUTH, 7}, Move{1, CompassPoint::NORTH, 1}, Move{4, CompassPoint::WEST, 3},
          Move{1, CompassPoint::WEST, 1}, Move{6, CompassPoint::SOUTH, 7}, Move{7, CompassPoint::SOUTH, 7},
          Move{2, CompassPoint::SOUTH, 5}}) {
        auto to = layout.get_item_relative_to(items[m.from - 1], m.point);
        ASSERT_TRUE(to);
        EXPECT_EQ(to->get_source()->get_instance_id(), m.to) << m.from << " " << static_cast<int>(m.point);
    }
}

TEST_F(GridTest, IntersectionMatchesARowScan) {
    // The fixed seed gives the same areas in every run, so a failure can be repeated. The calls
    // inside the braces below run from left to right, which keeps the sequence fixed too.
    std::mt19937 random(27);
    for (int count : {1, 5, 23, 120}) {
        auto items = make_items(count);
        CheckerboardLayout &layout = bare_layout(700, 128, items);
        int width = 0, height = 0;
        layout.get_size_request(width, height);
        for (int i = 0; i < 60; ++i) {
            // Areas start up to 20 pixels above the grid and up to 19 below its height, can reach
            // past the right edge, and may have a width or height of 0, so the edge cases come up
            // beside the plain ones.
            GdkRectangle area{static_cast<int>(random() % 700), static_cast<int>(random() % (height + 40)) - 20,
                              static_cast<int>(random() % 400), static_cast<int>(random() % 500)};
            std::vector<std::shared_ptr<CheckerboardItem>> scan;
            for (const auto &row : layout.get_layout_rows()) {
                // Rows go from top to bottom, so the first one that starts below the area ends the
                // scan.
                if (row->y > area.y + area.height)
                    break;
                GdkRectangle row_rect{0, row->y, 700, row->height}, unused;
                if (area.y <= row->y + row->height && gdk_rectangle_intersect(&row_rect, &area, &unused))
                    for (const auto &item : row->items)
                        if (item && gdk_rectangle_intersect(&item->allocation, &area, &unused))
                            scan.push_back(item);
            }
            // Compares order as well as content: the fast search has to give the tiles row by row
            // and by slot, like the scan.
            EXPECT_EQ(layout.intersection(area), scan) << count << " items";
        }
        holder_.reset();
        layout_.reset();
    }
}

TEST_F(GridTest, AReflowPlacesAsAFirstOneWould) {
    // A reflow takes over what it can of the last one (its rows, references and
    // column widths); the result must be that of a layout that never reflowed.
    struct Grid {
        std::vector<std::shared_ptr<TestItem>> items;
        std::shared_ptr<ViewCollection> view = ViewCollection::create("grid");
        std::unique_ptr<ScrolledGrid> shown;
        CheckerboardLayout *layout = nullptr;
        // The before function runs when the view is filled but the window is not yet made, so
        // layout is still null there. A change may therefore touch just items and view, which also
        // lets it run later on a grid that is shown.
        Grid(int count, int width, const std::function<void(Grid &)> &before) : items(make_items(count)) {
            add_all(*view, items);
            before(*this);
            shown = std::make_unique<ScrolledGrid>(view, 128, width, 400);
            layout = shown->layout.get();
            settle(width);
        }
        // When the width stays the same, width and row count already hold before the second
        // reflow, so the reflow flag is what makes the wait last until it is done.
        void settle(int width) {
            EXPECT_TRUE(orvtest::pump_until([&] {
                return shown->window.get_allocation().get_width() == width && layout->get_rows() > 0 &&
                       !layout->is_reflow_scheduled();
            }));
            orvtest::pump_pending();
        }
    };
    // Sorts by falling id: the difference b - a is negative when a has the larger id, which puts a
    // first.
    const auto reversed = [](const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b) -> int64_t {
        return std::static_pointer_cast<DataView>(b)->get_source()->get_instance_id() -
               std::static_pointer_cast<DataView>(a)->get_source()->get_instance_id();
    };
    struct Case {
        const char *name;
        int width; // the second reflow's
        std::function<void(Grid &)> change;
    };
    for (const Case &c : {
             // Six columns need 24 + 6 * 160 = 984 pixels and seven need 1144, so 1030 and 1050
             // agree, while 700 holds four. An image 150 wide adds 22 to its column, 1006 in all,
             // which still fits; one 200 wide adds 72, and 1056 is more than 1030, so a column
             // goes.
             Case{"the same again", 1030, [](Grid &) {}},
             Case{"wider, as many columns", 1050, [](Grid &) {}},
             Case{"narrower, fewer columns", 700, [](Grid &) {}},
             Case{"one column wider", 1030, [](Grid &g) { g.items[4]->set_image(make_image(150, 90)); }},
             Case{"one column so much wider that one goes", 1030,
                  [](Grid &g) { g.items[4]->set_image(make_image(200, 90)); }},
             Case{"a taller image in a row", 1030, [](Grid &g) { g.items[7]->set_image(make_image(100, 128)); }},
             Case{"the order reversed", 1030, [&](Grid &g) { g.view->set_comparator(reversed); }},
             // Items that only come keep the last rows for the reflow to take over.
             Case{"an item added at the end", 1030,
                  [](Grid &g) {
                      g.items.push_back(TestItem::create(24, Dimensions(128, 96), "Item 24"));
                      g.view->add(g.items.back());
                  }},
             Case{"items added first and last, one at a time", 1030,
                  [&](Grid &g) {
                      g.view->set_comparator(reversed);
                      // Under the reversed order 40 comes before the ids 1 to 23 and 0 after them,
                      // so one tile enters at either end of the rows.
                      for (int id : {40, 0}) {
                          g.items.push_back(TestItem::create(id, Dimensions(128, 96), "Item"));
                          g.view->add(g.items.back());
                      }
                  }},
             Case{"items added, then one removed, before the reflow", 1030,
                  [](Grid &g) {
                      for (int id : {24, 25}) {
                          g.items.push_back(TestItem::create(id, Dimensions(128, 96), "Item"));
                          g.view->add(g.items.back());
                      }
                      g.view->remove_marked(g.view->mark(g.items[2]));
                      // The tile also leaves the items vector, so that equal indices still mean
                      // the same tile in both grids when they are compared.
                      g.items.erase(g.items.begin() + 2);
                  }},
         }) {
        SCOPED_TRACE(c.name);
        Grid again(23, 1030, [](Grid &) {});
        // Someone holding a row of the first reflow keeps its items.
        const auto held = again.layout->get_layout_rows().at(1);
        // A copy of the slots as they are now. The reflow may reuse rows of the last one, but a
        // row that someone else holds must not change under them.
        const auto held_items = held->items;
        c.change(again);
        again.shown->window.resize(c.width, 400);
        // In the first case neither the size nor the tiles change, so this signal is what asks for
        // the second reflow.
        again.view->signal_ordering_changed().emit();
        again.settle(c.width);
        EXPECT_EQ(held->items, held_items);

        // The yardstick: the same change made before the window exists, at the final width, so
        // this layout starts without an earlier one to build on.
        Grid first(23, c.width, c.change);

        // Fatal on a difference, since the loops below use the sizes of one grid to index the
        // other.
        ASSERT_EQ(again.layout->get_columns(), first.layout->get_columns());
        ASSERT_EQ(again.layout->get_rows(), first.layout->get_rows());
        for (size_t i = 0; i < first.items.size(); ++i) {
            const GdkRectangle a = again.items[i]->allocation, f = first.items[i]->allocation;
            EXPECT_TRUE(a.x == f.x && a.y == f.y && a.width == f.width && a.height == f.height) << "item " << i;
            EXPECT_EQ(again.items[i]->get_column(), first.items[i]->get_column()) << "item " << i;
            EXPECT_EQ(again.items[i]->get_row(), first.items[i]->get_row()) << "item " << i;
        }
        const auto &again_rows = again.layout->get_layout_rows();
        const auto &first_rows = first.layout->get_layout_rows();
        ASSERT_EQ(again_rows.size(), first_rows.size());
        for (size_t r = 0; r < first_rows.size(); ++r) {
            EXPECT_EQ(again_rows[r]->y, first_rows[r]->y) << "row " << r;
            EXPECT_EQ(again_rows[r]->height, first_rows[r]->height) << "row " << r;
            ASSERT_EQ(again_rows[r]->items.size(), first_rows[r]->items.size()) << "row " << r;
            for (size_t i = 0; i < first_rows[r]->items.size(); ++i) {
                const auto &a = again_rows[r]->items[i];
                const auto &f = first_rows[r]->items[i];
                // Both slots must be empty or both filled. The check is fatal because the next
                // lines use the two tiles together.
                ASSERT_EQ(a == nullptr, f == nullptr) << "row " << r << " slot " << i;
                if (a) {
                    EXPECT_EQ(a->get_source()->get_instance_id(), f->get_source()->get_instance_id())
                        << "row " << r << " slot " << i;
                }
            }
        }
    }
}

// ---- the page ----

TEST_F(GridTest, MessagesForEmptyAndFilteredViews) {
    TestGrid &page = grid(0);
    // Fatal when there is no message, as the next line reads its text.
    ASSERT_TRUE(page.get_checkerboard_layout().get_message());
    EXPECT_EQ(*page.get_checkerboard_layout().get_message(), "No photos/videos");
    add_all(*page.get_view(), make_items(2));
    EXPECT_FALSE(page.get_checkerboard_layout().get_message());
    auto filter = HideFilter::create();
    // The two tiles added above have ids 1 and 2, so the view has members but shows none, and the
    // wording has to differ from that of an empty view.
    filter->hidden = {1, 2};
    page.get_view()->install_view_filter(filter);
    ASSERT_TRUE(page.get_checkerboard_layout().get_message());
    EXPECT_EQ(*page.get_checkerboard_layout().get_message(), "No photos/videos found");
}

TEST_F(GridTest, MouseSelectionTable) {
    TestGrid &page = grid(8);
    auto &it = items_;
    click(page, *it[1]);
    EXPECT_EQ(selected_ids(page), (std::vector<int>{2}));
    click(page, *it[3], GDK_CONTROL_MASK);
    EXPECT_EQ(selected_ids(page), (std::vector<int>{2, 4}));
    EXPECT_EQ(page.get_anchor(), it[3]);
    click(page, *it[3], GDK_CONTROL_MASK);
    EXPECT_EQ(selected_ids(page), (std::vector<int>{2}));
    EXPECT_EQ(page.get_anchor(), it[3]) << "unselecting keeps anchor and cursor";
    // Shift replaces the selection by the range from the anchor, id 4, to the clicked id 6, so id
    // 2 drops out.
    click(page, *it[5], GDK_SHIFT_MASK);
    EXPECT_EQ(selected_ids(page), (std::vector<int>{4, 5, 6}));
    // With Control as well, the range from the anchor, 1 to 4, joins the 4, 5 and 6 already
    // selected. The cursor goes to the clicked tile.
    click(page, *it[0], GDK_SHIFT_MASK | GDK_CONTROL_MASK);
    EXPECT_EQ(selected_ids(page), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(page.get_cursor(), it[0]);

    // A press on a selected item keeps the group; its release makes it the only one.
    const double x = it[2]->allocation.x + 5, y = it[2]->allocation.y + 5;
    GdkEventButton press = button(GDK_BUTTON_PRESS, 1, x, y);
    EXPECT_FALSE(page.on_left_click(&press)) << "left to the drag source";
    EXPECT_EQ(selected_ids(page).size(), 6u);
    GdkEventButton release = button(GDK_BUTTON_RELEASE, 1, x, y);
    page.on_left_released(&release);
    EXPECT_EQ(selected_ids(page), (std::vector<int>{3}));

    // Double click: activation at the release, with the mouse.
    GdkEventButton double_press = button(GDK_2BUTTON_PRESS, 1, x, y);
    page.on_left_click(&double_press);
    EXPECT_TRUE(page.activations.empty());
    page.on_left_released(&release);
    ASSERT_EQ(page.activations.size(), 1u);
    EXPECT_EQ(page.activations[0].first, it[2]);
    EXPECT_EQ(page.activations[0].second, CheckerboardPageActivator::MOUSE);

    // Right click on an unselected item selects only it.
    GdkEventButton right = button(GDK_BUTTON_PRESS, 3, it[7]->allocation.x + 5, it[7]->allocation.y + 5);
    // The plain right click drops the former selection, id 3. With Shift held, the one after it
    // must leave the selection as it stands.
    page.on_right_click(&right);
    EXPECT_EQ(selected_ids(page), (std::vector<int>{8}));
    GdkEventButton right_shift =
        button(GDK_BUTTON_PRESS, 3, it[0]->allocation.x + 5, it[0]->allocation.y + 5, GDK_SHIFT_MASK);
    page.on_right_click(&right_shift);
    EXPECT_EQ(selected_ids(page), (std::vector<int>{8}));
}

TEST_F(GridTest, ControlBandInvertsTheItemsItCrosses) {
    TestGrid &page = grid(8);
    auto &it = items_;
    click(page, *it[1]);
    // From the gap left of the first item to the middle of the third one, Control held.
    const int y = it[0]->allocation.y + 10;
    // x 2 is left of the first tile, so the press starts a band. Control keeps id 2 selected for
    // the moment.
    GdkEventButton press = button(GDK_BUTTON_PRESS, 1, 2, y - 5, GDK_CONTROL_MASK);
    EXPECT_TRUE(page.on_left_click(&press));
    GdkEventMotion motion{};
    motion.type = GDK_MOTION_NOTIFY;
    // The band crosses tiles 1, 2 and 3. Tile 2 was selected before and goes off, 1 and 3 come on,
    // which leaves {1, 3}. The position is passed beside the event, whose own fields stay 0.
    page.on_motion(&motion, it[2]->allocation.x + 10, y + 10, Gdk::CONTROL_MASK);
    EXPECT_EQ(selected_ids(page), (std::vector<int>{1, 3}));
    GdkEventButton release = button(GDK_BUTTON_RELEASE, 1, it[2]->allocation.x + 10, y + 10, GDK_CONTROL_MASK);
    EXPECT_TRUE(page.on_left_released(&release));
    EXPECT_FALSE(page.get_checkerboard_layout().is_drag_select_active());
}

TEST_F(GridTest, KeyboardTable) {
    TestGrid &page = grid(8);
    auto &it = items_;
    // No cursor exists yet, so the first arrow key just sets one and does not move down a row.
    EXPECT_TRUE(key(page, GDK_Down));
    EXPECT_EQ(selected_ids(page), (std::vector<int>{1})) << "the cursor starts at the top left";
    EXPECT_TRUE(key(page, GDK_Right));
    EXPECT_EQ(selected_ids(page), (std::vector<int>{2}));
    EXPECT_TRUE(key(page, GDK_Right, GDK_SHIFT_MASK));
    EXPECT_EQ(selected_ids(page), (std::vector<int>{2, 3}));
    EXPECT_TRUE(key(page, GDK_End));
    EXPECT_EQ(selected_ids(page), (std::vector<int>{8}));
    EXPECT_TRUE(key(page, GDK_Home));
    EXPECT_EQ(selected_ids(page), (std::vector<int>{1}));
    EXPECT_TRUE(key(page, GDK_Return));
    ASSERT_EQ(page.activations.size(), 1u);
    EXPECT_EQ(page.activations[0].second, CheckerboardPageActivator::KEYBOARD);
    page.get_view()->select_all();
    // After select_all the page holds eight selected tiles. Return then activates nothing, so the
    // count stays at the one activation from before.
    key(page, GDK_Return);
    EXPECT_EQ(page.activations.size(), 1u) << "Enter with two selected is not the grid's";
    (void)it;
}

TEST_F(GridTest, HiddenAndRemovedCursorItemsAreForgotten) {
    TestGrid &page = grid(6);
    auto &it = items_;
    click(page, *it[2]);
    auto filter = HideFilter::create();
    page.get_view()->install_view_filter(filter);
    // The filter was installed empty, so the view has to be told of the new set by signal_refresh.
    // Hiding the clicked tile must clear both cursor and anchor.
    filter->hidden = {3};
    filter->signal_refresh().emit();
    EXPECT_FALSE(page.get_cursor());
    EXPECT_FALSE(page.get_anchor());
    filter->hidden.clear();
    filter->signal_refresh().emit();

    // The cursor item leaves the view while another stays selected; Down starts
    // again at the top left instead of reaching a non-member.
    ASSERT_TRUE(orvtest::pump_until([&] { return !page.get_checkerboard_layout().is_reflow_scheduled(); }));
    // The four clicks leave ids 5 and 6 selected with the cursor on 6: select 6, add 5, take 6
    // out, which keeps the cursor on 5, and add 6 again, which brings the cursor to it.
    click(page, *it[5]);
    click(page, *it[4], GDK_CONTROL_MASK);
    click(page, *it[5], GDK_CONTROL_MASK);
    click(page, *it[5], GDK_CONTROL_MASK);
    EXPECT_EQ(page.get_cursor(), it[5]);
    page.get_view()->remove_marked([&] {
        auto marker = page.get_view()->start_marking();
        marker->mark(it[5]);
        return marker;
    }());
    EXPECT_FALSE(page.get_cursor());
    ASSERT_TRUE(orvtest::pump_until([&] { return !page.get_checkerboard_layout().is_reflow_scheduled(); }));
    EXPECT_TRUE(key(page, GDK_Down));
    EXPECT_EQ(selected_ids(page), (std::vector<int>{1}));
}

TEST_F(GridTest, SelectedItemRemovedDuringABandDrag) {
    TestGrid &page = grid(6);
    auto &it = items_;
    click(page, *it[0]);
    // Read before the removal, as the first tile leaves the view below. The value stays good
    // because the tile that follows takes a place in the same first row.
    const int y = it[0]->allocation.y;
    GdkEventButton press = button(GDK_BUTTON_PRESS, 1, 2, y - 5, GDK_CONTROL_MASK);
    page.on_left_click(&press);
    auto marker = page.get_view()->start_marking();
    // Tile 1 was selected when the band began and goes while the band is open. What the drag
    // remembers of the earlier selection must not bring it back.
    marker->mark(it[0]);
    page.get_view()->remove_marked(marker);
    ASSERT_TRUE(orvtest::pump_until([&] { return !page.get_checkerboard_layout().is_reflow_scheduled(); }));
    // The band now reaches the item that moved into the first place.
    GdkEventMotion motion{};
    // The x is read again after the reflow, since tile 2 now stands where tile 1 was. It was not
    // selected before, so the band turns it on.
    page.on_motion(&motion, it[1]->allocation.x + 10, y + 10, Gdk::CONTROL_MASK);
    EXPECT_EQ(selected_ids(page), (std::vector<int>{2}));
}

TEST_F(GridTest, ExposureFollowsScrolling) {
    page_.reset(Page::create<TestGrid>());
    items_ = make_items(200);
    add_all(*page_->get_view(), items_);
    show_page();
    window_->resize(900, 500);
    window_->show_all();
    CheckerboardLayout &layout = page_->get_checkerboard_layout();
    // grid does not wait for the exposed tiles, so this test builds its page itself and waits for
    // a filled set besides the rows.
    ASSERT_TRUE(orvtest::pump_until([&] { return layout.get_rows() > 0 && !layout.get_exposed_set().empty(); }));
    EXPECT_TRUE(items_[0]->is_exposed());
    EXPECT_FALSE(items_[199]->is_exposed());
    Gtk::Adjustment &vadj = *page_->get_vadjustment();
    // The upper bound less one page is the furthest the adjustment goes, which brings the last of
    // the 200 tiles into view.
    vadj.set_value(vadj.get_upper() - vadj.get_page_size());
    ASSERT_TRUE(orvtest::pump_until([&] { return items_[199]->is_exposed(); }));
    EXPECT_FALSE(items_[0]->is_exposed());
    for (const auto &item : layout.get_exposed_set())
        EXPECT_GE(item->allocation.y + item->allocation.height, static_cast<int>(vadj.get_value()));
    // Leaving the page must take the exposure away from the tiles themselves as well as empty the
    // layout's set.
    page_->switching_from();
    EXPECT_TRUE(layout.get_exposed_set().empty());
    EXPECT_FALSE(items_[199]->is_exposed());
}

TEST_F(GridTest, ScreenshotShowsTheGrid) {
    TestGrid &page = grid(12, 900, 600);
    for (const auto &item : items_)
        item->set_image(make_image(128, 96, 0x2060c0ff));
    // Selects the second tile, so the first, whose pixel is read below, is painted without a
    // selection.
    click(page, *items_[1]);
    CheckerboardLayout &layout = page.get_checkerboard_layout();
    ASSERT_TRUE(orvtest::pump_until([&] { return !layout.is_reflow_scheduled(); }));
    // The tests share one X display, so another test's window may cover this one: reading the screen would
    // give that window's pixels. A snapshot runs the widget's own expose into a pixmap of its own instead.
    GdkRectangle clip{0, 0, layout.get_allocation().get_width(), 300};
    GdkPixmap *snapshot = gtk_widget_get_snapshot(GTK_WIDGET(layout.gobj()), &clip);
    ASSERT_NE(snapshot, nullptr);
    Glib::RefPtr<Gdk::Pixbuf> shot = Glib::wrap(
        gdk_pixbuf_get_from_drawable(nullptr, snapshot, nullptr, 0, 0, 0, 0, clip.width, clip.height), false);
    // The snapshot belongs to the caller. The pixbuf has its own copy of the pixels, so the pixmap
    // can go now.
    g_object_unref(snapshot);
    ASSERT_TRUE(shot);
    if (const char *dir = g_getenv("ORVANTELLO_SCREENSHOT_DIR"))
        shot->save(std::string(dir) + "/grid.png", "png");
    // Packs red, green and blue into 0xRRGGBB, so the result compares with the fill colour less
    // its alpha byte. Taking the channel count from the pixbuf covers pixels of three and of four
    // bytes.
    auto pixel = [&](int x, int y) {
        const guint8 *p = shot->get_pixels() + y * shot->get_rowstride() + x * shot->get_n_channels();
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    const GdkRectangle a = items_[0]->allocation;
    // 4 pixels of frame and half of 128 x 96 lead to the centre of the image, away from frame and
    // corners.
    EXPECT_EQ(pixel(a.x + 4 + 64, a.y + 4 + 48), 0x2060c0);
}

TEST_F(GridTest, AutoscrollWhileThePointerIsBelowTheGrid) {
    page_.reset(Page::create<TestGrid>());
    items_ = make_items(80);
    add_all(*page_->get_view(), items_);
    show_page();
    window_->resize(900, 500);
    window_->show_all();
    CheckerboardLayout &layout = page_->get_checkerboard_layout();
    Gtk::Adjustment &vadj = *page_->get_vadjustment();
    // An upper bound above 1200 in a window 500 high leaves enough to scroll for several steps
    // before the bottom.
    ASSERT_TRUE(orvtest::pump_until([&] { return layout.get_rows() > 0 && vadj.get_upper() > 1200; }));
    orvtest::pump_pending();
    std::vector<int> values;
    vadj.signal_value_changed().connect([&] { values.push_back(static_cast<int>(vadj.get_value())); });

    int origin_x = 0, origin_y = 0;
    // The pointer is moved in screen coordinates, so the places in the grid are offset by where
    // its window stands on the screen.
    layout.get_window()->get_origin(origin_x, origin_y);
    const int page_size = static_cast<int>(vadj.get_page_size());
    // Hold the pointer below the visible part of the grid.
    ASSERT_EQ(orvtest::run_command("xdotool mousemove " + std::to_string(origin_x + 300) + " " +
                                   std::to_string(origin_y + page_size + 40))
                  .status,
              0);
    // (3, 3) is in the margin before the first tile, so the press opens a band and the page takes
    // the event.
    GdkEventButton press = button(GDK_BUTTON_PRESS, 1, 3, 3);
    ASSERT_TRUE(page_->on_left_click(&press));
    GdkEventMotion motion{};
    page_->on_motion(&motion, 300, page_size + 40, Gdk::ModifierType(0));
    EXPECT_TRUE(page_->is_autoscroll_scheduled());
    const int bottom = static_cast<int>(vadj.get_upper() - vadj.get_page_size());
    ASSERT_TRUE(
        orvtest::pump_until([&] { return static_cast<int>(vadj.get_value()) == bottom; }, std::chrono::seconds(30)));
    ASSERT_GE(values.size(), 2u);
    // Steps must be 50 pixels. The last one is left out because it stops at the bottom and may be
    // shorter: with 130 pixels to go the steps would be 50, 50 and 30.
    for (size_t i = 1; i + 1 < values.size(); ++i)
        EXPECT_EQ(values[i] - values[i - 1], 50) << i;
    EXPECT_GT(page_->get_view()->get_selected_count(), 20) << "the band grew with the scrolling";

    // Back inside: the scrolling stops.
    ASSERT_EQ(orvtest::run_command("xdotool mousemove " + std::to_string(origin_x + 300) + " " +
                                   std::to_string(origin_y + page_size / 2))
                  .status,
              0);
    EXPECT_TRUE(orvtest::pump_until([&] { return !page_->is_autoscroll_scheduled(); }));

    // A page destroyed mid-drag gets no further tick.
    ASSERT_EQ(orvtest::run_command("xdotool mousemove " + std::to_string(origin_x + 300) + " " +
                                   std::to_string(origin_y + page_size + 40))
                  .status,
              0);
    // The grid stands at the bottom after the first part; going back to the top gives the new drag
    // something to scroll.
    vadj.set_value(0);
    page_->on_motion(&motion, 300, page_size + 40, Gdk::ModifierType(0));
    ASSERT_TRUE(page_->is_autoscroll_scheduled());
    // Ends the page while a tick is still due. vadj and layout belong to it and must not be used
    // from here on; the wait that follows gives a leftover tick time to run, which would then
    // reach a page that is gone.
    drop_page();
    orvtest::pump_for(std::chrono::milliseconds(200));
}

} // namespace
