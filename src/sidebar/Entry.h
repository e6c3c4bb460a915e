// What a sidebar row is and can do: SidebarEntry and its capabilities (asked
// through dynamic_cast), the reusable SidebarSimplePageEntry (one page, made when
// first asked for) and SidebarGrouping (a header row), and SidebarSectionInfo.
#pragma once

#include <gdk/gdk.h>
#include <giomm/icon.h>
#include <gtkmm/menu.h>
#include <sigc++/sigc++.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class MediaSource;
class Page;
class SidebarTree;

class SidebarEntry {
public:
    virtual ~SidebarEntry();

    virtual std::string get_sidebar_name() = 0;
    // None means no tooltip.
    virtual std::optional<std::string> get_sidebar_tooltip() = 0;
    virtual Glib::RefPtr<Gio::Icon> get_sidebar_icon() = 0;
    virtual std::string to_string() = 0;
    // The tree the entry's row was added to or removed from.
    virtual void grafted(SidebarTree *tree);
    virtual void pruned(SidebarTree *tree);

    sigc::signal<void(const std::optional<std::string> &)> &signal_sidebar_tooltip_changed() {
        return tooltip_changed_;
    }
    sigc::signal<void(const Glib::RefPtr<Gio::Icon> &)> &signal_sidebar_icon_changed() { return icon_changed_; }

private:
    sigc::signal<void(const std::optional<std::string> &)> tooltip_changed_;
    sigc::signal<void(const Glib::RefPtr<Gio::Icon> &)> icon_changed_;
};

using SidebarEntryPtr = std::shared_ptr<SidebarEntry>;

class SidebarExpandableEntry : public virtual SidebarEntry {
public:
    virtual Glib::RefPtr<Gio::Icon> get_sidebar_open_icon() = 0;
    virtual Glib::RefPtr<Gio::Icon> get_sidebar_closed_icon() = 0;

    sigc::signal<void(const Glib::RefPtr<Gio::Icon> &, const Glib::RefPtr<Gio::Icon> &)> &
    signal_sidebar_open_closed_icons_changed() {
        return open_closed_icons_changed_;
    }

private:
    sigc::signal<void(const Glib::RefPtr<Gio::Icon> &, const Glib::RefPtr<Gio::Icon> &)> open_closed_icons_changed_;
};

class SidebarSelectableEntry : public virtual SidebarEntry {};

class SidebarPageRepresentative : public virtual SidebarSelectableEntry {
public:
    virtual bool has_page() = 0;
    virtual Page *get_page() = 0;

    sigc::signal<void(Page *)> &signal_page_created() { return page_created_; }
    sigc::signal<void(Page *)> &signal_destroying_page() { return destroying_page_; }

private:
    sigc::signal<void(Page *)> page_created_;
    sigc::signal<void(Page *)> destroying_page_;
};

class SidebarRenameableEntry : public virtual SidebarEntry {
public:
    // The entry decides whether the name changes; it announces a change itself.
    virtual void rename(const std::string &new_name) = 0;

    sigc::signal<void(const std::string &)> &signal_sidebar_name_changed() { return name_changed_; }

private:
    sigc::signal<void(const std::string &)> name_changed_;
};

class SidebarDestroyableEntry : public virtual SidebarEntry {
public:
    virtual void destroy_source() = 0;
};

class SidebarContextableEntry : public virtual SidebarEntry {
public:
    virtual Gtk::Menu *get_sidebar_context_menu(GdkEventButton *event) = 0;
};

class SidebarInternalDropTargetEntry : public virtual SidebarEntry {
public:
    virtual bool internal_drop_received(const std::vector<std::shared_ptr<MediaSource>> &media) = 0;
};

// An entry that owns one page, made on the first get_page() and given up when
// the entry's row leaves the sidebar.
class SidebarSimplePageEntry : public virtual SidebarPageRepresentative, public virtual SidebarContextableEntry {
public:
    ~SidebarSimplePageEntry() override;

    std::optional<std::string> get_sidebar_tooltip() override;
    std::string to_string() override;
    void pruned(SidebarTree *tree) override;

    bool has_page() override { return page_ != nullptr; }
    Page *get_page() override;
    Gtk::Menu *get_sidebar_context_menu(GdkEventButton *event) override;

protected:
    SidebarSimplePageEntry() = default;
    // A new page that the entry then owns.
    virtual Page *create_page() = 0;

private:
    void drop_page();

    Page *page_ = nullptr;
};

// A header row without a page; it cannot be selected.
class SidebarGrouping : public virtual SidebarExpandableEntry {
public:
    // A missing closed icon is the open icon.
    static std::shared_ptr<SidebarGrouping> create(const std::string &name,
                                                   const Glib::RefPtr<Gio::Icon> &open_icon = {},
                                                   const Glib::RefPtr<Gio::Icon> &closed_icon = {});

    std::string get_sidebar_name() override { return name_; }
    std::optional<std::string> get_sidebar_tooltip() override { return name_; }
    Glib::RefPtr<Gio::Icon> get_sidebar_icon() override { return {}; }
    std::string to_string() override { return name_; }
    Glib::RefPtr<Gio::Icon> get_sidebar_open_icon() override { return open_icon_; }
    Glib::RefPtr<Gio::Icon> get_sidebar_closed_icon() override { return closed_icon_; }

protected:
    SidebarGrouping(std::string name, Glib::RefPtr<Gio::Icon> open_icon, Glib::RefPtr<Gio::Icon> closed_icon);

private:
    std::string name_;
    Glib::RefPtr<Gio::Icon> open_icon_, closed_icon_;
};

// One sidebar section as the preferences dialog lists it.
struct SidebarSectionInfo {
    std::string key;
    std::string name;
    bool visible = true;
};
