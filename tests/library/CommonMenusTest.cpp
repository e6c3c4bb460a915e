// The window's common items in the menus of every kind of page the library
// window shows: Quit, Undo, Redo, Select All on the grids, the help items and
// New Search, each with the key its label shows; View ▸ Filter Photos of the
// media grids; the Undo item undoing a rotate of the Library page; and the icons
// that the pages' actions and toolbars, the editing tools and the sidebar name.
#include <giomm/themedicon.h>
#include <gtest/gtest.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/toggletoolbutton.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CommandManager.h"
#include "EditingTools.h"
#include "FindDuplicates.h"
#include "LibraryMonitor.h"
#include "LibraryTestSupport.h"
#include "Photo.h"
#include "PhotoPage.h"
#include "Resources.h"
#include "albums/AlbumPage.h"
#include "albums/Albums.h"
#include "albums/AlbumsBranch.h"
#include "albums/AlbumsDirectoryPage.h"
#include "camera/Camera.h"
#include "contentsearch/CategoriesPage.h"
#include "contentsearch/CategoryStore.h"
#include "contentsearch/PhotoSetPages.h"
#include "core/ViewCollection.h"
#include "db/PersonTable.h"
#include "events/EventPage.h"
#include "events/Events.h"
#include "events/EventsBranch.h"
#include "events/EventsDirectoryPage.h"
#include "library/FavoritesPage.h"
#include "library/ImportQueuePage.h"
#include "library/PluginView.h"
#include "library/TrashPage.h"
#include "people/People.h"
#include "people/PeopleDirectoryPage.h"
#include "people/PersonPage.h"
#include "searches/SavedSearch.h"
#include "searches/SavedSearchPage.h"
#include "sidebar/Branch.h"
#include "tags/TagPage.h"
#include "tags/Tags.h"
#include "tags/TagsBranch.h"

namespace {

using librarytest::LibraryTest;
using librarytest::SeenMenuItem;

struct PageKind {
    const char *name;
    std::function<Page *()> page;
    bool selection; // a grid, whose Edit menu selects all
    bool filters;   // a media grid, with View ▸ Filter Photos
};

class CommonMenusTest : public LibraryTest {
protected:
    // A stored photo whose master file exists.
    PhotoRow stored_real(int64_t exposure_time) {
        const std::string file = image("real" + std::to_string(++real_made_) + ".jpg", 64, 48, "jpeg", 0x336699);
        PhotoRow row;
        row.master = state_of(file);
        row.exposure_time = exposure_time;
        row.import_id = ImportID(1000);
        row.md5 = "real-md5-" + std::to_string(real_made_);
        EXPECT_TRUE(PhotoTable::get_instance()->add(row).is_valid());
        return row;
    }

    // A catalogue with something in every section: a photo in a named event, a
    // person; the pages' own objects (tag, album, search) are made with them.
    void SetUp() override {
        LibraryTest::SetUp();
        if (IsSkipped())
            return;
        photo_ = stored_real(1300000000);
        event_ = stored_event(photo_, std::string("Trip"));
        PhotoTable::get_instance()->set_event(photo_.photo_id, event_);
        person_ = PersonTable::get_instance()->create_person(std::string("Ann"));
    }

