// Managers, filters, media and recording helpers for the view collection and
// tracker suites.
#pragma once

#include <giomm/file.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MediaDataRepresentation.h"
#include "SourceTestDoubles.h"
#include "core/DataView.h"
#include "core/ViewCollection.h"
#include "core/ViewFilter.h"
#include "support/TestSupport.h"

namespace viewtest {

using srctest::TestCollection;
using srctest::TestSource;

// Includes what its test says (everything by default) and makes plain views.
class TestManager : public ViewManager {
public:
    // The rule is set after construction because the constructor takes nothing. Leaving it out
    // stores an empty function, which include_in_view reads as yes to everything.
    static std::shared_ptr<TestManager> create(std::function<bool(const DataSource &)> include = nullptr) {
        auto manager = std::shared_ptr<TestManager>(new TestManager());
        manager->include = std::move(include);
        return manager;
    }
    bool include_in_view(const std::shared_ptr<DataSource> &source) override {
        // Counted before the rule is asked, so refused sources count too. Comparing this with
        // created shows how many were asked about and how many got a view: with a rule refusing
        // one of three sources, 3 against 2.
        ++include_calls;
        return include ? include(*source) : true;
    }
    std::shared_ptr<DataView> create_view(const std::shared_ptr<DataSource> &source) override {
        ++created;
        return DataView::create(source);
    }

    // Public so that a test can change the rule or reset the counters between steps.
    std::function<bool(const DataSource &)> include;
    int include_calls = 0;
    int created = 0;

private:
    TestManager() = default;
};

// Accepts what its test says (everything by default) and counts the questions.
class TestFilter : public ViewFilter {
public:
    static std::shared_ptr<TestFilter> create(std::function<bool(const DataView &)> accept = nullptr) {
        auto filter = std::shared_ptr<TestFilter>(new TestFilter());
        filter->accept = std::move(accept);
        return filter;
    }
    // An empty accept is checked for first, since calling an empty std::function throws
    // std::bad_function_call.
    bool predicate(const DataView &view) override {
        ++calls;
        return accept ? accept(view) : true;
    }
    // Assigning a new accept tells nobody. A test that changes the rule midway calls this
    // afterwards, so that listeners know to ask predicate again.
    void refresh() { signal_refresh().emit(); }

