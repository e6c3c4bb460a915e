// Drops onto the tree: media dragged from a widget of this process, carrying
// the atoms of real source ids, and files dragged from another program.
#include "support/TestPaths.h"
#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>

#include <functional>
#include <tuple>

#include "MediaDataRepresentation.h"
#include "TreeTestSupport.h"
#include "core/SourceTestDoubles.h"
#include "support/TestMedia.h"
#include "support/TestSupport.h"
#include "util/DragAndDrop.h"

using namespace sidebartest;

namespace {

class VideoCollection : public mediatest::TestMediaCollection {
public:
    explicit VideoCollection(std::string type_name) : mediatest::TestMediaCollection(std::move(type_name)) {}
    bool holds_type_of_source(const DataSource &) const override { return true; }
};

// A shown branch with a drop-target row and a plain row below its root.
std::tuple<SidebarBranchPtr, std::shared_ptr<DropEntry>, SidebarEntryPtr> graft_drop_rows(SidebarTree &tree) {
    auto root = entry<SelectableEntry>("root");
    auto branch = SidebarBranch::create(root, SidebarBranchOptions::NONE, by_key);
    auto target = entry<DropEntry>("target", 1);
    auto other = entry<SelectableEntry>("other", 2);
    branch->graft(root, target);
    branch->graft(root, other);
    tree.graft(branch, 0);
    tree.expand_to_entry(target);
    return {branch, target, other};
}

} // namespace

TEST_F(TreeTest, InternalDropsReachOnlyDropTargets) {
    MediaCollectionRegistry::init();
    auto videos = mediatest::TestMediaCollection::create<VideoCollection>("video");
    MediaCollectionRegistry::get_instance()->register_collection(videos);
    auto first = std::make_shared<srctest::TestMedia>("video", 7);
    auto second = std::make_shared<srctest::TestMedia>("video", 8);
    videos->add(first);
    videos->add(second);

    auto [branch, target, other] = graft_drop_rows(*tree_);

    // The source sits beside the tree.
    window_->remove();
    Gtk::HBox box;
    Gtk::EventBox source;
    source.set_size_request(100, 100);
    box.pack_start(source, false, false);
    box.pack_start(*tree_, true, true);
    window_->add(box);
    source.drag_source_set(
        std::vector<Gtk::TargetEntry>{Gtk::TargetEntry("orvantello/media-id-atom", Gtk::TARGET_SAME_APP, 1)},
        Gdk::BUTTON1_MASK, Gdk::ACTION_COPY);
    // An icon of its own: the default one would load an icon theme first.
    source.drag_source_set_icon(Glib::wrap(orvtest::make_pixbuf(8, 8)));
    source.signal_drag_data_get().connect(
        [&](const Glib::RefPtr<Gdk::DragContext> &, Gtk::SelectionData &data, guint, guint) {
            std::vector<uint8_t> bytes = serialize_media_sources({first, second});
            data.set(data.get_target(), 8, bytes.data(), static_cast<int>(bytes.size()));
        });
    std::vector<bool> failed;
    bool failing = false;
    source.signal_drag_failed().connect([&](const Glib::RefPtr<Gdk::DragContext> &, Gtk::DragResult) {
        failing = true;
        return false;
    });
    source.signal_drag_end().connect([&](const Glib::RefPtr<Gdk::DragContext> &) {
        failed.push_back(failing);
        failing = false;
    });
    show_window();

    int sx = 0, sy = 0;
    source.get_window()->get_origin(sx, sy);
    Gtk::Allocation a = source.get_allocation();
    auto drag_to = [&](std::pair<int, int> point) {
        xdotool("mousemove --sync " + std::to_string(sx + a.get_x() + 50) + " " + std::to_string(sy + a.get_y() + 50));
        xdotool("mousedown 1");
        orvtest::pump_for(std::chrono::milliseconds(30));
        for (int i = 0; i < 4; i++) {
            xdotool("mousemove_relative --sync 10 10");
            orvtest::pump_for(std::chrono::milliseconds(30));
        }
        for (int dy : {0, 1}) {
            xdotool("mousemove --sync " + std::to_string(point.first) + " " + std::to_string(point.second + dy));
            orvtest::pump_for(std::chrono::milliseconds(60));
        }
        xdotool("mouseup 1");
    };
    // The lower half of the target row still targets the row.
    drag_to(screen_point_of(target, 4));
    ASSERT_TRUE(orvtest::pump_until([&] { return !target->received.empty(); }));
    EXPECT_EQ(target->received, std::vector<size_t>{2});
    ASSERT_TRUE(orvtest::pump_until([&] { return failed.size() == 1; }));
    EXPECT_FALSE(failed[0]);
    // A row that is no drop target takes nothing.
    drag_to(screen_point_of(other));
    ASSERT_TRUE(orvtest::pump_until([&] { return failed.size() == 2; }));
    // Nor does the empty space below the rows: the drag fails there.
    drag_to(screen_point_below_rows());
    ASSERT_TRUE(orvtest::pump_until([&] { return failed.size() == 3; }));
    EXPECT_TRUE(failed[2]);
    EXPECT_EQ(target->received.size(), 1u);
    EXPECT_TRUE(external_drops_.empty());
    box.remove(*tree_);
    box.remove(source);
    window_->remove();
}

// Files dragged from another program reach the external-drop handler with the
// entry of the row under the pointer, or none over empty space.
TEST_F(TreeTest, FilesFromAnotherProgramReachTheDropHandler) {
    auto [branch, target, other] = graft_drop_rows(*tree_);
    show_window();

    const std::string uris = "file:///tmp/a%20b.jpg\r\nfile:///tmp/%3Cc%3E.png\r\n";
    struct Case {
        const char *where;
        std::function<std::pair<int, int>()> point;
        SidebarEntryPtr entry;
    };
    std::vector<Case> cases = {
        {"lower half of a drop-target row", [&] { return screen_point_of(target, 4); }, target},
        {"a plain row", [&] { return screen_point_of(other); }, other},
        {"empty space", [&] { return screen_point_below_rows(); }, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        external_drops_.clear();
        auto [x, y] = c.point();
        std::string out = orvtest::make_temp_dir("drag") + "/out";
        // The source is a program of its own on this display, beside the tree's
        // window; its leaks are not this test's.
        orvtest::ChildResult started = orvtest::run_command(
            "(ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" " ORVANTELLO_BUILD_DIR
            "/tests/sidebar-drag-source 600 100 " +
            std::to_string(x) + " " + std::to_string(y) +
            " 'file:///tmp/a%20b.jpg' 'file:///tmp/%3Cc%3E.png'; echo \"exit $?\") >" + out + " 2>&1 </dev/null &");
        ASSERT_EQ(started.status, 0) << started.output;
        std::string output;
        ASSERT_TRUE(orvtest::pump_until(
            [&] {
                output = orvtest::read_file(out);
                return output.find("exit ") != std::string::npos;
            },
            std::chrono::seconds(15)))
            << output;
        EXPECT_NE(output.find("dropped\nexit 0"), std::string::npos) << output;
        ASSERT_EQ(external_drops_.size(), 1u) << output;
        EXPECT_EQ(std::get<0>(external_drops_[0]), c.entry);
        EXPECT_EQ(std::get<1>(external_drops_[0]), uris);
    }
    EXPECT_TRUE(target->received.empty());
}
