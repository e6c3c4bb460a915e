/*
 * Tests the state a view keeps about itself and its tie to the source it shows. The fixture turns
 * the view's signals into strings, so the tests can compare both which signals fired and in what
 * order. The view is used outside any collection except in the ownership test, which puts one in a
 * collection to count the changes that arrive.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SourceTestDoubles.h"
#include "core/DataView.h"

using namespace srctest;

namespace {

struct ViewFixture {
    std::shared_ptr<TestSource> source = make_source(4);
    std::shared_ptr<DataView> view = DataView::create(source);
    std::vector<std::string> events;

    // The handlers point at this fixture and write to events, so the fixture must not be moved
    // while the view can still emit.
    ViewFixture() {
        view->signal_state_changed().connect(
            [this](bool s) { events.push_back(std::string("state ") + (s ? "1" : "0")); });
        view->signal_visibility_changed().connect(
            [this](bool v) { events.push_back(std::string("visible ") + (v ? "1" : "0")); });
        view->signal_view_altered().connect([this] { events.push_back("view-altered"); });
        view->signal_geometry_altered().connect([this] { events.push_back("geometry-altered"); });
    }
};

TEST(DataView, SelectionAndVisibilityAnnounceOnlyChanges) {
    ViewFixture f;
    EXPECT_FALSE(f.view->is_selected());
    EXPECT_TRUE(f.view->is_visible());
    // A new view is unselected and visible, so both calls set what is already there and must stay
    // silent.
    f.view->internal_set_selected(false);
    f.view->internal_set_visible(true);
    EXPECT_TRUE(f.events.empty());

    // The toggle returns the new state: true, then false. With the set that follows this gives
    // state 1, 0, 1, and the repeated set adds nothing.
    EXPECT_TRUE(f.view->internal_toggle());
    EXPECT_FALSE(f.view->internal_toggle());
    f.view->internal_set_selected(true);
    f.view->internal_set_selected(true);
    f.view->internal_set_visible(false);
    EXPECT_EQ(f.events, (std::vector<std::string>{"state 1", "state 0", "state 1", "visible 0"}));
    EXPECT_TRUE(f.view->is_selected());
    EXPECT_FALSE(f.view->is_visible());
}

TEST(DataView, HiddenViewReportsNothingVisibleLooseViewReportsDirectly) {
    ViewFixture f;
    f.view->notify_view_altered();
    f.view->notify_geometry_altered();
    EXPECT_EQ(f.events, (std::vector<std::string>{"view-altered", "geometry-altered"}));

    f.view->internal_set_visible(false);
    // Hiding the view logged "visible 0"; without this the check for silence below would fail.
    f.events.clear();
    f.view->notify_view_altered();
    f.view->notify_geometry_altered();
    EXPECT_TRUE(f.events.empty());
}

TEST(DataView, NamesCarryTheSource) {
    ViewFixture f;
    EXPECT_EQ(f.view->get_name(), "View of test 4");
    EXPECT_EQ(f.view->to_string(), "DataView View of test 4 [DataSource Source(test 4)]");
    EXPECT_NE(f.view->get_object_id(), f.source->get_object_id());
}

TEST(DataView, ViewOwnsItsSourceAndUnsubscribesWhenItGoes) {
    std::weak_ptr<DataSource> weak;
    std::shared_ptr<DataView> kept;
    {
        auto source = make_source(1);
        weak = source;
        kept = DataView::create(source);
        // This view ends with the block, as does the local reference to the source, which leaves
        // the view in kept as the owner of the source.
        auto dropped = DataView::create(source);
    }
    ASSERT_FALSE(weak.expired());
    // The dropped view left its slot: a change reaches the remaining view only.
    auto views = DataCollection::create("views");
    views->add(kept);
    int altered = 0;
    // Adds up the altered items and not the signals, so a total of 1 means one view heard of the
    // change once.
    views->signal_items_altered().connect(
        [&](const AlterationMap &items) { altered += static_cast<int>(items.size()); });
    kept->get_source()->notify_altered(Alteration::create("metadata", "title"));
    EXPECT_EQ(altered, 1);
    // The collection was given the view as well, so it goes before the last reference does. When
    // the view dies the source must die with it, which would fail if the two held each other.
    views.reset();
    kept.reset();
    EXPECT_TRUE(weak.expired());
}

} // namespace