    std::function<bool(const DataView &)> accept;
    int calls = 0;

private:
    TestFilter() = default;
};

// A media item whose file lies where the test says.
class PathMedia : public srctest::RecordingSource<StubMedia<MediaSource>> {
public:
    PathMedia(int64_t id, std::string path) : RecordingSource("media", id), path_(std::move(path)) {}
    // Builds a new Gio::File at each call, so two results for one item are different objects with
    // the same path; compare them with equal(), not by pointer.
    Glib::RefPtr<Gio::File> get_file() const override { return Gio::File::create_for_path(path_); }

private:
    std::string path_;
};

// A view answers with the id of its source, so views and sources give the same text in ids.
// Whatever is not a DataView is cast to DataSource unchecked: pass no other kind of object, and no
// null.
inline int64_t id_of(const std::shared_ptr<DataObject> &object) {
    if (auto view = std::dynamic_pointer_cast<DataView>(object))
        return view->get_source()->get_instance_id();
    return std::static_pointer_cast<DataSource>(object)->get_instance_id();
}

// The sources' instance ids of views (or sources), "1,2,3"; sorted for lists that
// come from hash sets.
template <typename Range> std::string ids(const Range &objects, bool sorted = false) {
    std::vector<int64_t> list;
    for (const auto &object : objects)
        list.push_back(id_of(object));
    // Sorting happens on the numbers, before they become text: 10 and 2 give "2,10", where sorted
    // strings would give "10,2". Without sorting the order of the range is kept, and an empty
    // range gives an empty string.
    if (sorted)
        std::sort(list.begin(), list.end());
    std::string text;
    for (auto id : list)
        text += (text.empty() ? "" : ",") + std::to_string(id);
    return text;
}

// Records the selection, visibility and report signals of a view collection, and
// its additions and removals, with the views' ids (sorted: several come from
// hash sets).
inline void record_view_collection(ViewCollection &collection, orvtest::SignalRecorder &recorder) {
    // Makes a handler for one signal name. The name is captured by value because the handler runs
    // long after this call has returned; views of sources 3 and 1 being added are recorded as
    // "items-added[1,3]".
    auto list = [&recorder](std::string name) {
        return [&recorder, name](const DataObjectList &views) { recorder.record(name + "[" + ids(views, true) + "]"); };
    };
    collection.signal_items_added().connect(list("items-added"));
    collection.signal_items_removed().connect(list("items-removed"));
    collection.signal_items_selected().connect(list("items-selected"));
    collection.signal_items_unselected().connect(list("items-unselected"));
    collection.signal_items_state_changed().connect(list("items-state-changed"));
    collection.signal_selection_group_altered().connect([&recorder]() { recorder.record("selection-group-altered"); });
    collection.signal_items_shown().connect(list("items-shown"));
    collection.signal_items_hidden().connect(list("items-hidden"));
    collection.signal_items_visibility_changed().connect(list("items-visibility-changed"));
    collection.signal_ordering_changed().connect([&recorder]() { recorder.record("ordering-changed"); });
    collection.signal_item_view_altered().connect([&recorder](const std::shared_ptr<DataView> &view) {
        recorder.record("item-view-altered[" + std::to_string(id_of(view)) + "]");
    });
    collection.signal_views_altered().connect(list("views-altered"));
    collection.signal_item_geometry_altered().connect([&recorder](const std::shared_ptr<DataView> &view) {
        recorder.record("item-geometry-altered[" + std::to_string(id_of(view)) + "]");
    });
    collection.signal_geometries_altered().connect(list("geometries-altered"));
}

// Records a view's own state and visibility signals.
inline void record_view(DataView &view, orvtest::SignalRecorder &recorder) {
    // The id is turned into text once, and the handlers capture that instead of the view, so they
    // neither keep the view alive nor refer back to it. Selecting the view of source 3 is recorded
    // as "state-changed(3,1)".
    std::string id = std::to_string(view.get_source()->get_instance_id());
    view.signal_state_changed().connect([&recorder, id](bool selected) {
        recorder.record("state-changed(" + id + "," + (selected ? "1" : "0") + ")");
    });
    view.signal_visibility_changed().connect([&recorder, id](bool visible) {
        recorder.record("visibility-changed(" + id + "," + (visible ? "1" : "0") + ")");
    });
}

// A source collection holding sources 1..count and a view collection monitoring it.
struct Monitored {
    // Members are initialised in this order before the constructor body runs, so the body finds
    // both collections and the manager ready. They are released in reverse, the monitor handle
    // first and the sources last.
    std::shared_ptr<TestCollection> sources = TestCollection::create();
    std::shared_ptr<TestManager> manager = TestManager::create();
    std::shared_ptr<ViewCollection> views = ViewCollection::create("views");
    std::shared_ptr<ViewCollectionMonitor> monitor;

    // The sources are added before monitoring starts, so their views come from the monitor's first
    // pass over the collection and not from later additions. A recorder attached after
    // construction therefore doesn't see them arrive. A count of 0 gives an empty start.
    explicit Monitored(int count, std::shared_ptr<Alteration> prereq = nullptr) {
        DataObjectList list;
        for (int i = 1; i <= count; i++)
            list.push_back(srctest::make_source(i));
        sources->add_many(list);
        monitor = views->monitor_source_collection(sources, manager, prereq);
    }
    // The key is the instance id, 1 to count for the sources made here. The cast is unchecked,
    // which holds as long as the collection contains nothing but sources.
    std::shared_ptr<DataSource> source(int64_t id) const {
        return std::static_pointer_cast<DataSource>(sources->fetch_by_key(id));
    }
    std::shared_ptr<DataView> view(int64_t id) const { return views->get_view_for_source(source(id)); }
    // Goes from id to source to view for each entry, so mark({1, 3}) marks the views of sources 1
    // and 3. The marker is begun on views because it is views that get marked, not sources.
    std::shared_ptr<Marker> mark(std::initializer_list<int64_t> list) const {
        auto marker = views->start_marking();
        for (auto id : list)
            marker->mark(view(id));
        return marker;
    }
};

} // namespace viewtest
