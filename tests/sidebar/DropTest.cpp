// Drops onto the tree: media dragged from a widget of this process, carrying
// the atoms of real source ids.
#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>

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

} // namespace

TEST_F(TreeTest, InternalDropsReachOnlyDropTargets) {
    MediaCollectionRegistry::init();
    auto videos = mediatest::TestMediaCollection::create<VideoCollection>("video");
    MediaCollectionRegistry::get_instance()->register_collection(videos);
    auto first = std::make_shared<srctest::TestMedia>("video", 7);
    auto second = std::make_shared<srctest::TestMedia>("video", 8);
    videos->add(first);
    videos->add(second);

    auto root = entry<SelectableEntry>("root");
    auto branch = SidebarBranch::create(root, SidebarBranchOptions::NONE, by_key);
    auto target = entry<DropEntry>("target", 1);
    auto other = entry<SelectableEntry>("other", 2);
    branch->graft(root, target);
    branch->graft(root, other);
    tree_->graft(branch, 0);
    tree_->expand_to_entry(target);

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
    source.signal_drag_data_get().connect(
        [&](const Glib::RefPtr<Gdk::DragContext> &, Gtk::SelectionData &data, guint, guint) {
            std::vector<uint8_t> bytes = serialize_media_sources({first, second});
            data.set(data.get_target(), 8, bytes.data(), static_cast<int>(bytes.size()));
        });
    std::vector<bool> results;
    source.signal_drag_end().connect([&](const Glib::RefPtr<Gdk::DragContext> &) { results.push_back(true); });
    show_window();

    int sx = 0, sy = 0;
    source.get_window()->get_origin(sx, sy);
    Gtk::Allocation a = source.get_allocation();
    auto drag_to = [&](const SidebarEntryPtr &e, int dy) {
        xdotool("mousemove --sync " + std::to_string(sx + a.get_x() + 50) + " " + std::to_string(sy + a.get_y() + 50));
        xdotool("mousedown 1");
        orvtest::pump_for(std::chrono::milliseconds(30));
        for (int i = 0; i < 4; i++) {
            xdotool("mousemove_relative --sync 10 10");
            orvtest::pump_for(std::chrono::milliseconds(30));
        }
        move_pointer_to(e, dy);
        orvtest::pump_for(std::chrono::milliseconds(60));
        move_pointer_to(e, dy + 1);
        orvtest::pump_for(std::chrono::milliseconds(60));
        xdotool("mouseup 1");
    };
    // The lower half of the target row still targets the row.
    drag_to(target, 4);
    ASSERT_TRUE(orvtest::pump_until([&] { return !target->received.empty(); }));
    EXPECT_EQ(target->received, std::vector<size_t>{2});
    ASSERT_TRUE(orvtest::pump_until([&] { return results.size() == 1; }));
    drag_to(other, 0);
    ASSERT_TRUE(orvtest::pump_until([&] { return results.size() == 2; }));
    EXPECT_EQ(target->received.size(), 1u);
    EXPECT_TRUE(external_drops_.empty());
    box.remove(*tree_);
    box.remove(source);
    window_->remove();
}
