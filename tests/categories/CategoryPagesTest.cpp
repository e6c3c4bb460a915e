// The Categories section, its page and tiles, the category page and the
// similar-photos page in the real library window (one forked child per case) over
// a real catalogue whose photos carry embeddings of chosen unit vectors, with a
// fake analyser as the label analyser and the text-query provider that answers
// each category's prompt with a chosen vector. Tile menus and double clicks are
// real GdkEvents handed to the tiles.
#include <giomm/volumemonitor.h>
#include <gtest/gtest.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/radioaction.h>

#include "CommandManager.h"
#include "Config.h"
#include "Thumbnail.h"
#include "ThumbnailCache.h"
#include "analysis/AnalysisTestSupport.h"
#include "contentsearch/CategoriesPage.h"
#include "contentsearch/CategoryStore.h"
#include "contentsearch/CategoryWidgets.h"
#include "contentsearch/ContentSearch.h"
#include "contentsearch/PhotoSetPages.h"
#include "contentsearch/SearchRejections.h"
#include "db/Db.h"
#include "db/LabelScanTable.h"
#include "db/PhotoEmbeddingTable.h"
#include "db/SearchRejectionTable.h"
#include "library/LibraryTestSupport.h"
#include "util/image.h"

namespace {

constexpr int DIM = 8;

std::string unit(int axis) {
    std::string text;
    for (int i = 0; i < DIM; ++i)
        text += std::string(i == 0 ? "" : ";") + (i == axis ? "1" : "0");
    return text;
}

std::vector<double> unit_vector(int axis) {
    std::vector<double> v(DIM, 0.0);
    v[static_cast<size_t>(axis)] = 1.0;
    return v;
}

// A button press on the widget's window (the tile has none of its own), handed to
// the widget as GTK hands it input.
bool press(Gtk::Widget &widget, guint button, GdkEventType type = GDK_BUTTON_PRESS) {
    GdkEvent *event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(widget.get_window()->gobj()));
    event->button.button = button;
    event->button.time = GDK_CURRENT_TIME;
    event->button.send_event = TRUE;
    const bool handled = gtk_widget_event(widget.gobj(), event);
    gdk_event_free(event);
    return handled;
}

// The label of the tile's context menu item, after a right click.
std::string menu_item_label(ContentSearchCategoryTile &tile) {
    Gtk::Menu *menu = tile.get_menu();
    if (menu == nullptr)
        return "";
    const std::vector<Gtk::Widget *> children = menu->get_children();
    if (children.size() != 1)
        return "";
    auto *item = dynamic_cast<Gtk::MenuItem *>(children.front());
    auto *label = item != nullptr ? dynamic_cast<Gtk::Label *>(item->get_child()) : nullptr;
    return label != nullptr ? label->get_text() : "";
}

void activate_menu_item(ContentSearchCategoryTile &tile) {
    const std::vector<Gtk::Widget *> children = tile.get_menu()->get_children();
    dynamic_cast<Gtk::MenuItem &>(*children.front()).activate();
}

std::string child_attach(Gtk::Widget &table, Gtk::Widget &child) {
    guint left = 0, top = 0;
    gtk_container_child_get(GTK_CONTAINER(table.gobj()), child.gobj(), "left-attach", &left, "top-attach", &top,
                            nullptr);
    return std::to_string(top) + "," + std::to_string(left);
}

std::vector<std::string> tile_names(ContentSearchCategoriesPage &page) {
    std::vector<std::string> names;
    for (ContentSearchCategoryTile *tile : page.get_tiles())
        names.push_back(tile->get_match()->label->id);
    return names;
}

// The photo ids of the page's grid, in its order.
std::vector<int64_t> grid_ids(Page &page) {
    std::vector<int64_t> ids;
    for (const auto &object : page.get_view()->get_all())
        if (auto thumbnail = std::dynamic_pointer_cast<Thumbnail>(object))
            if (auto photo = std::dynamic_pointer_cast<Photo>(thumbnail->get_media_source()))
                ids.push_back(photo->get_photo_id().id);
    return ids;
}

