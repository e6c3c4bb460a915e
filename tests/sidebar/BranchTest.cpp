/*
 * Builds small trees of named entries in a sidebar branch, without any widget, and checks which
 * signals each change emits and in what order. A recorder turns every signal into one string, so a
 * single vector comparison covers order, arguments and missing or extra signals. Grafting emits
 * signals too, so each case attaches the recorder at the point from which signals should count.
 * The other two tests query entries that have no parent, sibling or child, and check that broken
 * preconditions end the process.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SidebarTestEntries.h"
#include "sidebar/Branch.h"
#include "support/TestSupport.h"

using namespace sidebartest;

namespace {

// Every branch signal as "signal(entry)" in emission order.
struct Recorder {
    std::vector<std::string> events;
    // The slots capture this, so the recorder must stay at its address for as long as the branch
    // can emit.
    void attach(SidebarBranch &branch) {
        branch.signal_entry_added().connect([this](const SidebarEntryPtr &e) { add("entry-added", e); });
        branch.signal_entry_removed().connect([this](const SidebarEntryPtr &e) { add("entry-removed", e); });
        branch.signal_entry_moved().connect([this](const SidebarEntryPtr &e) { add("entry-moved", e); });
        // Carries the old parent as well, so it does not go through add.
        branch.signal_entry_reparented().connect([this](const SidebarEntryPtr &e, const SidebarEntryPtr &old) {
            events.push_back("entry-reparented(" + e->to_string() + "," + old->to_string() + ")");
        });
        branch.signal_children_reordered().connect([this](const SidebarEntryPtr &e) { add("children-reordered", e); });
        branch.signal_show_branch().connect(
            [this](bool shown) { events.push_back(std::string("show-branch(") + (shown ? "true" : "false") + ")"); });
    }
    void add(const char *what, const SidebarEntryPtr &e) {
        events.push_back(std::string(what) + "(" + e->to_string() + ")");
    }
};

// root > a (> a1 > a11, a2), b; keys give the order.
struct Fixture {
    // Keys matter only among siblings: a (1) stands before b (2) and a1 (1) before a2 (2), while
    // a, a1 and a11 share key 1 under different parents.
    std::shared_ptr<PlainEntry> root = entry("root"), a = entry("a", 1), b = entry("b", 2), a1 = entry("a1", 1),
                                a2 = entry("a2", 2), a11 = entry("a11", 1);
    SidebarBranchPtr branch;
    explicit Fixture(SidebarBranchOptions options = SidebarBranchOptions::NONE) {
        branch = SidebarBranch::create(root, options, by_key);
        // Parents are grafted before their children, because a graft needs its parent in the
        // branch already. A recorder attached after construction sees none of these five grafts.
        branch->graft(root, a);
        branch->graft(root, b);
        branch->graft(a, a1);
        branch->graft(a, a2);
        branch->graft(a1, a11);
    }
};

// Each run builds its own branch, and expected is the complete list from the moment it attaches
// the recorder.
struct SequenceCase {
    const char *name;
    std::function<void(Recorder &)> run;
    std::vector<std::string> expected;
};

} // namespace

TEST(SidebarBranch, SignalSequences) {
    const std::vector<SequenceCase> cases = {
        {"hide-if-empty graft shows first",
         [](Recorder &r) {
             auto root = entry("root");
             auto branch = SidebarBranch::create(root, SidebarBranchOptions::HIDE_IF_EMPTY, by_key);
             EXPECT_FALSE(branch->get_show_branch());
             r.attach(*branch);
             branch->graft(root, entry("x"));
             // The graft has already shown the branch, so this repeats the current value and must
             // add no second show-branch(true).
             branch->set_show_branch(true);
         },
         {"show-branch(true)", "entry-added(x)"}},
        {"prune deepest first, then the last child hides",
         [](Recorder &r) {
             Fixture f(SidebarBranchOptions::HIDE_IF_EMPTY);
             r.attach(*f.branch);
             f.branch->prune(f.a11);
             // With a11 gone, a1 and a2 are left below a, so this one call reports a1, a2 and then
             // a itself.
             f.branch->prune(f.a);
             f.branch->prune(f.b);
             EXPECT_FALSE(f.branch->has_entry(f.a1));
             EXPECT_FALSE(f.branch->has_entry(f.a11));
             // a1 left the branch together with a, but the fixture still holds the object, so it
             // can be grafted again and shows the emptied branch.
             f.branch->graft(f.root, f.a1);
         },
         {"entry-removed(a11)", "entry-removed(a1)", "entry-removed(a2)", "entry-removed(a)", "entry-removed(b)",
          "show-branch(false)", "show-branch(true)", "entry-added(a1)"}},
        {"reorder moves only on a real move",
         [](Recorder &r) {
             Fixture f;
             r.attach(*f.branch);
             // With key 1, a already stands before b (2), so nothing is emitted. Key 3 puts it
             // behind b, but it moves only at the second reorder.
             f.branch->reorder(f.a);
             f.a->set_key(3);
             f.branch->reorder(f.a);
             EXPECT_EQ(f.branch->get_previous_sibling(f.a), f.b);
             EXPECT_EQ(f.branch->get_next_sibling(f.a), nullptr);
         },
         {"entry-moved(a)"}},
        {"reorder_all deepest first",
         [](Recorder &r) {
             Fixture f;
             r.attach(*f.branch);
             // No key has changed, yet every entry with children is reported; a2, a11 and b have
             // none and stay silent.
             f.branch->reorder_all();
         },
         {"children-reordered(a1)", "children-reordered(a)", "children-reordered(root)"}},
        {"change_all_comparators parent first, reversing every level",
         [](Recorder &r) {
             Fixture f;
             r.attach(*f.branch);
             f.branch->change_all_comparators(by_key_reversed);
             EXPECT_EQ(f.branch->get_children(f.root)->front(), f.b);
             EXPECT_EQ(f.branch->get_children(f.a)->front(), f.a2);
             // A later graft gets the default comparator for its own children.
             auto x = entry("x", 5);
             f.branch->graft(f.b, x);
             // x2 goes in before x1, so x1 at the front proves the ascending order; the reversed
             // comparator would leave x2 there.
             f.branch->graft(x, entry("x2", 2));
             f.branch->graft(x, entry("x1", 1));
             EXPECT_EQ(f.branch->get_children(x)->front()->to_string(), "x1");
         },
         {"children-reordered(root)", "children-reordered(a)", "children-reordered(a1)", "entry-added(x)",
          "entry-added(x2)", "entry-added(x1)"}},
        {"reparent keeps the subtree",
         [](Recorder &r) {
             Fixture f;
             r.attach(*f.branch);
             // The new parent is the first argument. Only a1 is reported, a11 travels along
             // silently, and a keeps a2, hence the count of 1.
             f.branch->reparent(f.b, f.a1);
             EXPECT_EQ(f.branch->get_parent(f.a1), f.b);
             EXPECT_EQ(f.branch->get_parent(f.a11), f.a1);
             EXPECT_EQ(f.branch->get_child_count(f.a), 1);
         },
         {"entry-reparented(a1,a)"}},
        {"set_show_branch with the current value emits nothing",
         [](Recorder &r) {
             Fixture f;
             r.attach(*f.branch);
             // The branch starts shown, so of these three calls only the first false is a change.
             f.branch->set_show_branch(true);
             f.branch->set_show_branch(false);
             f.branch->set_show_branch(false);
         },
         {"show-branch(false)"}},
        {"pruning a grandchild never hides while the root keeps a child",
         [](Recorder &r) {
             Fixture f(SidebarBranchOptions::HIDE_IF_EMPTY);
             r.attach(*f.branch);
             f.branch->prune(f.a2);
         },
         {"entry-removed(a2)"}},
    };
    for (const SequenceCase &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        c.run(r);
        EXPECT_EQ(r.events, c.expected);
    }
}

TEST(SidebarBranch, QueriesAtTheEdges) {
    Fixture f;
    EXPECT_EQ(f.branch->get_parent(f.root), nullptr);
    // A childless entry yields no list at all, not an empty one.
    EXPECT_FALSE(f.branch->get_children(f.b).has_value());
    EXPECT_EQ(f.branch->get_child_count(f.b), 0);
    EXPECT_EQ(f.branch->get_previous_sibling(f.a), nullptr);
    EXPECT_EQ(f.branch->get_next_sibling(f.b), nullptr);
    EXPECT_EQ(f.branch->get_next_sibling(f.root), nullptr);
    EXPECT_EQ(f.branch->get_previous_sibling(f.root), nullptr);
    // a1 comes first and is refused, so the search has to go on to the second child.
    EXPECT_EQ(f.branch->find_first_child(f.a, [](const SidebarEntryPtr &e) { return e->to_string() == "a2"; }), f.a2);
    EXPECT_EQ(f.branch->find_first_child(f.b, [](const SidebarEntryPtr &) { return true; }), nullptr);

    auto only = SidebarRootOnlyBranch::create(f.root);
    EXPECT_TRUE(only->has_entry(f.root));
    // Membership belongs to the branch, not to the entry: a is below this root in the fixture's
    // branch, but not here.
    EXPECT_FALSE(only->has_entry(f.a));
    EXPECT_FALSE(only->get_children(f.root).has_value());
    EXPECT_EQ(SidebarRootOnlyBranch::null_comparator(f.a, f.a), 0);
    EXPECT_EQ(SidebarRootOnlyBranch::null_comparator(f.a, f.b), -1);
}

// Each statement runs in a child process, so its abort does not end the suite. The second argument
// is a regular expression matched against the child's stderr, hence the escaped parentheses.
TEST(SidebarBranchDeathTest, BrokenInvariantsEndTheProgram) {
    // x and y both have key 1, so key_only returns 0, and siblings must never compare equal.
    EXPECT_DEATH(
        {
            auto root = entry("root");
            auto branch = SidebarBranch::create(root, SidebarBranchOptions::NONE, key_only);
            branch->graft(root, entry("x", 1));
            branch->graft(root, entry("y", 1));
        },
        "added");
    EXPECT_DEATH(
        {
            Fixture f;
            f.branch->graft(f.root, f.a);
        },
        "!map.has_key\\(entry\\)");
    EXPECT_DEATH(
        {
            Fixture f;
            f.branch->prune(f.root);
        },
        "entry != root.entry");
    EXPECT_DEATH(
        {
            Fixture f;
            f.branch->graft(entry("stranger"), entry("x"));
        },
        "map.has_key\\(parent\\)");
}
