/*
 * Checks a view collection against its sources: making and dropping views as a monitored or
 * mirrored collection changes, filtering, selection, navigation, and the reports that a freeze
 * holds back. Most tests build a small collection over numbered sources, attach a recorder that
 * turns signals into strings with source ids, do one thing and compare the whole list of events,
 * so both the order and the absence of signals are checked. Filters usually read a shared list
 * that the test edits; nothing moves until the filter is refreshed or a source reports an
 * alteration. Visible and selected views are ordered subsets of the members, and many cases
 * compare them after each change.
 */
#include "core/ViewCollection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Config.h"
#include "ViewTestDoubles.h"
#include "core/Alteration.h"
#include "support/TestSupport.h"

using namespace viewtest;
using Events = std::vector<std::string>;

namespace {

// Counts which road additions take.
class CountingViewCollection : public ViewCollection {
public:
    static std::shared_ptr<CountingViewCollection> create() {
        std::shared_ptr<CountingViewCollection> collection(new CountingViewCollection());
        // The constructor passes on just the name; construct is a second step that runs once a
        // shared_ptr owns the object. A subclass with its own create has to do both, in this
        // order.
        collection->construct();
        return collection;
    }
    // Counted in the overrides, so a call is seen only when it comes through the virtual function.
    // The base's add_many does not come back through this add, as the sums in the test on single
    // additions show.
    bool add(const std::shared_ptr<DataObject> &object) override {
        ++adds;
        return ViewCollection::add(object);
    }
    DataObjectList add_many(const DataObjectList &objects, const ProgressMonitor &monitor = nullptr) override {
        ++add_manys;
        return ViewCollection::add_many(objects, monitor);
    }
    int adds = 0;
    int add_manys = 0;

private:
    CountingViewCollection() : ViewCollection("counting") {}
};

// Hides the views whose source id is in the list.
std::shared_ptr<TestFilter> hiding(std::shared_ptr<std::vector<int64_t>> hidden) {
    return TestFilter::create([hidden](const DataView &view) {
        auto id = view.get_source()->get_instance_id();
        return std::find(hidden->begin(), hidden->end(), id) == hidden->end();
    });
}

} // namespace

// ---------------------------------------------------------------------------
// Monitoring

TEST(ViewCollectionMonitoring, FollowsAddedRemovedSources) {
    Monitored m(3);
    EXPECT_EQ(ids(m.views->get_all()), "1,2,3");
    // The test installs no filter itself; the collection already has this one.
    EXPECT_TRUE(m.views->is_view_filter_installed(BlockedFoldersFilter::get_instance()));

    orvtest::SignalRecorder recorder;
    record_view_collection(*m.views, recorder);
    // A batch gives one event for its two views, the single addition another, and destroying two
    // sources a third.
    m.sources->add_many(srctest::list_of({srctest::make_source(4), srctest::make_source(5)}));
    auto six = srctest::make_source(6);
    m.sources->add(six);
    // Taken before the destruction, so the source can still be asked about afterwards.
    auto two = m.source(2);
    m.sources->destroy_marked(m.sources->mark_many(srctest::list_of({m.source(2), m.source(4)})), false);
    EXPECT_EQ(recorder.events(), (Events{"items-added[4,5]", "items-added[6]", "items-removed[2,4]"}));
    EXPECT_EQ(ids(m.views->get_all()), "1,3,5,6");
    EXPECT_FALSE(m.views->has_view_for_source(two));
    EXPECT_TRUE(m.views->has_view_for_source(six));
    // Positions count from 0 over 1, 3, 5, 6.
    EXPECT_EQ(m.views->index_of_source(six), 3);
    EXPECT_EQ(m.views->get_sources().size(), 4);
    EXPECT_TRUE(m.views->get_sources().contains(six));

    // Halting stops following.
    m.views->halt_monitoring(m.monitor);
    // Source 7 gets no view, so the count stays at the four views left before.
    m.sources->add(srctest::make_source(7));
    EXPECT_EQ(m.views->get_unfiltered_count(), 4);
}

// Sources unlinked in any order take their views out in that order, in one
// announcement, and leave the rest where they stood.
TEST(ViewCollectionMonitoring, UnlinkedSourcesTakeTheirViewsOutInTheirOrder) {
    // The second case unlinks 4 before 2, and the third jumps about. The views that stay keep
    // their order in each case.
    const struct {
        std::vector<int64_t> unlinked;
        const char *removed;
        const char *left;
    } cases[] = {
        {{2, 4}, "2,4", "1,3,5"},
        {{4, 2}, "4,2", "1,3,5"},
        {{5, 1, 3}, "5,1,3", "2,4"},
        {{1, 2, 3, 4, 5}, "1,2,3,4,5", ""},
    };
    for (const auto &c : cases) {
        Monitored m(5);
        DataObjectList sources;
        std::vector<std::shared_ptr<DataView>> views;
        // The views are looked up before the unlinking, as they cannot be found by source
        // afterwards. Holding them also keeps them alive for the membership check at the end.
        for (int64_t id : c.unlinked) {
            sources.push_back(m.source(id));
            views.push_back(m.view(id));
        }
        orvtest::SignalRecorder recorder;
        record_view_collection(*m.views, recorder);
        // The recorder sorts the ids it prints, so a handler of our own keeps the order in which
        // the views were announced.
        std::vector<std::string> removed;
        m.views->signal_items_removed().connect(
            [&removed](const DataObjectList &list) { removed.push_back(ids(list)); });
        auto unlinked = m.sources->unlink_marked(m.sources->mark_many(sources));
        ASSERT_TRUE(unlinked.has_value());
        EXPECT_EQ(*unlinked, sources);
        EXPECT_EQ(removed, (std::vector<std::string>{c.removed}));
        // The recorder's text is compared with sorted ids, and its single entry shows that one
        // announcement covered the whole batch.
        EXPECT_EQ(recorder.events(), (Events{"items-removed[" + ids(views, true) + "]"})) << c.removed;
        EXPECT_EQ(ids(m.views->get_all()), c.left) << c.removed;
        for (size_t i = 0; i < views.size(); i++) {
            EXPECT_FALSE(m.views->has_view_for_source(std::static_pointer_cast<DataSource>(sources[i])));
            EXPECT_FALSE(views[i]->is_member_of(m.views.get())) << c.removed;
        }
    }
}

namespace {

// A view that notes its source's id in the log as it ends, and in the second log,
// when given one, each time it is asked to fetch what its end reads, with whether
// it had ended by then.
class EndingView : public DataView {
public:
    using Fetches = std::vector<std::pair<int64_t, bool>>;
    // The subscription needs the shared pointer to the finished view, which does not exist yet
    // inside the constructor, so it is made here.
    static std::shared_ptr<DataView> create(const std::shared_ptr<DataSource> &source,
                                            std::shared_ptr<std::vector<int64_t>> ended,
                                            std::shared_ptr<Fetches> fetched = nullptr) {
        std::shared_ptr<DataView> view(new EndingView(source, std::move(ended), std::move(fetched)));
        subscribe_to_source(view);
        return view;
    }
    // Uses the id copied at construction, so the destructor does not have to reach the source. The
    // log is shared and outlives the view.
    ~EndingView() override { ended_->push_back(id_); }
    // The method is const, yet it can append because the log is reached through a pointer. Whether
    // the id is already in the end log tells if the fetch came too late.
    void internal_prefetch_end() const override {
        if (fetched_)
            fetched_->emplace_back(id_, std::find(ended_->begin(), ended_->end(), id_) != ended_->end());
    }

private:
    EndingView(const std::shared_ptr<DataSource> &source, std::shared_ptr<std::vector<int64_t>> ended,
               std::shared_ptr<Fetches> fetched)
        : DataView(source), id_(source->get_instance_id()), ended_(std::move(ended)), fetched_(std::move(fetched)) {}
    int64_t id_;
    std::shared_ptr<std::vector<int64_t>> ended_;
    std::shared_ptr<Fetches> fetched_;
};

class EndingViewManager : public ViewManager {
public:
    explicit EndingViewManager(std::shared_ptr<std::vector<int64_t>> ended,
                               std::shared_ptr<EndingView::Fetches> fetched = nullptr)
        : ended_(std::move(ended)), fetched_(std::move(fetched)) {}
    // Every view gets the same two logs, which is what makes the order between views visible.
    std::shared_ptr<DataView> create_view(const std::shared_ptr<DataSource> &source) override {
        return EndingView::create(source, ended_, fetched_);
    }

private:
    std::shared_ptr<std::vector<int64_t>> ended_;
    std::shared_ptr<EndingView::Fetches> fetched_;
};

// The views a source reaches through its links to them.
std::vector<const DataView *> subscribed_views(DataSource &source) {
    // The pointers serve for comparison only and hold no view alive.
    std::vector<const DataView *> views;
    source.contact_subscribers([&views](DataView &view) { views.push_back(&view); });
    return views;
}

} // namespace