// Seven categories c1..c7 of the group "Animals" (prompts p1..p7 along axes 0..6)
// and one, "Beach", of "Places" (along axis 7); three photos along each axis, in
// that order, so that category k holds photos 3k-2..3k.
class CategoryPagesTest : public librarytest::LibraryTest {
protected:
    void SetUp() override {
        fakes_ = std::make_unique<analysistest::FakeAnalysers>(std::vector<std::string>{"labels"});
        analyser(2);
        ASSERT_NO_FATAL_FAILURE(LibraryTest::SetUp());
        if (IsSkipped())
            return;
        // Loading the analysers starts GLib's worker thread in this process; the
        // window's child, which has no such thread, would wait for it forever when
        // it first asks for the volume monitor: it is made here.
        volume_monitor_ = Gio::VolumeMonitor::get();
        db::preconfigure(Gio::File::create_for_path(path_));
        std::string labels;
        for (int k = 1; k <= 7; ++k)
            labels += "{\"id\": \"c" + std::to_string(k) + "\", \"name\": \"Cat " + std::to_string(k) +
                      "\", \"group\": \"Animals\", \"prompts\": [\"p" + std::to_string(k) + "\"]},";
        labels += R"({"id": "beach", "name": "Beach", "group": "Places", "prompts": ["p8"]})";
        const std::string dir = program_dir_ + "/data/labels";
        ASSERT_EQ(g_mkdir_with_parents(dir.c_str(), 0700), 0);
        orvtest::write_file(dir + "/vocabulary.json", "{\"labels\": [" + labels + "]}");
        for (int axis = 0; axis < DIM; ++axis)
            for (int i = 0; i < 3; ++i) {
                const PhotoRow row = stored(1600000000 + axis * 10 + i);
                // Each photo over a real file of its own.
                orvtest::write_file(row.master.filepath, orvtest::read_file(like_));
                ids_.push_back(row.photo_id.id);
                PhotoEmbeddingTable::get_instance()->replace_for_photo(row.photo_id, "m", unit_vector(axis));
            }
        LabelScanTable::get_instance()->mark_scanned(PhotoID(ids_.front()), "m");
    }
    void TearDown() override {
        db::preconfigure({});
        LibraryTest::TearDown();
        fakes_.reset();
    }

    void analyser(int capabilities) {
        std::string vectors = "[embed_vectors]\n";
        for (int k = 1; k <= DIM; ++k)
            vectors += "p" + std::to_string(k) + "=" + unit(k - 1) + "\n";
        fakes_->control("labels", "[analyser]\nname=Labels\ncapabilities=" + std::to_string(capabilities) +
                                      "\nembed_model=m\nembed_vector=" + unit(0) + "\n" + vectors);
    }

    // Switches to the Categories page and waits for the store's first list.
    static ContentSearchCategoriesPage *categories_page(LibraryWindow &window) {
        auto entry = std::dynamic_pointer_cast<SidebarPageRepresentative>(window.get_categories_branch()->get_root());
        if (!entry)
            return nullptr;
        auto *page = dynamic_cast<ContentSearchCategoriesPage *>(entry->get_page());
        if (page == nullptr)
            return nullptr;
        window.switch_to_page(page);
        return page;
    }
    static bool computed() {
        auto store = ContentSearchCategoryStore::get_instance();
        return orvtest::pump_until([&] { return !store->is_loading() && store->get_matches("m") != nullptr; },
                                   std::chrono::seconds(20));
    }
    static std::shared_ptr<LibraryPhoto> photo(int64_t id) { return library_photo_global->fetch(PhotoID(id)); }

    Glib::RefPtr<Gio::VolumeMonitor> volume_monitor_;
    std::unique_ptr<analysistest::FakeAnalysers> fakes_;
    std::vector<int64_t> ids_;
};

