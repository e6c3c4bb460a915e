/*
 * Feeds the members of a collection to accumulators and turns their yes-or-no answers into at most
 * one updated signal per batch. The base tracker listens for items added, removed and altered; its
 * start connects the handlers and then counts the initial objects through the same path as later
 * arrivals. The view tracker puts a mux in the accumulator's place, so those handlers reach up to
 * three accumulators, and adds handlers for shown, hidden, selected and unselected views that call
 * the mux's steps. Several of these signals can report the same change, so the mux remembers which
 * views its selected accumulator counts.
 */
#include "core/Tracker.h"

#include "Debug.h"
#include "core/DataView.h"
#include "core/ViewCollection.h"

#include <algorithm>
#include <typeinfo>

CoreTrackerAccumulator::~CoreTrackerAccumulator() = default;

void CoreTrackerAccumulator::prefetch(const DataObject &, bool) const {}

namespace {

// How many objects ahead a walk over a list of objects fetches what the
// accumulator reads of them.
constexpr size_t FETCH_AHEAD = 8;

// Starts loading the object's first fields, a view's link to its source among
// them: an object need not start on a cache line, so they may spill into a second.
void prefetch_head(const DataObject *object) {
    if (object == nullptr)
        return;
    __builtin_prefetch(object);
    __builtin_prefetch(reinterpret_cast<const char *>(object) + 64);
}

} // namespace

// ---------------------------------------------------------------------------
// CoreTracker

CoreTracker::CoreTracker(std::shared_ptr<DataCollection> collection, std::optional<DataObjectList> initial)
    : collection_(std::move(collection)), initial_(std::move(initial)) {}

std::shared_ptr<CoreTracker> CoreTracker::create(const std::shared_ptr<DataCollection> &collection,
                                                 std::optional<DataObjectList> initial) {
    CHECK_OR_RETURN_VAL(collection != nullptr, nullptr);
    // The constructor is protected, which std::make_shared cannot reach.
    return std::shared_ptr<CoreTracker>(new CoreTracker(collection, std::move(initial)));
}

// The handlers capture a bare this, and the collection is shared and may outlive the tracker: a
// connection left open would call into a destroyed object.
CoreTracker::~CoreTracker() {
    added_.disconnect();
    removed_.disconnect();
    altered_.disconnect();
}

void CoreTracker::start(const std::shared_ptr<CoreTrackerAccumulator> &acc) {
    CHECK_OR_RETURN(acc != nullptr);
    // A second start would overwrite the connections without closing them, and each signal would
    // then be handled twice.
    ORV_ASSERT_TEXT(acc_ == nullptr, "this.acc == null");
    // Set before the handlers are connected, since they dereference it unchecked.
    acc_ = acc;

    added_ =
        collection_->signal_items_added().connect([this](const DataObjectList &objects) { on_items_added(objects); });
    removed_ = collection_->signal_items_removed().connect(
        [this](const DataObjectList &objects) { on_items_removed(objects); });
    altered_ =
        collection_->signal_items_altered().connect([this](const AlterationMap &items) { on_items_altered(items); });

    if (initial_ && !initial_->empty())
        on_items_added(*initial_);
    else
        on_items_added(collection_->get_all().to_array());
    // The list shares ownership of its objects and would otherwise keep them alive after they
    // leave the collection.
    initial_.reset();
}

void CoreTracker::include_uninclude(const DataObjectList &objects, const Operation &operation,
                                    CoreTrackerAccumulator &accumulator) {
    bool changed = false;
    // The objects of a large list lie anywhere in memory: each is loaded some
    // steps ahead of its turn, then in two steps what the accumulator reads of it.
    const size_t count = objects.size();
    // Object 24 has its head fetched at i = 0, gets the first prefetch call at i = 8, the second
    // at i = 16, and is counted at i = 24. Objects near the front miss the earlier stages: in a
    // list of 10, only objects 8 and 9 get a prefetch call, the near one. These are hints, so the
    // totals do not depend on them.
    for (size_t i = 0; i < count; i++) {
        if (i + 3 * FETCH_AHEAD < count)
            prefetch_head(objects[i + 3 * FETCH_AHEAD].get());
        if (i + 2 * FETCH_AHEAD < count && objects[i + 2 * FETCH_AHEAD])
            accumulator.prefetch(*objects[i + 2 * FETCH_AHEAD], false);
        if (i + FETCH_AHEAD < count && objects[i + FETCH_AHEAD])
            accumulator.prefetch(*objects[i + FETCH_AHEAD], true);
        // The operation stands left of the ||: the other way round, the first change would
        // short-circuit the rest and leave those objects uncounted.
        changed = operation(accumulator, objects[i]) || changed;
    }
    // Emitted after the whole walk, so that listeners read totals that cover the full batch.
    if (changed)
        updated_.emit();
}

