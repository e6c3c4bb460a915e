// The model of one sidebar section: a sorted tree of entries under one root
// entry, kept in order by comparators its owner supplies, announcing every
// structural change through its signals. It knows no widgets.
#pragma once

#include <sigc++/sigc++.h>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "sidebar/Entry.h"

enum class SidebarBranchOptions {
    NONE = 0,
    HIDE_IF_EMPTY = 1 << 0,
    AUTO_OPEN_ON_NEW_CHILD = 1 << 1,
    STARTUP_EXPAND_TO_FIRST_CHILD = 1 << 2,
};

inline SidebarBranchOptions operator|(SidebarBranchOptions a, SidebarBranchOptions b) {
    return static_cast<SidebarBranchOptions>(static_cast<int>(a) | static_cast<int>(b));
}
inline SidebarBranchOptions operator&(SidebarBranchOptions a, SidebarBranchOptions b) {
    return static_cast<SidebarBranchOptions>(static_cast<int>(a) & static_cast<int>(b));
}

namespace SidebarBranchOptionsOps {
bool is_hide_if_empty(SidebarBranchOptions options);
bool is_auto_open_on_new_child(SidebarBranchOptions options);
bool is_startup_expand_to_first_child(SidebarBranchOptions options);
} // namespace SidebarBranchOptionsOps

// Negative, zero or positive, as a before b, equal, after. Distinct siblings
// must never compare equal.
using SidebarComparator = int (*)(const SidebarEntryPtr &a, const SidebarEntryPtr &b);

class SidebarBranch : public std::enable_shared_from_this<SidebarBranch> {
public:
    static std::shared_ptr<SidebarBranch> create(const SidebarEntryPtr &root, SidebarBranchOptions options,
                                                 SidebarComparator default_comparator,
                                                 SidebarComparator root_comparator = nullptr);
    virtual ~SidebarBranch();
    SidebarBranch(const SidebarBranch &) = delete;
    SidebarBranch &operator=(const SidebarBranch &) = delete;

    SidebarEntryPtr get_root() const;
    bool get_show_branch() const { return shown_; }
    bool is_auto_open_on_new_child() const;
    bool is_startup_expand_to_first_child() const;
    bool has_entry(const SidebarEntryPtr &entry) const;
    // Null for the root.
    SidebarEntryPtr get_parent(const SidebarEntryPtr &entry) const;
    int get_child_count(const SidebarEntryPtr &parent) const;
    // In sort order; none (not an empty list) when the parent has no children.
    std::optional<std::vector<SidebarEntryPtr>> get_children(const SidebarEntryPtr &parent) const;
    SidebarEntryPtr find_first_child(const SidebarEntryPtr &parent,
                                     const std::function<bool(const SidebarEntryPtr &)> &predicate) const;
    SidebarEntryPtr get_previous_sibling(const SidebarEntryPtr &entry) const;
    SidebarEntryPtr get_next_sibling(const SidebarEntryPtr &entry) const;

    void set_show_branch(bool shown);
    void graft(const SidebarEntryPtr &parent, const SidebarEntryPtr &entry, SidebarComparator comparator = nullptr);
    void prune(const SidebarEntryPtr &entry);
    void reparent(const SidebarEntryPtr &new_parent, const SidebarEntryPtr &entry);
    void reorder(const SidebarEntryPtr &entry);
    void reorder_all();
    void reorder_children(const SidebarEntryPtr &entry, bool recursive);
    void change_all_comparators(SidebarComparator comparator);
    void change_comparator(const SidebarEntryPtr &entry, bool recursive, SidebarComparator comparator);

    sigc::signal<void(const SidebarEntryPtr &)> &signal_entry_added() { return entry_added_; }
    sigc::signal<void(const SidebarEntryPtr &)> &signal_entry_removed() { return entry_removed_; }
    sigc::signal<void(const SidebarEntryPtr &)> &signal_entry_moved() { return entry_moved_; }
    sigc::signal<void(const SidebarEntryPtr &, const SidebarEntryPtr &)> &signal_entry_reparented() {
        return entry_reparented_;
    }
    sigc::signal<void(const SidebarEntryPtr &)> &signal_children_reordered() { return children_reordered_; }
    sigc::signal<void(bool)> &signal_show_branch() { return show_branch_; }

protected:
    SidebarBranch(const SidebarEntryPtr &root, SidebarBranchOptions options, SidebarComparator default_comparator,
                  SidebarComparator root_comparator);
    // The hide-if-empty option takes effect here, after the object exists.
    void apply_options();

private:
    struct Node;
    Node *node_of(const SidebarEntryPtr &entry) const;
    void prune_children(Node *node);
    void resort_children(Node *node, bool recursive);
    void change_node_comparator(Node *node, bool recursive, SidebarComparator comparator);

    std::unique_ptr<Node> root_;
    SidebarBranchOptions options_;
    bool shown_ = true;
    SidebarComparator default_comparator_;
    std::unordered_map<SidebarEntry *, Node *> map_;

    sigc::signal<void(const SidebarEntryPtr &)> entry_added_;
    sigc::signal<void(const SidebarEntryPtr &)> entry_removed_;
    sigc::signal<void(const SidebarEntryPtr &)> entry_moved_;
    sigc::signal<void(const SidebarEntryPtr &, const SidebarEntryPtr &)> entry_reparented_;
    sigc::signal<void(const SidebarEntryPtr &)> children_reordered_;
    sigc::signal<void(bool)> show_branch_;
};

using SidebarBranchPtr = std::shared_ptr<SidebarBranch>;

// A branch that never has entries below its root.
class SidebarRootOnlyBranch : public SidebarBranch {
public:
    static std::shared_ptr<SidebarRootOnlyBranch> create(const SidebarEntryPtr &root);
    // 0 for the same entry, -1 for any two different ones.
    static int null_comparator(const SidebarEntryPtr &a, const SidebarEntryPtr &b);

protected:
    explicit SidebarRootOnlyBranch(const SidebarEntryPtr &root);
};
