/*
 * Shows branches of sidebar entries as rows of a tree view and keeps the rows in step with the
 * branches. graft() registers a branch and, while it is shown, gives its entries a wrapper and a
 * row; afterwards the branch's signals drive insertion, removal, moves and reordering. entry_map_
 * leads from an entry to its wrapper and a model column leads from a row back to it, so both must
 * change together. Cursor, key, button and drag handlers go from row to wrapper to entry and ask
 * by dynamic_cast what the entry can do.
 */
#include "sidebar/Tree.h"

#include <glib/gi18n-lib.h>
#include <gtk/gtk.h>

#include "Debug.h"
#include "Page.h"
#include "Resources.h"
#include "searches/SavedSearchDialog.h"
#include "util/DragAndDrop.h"
#include "util/String.h"

namespace {
constexpr const char LOG_PREFIX[] = "Tree";
constexpr int ICON_SIZE = 16;
} // namespace

// The row of one entry. The store's iterators persist while their row exists, so
// the wrapper keeps its row's iterator; a reparented entry gets a new row and
// the wrapper follows it.
struct SidebarTree::Wrapper {
    SidebarEntryPtr entry;
    // Has to be replaced whenever the row is made anew, as on_entry_reparented() and
    // rebuild_children() do; an iterator to an erased row must not be used.
    Gtk::TreeIter row;
    // Top-level rows: the branch and the position it was grafted at.
    SidebarBranch *branch = nullptr;
    // Compared with other roots when a branch is placed among them; reorder_roots() renumbers it
    // from 0. It stays -1 for entries below a root.
    int root_position = -1;
    // Slots on the entry's signals that capture the tree; they are cut before the wrapper goes,
    // since the entry may live on elsewhere.
    std::vector<sigc::connection> connections;

    bool is_root() const { return branch != nullptr; }
};

// Lasts from graft() to prune(), also while the branch is hidden and has no rows. It keeps the
// branch alive and remembers where its root goes when the branch is shown again.
struct SidebarTree::BranchInfo {
    SidebarBranchPtr branch;
    int position = 0;
    std::vector<sigc::connection> connections;
};

const SidebarTree::Columns &SidebarTree::columns() {
    // Made on the first call and never deleted, so every tree shares one set of columns that is
    // still valid while objects are torn down at program exit.
    static const Columns *columns = new Columns;
    return *columns;
}

std::unique_ptr<SidebarTree> SidebarTree::create(const std::vector<Gtk::TargetEntry> &targets, Gdk::DragAction actions,
                                                 ExternalDropHandler drop_handler) {
    return std::unique_ptr<SidebarTree>(new SidebarTree(targets, actions, std::move(drop_handler)));
}

SidebarTree::SidebarTree(const std::vector<Gtk::TargetEntry> &targets, Gdk::DragAction actions,
                         ExternalDropHandler drop_handler)
    : store_(Gtk::TreeStore::create(columns())), drop_handler_(std::move(drop_handler)) {
    set_model(store_);

    column_.set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
    column_.pack_start(icon_cell_, false);
    // GTK draws the plain pixbuf on rows without children and picks the open or closed one, by
    // expansion state, on rows that have them.
    column_.add_attribute(icon_cell_, "pixbuf", columns().icon);
    column_.add_attribute(icon_cell_, "pixbuf_expander_closed", columns().closed_icon);
    column_.add_attribute(icon_cell_, "pixbuf_expander_open", columns().open_icon);
    column_.pack_start(text_cell_, true);
    // The text is read as Pango markup, so each write to the name column has to be escaped; a raw
    // "&" in a name would make it invalid.
    column_.add_attribute(text_cell_, "markup", columns().name);
    // A name wider than the sidebar ends in an ellipsis, not cut at its edge.
    text_cell_.property_ellipsize() = Pango::ELLIPSIZE_END;
    // Starts off; on_cursor_changed() turns it on when the selected entry can be renamed.
    text_cell_.property_editable() = false;
    append_column(column_);

    set_headers_visible(false);
    set_enable_search(false);
    set_rules_hint(false);
    set_show_expanders(true);
    set_reorderable(false);
    set_enable_tree_lines(false);
    set_grid_lines(Gtk::TREE_VIEW_GRID_LINES_NONE);
    set_tooltip_column(1);
    get_selection()->set_mode(Gtk::SELECTION_BROWSE);
    // GTK asks on_selection() before it changes a row's selection, which is how rows that are not
    // selectable are kept out.
    get_selection()->set_select_function(sigc::mem_fun(*this, &SidebarTree::on_selection));

    enable_model_drag_dest(targets, actions);

    icon_theme_ = Resources::get_icon_theme_engine();
    icon_theme_changed_ = icon_theme_->signal_changed().connect([this]() { load_all_icons(store_->children()); });

    // The false connects the slot ahead of the default handler, so its answer decides whether the
    // key counts as handled.
    signal_popup_menu().connect(sigc::mem_fun(*this, &SidebarTree::on_popup_menu_key), false);
    text_cell_.signal_editing_started().connect(sigc::mem_fun(*this, &SidebarTree::on_editing_started));
    text_cell_.signal_editing_canceled().connect(sigc::mem_fun(*this, &SidebarTree::on_editing_canceled));

    setup_default_context_menu();
}

SidebarTree::~SidebarTree() {
    icon_theme_changed_.disconnect();
    // The editor, the entries and the branches can outlive the tree, and their slots capture it;
    // each connection is therefore cut here, before the members go away.
    stop_following_editor();
    for (auto &[entry, wrapper] : entry_map_)
        for (sigc::connection &c : wrapper->connections)
            c.disconnect();
    for (auto &[branch, info] : branches_)
        for (sigc::connection &c : info->connections)
            c.disconnect();
    unset_model();
}

void SidebarTree::setup_default_context_menu() {
    ui_ = Gtk::UIManager::create();
    action_group_ = Gtk::ActionGroup::create("SidebarDefault");
    action_group_->add(Gtk::Action::create("CommonNewSearch", _("Ne_w Search...")),
                       sigc::mem_fun(*this, &SidebarTree::on_new_search));
    ui_->insert_action_group(action_group_);

    merge_ui_file_or_panic(ui_, "sidebar_default.ui");
    // The menu belongs to ui_, which must live as long as this pointer is used. If the path names
    // no menu the pointer is null, and a right click on empty space pops up nothing.
    default_context_menu_ = dynamic_cast<Gtk::Menu *>(ui_->get_widget("/SidebarDefaultContextMenu"));
}

