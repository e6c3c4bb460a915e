// The sidebar widget: a tree view over a tree store that mirrors every grafted,
// shown branch row for row (the branch's root entry as a top-level row, its
// entries below), keeps each row's name, tooltip and icons in step with its
// entry, and routes selection, keys, clicks, renames in place, context menus and
// drops to the entries' capabilities.
#pragma once

#include <gdkmm/dragcontext.h>
#include <gdkmm/pixbuf.h>
#include <gtkmm/actiongroup.h>
#include <gtkmm/cellrendererpixbuf.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/entry.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/menu.h>
#include <gtkmm/selectiondata.h>
#include <gtkmm/treestore.h>
#include <gtkmm/treeview.h>
#include <gtkmm/uimanager.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sidebar/Branch.h"

// Rows and records are two halves: store_ holds what GTK draws, while entry_map_ and branches_ own
// the records behind it, and the wrapper column ties a row to its record. A change to one half has
// to be matched in the other, or a row is left pointing at a freed Wrapper.
class SidebarTree : public Gtk::TreeView {
public:
    // Drops from outside the program: the context, the entry of the row under the
    // pointer (or null), the data, the target info and the time. The handler
    // finishes the drag.
    using ExternalDropHandler = std::function<void(const Glib::RefPtr<Gdk::DragContext> &, const SidebarEntryPtr &,
                                                   const Gtk::SelectionData &, guint, guint)>;

    static std::unique_ptr<SidebarTree> create(const std::vector<Gtk::TargetEntry> &targets, Gdk::DragAction actions,
                                               ExternalDropHandler drop_handler);
    // Needs a body where Wrapper and BranchInfo are complete: the unique_ptr members delete them,
    // and both types are merely declared in this header. An inline destructor here would not
    // compile.
    ~SidebarTree() override;

    // Branches.
    void graft(const SidebarBranchPtr &branch, int position);
    void prune(const SidebarBranchPtr &branch);
    bool has_branch(const SidebarBranchPtr &branch) const;
    // The grafted branches that have rows, in top-level row order.
    std::vector<SidebarBranchPtr> get_root_branches() const;
    // The listed branches go behind any unlisted ones, in list order; the
    // selection stays without entry-selected.
    void reorder_roots(const std::vector<SidebarBranchPtr> &ordered);

    // Entries and rows.
    bool has_wrapper(const SidebarEntryPtr &entry) const;
    bool is_selected(const SidebarEntryPtr &entry) const;
    bool is_any_selected() const;
    SidebarEntryPtr get_selected_entry() const;
    bool expand_to_entry(const SidebarEntryPtr &entry);
    void expand_to_first_child(const SidebarEntryPtr &entry);
    bool scroll_to_entry(const SidebarEntryPtr &entry);
    bool place_cursor(const SidebarEntryPtr &entry, bool mute);
    void toggle_branch_expansion(const Gtk::TreePath &path, bool expand_all);

    // Renaming in place and its suspension (calls nest).
    void disable_editing();
    void enable_editing();
    bool rename_entry_in_place(const SidebarEntryPtr &entry);
    static bool is_keypress_interpreted(const GdkEventKey *event);

    // The store's row of an entry (for tests and the benchmark): its path, or an
    // empty path.
    Gtk::TreePath get_entry_path(const SidebarEntryPtr &entry) const;
    // The entry of a row, or null.
    SidebarEntryPtr get_entry_at(const Gtk::TreePath &path) const;
    Glib::RefPtr<Gtk::TreeStore> get_store() const { return store_; }
    Gtk::CellRendererText &get_text_cell() { return text_cell_; }

    // The order of the add() calls fixes the column numbers: name is 0, tooltip 1, wrapper 2, icon
    // 3, closed_icon 4 and open_icon 5. A store takes its columns from here when it is created, so
    // a new column has to be added in the constructor as well as declared.
    struct Columns : Gtk::TreeModelColumnRecord {
        Gtk::TreeModelColumn<Glib::ustring> name, tooltip;
        // A plain pointer that the store copies and never frees. Being void *, it has lost its
        // type, so it must be cast back to the very pointer type that was put in, and it must not
        // be followed once its record is gone.
        Gtk::TreeModelColumn<void *> wrapper;
        Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>> icon, closed_icon, open_icon;
        Columns() {
            add(name);
            add(tooltip);
            add(wrapper);
            add(icon);
            add(closed_icon);
            add(open_icon);
        }
    };
    static const Columns &columns();

    sigc::signal<void(const std::shared_ptr<SidebarSelectableEntry> &)> &signal_entry_selected() {
        return entry_selected_;
    }
    sigc::signal<void(const std::shared_ptr<SidebarSelectableEntry> &)> &signal_selected_entry_removed() {
        return selected_entry_removed_;
    }
    sigc::signal<void(const SidebarBranchPtr &)> &signal_branch_added() { return branch_added_; }
    sigc::signal<void(const SidebarBranchPtr &)> &signal_branch_removed() { return branch_removed_; }
    sigc::signal<void(const SidebarBranchPtr &, bool)> &signal_branch_shown() { return branch_shown_; }
    sigc::signal<void(const std::shared_ptr<SidebarPageRepresentative> &, Page *)> &signal_page_created() {
        return page_created_;
    }
    sigc::signal<void(const std::shared_ptr<SidebarPageRepresentative> &, Page *)> &signal_destroying_page() {
        return destroying_page_;
    }

protected:
    SidebarTree(const std::vector<Gtk::TargetEntry> &targets, Gdk::DragAction actions,
                ExternalDropHandler drop_handler);