TEST_F(CategoryPagesTest, TheCategoriesSectionAndPage) {
    with_window([&](LibraryWindow &window) {
        EXPECT_EQ(window.get_sidebar_branch_key(window.get_categories_branch()).value_or(""), "categories");
        EXPECT_EQ(window.get_categories_branch()->get_root()->get_sidebar_name(), "Categories");
        ContentSearchCategoriesPage *page = categories_page(window);
        ASSERT_NE(page, nullptr);
        // Nothing computed yet for the model: the computation starts, and both the
        // status line and the empty state say so.
        EXPECT_TRUE(page->get_status_label().get_visible());
        EXPECT_EQ(page->get_status_label().get_text(), "Preparing categories...");
        EXPECT_TRUE(page->get_empty_box().get_visible());
        EXPECT_EQ(page->get_empty_label().get_text(), "Preparing categories...");
        ASSERT_TRUE(computed());
        EXPECT_FALSE(page->get_status_label().get_visible());
        EXPECT_FALSE(page->get_empty_box().get_visible());
        EXPECT_TRUE(page->get_scan_button().get_visible());

        // Seven tiles of one group in two rows, five and two; then the other group.
        EXPECT_EQ(page->get_headings(), (std::vector<std::string>{"Animals", "Places"}));
        EXPECT_EQ(tile_names(*page), (std::vector<std::string>{"c1", "c2", "c3", "c4", "c5", "c6", "c7", "beach"}));
        std::vector<ContentSearchCategoryTile *> tiles = page->get_tiles();
        std::vector<std::string> cells;
        for (int k = 0; k < 7; ++k)
            cells.push_back(child_attach(*tiles[k]->get_parent(), *tiles[k]));
        EXPECT_EQ(cells, (std::vector<std::string>{"0,0", "0,1", "0,2", "0,3", "0,4", "1,0", "1,1"}));
        EXPECT_EQ(tiles[0]->get_count_label().get_text(), "3 photos");
        EXPECT_EQ(tiles[0]->get_tooltip_text(), "Cat 1");

        // Hidden through its own tile's menu item: it leaves at once (the page
        // rebuilds while that tile's signal runs).
        ASSERT_TRUE(press(*tiles[1], 3));
        EXPECT_EQ(menu_item_label(*tiles[1]), "Hide Category");
        activate_menu_item(*tiles[1]);
        EXPECT_TRUE(ContentSearchCategoryStore::get_instance()->is_hidden("c2"));
        EXPECT_EQ(tile_names(*page), (std::vector<std::string>{"c1", "c3", "c4", "c5", "c6", "c7", "beach"}));
        orvtest::pump_pending();

        // With the toggle on it stays, dimmed, and its menu offers to show it.
        auto toggle = Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(page->get_action("ShowHiddenCategories"));
        ASSERT_TRUE(toggle);
        EXPECT_EQ(toggle->property_label().get_value(), "Show _Hidden Categories");
        toggle->set_active(true);
        EXPECT_TRUE(Config::get_instance()->get_content_search_show_hidden_categories());
        ASSERT_EQ(tile_names(*page).size(), 8u);
        ContentSearchCategoryTile *hidden = page->get_tiles()[1];
        EXPECT_TRUE(hidden->is_hidden());
        EXPECT_FALSE(hidden->get_cover().is_sensitive());
        ASSERT_TRUE(press(*hidden, 3));
        EXPECT_EQ(menu_item_label(*hidden), "Show Category");
        toggle->set_active(false);

        // A group whose categories are all hidden has no heading; with every
        // category hidden the page says there is nothing yet.
        ContentSearchCategoryStore::get_instance()->set_hidden("beach", true);
        EXPECT_EQ(page->get_headings(), (std::vector<std::string>{"Animals"}));
        for (int k = 1; k <= 7; ++k)
            ContentSearchCategoryStore::get_instance()->set_hidden("c" + std::to_string(k), true);
        EXPECT_TRUE(page->get_headings().empty());
        EXPECT_FALSE(page->get_groups_box().get_visible());
        EXPECT_TRUE(page->get_empty_box().get_visible());
        EXPECT_EQ(page->get_empty_label().get_text(), "No categories yet. Scan your library to find common subjects.");
        EXPECT_NE(ContentSearchCategoryStore::get_instance()->get_matches("m"), nullptr);

        // The scan row: 50 of 200 done, then paused.
        page->apply_scan_state({true, false, 50, 200});
        EXPECT_TRUE(page->get_scan_row().get_visible());
        EXPECT_DOUBLE_EQ(page->get_progress_bar().get_fraction(), 0.25);
        EXPECT_EQ(page->get_pause_button().get_label(), "_Pause");
        page->apply_scan_state({true, true, 50, 200});
        EXPECT_EQ(page->get_pause_button().get_label(), "_Resume");
        page->apply_scan_state({false, false, 0, 0});
        EXPECT_FALSE(page->get_scan_row().get_visible());

        // Without a label analyser: only the message, no scan button.
        analyser(1);
        page->rebuild();
        EXPECT_EQ(page->get_empty_label().get_text(), "Enable Label Analysis in Plugins to browse photo categories.");
        EXPECT_FALSE(page->get_scan_button().get_visible());
        orvtest::pump_pending();
    });
}