void SidebarTree::on_new_search() {
    SavedSearchDialog::create()->show();
}

// --- lookups ---

SidebarTree::Wrapper *SidebarTree::find_wrapper(const SidebarEntryPtr &entry) const {
    // Null is answered quietly, an entry without a row with a warning; callers get null in both
    // cases and have to check.
    if (entry == nullptr)
        return nullptr;
    auto it = entry_map_.find(entry.get());
    if (it == entry_map_.end()) {
        LOG_WARNING("Entry %s not found in sidebar", entry->to_string().c_str());
        return nullptr;
    }
    return it->second.get();
}

SidebarTree::Wrapper *SidebarTree::wrapper_of(const Gtk::TreeIter &iter) const {
    if (!iter)
        return nullptr;
    // fill_row() writes this pointer. A row that has been inserted but not yet filled gives null,
    // so callers that can meet such a row must test the result.
    return static_cast<Wrapper *>(static_cast<void *>((*iter)[columns().wrapper]));
}

SidebarTree::Wrapper *SidebarTree::get_wrapper_at_path(const Gtk::TreePath &path) const {
    Gtk::TreeIter iter = path.empty() ? Gtk::TreeIter() : store_->get_iter(path);
    Wrapper *wrapper = wrapper_of(iter);
    if (wrapper == nullptr)
        LOG_MESSAGE("No entry found in sidebar at %s", path.to_string().c_str());
    return wrapper;
}

std::vector<SidebarTree::Wrapper *> SidebarTree::child_wrappers(const Gtk::TreeIter &iter) const {
    // The result is a copy of the level, so a caller may erase the rows while going through it;
    // disassociate_wrapper() depends on this.
    std::vector<Wrapper *> result;
    for (const Gtk::TreeIter &child : iter->children()) {
        Wrapper *child_wrapper = wrapper_of(child);
        ORV_ASSERT_TEXT(child_wrapper != nullptr, "child_wrapper != null");
        result.push_back(child_wrapper);
    }
    return result;
}

Gtk::TreePath SidebarTree::get_entry_path(const SidebarEntryPtr &entry) const {
    // Asks the map directly instead of find_wrapper(), so an entry without a row gives an empty
    // path and no warning.
    auto it = entry != nullptr ? entry_map_.find(entry.get()) : entry_map_.end();
    return it != entry_map_.end() ? store_->get_path(it->second->row) : Gtk::TreePath();
}

SidebarEntryPtr SidebarTree::get_entry_at(const Gtk::TreePath &path) const {
    Wrapper *wrapper = get_wrapper_at_path(path);
    return wrapper != nullptr ? wrapper->entry : nullptr;
}

Gtk::TreePath SidebarTree::get_selected_path() const {
    std::vector<Gtk::TreePath> rows = const_cast<SidebarTree *>(this)->get_selection()->get_selected_rows();
    // The selection mode set in the constructor allows one row at most; an empty path stands for
    // no selection.
    ORV_ASSERT_TEXT(rows.size() <= 1, "rows.length() == 0 || rows.length() == 1");
    return rows.empty() ? Gtk::TreePath() : rows.front();
}

// --- branches ---

void SidebarTree::graft(const SidebarBranchPtr &branch, int position) {
    CHECK_OR_RETURN(branch != nullptr);
    CHECK_OR_RETURN(position >= 0);
    ORV_ASSERT_TEXT(branches_.count(branch.get()) == 0, "!branches.has_key(branch)");

    auto info = std::make_unique<BranchInfo>();
    info->branch = branch;
    info->position = position;
    BranchInfo &ref = *info;
    // Registered before any row is made, because associate_branch() asserts that the branch is
    // known.
    branches_[branch.get()] = std::move(info);

    // A hidden branch gets no rows now; on_show_branch() builds them later from the position kept
    // in its BranchInfo.
    if (branch->get_show_branch()) {
        associate_branch(ref);
        if (branch->is_startup_expand_to_first_child())
            expand_to_first_child(branch->get_root());
    }

    // The slots capture a bare pointer, since a shared one held inside the branch's own signals
    // would keep the branch alive for ever. They are connected after the first rows are built, so
    // the rows come from one walk over the branch.
    SidebarBranch *b = branch.get();
    ref.connections.push_back(
        branch->signal_entry_added().connect([this, b](const SidebarEntryPtr &entry) { on_entry_added(b, entry); }));
    ref.connections.push_back(branch->signal_entry_removed().connect(
        [this, b](const SidebarEntryPtr &entry) { on_entry_removed(b, entry); }));
    ref.connections.push_back(
        branch->signal_entry_moved().connect([this, b](const SidebarEntryPtr &entry) { on_entry_moved(b, entry); }));
    ref.connections.push_back(branch->signal_entry_reparented().connect(
        [this, b](const SidebarEntryPtr &entry, const SidebarEntryPtr &old_parent) {
            on_entry_reparented(b, entry, old_parent);
        }));
    ref.connections.push_back(branch->signal_children_reordered().connect(
        [this, b](const SidebarEntryPtr &entry) { on_children_reordered(b, entry); }));
    ref.connections.push_back(
        branch->signal_show_branch().connect([this, b](bool shown) { on_show_branch(b, shown); }));

    branch_added_.emit(branch);
}

void SidebarTree::prune(const SidebarBranchPtr &branch) {
    CHECK_OR_RETURN(branch != nullptr);
    auto it = branches_.find(branch.get());
    ORV_ASSERT_TEXT(it != branches_.end(), "branches.has_key(branch)");

    // A hidden branch has no root row, so there may be nothing to remove. The rows go while the
    // BranchInfo still exists.
    auto root = entry_map_.find(branch->get_root().get());
    if (root != entry_map_.end())
        remove_with_check(root->second.get());

    for (sigc::connection &c : it->second->connections)
        c.disconnect();
    // The caller's reference may be the one stored in the BranchInfo, which erase() destroys; this
    // copy keeps the branch valid for the listeners.
    SidebarBranchPtr keep = branch;
    ORV_ASSERT_TEXT(branches_.erase(branch.get()) == 1, "removed");
    branch_removed_.emit(keep);
}

bool SidebarTree::has_branch(const SidebarBranchPtr &branch) const {
    return branch != nullptr && branches_.count(branch.get()) != 0;
}