    // One page of every kind the window shows; pages the window does not hold are
    // kept in `made`.
    std::vector<PageKind> page_kinds(LibraryWindow &window, std::vector<std::unique_ptr<Page>> &made) {
        const auto own = [&made](Page *page) {
            made.emplace_back(page);
            return page;
        };
        return {
            {"Library", [&window] { return window.get_library_page(); }, true, true},
            {"Favorites", [own] { return own(FavoritesPage::create()); }, true, true},
            {"Last Import", [own] { return own(LastImportPage::create()); }, true, true},
            {"Events", [own] { return own(MasterEventsDirectoryPage::create()); }, true, false},
            {"Events of a year",
             [own] {
                 struct tm year = {};
                 year.tm_year = 2011 - 1900;
                 year.tm_mday = 1;
                 return own(SubEventsDirectoryPage::create(SubEventsDirectoryPageDirectoryType::YEAR, year));
             },
             true, false},
            {"Event", [own, this] { return own(EventPage::create(event_global->fetch(event_))); }, true, true},
            {"No Event", [own] { return own(NoEventPage::create()); }, true, true},
            {"Tag", [own] { return own(TagPage::create(Tag::for_name("beach"))); }, true, true},
            {"Albums", [own] { return own(AlbumsDirectoryPage::create()); }, true, false},
            {"Album",
             [own] { return own(AlbumsAlbumPage::create(album_global->create_album("Summer", std::nullopt))); }, true,
             true},
            {"Saved search",
             [own] {
                 return own(Page::create<SavedSearchPage>(
                     SavedSearchTable::get_instance()->create("Sea", SearchOperator::ANY, nullptr)));
             },
             true, true},
            {"Trash", [own] { return own(TrashPage::create()); }, true, false},
            {"Missing Files", [own] { return own(OfflinePage::create()); }, true, false},
            {"Import queue", [own] { return own(ImportQueuePage::create()); }, false, false},
            {"Plug-in view",
             [own] { return own(PluginViewPage::create(std::make_shared<orvdup::FindDuplicatesDescriptor>())); }, false,
             false},
            {"Photo",
             [&window, this] {
                 window.switch_to_photo_page(window.get_library_page(), photo_of(photo_));
                 return static_cast<Page *>(window.get_photo_page());
             },
             false, false},
            {"People", [own] { return own(PeopleDirectoryPage::create()); }, true, false},
            {"Person", [own, this] { return own(PeoplePersonPage::create(person_)); }, true, true},
            {"Categories", [own] { return own(ContentSearchCategoriesPage::create()); }, false, false},
            {"Category",
             [] {
                 ContentSearchCategoryPage::show_for_match(ContentSearchCategoryMatch::create(
                     ContentSearchLabelDefinition::create("beach", "Beach", "Places", {}, {})));
                 return static_cast<Page *>(ContentSearchCategoryPage::get_current());
             },
             true, true},
            {"Similar photos",
             [this] {
                 ContentSearchSimilarPage::show_for_photo(photo_of(photo_));
                 return static_cast<Page *>(ContentSearchSimilarPage::get_current());
             },
             true, true},
        };
    }

    PhotoRow photo_;
    EventID event_;
    int64_t person_ = -1;
    int real_made_ = 0;
};

} // namespace

TEST_F(CommonMenusTest, EveryKindOfPageOffersTheCommonItemsWithTheirKeys) {
    library_monitor_ = false; // only the test changes the media
    with_window([&](LibraryWindow &window) {
        std::vector<std::unique_ptr<Page>> made;
        for (const PageKind &kind : page_kinds(window, made)) {
            SCOPED_TRACE(kind.name);
            Page *page = kind.page();
            ASSERT_NE(page, nullptr);
            librarytest::expect_common_menu_items(*page, kind.selection);
            const std::vector<SeenMenuItem> items = librarytest::menu_items(*page);
            // The filters of the search bar, the RAW one too, which no bar shows.
            for (const char *filter :
                 {"CommonDisplayFlagged", "CommonDisplayPhotos", "CommonDisplayVideos", "CommonDisplayRaw",
                  "CommonDisplayUnratedOrHigher", "CommonDisplayThreeOnly", "CommonDisplayRejectedOnly"}) {
                const std::vector<const SeenMenuItem *> found = librarytest::items_of(items, filter);
                ASSERT_EQ(found.size(), kind.filters ? 1u : 0u) << filter;
                if (kind.filters) {
                    EXPECT_EQ(found[0]->menu, "_Filter Photos") << filter;
                }
            }
        }
    });
}