TEST_F(CategoryPagesTest, TilesAndCovers) {
    with_window([&](LibraryWindow &window) {
        Gtk::Window host;
        // Twelve photos, a cover of no photo.
        auto match = ContentSearchCategoryMatch::create(
            ContentSearchLabelDefinition::create("dogs", "Dogs & Cats", "Animals", {}, {}));
        for (int i = 0; i < 12; ++i)
            match->results.push_back(ContentSearchSearchResult::create(100 + i, 0.5f));
        ContentSearchCategoryTile tile(match, false);
        host.add(tile);
        host.show_all();
        orvtest::pump_pending();
        EXPECT_EQ(tile.get_count_label().get_text(), "12 photos");
        EXPECT_EQ(tile.get_name_label().get_text(), "Dogs & Cats");
        EXPECT_EQ(tile.get_cover().get_pixbuf(), Glib::RefPtr<Gdk::Pixbuf>());
        EXPECT_EQ(tile.get_cover().get_cover_size(), 132);
        // 132 high and wider: 132 / 6.
        EXPECT_DOUBLE_EQ(tile.get_cover().get_corner_radius(), 22.0);
        EXPECT_EQ(rounded_corner_radius(Dimensions(132, 132), 1), 66.0);
        EXPECT_EQ(rounded_corner_radius(Dimensions(132, 200), 500), 1.32);

        orvtest::SignalRecorder events;
        tile.signal_activated().connect(events.slot<const std::shared_ptr<ContentSearchCategoryMatch> &>("activated"));
        tile.signal_hide_requested().connect(
            events.slot<const std::shared_ptr<ContentSearchCategoryMatch> &>("hide-requested"));
        // A single left click does nothing; a double click activates once.
        EXPECT_FALSE(press(tile, 1));
        EXPECT_TRUE(events.events().empty());
        EXPECT_FALSE(press(tile, 1));
        EXPECT_TRUE(press(tile, 1, GDK_2BUTTON_PRESS));
        EXPECT_EQ(events.events(), (std::vector<std::string>{"activated"}));
        ASSERT_TRUE(press(tile, 3));
        EXPECT_EQ(menu_item_label(tile), "Hide Category");
        activate_menu_item(tile);
        EXPECT_EQ(events.events(), (std::vector<std::string>{"activated", "hide-requested"}));
        tile.get_menu()->popdown();

        // A real double click on the cover, through the (test's own) X server.
        int x = 0, y = 0;
        tile.get_window()->get_origin(x, y);
        const Gtk::Allocation allocation = tile.get_cover().get_allocation();
        events.clear();
        orvtest::run_command("xdotool mousemove " + std::to_string(x + allocation.get_x() + 60) + " " +
                             std::to_string(y + allocation.get_y() + 60) + " click --repeat 2 --delay 60 1");
        EXPECT_TRUE(orvtest::pump_until([&] { return !events.events().empty(); }));
        orvtest::pump_for(std::chrono::milliseconds(100));
        EXPECT_EQ(events.events(), (std::vector<std::string>{"activated"}));

        // A library photo gives a square cover from its preview; one not in the
        // library none.
        {
            std::shared_ptr<LibraryPhoto> first = photo(ids_.front());
            std::shared_ptr<Thumbnails> thumbnails = Thumbnails::create();
            for (auto [size, side] :
                 {std::pair{ThumbnailCacheSize::BIG, 360}, std::pair{ThumbnailCacheSize::SMALLEST, 128}}) {
                Glib::RefPtr<Gdk::Pixbuf> pixbuf =
                    Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, side, side * 3 / 4);
                pixbuf->fill(0x336699ff);
                thumbnails->set(size, pixbuf);
            }
            ThumbnailCache::import_thumbnails(*first, *thumbnails, true);
        }
        ContentSearchRoundedCover cover(42, 6.0);
        cover.set_photo(ids_.front());
        EXPECT_EQ(cover.get_pixbuf() ? cover.get_pixbuf()->get_width() : 0, 42);
        cover.set_photo(99999);
        EXPECT_FALSE(cover.get_pixbuf());
        EXPECT_FALSE(content_search::load_square_cover(ids_.front(), 0));
        host.remove();
        (void)window;
    });
}