std::vector<SidebarBranchPtr> SidebarTree::get_root_branches() const {
    std::vector<SidebarBranchPtr> result;
    // Follows the rows on screen, so the result is in display order and leaves out hidden
    // branches.
    for (const Gtk::TreeIter &row : store_->children()) {
        Wrapper *wrapper = wrapper_of(row);
        if (wrapper != nullptr && wrapper->is_root())
            result.push_back(branches_.at(wrapper->branch)->branch);
    }
    return result;
}

void SidebarTree::reorder_roots(const std::vector<SidebarBranchPtr> &ordered) {
    // Remembered as an entry, not a path, because the moves below change the paths.
    SidebarEntryPtr selected = get_selected_entry();
    // Each named root goes to the end in turn, so roots that are not named finish in front. With
    // rows A, B, C and the order C, A, the first move leaves A, B, C and the second gives B, C, A.
    // Null and hidden branches are passed over.
    for (const SidebarBranchPtr &branch : ordered) {
        if (branch == nullptr)
            continue;
        auto it = entry_map_.find(branch->get_root().get());
        if (it == entry_map_.end())
            continue;
        // No position: to the end of the top level.
        gtk_tree_store_move_before(store_->gobj(), it->second->row.gobj(), nullptr);
    }
    // Wrapper and BranchInfo must hold the same number: the first is compared when another root is
    // placed, the second is used when this branch is shown again.
    int position = 0;
    for (const Gtk::TreeIter &row : store_->children()) {
        Wrapper *wrapper = wrapper_of(row);
        ORV_ASSERT_TEXT(wrapper != nullptr && wrapper->is_root(), "root_wrapper != null");
        wrapper->root_position = position;
        branches_.at(wrapper->branch)->position = position;
        position++;
    }
    // Muted, because the selected entry has not changed and entry_selected_ must not announce it
    // anew.
    if (selected != nullptr)
        place_cursor(selected, true);
}

void SidebarTree::associate_branch(BranchInfo &info) {
    ORV_ASSERT_TEXT(branches_.count(info.branch.get()) != 0, "branches.has_key(branch)");

    // Finds the first root with a greater position; equal ones are passed. With roots at 0, 2 and
    // 5, a branch at position 2 goes before the 5 and after the existing 2. If none is greater,
    // the row is appended.
    Gtk::TreeIter before;
    for (const Gtk::TreeIter &row : store_->children()) {
        Wrapper *root_wrapper = wrapper_of(row);
        ORV_ASSERT_TEXT(root_wrapper != nullptr && root_wrapper->is_root(), "root_wrapper != null");
        if (root_wrapper->root_position > info.position) {
            before = row;
            break;
        }
    }
    auto wrapper = std::make_unique<Wrapper>();
    wrapper->entry = info.branch->get_root();
    wrapper->row = before ? store_->insert(before) : store_->append();
    wrapper->branch = info.branch.get();
    wrapper->root_position = info.position;
    Wrapper *raw = wrapper.get();
    ORV_ASSERT_TEXT(entry_map_.count(raw->entry.get()) == 0, "!entry_map.has_key(entry)");
    // The map takes ownership before associate_wrapper() runs, because the slots connected there,
    // and whatever grafted() sets off, look the entry up in the map.
    entry_map_[raw->entry.get()] = std::move(wrapper);
    associate_wrapper(raw);
    associate_children(info.branch, raw->entry, raw->row);
}

void SidebarTree::associate_children(const SidebarBranchPtr &branch, const SidebarEntryPtr &parent,
                                     const Gtk::TreeIter &row) {
    // No list and an empty list both end the descent here.
    std::optional<std::vector<SidebarEntryPtr>> children = branch->get_children(parent);
    if (!children)
        return;
    for (const SidebarEntryPtr &child : *children) {
        auto wrapper = std::make_unique<Wrapper>();
        wrapper->entry = child;
        wrapper->row = store_->append(row->children());
        Wrapper *raw = wrapper.get();
        ORV_ASSERT_TEXT(entry_map_.count(child.get()) == 0, "!entry_map.has_key(entry)");
        entry_map_[child.get()] = std::move(wrapper);
        // A parent is filled and told grafted() before its children get rows, so grafted() cannot
        // count on finding the children in the tree.
        associate_wrapper(raw);
        associate_children(branch, child, raw->row);
    }
}

// Writes the texts, the pointer back to the wrapper and the icons, but connects nothing. It can
// thus also fill a replacement row, where associate_wrapper() would connect the signals a second
// time.
void SidebarTree::fill_row(Wrapper *wrapper) {
    const SidebarEntryPtr &entry = wrapper->entry;
    Gtk::TreeRow row = *wrapper->row;
    row[columns().name] = guarded_markup_escape_text(entry->get_sidebar_name());
    std::optional<std::string> tooltip = entry->get_sidebar_tooltip();
    // An absent tooltip is passed on as null, which keeps it apart from a tooltip that is empty
    // text.
    row[columns().tooltip] = guarded_markup_escape_text(tooltip ? tooltip->c_str() : nullptr);
    row[columns().wrapper] = static_cast<void *>(wrapper);
    load_icons(wrapper);
}