void CoreTracker::on_items_added(const DataObjectList &objects) {
    include_uninclude(
        objects,
        [](CoreTrackerAccumulator &acc, const std::shared_ptr<DataObject> &object) { return acc.include(object); },
        *acc_);
}

void CoreTracker::on_items_removed(const DataObjectList &objects) {
    include_uninclude(
        objects,
        [](CoreTrackerAccumulator &acc, const std::shared_ptr<DataObject> &object) { return acc.uninclude(object); },
        *acc_);
}

// An Operation carries no alteration, so this has its own loop instead of include_uninclude. The
// accumulator's call again comes before the ||, so that no item is skipped.
void CoreTracker::on_items_altered(const AlterationMap &items) {
    bool changed = false;
    for (const auto &[object, alteration] : items)
        changed = acc_->altered(object, alteration) || changed;
    if (changed)
        updated_.emit();
}

// ---------------------------------------------------------------------------
// CoreViewTrackerMux

namespace {

// The cast is unchecked: the object must be a non-null DataView, the one type
// ViewCollection::valid_type accepts.
const DataView &as_view(const std::shared_ptr<DataObject> &object) {
    return static_cast<const DataView &>(*object);
}

} // namespace

CoreViewTrackerMux::CoreViewTrackerMux(std::shared_ptr<CoreTrackerAccumulator> all,
                                       std::shared_ptr<CoreTrackerAccumulator> visible,
                                       std::shared_ptr<CoreTrackerAccumulator> selected)
    : all_(std::move(all)), visible_(std::move(visible)), selected_(std::move(selected)) {
    for (const CoreTrackerAccumulator *accumulator : {all_.get(), visible_.get(), selected_.get()}) {
        if (accumulator == nullptr)
            continue;
        // typeid of the dereferenced pointers compares the dynamic classes. If all and visible
        // share a class and selected has another, two entries are kept. The bare pointers stay
        // valid because the mux owns the accumulators and never replaces them.
        const bool kind_seen = std::any_of(prefetchers_.begin(), prefetchers_.end(),
                                           [accumulator](const CoreTrackerAccumulator *other) {
                                               return typeid(*other) == typeid(*accumulator);
                                           });
        if (!kind_seen)
            prefetchers_.push_back(accumulator);
    }
}

// A hidden view enters only the count of all views, even when it is selected; include_shown adds
// it to the others once it is shown.
bool CoreViewTrackerMux::include(const std::shared_ptr<DataObject> &object) {
    bool result = false;
    if (all_)
        result = all_->include(object);
    if (visible_ && as_view(object).is_visible())
        result = visible_->include(object) || result;
    result = include_selected(object) || result;
    return result;
}

bool CoreViewTrackerMux::uninclude(const std::shared_ptr<DataObject> &object) {
    bool result = false;
    if (all_)
        result = all_->uninclude(object);
    // Relies on the view's present visible flag. A view hidden earlier already left this count
    // through uninclude_hidden, so it is not taken out again here.
    if (visible_ && as_view(object).is_visible())
        result = visible_->uninclude(object) || result;
    result = uninclude_selected(object) || result;
    return result;
}

bool CoreViewTrackerMux::altered(const std::shared_ptr<DataObject> &object,
                                 const std::shared_ptr<Alteration> &alteration) {
    bool result = false;
    if (all_)
        result = all_->altered(object, alteration);
    if (visible_ && as_view(object).is_visible())
        result = visible_->altered(object, alteration) || result;
    // Asks the set of counted views, not the view's flags, so the accumulator hears only of views
    // it has included.
    if (selected_ && counted_selected_.count(object.get()) > 0)
        result = selected_->altered(object, alteration) || result;
    return result;
}

void CoreViewTrackerMux::prefetch(const DataObject &object, bool near) const {
    for (const CoreTrackerAccumulator *accumulator : prefetchers_)
        accumulator->prefetch(object, near);
}

bool CoreViewTrackerMux::include_selected(const std::shared_ptr<DataObject> &object) {
    if (!selected_)
        return false;
    const DataView &view = as_view(object);
    if (!view.is_selected() || !view.is_visible())
        return false;
    // A view added already selected arrives twice: ViewCollection announces the selection first
    // and the addition after it. The second call finds the mark and counts nothing.
    bool &counted = counted_selected_[object.get()];
    if (counted)
        return false;
    counted = true;
    return selected_->include(object);
}