// Landscape images are cut from the middle columns, portrait ones from the middle
// rows: red margins, a green square, blue margins.
TEST(SquareCover, CutFromTheCentre) {
    struct Case {
        int width, height;
    };
    for (const Case &c : {Case{400, 300}, Case{300, 400}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Glib::RefPtr<Gdk::Pixbuf> image = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, c.width, c.height);
        image->fill(0xff0000ff);
        const bool landscape = c.width > c.height;
        Gdk::Pixbuf::create_subpixbuf(image, landscape ? 50 : 0, landscape ? 0 : 50, 300, 300)->fill(0x00ff00ff);
        Gdk::Pixbuf::create_subpixbuf(image, landscape ? 350 : 0, landscape ? 0 : 350, landscape ? 50 : 300,
                                      landscape ? 300 : 50)
            ->fill(0x0000ffff);
        Glib::RefPtr<Gdk::Pixbuf> square = content_search::square_from_center(image, 132);
        ASSERT_TRUE(square);
        EXPECT_EQ(square->get_width(), 132);
        EXPECT_EQ(square->get_height(), 132);
        const guint8 *pixels = square->get_pixels();
        for (int y = 0; y < 132; y += 13)
            for (int x = 0; x < 132; x += 13) {
                const guint8 *p = pixels + y * square->get_rowstride() + x * square->get_n_channels();
                ASSERT_EQ(p[0], 0) << x << "," << y;
                ASSERT_EQ(p[1], 255) << x << "," << y;
            }
    }
    EXPECT_FALSE(content_search::square_from_center({}, 10));
}