// The entry is already in entry_map; its row gets its content, the tree follows
// its signals, and the entry learns of its row.
void SidebarTree::associate_wrapper(Wrapper *wrapper) {
    fill_row(wrapper);

    // The slots hold a bare pointer and find the wrapper anew at each signal. A shared pointer
    // would make the entry own itself through its signal, and a stored iterator would go stale
    // when the entry is reparented.
    SidebarEntry *entry = wrapper->entry.get();
    wrapper->connections.push_back(
        entry->signal_sidebar_tooltip_changed().connect([this, entry](const std::optional<std::string> &tooltip) {
            auto it = entry_map_.find(entry);
            ORV_ASSERT_TEXT(it != entry_map_.end(), "wrapper != null");
            (*it->second->row)[columns().tooltip] = guarded_markup_escape_text(tooltip ? tooltip->c_str() : nullptr);
        }));
    wrapper->connections.push_back(
        entry->signal_sidebar_icon_changed().connect([this, entry](const Glib::RefPtr<Gio::Icon> &icon) {
            auto it = entry_map_.find(entry);
            ORV_ASSERT_TEXT(it != entry_map_.end(), "wrapper != null");
            (*it->second->row)[columns().icon] = fetch_pixbuf(icon);
        }));
    if (auto *representative = dynamic_cast<SidebarPageRepresentative *>(entry)) {
        // Listeners are handed a shared pointer, but the slot keeps a weak one to avoid an
        // ownership cycle. If the entry is already being destroyed, lock() gives null and nothing
        // is passed on.
        std::weak_ptr<SidebarPageRepresentative> weak =
            std::dynamic_pointer_cast<SidebarPageRepresentative>(wrapper->entry);
        wrapper->connections.push_back(representative->signal_page_created().connect([this, weak](Page *page) {
            if (auto rep = weak.lock())
                page_created_.emit(rep, page);
        }));
        wrapper->connections.push_back(representative->signal_destroying_page().connect([this, weak](Page *page) {
            if (auto rep = weak.lock())
                destroying_page_.emit(rep, page);
        }));
    }
    if (auto *renameable = dynamic_cast<SidebarRenameableEntry *>(entry)) {
        wrapper->connections.push_back(
            renameable->signal_sidebar_name_changed().connect([this, entry](const std::string &name) {
                auto it = entry_map_.find(entry);
                ORV_ASSERT_TEXT(it != entry_map_.end(), "wrapper != null");
                (*it->second->row)[columns().name] = guarded_markup_escape_text(name);
            }));
    }
    if (auto *expandable = dynamic_cast<SidebarExpandableEntry *>(entry)) {
        wrapper->connections.push_back(expandable->signal_sidebar_open_closed_icons_changed().connect(
            [this, entry](const Glib::RefPtr<Gio::Icon> &open, const Glib::RefPtr<Gio::Icon> &closed) {
                auto it = entry_map_.find(entry);
                ORV_ASSERT_TEXT(it != entry_map_.end(), "wrapper != null");
                Gtk::TreeRow row = *it->second->row;
                row[columns().open_icon] = fetch_pixbuf(open);
                row[columns().closed_icon] = fetch_pixbuf(closed);
            }));
    }

    // Comes last, so an entry that makes its page inside grafted() already has a filled row, and
    // page_created_ reports the page.
    entry->grafted(this);
}

void SidebarTree::disassociate_wrapper(Wrapper *wrapper) {
    // Children first: each descendant is pruned and leaves the map before its parent's row is
    // erased.
    for (Wrapper *child : child_wrappers(wrapper->row))
        disassociate_wrapper(child);

    store_->erase(wrapper->row);
    // The map's erase() below frees the wrapper and its reference, so this copy keeps the entry
    // alive to the end. The wrapper pointer is invalid once this method returns.
    SidebarEntryPtr entry = wrapper->entry;
    // Must come before the disconnect: a SidebarSimplePageEntry emits signal_destroying_page()
    // from pruned(), and destroying_page_ passes it on only while the slot is connected.
    entry->pruned(this);
    for (sigc::connection &c : wrapper->connections)
        c.disconnect();
    ORV_ASSERT_TEXT(entry_map_.erase(entry.get()) == 1, "removed");
}

void SidebarTree::remove_with_check(Wrapper *wrapper) {
    // Entry and selection state are read first, because disassociate_wrapper() erases the row and
    // frees the wrapper.
    SidebarEntryPtr entry = wrapper->entry;
    bool selected = get_selection()->is_selected(wrapper->row);
    disassociate_wrapper(wrapper);
    if (selected) {
        auto selectable = std::dynamic_pointer_cast<SidebarSelectableEntry>(entry);
        // Holds because on_selection() lets only selectable entries be selected.
        ORV_ASSERT_TEXT(selectable != nullptr, "selectable != null");
        selected_entry_removed_.emit(selectable);
    }
}

// --- following the branches ---

void SidebarTree::on_entry_added(SidebarBranch *branch, const SidebarEntryPtr &entry) {
    // The branch already contains the entry when it signals. A root has no parent and gets its row
    // from associate_branch() instead.
    SidebarEntryPtr parent = branch->get_parent(entry);
    ORV_ASSERT_TEXT(parent != nullptr, "parent != null");
    auto parent_it = entry_map_.find(parent.get());
    ORV_ASSERT_TEXT(parent_it != entry_map_.end(), "parent_wrapper != null");
    Wrapper *parent_wrapper = parent_it->second.get();

    auto wrapper = std::make_unique<Wrapper>();
    wrapper->entry = entry;
    // The next sibling's row fixes the place: if B arrives between A and C, it is inserted before
    // C. Without a next sibling, or if that one has no row, the entry is appended to its parent's
    // children.
    SidebarEntryPtr next = branch->get_next_sibling(entry);
    auto next_it = next != nullptr ? entry_map_.find(next.get()) : entry_map_.end();
    wrapper->row = next_it != entry_map_.end() ? store_->insert(next_it->second->row)
                                               : store_->append(parent_wrapper->row->children());
    Wrapper *raw = wrapper.get();
    ORV_ASSERT_TEXT(entry_map_.count(entry.get()) == 0, "!entry_map.has_key(entry)");
    entry_map_[entry.get()] = std::move(wrapper);
    associate_wrapper(raw);
    // The new entry may already have children in the branch; they get rows here.
    associate_children(branches_.at(branch)->branch, entry, raw->row);

    if (branch->is_auto_open_on_new_child())
        expand_to_entry(entry);
}

void SidebarTree::on_entry_removed(SidebarBranch *, const SidebarEntryPtr &entry) {
    auto it = entry_map_.find(entry.get());
    ORV_ASSERT_TEXT(it != entry_map_.end(), "wrapper != null");
    // A root's row leaves only through prune() or by hiding the branch.
    ORV_ASSERT_TEXT(!it->second->is_root(), "!(wrapper is RootWrapper)");
    remove_with_check(it->second.get());
}

void SidebarTree::on_entry_moved(SidebarBranch *branch, const SidebarEntryPtr &entry) {
    auto it = entry_map_.find(entry.get());
    ORV_ASSERT_TEXT(it != entry_map_.end(), "wrapper != null");
    ORV_ASSERT_TEXT(!it->second->is_root(), "!(wrapper is RootWrapper)");
    // The branch is already in its new order, so the row goes behind whoever now precedes it. If C
    // moves to the middle of A, B, C, its previous sibling is A and its row is put after A's.
    SidebarEntryPtr prev = branch->get_previous_sibling(entry);
    if (prev == nullptr) {
        // No position: to the start of the level.
        gtk_tree_store_move_after(store_->gobj(), it->second->row.gobj(), nullptr);
        return;
    }
    auto prev_it = entry_map_.find(prev.get());
    ORV_ASSERT_TEXT(prev_it != entry_map_.end(), "prev_wrapper != null");
    gtk_tree_store_move_after(store_->gobj(), it->second->row.gobj(), prev_it->second->row.gobj());
}