// The views of unlinked sources, held by nothing else, end during the unlinking in
// the order the sources left, unsubscribed from them; the other views stay, each
// still reached by its source. Long lists and removals near either end. What a
// view's end reads is fetched ahead for leaving views only, once each, before the
// view ends, and for all but the first few.
TEST(ViewCollectionMonitoring, ViewsOfUnlinkedSourcesEndInTheirOrder) {
    constexpr int64_t COUNT = 60;
    std::vector<int64_t> all(COUNT), reversed(COUNT), every_third, last_few{58, 60, 59}, first_few{2, 1};
    // With 60 sources this fills `all` with 1 to 60 and `reversed` with 60 down to 1.
    // `every_third` takes 60, 57, 54 and so on down to 3, which is 20 ids in falling order. The
    // two short lists are out of order and sit at the ends of the collection.
    for (int64_t i = 0; i < COUNT; i++) {
        all[static_cast<size_t>(i)] = i + 1;
        reversed[static_cast<size_t>(i)] = COUNT - i;
        if (i % 3 == 0)
            every_third.push_back(COUNT - i);
    }
    for (const auto &unlinked : {all, reversed, every_third, last_few, first_few}) {
        auto ended = std::make_shared<std::vector<int64_t>>();
        auto fetched = std::make_shared<EndingView::Fetches>();
        auto sources = TestCollection::create();
        DataObjectList list;
        for (int64_t id = 1; id <= COUNT; id++)
            list.push_back(srctest::make_source(id));
        sources->add_many(list);
        auto views = ViewCollection::create("views");
        views->monitor_source_collection(sources, std::make_shared<EndingViewManager>(ended, fetched));
        // Holds sources, not views. A strong pointer to a view here would delay its end beyond the
        // unlinking and break the comparison that follows.
        DataObjectList leaving;
        for (int64_t id : unlinked)
            leaving.push_back(sources->fetch_by_key(id));

        ASSERT_TRUE(sources->unlink_marked(sources->mark_many(leaving)).has_value());
        // Read straight after the call, so the views must have ended within it, in the order given
        // and not in the collection's.
        EXPECT_EQ(*ended, unlinked);
        std::map<int64_t, int> fetches;
        // Three conditions for a fetch: it concerns a leaving view, the view has not ended, and it
        // is the first for that view, since the count must be 1 after going up.
        for (const auto &[id, had_ended] : *fetched) {
            EXPECT_NE(std::find(unlinked.begin(), unlinked.end(), id), unlinked.end()) << id;
            EXPECT_FALSE(had_ended) << id;
            EXPECT_EQ(++fetches[id], 1) << id;
        }
        // The first 16 leaving views may go without a fetch. The short lists never enter this
        // loop, so for them fetching ahead is allowed but not required.
        for (size_t i = 16; i < unlinked.size(); i++)
            EXPECT_EQ(fetches.count(unlinked[i]), 1u) << unlinked[i];
        // `list` has kept the sources alive, so those that left can still be asked for their
        // subscribers. They must have none, while each of the others must reach exactly the view
        // the collection holds for it.
        for (const auto &object : list) {
            auto &source = static_cast<DataSource &>(*object);
            const bool left = std::find(unlinked.begin(), unlinked.end(), source.get_instance_id()) != unlinked.end();
            const std::shared_ptr<DataView> view =
                views->get_view_for_source(std::static_pointer_cast<DataSource>(object));
            EXPECT_EQ(view == nullptr, left) << source.get_instance_id();
            EXPECT_EQ(subscribed_views(source),
                      left ? std::vector<const DataView *>{} : std::vector<const DataView *>{view.get()})
                << source.get_instance_id();
        }
    }
}

TEST(ViewCollectionMonitoring, BatchYieldingOneViewIsASingleAdd) {
    auto sources = TestCollection::create();
    // Accepts even ids, so a batch of sources can yield fewer views than it has members.
    auto manager = TestManager::create([](const DataSource &s) { return s.get_instance_id() % 2 == 0; });
    auto views = CountingViewCollection::create();
    views->monitor_source_collection(sources, manager);

    // Of 1, 2 and 3 only source 2 gets a view, and it comes in through add, not through a batch of
    // one.
    sources->add_many(srctest::list_of({srctest::make_source(1), srctest::make_source(2), srctest::make_source(3)}));
    EXPECT_EQ(views->adds, 1);
    EXPECT_EQ(views->add_manys, 0);
    sources->add_many(srctest::list_of({srctest::make_source(4), srctest::make_source(6)}));
    EXPECT_EQ(views->add_manys, 1);
    sources->add_many(srctest::list_of({srctest::make_source(5), srctest::make_source(7)}));
    // Neither 5 nor 7 gets a view, and then neither road is taken: the sum stays at one add plus
    // one add_many.
    EXPECT_EQ(views->adds + views->add_manys, 2);
    EXPECT_EQ(ids(views->get_all()), "2,4,6");
}

TEST(ViewCollectionMonitoring, InitialSourcesSkipTheManagersQuestion) {
    auto sources = TestCollection::create();
    sources->add_many(srctest::list_of({srctest::make_source(1), srctest::make_source(2), srctest::make_source(3)}));
    // Would refuse every source if asked. Source 3 still gets a view, because a list of initial
    // sources is taken as the answer, and 1 and 2 are not looked at.
    auto manager = TestManager::create([](const DataSource &) { return false; });
    auto views = ViewCollection::create("views");
    DataObjectList initial{sources->fetch_by_key(3)};
    views->monitor_source_collection(sources, manager, nullptr, &initial);
    EXPECT_EQ(ids(views->get_all()), "3");
    EXPECT_EQ(manager->include_calls, 0);
}

// The manager includes sources whose id is in `included`; the prerequisite decides
// which alterations are re-checked at all.
TEST(ViewCollectionMonitoring, AlterationsWithAPrerequisite) {
    // Shared with the manager's lambda, so the test can change the answer later without telling
    // the collection.
    auto included = std::make_shared<std::vector<int64_t>>(std::vector<int64_t>{1, 2});
    auto sources = TestCollection::create();
    for (int i = 1; i <= 3; i++)
        sources->add(srctest::make_source(i));
    auto manager = TestManager::create([included](const DataSource &s) {
        return std::find(included->begin(), included->end(), s.get_instance_id()) != included->end();
    });
    auto views = ViewCollection::create("views");
    views->monitor_source_collection(sources, manager, Alteration::create("metadata", "rating"));
    EXPECT_EQ(ids(views->get_all()), "1,2");
    auto source = [&](int64_t id) { return std::static_pointer_cast<DataSource>(sources->fetch_by_key(id)); };

    orvtest::SignalRecorder recorder;
    record_view_collection(*views, recorder);
    *included = {1, 3};
    // Source 2 should now go and 3 should come, but the collection learns of that only through an
    // alteration that matches the prerequisite.
    int asked = manager->include_calls;
    // No shared pair: nothing happens, the manager is not even asked.
    source(2)->notify_altered(Alteration::create("image", "orientation"));
    // The same subject with another detail is not a match: "metadata:title" does not stand for
    // "metadata:rating".
    source(3)->notify_altered(Alteration::create("metadata", "title"));
    EXPECT_EQ(manager->include_calls, asked);
    EXPECT_EQ(ids(views->get_all()), "1,2");

    // One matching pair among several is enough for the check, and source 2, no longer included,
    // loses its view. Source 3 gains one by the same road.
    source(2)->notify_altered(Alteration::create_from_list("image:orientation, metadata:rating"));
    source(3)->notify_altered(Alteration::create("metadata", "rating"));
    EXPECT_EQ(ids(views->get_all()), "1,3");
    EXPECT_EQ(recorder.events(), (Events{"items-removed[2]", "items-added[3]"}));
}

// The first monitor whose manager includes a source makes its view; a source gets
// one view however many monitors of its collection hear of it.
TEST(ViewCollectionMonitoring, SeveralMonitorsOfOneSourceCollection) {
    auto sources = TestCollection::create();
    auto odd = TestManager::create([](const DataSource &s) { return s.get_instance_id() % 2 == 1; });
    auto any = TestManager::create();
    auto views = ViewCollection::create("views");
    // Source 1 is taken by the odd manager, so the second monitor makes a view for source 2 alone.
    // That gives one creation each.
    auto first = views->monitor_source_collection(sources, odd);
    views->monitor_source_collection(sources, any);
    sources->add_many(srctest::list_of({srctest::make_source(1), srctest::make_source(2)}));
    EXPECT_EQ(ids(views->get_all()), "1,2");
    EXPECT_EQ(odd->created, 1);
    EXPECT_EQ(any->created, 1);

    // With the odd monitor gone, source 3 falls to the other manager. The views made earlier stay,
    // hence three in total.
    views->halt_monitoring(first);
    sources->add(srctest::make_source(3));
    EXPECT_EQ(any->created, 2);
    EXPECT_EQ(views->get_unfiltered_count(), 3);
}