TEST_F(CommonMenusTest, TheUndoItemUndoesARotateOfTheLibraryPage) {
    library_monitor_ = false; // only the test changes the media
    with_window([&](LibraryWindow &window) {
        Page *library = window.get_library_page();
        const std::vector<SeenMenuItem> items = librarytest::menu_items(*library);
        const std::vector<const SeenMenuItem *> undo = librarytest::items_of(items, "CommonUndo");
        ASSERT_EQ(undo.size(), 1u);
        EXPECT_FALSE(gtk_widget_is_sensitive(undo[0]->widget)) << "nothing to undo yet";

        std::shared_ptr<LibraryPhoto> photo = photo_of(photo_);
        ASSERT_NE(photo, nullptr);
        library->get_view()->select_all();
        orvtest::pump_pending();
        ASSERT_TRUE(library->get_action("RotateClockwise")->is_sensitive());
        library->get_action("RotateClockwise")->activate();
        orvtest::pump_pending();
        ASSERT_EQ(photo->get_orientation(), Orientation::RIGHT_TOP);
        EXPECT_TRUE(gtk_widget_is_sensitive(undo[0]->widget));
        EXPECT_EQ(std::string(gtk_menu_item_get_label(GTK_MENU_ITEM(undo[0]->widget))), "_Undo Rotate Right");

        gtk_menu_item_activate(GTK_MENU_ITEM(undo[0]->widget));
        orvtest::pump_pending();
        EXPECT_EQ(photo->get_orientation(), Orientation::TOP_LEFT);
        EXPECT_FALSE(gtk_widget_is_sensitive(undo[0]->widget));
    });
}

namespace {

// The name a themed icon was made with (GLib adds its symbolic form behind it).
std::optional<std::string> icon_name(const Glib::RefPtr<Gio::Icon> &icon) {
    auto themed = Glib::RefPtr<Gio::ThemedIcon>::cast_dynamic(icon);
    if (!themed)
        return std::nullopt;
    const gchar *const *names = g_themed_icon_get_names(themed->gobj());
    if (names == nullptr || names[0] == nullptr)
        return std::nullopt;
    return std::string(names[0]);
}

void insert_named(std::set<std::string> &names, const gchar *name) {
    if (name != nullptr && *name != '\0')
        names.insert(name);
}

// The themed icons of the entry and of every entry below it.
void collect_sidebar_icons(const SidebarBranchPtr &branch, const SidebarEntryPtr &entry, std::set<std::string> &names) {
    std::vector<Glib::RefPtr<Gio::Icon>> icons = {entry->get_sidebar_icon()};
    if (auto *expandable = dynamic_cast<SidebarExpandableEntry *>(entry.get())) {
        icons.push_back(expandable->get_sidebar_open_icon());
        icons.push_back(expandable->get_sidebar_closed_icon());
    }
    for (const auto &icon : icons)
        if (std::optional<std::string> name = icon_name(icon))
            names.insert(*name);
    for (const SidebarEntryPtr &child : branch->get_children(entry).value_or(std::vector<SidebarEntryPtr>{}))
        collect_sidebar_icons(branch, child, names);
}

// The stock ids of the images and stock buttons inside the widget.
void collect_widget_stock_ids(GtkWidget *widget, std::set<std::string> &stock_ids) {
    if (GTK_IS_IMAGE(widget) && gtk_image_get_storage_type(GTK_IMAGE(widget)) == GTK_IMAGE_STOCK) {
        gchar *stock_id = nullptr;
        gtk_image_get_stock(GTK_IMAGE(widget), &stock_id, nullptr);
        insert_named(stock_ids, stock_id);
    }
    if (GTK_IS_BUTTON(widget) && gtk_button_get_use_stock(GTK_BUTTON(widget)))
        insert_named(stock_ids, gtk_button_get_label(GTK_BUTTON(widget)));
    if (GTK_IS_BUTTON(widget) && gtk_button_get_image(GTK_BUTTON(widget)) != nullptr)
        collect_widget_stock_ids(gtk_button_get_image(GTK_BUTTON(widget)), stock_ids);
    if (GTK_IS_CONTAINER(widget)) {
        GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList *l = children; l != nullptr; l = l->next)
            collect_widget_stock_ids(GTK_WIDGET(l->data), stock_ids);
        g_list_free(children);
    }
}