void SidebarTree::erase_rows(const Gtk::TreeIter &row) {
    // Collected first, because erasing a row while iterating over its level would upset the
    // iteration.
    std::vector<Gtk::TreeIter> children;
    for (const Gtk::TreeIter &child : row->children())
        children.push_back(child);
    for (const Gtk::TreeIter &child : children)
        erase_rows(child);
    store_->erase(row);
}

// The entry's descendants get new rows below row, in branch order; they keep
// their wrappers and signal connections.
void SidebarTree::rebuild_children(const SidebarBranchPtr &branch, const SidebarEntryPtr &parent,
                                   const Gtk::TreeIter &row) {
    std::optional<std::vector<SidebarEntryPtr>> children = branch->get_children(parent);
    if (!children)
        return;
    for (const SidebarEntryPtr &child : *children) {
        auto it = entry_map_.find(child.get());
        ORV_ASSERT_TEXT(it != entry_map_.end(), "child_wrapper != null");
        // Replaces the iterator to the erased row before anything uses it. grafted() and pruned()
        // are not called, so an entry keeps its page through the move.
        it->second->row = store_->append(row->children());
        fill_row(it->second.get());
        rebuild_children(branch, child, it->second->row);
    }
}

void SidebarTree::on_entry_reparented(SidebarBranch *branch, const SidebarEntryPtr &entry, const SidebarEntryPtr &) {
    auto it = entry_map_.find(entry.get());
    ORV_ASSERT_TEXT(it != entry_map_.end(), "wrapper != null");
    Wrapper *wrapper = it->second.get();
    ORV_ASSERT_TEXT(!wrapper->is_root(), "!(wrapper is RootWrapper)");
    SidebarEntryPtr parent = branch->get_parent(entry);
    ORV_ASSERT_TEXT(parent != nullptr, "parent != null");
    auto parent_it = entry_map_.find(parent.get());
    ORV_ASSERT_TEXT(parent_it != entry_map_.end(), "parent_wrapper != null");

    // Read before erase_rows(), which removes the selection along with the row.
    Gtk::TreePath selected_path = get_selected_path();
    bool was_selected = !selected_path.empty() && selected_path == store_->get_path(wrapper->row);

    // Deepest rows first: GTK 2's view leaks the nodes of an expanded subtree
    // whose top row is removed in one go.
    erase_rows(wrapper->row);

    // The branch already has the entry under its new parent, so this sibling belongs to the new
    // level; without one the entry becomes the first child.
    SidebarEntryPtr prev = branch->get_previous_sibling(entry);
    if (prev != nullptr) {
        auto prev_it = entry_map_.find(prev.get());
        ORV_ASSERT_TEXT(prev_it != entry_map_.end(), "prev_wrapper != null");
        wrapper->row = store_->insert_after(prev_it->second->row);
    } else {
        wrapper->row = store_->prepend(parent_it->second->row->children());
    }
    fill_row(wrapper);
    rebuild_children(branches_.at(branch)->branch, entry, wrapper->row);

    // The parents are opened first so that the new row is visible. The cursor is placed unmuted,
    // so entry_selected_ is emitted for a selectable entry once more.
    if (was_selected) {
        expand_to_entry(entry);
        place_cursor(entry, false);
    }
}

// One reorder of the level keeps rows, expansion and selection.
void SidebarTree::on_children_reordered(SidebarBranch *branch, const SidebarEntryPtr &entry) {
    auto it = entry_map_.find(entry.get());
    ORV_ASSERT_TEXT(it != entry_map_.end(), "wrapper != null");
    std::optional<std::vector<SidebarEntryPtr>> children = branch->get_children(entry);
    if (!children)
        return;
    // GTK wants, for each new place, the old index of the row that goes there. For rows A, B, C
    // and the branch order C, A, B, old_index is A 0, B 1, C 2 and new_order becomes 2, 0, 1.
    std::unordered_map<const Wrapper *, int> old_index;
    int index = 0;
    for (const Gtk::TreeIter &row : it->second->row->children())
        old_index[wrapper_of(row)] = index++;
    std::vector<int> new_order;
    new_order.reserve(children->size());
    for (const SidebarEntryPtr &child : *children) {
        auto child_it = entry_map_.find(child.get());
        ORV_ASSERT_TEXT(child_it != entry_map_.end(), "child_wrapper != null");
        new_order.push_back(old_index.at(child_it->second.get()));
    }
    // GTK reads one number for each row of the level, so a shorter array would be read past its
    // end.
    ORV_ASSERT(static_cast<int>(new_order.size()) == index);
    gtk_tree_store_reorder(store_->gobj(), it->second->row.gobj(), new_order.data());
}

void SidebarTree::on_show_branch(SidebarBranch *branch, bool shown) {
    BranchInfo &info = *branches_.at(branch);
    if (shown) {
        associate_branch(info);
    } else {
        // Hiding prunes the entries, so simple page entries give up their pages, but the
        // BranchInfo and its connections stay to receive the next show signal.
        auto root = entry_map_.find(branch->get_root().get());
        if (root != entry_map_.end())
            remove_with_check(root->second.get());
    }
    // A listener may prune the branch during the signal; this copy keeps it alive until all have
    // been told.
    SidebarBranchPtr keep = info.branch;
    branch_shown_.emit(keep, shown);
}

// --- icons ---

Glib::RefPtr<Gdk::Pixbuf> SidebarTree::fetch_pixbuf(const Glib::RefPtr<Gio::Icon> &icon) {
    if (!icon)
        return {};
    char *text = g_icon_to_string(icon->gobj());
    std::string key = text != nullptr ? text : "";
    g_free(text);
    auto cached = icon_cache_.find(key);
    if (cached != icon_cache_.end())
        return cached->second;

    // An icon the theme does not have gives an empty pixbuf. Failures are not cached, so the next
    // request tries again.
    GtkIconInfo *info = gtk_icon_theme_lookup_by_gicon(icon_theme_->gobj(), icon->gobj(), ICON_SIZE,
                                                       static_cast<GtkIconLookupFlags>(0));
    if (info == nullptr)
        return {};
    GError *error = nullptr;
    GdkPixbuf *pixbuf = gtk_icon_info_load_icon(info, &error);
    gtk_icon_info_free(info);
    if (pixbuf == nullptr) {
        LOG_WARNING("Unable to load icon %s: %s", key.c_str(), error != nullptr ? error->message : "");
        if (error != nullptr)
            g_error_free(error);
        return {};
    }
    // wrap() takes over the reference that the load returned, so no unref is needed here.
    Glib::RefPtr<Gdk::Pixbuf> result = Glib::wrap(pixbuf);
    icon_cache_[key] = result;
    return result;
}