TEST(ViewCollectionMonitoringDeathTest, HaltingAForeignMonitorStopsTheProgram) {
    Monitored m(1);
    Monitored other(1);
    // The monitor belongs to another collection, so it is not found in this one's list.
    EXPECT_DEATH(m.views->halt_monitoring(other.monitor), "monitors.remove");
}

TEST(ViewCollectionMonitoring, ClearIsRefusedWhileMonitoring) {
    Monitored m(2);
    orvtest::LogCapture log;
    // The collection stays as it was and a warning with its name and size is logged. After
    // monitoring is halted the same call empties it.
    m.views->clear();
    EXPECT_TRUE(log.contains("Cannot clear views (2): monitoring or mirroring in effect", G_LOG_LEVEL_WARNING));
    EXPECT_EQ(m.views->get_count(), 2);

    m.views->halt_all_monitoring();
    m.views->clear();
    EXPECT_EQ(m.views->get_unfiltered_count(), 0);
}

TEST(ViewCollectionMonitoring, CloseEndsMonitoringAndUninstallsFilters) {
    Monitored m(2);
    auto filter = TestFilter::create();
    m.views->install_view_filter(filter);
    m.views->close();
    EXPECT_EQ(m.views->get_unfiltered_count(), 0);
    EXPECT_FALSE(m.views->is_view_filter_installed(filter));
    // Taken after the close. Neither the refresh nor the new source may lead to another filter
    // call.
    int calls = filter->calls;
    filter->refresh();
    m.sources->add(srctest::make_source(9));
    EXPECT_EQ(filter->calls, calls);
    EXPECT_EQ(m.views->get_unfiltered_count(), 0);
}

TEST(ViewCollectionMonitoring, MirrorFollowsAnotherViewCollection) {
    Monitored m(4);
    auto mirror = ViewCollection::create("mirror");
    int made = 0;
    // The mirror makes views of its own for the sources it sees in the other collection, and its
    // second function leaves out source 2. Three views are made here, and a fourth when source 5
    // arrives.
    mirror->mirror(
        m.views,
        [&made](const std::shared_ptr<DataSource> &source) {
            ++made;
            return DataView::create(source);
        },
        [](const std::shared_ptr<DataSource> &source) { return source->get_instance_id() != 2; });
    EXPECT_EQ(ids(mirror->get_all()), "1,3,4");

    orvtest::SignalRecorder recorder;
    record_view_collection(*mirror, recorder);
    // The skipped source's view leaves the mirrored collection: nothing here.
    m.views->halt_all_monitoring();
    m.views->remove_marked(m.views->mark(m.view(2)));
    m.views->remove_marked(m.views->mark(m.view(3)));
    m.views->add(DataView::create(srctest::make_source(5)));
    EXPECT_EQ(recorder.events(), (Events{"items-removed[3]", "items-added[5]"}));
    EXPECT_EQ(made, 4);

    // After this the mirror keeps the views it has, 1, 4 and 5, and does not notice view 6.
    mirror->halt_mirroring();
    m.views->add(DataView::create(srctest::make_source(6)));
    EXPECT_EQ(ids(mirror->get_all()), "1,4,5");

    auto copy = ViewCollection::create("copy");
    // Copies the mirror's sources that pass the test: of 1, 4 and 5, those above 1. The copied
    // collection makes its own views for them.
    copy->copy_into(
        mirror, [](const std::shared_ptr<DataSource> &source) { return DataView::create(source); },
        [](const std::shared_ptr<DataSource> &source) { return source->get_instance_id() > 1; });
    EXPECT_EQ(ids(copy->get_all()), "4,5");
}

// ---------------------------------------------------------------------------
// Filtering

TEST(ViewCollectionFiltering, HidingASelectedViewEmitsTheSequenceInOrder) {
    Monitored m(3);
    // Selected before the filter is installed. The hidden list is still empty at that point, so
    // installing the filter changes nothing.
    m.views->select_marked(m.mark({2}));
    auto hidden = std::make_shared<std::vector<int64_t>>();
    auto filter = hiding(hidden);
    m.views->install_view_filter(filter);

    orvtest::SignalRecorder recorder;
    record_view_collection(*m.views, recorder);
    record_view(*m.view(2), recorder);
    *hidden = {2};
    filter->refresh();
    // The view's own signals come first. Then the collection reports the lost selection, and the
    // hiding last, so a handler of items-hidden finds the view already out of the selection.
    EXPECT_EQ(recorder.events(),
              (Events{"state-changed(2,0)", "visibility-changed(2,0)", "items-unselected[2]", "items-state-changed[2]",
                      "selection-group-altered", "items-hidden[2]", "items-visibility-changed[2]"}));
    EXPECT_EQ(m.views->get_selected_count(), 0);
    EXPECT_FALSE(m.view(2)->is_selected());
    EXPECT_EQ(ids(m.views->get_all()), "1,3");
    EXPECT_TRUE(m.views->are_items_filtered_out());
    EXPECT_FALSE(m.views->contains(m.view(2)));
    // A hidden view can still be found by its source. The filtered lookup and the index see
    // visible views only, which puts source 3 at index 1, behind 1.
    EXPECT_EQ(m.views->get_view_for_source(m.source(2)), m.view(2));
    EXPECT_EQ(m.views->get_view_for_source_filtered(m.source(2)), nullptr);
    EXPECT_EQ(m.views->index_of_source(m.source(2)), -1);
    EXPECT_EQ(m.views->index_of_source(m.source(3)), 1);
}

TEST(ViewCollectionFiltering, ShowsComeBeforeHidesInOnePass) {
    Monitored m(4);
    auto hidden = std::make_shared<std::vector<int64_t>>(std::vector<int64_t>{1, 2});
    auto filter = hiding(hidden);
    m.views->install_view_filter(filter);
    EXPECT_EQ(ids(m.views->get_all()), "3,4");

    orvtest::SignalRecorder recorder;
    record_view_collection(*m.views, recorder);
    *hidden = {3, 4};
    filter->refresh();
    EXPECT_EQ(recorder.events(), (Events{"items-shown[1,2]", "items-visibility-changed[1,2]", "items-hidden[3,4]",
                                         "items-visibility-changed[3,4]"}));
    EXPECT_EQ(ids(m.views->get_all()), "1,2");

    // Removing the filter shows everything again, and the visible subset goes.
    m.views->remove_view_filter(filter);
    EXPECT_EQ(ids(m.views->get_all()), "1,2,3,4");
    EXPECT_FALSE(m.views->are_items_filtered_out());
}

TEST(ViewCollectionFiltering, NewViewFailingAFilterIsAddedThenHidden) {
    Monitored m(1);
    m.views->install_view_filter(
        TestFilter::create([](const DataView &v) { return v.get_source()->get_instance_id() != 2; }));
    orvtest::SignalRecorder recorder;
    record_view_collection(*m.views, recorder);
    m.sources->add(srctest::make_source(2));
    // The addition is announced even though the view fails the filter, and the hiding follows as a
    // step of its own. A handler of items-added must therefore expect views that are about to be
    // hidden.
    EXPECT_EQ(recorder.events(), (Events{"items-added[2]", "items-hidden[2]", "items-visibility-changed[2]"}));
    EXPECT_EQ(m.views->get_count(), 1);
    EXPECT_EQ(m.views->get_unfiltered_count(), 2);
}

