// The library window's sidebar sections: the default order, the configured order
// and hidden set applied at start and live, the sections listed for the
// preferences in the sidebar's order, hiding the shown section, and the sections that follow the
// analysers' capabilities and the views plug-ins (a view's section, the people
// and categories branches), their shown pages giving way to the Library page.
#include <glibmm/keyfile.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "Config.h"
#include "Tag.h"
#include "db/TagTable.h"
#include "events/EventsBranch.h"
#include "plugins/Plugins.h"
#include "sections/SectionsTestSupport.h"
#include "tags/TagsBranch.h"

namespace {

using sectiontest::FakeViews;
using sectiontest::SectionsTest;
using Keys = std::vector<std::string>;

const std::string GALLERY = FakeViews::key("gallery");
const std::string FACES_VIEW = FakeViews::key("facesview");

// A stored tag on a stored photo, so that the tags section shows from the start.
void store_tag(const std::string &name, const std::string &source_id) {
    TagRow tag = TagTable::get_instance()->add(name);
    TagTable::get_instance()->set_tagged_sources(tag.tag_id, std::vector<std::string>{source_id});
}

std::string stored_setting(const std::string &key) {
    Glib::KeyFile file;
    EXPECT_TRUE(file.load_from_file(SettingsStore::get_path()));
    return file.get_string("orvantello", "/apps/orvantello/preferences/ui/" + key);
}

} // namespace

TEST_F(SectionsTest, TheConfiguredOrderPutsItsKeysFirstAndTheRestAsTheyStand) {
    store_tag("Zebra", source_id(stored(1300000000)));
    with_nav_window([&](LibraryWindow &window) {
        window.set_people_branch(sectiontest::make_test_branch("People"));
        window.set_categories_branch(sectiontest::make_test_branch("Categories"));
        // The stored photo's import gives a Last Import section.
        const Keys defaults = {"library", "favorites", FACES_VIEW,   GALLERY, "last-import", "events",
                               "people",  "albums",    "categories", "tags",  "trash"};
        const Keys tags_first = {"tags",   "library", "favorites", FACES_VIEW,   GALLERY, "last-import",
                                 "events", "people",  "albums",    "categories", "trash"};
        // Registration order: the fixed sections, the views as the plug-in host
        // gives them (by name), then people and categories as they came.
        const Keys registered = {"library",      "tags",      "trash",       "events",       "albums",
                                 "offline",      "favorites", "last-import", "import-queue", "cameras",
                                 "saved-search", FACES_VIEW,  GALLERY,       "people",       "categories"};
        struct Case {
            const char *name;
            Keys order;
            Keys roots;
        } cases[] = {
            {"nothing configured: the default order", {}, defaults},
            {"tags, then library, then the rest", {"tags", "library"}, tags_first},
            {"repeated and unknown keys count as absent",
             {"tags", "nothing", "tags", "library", "nothing"},
             tags_first},
            {"the default order named in full", defaults, defaults},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            window.set_sidebar_order(c.order);
            EXPECT_EQ(root_keys(window), c.roots);
            // The preferences list every section that exists once, those the
            // sidebar shows in its order.
            const Keys listed = sectiontest::section_keys(window);
            Keys listed_and_shown;
            for (const std::string &key : listed)
                if (std::find(c.roots.begin(), c.roots.end(), key) != c.roots.end())
                    listed_and_shown.push_back(key);
            EXPECT_EQ(listed_and_shown, c.roots);
            Keys sorted = listed, sorted_registered = registered;
            std::sort(sorted.begin(), sorted.end());
            std::sort(sorted_registered.begin(), sorted_registered.end());
            EXPECT_EQ(sorted, sorted_registered);
            // Without a configured order the sections that hide themselves while
            // empty stand at their places.
            if (c.order.empty()) {
                EXPECT_EQ(listed, (Keys{"library", "favorites", FACES_VIEW, GALLERY, "last-import", "cameras",
                                        "import-queue", "saved-search", "events", "people", "albums", "categories",
                                        "tags", "trash", "offline"}));
            }
        }
        for (const SidebarSectionInfo &section : window.get_sidebar_sections())
            EXPECT_TRUE(section.visible) << section.key;
        EXPECT_EQ(window.get_sidebar_sections().front().name, "Library");
    });
}

