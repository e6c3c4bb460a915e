#include "sidebar/Branch.h"

#include <algorithm>

#include "Debug.h"

namespace SidebarBranchOptionsOps {
bool is_hide_if_empty(SidebarBranchOptions options) {
    return (options & SidebarBranchOptions::HIDE_IF_EMPTY) != SidebarBranchOptions::NONE;
}
bool is_auto_open_on_new_child(SidebarBranchOptions options) {
    return (options & SidebarBranchOptions::AUTO_OPEN_ON_NEW_CHILD) != SidebarBranchOptions::NONE;
}
bool is_startup_expand_to_first_child(SidebarBranchOptions options) {
    return (options & SidebarBranchOptions::STARTUP_EXPAND_TO_FIRST_CHILD) != SidebarBranchOptions::NONE;
}
} // namespace SidebarBranchOptionsOps

// One entry's place in the tree. A node owns its children, kept sorted by its
// own comparator; it never orders itself among its siblings.
struct SidebarBranch::Node {
    SidebarEntryPtr entry;
    Node *parent = nullptr;
    SidebarComparator comparator;
    std::vector<std::unique_ptr<Node>> children;

    Node(SidebarEntryPtr e, Node *p, SidebarComparator c) : entry(std::move(e)), parent(p), comparator(c) {}

    // Identical nodes are equal without asking the comparator.
    int compare(const Node *a, const Node *b) const {
        if (a == b)
            return 0;
        ORV_ASSERT_TEXT(a->parent == b->parent, "anode->parent == bnode->parent");
        return comparator(a->entry, b->entry);
    }

    void add_child(std::unique_ptr<Node> child) {
        child->parent = this;
        auto pos =
            std::lower_bound(children.begin(), children.end(), child.get(),
                             [this](const std::unique_ptr<Node> &a, const Node *b) { return compare(a.get(), b) < 0; });
        ORV_ASSERT_TEXT(pos == children.end() || compare(pos->get(), child.get()) != 0, "added");
        children.insert(pos, std::move(child));
    }

    // By identity: the value the comparator reads may have changed since the
    // child was sorted in.
    std::unique_ptr<Node> remove_child(Node *child) {
        ORV_ASSERT_TEXT(!children.empty(), "children != null");
        auto it = std::find_if(children.begin(), children.end(),
                               [child](const std::unique_ptr<Node> &n) { return n.get() == child; });
        ORV_ASSERT_TEXT(it != children.end(), "found");
        std::unique_ptr<Node> removed = std::move(*it);
        children.erase(it);
        removed->parent = nullptr;
        return removed;
    }

    int index_of(const Node *child) const {
        for (size_t i = 0; i < children.size(); i++)
            if (children[i].get() == child)
                return static_cast<int>(i);
        return -1;
    }

    void resort() {
        std::stable_sort(children.begin(), children.end(),
                         [this](const std::unique_ptr<Node> &a, const std::unique_ptr<Node> &b) {
                             return compare(a.get(), b.get()) < 0;
                         });
        for (size_t i = 1; i < children.size(); i++)
            ORV_ASSERT_TEXT(compare(children[i - 1].get(), children[i].get()) != 0, "added");
    }
};

std::shared_ptr<SidebarBranch> SidebarBranch::create(const SidebarEntryPtr &root, SidebarBranchOptions options,
                                                     SidebarComparator default_comparator,
                                                     SidebarComparator root_comparator) {
    std::shared_ptr<SidebarBranch> branch(new SidebarBranch(root, options, default_comparator, root_comparator));
    branch->apply_options();
    return branch;
}

SidebarBranch::SidebarBranch(const SidebarEntryPtr &root, SidebarBranchOptions options,
                             SidebarComparator default_comparator, SidebarComparator root_comparator)
    : root_(std::make_unique<Node>(root, nullptr, root_comparator ? root_comparator : default_comparator)),
      options_(options), default_comparator_(default_comparator) {
    map_[root.get()] = root_.get();
}

SidebarBranch::~SidebarBranch() = default;

void SidebarBranch::apply_options() {
    if (SidebarBranchOptionsOps::is_hide_if_empty(options_))
        set_show_branch(false);
}

SidebarBranch::Node *SidebarBranch::node_of(const SidebarEntryPtr &entry) const {
    auto it = map_.find(entry.get());
    return it != map_.end() ? it->second : nullptr;
}

SidebarEntryPtr SidebarBranch::get_root() const {
    return root_->entry;
}

bool SidebarBranch::is_auto_open_on_new_child() const {
    return SidebarBranchOptionsOps::is_auto_open_on_new_child(options_);
}

bool SidebarBranch::is_startup_expand_to_first_child() const {
    return SidebarBranchOptionsOps::is_startup_expand_to_first_child(options_);
}

