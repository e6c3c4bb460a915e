// The sidebar section "Saved Searches": one entry per registered search, kept in
// step with the registry's signals and sorted by name; each entry opens the page
// of its search and renames or deletes it through undoable commands.
#pragma once

#include <sigc++/connection.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "sidebar/Branch.h"
#include "sidebar/Entry.h"

class SavedSearch;

class SearchesSidebarEntry : public SidebarSimplePageEntry,
                             public SidebarRenameableEntry,
                             public SidebarDestroyableEntry {
public:
    static std::shared_ptr<SearchesSidebarEntry> create(const std::shared_ptr<SavedSearch> &search);

    const std::shared_ptr<SavedSearch> &for_saved_search() const { return search_; }

    std::string get_sidebar_name() override;
    Glib::RefPtr<Gio::Icon> get_sidebar_icon() override;
    // A name already in use shows why nothing changes (nothing at all for the
    // search's own name); a blank name is ignored; otherwise the rename runs as a
    // command on the window's manager.
    void rename(const std::string &new_name) override;
    // After the user confirms, the deletion runs as a command.
    void destroy_source() override;

    // The icon all entries share, made by the searches unit (none before).
    static void set_shared_icon(const Glib::RefPtr<Gio::Icon> &icon);

protected:
    Page *create_page() override;

private:
    explicit SearchesSidebarEntry(const std::shared_ptr<SavedSearch> &search) : search_(search) {}
    std::shared_ptr<SavedSearch> search_;
};

class SearchesBranch : public SidebarBranch {
public:
    // The branch with an entry for every registered search, following the
    // registry from now on.
    static std::shared_ptr<SearchesBranch> create();
    ~SearchesBranch() override;

    // The entry of a search, or null.
    std::shared_ptr<SearchesSidebarEntry> get_entry_for_saved_search(const std::shared_ptr<SavedSearch> &search) const;

private:
    SearchesBranch();
    static int comparator(const SidebarEntryPtr &a, const SidebarEntryPtr &b);
    void on_saved_search_added(const std::shared_ptr<SavedSearch> &search);
    void on_saved_search_removed(const std::shared_ptr<SavedSearch> &search);

    std::unordered_map<const SavedSearch *, std::shared_ptr<SearchesSidebarEntry>> entries_;
    sigc::connection added_, removed_;
};
