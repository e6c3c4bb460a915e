/*
 * Checks that trackers keep their accumulators in step with a collection and say "updated" once
 * per batch that changed something. The counting accumulator keeps a number per object instead of
 * a plain set, so a double include or a stray uninclude shows up in its text. The Tracked fixture
 * joins a filtered view collection to accumulators for the member, visible and selected views, and
 * compares their text with what the collection lists. Where the order of calls matters, several
 * accumulators write to one shared recorder. A tracker has to be started before it counts, and it
 * can be started once.
 */
#include "core/Tracker.h"

#include <gtest/gtest.h>

#include <set>

#include "ViewTestDoubles.h"
#include "core/Alteration.h"
#include "support/TestSupport.h"

using namespace viewtest;
using Events = std::vector<std::string>;

namespace {

// Counts what it is given, as a set, and records each call with a name.
class CountingAccumulator : public CoreTrackerAccumulator {
public:
    // `changes` is the answer given to the tracker, which decides whether a batch ends in an
    // updated signal. Without a recorder the calls are counted but not logged.
    CountingAccumulator(std::string name, orvtest::SignalRecorder *recorder = nullptr, bool changes = true)
        : name_(std::move(name)), recorder_(recorder), changes_(changes) {}

    bool include(const std::shared_ptr<DataObject> &object) override {
        record("include", object);
        // A missing entry starts at 0, so the first include gives 1 and a repeated one gives 2.
        ++counted[object.get()];
        return changes_;
    }
    bool uninclude(const std::shared_ptr<DataObject> &object) override {
        record("uninclude", object);
        // The entry goes only at exactly 0. An uninclude with no include before it leaves -1,
        // which state() prints as "5x-1" for source 5.
        if (--counted[object.get()] == 0)
            counted.erase(object.get());
        return changes_;
    }
    bool altered(const std::shared_ptr<DataObject> &object, const std::shared_ptr<Alteration> &) override {
        record("altered", object);
        return changes_;
    }

    // What it counts now; a view counted twice or below zero shows as such.
    std::string state() const {
        std::vector<std::string> list;
        for (const auto &[object, times] : counted) {
            // The cast is unchecked, so the accumulator may be given DataViews only, and a view
            // must still be alive while it is counted, as the map holds raw pointers.
            auto id = std::to_string(static_cast<const DataView *>(object)->get_source()->get_instance_id());
            list.push_back(times == 1 ? id : id + "x" + std::to_string(times));
        }
        // Entries sort as text while ids_of sorts numbers. Both give the same string for ids of
        // one digit, which the comparisons here keep to.
        std::sort(list.begin(), list.end());
        std::string text;
        for (const auto &entry : list)
            text += (text.empty() ? "" : ",") + entry;
        return text;
    }

    std::map<const DataObject *, int> counted;

private:
    void record(const std::string &what, const std::shared_ptr<DataObject> &object) {
        if (recorder_)
            recorder_->record(name_ + "." + what + "(" + std::to_string(id_of(object)) + ")");
    }
    std::string name_;
    orvtest::SignalRecorder *recorder_;
    bool changes_;
};

std::string ids_of(const DataSet::View &views) {
    std::vector<int64_t> list;
    for (const auto &view : views)
        list.push_back(id_of(view));
    std::sort(list.begin(), list.end());
    std::string text;
    for (auto id : list)
        text += (text.empty() ? "" : ",") + std::to_string(id);
    return text;
}

// A view collection over sources 1..count with a filter hiding the listed ids,
// tracked by three counting accumulators.
struct Tracked {
    // Members are built in this order, and the filter's lambda copies the `hidden` pointer, so
    // `hidden` has to stand before `filter`.
    Monitored m;
    std::shared_ptr<std::vector<int64_t>> hidden = std::make_shared<std::vector<int64_t>>();
    std::shared_ptr<TestFilter> filter = TestFilter::create([h = hidden](const DataView &view) {
        return std::find(h->begin(), h->end(), view.get_source()->get_instance_id()) == h->end();
    });
    std::shared_ptr<CountingAccumulator> all = std::make_shared<CountingAccumulator>("all");
    std::shared_ptr<CountingAccumulator> visible = std::make_shared<CountingAccumulator>("visible");
    std::shared_ptr<CountingAccumulator> selected = std::make_shared<CountingAccumulator>("selected");
    std::shared_ptr<CoreViewTracker> tracker;