bool SidebarBranch::has_entry(const SidebarEntryPtr &entry) const {
    return entry != nullptr && (entry == root_->entry || map_.count(entry.get()) != 0);
}

SidebarEntryPtr SidebarBranch::get_parent(const SidebarEntryPtr &entry) const {
    if (entry == root_->entry)
        return nullptr;
    Node *entry_node = node_of(entry);
    ORV_ASSERT_TEXT(entry_node != nullptr, "entry_node != null");
    ORV_ASSERT_TEXT(entry_node->parent != nullptr, "entry_node.parent != null");
    return entry_node->parent->entry;
}

int SidebarBranch::get_child_count(const SidebarEntryPtr &parent) const {
    Node *parent_node = node_of(parent);
    ORV_ASSERT_TEXT(parent_node != nullptr, "parent_node != null");
    return static_cast<int>(parent_node->children.size());
}

std::optional<std::vector<SidebarEntryPtr>> SidebarBranch::get_children(const SidebarEntryPtr &parent) const {
    Node *parent_node = node_of(parent);
    ORV_ASSERT_TEXT(parent_node != nullptr, "map.has_key(parent)");
    if (parent_node->children.empty())
        return std::nullopt;
    std::vector<SidebarEntryPtr> children;
    children.reserve(parent_node->children.size());
    for (const auto &child : parent_node->children)
        children.push_back(child->entry);
    return children;
}

SidebarEntryPtr SidebarBranch::find_first_child(const SidebarEntryPtr &parent,
                                                const std::function<bool(const SidebarEntryPtr &)> &predicate) const {
    Node *parent_node = node_of(parent);
    ORV_ASSERT_TEXT(parent_node != nullptr, "parent_node != null");
    for (const auto &child : parent_node->children)
        if (predicate(child->entry))
            return child->entry;
    return nullptr;
}

SidebarEntryPtr SidebarBranch::get_previous_sibling(const SidebarEntryPtr &entry) const {
    if (entry == root_->entry)
        return nullptr;
    Node *entry_node = node_of(entry);
    ORV_ASSERT_TEXT(entry_node != nullptr, "entry_node != null");
    ORV_ASSERT_TEXT(entry_node->parent != nullptr, "entry_node.parent != null");
    ORV_ASSERT_TEXT(!entry_node->parent->children.empty(), "entry_node.parent.children != null");
    int index = entry_node->parent->index_of(entry_node);
    return index > 0 ? entry_node->parent->children[index - 1]->entry : nullptr;
}

SidebarEntryPtr SidebarBranch::get_next_sibling(const SidebarEntryPtr &entry) const {
    if (entry == root_->entry)
        return nullptr;
    Node *entry_node = node_of(entry);
    ORV_ASSERT_TEXT(entry_node != nullptr, "entry_node != null");
    ORV_ASSERT_TEXT(entry_node->parent != nullptr, "entry_node.parent != null");
    const auto &siblings = entry_node->parent->children;
    ORV_ASSERT_TEXT(!siblings.empty(), "entry_node.parent.children != null");
    int index = entry_node->parent->index_of(entry_node);
    return index >= 0 && index + 1 < static_cast<int>(siblings.size()) ? siblings[index + 1]->entry : nullptr;
}

void SidebarBranch::set_show_branch(bool shown) {
    if (shown_ == shown)
        return;
    shown_ = shown;
    show_branch_.emit(shown);
}

void SidebarBranch::graft(const SidebarEntryPtr &parent, const SidebarEntryPtr &entry, SidebarComparator comparator) {
    Node *parent_node = node_of(parent);
    ORV_ASSERT_TEXT(parent_node != nullptr, "map.has_key(parent)");
    ORV_ASSERT_TEXT(entry != nullptr && node_of(entry) == nullptr, "!map.has_key(entry)");

    if (SidebarBranchOptionsOps::is_hide_if_empty(options_))
        set_show_branch(true);

    auto node = std::make_unique<Node>(entry, parent_node, comparator ? comparator : default_comparator_);
    Node *raw = node.get();
    parent_node->add_child(std::move(node));
    map_[entry.get()] = raw;

    entry_added_.emit(entry);
}

// Deepest first: each child's own children go before the child.
void SidebarBranch::prune_children(Node *node) {
    if (node->children.empty())
        return;
    for (const auto &child : node->children)
        prune_children(child.get());
    std::vector<std::unique_ptr<Node>> detached = std::move(node->children);
    node->children.clear();
    for (auto &child : detached) {
        child->parent = nullptr;
        map_.erase(child->entry.get());
        entry_removed_.emit(child->entry);
    }
}