bool CoreViewTrackerMux::uninclude_selected(const std::shared_ptr<DataObject> &object) {
    if (!selected_)
        return false;
    // The view's flags are no guide here, as they are cleared before the signal goes out. Hiding a
    // selected view sends unselected and then hidden: the first call erases the entry, the second
    // finds none and returns false.
    if (counted_selected_.erase(object.get()) == 0)
        return false;
    return selected_->uninclude(object);
}

// A view selected while it was hidden joins the selection as it is shown.
bool CoreViewTrackerMux::include_shown(const std::shared_ptr<DataObject> &object) {
    // ViewCollection::show_items sends no selection signal for such a view, so it has to be
    // counted as selected here.
    const bool result = visible_ ? visible_->include(object) : false;
    return include_selected(object) || result;
}

bool CoreViewTrackerMux::uninclude_hidden(const std::shared_ptr<DataObject> &object) {
    const bool result = visible_ ? visible_->uninclude(object) : false;
    return uninclude_selected(object) || result;
}

// ---------------------------------------------------------------------------
// CoreViewTracker

CoreViewTracker::CoreViewTracker(const std::shared_ptr<ViewCollection> &collection)
    : CoreTracker(collection, collection->get_all_unfiltered().to_array()) {}

std::shared_ptr<CoreViewTracker> CoreViewTracker::create(const std::shared_ptr<ViewCollection> &collection) {
    // Must precede the construction, which dereferences the collection to list its views.
    CHECK_OR_RETURN_VAL(collection != nullptr, nullptr);
    return std::shared_ptr<CoreViewTracker>(new CoreViewTracker(collection));
}

CoreViewTracker::~CoreViewTracker() {
    shown_.disconnect();
    hidden_.disconnect();
    selected_.disconnect();
    unselected_.disconnect();
}

ViewCollection &CoreViewTracker::view_collection() const {
    return static_cast<ViewCollection &>(*get_collection());
}

void CoreViewTracker::start(const std::shared_ptr<CoreTrackerAccumulator> &all,
                            const std::shared_ptr<CoreTrackerAccumulator> &visible,
                            const std::shared_ptr<CoreTrackerAccumulator> &selected) {
    ORV_ASSERT_TEXT(mux_ == nullptr, "mux == null");
    // Made before any connection, because the handlers read the mux without a null check.
    mux_ = std::make_shared<CoreViewTrackerMux>(all, visible, selected);

    ViewCollection &collection = view_collection();
    shown_ = collection.signal_items_shown().connect([this](const DataObjectList &views) { on_items_shown(views); });
    hidden_ = collection.signal_items_hidden().connect([this](const DataObjectList &views) { on_items_hidden(views); });
    selected_ =
        collection.signal_items_selected().connect([this](const DataObjectList &views) { on_items_selected(views); });
    unselected_ = collection.signal_items_unselected().connect(
        [this](const DataObjectList &views) { on_items_unselected(views); });

    // Counts the initial views through the mux's include. Of five views with two hidden and one
    // visible view selected, all receives five, visible three and selected one.
    CoreTracker::start(mux_);
}

// The mux is passed as the accumulator so that include_uninclude can prefetch through it; the step
// itself needs the mux's own type, hence the captured reference.
void CoreViewTracker::relay(const DataObjectList &views, MuxStep step) {
    CoreViewTrackerMux &mux = *mux_;
    include_uninclude(
        views,
        [&mux, step](CoreTrackerAccumulator &, const std::shared_ptr<DataObject> &view) { return (mux.*step)(view); },
        mux);
}

void CoreViewTracker::on_items_shown(const DataObjectList &views) {
    // Showing or hiding leaves the count of all views alone, so without the other two accumulators
    // the walk is skipped.
    if (mux_->get_visible() || mux_->get_selected())
        relay(views, &CoreViewTrackerMux::include_shown);
}

void CoreViewTracker::on_items_hidden(const DataObjectList &views) {
    if (mux_->get_visible() || mux_->get_selected())
        relay(views, &CoreViewTrackerMux::uninclude_hidden);
}

void CoreViewTracker::on_items_selected(const DataObjectList &views) {
    if (mux_->get_selected())
        relay(views, &CoreViewTrackerMux::include_selected);
}

void CoreViewTracker::on_items_unselected(const DataObjectList &views) {
    // The list may name hidden views, which were not counted; uninclude_selected ignores them.
    if (mux_->get_selected())
        relay(views, &CoreViewTrackerMux::uninclude_selected);
}