void SidebarTree::load_icons(Wrapper *wrapper) {
    Glib::RefPtr<Gio::Icon> icon = wrapper->entry->get_sidebar_icon();
    // The plain icon stands in wherever an expandable entry offers no open or closed icon. A
    // SidebarGrouping has no plain icon, so one made without icons leaves all three columns empty.
    Glib::RefPtr<Gio::Icon> open = icon, closed = icon;
    if (auto *expandable = dynamic_cast<SidebarExpandableEntry *>(wrapper->entry.get())) {
        if (Glib::RefPtr<Gio::Icon> o = expandable->get_sidebar_open_icon())
            open = o;
        if (Glib::RefPtr<Gio::Icon> c = expandable->get_sidebar_closed_icon())
            closed = c;
    }
    Gtk::TreeRow row = *wrapper->row;
    row[columns().icon] = fetch_pixbuf(icon);
    row[columns().open_icon] = fetch_pixbuf(open);
    row[columns().closed_icon] = fetch_pixbuf(closed);
}

void SidebarTree::load_all_icons(const Gtk::TreeNodeChildren &rows) {
    for (const Gtk::TreeIter &row : rows) {
        // A row without a wrapper is passed over, but its children are still visited.
        if (Wrapper *wrapper = wrapper_of(row))
            load_icons(wrapper);
        load_all_icons(row->children());
    }
}

// --- entries and rows ---

bool SidebarTree::has_wrapper(const SidebarEntryPtr &entry) const {
    // A quiet test, without the warning find_wrapper() logs for an unknown entry.
    return entry != nullptr && entry_map_.count(entry.get()) != 0;
}

bool SidebarTree::is_selected(const SidebarEntryPtr &entry) const {
    Wrapper *wrapper = find_wrapper(entry);
    return wrapper != nullptr && const_cast<SidebarTree *>(this)->get_selection()->is_selected(wrapper->row);
}

bool SidebarTree::is_any_selected() const {
    return const_cast<SidebarTree *>(this)->get_selection()->count_selected_rows() != 0;
}

SidebarEntryPtr SidebarTree::get_selected_entry() const {
    Gtk::TreePath path = get_selected_path();
    if (path.empty())
        return nullptr;
    Wrapper *wrapper = wrapper_of(store_->get_iter(path));
    return wrapper != nullptr ? wrapper->entry : nullptr;
}

bool SidebarTree::expand_to_entry(const SidebarEntryPtr &entry) {
    Wrapper *wrapper = find_wrapper(entry);
    if (wrapper == nullptr)
        return false;
    // Opens the row itself as well as the rows above it.
    expand_to_path(store_->get_path(wrapper->row));
    return true;
}

void SidebarTree::expand_to_first_child(const SidebarEntryPtr &entry) {
    Wrapper *wrapper = find_wrapper(entry);
    if (wrapper == nullptr)
        return;
    Gtk::TreeIter iter = wrapper->row;
    // Follows first children down to a leaf. With root, its first child A and A's first child A1,
    // the path of A1 is expanded, which opens the root and A but none of their siblings.
    while (!iter->children().empty())
        iter = iter->children().begin();
    expand_to_path(store_->get_path(iter));
}

bool SidebarTree::scroll_to_entry(const SidebarEntryPtr &entry) {
    Wrapper *wrapper = find_wrapper(entry);
    if (wrapper == nullptr)
        return false;
    scroll_to_row(store_->get_path(wrapper->row));
    return true;
}

bool SidebarTree::place_cursor(const SidebarEntryPtr &entry, bool mute) {
    Wrapper *wrapper = find_wrapper(entry);
    if (wrapper == nullptr)
        return false;
    Gtk::TreePath path = store_->get_path(wrapper->row);
    get_selection()->select(path);
    // set_cursor() runs on_cursor_changed() before it returns, and that is where mute_ is read.
    // The flag must therefore cover just this call; left set, it would silence the user's own
    // selections.
    mute_ = mute;
    set_cursor(path);
    mute_ = false;
    return scroll_to_entry(entry);
}

void SidebarTree::toggle_branch_expansion(const Gtk::TreePath &path, bool expand_all) {
    // A row without children is never expanded and expand_row() does nothing on it, so callers
    // need not check. expand_all matters only when opening.
    if (row_expanded(path))
        collapse_row(path);
    else
        expand_row(path, expand_all);
}

// --- interaction ---

bool SidebarTree::on_selection(const Glib::RefPtr<Gtk::TreeModel> &, const Gtk::TreePath &path, bool) {
    // The answer depends on the entry alone and not on whether the row is being selected or left.
    // Header rows such as SidebarGrouping are refused.
    Wrapper *wrapper = get_wrapper_at_path(path);
    return wrapper != nullptr && dynamic_cast<SidebarSelectableEntry *>(wrapper->entry.get()) != nullptr;
}

bool SidebarTree::may_rename(const Wrapper *wrapper) const {
    return editing_disabled_ == 0 && wrapper != nullptr &&
           dynamic_cast<SidebarRenameableEntry *>(wrapper->entry.get()) != nullptr;
}

void SidebarTree::on_cursor_changed() {
    Gtk::TreePath path = get_selected_path();
    Wrapper *wrapper = path.empty() ? nullptr : get_wrapper_at_path(path);
    if (wrapper != nullptr) {
        // While editing is suspended the property keeps the false set by disable_editing();
        // enable_editing() works it out again later.
        if (editing_disabled_ == 0)
            text_cell_.property_editable() = may_rename(wrapper);
        auto selectable = std::dynamic_pointer_cast<SidebarSelectableEntry>(wrapper->entry);
        // place_cursor() sets mute_ to move the cursor without telling listeners.
        if (!mute_ && selectable != nullptr)
            entry_selected_.emit(selectable);
    }
    Gtk::TreeView::on_cursor_changed();
}