// A batch may hold views the collection already has, hidden or shown, beside new
// ones and ones that left it: only those that are not members come in, each new
// one shown or hidden by the filter, and the members keep their state.
TEST(ViewCollectionFiltering, ABatchAddsOnlyViewsThatAreNoMembersAndLeavesTheMembersAsTheyAre) {
    struct Case {
        const char *name;
        std::vector<int> given; // indexes into the views, sources 1..6
        std::string added;
        Events events;
        std::string visible;
        std::string all;
    };
    // Before each case: views of 1, 2 and 3 are members (2 hidden by the filter);
    // 4 was a member, hidden, and left; 5 and 6 were never in.
    const std::vector<Case> cases = {
        {"members only", {1, 0, 2}, "", {}, "1,3", "1,2,3"},
        {"new views", {4, 5}, "5,6", {"items-added[5,6]", "items-hidden[5]", "items-visibility-changed[5]"},
         "1,3,6", "1,2,3,5,6"},
        {"members among new views",
         {1, 5, 0, 4, 2},
         "6,5",
         {"items-added[5,6]", "items-hidden[5]", "items-visibility-changed[5]"},
         "1,3,6",
         "1,2,3,6,5"},
        {"a view that left", {3, 1}, "4", {"items-added[4]"}, "1,3,4", "1,2,3,4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto collection = ViewCollection::create("batch");
        std::vector<std::shared_ptr<DataView>> views;
        for (int i = 1; i <= 6; i++)
            views.push_back(DataView::create(srctest::make_source(i)));
        // View 4 has to leave while it is hidden. It later comes back under a list that no longer
        // names it, so it must be shown without an items-shown event, whatever state it left with.
        auto hidden = std::make_shared<std::vector<int64_t>>(std::vector<int64_t>{4});
        auto filter = hiding(hidden);
        collection->install_view_filter(filter);
        collection->add_many({views[0], views[1], views[2], views[3]});
        collection->remove_marked(collection->mark(views[3]));
        *hidden = {2, 5};
        filter->refresh();
        ASSERT_EQ(ids(collection->get_all()), "1,3");

        orvtest::SignalRecorder recorder;
        record_view_collection(*collection, recorder);
        DataObjectList given;
        for (int i : c.given)
            given.push_back(views[static_cast<size_t>(i)]);
        EXPECT_EQ(ids(collection->add_many(given)), c.added);
        EXPECT_EQ(recorder.events(), c.events);
        EXPECT_EQ(ids(collection->get_all()), c.visible);
        EXPECT_EQ(ids(collection->get_all_unfiltered()), c.all);
        // Each member is shown exactly when it passes the filter.
        for (const auto &view : views) {
            const int64_t id = view->get_source()->get_instance_id();
            // A plain search in the text works because the ids have one digit.
            const bool member = c.all.find(std::to_string(id)) != std::string::npos;
            EXPECT_EQ(view->is_member_of(collection.get()), member) << "view " << id;
            if (member) {
                EXPECT_EQ(view->is_visible(), id != 2 && id != 5) << "view " << id;
            }
        }
    }
}

TEST(ViewCollectionFiltering, AlteredViewsAreRefilteredAfterOrdinaryHandlers) {
    Monitored m(3);
    auto hidden = std::make_shared<std::vector<int64_t>>();
    m.views->install_view_filter(hiding(hidden));
    orvtest::SignalRecorder recorder;
    record_view_collection(*m.views, recorder);
    // This handler connects after the filter was installed and still runs before the hiding. The
    // collection filters again only when the ordinary handlers are done.
    m.views->signal_items_altered().connect([&](const AlterationMap &items) {
        recorder.record("items-altered[" + std::to_string(id_of(items.begin()->first)) + "]");
    });
    *hidden = {3};
    // The alteration alone leads to the new check; the filter is not refreshed.
    m.source(3)->notify_altered(Alteration::create("metadata", "rating"));
    EXPECT_EQ(recorder.events(), (Events{"items-altered[3]", "items-hidden[3]", "items-visibility-changed[3]"}));
}

TEST(ViewCollectionFiltering, InstallingTwiceConnectsOnce) {
    Monitored m(2);
    auto filter = TestFilter::create();
    int installed = 0;
    m.views->signal_view_filter_installed().connect([&](const std::shared_ptr<ViewFilter> &) { ++installed; });
    m.views->install_view_filter(filter);
    m.views->install_view_filter(filter);
    EXPECT_EQ(installed, 1);
    filter->calls = 0;
    filter->refresh();
    // One call for each of the two views. A second connection to the same filter would give 4.
    EXPECT_EQ(filter->calls, 2);

    int removed = 0;
    m.views->signal_view_filter_removed().connect([&](const std::shared_ptr<ViewFilter> &) { ++removed; });
    m.views->remove_view_filter(filter);
    // A second removal finds nothing installed and emits nothing.
    m.views->remove_view_filter(filter);
    EXPECT_EQ(removed, 1);
}

TEST(ViewCollectionFiltering, AreItemsFilteredOutOnAnEmptyCollection) {
    auto views = ViewCollection::create("empty");
    // With no members there is nothing to hide, so the answer is no even before the first view.
    EXPECT_FALSE(views->are_items_filtered_out());
    EXPECT_EQ(views->get_first(), nullptr);
}

// Hiding some views makes the visible subset; later alterations that move views
// keep it in the collection's order, and removals of several views that tie in
// that order find them although the collection has already cleared their places.
TEST(ViewCollectionFiltering, VisibleSubsetFollowsTheComparator) {
    auto sources = TestCollection::create();
    std::vector<std::shared_ptr<TestSource>> list;
    for (int i = 1; i <= 6; i++) {
        list.push_back(srctest::make_source(i));
        sources->add(list.back());
    }
    auto keys = std::make_shared<std::map<int64_t, int>>();
    // Equal keys throughout, so at first the views stand in the order they were added.
    for (int i = 1; i <= 6; i++)
        (*keys)[i] = 0;
    auto views = ViewCollection::create("views");
    views->monitor_source_collection(sources, TestManager::create());
    // A negative result puts the first view ahead, a positive one behind, and 0 leaves the two
    // tied.
    views->set_comparator([keys](const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b) {
        return static_cast<int64_t>((*keys)[id_of(a)] - (*keys)[id_of(b)]);
    });
    views->install_view_filter(
        TestFilter::create([](const DataView &v) { return v.get_source()->get_instance_id() != 6; }));
    EXPECT_EQ(ids(views->get_all()), "1,2,3,4,5");

    (*keys)[1] = 10;
    // The changed key has no effect until the alteration makes the collection place the view
    // again. With key 10 against 0 for the rest, view 1 goes to the end.
    list[0]->notify_altered(Alteration::create("metadata", "rating"));
    EXPECT_EQ(ids(views->get_all()), "2,3,4,5,1");
    EXPECT_EQ(views->get_last(), views->get_view_for_source(list[0]));
    // The selection keeps the same order, also after it was emptied at once.
    views->select_all();
    views->unselect_all();
    // Marked as 1 then 2, but listed as 2, 1: the selection follows the collection's order, not
    // that of the marks.
    views->select_marked(
        views->mark_many(DataObjectList{views->get_view_for_source(list[0]), views->get_view_for_source(list[1])}));
    EXPECT_EQ(ids(views->get_selected()), "2,1");

    views->halt_all_monitoring();
    // Views 2, 3 and 4 share key 0 with 5 and 6, so the key alone cannot tell where they stood in
    // the visible subset. What remains is 5, 1 and the hidden 6, and of the selection only 1.
    DataObjectList leaving{views->get_view_for_source(list[1]), views->get_view_for_source(list[2]),
                           views->get_view_for_source(list[3])};
    views->remove_marked(views->mark_many(leaving));
    EXPECT_EQ(ids(views->get_all()), "5,1");
    EXPECT_EQ(ids(views->get_selected()), "1");
    EXPECT_EQ(views->get_unfiltered_count(), 3);
}

// Hiding most of the visible views at once makes the visible subset again from
// those that stay; hiding fewer takes them out one by one. Either way the subset is
// the collection's order without the hidden views, in a collection sorted by keys
// that tie (the ordinals break the ties) as in one kept in the order of addition,
// and it follows later moves and additions.
TEST(ViewCollectionFiltering, HidingManyOrFewViewsKeepsTheCollectionsOrder) {
    for (const bool sorted : {true, false}) {
        SCOPED_TRACE(sorted ? "sorted by keys" : "in the order of addition");
        Monitored m(12);
        auto keys = std::make_shared<std::map<int64_t, int>>();
        // With the id modulo 4 as key the twelve views sort as 4, 8, 12, 1, 5, 9, 2, 6, 10, 3, 7,
        // 11, three to a key. Source 13 gets its key, 1, in advance.
        for (int64_t id = 1; id <= 13; id++)
            (*keys)[id] = static_cast<int>(id % 4);
        if (sorted)
            m.views->set_comparator([keys](const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b) {
                return static_cast<int64_t>((*keys)[id_of(a)] - (*keys)[id_of(b)]);
            });
        auto hidden = std::make_shared<std::vector<int64_t>>();
        auto filter = hiding(hidden);
        m.views->install_view_filter(filter);
        // Takes the expected subset from the full list, which hiding does not reorder, and
        // compares it with the visible one position by position in both directions. The last loop
        // also checks that the collection and the views themselves agree on who is hidden.
        auto check = [&m, &hidden](const std::string &step) {
            SCOPED_TRACE(step);
            auto is_hidden = [&hidden](int64_t id) {
                return std::find(hidden->begin(), hidden->end(), id) != hidden->end();
            };
            DataObjectList expected;
            for (const auto &view : m.views->get_all_unfiltered())
                if (!is_hidden(id_of(view)))
                    expected.push_back(view);
            EXPECT_EQ(ids(m.views->get_all()), ids(expected));
            // The sizes must match before the indexes are used. A failed ASSERT leaves this lambda
            // only, so the later steps still run.
            ASSERT_EQ(m.views->get_count(), static_cast<int>(expected.size()));
            for (int i = 0; i < m.views->get_count(); i++) {
                EXPECT_EQ(m.views->get_at(i), expected[static_cast<size_t>(i)]);
                EXPECT_EQ(m.views->index_of(expected[static_cast<size_t>(i)]), i);
            }
            for (const auto &view : m.views->get_all_unfiltered()) {
                EXPECT_EQ(m.views->contains(view), !is_hidden(id_of(view))) << id_of(view);
                EXPECT_EQ(static_cast<const DataView &>(*view).is_visible(), !is_hidden(id_of(view))) << id_of(view);
            }
        };
        // The steps build on one another, so what counts is the change from one list to the next.
        // The first hides eight of twelve and leaves 4, 8, 11 and 12; the second hides just 4
        // more. Later ones empty the subset, fill half of it, and swap the halves.
        const std::pair<const char *, std::vector<int64_t>> steps[] = {
            {"most of all the views", {1, 2, 3, 5, 6, 7, 9, 10}},
            {"one of the four left", {1, 2, 3, 4, 5, 6, 7, 9, 10}},
            {"two of the three left", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
            {"none", {}},
            {"one of all", {12}},
            {"all", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
            {"the even ones", {2, 4, 6, 8, 10, 12}},
            {"the odd ones, the even ones shown", {1, 3, 5, 7, 9, 11}},
        };
        for (const auto &[step, hide] : steps) {
            *hidden = hide;
            filter->refresh();
            check(step);
        }
        // A visible view whose key changes moves in the subset too; a new one takes
        // its place.
        (*keys)[4] = 3;
        m.source(4)->notify_altered(Alteration::create("metadata", "rating"));
        check("a visible view moved");
        // Id 13 is not in the hidden list, so the new view is visible and must land at its sorted
        // place, not simply at the end.
        m.sources->add(srctest::make_source(13));
        check("a view added");
    }
}

// A filter that notes each view it is asked to fetch ahead (far, then near) and to
// check, by source id.
class FetchNotingFilter : public ViewFilter {
public:
    explicit FetchNotingFilter(std::function<bool(int64_t)> accept) : accept_(std::move(accept)) {}
    // Notes the view before judging it, so the log gives the order of the checks whatever the
    // answers are.
    bool predicate(const DataView &view) override {
        const int64_t id = view.get_source()->get_instance_id();
        checked.push_back(id);
        return accept_(id);
    }
    // The method is const, hence the mutable logs. The two distances go to separate lists so that
    // they can be compared with each other.
    void prefetch(const DataView &view, bool near) const override {
        (near ? fetched_near : fetched_far).push_back(view.get_source()->get_instance_id());
    }
    void refresh() { signal_refresh().emit(); }
    void forget() {
        checked.clear();
        fetched_near.clear();
        fetched_far.clear();
    }

    std::vector<int64_t> checked;
    mutable std::vector<int64_t> fetched_near;
    mutable std::vector<int64_t> fetched_far;

private:
    std::function<bool(int64_t)> accept_;
};

// A pass over pages shorter and longer than the distances it fetches ahead, and
// over several blocks of the list: every view is checked once in the page's order;
// the views fetched ahead are the page's, each fetched once of each kind, far before
// near before its check, and all but the first few are; what changes is shown or
// hidden in the page's order.
TEST(ViewCollectionFiltering, APassChecksEveryViewOnceAndFetchesTheNextOnesAhead) {
    auto listed = [](const std::vector<int64_t> &list) {
        std::string text;
        for (const int64_t id : list)
            text += (text.empty() ? "" : ",") + std::to_string(id);
        return text;
    };
    for (const int count : {1, 2, 7, 9, 17, 25, 26, 300, 2500}) {
        SCOPED_TRACE(count);
        Monitored m(count);
        // Read by the filter on each call: while true, even ids pass; once false, ids that are not
        // multiples of 3 pass.
        bool odd_hidden = true;
        auto filter = std::make_shared<FetchNotingFilter>(
            [&odd_hidden](int64_t id) { return odd_hidden ? id % 2 == 0 : id % 3 != 0; });
        std::vector<int64_t> order;
        // The page's order is taken once, and both passes are compared with it.
        for (const auto &view : m.views->get_all_unfiltered())
            order.push_back(id_of(view));
        auto check_pass = [&filter, &order](const char *pass) {
            SCOPED_TRACE(pass);
            // Equal lists mean that no view is left out, checked twice or checked out of turn.
            EXPECT_EQ(filter->checked, order);
            std::map<int64_t, size_t> checked_at;
            for (size_t i = 0; i < filter->checked.size(); i++)
                checked_at[filter->checked[i]] = i;
            std::map<int64_t, size_t> far_at;
            // The far list is read first because the near one is compared with it afterwards.
            for (const auto *fetched : {&filter->fetched_far, &filter->fetched_near}) {
                std::map<int64_t, size_t> at;
                for (size_t k = 0; k < fetched->size(); k++) {
                    const int64_t id = (*fetched)[k];
                    ASSERT_TRUE(checked_at.count(id)) << id;
                    EXPECT_TRUE(at.emplace(id, k).second) << id;
                    // The k-th fetch comes with the k-th check, before its own view's.
                    EXPECT_LT(k, checked_at[id]) << id;
                    // A view fetched near was fetched far before, if at all.
                    EXPECT_TRUE(fetched == &filter->fetched_far || !far_at.count(id) || far_at[id] < k) << id;
                }
                if (fetched == &filter->fetched_far)
                    far_at = at;
                // The views at the first 24 positions may go without a fetch; the later ones must
                // have both kinds.
                for (size_t i = 24; i < order.size(); i++)
                    EXPECT_TRUE(at.count(order[i])) << order[i];
            }
        };
        m.views->install_view_filter(filter);
        check_pass("installed");

        orvtest::SignalRecorder recorder;
        record_view_collection(*m.views, recorder);
        // Clears the lists of the first pass, so that the second one can be checked in the same
        // way.
        filter->forget();
        odd_hidden = false;
        filter->refresh();
        check_pass("refreshed");
        std::vector<int64_t> shown;
        std::vector<int64_t> hidden;
        std::vector<int64_t> visible;
        for (const int64_t id : order) {
            // Odd ids were hidden and come back unless they are multiples of 3; even ids were
            // visible and go if they are. With 7 views, 1, 5 and 7 are shown, 6 is hidden, and 1,
            // 2, 4, 5, 7 remain visible.
            if (id % 2 != 0 && id % 3 != 0)
                shown.push_back(id);
            else if (id % 2 == 0 && id % 3 == 0)
                hidden.push_back(id);
            if (id % 3 != 0)
                visible.push_back(id);
        }
        Events expected;
        for (const auto &[list, name] : {std::pair{&shown, "items-shown"}, std::pair{&hidden, "items-hidden"}})
            if (!list->empty())
                for (const std::string event : {name, "items-visibility-changed"})
                    expected.push_back(event + "[" + listed(*list) + "]");
        EXPECT_EQ(recorder.events(), expected);
        EXPECT_EQ(ids(m.views->get_all()), listed(visible));
    }
}

// The collection clears a removed view's place before it announces the removal;
// the ordered subsets must still find views that tie in the caller's order.
TEST(ViewCollectionFiltering, RemovingViewsThatTieInTheOrder) {
    Monitored m(20);
    // Every pair ties, so the comparator gives no help at all in finding a view.
    m.views->set_comparator([](const std::shared_ptr<DataObject> &, const std::shared_ptr<DataObject> &) {
        return static_cast<int64_t>(0);
    });
    m.views->install_view_filter(
        TestFilter::create([](const DataView &v) { return v.get_source()->get_instance_id() != 20; }));
    // Selects 1 to 19, as 20 is hidden, so the removal has to find its views in the visible and in
    // the selected subset.
    m.views->select_all();
    m.views->halt_all_monitoring();
    DataObjectList leaving;
    for (int64_t id = 1; id <= 12; id++)
        leaving.push_back(m.view(id));
    m.views->remove_marked(m.views->mark_many(leaving));
    EXPECT_EQ(ids(m.views->get_all()), "13,14,15,16,17,18,19");
    EXPECT_EQ(ids(m.views->get_selected()), "13,14,15,16,17,18,19");
}

TEST(ViewCollectionFiltering, BlockedFoldersRefreshReachesEveryLiveCollectionOnce) {
    auto sources = TestCollection::create();
    auto base = orvtest::make_temp_dir("library");
    // The third path begins with the same characters as the blocked folder but lies in another
    // one, so it must stay visible. Source 4 is no media source and is not affected either.
    sources->add(std::make_shared<PathMedia>(1, base + "/keep/a.jpg"));
    sources->add(std::make_shared<PathMedia>(2, base + "/private/b.jpg"));
    sources->add(std::make_shared<PathMedia>(3, base + "/private-not/c.jpg"));
    sources->add(srctest::make_source(4));

    std::vector<std::shared_ptr<ViewCollection>> pages;
    // Made at full size at once: the recorders are handed out by reference, and a growing vector
    // would move them.
    std::vector<orvtest::SignalRecorder> recorders(2);
    for (int i = 0; i < 2; i++) {
        pages.push_back(ViewCollection::create("page"));
        pages.back()->monitor_source_collection(sources, TestManager::create());
        record_view_collection(*pages.back(), recorders[i]);
    }
    {
        // A collection that is gone hears nothing.
        auto gone = ViewCollection::create("gone");
        gone->monitor_source_collection(sources, TestManager::create());
    }
    // Selection on the second page alone gives it the longer sequence of events, so the two pages
    // show hiding both with and without a selected view.
    pages[1]->select_all();
    recorders[1].clear();

    ASSERT_TRUE(Config::get_instance()->set_blocked_folders({base + "/private"}));
    for (auto &recorder : recorders) {
        // One change of the setting must give one hiding on each page, not one for each collection
        // that exists.
        auto hides = std::count_if(recorder.events().begin(), recorder.events().end(),
                                   [](const std::string &e) { return e.rfind("items-hidden", 0) == 0; });
        EXPECT_EQ(hides, 1);
    }
    EXPECT_EQ(recorders[1].events(), (Events{"items-unselected[2]", "items-state-changed[2]", "selection-group-altered",
                                             "items-hidden[2]", "items-visibility-changed[2]"}));
    for (auto &page : pages)
        EXPECT_EQ(ids(page->get_all()), "1,3,4");

    ASSERT_TRUE(Config::get_instance()->set_blocked_folders({}));
    // An empty list of folders brings view 2 back on the pages without any call on them.
    EXPECT_EQ(ids(pages[0]->get_all()), "1,2,3,4");
    EXPECT_EQ(recorders[1].events().back(), "items-visibility-changed[2]");
}

// ---------------------------------------------------------------------------
// Selection

TEST(ViewCollectionSelection, SelectAllTakesOnlyVisibleViews) {
    Monitored m(4);
    auto hidden = std::make_shared<std::vector<int64_t>>(std::vector<int64_t>{3});
    m.views->install_view_filter(hiding(hidden));
    orvtest::SignalRecorder recorder;
    record_view_collection(*m.views, recorder);
    m.views->select_all();
    EXPECT_EQ(recorder.events(),
              (Events{"items-selected[1,2,4]", "items-state-changed[1,2,4]", "selection-group-altered"}));
    EXPECT_FALSE(m.view(3)->is_selected());
    EXPECT_EQ(ids(m.views->get_selected()), "1,2,4");
    EXPECT_EQ(ids(m.views->get_selected_sources()), "1,2,4");
    // Positions count from 0 among the selected, so 2 is the third one, source 4, and 3 is past
    // the end and gives null.
    EXPECT_EQ(m.views->get_selected_source_at(2), m.source(4));
    EXPECT_EQ(m.views->get_selected_source_at(3), nullptr);

    recorder.clear();
    m.views->unselect_all();
    // The second call finds nothing selected and stays silent, so the events appear once.
    m.views->unselect_all();
    EXPECT_EQ(recorder.events(),
              (Events{"items-unselected[1,2,4]", "items-state-changed[1,2,4]", "selection-group-altered"}));
}

// The whole-collection selections walk the views as they stood when the walk
// began, whatever the handlers of a view's own signals do to the collection
// meanwhile; views nothing listens to change silently.
TEST(ViewCollectionSelection, HandlersOfAViewsStateCannotChangeTheWholeCollectionWalk) {
    Monitored m(6);
    m.views->halt_all_monitoring();
    orvtest::SignalRecorder recorder;
    record_view_collection(*m.views, recorder);
    // Views 2 and 5 have their signals recorded. The others change in the same walk but leave no
    // entry of their own.
    record_view(*m.view(5), recorder);
    // Each state change of view 2 takes the next view in line out of the collection.
    std::vector<std::shared_ptr<DataView>> leaving{m.view(3), m.view(4)};
    auto two = m.view(2);
    // Recorded before the handler below is connected, so the state change is logged ahead of the
    // removal it causes.
    record_view(*two, recorder);
    two->signal_state_changed().connect([&](bool) {
        // The handler takes out one view per state change, 3 while selecting and 4 while
        // unselecting, and does nothing once the list is empty.
        if (leaving.empty())
            return;
        m.views->remove_marked(m.views->mark(leaving.front()));
        leaving.erase(leaving.begin());
    });

    m.views->select_all();
    // View 3 leaves before the walk gets to it. It is still named in the announcement, because the
    // walk covers the views as they stood at its start, but it does not enter the selection, which
    // lists 1, 2, 4, 5 and 6.
    EXPECT_EQ(recorder.events(),
              (Events{"state-changed(2,1)", "items-removed[3]", "state-changed(5,1)", "items-selected[1,2,3,4,5,6]",
                      "items-state-changed[1,2,3,4,5,6]", "selection-group-altered"}));
    EXPECT_EQ(ids(m.views->get_selected()), "1,2,4,5,6");

    recorder.clear();
    m.views->unselect_all();
    // View 4 is still selected when it is removed, so the removal reports a change of the
    // selection itself, ahead of items-removed. The closing events belong to the walk.
    EXPECT_EQ(recorder.events(),
              (Events{"state-changed(2,0)", "selection-group-altered", "items-removed[4]", "state-changed(5,0)",
                      "items-unselected[1,2,4,5,6]", "items-state-changed[1,2,4,5,6]", "selection-group-altered"}));
    EXPECT_EQ(m.views->get_selected_count(), 0);
    for (int64_t id : {1, 2, 5, 6})
        EXPECT_FALSE(m.view(id)->is_selected()) << id;
}

TEST(ViewCollectionSelection, SelectingAHiddenViewWaitsForItToBeShown) {
    Monitored m(3);
    auto hidden = std::make_shared<std::vector<int64_t>>(std::vector<int64_t>{2});
    auto filter = hiding(hidden);
    m.views->install_view_filter(filter);
    orvtest::SignalRecorder recorder;
    record_view_collection(*m.views, recorder);
    record_view(*m.view(2), recorder);

    m.views->select_marked(m.mark({2}));
    // The view takes the flag and signals it, but the collection announces nothing and counts no
    // selected view while it is hidden.
    EXPECT_EQ(recorder.events(), (Events{"state-changed(2,1)"}));
    EXPECT_EQ(m.views->get_selected_count(), 0);

    recorder.clear();
    hidden->clear();
    filter->refresh();
    // The count goes to 1 without an items-selected event. Code that keeps its own count of the
    // selection has to watch items-shown as well.
    EXPECT_EQ(recorder.events(), (Events{"visibility-changed(2,1)", "items-shown[2]", "items-visibility-changed[2]"}));
    EXPECT_EQ(m.views->get_selected_count(), 1);
}

// Selecting every view at once, whether none or some were selected before, leaves
// a selection that each later step on single views finds its way in.
TEST(ViewCollectionSelection, AWholeSelectionServesTheStepsOnSingleViewsThatFollow) {
    for (const bool some_first : {false, true}) {
        Monitored m(700);
        // Gives the second run a selection that select_all has to complete instead of filling from
        // nothing.
        if (some_first)
            m.views->select_marked(m.mark({5, 650}));
        m.views->select_all();
        ASSERT_EQ(m.views->get_selected_count(), 700) << some_first;

        m.views->unselect_marked(m.mark({2, 300, 699}));
        // Toggling puts 300 back and takes 6 out, so 2, 6 and 699 are missing and 697 remain.
        m.views->toggle_marked(m.mark({300, 6}));
        EXPECT_EQ(m.views->get_selected_count(), 697) << some_first;
        EXPECT_EQ(m.views->get_selected_at(1), m.view(3)) << some_first;
        EXPECT_EQ(m.views->get_selected_at(4), m.view(7)) << some_first;
        // View 300 would stand at index 299. Two missing views before it, 2 and 6, move it to 297,
        // and all three gaps move view 700 from 699 to 696.
        EXPECT_EQ(m.views->get_selected_at(297), m.view(300)) << some_first;
        EXPECT_EQ(m.views->get_selected_at(696), m.view(700)) << some_first;
        for (int64_t id : {2, 6, 699})
            EXPECT_FALSE(m.view(id)->is_selected()) << id;

        m.views->halt_all_monitoring();
        // Of the three removed views, 2 was not selected, so the count drops by two to 695, and
        // view 3 becomes the first.
        m.views->remove_marked(m.mark({1, 300, 2}));
        EXPECT_EQ(m.views->get_selected_count(), 695) << some_first;
        EXPECT_EQ(m.views->get_selected_at(0), m.view(3)) << some_first;

        m.views->unselect_all();
        EXPECT_EQ(m.views->get_selected_count(), 0) << some_first;
        // Marked in reverse, after the selection was emptied in one go, to see that single
        // insertions still find their order.
        m.views->select_marked(m.mark({700, 4}));
        EXPECT_EQ(ids(m.views->get_selected()), "4,700") << some_first;
    }
}

TEST(ViewCollectionSelection, UnselectingASelectedHiddenView) {
    Monitored m(2);
    auto hidden = std::make_shared<std::vector<int64_t>>(std::vector<int64_t>{2});
    m.views->install_view_filter(hiding(hidden));
    // View 2 is already hidden, so this sets its flag while the selected count stays at 0.
    m.views->select_marked(m.mark({2}));
    orvtest::SignalRecorder recorder;
    record_view_collection(*m.views, recorder);
    m.views->unselect_marked(m.mark({2}));
    // Unlike selecting a hidden view, unselecting one is announced by the collection, though the
    // selected count was 0 before and after.
    EXPECT_EQ(recorder.events(), (Events{"items-unselected[2]", "items-state-changed[2]", "selection-group-altered"}));
    EXPECT_FALSE(m.view(2)->is_selected());
    EXPECT_EQ(m.views->get_selected_count(), 0);
}

TEST(ViewCollectionSelection, ToggleAndUnselectAndSelectWithOverlappingMarkers) {
    Monitored m(4);
    m.views->select_marked(m.mark({1, 2}));
    orvtest::SignalRecorder recorder;
    record_view_collection(*m.views, recorder);

    // View 2 was selected and goes, 3 was not and comes. Both are named together in one state
    // change.
    m.views->toggle_marked(m.mark({2, 3}));
    EXPECT_EQ(recorder.events(), (Events{"items-selected[3]", "items-unselected[2]", "items-state-changed[2,3]",
                                         "selection-group-altered"}));
    EXPECT_EQ(ids(m.views->get_selected()), "1,3");

    // 3 is in both: it ends selected and is named in both lists, once in the state change.
    recorder.clear();
    m.views->unselect_and_select_marked(m.mark({1, 3}), m.mark({3, 4}));
    EXPECT_EQ(recorder.events(), (Events{"items-selected[3,4]", "items-unselected[1,3]", "items-state-changed[1,3,4]",
                                         "selection-group-altered"}));
    EXPECT_EQ(ids(m.views->get_selected()), "3,4");
    EXPECT_TRUE(m.view(3)->is_selected());

    // Nothing to change: nothing said.
    recorder.clear();
    // The first marker is empty and 4 is already selected, so neither half has work to do.
    m.views->unselect_and_select_marked(m.views->start_marking(), m.mark({4}));
    EXPECT_TRUE(recorder.events().empty());
}

TEST(ViewCollectionSelection, UnselectAllButTheException) {
    Monitored m(3);
    m.views->select_marked(m.mark({2}));
    orvtest::SignalRecorder recorder;
    record_view_collection(*m.views, recorder);
    // The exception is the only selected view, so there is nothing to unselect and no event.
    m.views->unselect_all_but(m.view(2));
    EXPECT_TRUE(recorder.events().empty());

    m.views->select_all();
    recorder.clear();
    m.views->unselect_all_but(m.view(2));
    EXPECT_EQ(recorder.events(),
              (Events{"items-unselected[1,3]", "items-state-changed[1,3]", "selection-group-altered"}));
    EXPECT_EQ(ids(m.views->get_selected()), "2");
}

TEST(ViewCollectionSelection, AddingAndRemovingSelectedViews) {
    Monitored m(2);
    m.views->halt_all_monitoring();
    auto view = DataView::create(srctest::make_source(3));
    // Set while the view is in no collection, so nobody is told until it is added.
    view->internal_set_selected(true);
    orvtest::SignalRecorder recorder;
    record_view_collection(*m.views, recorder);
    m.views->add(view);
    // The selection is reported before the addition, so a handler of items-selected can meet a
    // view whose items-added has not come yet.
    EXPECT_EQ(recorder.events(),
              (Events{"items-selected[3]", "items-state-changed[3]", "selection-group-altered", "items-added[3]"}));

    recorder.clear();
    m.views->remove_marked(m.views->mark(view));
    // A removal changes the group but unselects nothing: there is no items-unselected, and the
    // view keeps its flag and would bring it into the next collection.
    EXPECT_EQ(recorder.events(), (Events{"selection-group-altered", "items-removed[3]"}));
    EXPECT_TRUE(view->is_selected());
    EXPECT_EQ(m.views->get_selected_count(), 0);
}

TEST(ViewCollectionSelection, SelectedSourcesOfType) {
    auto sources = TestCollection::create();
    sources->add(srctest::make_source(1));
    sources->add(std::make_shared<PathMedia>(2, "/tmp/x.jpg"));
    auto views = ViewCollection::create("views");
    views->monitor_source_collection(sources, TestManager::create());

    EXPECT_TRUE(views->has_source_of_type<MediaSource>());
    EXPECT_EQ(views->get_sources_of_type_count<MediaSource>(), 1);
    EXPECT_EQ(ids(*views->get_sources_of_type<MediaSource>()), "2");
    // No match gives no list at all, not an empty one, so the result must be tested before it is
    // used.
    EXPECT_EQ(views->get_selected_sources_of_type<MediaSource>(), std::nullopt);
    views->select_all();
    EXPECT_EQ(ids(*views->get_selected_sources_of_type<MediaSource>()), "2");
    // A base class matches everything derived from it, so both the plain and the media source
    // count as DataSource.
    EXPECT_EQ(ids(*views->get_selected_sources_of_type<DataSource>()), "1,2");
    EXPECT_FALSE(views->has_source_of_type<srctest::TestMedia>());
    EXPECT_EQ(views->get_sources_of_type<srctest::TestMedia>(), std::nullopt);
}

// ---------------------------------------------------------------------------
// Navigation

TEST(ViewCollectionNavigation, WrapsOverTheVisibleViews) {
    Monitored m(4);
    auto hidden = std::make_shared<std::vector<int64_t>>(std::vector<int64_t>{4});
    auto filter = hiding(hidden);
    m.views->install_view_filter(filter);
    Monitored other(1);

    EXPECT_EQ(m.views->get_first(), m.view(1));
    EXPECT_EQ(m.views->get_last(), m.view(3));
    // The ends are joined over the visible views 1, 2 and 3, so 4 is passed over.
    EXPECT_EQ(m.views->get_next(m.view(3)), m.view(1));
    EXPECT_EQ(m.views->get_previous(m.view(1)), m.view(3));
    EXPECT_EQ(m.views->get_next(m.view(1)), m.view(2));
    // A hidden view has no neighbours, although it is a member. A view of another collection gets
    // the same answer.
    EXPECT_EQ(m.views->get_next(m.view(4)), nullptr);
    EXPECT_EQ(m.views->get_previous(m.view(4)), nullptr);
    EXPECT_EQ(m.views->get_next(other.view(1)), nullptr);
    // One visible view is its own neighbour.
    EXPECT_EQ(other.views->get_next(other.view(1)), other.view(1));
    EXPECT_EQ(other.views->get_previous(other.view(1)), other.view(1));

    *hidden = {1, 2, 3, 4};
    filter->refresh();
    EXPECT_EQ(m.views->get_first(), nullptr);
    EXPECT_EQ(m.views->get_last(), nullptr);
    EXPECT_EQ(m.views->get_count(), 0);
    EXPECT_EQ(m.views->get_unfiltered_count(), 4);
    EXPECT_EQ(m.views->get_next(m.view(1)), nullptr);
}

TEST(ViewCollectionNavigation, ImmediateAndExtendedNeighbours) {
    struct Case {
        int count;
        int64_t home;
        std::string extended;
    };
    for (const Case &c :
         {Case{1, 1, ""}, Case{2, 1, "2"}, Case{3, 2, "1,3"}, Case{5, 1, "2,3,4,5"}, Case{7, 4, "2,3,5,6"}}) {
        SCOPED_TRACE(c.count);
        Monitored m(c.count);
        EXPECT_EQ(ids(m.views->get_extended_neighbors(m.source(c.home)), true), c.extended);
    }

    Monitored m(3);
    std::shared_ptr<DataSource> next;
    std::shared_ptr<DataSource> previous;
    // Source 3 is the last, so its next one is found by going round to 1.
    EXPECT_TRUE(m.views->get_immediate_neighbors(m.source(3), next, previous));
    EXPECT_EQ(next, m.source(1));
    EXPECT_EQ(previous, m.source(2));
    // An unknown source gives false and also clears the results of the call before, so old
    // neighbours are not left in the variables.
    EXPECT_FALSE(m.views->get_immediate_neighbors(srctest::make_source(9), next, previous));
    EXPECT_EQ(next, nullptr);

    // Neighbours of another type are stepped over.
    m.sources->add(srctest::make_source(4, "other"));
    m.sources->add(srctest::make_source(5, "other"));
    // From 1 the search passes 2 and 3 to reach 4, and backwards it goes round the end to 5.
    EXPECT_TRUE(m.views->get_immediate_neighbors(m.source(1), next, previous, std::string("other")));
    EXPECT_EQ(next, m.source(4));
    EXPECT_EQ(previous, m.source(5));
    // Backwards from 4 the search passes 3, 2 and 1 and goes round to 5, which is thus the
    // neighbour on both sides.
    EXPECT_TRUE(m.views->get_immediate_neighbors(m.source(4), next, previous, std::string("other")));
    EXPECT_EQ(next, m.source(5));
    EXPECT_EQ(previous, m.source(5));
    // True says that the source itself was found; whether there are neighbours of that type shows
    // in the two pointers.
    EXPECT_TRUE(m.views->get_immediate_neighbors(m.source(1), next, previous, std::string("none")));
    EXPECT_EQ(next, nullptr);
    EXPECT_EQ(previous, nullptr);
}

// ---------------------------------------------------------------------------
// View and geometry reports

TEST(ViewCollectionReports, FrozenReportsAreFlushedOncePerViewAtThaw) {
    Monitored m(2);
    orvtest::SignalRecorder recorder;
    record_view_collection(*m.views, recorder);
    int own = 0;
    m.view(1)->signal_view_altered().connect([&own]() { ++own; });

    m.view(1)->notify_view_altered();
    EXPECT_EQ(own, 1);
    EXPECT_EQ(recorder.events(), (Events{"item-view-altered[1]", "views-altered[1]"}));

    recorder.clear();
    // While frozen, three reports of view 1 and two of view 2 lead to no collection event at all.
    m.views->freeze_notifications();
    for (int i = 0; i < 3; i++)
        m.view(1)->notify_view_altered();
    m.view(2)->notify_view_altered();
    m.view(2)->notify_geometry_altered();
    EXPECT_TRUE(recorder.events().empty());
    m.views->thaw_notifications();
    // The view's own signal is not made up for: it fired once before the freeze, and neither the
    // held reports nor the thaw fire it again.
    EXPECT_EQ(own, 1);
    ASSERT_EQ(recorder.events().size(), 5u);
    // The order of the two single reports is not what this test is about, so they are sorted
    // first. The next one looks at the order.
    std::vector<std::string> items(recorder.events().begin(), recorder.events().begin() + 2);
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (Events{"item-view-altered[1]", "item-view-altered[2]"}));
    EXPECT_EQ(recorder.events()[2], "views-altered[1,2]");
    EXPECT_EQ(recorder.events()[3], "item-geometry-altered[2]");
    EXPECT_EQ(recorder.events()[4], "geometries-altered[2]");
}

// Each view is listed once at the thaw of the collection it reported to, in the order
// of the first reports, however often it reported and wherever it went meanwhile: one
// leaves and comes back, one moves to another frozen collection, and one outlives its
// frozen collection and joins another.
TEST(ViewCollectionReports, FrozenReportsFollowViewsThatLeaveAndJoin) {
    auto a = ViewCollection::create("a"), b = ViewCollection::create("b");
    std::vector<std::shared_ptr<DataView>> views;
    for (int i = 1; i <= 4; i++)
        views.push_back(DataView::create(srctest::make_source(i)));
    a->add_many({views[0], views[1], views[2]});
    orvtest::SignalRecorder in_a, in_b;
    record_view_collection(*a, in_a);
    record_view_collection(*b, in_b);
    a->freeze_notifications();
    b->freeze_notifications();
    // First reports come in the order 3, 1, 2, which is the order the thaw must keep. The second
    // view report of each must not add an entry.
    for (int i : {2, 0, 1}) {
        views[i]->notify_view_altered();
        views[i]->notify_geometry_altered();
        views[i]->notify_view_altered();
    }
    // View 1 leaves the frozen collection and returns, then reports again. It must keep its
    // single, second place in the list.
    a->remove_marked(a->mark(views[0]));
    a->add(views[0]);
    views[0]->notify_view_altered();
    views[0]->notify_geometry_altered();
    // View 2 reported to `a` before it moved and reports to `b` afterwards, so both collections
    // owe an entry for it.
    a->remove_marked(a->mark(views[1]));
    b->add(views[1]);
    views[1]->notify_view_altered();
    {
        // This collection ends while frozen and without a thaw. The report that view 4 made to it
        // must not stop the view from being listed by `b`.
        auto gone = ViewCollection::create("gone");
        gone->add(views[3]);
        gone->freeze_notifications();
        views[3]->notify_view_altered();
    }
    b->add(views[3]);
    views[3]->notify_view_altered();
    // Drops whatever the moves themselves logged, so that what follows comes from the thaws alone.
    in_a.clear();
    in_b.clear();

    a->thaw_notifications();
    // The single reports keep the order of the first reports, 3, 1, 2; the lists read 1, 2, 3
    // because the recorder sorts them. View 2 is still named by `a`, though it is now in `b`.
    EXPECT_EQ(in_a.events(), (Events{"item-view-altered[3]", "item-view-altered[1]", "item-view-altered[2]",
                                     "views-altered[1,2,3]", "item-geometry-altered[3]", "item-geometry-altered[1]",
                                     "item-geometry-altered[2]", "geometries-altered[1,2,3]"}));
    b->thaw_notifications();
    EXPECT_EQ(in_b.events(), (Events{"item-view-altered[2]", "item-view-altered[4]", "views-altered[2,4]"}));

    // The thaws took every mark off: the next freeze lists each view again.
    in_a.clear();
    in_b.clear();
    for (const auto &collection : {a, b})
        collection->freeze_notifications();
    // This time the reports come in the order 1, 2, 3, 4. Views 1 and 3 are in `a`, 2 and 4 in
    // `b`, and the old order must leave no trace.
    for (const auto &view : views)
        view->notify_geometry_altered();
    for (const auto &collection : {a, b})
        collection->thaw_notifications();
    EXPECT_EQ(in_a.events(),
              (Events{"item-geometry-altered[1]", "item-geometry-altered[3]", "geometries-altered[1,3]"}));
    EXPECT_EQ(in_b.events(),
              (Events{"item-geometry-altered[2]", "item-geometry-altered[4]", "geometries-altered[2,4]"}));
}

TEST(ViewCollectionReports, HiddenViewsReportNothing) {
    Monitored m(1);
    // Hides the only view, so reports made during the freeze must not come out at the thaw either.
    m.views->install_view_filter(TestFilter::create([](const DataView &) { return false; }));
    orvtest::SignalRecorder recorder;
    record_view_collection(*m.views, recorder);
    m.views->freeze_notifications();
    m.view(1)->notify_view_altered();
    m.view(1)->notify_geometry_altered();
    m.views->thaw_notifications();
    EXPECT_TRUE(recorder.events().empty());
}

TEST(ViewCollectionReports, ViewOutsideAViewCollectionReportsDirectly) {
    auto view = DataView::create(srctest::make_source(1));
    // A plain DataCollection does not gather view reports, so its freeze does not hold them back
    // and the view's own signal fires at once.
    auto plain = DataCollection::create("plain");
    plain->add(view);
    int altered = 0;
    view->signal_geometry_altered().connect([&altered]() { ++altered; });
    plain->freeze_notifications();
    view->notify_geometry_altered();
    EXPECT_EQ(altered, 1);
    plain->thaw_notifications();
}