TEST_F(SectionsTest, TheStoredHiddenSetAppliesAtStartAndShowingGraftsAtTheRegistrationIndex) {
    store_tag("Zebra", source_id(stored(1300000000)));
    Config::get_instance()->set_sidebar_order({"tags", "library"});
    Config::get_instance()->set_sidebar_hidden({"favorites", GALLERY, FACES_VIEW, "nothing"});
    with_nav_window([&](LibraryWindow &window) {
        // Over the fixed sections and the views only: the People and Categories
        // sections, which the fake analysers bring, have their own test below.
        window.set_people_branch(nullptr);
        window.set_categories_branch(nullptr);
        EXPECT_EQ(root_keys(window), (Keys{"tags", "library", "last-import", "events", "albums", "trash"}));
        // Hidden sections are listed, unticked; a key without a section is not.
        Keys hidden_listed;
        for (const SidebarSectionInfo &section : window.get_sidebar_sections())
            if (!section.visible)
                hidden_listed.push_back(section.key);
        EXPECT_EQ(hidden_listed, (Keys{"favorites", FACES_VIEW, GALLERY}));

        // Shown again, a section is grafted at its place in the registration order
        // (after the start's reorder the positions are the display indices, so the
        // view's index 12 puts it last) and the configured order is applied again.
        window.set_sidebar_section_visible(GALLERY, true);
        EXPECT_EQ(root_keys(window), (Keys{"tags", "library", "last-import", "events", "albums", "trash", GALLERY}));
        // Named by the configured order, it ends up in its configured place.
        window.set_sidebar_order({"tags", "favorites", "library"});
        window.set_sidebar_section_visible("favorites", true);
        EXPECT_EQ(root_keys(window),
                  (Keys{"tags", "favorites", "library", "last-import", "events", "albums", "trash", GALLERY}));
        // A key without a section only changes the stored set.
        window.set_sidebar_section_visible("nothing", true);
        window.set_sidebar_section_visible("people", false);
        EXPECT_EQ(root_keys(window),
                  (Keys{"tags", "favorites", "library", "last-import", "events", "albums", "trash", GALLERY}));
        EXPECT_EQ(Config::get_instance()->get_sidebar_hidden(), (std::set<std::string>{FACES_VIEW, "people"}));
    });
}

TEST_F(SectionsTest, HidingTheShownSectionSwitchesToTheLibraryPageFirstAndTheSetIsStored) {
    const EventID event = event_of_photo(coloured(1300000000));
    with_nav_window([&](LibraryWindow &window) {
        window.set_people_branch(nullptr);
        window.set_categories_branch(nullptr);
        int removals = 0;
        sigc::connection removed = window.get_sidebar_tree().signal_selected_entry_removed().connect(
            [&](const std::shared_ptr<SidebarSelectableEntry> &) { removals++; });
        // The section's root entry shown, and an entry below the root (whose
        // fallback would otherwise be the section's own Events page).
        struct Case {
            const char *key;
            std::function<void()> show;
            SidebarBranchPtr branch;
            Keys roots;
        } cases[] = {
            {"trash", [&] { window.switch_to_page(sectiontest::root_page(window.get_trash_branch())); },
             window.get_trash_branch(),
             Keys{"library", "favorites", FACES_VIEW, GALLERY, "last-import", "events", "albums"}},
            {"events", [&] { window.switch_to_event(event_of(event)); }, window.get_events_branch(),
             Keys{"library", "favorites", FACES_VIEW, GALLERY, "last-import", "albums"}},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.key);
            c.show();
            Page *shown = window.get_current_page();
            ASSERT_NE(shown, window.get_library_page());
            ASSERT_TRUE(c.branch->has_entry(window.get_sidebar_tree().get_selected_entry()));
            window.set_sidebar_section_visible(c.key, false);
            EXPECT_EQ(window.get_current_page(), window.get_library_page());
            EXPECT_TRUE(window.get_sidebar_tree().is_selected(window.get_library_branch()->get_root()));
            EXPECT_EQ(removals, 0) << "the selection moved before the section went";
            EXPECT_FALSE(window.get_sidebar_tree().has_branch(c.branch));
            EXPECT_EQ(root_keys(window), c.roots);
        }

        // The Library section itself can go while its page is shown; the page
        // stays, and stays reachable.
        Page *library = window.get_library_page();
        window.set_sidebar_section_visible("library", false);
        EXPECT_EQ(root_keys(window), (Keys{"favorites", FACES_VIEW, GALLERY, "last-import", "albums"}));
        EXPECT_EQ(window.get_library_page(), library);
        EXPECT_EQ(window.get_current_page(), library);
        window.switch_to_page(sectiontest::root_page(window.get_favorites_branch()));
        window.switch_to_library_page();
        EXPECT_EQ(window.get_current_page(), library);
        EXPECT_NE(window.get_page_layout(library), nullptr);
        window.set_sidebar_section_visible("library", true);
        EXPECT_EQ(root_keys(window), (Keys{"library", "favorites", FACES_VIEW, GALLERY, "last-import", "albums"}));
        removed.disconnect();
    });
    // The next start reads the stored set.
    EXPECT_EQ(stored_setting("sidebar_hidden"), "events;trash");
}

