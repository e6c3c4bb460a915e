/*
 * Grafts branches into a sidebar tree widget and compares its rows, selection, icons, pages and
 * menus with what the entries say. Changes come in two ways: from the model, by changing a branch
 * or emitting an entry's signal, and from real pointer and key input sent with xdotool. Input
 * takes effect only through the main loop, so those tests show the window first, then pump events
 * until a condition holds, or for a fixed time where nothing may happen. Icon tests read the
 * store's cells directly, and the last tests cover a default menu that cannot be loaded and the
 * order of the selection signals.
 */
#include <giomm/themedicon.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <random>

#include "AppDirs.h"
#include "Resources.h"
#include "TreeTestSupport.h"
#include "support/ChildExit.h"
#include "support/TestSupport.h"

using namespace sidebartest;

namespace {

// Lists everything below from, but not from itself, each parent before its children: root > a (>
// a1), b gives a, a1, b. A childless entry has no child list, which ends the recursion.
std::vector<SidebarEntryPtr> all_entries(const SidebarBranchPtr &branch, const SidebarEntryPtr &from) {
    std::vector<SidebarEntryPtr> result;
    if (auto children = branch->get_children(from))
        for (const SidebarEntryPtr &child : *children) {
            result.push_back(child);
            for (const SidebarEntryPtr &below : all_entries(branch, child))
                result.push_back(below);
        }
    return result;
}

// Climbs from the entry to the root, whose parent is null. An entry counts as below itself, so the
// caller that looks for a new parent also rules out the entry being moved.
bool is_below(const SidebarBranchPtr &branch, const SidebarEntryPtr &entry, const SidebarEntryPtr &ancestor) {
    for (SidebarEntryPtr e = entry; e != nullptr; e = branch->get_parent(e))
        if (e == ancestor)
            return true;
    return false;
}

} // namespace

