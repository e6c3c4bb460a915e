/*
 * Gives sidebar entries their shared default behaviour and governs the life of a page that is made
 * on demand. The page appears in get_page(), which announces it, and ends when the row is pruned
 * or the entry itself is destroyed. Both endings meet in drop_page(), which does nothing without a
 * page.
 */
#include "sidebar/Entry.h"

#include "Debug.h"
#include "Page.h"

SidebarEntry::~SidebarEntry() = default;
void SidebarEntry::grafted(SidebarTree *) {}
void SidebarEntry::pruned(SidebarTree *) {}

SidebarSimplePageEntry::~SidebarSimplePageEntry() {
    drop_page();
}

std::optional<std::string> SidebarSimplePageEntry::get_sidebar_tooltip() {
    return get_sidebar_name();
}

std::string SidebarSimplePageEntry::to_string() {
    return get_sidebar_name();
}

Page *SidebarSimplePageEntry::get_page() {
    if (page_ == nullptr) {
        page_ = create_page();
        if (page_ == nullptr)
            return nullptr;
        signal_page_created().emit(page_);
    }
    return page_;
}

Gtk::Menu *SidebarSimplePageEntry::get_sidebar_context_menu(GdkEventButton *event) {
    CHECK_OR_RETURN_VAL(event != nullptr, nullptr);
    Page *page = get_page();
    return page != nullptr ? page->get_page_context_menu() : nullptr;
}

void SidebarSimplePageEntry::pruned(SidebarTree *) {
    if (page_ == nullptr)
        return;
    // Listeners hear of the page while it still exists; after drop_page() the pointer would
    // dangle.
    signal_destroying_page().emit(page_);
    drop_page();
}

void SidebarSimplePageEntry::drop_page() {
    if (page_ == nullptr)
        return;
    Page *page = page_;
    // Cleared first, so code reached from destroy_page() already finds has_page() false.
    page_ = nullptr;
    page->destroy_page();
    delete page;
}

std::shared_ptr<SidebarGrouping> SidebarGrouping::create(const std::string &name,
                                                         const Glib::RefPtr<Gio::Icon> &open_icon,
                                                         const Glib::RefPtr<Gio::Icon> &closed_icon) {
    return std::shared_ptr<SidebarGrouping>(new SidebarGrouping(name, open_icon, closed_icon));
}

// Members initialise in declaration order, so open_icon_ is set before closed_icon_ falls back to
// it.
SidebarGrouping::SidebarGrouping(std::string name, Glib::RefPtr<Gio::Icon> open_icon,
                                 Glib::RefPtr<Gio::Icon> closed_icon)
    : name_(std::move(name)), open_icon_(std::move(open_icon)),
      closed_icon_(closed_icon ? std::move(closed_icon) : open_icon_) {}