void SidebarTree::disable_editing() {
    // Suspensions are counted, so they may nest: after two calls the counter is 2, the first
    // enable_editing() brings it to 1 and changes nothing, and the second reaches 0 and restores
    // renaming.
    if (editing_disabled_++ == 0)
        text_cell_.property_editable() = false;
}

// A suspension is always lifted, also with no row selected (the window may
// place the cursor only afterwards); only "editable" waits for a selected row.
void SidebarTree::enable_editing() {
    // A surplus call is ignored; a negative counter would make may_rename() refuse and throw later
    // suspensions out of step.
    if (editing_disabled_ == 0)
        return;
    if (--editing_disabled_ != 0)
        return;
    Gtk::TreePath path = get_selected_path();
    if (!path.empty())
        text_cell_.property_editable() = may_rename(get_wrapper_at_path(path));
}

bool SidebarTree::start_rename_at_cursor() {
    Gtk::TreePath path;
    Gtk::TreeViewColumn *column = nullptr;
    get_cursor(path, column);
    if (path.empty())
        return false;
    Wrapper *wrapper = get_wrapper_at_path(path);
    if (!may_rename(wrapper))
        return false;
    // The cursor can lack a focus column, but GTK needs one to know which cell to edit.
    if (column == nullptr)
        column = &column_;
    // The row must be selected and not just hold the cursor: on_cursor_changed() judges the
    // selected row, and on_editing_done() renames the selected entry.
    get_selection()->select(path);
    // Set before set_cursor(), whose last argument starts editing at once and has no effect on a
    // cell that is not editable.
    text_cell_.property_editable() = true;
    set_cursor(path, *column, true);
    return true;
}

bool SidebarTree::rename_entry_in_place(const SidebarEntryPtr &entry) {
    // The row has to be visible before it can take the cursor and an editor. An entry without a
    // row ends the attempt here.
    if (!expand_to_entry(entry))
        return false;
    if (!place_cursor(entry, false))
        return false;
    return start_rename_at_cursor();
}

bool SidebarTree::is_keypress_interpreted(const GdkEventKey *event) {
    CHECK_OR_RETURN_VAL(event != nullptr, false);
    const char *name = gdk_keyval_name(event->keyval);
    if (name == nullptr)
        return false;
    std::string key = name;
    // These are the keys on_key_press_event() treats itself; the two lists must stay the same.
    return key == "F2" || key == "Delete" || key == "Return" || key == "KP_Enter";
}

bool SidebarTree::on_key_press_event(GdkEventKey *event) {
    CHECK_OR_RETURN_VAL(event != nullptr, false);
    const char *name = gdk_keyval_name(event->keyval);
    std::string key = name != nullptr ? name : "";
    if (key == "Return" || key == "KP_Enter") {
        // With no row selected the key is still consumed, so the tree view's own Return handling
        // never runs.
        Gtk::TreePath path = get_selected_path();
        if (!path.empty())
            toggle_branch_expansion(path, false);
        return true;
    }
    // If renaming cannot start, the key goes to the tree view's default handling.
    if (key == "F2")
        return start_rename_at_cursor() || Gtk::TreeView::on_key_press_event(event);
    if (key == "Delete") {
        // The shared pointer keeps the entry alive through destroy_source(), even if that call
        // takes its row out of the tree. With no selection the cast gives null.
        SidebarEntryPtr selected = get_selected_entry();
        if (auto *destroyable = dynamic_cast<SidebarDestroyableEntry *>(selected.get())) {
            destroyable->destroy_source();
            return true;
        }
        // Reported as unhandled without asking the base class, so the key can travel on to other
        // handlers.
        return false;
    }
    return Gtk::TreeView::on_key_press_event(event);
}

bool SidebarTree::on_button_press_event(GdkEventButton *event) {
    CHECK_OR_RETURN_VAL(event != nullptr, false);
    // The row under the pointer now, not where the event says.
    Gtk::TreePath path;
    if (event->window != nullptr) {
        int x = 0, y = 0;
        gdk_window_get_pointer(event->window, &x, &y, nullptr);
        Gtk::TreeViewColumn *column = nullptr;
        int cell_x = 0, cell_y = 0;
        // From here on an empty path means that no row is under the pointer.
        if (!get_path_at_pos(x, y, path, column, cell_x, cell_y))
            path = Gtk::TreePath();
    }

    if (event->button == 3 && event->type == GDK_BUTTON_PRESS) {
        // The default menu is for empty space only: a row whose entry offers no menu shows none.
        // In either case the press continues to the base handler, which moves the selection.
        if (!path.empty()) {
            Wrapper *wrapper = get_wrapper_at_path(path);
            auto *contextable =
                wrapper != nullptr ? dynamic_cast<SidebarContextableEntry *>(wrapper->entry.get()) : nullptr;
            if (contextable != nullptr) {
                if (Gtk::Menu *menu = contextable->get_sidebar_context_menu(event))
                    menu->popup(event->button, event->time);
            }
        } else if (default_context_menu_ != nullptr) {
            default_context_menu_->popup(event->button, event->time);
        }
    } else if (event->button == 1 && event->type == GDK_2BUTTON_PRESS && !path.empty()) {
        toggle_branch_expansion(path, false);
        // For an entry that can be renamed the double click ends here and the base handler does
        // not see it; on other rows it goes on.
        if (may_rename(get_wrapper_at_path(path))) {
            get_selection()->select(path);
            return true;
        }
    }
    return Gtk::TreeView::on_button_press_event(event);
}

// Without a button event the entry gets a right-button press made now on the
// tree's window, and the menu pops up as from the keyboard.
bool SidebarTree::on_popup_menu_key() {
    Gtk::TreePath path = get_selected_path();
    if (path.empty())
        return false;
    Wrapper *wrapper = get_wrapper_at_path(path);
    if (wrapper == nullptr)
        return false;
    scroll_to_row(path);
    auto *contextable = dynamic_cast<SidebarContextableEntry *>(wrapper->entry.get());
    // Answers true although no menu appears, so the key counts as handled once a row is selected.
    if (contextable == nullptr)
        return true;
    guint32 time = gtk_get_current_event_time();
    GdkEvent *event = gdk_event_new(GDK_BUTTON_PRESS);
    GdkWindow *window = get_bin_window() ? get_bin_window()->gobj() : nullptr;
    // gdk_event_free() drops a reference on the window, so the event needs one of its own; without
    // it the tree's window would lose a reference on each use.
    event->button.window = window != nullptr ? GDK_WINDOW(g_object_ref(window)) : nullptr;
    event->button.button = 3;
    event->button.time = time;
    event->button.send_event = TRUE;
    Gtk::Menu *menu = contextable->get_sidebar_context_menu(&event->button);
    // The event is valid only during the call above, so an entry must not keep the pointer. The
    // popup uses the saved time.
    gdk_event_free(event);
    if (menu != nullptr)
        menu->popup(0, time);
    return true;
}