// The stock ids and themed icon names of the page's actions and of its toolbar's
// own buttons. A filter toggle of the search bar shows its icon in two states,
// plain and "-disabled": both are named.
void collect_page_icons(Page &page, std::set<std::string> &stock_ids, std::set<std::string> &icon_names) {
    for (const Glib::RefPtr<Gtk::ActionGroup> &group : page.get_ui_manager()->get_action_groups()) {
        for (const Glib::RefPtr<Gtk::Action> &action : group->get_actions()) {
            std::string stock_id = Gtk::StockID(action->property_stock_id().get_value()).get_string();
            if (stock_id.empty())
                continue;
            stock_ids.insert(stock_id);
            static const std::string disabled = "-disabled";
            if (group->get_name() == "SearchFilterActionGroup") {
                if (stock_id.size() > disabled.size() &&
                    stock_id.compare(stock_id.size() - disabled.size(), disabled.size(), disabled) == 0)
                    stock_id.resize(stock_id.size() - disabled.size());
                stock_ids.insert(stock_id);
                stock_ids.insert(stock_id + disabled);
            }
        }
    }
    if (Gtk::Toolbar *toolbar = page.get_toolbar()) {
        for (int i = 0; i < toolbar->get_n_items(); ++i) {
            GtkToolItem *item = gtk_toolbar_get_nth_item(toolbar->gobj(), i);
            if (!GTK_IS_TOOL_BUTTON(item))
                continue;
            insert_named(stock_ids, gtk_tool_button_get_stock_id(GTK_TOOL_BUTTON(item)));
            insert_named(icon_names, gtk_tool_button_get_icon_name(GTK_TOOL_BUTTON(item)));
        }
    }
}

// The largest difference in brightness (0 to 1) between a pixel of the icon laid
// over the colour and the colour itself: how much of the icon shows on it.
double contrast_over(const Glib::RefPtr<Gdk::Pixbuf> &icon, const Gdk::Color &background) {
    const auto brightness = [](double r, double g, double b) { return 0.299 * r + 0.587 * g + 0.114 * b; };
    const double bg_r = background.get_red() / 65535.0, bg_g = background.get_green() / 65535.0,
                 bg_b = background.get_blue() / 65535.0;
    const double bg = brightness(bg_r, bg_g, bg_b);
    const int channels = icon->get_n_channels();
    double most = 0;
    for (int y = 0; y < icon->get_height(); ++y) {
        const guint8 *row = icon->get_pixels() + y * icon->get_rowstride();
        for (int x = 0; x < icon->get_width(); ++x) {
            const guint8 *p = row + x * channels;
            const double a = channels == 4 ? p[3] / 255.0 : 1.0;
            const double over = brightness(p[0] / 255.0 * a + bg_r * (1 - a), p[1] / 255.0 * a + bg_g * (1 - a),
                                           p[2] / 255.0 * a + bg_b * (1 - a));
            most = std::max(most, std::abs(over - bg));
        }
    }
    return most;
}

} // namespace

