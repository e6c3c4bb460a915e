/*
 * Builds a GTK window around a real sidebar tree on a private display, checks the tree's store
 * against its branches and steers the pointer over its rows. SetUp comes first, because the
 * helpers use window_ and tree_ without testing them. The pointer helpers also need show_window,
 * since their screen points start from the origin of the tree's bin window. Drops that the tree
 * hands on to its callback gather in external_drops_ for the tests to read.
 */
#include "TreeTestSupport.h"
#include "support/TestPaths.h"

#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include "AppDirs.h"
#include "Resources.h"
#include "support/TestSupport.h"

namespace sidebartest {

void TreeTest::SetUp() {
    // gtk_init_check connects to the display, so the display has to be started first. The macro is
    // needed because a fatal assertion inside a called function returns from that function only.
    ASSERT_NO_FATAL_FAILURE(orvtest::start_private_display());
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
    dir_ = orvtest::make_temp_dir("program");
    // The icons are a link into the build folder while the UI file is copied, so a test may change
    // its UI file freely, but a write below dir_/icons would reach the build.
    ASSERT_EQ(symlink(ORVANTELLO_BUILD_DIR "/icons", (dir_ + "/icons").c_str()), 0);
    g_mkdir_with_parents((dir_ + "/ui").c_str(), 0755);
    orvtest::write_file(dir_ + "/ui/sidebar_default.ui",
                        orvtest::read_file(ORVANTELLO_BUILD_DIR "/ui/sidebar_default.ui"));
    AppDirs::init((dir_ + "/prog").c_str());
    Resources::init();

    // 16-pixel icons, one damaged file.
    icons_ = orvtest::make_temp_dir("theme");
    orvtest::make_image_file(icons_ + "/orv-test-red.png", 16, 16, "png", 0xcc0000);
    orvtest::make_image_file(icons_ + "/orv-test-blue.png", 16, 16, "png", 0x0000cc);
    // The PNG signature followed by plain text: a loader that goes by the first bytes picks the
    // PNG decoder, which then fails on the rest.
    orvtest::write_file(icons_ + "/orv-test-damaged.png", "\x89PNG\r\n\x1a\nnot really");
    Resources::get_icon_theme_engine()->append_search_path(icons_);

    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(300, 500);
    window_->move(0, 0);
    std::vector<Gtk::TargetEntry> targets = {Gtk::TargetEntry("text/uri-list", Gtk::TargetFlags(0), 0),
                                             Gtk::TargetEntry("orvantello/media-id-atom", Gtk::TARGET_SAME_APP, 1)};
    // The callback captures this, so the tree must not outlive the fixture. It finishes the drag
    // as successful without asking the source to delete its data.
    tree_ = SidebarTree::create(targets, Gdk::ACTION_COPY | Gdk::ACTION_LINK | Gdk::ACTION_ASK,
                                [this](const Glib::RefPtr<Gdk::DragContext> &context, const SidebarEntryPtr &entry,
                                       const Gtk::SelectionData &data, guint, guint time) {
                                    external_drops_.emplace_back(entry, data.get_data_as_string());
                                    context->drag_finish(true, false, time);
                                });
    window_->add(*tree_);
}

void TreeTest::TearDown() {
    // TearDown also runs after a fatal failure in SetUp, when either pointer may still be null.
    // The tree leaves the window before it is destroyed.
    if (window_ && tree_)
        window_->remove();
    tree_.reset();
    window_.reset();
    orvtest::pump_pending();
}

void TreeTest::show_window() {
    window_->show_all();
    // A window is viewable once it and all its ancestors are mapped; before that, pointer events
    // cannot reach the rows.
    ASSERT_TRUE(orvtest::pump_until([&] { return tree_->get_bin_window() && tree_->get_bin_window()->is_viewable(); }));
    orvtest::pump_for(std::chrono::milliseconds(50));
}

void TreeTest::xdotool(const std::string &args) {
    // xdotool talks to the X server over its own connection, so requests still queued here must go
    // out before it acts.
    gdk_flush();
    orvtest::ChildResult result = orvtest::run_command("xdotool " + args);
    ASSERT_EQ(result.status, 0) << result.output;
}

// The cell area is relative to the bin window, whose origin is added to get screen coordinates.
// With origin 0,0 and a cell at 0,24 of size 300 by 24, the result is 150,36.
std::pair<int, int> TreeTest::screen_point_of(const SidebarEntryPtr &entry, int dy) {
    Gdk::Rectangle rect;
    tree_->get_cell_area(tree_->get_entry_path(entry), *tree_->get_column(0), rect);
    int ox = 0, oy = 0;
    tree_->get_bin_window()->get_origin(ox, oy);
    return {ox + rect.get_x() + rect.get_width() / 2, oy + rect.get_y() + rect.get_height() / 2 + dy};
}

std::pair<int, int> TreeTest::screen_point_below_rows() {
    // The lowest shown row: the last top-level row, then the last child of each
    // expanded row on the way down.
    Gtk::TreeNodeChildren rows = tree_->get_store()->children();
    int bottom = 0;
    if (!rows.empty()) {
        Gtk::TreeIter last = --rows.end();
        // The walk stops at a collapsed row, because children below it take up no space on the
        // screen.
        while (tree_->row_expanded(tree_->get_store()->get_path(last)) && !last->children().empty())
            last = --last->children().end();
        Gdk::Rectangle rect;
        tree_->get_background_area(tree_->get_store()->get_path(last), *tree_->get_column(0), rect);
        bottom = rect.get_y() + rect.get_height();
    }
    Gdk::Rectangle visible;
    tree_->get_visible_rect(visible);
    int y = bottom + 40;
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. Rows ending
    // at 120 give y = 160, which passes in a view 500 high.
    EXPECT_LT(y, visible.get_height()) << "no empty space below the rows";
    int ox = 0, oy = 0;
    tree_->get_bin_window()->get_origin(ox, oy);
    return {ox + visible.get_width() / 2, oy + y};
}

void TreeTest::move_pointer_to(const SidebarEntryPtr &entry, int dy) {
    auto [x, y] = screen_point_of(entry, dy);
    // --sync holds xdotool until the pointer has moved; the pump afterwards lets this process
    // handle the motion events.
    xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
    orvtest::pump_for(std::chrono::milliseconds(20));
}

namespace {
void expect_level(SidebarTree &tree, const SidebarBranchPtr &branch, const SidebarEntryPtr &parent,
                  const Gtk::TreeNodeChildren &rows) {
    // A branch may return no list at all, which counts as zero children. The size check comes
    // before the loop, so the list is dereferenced and indexed only when it has an element for
    // each row.
    std::optional<std::vector<SidebarEntryPtr>> children = branch->get_children(parent);
    size_t count = children ? children->size() : 0;
    ASSERT_EQ(rows.size(), count) << "below " << parent->to_string();
    size_t i = 0;
    for (const Gtk::TreeIter &row : rows) {
        const SidebarEntryPtr &child = (*children)[i++];
        ASSERT_EQ(tree.get_entry_at(tree.get_store()->get_path(row)), child);
        expect_level(tree, branch, child, row->children());
    }
}
} // namespace

void TreeTest::expect_mirrors(const std::vector<SidebarBranchPtr> &branches) {
    std::vector<SidebarBranchPtr> shown = tree_->get_root_branches();
    std::vector<SidebarBranchPtr> expected;
    // The branches may be passed in any order: they settle how many should be shown, while the
    // order comes from get_root_branches. Three branches with one hidden give two expected rows.
    for (const SidebarBranchPtr &b : branches)
        if (tree_->has_branch(b) && b->get_show_branch())
            expected.push_back(b);
    ASSERT_EQ(shown.size(), expected.size());
    size_t i = 0;
    for (const Gtk::TreeIter &row : tree_->get_store()->children()) {
        const SidebarBranchPtr &branch = shown[i++];
        ASSERT_EQ(tree_->get_entry_at(tree_->get_store()->get_path(row)), branch->get_root());
        expect_level(*tree_, branch, branch->get_root(), row->children());
    }
}

std::vector<std::string> TreeTest::top_level_names() {
    std::vector<std::string> names;
    for (const Gtk::TreeIter &row : tree_->get_store()->children())
        names.push_back(Glib::ustring((*row)[SidebarTree::columns().name]));
    return names;
}

std::string row_name(SidebarTree &tree, const SidebarEntryPtr &entry) {
    // The entry must have a row in the tree, since the iterator is dereferenced at once.
    Gtk::TreeIter iter = tree.get_store()->get_iter(tree.get_entry_path(entry));
    return Glib::ustring((*iter)[SidebarTree::columns().name]);
}

} // namespace sidebartest