void SidebarTree::on_editing_started(Gtk::CellEditable *editable, const Glib::ustring &) {
    auto *entry = dynamic_cast<Gtk::Entry *>(editable);
    if (entry == nullptr)
        return;
    // Drops slots left from an earlier editor, so that one edit cannot be committed twice.
    stop_following_editor();
    text_entry_ = entry;
    editor_connections_.push_back(
        entry->signal_editing_done().connect(sigc::mem_fun(*this, &SidebarTree::on_editing_done)));
    editor_connections_.push_back(
        entry->signal_focus_out_event().connect(sigc::mem_fun(*this, &SidebarTree::on_editor_focus_out), false));
    // The editable flag also marks an edit that is still open: on_editor_focus_out() commits only
    // while it is set.
    entry->set_editable(true);
}

void SidebarTree::stop_following_editor() {
    for (sigc::connection &c : editor_connections_)
        c.disconnect();
    editor_connections_.clear();
}

void SidebarTree::on_editing_canceled() {
    // Closes the edit without a rename. With the flag off and text_entry_ null, a later focus-out
    // or editing-done call finds nothing to commit.
    if (text_entry_ != nullptr)
        text_entry_->set_editable(false);
    stop_following_editor();
    text_entry_ = nullptr;
}

void SidebarTree::on_editing_done() {
    if (text_entry_ == nullptr)
        return;
    Gtk::Entry *editor = text_entry_;
    // The edit is closed and the text copied before rename() runs, since rename() can set off
    // signals or a focus change. A second call would then return at the null check above.
    editor->set_editable(false);
    std::string text = editor->get_text();
    stop_following_editor();
    text_entry_ = nullptr;
    SidebarEntryPtr selected = get_selected_entry();
    // The text is handed over as typed, even if empty or unchanged; the entry decides what to do
    // with it.
    if (auto *renameable = dynamic_cast<SidebarRenameableEntry *>(selected.get()))
        renameable->rename(text);
}

bool SidebarTree::on_editor_focus_out(GdkEventFocus *) {
    // Losing the focus commits the text just as finishing the edit does. Returning false lets the
    // editor's own focus handling run as well.
    if (text_entry_ != nullptr && text_entry_->get_editable())
        on_editing_done();
    return false;
}

// --- drag and drop ---

// gtkmm's twin of this call keeps a copy of the path it was given.
static bool dest_row_at(GtkTreeView *view, int x, int y, Gtk::TreePath &path, Gtk::TreeViewDropPosition &pos) {
    GtkTreePath *cpath = nullptr;
    GtkTreeViewDropPosition cpos = GTK_TREE_VIEW_DROP_BEFORE;
    gboolean found = gtk_tree_view_get_dest_row_at_pos(view, x, y, &cpath, &cpos);
    // The false hands the path over instead of copying it, so Gtk::TreePath frees it.
    path = cpath != nullptr ? Gtk::TreePath(cpath, false) : Gtk::TreePath();
    pos = static_cast<Gtk::TreeViewDropPosition>(cpos);
    return found && cpath != nullptr;
}

bool SidebarTree::on_drag_motion(const Glib::RefPtr<Gdk::DragContext> &context, int x, int y, guint time) {
    Gtk::TreeView::on_drag_motion(context, x, y, time);
    Gtk::TreePath path;
    Gtk::TreeViewDropPosition pos = Gtk::TREE_VIEW_DROP_BEFORE;
    bool has_row = dest_row_at(gobj(), x, y, path, pos);
    if (has_row) {
        // A drop is meant for the entry and not for a gap between rows, so before and after become
        // their "into" forms and GTK highlights the row itself.
        if (pos == Gtk::TREE_VIEW_DROP_BEFORE)
            pos = Gtk::TREE_VIEW_DROP_INTO_OR_BEFORE;
        else if (pos == Gtk::TREE_VIEW_DROP_AFTER)
            pos = Gtk::TREE_VIEW_DROP_INTO_OR_AFTER;
        set_drag_dest_row(path, pos);
    }
    context->drag_status(context->get_suggested_action(), time);
    // GTK refuses the drop where this answers false. Files from another program
    // go to the external-drop handler wherever they land, with no entry over
    // empty space, so only internal drags are refused there.
    return has_row || gtk_drag_get_source_widget(context->gobj()) == nullptr;
}

void SidebarTree::on_drag_data_received(const Glib::RefPtr<Gdk::DragContext> &context, int x, int y,
                                        const Gtk::SelectionData &selection_data, guint info, guint time) {
    CHECK_OR_RETURN(selection_data.gobj() != nullptr);
    Gtk::TreePath path;
    Gtk::TreeViewDropPosition pos = Gtk::TREE_VIEW_DROP_BEFORE;
    // Stays null over empty space; the external handler then gets no entry, and an internal drop
    // finds no target.
    SidebarEntryPtr entry;
    if (dest_row_at(gobj(), x, y, path, pos)) {
        if (Wrapper *wrapper = get_wrapper_at_path(path))
            entry = wrapper->entry;
    }

    // No source widget means that the drag began in another program. This path returns before
    // drag_finish(), and the handler is given the context and time which that call takes.
    if (gtk_drag_get_source_widget(context->gobj()) == nullptr) {
        if (drop_handler_)
            drop_handler_(context, entry, selection_data, info, time);
        return;
    }

    bool success = false;
    if (auto *target = dynamic_cast<SidebarInternalDropTargetEntry *>(entry.get())) {
        const guchar *data = selection_data.get_data();
        int length = selection_data.get_length();
        // Missing data, data that cannot be decoded and an empty list all leave success false, so
        // the target entry is never called without media.
        std::optional<std::vector<std::shared_ptr<MediaSource>>> media =
            data != nullptr && length > 0 ? unserialize_media_sources(data, static_cast<size_t>(length)) : std::nullopt;
        if (media && !media->empty())
            success = target->internal_drop_received(*media);
    }
    // An internal drop is finished on every path, also without a target, so the source learns the
    // outcome. The second argument tells it not to delete its data.
    context->drag_finish(success, false, time);
}