TEST_F(CategoryPagesTest, TheCategoryPage) {
    with_window([&](LibraryWindow &window) {
        ContentSearchCategoriesPage *categories = categories_page(window);
        ASSERT_NE(categories, nullptr);
        ASSERT_TRUE(computed());
        // Opened by a double click on the tile.
        ASSERT_TRUE(press(*categories->get_tiles()[0], 1, GDK_2BUTTON_PRESS));
        ContentSearchCategoryPage *page = ContentSearchCategoryPage::get_current();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(window.get_current_page(), page);
        EXPECT_EQ(page->get_page_name(), "Cat 1");
        EXPECT_EQ(page->get_content_query_key().value_or(""), "cat 1");
        EXPECT_EQ(page->get_view_empty_message(), "No photos in this category");
        EXPECT_EQ(page->get_subtitle_label().get_text(), "3 photos");
        std::vector<int64_t> shown = grid_ids(*page);
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, (std::vector<int64_t>{ids_[0], ids_[1], ids_[2]}));

        // Rejecting two selected photos removes them and lowers the count by two.
        ViewCollection &view = *page->get_view();
        std::shared_ptr<Marker> marker = view.start_marking();
        marker->mark(view.get_view_for_source(photo(ids_[0])));
        marker->mark(view.get_view_for_source(photo(ids_[1])));
        view.select_marked(marker);
        orvtest::pump_pending();
        ASSERT_TRUE(page->get_action("RejectContentMatch")->is_sensitive());
        page->activate_action("RejectContentMatch");
        EXPECT_EQ(grid_ids(*page), (std::vector<int64_t>{ids_[2]}));
        EXPECT_EQ(page->get_subtitle_label().get_text(), "1 photo");
        // A rejection for another key changes nothing.
        ContentSearchRejectSearchMatchCommand::update({ids_[2]}, "red car", true);
        EXPECT_EQ(grid_ids(*page), (std::vector<int64_t>{ids_[2]}));
        // Undo brings them back.
        ASSERT_TRUE(AppWindow::get_command_manager()->undo());
        shown = grid_ids(*page);
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, (std::vector<int64_t>{ids_[0], ids_[1], ids_[2]}));
        EXPECT_EQ(page->get_subtitle_label().get_text(), "3 photos");

        // Another sort is applied but not stored.
        bool ascending = false;
        int sort_by = 0;
        Config::get_instance()->get_library_photos_sort(ascending, sort_by);
        Glib::RefPtr<Gtk::RadioAction>::cast_dynamic(page->get_action("SortByTitle"))->set_active(true);
        EXPECT_EQ(page->get_sort_criteria(), MediaPageSortBy::TITLE);
        bool ascending_after = true;
        int sort_by_after = 0;
        Config::get_instance()->get_library_photos_sort(ascending_after, sort_by_after);
        EXPECT_EQ(sort_by_after, sort_by);
        EXPECT_EQ(ascending_after, ascending);

        // A second category closes the first; it starts from the library sort.
        // (Cat 1, down to one photo for a moment, left the store's list.)
        const ContentSearchCategoryMatches &matches = *ContentSearchCategoryStore::get_instance()->get_matches("m");
        ASSERT_EQ(matches.front()->label->id, "c2");
        ContentSearchCategoryPage::show_for_match(matches.front());
        ContentSearchCategoryPage *second = ContentSearchCategoryPage::get_current();
        ASSERT_NE(second, nullptr);
        EXPECT_NE(second, page);
        EXPECT_EQ(window.get_page_layout(page), nullptr);
        EXPECT_EQ(window.get_current_page(), second);
        EXPECT_EQ(second->get_page_name(), "Cat 2");
        EXPECT_EQ(static_cast<int>(second->get_sort_criteria()), sort_by);
        orvtest::pump_pending();
        // Its own Close button.
        second->get_close_button().clicked();
        EXPECT_EQ(ContentSearchCategoryPage::get_current(), nullptr);
        EXPECT_EQ(window.get_current_page(), window.get_library_page());
        orvtest::pump_pending();
    });
}

