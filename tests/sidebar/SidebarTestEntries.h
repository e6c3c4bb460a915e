// Entries of the sidebar suites: one class per set of capabilities, each with a
// name and a sort key that the comparators read.
#pragma once

#include <string>
#include <vector>

#include "Page.h"
#include "sidebar/Branch.h"
#include "sidebar/Entry.h"

namespace sidebartest {

class PlainEntry : public virtual SidebarEntry {
public:
    explicit PlainEntry(std::string name, int key = 0) : name_(std::move(name)), key_(key) {}
    std::string get_sidebar_name() override { return name_; }
    std::optional<std::string> get_sidebar_tooltip() override { return tooltip_; }
    Glib::RefPtr<Gio::Icon> get_sidebar_icon() override { return icon_; }
    std::string to_string() override { return name_; }
    void grafted(SidebarTree *) override { ++grafted_count; }
    void pruned(SidebarTree *) override { ++pruned_count; }

    int key() const { return key_; }
    // Only stores the key: the entry keeps its place until the branch is told to reorder.
    void set_key(int key) { key_ = key; }
    void set_name(const std::string &name) { name_ = name; }
    // Stores before it emits, so a slot that asks the entry again gets the new text.
    void set_tooltip(const std::string &tooltip) {
        tooltip_ = tooltip;
        signal_sidebar_tooltip_changed().emit(tooltip_);
    }
    // Emits nothing, unlike set_tooltip. For a row already shown, the caller emits
    // signal_sidebar_icon_changed itself.
    void set_icon(const Glib::RefPtr<Gio::Icon> &icon) { icon_ = icon; }

    // The difference of the two is 1 while the entry has a row in the tree and 0 otherwise.
    int grafted_count = 0, pruned_count = 0;

protected:
    std::string name_;
    int key_;
    std::optional<std::string> tooltip_;
    Glib::RefPtr<Gio::Icon> icon_;
};

class SelectableEntry : public PlainEntry, public virtual SidebarSelectableEntry {
public:
    using PlainEntry::PlainEntry;
};

// Takes every new name unless told not to.
class RenameableEntry : public SelectableEntry, public virtual SidebarRenameableEntry {
public:
    using SelectableEntry::SelectableEntry;
    // Records the request even when it is refused. An accepted name is stored before the signal
    // goes out; a refused one changes neither name nor row.
    void rename(const std::string &new_name) override {
        renames.push_back(new_name);
        if (accept) {
            name_ = new_name;
            signal_sidebar_name_changed().emit(new_name);
        }
    }
    std::vector<std::string> renames;
    bool accept = true;
};

class DestroyableEntry : public SelectableEntry, public virtual SidebarDestroyableEntry {
public:
    using SelectableEntry::SelectableEntry;
    // Only counts the request; the entry stays in its branch.
    void destroy_source() override { ++destroyed; }
    int destroyed = 0;
};

class DropEntry : public SelectableEntry, public virtual SidebarInternalDropTargetEntry {
public:
    using SelectableEntry::SelectableEntry;
    // Keeps just the number of media in each drop, so a list holding one 2 means one drop of two
    // items.
    bool internal_drop_received(const std::vector<std::shared_ptr<MediaSource>> &media) override {
        received.push_back(media.size());
        return true;
    }
    std::vector<size_t> received;
};

// Open and closed icons of its own, changed with the signal.
class ExpandableEntry : public SelectableEntry, public virtual SidebarExpandableEntry {
public:
    using SelectableEntry::SelectableEntry;
    Glib::RefPtr<Gio::Icon> get_sidebar_open_icon() override { return open_; }
    Glib::RefPtr<Gio::Icon> get_sidebar_closed_icon() override { return closed_; }
    // Replaces both icons before one signal announces them. A null icon is stored and passed on as
    // it is.
    void set_open_closed(const Glib::RefPtr<Gio::Icon> &open, const Glib::RefPtr<Gio::Icon> &closed) {
        open_ = open;
        closed_ = closed;
        signal_sidebar_open_closed_icons_changed().emit(open, closed);
    }

private:
    Glib::RefPtr<Gio::Icon> open_, closed_;
};

// A page with a one-item context menu.
class MenuPage : public Page {
public:
    MenuPage() : Page("menu page") {}
    Gtk::Menu *get_page_context_menu() override {
        // Filled on the first request only, otherwise each opening would add another item.
        if (menu_.get_children().empty()) {
            // A managed item belongs to the menu it is appended to and is deleted with it.
            auto *item = Gtk::manage(new Gtk::MenuItem("Page item"));
            menu_.append(*item);
            menu_.show_all();
        }
        return &menu_;
    }
    Gtk::Menu menu_;

protected:
    void init_collect_ui_filenames(std::vector<std::string> &) override {}
};

class PageEntry : public SidebarSimplePageEntry {
public:
    explicit PageEntry(std::string name) : name_(std::move(name)) {}
    std::string get_sidebar_name() override { return name_; }
    Glib::RefPtr<Gio::Icon> get_sidebar_icon() override { return {}; }
    int pages_made = 0;
    // Not owned, and null until a page is made. It is not reset when the page goes, so read it
    // only while the entry has its page.
    MenuPage *last_page = nullptr;

protected:
    Page *create_page() override {
        ++pages_made;
        last_page = Page::create<MenuPage>();
        return last_page;
    }

private:
    std::string name_;
};

// The sort key; 0 for entries of other classes (groupings).
inline int key_of(const SidebarEntryPtr &e) {
    auto plain = std::dynamic_pointer_cast<PlainEntry>(e);
    return plain ? plain->key() : 0;
}

// By sort key, ties broken by name.
inline int by_key(const SidebarEntryPtr &a, const SidebarEntryPtr &b) {
    // A grouping counts as 0 and so sorts before siblings with positive keys.
    int ka = key_of(a), kb = key_of(b);
    if (ka != kb)
        return ka < kb ? -1 : 1;
    // The name keeps siblings with equal keys apart, which a branch requires; only the same key
    // and the same name together give 0.
    return a->get_sidebar_name().compare(b->get_sidebar_name());
}
// The reverse order.
inline int by_key_reversed(const SidebarEntryPtr &a, const SidebarEntryPtr &b) {
    // Swapping the arguments reverses the order of the keys and the tie-break by name together.
    return by_key(b, a);
}
// By sort key alone: equal keys tie.
inline int key_only(const SidebarEntryPtr &a, const SidebarEntryPtr &b) {
    int ka = key_of(a), kb = key_of(b);
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

// T needs a constructor that takes a name and a key, which the classes derived from PlainEntry
// inherit. PageEntry takes only a name, so tests make it with make_shared. Without a key, siblings
// sort by name.
template <class T = PlainEntry> std::shared_ptr<T> entry(const std::string &name, int key = 0) {
    return std::make_shared<T>(name, key);
}

} // namespace sidebartest
