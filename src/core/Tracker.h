// Running totals over the members of a collection without rescanning it: a tracker
// feeds every member that arrives, leaves or changes to an accumulator and announces
// `updated` when the accumulator says its totals changed. The view tracker does the
// same for a view collection with up to three accumulators: over all views, over the
// visible ones and over the selected ones.
#pragma once

#include <sigc++/sigc++.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/DataCollection.h"
#include "util/PointerMap.h"

class Alteration;
class ViewCollection;

// What a tracker counts. Each operation returns true when the totals changed.
class CoreTrackerAccumulator {
public:
    virtual ~CoreTrackerAccumulator();
    // The object is now counted.
    virtual bool include(const std::shared_ptr<DataObject> &object) = 0;
    // The object is no longer counted.
    virtual bool uninclude(const std::shared_ptr<DataObject> &object) = 0;
    // A counted object changed as the alteration says.
    virtual bool altered(const std::shared_ptr<DataObject> &object, const std::shared_ptr<Alteration> &alteration) = 0;
    // Starts loading what the operations read of the object, for a walk over many
    // objects that hands each to them in turn (nothing by default). The walk asks
    // it twice of each object, the object itself loaded: first some steps ahead of
    // its turn (`near` false), then a few steps ahead, when what the first call
    // asked for has come in (`near` true). What it loads depends on the object and
    // the accumulator's kind alone, not on what the accumulator holds.
    virtual void prefetch(const DataObject &object, bool near) const;
};

class CoreTracker {
public:
    using Operation =
        std::function<bool(CoreTrackerAccumulator &accumulator, const std::shared_ptr<DataObject> &object)>;

    // Counts the initial objects at start when they are given and not empty,
    // otherwise the collection's members (for a view collection: its visible views).
    static std::shared_ptr<CoreTracker> create(const std::shared_ptr<DataCollection> &collection,
                                               std::optional<DataObjectList> initial = std::nullopt);
    virtual ~CoreTracker();
    CoreTracker(const CoreTracker &) = delete;
    CoreTracker &operator=(const CoreTracker &) = delete;

    // Starts tracking into the accumulator; once per tracker (a programming error otherwise).
    void start(const std::shared_ptr<CoreTrackerAccumulator> &acc);
    const std::shared_ptr<DataCollection> &get_collection() const { return collection_; }

    sigc::signal<void()> &signal_updated() { return updated_; }

protected:
    CoreTracker(std::shared_ptr<DataCollection> collection, std::optional<DataObjectList> initial);

    // Runs the operation on every object (no early stop) and emits updated once when
    // any call reported a change.
    void include_uninclude(const DataObjectList &objects, const Operation &operation,
                           CoreTrackerAccumulator &accumulator);

private:
    void on_items_added(const DataObjectList &objects);
    void on_items_removed(const DataObjectList &objects);
    void on_items_altered(const AlterationMap &items);

    std::shared_ptr<DataCollection> collection_;
    std::optional<DataObjectList> initial_;
    std::shared_ptr<CoreTrackerAccumulator> acc_;
    sigc::connection added_;
    sigc::connection removed_;
    sigc::connection altered_;
    sigc::signal<void()> updated_;
};

// The accumulator of a view tracker: it hands each view on to the accumulators
// that count it (all views; visible views; selected ones).
class CoreViewTrackerMux : public CoreTrackerAccumulator {
public:
    CoreViewTrackerMux(std::shared_ptr<CoreTrackerAccumulator> all, std::shared_ptr<CoreTrackerAccumulator> visible,
                       std::shared_ptr<CoreTrackerAccumulator> selected);

    bool include(const std::shared_ptr<DataObject> &object) override;
    bool uninclude(const std::shared_ptr<DataObject> &object) override;
    bool altered(const std::shared_ptr<DataObject> &object, const std::shared_ptr<Alteration> &alteration) override;
    void prefetch(const DataObject &object, bool near) const override;

    CoreTrackerAccumulator *get_all() const { return all_.get(); }
    CoreTrackerAccumulator *get_visible() const { return visible_.get(); }
    CoreTrackerAccumulator *get_selected() const { return selected_.get(); }

    // The selected accumulator counts the collection's selection: the views that
    // are selected and visible. These keep it to exactly those views, whatever road
    // a view takes into or out of the selection (added already selected, selected
    // while hidden and shown later, removed while selected and hidden).
    bool include_selected(const std::shared_ptr<DataObject> &object);
    bool uninclude_selected(const std::shared_ptr<DataObject> &object);
    // A view shown or hidden: counted or no longer counted as visible, and as
    // selected where the selection's rule says so.
    bool include_shown(const std::shared_ptr<DataObject> &object);
    bool uninclude_hidden(const std::shared_ptr<DataObject> &object);

private:
    std::shared_ptr<CoreTrackerAccumulator> all_;
    std::shared_ptr<CoreTrackerAccumulator> visible_;
    std::shared_ptr<CoreTrackerAccumulator> selected_;
    // The views the selected accumulator counts now: a flat set, as a page's
    // selection of every view passes through it.
    PointerMap<DataObject, bool> counted_selected_;
    // One accumulator of each kind among the three: accumulators of one kind load
    // the same of an object, which is worth asking for once.
    std::vector<const CoreTrackerAccumulator *> prefetchers_;
};

class CoreViewTracker : public CoreTracker {
public:
    // Its initial objects are every view of the collection, hidden ones included.
    static std::shared_ptr<CoreViewTracker> create(const std::shared_ptr<ViewCollection> &collection);
    ~CoreViewTracker() override;

    // Any accumulator may be absent. Once per tracker (a programming error otherwise).
    void start(const std::shared_ptr<CoreTrackerAccumulator> &all,
               const std::shared_ptr<CoreTrackerAccumulator> &visible,
               const std::shared_ptr<CoreTrackerAccumulator> &selected);

protected:
    explicit CoreViewTracker(const std::shared_ptr<ViewCollection> &collection);

private:
    void on_items_shown(const DataObjectList &views);
    void on_items_hidden(const DataObjectList &views);
    void on_items_selected(const DataObjectList &views);
    void on_items_unselected(const DataObjectList &views);

    using MuxStep = bool (CoreViewTrackerMux::*)(const std::shared_ptr<DataObject> &);
    // Runs the mux's step on every view, emitting updated once when any count changed.
    void relay(const DataObjectList &views, MuxStep step);

    ViewCollection &view_collection() const;

    std::shared_ptr<CoreViewTrackerMux> mux_;
    sigc::connection shown_;
    sigc::connection hidden_;
    sigc::connection selected_;
    sigc::connection unselected_;
};