// A section hidden in the preferences is out of the sidebar tree, so what its
// branch does meanwhile reaches no rows: tags made, renamed and emptied, and a
// missing file turning up, all show once the sections come back.
TEST_F(SectionsTest, ChangesInASectionHiddenInThePreferencesShowWhenItReturns) {
    const PhotoRow one = stored(1300000000);
    const PhotoRow two = stored(1300000100);
    store_tag("Zebra", source_id(one));
    store_tag("Old", source_id(two));
    with_nav_window([&](LibraryWindow &window) {
        window.set_people_branch(nullptr);
        window.set_categories_branch(nullptr);
        const auto &tags = *window.get_tags_branch();
        for (const char *key : {"tags", "offline"})
            window.set_sidebar_section_visible(key, false);
        ASSERT_FALSE(window.get_sidebar_tree().has_branch(SidebarBranchPtr(window.get_tags_branch())));

        Tag::for_name("Apple")->attach(photo_of(one));
        tag_global->fetch_by_name("Zebra")->rename("Aardvark");
        tag_global->fetch_by_name("Old")->detach(photo_of(two));
        photo_of(two)->mark_offline();
        ASSERT_TRUE(window.get_offline_branch()->get_show_branch());

        for (const char *key : {"tags", "offline"})
            window.set_sidebar_section_visible(key, true);
        EXPECT_EQ(child_names(tags, tags.get_root()), (Keys{"Aardvark", "Apple"}));
        for (const char *name : {"Aardvark", "Apple"})
            EXPECT_TRUE(window.get_sidebar_tree().has_wrapper(tags.get_entry_for_tag(tag_global->fetch_by_name(name))))
                << name;
        EXPECT_TRUE(window.get_sidebar_tree().has_wrapper(window.get_offline_branch()->get_root()));
    });
}

TEST_F(SectionsTest, CapabilitySectionsComeAndGoWithTheirAnalysersAndPlugIns) {
    with_nav_window([&](LibraryWindow &window) {
        const SidebarBranchPtr people = sectiontest::make_test_branch("People");
        const SidebarBranchPtr categories = sectiontest::make_test_branch("Categories");
        window.set_people_branch(people);
        window.set_categories_branch(categories);
        // A view needing recognised text, which no analyser offers, never shows.
        const std::string ocr_view = FakeViews::key("ocrview");
        auto present = [&](const std::string &key) {
            const Keys roots = root_keys(window);
            const Keys listed = sectiontest::section_keys(window);
            const bool in_roots = std::find(roots.begin(), roots.end(), key) != roots.end();
            const bool in_list = std::find(listed.begin(), listed.end(), key) != listed.end();
            EXPECT_EQ(in_roots, in_list) << key;
            return in_roots;
        };
        EXPECT_FALSE(present(ocr_view));

        struct Case {
            std::string key;
            std::string pluggable; // what the case switches off and on again
            std::function<SidebarBranchPtr()> branch;
        } cases[] = {
            {FACES_VIEW, analysistest::FakeAnalysers::id("faces"),
             [&]() -> SidebarBranchPtr {
                 auto found = window.get_plugin_view_branches().find(FakeViews::id("facesview"));
                 return found == window.get_plugin_view_branches().end() ? nullptr : found->second;
             }},
            {"people", analysistest::FakeAnalysers::id("faces"), [&] { return people; }},
            {"categories", analysistest::FakeAnalysers::id("labels"), [&] { return categories; }},
            {GALLERY, FakeViews::id("gallery"),
             [&]() -> SidebarBranchPtr {
                 auto found = window.get_plugin_view_branches().find(FakeViews::id("gallery"));
                 return found == window.get_plugin_view_branches().end() ? nullptr : found->second;
             }},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.key);
            ASSERT_TRUE(present(c.key));
            SidebarBranchPtr branch = c.branch();
            ASSERT_NE(branch, nullptr);
            Page *page = sectiontest::root_page(branch);
            window.switch_to_page(page);
            ASSERT_EQ(window.get_current_page(), page);

            plugins::set_pluggable_enabled(c.pluggable, false);
            EXPECT_FALSE(present(c.key));
            EXPECT_EQ(window.get_current_page(), window.get_library_page());
            EXPECT_FALSE(window.get_sidebar_tree().has_branch(branch));
            EXPECT_EQ(window.get_sidebar_branch_key(branch), std::nullopt);

            plugins::set_pluggable_enabled(c.pluggable, true);
            EXPECT_TRUE(present(c.key));
            EXPECT_FALSE(present(ocr_view));
        }
        // The people branch keeps its object across the round; a view's section
        // comes back as a new branch.
        EXPECT_EQ(window.get_people_branch(), people);
        EXPECT_EQ(window.get_sidebar_branch_key(people), std::optional<std::string>("people"));
    });
}