void SidebarBranch::prune(const SidebarEntryPtr &entry) {
    ORV_ASSERT_TEXT(entry != root_->entry, "entry != root.entry");
    Node *entry_node = node_of(entry);
    ORV_ASSERT_TEXT(entry_node != nullptr, "map.has_key(entry)");
    ORV_ASSERT_TEXT(entry_node->parent != nullptr, "entry_node.parent != null");

    prune_children(entry_node);

    // Held until the signal has gone out, so that listeners still see the entry.
    std::unique_ptr<Node> removed = entry_node->parent->remove_child(entry_node);
    ORV_ASSERT_TEXT(map_.erase(entry.get()) == 1, "removed");
    SidebarEntryPtr keep = entry;
    entry_removed_.emit(keep);

    if (SidebarBranchOptionsOps::is_hide_if_empty(options_) && root_->children.empty())
        set_show_branch(false);
}

void SidebarBranch::reparent(const SidebarEntryPtr &new_parent, const SidebarEntryPtr &entry) {
    ORV_ASSERT_TEXT(entry != root_->entry, "entry != root.entry");
    Node *entry_node = node_of(entry);
    ORV_ASSERT_TEXT(entry_node != nullptr, "map.has_key(entry)");
    Node *new_parent_node = node_of(new_parent);
    ORV_ASSERT_TEXT(new_parent_node != nullptr, "map.has_key(new_parent)");
    ORV_ASSERT_TEXT(entry_node->parent != nullptr, "entry_node.parent != null");

    SidebarEntryPtr old_parent = entry_node->parent->entry;
    std::unique_ptr<Node> moved = entry_node->parent->remove_child(entry_node);
    new_parent_node->add_child(std::move(moved));

    entry_reparented_.emit(entry, old_parent);
}

void SidebarBranch::reorder(const SidebarEntryPtr &entry) {
    ORV_ASSERT_TEXT(entry != root_->entry, "entry != root.entry");
    Node *entry_node = node_of(entry);
    ORV_ASSERT_TEXT(entry_node != nullptr, "entry_node != null");
    ORV_ASSERT_TEXT(entry_node->parent != nullptr, "entry_node.parent != null");
    Node *parent = entry_node->parent;
    ORV_ASSERT_TEXT(!parent->children.empty(), "children != null");

    int old_index = parent->index_of(entry_node);
    ORV_ASSERT_TEXT(old_index >= 0, "old_index >= 0");
    parent->resort();
    int new_index = parent->index_of(entry_node);
    ORV_ASSERT_TEXT(new_index >= 0, "new_index >= 0");
    if (old_index != new_index)
        entry_moved_.emit(entry);
}

// The node's own signal comes after those of its descendants.
void SidebarBranch::resort_children(Node *node, bool recursive) {
    if (node->children.empty())
        return;
    node->resort();
    if (recursive) {
        for (const auto &child : node->children)
            resort_children(child.get(), true);
    }
    children_reordered_.emit(node->entry);
}

void SidebarBranch::reorder_all() {
    resort_children(root_.get(), true);
}

void SidebarBranch::reorder_children(const SidebarEntryPtr &entry, bool recursive) {
    Node *entry_node = node_of(entry);
    ORV_ASSERT_TEXT(entry_node != nullptr, "entry_node != null");
    resort_children(entry_node, recursive);
}

// Parent first: a node is re-sorted before its children get the comparator.
void SidebarBranch::change_node_comparator(Node *node, bool recursive, SidebarComparator comparator) {
    node->comparator = comparator;
    resort_children(node, false);
    if (recursive) {
        for (const auto &child : node->children)
            change_node_comparator(child.get(), true, comparator);
    }
}

void SidebarBranch::change_all_comparators(SidebarComparator comparator) {
    change_node_comparator(root_.get(), true, comparator);
}

void SidebarBranch::change_comparator(const SidebarEntryPtr &entry, bool recursive, SidebarComparator comparator) {
    Node *entry_node = node_of(entry);
    ORV_ASSERT_TEXT(entry_node != nullptr, "entry_node != null");
    change_node_comparator(entry_node, recursive, comparator);
}

std::shared_ptr<SidebarRootOnlyBranch> SidebarRootOnlyBranch::create(const SidebarEntryPtr &root) {
    std::shared_ptr<SidebarRootOnlyBranch> branch(new SidebarRootOnlyBranch(root));
    branch->apply_options();
    return branch;
}

SidebarRootOnlyBranch::SidebarRootOnlyBranch(const SidebarEntryPtr &root)
    : SidebarBranch(root, SidebarBranchOptions::NONE, &SidebarRootOnlyBranch::null_comparator, nullptr) {}

int SidebarRootOnlyBranch::null_comparator(const SidebarEntryPtr &a, const SidebarEntryPtr &b) {
    return a == b ? 0 : -1;
}