TEST_F(CommonMenusTest, EveryIconThatActionsToolsAndTheSidebarNameIsThere) {
    const PhotoRow trashed = stored_real(1300000100);
    library_monitor_ = false; // only the test changes the media
    with_window([&](LibraryWindow &window) {
        std::set<std::string> stock_ids;
        std::set<std::string> themed;
        std::vector<std::unique_ptr<Page>> made;
        for (const PageKind &kind : page_kinds(window, made)) {
            Page *page = kind.page();
            ASSERT_NE(page, nullptr) << kind.name;
            collect_page_icons(*page, stock_ids, themed);
        }

        // The editing tools of the photo page, each with its window open.
        window.switch_to_photo_page(window.get_library_page(), photo_of(photo_));
        LibraryPhotoPage *photo_page = window.get_photo_page();
        ASSERT_NE(photo_page, nullptr);
        ASSERT_EQ(window.get_current_page(), photo_page);
        ASSERT_TRUE(orvtest::pump_until([&] { return photo_page->get_photo() != nullptr; }));
        for (Gtk::ToggleToolButton *tool :
             {&photo_page->get_crop_button(), &photo_page->get_redeye_button(), &photo_page->get_adjust_button()}) {
            SCOPED_TRACE(tool->get_label());
            tool->set_active(true);
            orvtest::pump_pending();
            ASSERT_NE(photo_page->get_current_tool(), nullptr);
            EditingToolWindow *tool_window = photo_page->get_current_tool()->get_tool_window();
            ASSERT_NE(tool_window, nullptr);
            std::set<std::string> named;
            collect_widget_stock_ids(GTK_WIDGET(tool_window->gobj()), named);
            EXPECT_FALSE(named.empty()) << "the tool window names no stock icon";
            stock_ids.insert(named.begin(), named.end());
            tool->set_active(false);
            orvtest::pump_pending();
        }
        // The collection pages' rotate button follows Ctrl between two actions;
        // the crop tool's pivot button and the Empty Trash button are among them.
        for (const char *expected : {"object-rotate-right", "object-rotate-left", "orvantello-crop-pivot-reticle",
                                     "user-trash-full", "filter-photos", "filter-raw-disabled", "gtk-clear"})
            EXPECT_EQ(stock_ids.count(expected), 1u) << expected << " is not named: the listing lost it";

        const Gdk::Color button_background = window.get_style()->get_bg(Gtk::STATE_NORMAL);
        for (const std::string &stock_id : stock_ids) {
            for (Gtk::IconSize size :
                 {Gtk::ICON_SIZE_MENU, Gtk::ICON_SIZE_SMALL_TOOLBAR, Gtk::ICON_SIZE_LARGE_TOOLBAR}) {
                Glib::RefPtr<Gdk::Pixbuf> icon = window.render_icon(Gtk::StockID(stock_id), size);
                ASSERT_TRUE(icon) << stock_id << " at size " << static_cast<int>(size);
                // The program's own icons stand out on a button (a white drawing
                // would vanish on the light grey).
                if (stock_id.rfind("orvantello-", 0) == 0) {
                    EXPECT_GT(contrast_over(icon, button_background), 0.3)
                        << stock_id << " at size " << static_cast<int>(size);
                }
            }
        }

        // The sidebar, with an entry in every section (the tag, album and search of
        // the pages above) and the trash in both states; the units make the
        // sections' icons, the sections made after them show them.
        events::init();
        tags::init();
        albums::init();
        camera::init();
        people::init();
        Tag::for_name("beach")->attach(photo_of(photo_));
        std::vector<SidebarBranchPtr> branches = window.get_sidebar_root_branches();
        for (const SidebarBranchPtr &branch :
             {SidebarBranchPtr(EventsBranch::create()), SidebarBranchPtr(TagsBranch::create()),
              SidebarBranchPtr(AlbumsBranch::create()), SidebarBranchPtr(PeopleBranch::create()),
              SidebarBranchPtr(ContentSearchCategoriesBranch::create()),
              SidebarBranchPtr(PluginViewBranch::create(std::make_shared<orvdup::FindDuplicatesDescriptor>()))})
            branches.push_back(branch);
        for (bool trash_full : {false, true}) {
            if (trash_full)
                photo_of(trashed)->trash();
            for (const SidebarBranchPtr &branch : branches)
                collect_sidebar_icons(branch, branch->get_root(), themed);
        }
        // The Cameras section's heading, which shows while a camera is plugged in.
        if (std::optional<std::string> name = icon_name(CameraGrouping::create()->get_sidebar_open_icon()))
            themed.insert(*name);
        for (const char *expected : {"gtk-find", "user-trash", "user-trash-full", "view-grid", "system-users",
                                     "multiple-events", "one-event", "one-tag", "folder", "camera-photo"})
            EXPECT_EQ(themed.count(expected), 1u) << expected << " is not named: the listing lost it";
        Glib::RefPtr<Gtk::IconTheme> theme = Resources::get_icon_theme_engine();
        for (const std::string &name : themed)
            EXPECT_TRUE(theme->lookup_icon(name, 16, Gtk::IconLookupFlags(0))) << name;
        for (auto terminate :
             {&people::terminate, &camera::terminate, &albums::terminate, &tags::terminate, &events::terminate})
            terminate();
    });
}
