#include "searches/SearchesBranch.h"

#include <giomm/themedicon.h>
#include <glib.h>
#include <glib/gi18n-lib.h>

#include "AppWindow.h"
#include "CommandManager.h"
#include "Commands.h"
#include "Debug.h"
#include "Dialogs.h"
#include "Page.h"
#include "Resources.h"
#include "searches/SavedSearch.h"
#include "searches/SavedSearchDialog.h"
#include "searches/SavedSearchPage.h"

namespace {

constexpr const char LOG_PREFIX[] = "SearchesBranch";

Glib::RefPtr<Gio::Icon> shared_icon;

} // namespace

std::shared_ptr<SearchesSidebarEntry> SearchesSidebarEntry::create(const std::shared_ptr<SavedSearch> &search) {
    CHECK_OR_RETURN_VAL(search != nullptr, nullptr);
    return std::shared_ptr<SearchesSidebarEntry>(new SearchesSidebarEntry(search));
}

void SearchesSidebarEntry::set_shared_icon(const Glib::RefPtr<Gio::Icon> &icon) {
    shared_icon = icon;
}

std::string SearchesSidebarEntry::get_sidebar_name() {
    return search_->get_name();
}

Glib::RefPtr<Gio::Icon> SearchesSidebarEntry::get_sidebar_icon() {
    return shared_icon;
}

Page *SearchesSidebarEntry::create_page() {
    return Page::create<SavedSearchPage>(search_);
}

void SearchesSidebarEntry::rename(const std::string &new_name) {
    // A blank name would run a command that only refuses it; the editor refuses
    // it the same way.
    if (SavedSearchDialog::is_blank(new_name))
        return;
    if (SavedSearchTable::get_instance()->exists(new_name)) {
        if (new_name != search_->get_name())
            AppWindow::error_message(Resources::rename_search_exists_message(new_name));
        return;
    }
    AppWindow::get_command_manager()->execute(RenameSavedSearchCommand::create(search_, new_name));
}

void SearchesSidebarEntry::destroy_source() {
    if (dialogs::confirm_delete_saved_search(*search_))
        AppWindow::get_command_manager()->execute(DeleteSavedSearchCommand::create(search_));
}

// ---- Branch ----

std::shared_ptr<SearchesBranch> SearchesBranch::create() {
    std::shared_ptr<SearchesBranch> branch(new SearchesBranch());
    branch->apply_options();
    SavedSearchTable *table = SavedSearchTable::get_instance();
    for (const auto &search : table->get_all())
        branch->on_saved_search_added(search);
    SearchesBranch *raw = branch.get();
    branch->added_ = table->signal_search_added().connect(
        [raw](const std::shared_ptr<SavedSearch> &search) { raw->on_saved_search_added(search); });
    branch->removed_ = table->signal_search_removed().connect(
        [raw](const std::shared_ptr<SavedSearch> &search) { raw->on_saved_search_removed(search); });
    return branch;
}

SearchesBranch::SearchesBranch()
    : SidebarBranch(SidebarGrouping::create(_("Saved Searches"), Gio::ThemedIcon::create("gtk-find")),
                    SidebarBranchOptions::HIDE_IF_EMPTY | SidebarBranchOptions::AUTO_OPEN_ON_NEW_CHILD |
                        SidebarBranchOptions::STARTUP_EXPAND_TO_FIRST_CHILD,
                    &SearchesBranch::comparator, nullptr) {}

SearchesBranch::~SearchesBranch() {
    added_.disconnect();
    removed_.disconnect();
}

int SearchesBranch::comparator(const SidebarEntryPtr &a, const SidebarEntryPtr &b) {
    if (a == b)
        return 0;
    auto *first = dynamic_cast<SearchesSidebarEntry *>(a.get());
    auto *second = dynamic_cast<SearchesSidebarEntry *>(b.get());
    CHECK_OR_RETURN_VAL(first != nullptr && second != nullptr, 0);
    return SavedSearch::compare_names(*first->for_saved_search(), *second->for_saved_search());
}

std::shared_ptr<SearchesSidebarEntry>
SearchesBranch::get_entry_for_saved_search(const std::shared_ptr<SavedSearch> &search) const {
    auto found = entries_.find(search.get());
    return found == entries_.end() ? nullptr : found->second;
}

void SearchesBranch::on_saved_search_added(const std::shared_ptr<SavedSearch> &search) {
    LOG_DEBUG("search added");
    std::shared_ptr<SearchesSidebarEntry> entry = SearchesSidebarEntry::create(search);
    entries_[search.get()] = entry;
    graft(get_root(), entry);
}

void SearchesBranch::on_saved_search_removed(const std::shared_ptr<SavedSearch> &search) {
    LOG_DEBUG("search removed");
    auto found = entries_.find(search.get());
    ORV_ASSERT_TEXT(found != entries_.end(), "entry != null");
    std::shared_ptr<SearchesSidebarEntry> entry = found->second;
    entries_.erase(found);
    prune(entry);
}