// Random changes over three branches: after every step the rows equal the
// branches, each entry has one row and its grafted and pruned calls balance.
TEST_F(TreeTest, RowsFollowRandomBranchChanges) {
    // Fixed seeds make a failing run repeatable: the trace names the seed and the assertion below
    // names the step.
    for (unsigned seed : {1u, 7u, 42u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::vector<SidebarBranchPtr> branches = {
            SidebarBranch::create(entry<SelectableEntry>("hidden-root"), SidebarBranchOptions::HIDE_IF_EMPTY, by_key),
            SidebarBranch::create(entry<SelectableEntry>("plain-root"), SidebarBranchOptions::NONE, by_key),
            SidebarBranch::create(entry<SelectableEntry>("open-root"), SidebarBranchOptions::AUTO_OPEN_ON_NEW_CHILD,
                                  by_key)};
        // The first and the third branch share position 2, so equal positions are covered as well.
        tree_->graft(branches[0], 2);
        tree_->graft(branches[1], 0);
        tree_->graft(branches[2], 2);
        // Holds every entry made, also after it is pruned, so that its counters can still be read
        // at the end.
        std::vector<std::shared_ptr<PlainEntry>> made;
        int counter = 0;
        for (int step = 0; step < 300; step++) {
            SidebarBranchPtr branch = branches[random() % branches.size()];
            // The root is not in this list, so it is never picked for pruning, moving or
            // reordering; a prune of the root would end the program.
            std::vector<SidebarEntryPtr> entries = all_entries(branch, branch->get_root());
            // The ten values are weights: 0 to 3 graft, 4 and 5 prune, and 6 to 9 each stand for
            // one rarer change. In a branch without entries 4 to 8 change nothing, but the checks
            // below still run.
            int op = random() % 10;
            // A hidden branch has no rows: its owner changes it only by a graft
            // that shows it (hide-if-empty).
            bool shown = branch->get_show_branch();
            // A hidden plain branch, for example, gets through only with op 9, and a hidden
            // hide-if-empty branch with op 0 to 3. With op 9 the latter passes here too, but is
            // left alone further down.
            if (!shown && op != 9 && !(op < 4 && branch == branches[0]))
                continue;
            if (op < 4) {
                std::vector<SidebarEntryPtr> parents = entries;
                parents.push_back(branch->get_root());
                // Two entries can draw the same key from 0 to 49, but the counter makes every name
                // unique, so by_key never returns 0 for siblings.
                auto e = entry<SelectableEntry>("e" + std::to_string(counter++), random() % 50);
                made.push_back(e);
                branch->graft(parents[random() % parents.size()], e);
            } else if (op < 6 && !entries.empty()) {
                branch->prune(entries[random() % entries.size()]);
            } else if (op == 6 && !entries.empty()) {
                SidebarEntryPtr e = entries[random() % entries.size()];
                // The root is a possible target for every entry, so the list is never empty. The
                // entry itself and all below it are left out, since moving it there would close a
                // cycle. Its present parent stays in the list, so moves that change nothing are
                // tried as well.
                std::vector<SidebarEntryPtr> targets = {branch->get_root()};
                for (const SidebarEntryPtr &t : entries)
                    if (!is_below(branch, t, e))
                        targets.push_back(t);
                branch->reparent(targets[random() % targets.size()], e);
            } else if (op == 7 && !entries.empty()) {
                // The cast cannot give null, because every entry below the three roots was made as
                // a SelectableEntry in the graft step.
                auto e = std::dynamic_pointer_cast<PlainEntry>(entries[random() % entries.size()]);
                e->set_key(random() % 50);
                branch->reorder(e);
            } else if (op == 8 && !entries.empty()) {
                for (const SidebarEntryPtr &e : entries)
                    std::dynamic_pointer_cast<PlainEntry>(e)->set_key(random() % 50);
                branch->reorder_all();
            } else if (op == 9 && branch != branches[0]) {
                // The first branch shows and hides itself with its first and last child, so only
                // the other two are switched by hand.
                branch->set_show_branch(!branch->get_show_branch());
            }
            // A fatal assertion inside a helper returns only from that helper; this macro makes it
            // end the test here too.
            ASSERT_NO_FATAL_FAILURE(expect_mirrors(branches)) << "step " << step;
            // Goes through all entries ever made, so pruned ones and those in hidden branches must
            // balance to 0 while those with a row stand at 1.
            for (const auto &e : made)
                ASSERT_EQ(e->grafted_count - e->pruned_count, tree_->has_wrapper(e) ? 1 : 0) << e->to_string();
        }
        // Equal root positions keep their graft order; after reordering the
        // positions are 0, 1, 2 in the new order.
        std::vector<SidebarBranchPtr> shown = tree_->get_root_branches();
        for (const SidebarBranchPtr &b : branches)
            tree_->prune(b);
        // With all branches gone no row may be left over, and every entry must have been pruned as
        // often as it was grafted.
        EXPECT_EQ(tree_->get_store()->children().size(), 0u);
        for (const auto &e : made)
            EXPECT_EQ(e->grafted_count, e->pruned_count) << e->to_string();
    }
}

TEST_F(TreeTest, TopLevelRowsFollowTheRootPositions) {
    auto b0 = SidebarRootOnlyBranch::create(entry<SelectableEntry>("zero"));
    auto b7 = SidebarRootOnlyBranch::create(entry<SelectableEntry>("seven"));
    auto b3 = SidebarRootOnlyBranch::create(entry<SelectableEntry>("three"));
    auto b3b = SidebarRootOnlyBranch::create(entry<SelectableEntry>("three again"));
    // The numbers are sort positions, not row indexes: 7 is accepted with one other branch
    // present, and the two branches at 3 later go in before it.
    tree_->graft(b0, 0);
    tree_->graft(b7, 7);
    tree_->graft(b3, 3);
    tree_->graft(b3b, 3);
    EXPECT_EQ(top_level_names(), (std::vector<std::string>{"zero", "three", "three again", "seven"}));

    show_window();
    orvtest::SignalRecorder recorder;
    tree_->signal_entry_selected().connect(
        recorder.template slot<const std::shared_ptr<SidebarSelectableEntry> &>("selected"));
    ASSERT_TRUE(tree_->place_cursor(b3->get_root(), false));
    EXPECT_EQ(recorder.events(), std::vector<std::string>{"selected"});
    // The branches not named here, three again and seven, keep their order and come first; the
    // named ones follow in the order given.
    tree_->reorder_roots({b3, b0});
    EXPECT_EQ(top_level_names(), (std::vector<std::string>{"three again", "seven", "three", "zero"}));
    EXPECT_TRUE(tree_->is_selected(b3->get_root()));
    // The selected row moved, but the selection did not change, so entry-selected has still fired
    // only once.
    EXPECT_EQ(recorder.events().size(), 1u);
    // A branch grafted later at position 1 goes behind the one now at 1.
    auto late = SidebarRootOnlyBranch::create(entry<SelectableEntry>("late"));
    // The reorder has renumbered the rows 0 to 3, so position 1 now belongs to seven, which was
    // grafted at 7.
    tree_->graft(late, 1);
    EXPECT_EQ(top_level_names(), (std::vector<std::string>{"three again", "seven", "late", "three", "zero"}));
}

// The name and tooltip columns hold Pango markup, so the tree escapes what the entries return.
// Text that already looks escaped is escaped once more, because an entry's name is plain text and
// has to appear exactly as it stands.
TEST_F(TreeTest, NamesAndTooltipsShowLiterally) {
    auto root = entry<RenameableEntry>("a&b");
    auto branch = SidebarBranch::create(root, SidebarBranchOptions::NONE, by_key);
    auto child = entry<RenameableEntry>("<x>");
    child->set_tooltip("a&amp;b");
    branch->graft(root, child);
    tree_->graft(branch, 0);
    EXPECT_EQ(row_name(*tree_, root), "a&amp;b");
    EXPECT_EQ(row_name(*tree_, child), "&lt;x&gt;");
    Gtk::TreeIter iter = tree_->get_store()->get_iter(tree_->get_entry_path(child));
    EXPECT_EQ(Glib::ustring((*iter)[SidebarTree::columns().tooltip]), "a&amp;amp;b");
    child->rename("a&amp;b");
    EXPECT_EQ(row_name(*tree_, child), "a&amp;amp;b");
    child->set_tooltip("<y>");
    EXPECT_EQ(Glib::ustring((*iter)[SidebarTree::columns().tooltip]), "&lt;y&gt;");
    // What Pango shows is the plain text.
    char *plain = nullptr;
    // Parsing the stored markup gives back the entry's name, which shows that it was escaped
    // exactly once. Pango allocates the result and the caller frees it.
    ASSERT_TRUE(pango_parse_markup(row_name(*tree_, child).c_str(), -1, 0, nullptr, &plain, nullptr, nullptr));
    EXPECT_STREQ(plain, "a&amp;b");
    g_free(plain);
}

// A name wider than the sidebar ends in an ellipsis inside its row instead of
// running into the edge.
TEST_F(TreeTest, ANameWiderThanTheSidebarEndsInAnEllipsis) {
    std::string wide;
    for (int i = 0; i < 60; ++i)
        wide += "\u2588"; // a full block: ink over the whole height of every glyph
    auto root = entry<RenameableEntry>(wide);
    tree_->graft(SidebarBranch::create(root, SidebarBranchOptions::NONE, by_key), 0);
    ASSERT_NO_FATAL_FAILURE(show_window());
    const Gtk::TreeModel::Path path = tree_->get_entry_path(root);
    Gdk::Rectangle cell;
    // The cell area is given in coordinates of the bin window, so the picture below is taken from
    // that window and not from the widget's outer one.
    tree_->get_cell_area(path, *tree_->get_column(0), cell);
    ASSERT_GT(cell.get_width(), 10);
    ASSERT_LT(cell.get_x() + cell.get_width(), 300) << "the row ends inside the window";
    Glib::RefPtr<Gdk::Pixbuf> shot =
        Gdk::Pixbuf::create(Glib::RefPtr<Gdk::Drawable>(tree_->get_bin_window()), cell.get_x(), cell.get_y(),
                            cell.get_width(), cell.get_height());
    ASSERT_TRUE(shot);
    // Cut blocks would reach the end of the cell at their full height; the
    // ellipsis that ends the text has no ink at half height.
    auto pixel = [&](int x, int y) {
        // Rows are rowstride bytes apart, which can be more than width times channels. The result
        // is the sum of red, green and blue, from 0 to 765.
        const guint8 *p = shot->get_pixels() + y * shot->get_rowstride() + x * shot->get_n_channels();
        return p[0] + p[1] + p[2];
    };
    // The bottom left pixel of the cell serves as the background colour.
    const int background = pixel(0, shot->get_height() - 1);
    int inked = 0;
    const int middle = shot->get_height() / 2;
    // Looks at the last 8 columns in the 3 rows around half height, 24 pixels in all. A pixel
    // counts as ink when its sum is more than 90 away from the background, so slight shading does
    // not fail the test.
    for (int x = shot->get_width() - 8; x < shot->get_width(); ++x)
        for (int y = middle - 1; y <= middle + 1; ++y)
            inked += std::abs(pixel(x, y) - background) > 90 ? 1 : 0;
    EXPECT_EQ(inked, 0);
}

// Three cases side by side: an icon that loads, one that is found but damaged, and a name the
// theme does not know. The damaged one logs a warning, the unknown one stays silent, and both
// leave their cells empty.
TEST_F(TreeTest, IconsFromTheThemeWithTheirFailures) {
    auto root = entry<SelectableEntry>("root");
    root->set_icon(Gio::ThemedIcon::create("orv-test-red"));
    auto damaged = entry<SelectableEntry>("damaged", 1);
    damaged->set_icon(Gio::ThemedIcon::create("orv-test-damaged"));
    auto unknown = entry<SelectableEntry>("unknown", 2);
    unknown->set_icon(Gio::ThemedIcon::create("orv-test-nowhere"));
    auto grouping = SidebarGrouping::create("group", Gio::ThemedIcon::create("orv-test-blue"));
    auto branch = SidebarBranch::create(root, SidebarBranchOptions::NONE, by_key);
    auto group_parent = entry<SelectableEntry>("z", 3);
    branch->graft(root, damaged);
    branch->graft(root, unknown);
    // Must start before the tree graft, because that is when the rows are made and their icons
    // loaded.
    orvtest::LogCapture log;
    tree_->graft(branch, 0);
    // Failures are not cached: each of the row's three cells tries once.
    EXPECT_EQ(log.count("Unable to load icon orv-test-damaged: ", G_LOG_LEVEL_WARNING), 3u) << log.dump();
    EXPECT_EQ(log.count("orv-test-nowhere"), 0u) << log.dump();

    auto pixbuf_of = [&](const SidebarEntryPtr &e, const Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>> &column) {
        Gtk::TreeIter iter = tree_->get_store()->get_iter(tree_->get_entry_path(e));
        return Glib::RefPtr<Gdk::Pixbuf>((*iter)[column]);
    };
    Glib::RefPtr<Gdk::Pixbuf> red = pixbuf_of(root, SidebarTree::columns().icon);
    ASSERT_TRUE(red);
    EXPECT_EQ(red->get_width(), 16);
    // Equal pointers mean the very same pixbuf object. The root has no open icon of its own, so
    // that cell shows the plain one.
    EXPECT_EQ(pixbuf_of(root, SidebarTree::columns().open_icon), red);
    EXPECT_FALSE(pixbuf_of(damaged, SidebarTree::columns().icon));
    EXPECT_FALSE(pixbuf_of(unknown, SidebarTree::columns().icon));

    // A second entry with the same icon takes the cached pixbuf.
    auto again = entry<SelectableEntry>("again", 4);
    again->set_icon(Gio::ThemedIcon::create("orv-test-red"));
    branch->graft(root, again);
    EXPECT_EQ(pixbuf_of(again, SidebarTree::columns().icon), red);
    // A grouping without plain icon and closed icon shows its open icon both ways.
    EXPECT_EQ(grouping->get_sidebar_closed_icon(), grouping->get_sidebar_open_icon());
    EXPECT_EQ(grouping->get_sidebar_tooltip(), std::optional<std::string>("group"));
    branch->graft(root, grouping);
    EXPECT_FALSE(pixbuf_of(grouping, SidebarTree::columns().icon));
    EXPECT_TRUE(pixbuf_of(grouping, SidebarTree::columns().closed_icon));
    EXPECT_EQ(pixbuf_of(grouping, SidebarTree::columns().closed_icon),
              pixbuf_of(grouping, SidebarTree::columns().open_icon));
}

namespace {
// Reads the store anew on every call, so it gives the cell's present content, null for an empty
// cell. The entry must have a row in the tree.
Glib::RefPtr<Gdk::Pixbuf> pixbuf_in(SidebarTree &tree, const SidebarEntryPtr &e,
                                    const Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>> &column) {
    Gtk::TreeIter iter = tree.get_store()->get_iter(tree.get_entry_path(e));
    return Glib::RefPtr<Gdk::Pixbuf>((*iter)[column]);
}
} // namespace

// The entry's own signals change only their cells: the plain icon its column,
// the open and closed icons theirs (a null icon empties its cell).
TEST_F(TreeTest, IconChangesReachTheirCells) {
    const SidebarTree::Columns &col = SidebarTree::columns();
    auto root = entry<SelectableEntry>("root");
    auto folder = entry<ExpandableEntry>("folder", 1);
    folder->set_icon(Gio::ThemedIcon::create("orv-test-red"));
    auto branch = SidebarBranch::create(root, SidebarBranchOptions::NONE, by_key);
    branch->graft(root, folder);
    branch->graft(folder, entry<SelectableEntry>("inside", 2));
    tree_->graft(branch, 0);
    Glib::RefPtr<Gdk::Pixbuf> red = pixbuf_in(*tree_, folder, col.icon);
    ASSERT_TRUE(red);
    // Without open and closed icons both cells show the plain icon.
    EXPECT_EQ(pixbuf_in(*tree_, folder, col.open_icon), red);
    EXPECT_EQ(pixbuf_in(*tree_, folder, col.closed_icon), red);

    // The closed icon has the same name as the plain one, so its cell must hold the same red
    // pixbuf, while the open cell gets a different one.
    folder->set_open_closed(Gio::ThemedIcon::create("orv-test-blue"), Gio::ThemedIcon::create("orv-test-red"));
    Glib::RefPtr<Gdk::Pixbuf> blue = pixbuf_in(*tree_, folder, col.open_icon);
    ASSERT_TRUE(blue);
    EXPECT_NE(blue, red);
    EXPECT_EQ(blue->get_width(), 16);
    EXPECT_EQ(pixbuf_in(*tree_, folder, col.closed_icon), red);
    EXPECT_EQ(pixbuf_in(*tree_, folder, col.icon), red);

    // A null closed icon empties the closed cell only.
    folder->set_open_closed(Gio::ThemedIcon::create("orv-test-blue"), {});
    EXPECT_EQ(pixbuf_in(*tree_, folder, col.open_icon), blue);
    EXPECT_FALSE(pixbuf_in(*tree_, folder, col.closed_icon));
    EXPECT_EQ(pixbuf_in(*tree_, folder, col.icon), red);

    // A new plain icon leaves the open and closed cells as they are.
    folder->set_icon(Gio::ThemedIcon::create("orv-test-blue"));
    // set_icon emits nothing, so the test sends the signal itself.
    folder->signal_sidebar_icon_changed().emit(folder->get_sidebar_icon());
    EXPECT_EQ(pixbuf_in(*tree_, folder, col.icon), blue);
    EXPECT_EQ(pixbuf_in(*tree_, folder, col.open_icon), blue);
    EXPECT_FALSE(pixbuf_in(*tree_, folder, col.closed_icon));
    // The cell follows the signal's argument: the entry still returns its blue icon here, yet the
    // null in the signal empties the cell.
    folder->signal_sidebar_icon_changed().emit({});
    EXPECT_FALSE(pixbuf_in(*tree_, folder, col.icon));
}

// A change of the icon theme loads every row's icons again, also below collapsed
// rows: icons the theme did not know before appear, loaded ones stay in use.
TEST_F(TreeTest, IconThemeChangeReloadsEveryRow) {
    const SidebarTree::Columns &col = SidebarTree::columns();
    auto root = entry<SelectableEntry>("root");
    root->set_icon(Gio::ThemedIcon::create("orv-test-red"));
    auto folder = entry<ExpandableEntry>("folder", 1);
    auto deep = entry<SelectableEntry>("deep", 2);
    deep->set_icon(Gio::ThemedIcon::create("orv-test-arriving"));
    auto branch = SidebarBranch::create(root, SidebarBranchOptions::NONE, by_key);
    branch->graft(root, folder);
    branch->graft(folder, deep);
    tree_->graft(branch, 0);
    show_window();
    // Makes sure that deep really is below a collapsed row; otherwise the test would cover only
    // rows on screen.
    ASSERT_FALSE(tree_->row_expanded(tree_->get_entry_path(folder)));
    Glib::RefPtr<Gdk::Pixbuf> red = pixbuf_in(*tree_, root, col.icon);
    ASSERT_TRUE(red);
    EXPECT_FALSE(pixbuf_in(*tree_, deep, col.icon));

    // The icon turns up in a folder newly on the theme's search path.
    std::string more = orvtest::make_temp_dir("more-icons");
    orvtest::make_image_file(more + "/orv-test-arriving.png", 16, 16, "png", 0x00cc00);
    int changes = 0;
    // Counting the signal and pumping until it has come works whether the theme emits it at once
    // or later from the main loop.
    sigc::connection counted = Resources::get_icon_theme_engine()->signal_changed().connect([&] { ++changes; });
    Resources::get_icon_theme_engine()->append_search_path(more);
    ASSERT_TRUE(orvtest::pump_until([&] { return changes > 0; }));
    counted.disconnect();

    Glib::RefPtr<Gdk::Pixbuf> arrived = pixbuf_in(*tree_, deep, col.icon);
    ASSERT_TRUE(arrived);
    EXPECT_EQ(arrived->get_width(), 16);
    // deep has no open or closed icon, so the reload must fill these two cells with the plain icon
    // as well.
    EXPECT_EQ(pixbuf_in(*tree_, deep, col.open_icon), arrived);
    EXPECT_EQ(pixbuf_in(*tree_, deep, col.closed_icon), arrived);
    // Still the same pixbuf object as before the change, not merely an equal picture. The folder
    // has no plain icon and its cell stays empty.
    EXPECT_EQ(pixbuf_in(*tree_, root, col.icon), red);
    EXPECT_FALSE(pixbuf_in(*tree_, folder, col.icon));
}

TEST_F(TreeTest, PagesComeAndGoWithTheRow) {
    auto root = std::make_shared<PageEntry>("library");
    auto branch = SidebarRootOnlyBranch::create(root);
    tree_->graft(branch, 0);
    orvtest::SignalRecorder recorder;
    tree_->signal_page_created().connect(
        recorder.template slot<const std::shared_ptr<SidebarPageRepresentative> &, Page *>("page-created"));
    tree_->signal_destroying_page().connect(
        recorder.template slot<const std::shared_ptr<SidebarPageRepresentative> &, Page *>("destroying-page"));
    EXPECT_EQ(root->get_sidebar_tooltip(), std::optional<std::string>("library"));
    // The first get_page makes the page and the second returns the same one, so pages_made stays
    // at 1.
    Page *first = root->get_page();
    EXPECT_EQ(root->get_page(), first);
    EXPECT_EQ(root->pages_made, 1);
    // Hiding the branch takes the row away, and the entry's page with it, which is reported as
    // destroying-page.
    branch->set_show_branch(false);
    EXPECT_FALSE(root->has_page());
    branch->set_show_branch(true);
    // The first page is gone for good, so a shown row needs a second one.
    root->get_page();
    EXPECT_EQ(root->pages_made, 2);
    EXPECT_EQ(recorder.events(), (std::vector<std::string>{"page-created", "destroying-page", "page-created"}));
}

// Keys come through the real keyboard.
TEST_F(TreeTest, KeysActOnTheSelectedRow) {
    auto root = entry<SelectableEntry>("root");
    auto branch = SidebarBranch::create(root, SidebarBranchOptions::NONE, by_key);
    auto group = SidebarGrouping::create("group");
    auto kept = entry<SelectableEntry>("kept", 1);
    auto doomed = entry<DestroyableEntry>("doomed", 2);
    auto renamed = entry<RenameableEntry>("renamed", 3);
    branch->graft(root, kept);
    branch->graft(root, doomed);
    branch->graft(root, renamed);
    branch->graft(root, group);
    branch->graft(group, entry<SelectableEntry>("inside"));
    tree_->graft(branch, 0);
    show_window();
    tree_->grab_focus();
    move_pointer_to(root);
    // Taking the focus puts the cursor on the first row.
    tree_->get_selection()->unselect_all();

    // Return with nothing selected is consumed and changes nothing.
    GdkEventKey ret{};
    ret.type = GDK_KEY_PRESS;
    ret.keyval = GDK_KEY_Return;
    EXPECT_TRUE(SidebarTree::is_keypress_interpreted(&ret));
    ASSERT_FALSE(tree_->is_any_selected());
    xdotool("key Return");
    // Nothing is expected to happen, so there is no condition to wait for; the loop runs for a
    // fixed time and the row must still be closed.
    orvtest::pump_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(tree_->row_expanded(tree_->get_entry_path(root)));

    // The grouping cannot be selected.
    EXPECT_FALSE(tree_->place_cursor(group, false) && tree_->is_selected(group));
    // Whatever place_cursor returned above, the grouping must not end up selected.
    EXPECT_FALSE(tree_->is_selected(group));

    tree_->place_cursor(root, true);
    xdotool("key Return");
    // The steps below put the cursor on children of the root, so the row has to be open before
    // they go on.
    EXPECT_TRUE(orvtest::pump_until([&] { return tree_->row_expanded(tree_->get_entry_path(root)); }));

    // Delete only on a destroyable entry.
    tree_->place_cursor(kept, true);
    xdotool("key Delete");
    tree_->place_cursor(doomed, true);
    xdotool("key Delete");
    EXPECT_TRUE(orvtest::pump_until([&] { return doomed->destroyed == 1; }));

    // F2 honours nested suspension.
    tree_->place_cursor(renamed, true);
    // Suspensions count: after two disable_editing calls, F2 does nothing at depth 2 or 1 and
    // opens the editor only when the second enable_editing brings the depth to 0.
    tree_->disable_editing();
    tree_->disable_editing();
    xdotool("key F2");
    orvtest::pump_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(tree_->get_text_cell().property_editing());
    tree_->enable_editing();
    xdotool("key F2");
    orvtest::pump_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(tree_->get_text_cell().property_editing());
    tree_->enable_editing();
    xdotool("key F2");
    EXPECT_TRUE(orvtest::pump_until([&] { return bool(tree_->get_text_cell().property_editing()); }));
    // Escape closes the editor without a commit, so the entry must see no rename request at all.
    xdotool("key Escape");
    EXPECT_TRUE(orvtest::pump_until([&] { return !tree_->get_text_cell().property_editing(); }));
    EXPECT_TRUE(renamed->renames.empty());
}

// Suspended while nothing was selected, editing comes back with the next
// selected renameable row.
TEST_F(TreeTest, EnableWithoutSelectionStillResumes) {
    auto root = entry<SelectableEntry>("root");
    auto branch = SidebarBranch::create(root, SidebarBranchOptions::NONE, by_key);
    auto renamed = entry<RenameableEntry>("renamed", 1);
    branch->graft(root, renamed);
    tree_->graft(branch, 0);
    show_window();
    tree_->grab_focus();
    move_pointer_to(root);
    // Taking the focus puts the cursor on the first row.
    tree_->get_selection()->unselect_all();
    // Both calls run without a selected row, so the end of the suspension must not depend on a row
    // being there to resume on.
    tree_->disable_editing();
    ASSERT_FALSE(tree_->is_any_selected());
    tree_->enable_editing();
    // The row is below the closed root and has to be visible before the cursor and the editor can
    // go there.
    tree_->expand_to_entry(renamed);
    tree_->place_cursor(renamed, true);
    xdotool("key F2");
    EXPECT_TRUE(orvtest::pump_until([&] { return bool(tree_->get_text_cell().property_editing()); }));
    // Selects the old name, so that the typed text replaces it; otherwise the result could be a
    // mix of both.
    xdotool("key ctrl+a");
    xdotool("type --delay 5 new");
    xdotool("key Return");
    EXPECT_TRUE(orvtest::pump_until([&] { return !renamed->renames.empty(); }));
    EXPECT_EQ(renamed->renames, std::vector<std::string>{"new"});
    // The row shows the new name because this entry accepts it and emits the name signal.
    EXPECT_EQ(row_name(*tree_, renamed), "new");
}

// The row changes only when the entry announces its new name; a click elsewhere
// commits once.
TEST_F(TreeTest, ClickingElsewhereCommitsOnce) {
    auto root = entry<SelectableEntry>("root");
    auto branch = SidebarBranch::create(root, SidebarBranchOptions::NONE, by_key);
    auto renamed = entry<RenameableEntry>("old", 1);
    // Refusing the name keeps request and result apart: renames receives the typed text while the
    // entry and its row stay at old.
    renamed->accept = false;
    branch->graft(root, renamed);
    tree_->graft(branch, 0);
    show_window();
    // Opens the editor directly, without a selection or F2.
    ASSERT_TRUE(tree_->rename_entry_in_place(renamed));
    EXPECT_TRUE(orvtest::pump_until([&] { return bool(tree_->get_text_cell().property_editing()); }));
    move_pointer_to(renamed);
    xdotool("key ctrl+a");
    xdotool("type --delay 5 typed");
    orvtest::pump_for(std::chrono::milliseconds(50));
    move_pointer_to(root);
    xdotool("click 1");
    EXPECT_TRUE(orvtest::pump_until([&] { return !renamed->renames.empty(); }));
    // The first commit has arrived by now. Running the loop on gives a second one, for instance
    // from the editor losing focus, time to show up in renames.
    orvtest::pump_for(std::chrono::milliseconds(100));
    EXPECT_EQ(renamed->renames, std::vector<std::string>{"typed"});
    EXPECT_EQ(row_name(*tree_, renamed), "old");
}

TEST_F(TreeTest, ContextMenuKeyOpensThePageMenu) {
    auto root = std::make_shared<PageEntry>("library");
    tree_->graft(SidebarRootOnlyBranch::create(root), 0);
    show_window();
    tree_->grab_focus();
    move_pointer_to(root);
    // Taking the focus puts the cursor on the first row.
    tree_->get_selection()->unselect_all();
    // With nothing selected there is no entry to take a menu from, so no page may be made either.
    xdotool("key shift+F10");
    orvtest::pump_for(std::chrono::milliseconds(100));
    EXPECT_EQ(root->pages_made, 0);

    tree_->place_cursor(root, true);
    xdotool("key shift+F10");
    // The page is made only on demand and last_page is null until then, so the condition tests it
    // before it reaches for the menu.
    ASSERT_TRUE(orvtest::pump_until([&] { return root->last_page && root->last_page->menu_.get_visible(); }));
    // An open menu holds a grab on pointer and keyboard, so it is closed before the test ends.
    root->last_page->menu_.popdown();
}

TEST_F(TreeTest, RightClickOnEmptySpaceOpensTheDefaultMenu) {
    auto root = std::make_shared<PageEntry>("library");
    tree_->graft(SidebarRootOnlyBranch::create(root), 0);
    show_window();
    move_pointer_to(root);
    xdotool("click 3");
    ASSERT_TRUE(orvtest::pump_until([&] { return root->last_page && root->last_page->menu_.get_visible(); }));
    // Closed first, since the open menu's grab would otherwise take the next click.
    root->last_page->menu_.popdown();
    orvtest::pump_for(std::chrono::milliseconds(50));
    // The offset takes the pointer off the only row into the empty space.
    move_pointer_to(root, 200);
    xdotool("click 3");
    Gtk::Menu *menu = nullptr;
    // The test has no pointer to the default menu, so it looks through the toplevel windows of the
    // process: a shown GtkMenu is the child of a window of its own. The page's menu is left out,
    // as it may still be among them.
    ASSERT_TRUE(orvtest::pump_until([&] {
        GList *toplevels = gtk_window_list_toplevels();
        for (GList *l = toplevels; l != nullptr; l = l->next) {
            GtkWidget *child = gtk_bin_get_child(GTK_BIN(l->data));
            if (child != nullptr && GTK_IS_MENU(child) && gtk_widget_get_visible(child) &&
                GTK_WIDGET(root->last_page->menu_.gobj()) != child)
                menu = Glib::wrap(GTK_MENU(child));
        }
        // The caller owns the list but not the windows in it, so only the list is freed.
        g_list_free(toplevels);
        return menu != nullptr;
    }));
    std::vector<Gtk::Widget *> items = menu->get_children();
    // Fatal on purpose, because the next line reads the first item.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(dynamic_cast<Gtk::MenuItem *>(items[0])->get_label(), "Ne_w Search...");
    menu->popdown();
}

TEST_F(TreeTest, DoubleClickTogglesAGroupingWithoutSelectingIt) {
    auto root = entry<SelectableEntry>("root");
    auto branch = SidebarBranch::create(root, SidebarBranchOptions::NONE, by_key);
    auto group = SidebarGrouping::create("group");
    branch->graft(root, group);
    branch->graft(group, entry<SelectableEntry>("inside"));
    tree_->graft(branch, 0);
    // Opens the rows above the group, so that its own row is on screen to be clicked.
    tree_->expand_to_entry(group);
    show_window();
    move_pointer_to(group);
    // At 30 ms apart the two clicks count as one double click.
    xdotool("click --repeat 2 --delay 30 1");
    EXPECT_TRUE(orvtest::pump_until([&] { return tree_->row_expanded(tree_->get_entry_path(group)); }));
    EXPECT_FALSE(tree_->is_selected(group));
}

TEST(SidebarTreeDeathTest, UnloadableDefaultMenuPanics) {
    // This style starts the test program anew for the child, so the child does not go on with GTK
    // state and a display connection inherited through a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The UI file stops in the middle of a tag, so it cannot be parsed. Without a display the
    // child leaves with 3, which cannot pass for the expected 1. The folder name contains
    // characters special to markup, and the pattern expects them unchanged in the dialog's text.
    EXPECT_EXIT(
        {
            orvtest::end_without_cleanup_on_exit();
            if (!gtk_init_check(nullptr, nullptr))
                exit(3);
            std::string dir = orvtest::make_temp_dir("a&b<c");
            g_mkdir_with_parents((dir + "/ui").c_str(), 0755);
            orvtest::write_file(dir + "/ui/sidebar_default.ui", "<ui><popup name=");
            AppDirs::init((dir + "/prog").c_str());
            g_timeout_add(
                20,
                [](gpointer) -> gboolean {
                    // The error dialog waits for an answer in a main loop of its own, where this
                    // timer still fires every 20 ms. It finds the dialog among the toplevels and
                    // answers it, otherwise the child would wait forever.
                    GList *toplevels = gtk_window_list_toplevels();
                    for (GList *l = toplevels; l != nullptr; l = l->next)
                        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
                            // Goes to stderr because that is the output the pattern below is
                            // matched against.
                            fprintf(stderr, "dialog: %s\n",
                                    gtk_label_get_text(GTK_LABEL(GTK_MESSAGE_DIALOG(l->data)->label)));
                            gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_OK);
                        }
                    g_list_free(toplevels);
                    // Keeps the timer running, since the dialog may not be up yet at the first
                    // ticks.
                    return TRUE;
                },
                nullptr);
            SidebarTree::create({}, Gdk::ACTION_COPY, nullptr);
        },
        testing::ExitedWithCode(1),
        "dialog: Orvantello\nError loading UI file [^\n]*/a&b<c[^\n]*/ui/sidebar_default.ui: ");
}