TEST_F(CategoryPagesTest, TheSimilarPage) {
    // Photo 1 is the source; photo 2 has the same direction, photos 3 and 4 equal
    // scores below it, photo 5 a lower one still.
    auto embed = [&](size_t index, std::vector<double> v) {
        PhotoEmbeddingTable::get_instance()->replace_for_photo(PhotoID(ids_[index]), "m", v);
    };
    embed(1, {1, 0, 0, 0, 0, 0, 0, 0});
    embed(2, {0.9, 0.435889894354, 0, 0, 0, 0, 0, 0});
    embed(3, {0.9, 0, 0.435889894354, 0, 0, 0, 0, 0});
    embed(4, {0.8, 0, 0, 0.6, 0, 0, 0, 0});
    with_window([&](LibraryWindow &window) {
        // The first request waits for the index load of a service made now (it
        // hands its load over only on the main loop), and a text search starts
        // while it waits: the page still gets its answer.
        std::shared_ptr<ContentSearchSearchService> service = ContentSearchSearchService::create();
        ContentSearchSearchService::set_instance(service.get());
        EXPECT_FALSE(service->get_index()->get_model_id());
        ContentSearchSimilarPage::show_for_photo(photo(ids_[0]));
        ContentSearchSimilarPage *page = ContentSearchSimilarPage::get_current();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(window.get_current_page(), page);
        EXPECT_EQ(page->get_subtitle_label().get_text(), "Finding similar photos...");
        EXPECT_EQ(page->get_view_empty_message(), "No similar photos");
        ContentSearchSearchService::get_instance()->search("a text search");
        ASSERT_TRUE(
            orvtest::pump_until([&] { return page->get_subtitle_label().get_text() != "Finding similar photos..."; },
                                std::chrono::seconds(20)));
        EXPECT_EQ(page->get_subtitle_label().get_text(), "4 similar photos");
        // Score order, the equal pair both shown (in either order), never the source.
        const std::vector<int64_t> order = grid_ids(*page);
        ASSERT_EQ(order.size(), 4u);
        EXPECT_EQ(order[0], ids_[1]);
        EXPECT_EQ(std::set<int64_t>(order.begin() + 1, order.begin() + 3), (std::set<int64_t>{ids_[2], ids_[3]}));
        EXPECT_EQ(order[3], ids_[4]);
        EXPECT_EQ(
            ContentSearchSimilarPage::similarity_comparator(page->get_view()->get_at(1), page->get_view()->get_at(2)),
            0);

        // An answer for another request is ignored.
        auto stale = ContentSearchSimilarResponse::create();
        stale->request_id = page->get_request_id() + 100;
        ContentSearchSearchService::get_instance()->signal_similar_ready().emit(stale);
        EXPECT_EQ(page->get_subtitle_label().get_text(), "4 similar photos");
        ContentSearchSearchService::get_instance()->signal_similar_failed().emit(stale->request_id, 1, "x");
        EXPECT_EQ(page->get_subtitle_label().get_text(), "4 similar photos");

        // Through the Library page's action, for a photo without an embedding: the
        // first page closes and the second says nothing was found.
        Page *library = window.get_library_page();
        window.switch_to_page(library);
        ViewCollection &view = *library->get_view();
        view.unselect_all();
        std::shared_ptr<Marker> marker = view.start_marking();
        marker->mark(view.get_view_for_source(photo(ids_[5])));
        view.select_marked(marker);
        orvtest::pump_pending();
        ASSERT_TRUE(library->get_action("FindSimilarPhotos")->is_sensitive());
        PhotoEmbeddingTable::get_instance()->remove_for_photo(PhotoID(ids_[5]));
        ASSERT_TRUE(orvtest::pump_until(
            [&] { return !ContentSearchSearchService::get_instance()->get_index()->get_vector(ids_[5]); }));
        library->activate_action("FindSimilarPhotos");
        ContentSearchSimilarPage *second = ContentSearchSimilarPage::get_current();
        ASSERT_NE(second, nullptr);
        EXPECT_NE(second, page);
        EXPECT_EQ(window.get_current_page(), second);
        ASSERT_TRUE(orvtest::pump_until(
            [&] { return second->get_subtitle_label().get_text() != "Finding similar photos..."; }));
        EXPECT_EQ(second->get_subtitle_label().get_text(), "No similar photos found.");
        EXPECT_TRUE(grid_ids(*second).empty());
        // The pages go before the service they follow.
        second->get_close_button().clicked();
        EXPECT_EQ(ContentSearchSimilarPage::get_current(), nullptr);
        orvtest::pump_pending();
        EXPECT_TRUE(orvtest::pump_until([&] { return service.use_count() == 1; }));
        ContentSearchSearchService::set_instance(nullptr);
    });
}

} // namespace