    void on_cursor_changed() override;
    bool on_key_press_event(GdkEventKey *event) override;
    bool on_button_press_event(GdkEventButton *event) override;
    bool on_drag_motion(const Glib::RefPtr<Gdk::DragContext> &context, int x, int y, guint time) override;
    void on_drag_data_received(const Glib::RefPtr<Gdk::DragContext> &context, int x, int y,
                               const Gtk::SelectionData &selection_data, guint info, guint time) override;

private:
    struct Wrapper;
    struct BranchInfo;

    void setup_default_context_menu();
    void on_new_search();

    Wrapper *find_wrapper(const SidebarEntryPtr &entry) const;
    Wrapper *get_wrapper_at_path(const Gtk::TreePath &path) const;
    Wrapper *wrapper_of(const Gtk::TreeIter &iter) const;
    std::vector<Wrapper *> child_wrappers(const Gtk::TreeIter &iter) const;

    void associate_branch(BranchInfo &info);
    void associate_wrapper(Wrapper *wrapper);
    void associate_children(const SidebarBranchPtr &branch, const SidebarEntryPtr &parent, const Gtk::TreeIter &row);
    void fill_row(Wrapper *wrapper);
    void disassociate_wrapper(Wrapper *wrapper);
    void remove_with_check(Wrapper *wrapper);
    void erase_rows(const Gtk::TreeIter &row);
    void rebuild_children(const SidebarBranchPtr &branch, const SidebarEntryPtr &parent, const Gtk::TreeIter &row);

    // The branch comes as a plain pointer, the key type of branches_. A slot that binds it holds
    // no reference to the branch, so the connection must end before the branch does.
    void on_entry_added(SidebarBranch *branch, const SidebarEntryPtr &entry);
    void on_entry_removed(SidebarBranch *branch, const SidebarEntryPtr &entry);
    void on_entry_moved(SidebarBranch *branch, const SidebarEntryPtr &entry);
    void on_entry_reparented(SidebarBranch *branch, const SidebarEntryPtr &entry, const SidebarEntryPtr &old_parent);
    void on_children_reordered(SidebarBranch *branch, const SidebarEntryPtr &entry);
    void on_show_branch(SidebarBranch *branch, bool shown);

    void load_icons(Wrapper *wrapper);
    void load_all_icons(const Gtk::TreeNodeChildren &rows);
    Glib::RefPtr<Gdk::Pixbuf> fetch_pixbuf(const Glib::RefPtr<Gio::Icon> &icon);

    // Has the form of a Gtk::TreeSelection select function. GTK asks such a function before it
    // changes a row: selected is the state the row has now, so false means it is about to be
    // selected, and returning false refuses the change.
    bool on_selection(const Glib::RefPtr<Gtk::TreeModel> &model, const Gtk::TreePath &path, bool selected);
    bool on_popup_menu_key();
    bool start_rename_at_cursor();
    bool may_rename(const Wrapper *wrapper) const;
    void on_editing_started(Gtk::CellEditable *editable, const Glib::ustring &path);
    void on_editing_canceled();
    void on_editing_done();
    bool on_editor_focus_out(GdkEventFocus *event);
    void stop_following_editor();
    Gtk::TreePath get_selected_path() const;

    Glib::RefPtr<Gtk::TreeStore> store_;
    Gtk::TreeViewColumn column_;
    Gtk::CellRendererPixbuf icon_cell_;
    Gtk::CellRendererText text_cell_;
    // Owns the records, one per entry. The key is the entry's address and holds no reference to
    // the entry. Growing the map leaves each Wrapper at its address, on which the pointers in the
    // wrapper column depend.
    std::unordered_map<SidebarEntry *, std::unique_ptr<Wrapper>> entry_map_;
    // Sorted by address, which says nothing about the order on screen: the order of the top-level
    // rows has to come from the store.
    std::map<SidebarBranch *, std::unique_ptr<BranchInfo>> branches_;
    // Rows hold their own references to their pixbufs, so emptying the cache frees none that is
    // still shown. Pictures taken from one icon theme are stale under another.
    std::unordered_map<std::string, Glib::RefPtr<Gdk::Pixbuf>> icon_cache_;
    Glib::RefPtr<Gtk::IconTheme> icon_theme_;
    sigc::connection icon_theme_changed_;

    ExternalDropHandler drop_handler_;
    // Null at first. GTK drops the editing widget when an edit ends, so neither this pointer nor
    // the connections below may be used past that point.
    Gtk::Entry *text_entry_ = nullptr;
    std::vector<sigc::connection> editor_connections_;
    // A count, as suspensions nest: after two disable_editing calls it takes two enable_editing
    // calls to get back to 0.
    int editing_disabled_ = 0;
    bool mute_ = false;
    // Gtk::UIManager owns the widgets it builds, so a menu taken from it lasts only while a
    // reference like this one keeps the manager alive.
    Glib::RefPtr<Gtk::UIManager> ui_;
    Glib::RefPtr<Gtk::ActionGroup> action_group_;
    Gtk::Menu *default_context_menu_ = nullptr;

    sigc::signal<void(const std::shared_ptr<SidebarSelectableEntry> &)> entry_selected_;
    sigc::signal<void(const std::shared_ptr<SidebarSelectableEntry> &)> selected_entry_removed_;
    sigc::signal<void(const SidebarBranchPtr &)> branch_added_;
    sigc::signal<void(const SidebarBranchPtr &)> branch_removed_;
    sigc::signal<void(const SidebarBranchPtr &, bool)> branch_shown_;
    sigc::signal<void(const std::shared_ptr<SidebarPageRepresentative> &, Page *)> page_created_;
    sigc::signal<void(const std::shared_ptr<SidebarPageRepresentative> &, Page *)> destroying_page_;
};
