// The library unit (the "views" extension point and the trash icons), the first
// sidebar section (the Library branch with its one entry) and its page, the grid
// of every photo and video in the library that is neither trashed nor missing.
#pragma once

#include "CollectionPage.h"
#include "Thumbnail.h"
#include "sidebar/Branch.h"
#include "sidebar/Entry.h"

namespace library {

// Registers the "views" extension point and makes the trash entry's icons.
void init();
void terminate();

} // namespace library

// The Library page: mirrors every registered media collection; its sort is the
// library's own setting.
class LibraryMainPage : public CollectionPage {
public:
    static LibraryMainPage *create(const ProgressMonitor &monitor = nullptr);
    ~LibraryMainPage() override;

    // Main thread, once the library's photos are loaded: starts making the tiles
    // of the photos on a thread of their own, for the next Library page to take
    // as it makes its tiles. The tiles that page does not take, or all of them
    // when no page was made, go at drop_tiles_made_ahead().
    static void make_tiles_ahead();
    static void drop_tiles_made_ahead();
    // Whether make_tiles_ahead() makes any: not while the debug log is on.
    static bool makes_tiles_ahead();

    void get_config_photos_sort(bool &sort_order, int &sort_by) override;
    void set_config_photos_sort(bool sort_order, int sort_by) override;

protected:
    friend class Page;
    LibraryMainPage();
    void mirror_collections(const ProgressMonitor &monitor);
    std::shared_ptr<DataView> create_thumbnail(const std::shared_ptr<DataSource> &source) override;

private:
    // The tiles made ahead, while the page mirrors the collections.
    std::unique_ptr<ThumbnailsMadeAhead> made_ahead_;
};

class LibrarySidebarEntry : public SidebarSimplePageEntry {
public:
    static std::shared_ptr<LibrarySidebarEntry> create();
    std::string get_sidebar_name() override;
    Glib::RefPtr<Gio::Icon> get_sidebar_icon() override { return icon_; }
    // The Library page is the window's fallback page: it stays while the section
    // is hidden (it goes with the entry).
    void pruned(SidebarTree *tree) override;

protected:
    LibrarySidebarEntry();
    Page *create_page() override;

private:
    Glib::RefPtr<Gio::Icon> icon_;
};

class LibraryBranch : public SidebarRootOnlyBranch {
public:
    static std::shared_ptr<LibraryBranch> create();
    // The root entry's page, made on the first request.
    Page *get_main_page();

protected:
    explicit LibraryBranch(const SidebarEntryPtr &root) : SidebarRootOnlyBranch(root) {}
};