    explicit Tracked(int count) : m(count) {
        // The filter is in place before the tracker starts. Its list is still empty, so the
        // accumulators begin with every view visible.
        m.views->install_view_filter(filter);
        tracker = CoreViewTracker::create(m.views);
        tracker->start(all, visible, selected);
    }
    void set_hidden(std::vector<int64_t> ids) {
        *hidden = std::move(ids);
        // Changing the shared list tells nobody; the refresh is what makes the collection ask the
        // filter again.
        filter->refresh();
    }
    // The accumulators agree with the collection.
    void expect_consistent() const {
        EXPECT_EQ(all->state(), ids_of(m.views->get_all_unfiltered()));
        EXPECT_EQ(visible->state(), ids_of(m.views->get_all()));
        EXPECT_EQ(selected->state(), ids_of(m.views->get_selected()));
    }
};

} // namespace

TEST(CoreTracker, CountsInitialObjectsOrTheMembers) {
    auto collection = DataCollection::create("objects");
    auto a = DataView::create(srctest::make_source(1));
    auto b = DataView::create(srctest::make_source(2));
    collection->add_many(srctest::list_of({a, b}));

    auto members = std::make_shared<CountingAccumulator>("members");
    // An empty list of initial objects means the present members, here 1 and 2. The list with b
    // alone, further down, counts b and leaves out a.
    auto tracker = CoreTracker::create(collection, DataObjectList{});
    tracker->start(members);
    EXPECT_EQ(members->state(), "1,2");

    auto chosen = std::make_shared<CountingAccumulator>("chosen");
    auto other = CoreTracker::create(collection, DataObjectList{b});
    other->start(chosen);
    EXPECT_EQ(chosen->state(), "2");
    EXPECT_EQ(other->get_collection(), collection);
}

TEST(CoreTracker, OneUpdatePerBatchThatChanges) {
    auto collection = DataCollection::create("objects");
    orvtest::SignalRecorder recorder;
    auto changing = std::make_shared<CountingAccumulator>("changing");
    auto tracker = CoreTracker::create(collection);
    tracker->start(changing);
    int updates = 0;
    // Connected after start, so nothing that start itself may emit is counted.
    tracker->signal_updated().connect([&updates]() { ++updates; });

    DataObjectList ten;
    for (int i = 0; i < 10; i++)
        ten.push_back(DataView::create(srctest::make_source(i)));
    collection->add_many(ten);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(changing->counted.size(), 10u);

    // This accumulator starts with ten members present and answers that nothing changed. Ten
    // includes and, after the removal, ten unincludes make the 20 recorded calls, yet its tracker
    // sends no update, while the other tracker goes from 1 update to 2.
    auto silent = std::make_shared<CountingAccumulator>("silent", &recorder, false);
    auto quiet = CoreTracker::create(collection);
    quiet->start(silent);
    int quiet_updates = 0;
    quiet->signal_updated().connect([&quiet_updates]() { ++quiet_updates; });
    collection->remove_marked(collection->mark_many(ten));
    EXPECT_EQ(quiet_updates, 0);
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(recorder.events().size(), 20u);
}

TEST(CoreTrackerDeathTest, StartingTwiceStopsTheProgram) {
    auto collection = DataCollection::create("objects");
    auto tracker = CoreTracker::create(collection);
    tracker->start(std::make_shared<CountingAccumulator>("a"));
    EXPECT_DEATH(tracker->start(std::make_shared<CountingAccumulator>("b")), "acc == null");

    auto views = ViewCollection::create("views");
    auto view_tracker = CoreViewTracker::create(views);
    // Three null accumulators are accepted and still count as a start, so the second call stops
    // the program.
    view_tracker->start(nullptr, nullptr, nullptr);
    EXPECT_DEATH(view_tracker->start(nullptr, nullptr, nullptr), "mux == null");
}