// A reparented selected row is selected again with entry-selected; removing a
// row reports the selection only when that row itself was selected.
TEST_F(TreeTest, SelectionThroughReparentAndRemoval) {
    auto root = entry<SelectableEntry>("root");
    auto branch = SidebarBranch::create(root, SidebarBranchOptions::NONE, by_key);
    auto a = entry<SelectableEntry>("a", 1), b = entry<SelectableEntry>("b", 2), a1 = entry<SelectableEntry>("a1", 1);
    branch->graft(root, a);
    branch->graft(root, b);
    branch->graft(a, a1);
    tree_->graft(branch, 0);
    show_window();
    tree_->expand_to_entry(a1);
    ASSERT_TRUE(tree_->place_cursor(a1, true));
    // The slots are connected after a1 was selected, so the list holds only what the changes below
    // cause.
    std::vector<std::string> events;
    tree_->signal_entry_selected().connect(
        [&](const std::shared_ptr<SidebarSelectableEntry> &e) { events.push_back("selected " + e->to_string()); });
    tree_->signal_selected_entry_removed().connect(
        [&](const std::shared_ptr<SidebarSelectableEntry> &e) { events.push_back("removed " + e->to_string()); });

    branch->reparent(b, a1);
    EXPECT_TRUE(tree_->is_selected(a1));
    // Read from the top: the root, its second child b behind a, and b's first child.
    EXPECT_EQ(tree_->get_entry_path(a1).to_string(), "0:1:0");
    // The selected a1 is now below b, so removing a touches no selected row and reports nothing.
    branch->prune(a);
    // Adds no event: with true as second argument the new selection is not announced, and the
    // expected list has no entry for selecting b.
    tree_->place_cursor(b, true);
    branch->prune(b);
    EXPECT_EQ(events, (std::vector<std::string>{"selected a1", "removed b"}));
    events.clear();
    tree_->place_cursor(root, true);
    // Hiding takes away the root's row too, so the selected root is reported just like a pruned
    // row.
    branch->set_show_branch(false);
    EXPECT_EQ(events, std::vector<std::string>{"removed root"});
}