TEST(CoreViewTracker, AccumulatorsStayConsistentThroughAddHideSelectRemove) {
    Tracked t(5);
    t.expect_consistent();

    t.m.views->select_marked(t.m.mark({1, 2, 3}));
    t.expect_consistent();
    // Views 1, 2 and 3 are selected at this point. Hiding 2 takes it out of the selection, and 4
    // was not in it, which leaves 1 and 3.
    t.set_hidden({2, 4});
    t.expect_consistent();
    EXPECT_EQ(t.selected->state(), "1,3");

    t.m.sources->add(srctest::make_source(6));
    t.set_hidden({2, 4, 6});
    t.expect_consistent();
    // Selects the visible views 1, 3 and 5. Destroying sources 1 and 4 then removes one selected
    // view and one hidden view in a single batch.
    t.m.views->select_all();
    t.m.sources->destroy_marked(t.m.sources->mark_many(srctest::list_of({t.m.source(1), t.m.source(4)})), false);
    t.expect_consistent();
    EXPECT_EQ(t.all->state(), "2,3,5,6");

    // Roads into and out of the selection that skip the selection signals: a view
    // selected while hidden and shown later, one removed while selected and hidden,
    // and one added already selected.
    t.m.views->select_marked(t.m.mark({2, 6}));
    t.expect_consistent();
    t.set_hidden({6});
    t.expect_consistent();
    EXPECT_EQ(t.selected->state(), "2,3,5");
    t.m.sources->destroy_marked(t.m.sources->mark(t.m.source(6)), false);
    t.expect_consistent();

    t.m.views->halt_all_monitoring();
    auto view = DataView::create(srctest::make_source(7));
    // The flag is set while the view belongs to no collection, so the addition itself has to bring
    // the view into the selected count.
    view->internal_set_selected(true);
    t.m.views->add(view);
    t.expect_consistent();
    EXPECT_EQ(t.selected->state(), "2,3,5,7");
    t.m.views->unselect_all();
    t.expect_consistent();
}

TEST(CoreViewTracker, ViewHiddenAtOnceIsIncludedThenUnincluded) {
    orvtest::SignalRecorder recorder;
    Tracked t(1);
    auto all = std::make_shared<CountingAccumulator>("all", &recorder);
    auto visible = std::make_shared<CountingAccumulator>("visible", &recorder);
    auto tracker = CoreViewTracker::create(t.m.views);
    tracker->start(all, visible, nullptr);
    tracker->signal_updated().connect([&recorder]() { recorder.record("updated"); });
    // Drops the includes of view 1 that came from starting the tracker.
    recorder.clear();

    *t.hidden = {2};
    // The new view passes through the visible accumulator before the filter takes it out again.
    // That makes two batches, and so two updates.
    t.m.sources->add(srctest::make_source(2));
    EXPECT_EQ(recorder.events(),
              (Events{"all.include(2)", "visible.include(2)", "updated", "visible.uninclude(2)", "updated"}));
}

TEST(CoreViewTracker, HidingASelectedViewLeavesTheSelectionFirst) {
    orvtest::SignalRecorder recorder;
    Monitored m(2);
    auto hidden = std::make_shared<std::vector<int64_t>>();
    auto filter = TestFilter::create([hidden](const DataView &view) {
        return std::find(hidden->begin(), hidden->end(), view.get_source()->get_instance_id()) == hidden->end();
    });
    m.views->install_view_filter(filter);
    m.views->select_all();
    auto tracker = CoreViewTracker::create(m.views);
    tracker->start(std::make_shared<CountingAccumulator>("all", &recorder),
                   std::make_shared<CountingAccumulator>("visible", &recorder),
                   std::make_shared<CountingAccumulator>("selected", &recorder));
    // Drops the includes from the start, when both views were visible and selected.
    recorder.clear();

    *hidden = {1};
    filter->refresh();
    // The view leaves the selected count before the visible one, so what is selected stays a part
    // of what is visible at each step. The accumulator of members hears nothing, because a hidden
    // view is still a member.
    EXPECT_EQ(recorder.events(), (Events{"selected.uninclude(1)", "visible.uninclude(1)"}));

    // Altering a visible, selected view reaches all three; a hidden, unselected one only all.
    recorder.clear();
    m.source(2)->notify_altered(Alteration::create("metadata", "rating"));
    m.source(1)->notify_altered(Alteration::create("metadata", "rating"));
    EXPECT_EQ(recorder.events(),
              (Events{"all.altered(2)", "visible.altered(2)", "selected.altered(2)", "all.altered(1)"}));
}

TEST(CoreViewTracker, OnlyASelectedAccumulator) {
    Tracked base(3);
    auto selected = std::make_shared<CountingAccumulator>("selected");
    auto tracker = CoreViewTracker::create(base.m.views);
    tracker->start(nullptr, nullptr, selected);
    int updates = 0;
    tracker->signal_updated().connect([&updates]() { ++updates; });

    // View 3 is not selected, so hiding it touches no accumulator and gives no update. Neither
    // does showing it again at the end; the one update comes from select_all.
    base.set_hidden({3});
    EXPECT_EQ(updates, 0);
    base.m.views->select_all();
    EXPECT_EQ(selected->state(), "1,2");
    EXPECT_EQ(updates, 1);
    base.set_hidden({});
    EXPECT_EQ(updates, 1);
}
