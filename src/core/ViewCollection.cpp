#include "core/ViewCollection.h"

#include <algorithm>

#include "Debug.h"
#include "core/Alteration.h"
#include "core/SourceCollection.h"
#include "core/ViewFilter.h"
#include "util/Cast.h"

static constexpr const char LOG_PREFIX[] = "ViewCollection";

// The one kind of monitor: it ties the owner's handlers to one watched source
// collection for as long as the owner keeps it.
class ViewCollectionMonitorImpl : public ViewCollectionMonitor {
public:
    ViewCollectionMonitorImpl(ViewCollection &owner, std::shared_ptr<SourceCollection> sources,
                              std::shared_ptr<ViewManager> manager, std::shared_ptr<Alteration> prereq)
        : owner_(&owner), sources_(std::move(sources)), manager_(std::move(manager)), prereq_(std::move(prereq)) {
        SourceCollection *watched = sources_.get();
        added_ = sources_->signal_items_added().connect(
            [this, watched](const DataObjectList &added) { owner_->on_sources_added(*watched, added); });
        removed_ = sources_->signal_items_removed().connect(
            [this](const DataObjectList &removed) { owner_->on_sources_removed(removed); });
        altered_ = sources_->signal_items_altered().connect(
            [this, watched](const AlterationMap &items) { owner_->on_sources_altered(*watched, items); });
    }
    ~ViewCollectionMonitorImpl() override { detach(); }

    // The owner halts the monitor or goes away: its handlers stop at once, whoever
    // still holds the handle.
    void detach() {
        added_.disconnect();
        removed_.disconnect();
        altered_.disconnect();
    }

    ViewManager &manager() const { return *manager_; }
    const std::shared_ptr<Alteration> &prereq() const { return prereq_; }

private:
    // Not owned: the owner holds the monitor and detaches it before it goes.
    ViewCollection *owner_;
    std::shared_ptr<SourceCollection> sources_;
    std::shared_ptr<ViewManager> manager_;
    std::shared_ptr<Alteration> prereq_;
    sigc::connection added_;
    sigc::connection removed_;
    sigc::connection altered_;
};

ViewCollectionMonitor::~ViewCollectionMonitor() = default;

namespace {

// How many views ahead the filter pass fetches what the filters read of them.
constexpr size_t FILTER_FETCH_AHEAD = 8;

// How many views ahead the walks over every view or every selected view fetch the
// views' states.
constexpr int STATE_FETCH_AHEAD = 8;

// The walk's look-out over views in a collection's order: each step starts loading
// the state of the view some steps ahead, as the views of a large collection lie
// anywhere in memory.
class StateFetchAhead {
public:
    explicit StateFetchAhead(const DataSet::View &views) : ahead_(views.begin()), end_(views.end()) {
        for (int i = 0; i < STATE_FETCH_AHEAD; i++)
            step();
    }
    void step() {
        if (ahead_ == end_)
            return;
        static_cast<const DataView &>(**ahead_).internal_prefetch_state();
        ++ahead_;
    }

private:
    DataSet::View::const_iterator ahead_;
    DataSet::View::const_iterator end_;
};

// Gives up the list's references in its order, as its destruction would, fetching
// the views some steps ahead.
void release_views(DataObjectList &views) {
    const size_t count = views.size();
    for (size_t i = 0; i < count; i++) {
        if (i + STATE_FETCH_AHEAD < count)
            static_cast<const DataView &>(*views[i + STATE_FETCH_AHEAD]).internal_prefetch_state();
        views[i].reset();
    }
    views.clear();
}

// Gives up the list's references in its order, as its destruction would, when
// most of the views go with them: each one's end unsubscribes it from its source,
// so the walk fetches each view, then what its end reads of it and its source's
// place for its links to its views, then those links, some steps ahead.
void release_removed_views(DataObjectList &views) {
    constexpr size_t distance = STATE_FETCH_AHEAD;
    const size_t count = views.size();
    for (size_t i = 0; i < count; i++) {
        if (i + 3 * distance < count) {
            __builtin_prefetch(views[i + 3 * distance].get());
            static_cast<const DataView &>(*views[i + 3 * distance]).internal_prefetch_state();
        }
        if (i + 2 * distance < count)
            static_cast<const DataView &>(*views[i + 2 * distance]).internal_prefetch_end();
        for (const size_t ahead : {2 * distance, distance})
            if (i + ahead < count)
                if (const auto &source = static_cast<const DataView &>(*views[i + ahead]).get_source())
                    source->internal_prefetch_subscribers(ahead == distance);
        views[i].reset();
    }
    views.clear();
}

std::shared_ptr<DataView> as_view(const std::shared_ptr<DataObject> &object) {
    return std::static_pointer_cast<DataView>(object);
}

// The source an object is, sharing the object's ownership, or none: asked of
// every member of a large collection, the cast is made once per kind.
std::shared_ptr<DataSource> as_source(const std::shared_ptr<DataObject> &object) {
    DataSource *source = object ? cast_by_kind<DataSource>(*object) : nullptr;
    return source ? std::shared_ptr<DataSource>(object, source) : nullptr;
}

} // namespace

ViewCollection::ViewCollection(const std::string &name) : DataCollection(name), selected_(DataSet::create()) {}

std::shared_ptr<ViewCollection> ViewCollection::create(const std::string &name) {
    std::shared_ptr<ViewCollection> collection(new ViewCollection(name));
    collection->construct();
    return collection;
}

void ViewCollection::construct() {
    install_view_filter(BlockedFoldersFilter::get_instance());
}

ViewCollection::~ViewCollection() {
    // The members outlive their marks here (a view may join another collection).
    for (PendingViews *pending : {&pending_view_alterations_, &pending_geometry_alterations_})
        for (const auto &view : *pending)
            if (view->is_member_of(this))
                forget_pending_reports(*view);
    for (auto &[sources, monitor] : monitors_)
        static_cast<ViewCollectionMonitorImpl &>(*monitor).detach();
    mirror_added_.disconnect();
    mirror_removed_.disconnect();
    disconnect_filters();
}

// ---------------------------------------------------------------------------
// Monitoring and mirroring

std::shared_ptr<ViewCollectionMonitor> ViewCollection::monitor_source_collection(
    const std::shared_ptr<SourceCollection> &sources, const std::shared_ptr<ViewManager> &manager,
    const std::shared_ptr<Alteration> &prereq, const DataObjectList *initial, const ProgressMonitor &progress_monitor) {
    CHECK_OR_RETURN_VAL(sources != nullptr, nullptr);
    CHECK_OR_RETURN_VAL(manager != nullptr, nullptr);
    halt_mirroring();
    freeze_notifications();

    auto monitor = std::make_shared<ViewCollectionMonitorImpl>(*this, sources, manager, prereq);
    monitors_.emplace(sources.get(), monitor);

    if (initial != nullptr && !initial->empty()) {
        DataObjectList views;
        views.reserve(initial->size());
        for (const auto &object : *initial) {
            std::shared_ptr<DataSource> source = as_source(object);
            if (!source || view_by_source_.count(source.get()) > 0)
                continue;
            if (auto view = manager->create_view(source))
                views.push_back(view);
        }
        if (!views.empty())
            add_many(views, progress_monitor);
    } else {
        // Every member is walked where it stands: making the views changes no
        // member.
        add_sources(*sources, sources->get_all(), progress_monitor);
    }

    thaw_notifications();
    return monitor;
}

void ViewCollection::halt_monitoring(const std::shared_ptr<ViewCollectionMonitor> &monitor) {
    CHECK_OR_RETURN(monitor != nullptr);
    for (auto it = monitors_.begin(); it != monitors_.end(); ++it) {
        if (it->second == monitor) {
            static_cast<ViewCollectionMonitorImpl &>(*monitor).detach();
            monitors_.erase(it);
            return;
        }
    }
    ORV_ASSERT_TEXT(false, "monitors.remove(monitor.sources, monitor)");
}

void ViewCollection::halt_all_monitoring() {
    for (auto &[sources, monitor] : monitors_)
        static_cast<ViewCollectionMonitorImpl &>(*monitor).detach();
    monitors_.clear();
}

template <typename Sources>
void ViewCollection::add_sources(SourceCollection &sources, const Sources &added, const ProgressMonitor &monitor) {
    auto range = monitors_.equal_range(&sources);
    DataObjectList views;
    SourceFetchAhead ahead(added.begin(), added.end());
    for (const auto &object : added) {
        ahead.step();
        std::shared_ptr<DataSource> source = as_source(object);
        // A source has one view here, however many monitors hear of it.
        if (!source || view_by_source_.count(source.get()) > 0)
            continue;
        for (auto it = range.first; it != range.second; ++it) {
            auto &impl = static_cast<ViewCollectionMonitorImpl &>(*it->second);
            if (impl.manager().include_in_view(source)) {
                if (auto view = impl.manager().create_view(source))
                    views.push_back(view);
                break;
            }
        }
    }
    if (views.size() == 1)
        add(views.front());
    else if (views.size() > 1)
        add_many(views, monitor);
}

void ViewCollection::on_sources_added(SourceCollection &sources, const DataObjectList &added) {
    add_sources(sources, added, nullptr);
}

void ViewCollection::on_sources_removed(const DataObjectList &removed) {
    DataObjectList marked;
    for (const auto &object : removed) {
        const DataSource *source = object ? cast_by_kind<const DataSource>(*object) : nullptr;
        if (source == nullptr)
            continue;
        auto it = view_by_source_.find(source);
        if (it != view_by_source_.end())
            marked.push_back(it->second);
    }
    // A source leaves its collection once, and has one view here: each view is
    // listed once.
    remove_members(marked);
    release_removed_views(marked);
}

void ViewCollection::on_sources_altered(SourceCollection &sources, const AlterationMap &items) {
    auto range = monitors_.equal_range(&sources);
    DataObjectList to_add;
    DataObjectList to_remove;
    bool visible_moved = false;
    // The sources lie anywhere in memory: each with its alteration, then its state
    // that the managers read, is fetched some steps ahead.
    SourceFetchAhead ahead(items.begin(), items.end());
    for (const auto &[object, alteration] : items) {
        ahead.step();
        DataSource *cast = object ? cast_by_kind<DataSource>(*object) : nullptr;
        if (cast == nullptr)
            continue;
        const std::shared_ptr<DataSource> source(object, cast);
        bool consulted = false;
        bool included = true;
        for (auto it = range.first; it != range.second; ++it) {
            auto &impl = static_cast<ViewCollectionMonitorImpl &>(*it->second);
            if (impl.prereq() && !impl.prereq()->contains_any(alteration))
                continue;
            consulted = true;
            included = impl.manager().include_in_view(source);
            if (!included)
                continue;
            auto found = view_by_source_.find(source.get());
            if (found == view_by_source_.end()) {
                if (auto view = impl.manager().create_view(source))
                    to_add.push_back(view);
            } else {
                const auto &view = found->second;
                if (selected_->contains(view))
                    selected_->resort_object(view, alteration);
                if (visible_views_ && view->is_visible())
                    visible_moved = visible_views_->resort_object(view, alteration) || visible_moved;
            }
            break;
        }
        if (consulted && !included) {
            auto found = view_by_source_.find(source.get());
            if (found != view_by_source_.end())
                to_remove.push_back(found->second);
        }
    }
    if (!to_add.empty())
        add_many(to_add);
    if (!to_remove.empty())
        remove_marked(mark_many(to_remove));
    if (visible_moved)
        notify_ordering_changed();
}

void ViewCollection::mirror(const std::shared_ptr<ViewCollection> &to_mirror, ViewFactory factory,
                            MirrorPredicate predicate) {
    CHECK_OR_RETURN(to_mirror != nullptr);
    CHECK_OR_RETURN(factory != nullptr);
    halt_mirroring();
    halt_all_monitoring();
    clear();

    mirrored_ = to_mirror;
    mirror_factory_ = std::move(factory);
    mirror_predicate_ = std::move(predicate);

    on_mirror_contents_added(to_mirror->get_all().to_array());

    mirror_added_ = to_mirror->signal_items_added().connect(
        [this](const DataObjectList &added) { on_mirror_contents_added(added); });
    mirror_removed_ = to_mirror->signal_items_removed().connect(
        [this](const DataObjectList &removed) { on_mirror_contents_removed(removed); });
}

void ViewCollection::halt_mirroring() {
    if (!mirrored_)
        return;
    mirror_added_.disconnect();
    mirror_removed_.disconnect();
    mirrored_.reset();
}

template <typename Views>
void ViewCollection::add_views_of_sources(const Views &views, const ViewFactory &factory,
                                          const MirrorPredicate &predicate) {
    DataObjectList made;
    for (const auto &object : views) {
        const auto &source = as_view(object)->get_source();
        if (predicate && !predicate(source))
            continue;
        if (view_by_source_.count(source.get()) > 0)
            continue;
        if (auto view = factory(source))
            made.push_back(view);
    }
    if (!made.empty())
        add_many(made);
}

void ViewCollection::on_mirror_contents_added(const DataObjectList &views) {
    add_views_of_sources(views, mirror_factory_, mirror_predicate_);
}

void ViewCollection::on_mirror_contents_removed(const DataObjectList &views) {
    DataObjectList marked;
    for (const auto &object : views) {
        auto it = view_by_source_.find(as_view(object)->get_source().get());
        if (it != view_by_source_.end())
            marked.push_back(it->second);
    }
    if (!marked.empty())
        remove_marked(mark_many(marked));
}

void ViewCollection::copy_into(const std::shared_ptr<ViewCollection> &to_copy, const ViewFactory &factory,
                               const MirrorPredicate &predicate) {
    CHECK_OR_RETURN(to_copy != nullptr);
    CHECK_OR_RETURN(factory != nullptr);
    CHECK_OR_RETURN(predicate != nullptr);
    add_views_of_sources(to_copy->get_all(), factory, predicate);
}

// ---------------------------------------------------------------------------
// Overrides of the collection

void ViewCollection::notify_items_added(const DataObjectList &added) {
    DataObjectList to_select;
    DataObjectList to_visible;
    view_by_source_.reserve(view_by_source_.size() + added.size());
    ordinals_.reserve(ordinals_.size() + added.size());
    // The views of a large batch lie anywhere in memory, and so do their places
    // among the ordinals: each view is fetched some steps ahead, with its place.
    const size_t count = added.size();
    for (size_t i = 0; i < count; i++) {
        if (i + STATE_FETCH_AHEAD < count) {
            const auto &ahead = static_cast<const DataView &>(*added[i + STATE_FETCH_AHEAD]);
            __builtin_prefetch(&ahead.get_source());
            ahead.internal_prefetch_state();
            ordinals_.prefetch(&ahead);
        }
        const auto &object = added[i];
        // Every view of a page passes here: only the map takes a share of it.
        auto *view = static_cast<DataView *>(object.get());
        view_by_source_[view->get_source().get()] = std::static_pointer_cast<DataView>(object);
        ordinals_.get_or_insert(view) = view->internal_get_ordinal();
        if (view->is_visible()) {
            if (view->is_selected())
                to_select.push_back(object);
            if (visible_views_)
                to_visible.push_back(object);
        }
    }
    add_many_visible(to_visible);
    if (!to_select.empty()) {
        add_many_selected(to_select);
        notify_items_selected_unselected(&to_select, nullptr);
    }
    DataCollection::notify_items_added(added);
}

void ViewCollection::notify_items_removed(const DataObjectList &removed) {
    DataObjectList from_selected;
    DataObjectList from_visible;
    DataObjectList renumbered;
    const size_t count = removed.size();
    for (size_t i = 0; i < count; i++) {
        if (i + STATE_FETCH_AHEAD < count) {
            static_cast<const DataView &>(*removed[i + STATE_FETCH_AHEAD]).internal_prefetch_state();
            ordinals_.prefetch(removed[i + STATE_FETCH_AHEAD].get());
        }
        auto view = as_view(removed[i]);
        forget_pending_reports(*view);
        const auto &source = view->get_source();
        auto it = view_by_source_.find(source.get());
        if (it != view_by_source_.end() && it->second == view)
            view_by_source_.erase(it);
        else
            LOG_WARNING("notify_items_removed: %s is not mapped to %s", source->to_string().c_str(),
                        view->to_string().c_str());

        bool in_subset = view->is_visible() && (view->is_selected() || visible_views_);
        if (const int64_t *ordinal = ordinals_.find(view.get())) {
            // The subsets are ordered by the ordinal the view had here.
            if (in_subset) {
                view->internal_set_ordinal(*ordinal);
                renumbered.push_back(view);
            }
            ordinals_.erase(view.get());
        }
        if (view->is_visible()) {
            if (view->is_selected())
                from_selected.push_back(view);
            if (visible_views_)
                from_visible.push_back(view);
        }
    }
    if (visible_views_ && !from_visible.empty()) {
        visible_views_->remove_many(from_visible);
        // Removing the last hidden views leaves every view visible.
        if (visible_views_->get_count() == DataCollection::get_count())
            visible_views_.reset();
    }
    if (!from_selected.empty())
        remove_many_selected(from_selected);
    for (const auto &view : renumbered)
        view->internal_set_ordinal(-1);

    if (!from_selected.empty())
        notify_selection_group_altered();
    DataCollection::notify_items_removed(removed);
}

void ViewCollection::notify_items_altered(const AlterationMap &items) {
    // Ordinary handlers see the views before this pass shows or hides them.
    DataCollection::notify_items_altered(items);
    DataObjectList views;
    views.reserve(items.size());
    for (const auto &[object, alteration] : items) {
        // A handler may have removed it meanwhile.
        if (internal_contains(object))
            views.push_back(object);
    }
    filter_altered_items(views);
}

bool ViewCollection::valid_type(const std::shared_ptr<DataObject> &object) const {
    // Asked of every member added: the cast is made once per kind.
    return object && cast_by_kind<const DataView>(*object) != nullptr;
}

void ViewCollection::set_comparator(Comparator<DataObject> comparator, ComparatorPredicate predicate) {
    CHECK_OR_RETURN(comparator != nullptr);
    comparator_ = comparator;
    comparator_predicate_ = predicate;
    selected_->set_comparator(comparator, predicate);
    if (visible_views_)
        visible_views_->set_comparator(comparator, predicate);
    DataCollection::set_comparator(std::move(comparator), std::move(predicate));
}

void ViewCollection::reset_comparator() {
    comparator_ = nullptr;
    comparator_predicate_ = nullptr;
    selected_->reset_comparator();
    if (visible_views_)
        visible_views_->reset_comparator();
    DataCollection::reset_comparator();
}

DataSet::View ViewCollection::get_all() const {
    return visible_views_ ? visible_views_->get_all() : DataCollection::get_all();
}

int ViewCollection::get_count() const {
    return visible_views_ ? visible_views_->get_count() : DataCollection::get_count();
}

std::shared_ptr<DataObject> ViewCollection::get_at(int index) const {
    return visible_views_ ? visible_views_->get_at(index) : DataCollection::get_at(index);
}

int ViewCollection::index_of(const std::shared_ptr<DataObject> &object) const {
    CHECK_OR_RETURN_VAL(object != nullptr, -1);
    return visible_views_ ? visible_views_->index_of(object) : DataCollection::index_of(object);
}

bool ViewCollection::contains(const std::shared_ptr<DataObject> &object) const {
    if (!DataCollection::contains(object))
        return false;
    return !visible_views_ || visible_views_->contains(object);
}

bool ViewCollection::add(const std::shared_ptr<DataObject> &object) {
    CHECK_OR_RETURN_VAL(object != nullptr, false);
    // A member keeps its state: the base refuses it.
    if (!internal_contains(object))
        if (auto *view = cast_by_kind<DataView>(*object))
            view->internal_set_visible(true);
    if (!DataCollection::add(object))
        return false;
    if (internal_contains(object))
        filter_altered_items(DataObjectList{object});
    return true;
}

DataObjectList ViewCollection::add_many(const DataObjectList &objects, const ProgressMonitor &monitor) {
    for (const auto &object : objects) {
        CHECK_OR_RETURN_VAL(object != nullptr, DataObjectList());
        // Only a collection sets and clears its members' membership: a view without
        // one is in no collection's data set, and needs no look-up in this one.
        if (!object->has_membership() || !internal_contains(object))
            if (auto *view = cast_by_kind<DataView>(*object))
                view->internal_set_visible(true);
    }
    DataObjectList added = DataCollection::add_many(objects, monitor);
    if (added.empty())
        return added;
    // Handlers of items-added may have taken some out again.
    DataObjectList members;
    members.reserve(added.size());
    for (size_t i = 0; i < added.size(); i++) {
        if (i + MEMBERSHIP_FETCH_AHEAD < added.size())
            prefetch_membership(added[i + MEMBERSHIP_FETCH_AHEAD].get());
        if (internal_contains(added[i]))
            members.push_back(added[i]);
    }
    filter_altered_items(members);
    return added;
}

void ViewCollection::clear() {
    if (!monitors_.empty() || mirrored_) {
        LOG_WARNING("Cannot clear %s: monitoring or mirroring in effect", to_string().c_str());
        return;
    }
    DataCollection::clear();
}

void ViewCollection::close() {
    halt_all_monitoring();
    halt_mirroring();
    disconnect_filters();
    installed_filters_.clear();
    DataCollection::close();
}

void ViewCollection::notify_thawed() {
    flush_pending(pending_view_alterations_, false);
    flush_pending(pending_geometry_alterations_, true);
    if (pending_view_alterations_.empty() && pending_geometry_alterations_.empty())
        pending_may_repeat_ = false;
    DataCollection::notify_thawed();
}

// ---------------------------------------------------------------------------
// Views, sources and navigation

DataSet::View ViewCollection::get_all_unfiltered() const {
    return DataCollection::get_all();
}

int ViewCollection::get_unfiltered_count() const {
    return DataCollection::get_count();
}

std::shared_ptr<DataView> ViewCollection::get_view_for_source(const std::shared_ptr<DataSource> &source) const {
    CHECK_OR_RETURN_VAL(source != nullptr, nullptr);
    auto it = view_by_source_.find(source.get());
    return it == view_by_source_.end() ? nullptr : it->second;
}

bool ViewCollection::has_view_for_source(const std::shared_ptr<DataSource> &source) const {
    return get_view_for_source(source) != nullptr;
}

int ViewCollection::index_of_source(const std::shared_ptr<DataSource> &source) const {
    auto view = get_view_for_source(source);
    return view ? index_of(view) : -1;
}

bool ViewCollection::has_source_matching(SourceTest test) const {
    for (const auto &[source, view] : view_by_source_)
        if (test(*source))
            return true;
    return false;
}

int ViewCollection::sources_matching_count(SourceTest test) const {
    int count = 0;
    for (const auto &object : get_all())
        if (test(*as_view(object)->get_source()))
            count++;
    return count;
}

std::optional<DataSourceList> ViewCollection::sources_matching(SourceTest test) const {
    DataSourceList sources;
    for (const auto &object : get_all()) {
        const auto &source = as_view(object)->get_source();
        if (test(*source))
            sources.push_back(source);
    }
    if (sources.empty())
        return std::nullopt;
    return sources;
}

std::optional<DataSourceList> ViewCollection::selected_sources_matching(SourceTest test) const {
    DataSourceList sources;
    for (const auto &object : selected_->get_all()) {
        const auto &source = as_view(object)->get_source();
        if (test(*source))
            sources.push_back(source);
    }
    if (sources.empty())
        return std::nullopt;
    return sources;
}

std::shared_ptr<DataView> ViewCollection::get_first() const {
    return get_count() <= 0 ? nullptr : as_view(get_at(0));
}

std::shared_ptr<DataView> ViewCollection::get_last() const {
    int count = get_count();
    return count <= 0 ? nullptr : as_view(get_at(count - 1));
}

std::shared_ptr<DataView> ViewCollection::get_next(const std::shared_ptr<DataView> &view) const {
    int count = get_count();
    if (count == 0 || view == nullptr)
        return nullptr;
    int index = index_of(view);
    if (index < 0)
        return nullptr;
    return as_view(get_at(index + 1 < count ? index + 1 : 0));
}

std::shared_ptr<DataView> ViewCollection::get_previous(const std::shared_ptr<DataView> &view) const {
    int count = get_count();
    if (count == 0 || view == nullptr)
        return nullptr;
    int index = index_of(view);
    if (index < 0)
        return nullptr;
    return as_view(get_at(index > 0 ? index - 1 : count - 1));
}

bool ViewCollection::get_immediate_neighbors(const std::shared_ptr<DataSource> &home, std::shared_ptr<DataSource> &next,
                                             std::shared_ptr<DataSource> &previous,
                                             const std::optional<std::string> &type_name) const {
    next = nullptr;
    previous = nullptr;
    auto view = get_view_for_source(home);
    if (!view)
        return false;
    if (!view->is_visible())
        return true;

    auto walk = [&](bool forward) -> std::shared_ptr<DataSource> {
        auto step = [&](const std::shared_ptr<DataView> &from) {
            return forward ? get_next(from) : get_previous(from);
        };
        auto n = step(view);
        if (!n || n == view)
            return nullptr;
        if (type_name) {
            while (n->get_source()->get_typename() != *type_name) {
                n = step(n);
                if (!n || n == view)
                    return nullptr;
            }
        }
        return n->get_source();
    };
    next = walk(true);
    previous = walk(false);
    return true;
}

std::unordered_set<std::shared_ptr<DataSource>>
ViewCollection::get_extended_neighbors(const std::shared_ptr<DataSource> &home,
                                       const std::optional<std::string> &type_name) const {
    std::unordered_set<std::shared_ptr<DataSource>> neighbors;
    std::shared_ptr<DataSource> next;
    std::shared_ptr<DataSource> previous;
    if (!get_immediate_neighbors(home, next, previous, type_name))
        return neighbors;

    std::shared_ptr<DataSource> further_next;
    std::shared_ptr<DataSource> further_previous;
    if (next) {
        neighbors.insert(next);
        if (get_immediate_neighbors(next, further_next, further_previous, type_name) && further_next)
            neighbors.insert(further_next);
    }
    if (previous) {
        neighbors.insert(previous);
        if (get_immediate_neighbors(previous, further_next, further_previous, type_name) && further_previous)
            neighbors.insert(further_previous);
    }
    // A short ring brings home back.
    neighbors.erase(home);
    return neighbors;
}

// ---------------------------------------------------------------------------
// Selection

namespace {

// Selects each marked view; the visible ones are collected.
MarkedAction select_step(DataObjectList &collected) {
    return [&collected](const std::shared_ptr<DataObject> &object) {
        auto *view = static_cast<DataView *>(object.get());
        if (!view->is_selected()) {
            view->internal_set_selected(true);
            if (view->is_visible())
                collected.push_back(object);
        }
        return true;
    };
}

// Unselects each marked view; all are collected, hidden or not.
MarkedAction unselect_step(DataObjectList &collected) {
    return [&collected](const std::shared_ptr<DataObject> &object) {
        auto *view = static_cast<DataView *>(object.get());
        if (view->is_selected()) {
            view->internal_set_selected(false);
            collected.push_back(object);
        }
        return true;
    };
}

} // namespace

void ViewCollection::select_marked(const std::shared_ptr<Marker> &marker) {
    DataObjectList collected;
    act_on_marked(marker, select_step(collected));
    finish_select(collected);
}

void ViewCollection::finish_select(const DataObjectList &collected) {
    if (collected.empty())
        return;
    add_many_selected(collected);
    notify_items_selected_unselected(&collected, nullptr);
}

void ViewCollection::finish_unselect(const DataObjectList &collected) {
    if (collected.empty())
        return;
    remove_many_selected(collected);
    notify_items_selected_unselected(nullptr, &collected);
}

// The whole-collection operations mark every view they act on, so they walk the
// views in collection order instead of through a marker: over a copy, since
// handlers of the views' signals may change the collection meanwhile. Views that
// nothing listens to are walked in place, as nothing can run while they change;
// from the first listened view on, the walk goes over a copy of the rest, which is
// what a copy made at the start would still hold then. The selected subset is then
// made whole or emptied at once.
void ViewCollection::select_all() {
    const DataSet::View views = get_all();
    const size_t count = static_cast<size_t>(views.size());
    DataObjectList collected;
    collected.reserve(count);
    // While nothing runs and every view so far became selected, the views walked in
    // place, in order: the selected subset's own references, taken while each view
    // is at hand rather than in a second walk over them all.
    DataObjectList members;
    members.reserve(count);
    bool in_place = true;
    auto select = [&collected](const std::shared_ptr<DataObject> &object) {
        auto *view = static_cast<DataView *>(object.get());
        if (view->is_selected())
            return false;
        view->internal_set_selected(true);
        if (!view->is_visible())
            return false;
        collected.push_back(object);
        return true;
    };
    StateFetchAhead fetch(views);
    for (auto it = views.begin(); it != views.end(); ++it) {
        fetch.step();
        if (static_cast<DataView *>(it->get())->internal_has_signals()) {
            in_place = false;
            const DataObjectList rest(it, views.end());
            for (const auto &object : rest)
                select(object);
            break;
        }
        if (select(*it) && in_place)
            members.push_back(*it);
        else
            in_place = false;
    }
    if (collected.empty())
        return;
    // Every visible view is selected now: the selected subset is the visible set.
    if (in_place && members.size() == count)
        selected_ = visible_views_ ? visible_views_->copy_of(std::move(members))
                                   : get_dataset_copy_of(std::move(members));
    else
        selected_ = visible_views_ ? visible_views_->copy() : get_dataset_copy();
    if (comparator_)
        selected_->set_comparator(comparator_, comparator_predicate_);
    notify_items_selected_unselected(&collected, nullptr);
    release_views(collected);
}

void ViewCollection::unselect_marked(const std::shared_ptr<Marker> &marker) {
    DataObjectList collected;
    act_on_marked(marker, unselect_step(collected));
    finish_unselect(collected);
}

void ViewCollection::unselect_all() {
    if (selected_->get_count() == 0)
        return;
    // Unselected in place up to the first view that something listens to.
    size_t unselected = 0;
    const DataSet::View selected = selected_->get_all();
    StateFetchAhead fetch(selected);
    for (const auto &object : selected) {
        fetch.step();
        auto *view = static_cast<DataView *>(object.get());
        if (view->internal_has_signals())
            break;
        view->internal_set_selected(false);
        unselected++;
    }
    DataObjectList collected;
    bool released = false;
    if (unselected == static_cast<size_t>(selected_->get_count())) {
        // Nothing ran: every selected view leaves, and the subset hands them over.
        collected = selected_->release_all();
        released = true;
    } else {
        collected = selected_->get_all().to_array();
        for (size_t i = unselected; i < collected.size(); i++)
            static_cast<DataView *>(collected[i].get())->internal_set_selected(false);
    }
    if (released || static_cast<int>(collected.size()) == selected_->get_count()) {
        // Every selected view leaves: a fresh subset rather than one removal each.
        selected_ = DataSet::create();
        if (comparator_)
            selected_->set_comparator(comparator_, comparator_predicate_);
    } else {
        remove_many_selected(collected);
    }
    notify_items_selected_unselected(nullptr, &collected);
    release_views(collected);
}

void ViewCollection::unselect_all_but(const std::shared_ptr<DataView> &exception) {
    DataObjectList views = get_all().to_array();
    DataObjectList collected;
    for (auto &object : views) {
        auto *view = static_cast<DataView *>(object.get());
        if (view == exception.get() || !view->is_selected())
            continue;
        view->internal_set_selected(false);
        collected.push_back(std::move(object));
    }
    finish_unselect(collected);
}

void ViewCollection::unselect_and_select_marked(const std::shared_ptr<Marker> &unselect,
                                                const std::shared_ptr<Marker> &select) {
    DataObjectList unselected;
    act_on_marked(unselect, unselect_step(unselected));
    remove_many_selected(unselected);

    DataObjectList selected;
    act_on_marked(select, select_step(selected));
    add_many_selected(selected);

    notify_items_selected_unselected(&selected, &unselected);
}

void ViewCollection::toggle_marked(const std::shared_ptr<Marker> &marker) {
    // The toggle lists: views that became selected (visible ones only) and views
    // that became unselected.
    DataObjectList selected;
    DataObjectList unselected;
    act_on_marked(marker, [&](const std::shared_ptr<DataObject> &object) {
        auto view = as_view(object);
        if (view->internal_toggle()) {
            if (view->is_visible())
                selected.push_back(view);
        } else {
            unselected.push_back(view);
        }
        return true;
    });
    add_many_selected(selected);
    remove_many_selected(unselected);
    notify_items_selected_unselected(&selected, &unselected);
}

int ViewCollection::get_selected_count() const {
    return selected_->get_count();
}

DataSet::View ViewCollection::get_selected() const {
    return selected_->get_all();
}

std::shared_ptr<DataView> ViewCollection::get_selected_at(int index) const {
    return as_view(selected_->get_at(index));
}

DataSourceList ViewCollection::get_selected_sources() const {
    DataSourceList sources;
    sources.reserve(static_cast<size_t>(selected_->get_count()));
    for (const auto &object : selected_->get_all())
        sources.push_back(as_view(object)->get_source());
    return sources;
}

std::shared_ptr<DataSource> ViewCollection::get_selected_source_at(int index) const {
    if (index < 0 || index >= selected_->get_count())
        return nullptr;
    return as_view(selected_->get_at(index))->get_source();
}

void ViewCollection::notify_items_selected_unselected(const DataObjectList *selected,
                                                      const DataObjectList *unselected) {
    bool has_selected = selected != nullptr && !selected->empty();
    bool has_unselected = unselected != nullptr && !unselected->empty();
    if (has_selected)
        items_selected_.emit(*selected);
    if (has_unselected)
        items_unselected_.emit(*unselected);
    if (!has_selected && !has_unselected)
        return;

    if (has_selected && has_unselected) {
        // A view named in both is named once.
        DataObjectList changed;
        changed.reserve(selected->size() + unselected->size());
        std::unordered_set<const DataObject *> seen;
        for (const auto *list : {selected, unselected})
            for (const auto &view : *list)
                if (seen.insert(view.get()).second)
                    changed.push_back(view);
        items_state_changed_.emit(changed);
    } else {
        items_state_changed_.emit(has_selected ? *selected : *unselected);
    }
    notify_selection_group_altered();
}

void ViewCollection::notify_selection_group_altered() {
    selection_group_altered_.emit();
}

// ---------------------------------------------------------------------------
// The visible and selected subsets

void ViewCollection::ensure_visible_views() {
    if (visible_views_)
        return;
    visible_views_ = get_dataset_copy();
    // The copy must follow this collection's order on its own, so that re-sorting a
    // view in it after an alteration works.
    if (comparator_)
        visible_views_->set_comparator(comparator_, comparator_predicate_);
}

void ViewCollection::add_many_visible(const DataObjectList &views) {
    if (!visible_views_ || views.empty())
        return;
    // The views joining are hidden ones (not in the set): when they are the rest of
    // the collection, every view is visible again.
    if (visible_views_->get_count() + static_cast<int>(views.size()) == DataCollection::get_count()) {
        visible_views_.reset();
        return;
    }
    visible_views_->add_many(views);
    if (visible_views_->get_count() == DataCollection::get_count())
        visible_views_.reset();
}

// The views given were visible and are hidden now. When most of the visible views
// leave, the set is made again from those that stay, in the order they had: what
// copying the set and taking the others out of it would give, without a look at
// each view that leaves nor a check of the whole set's order.
void ViewCollection::remove_many_visible(const DataObjectList &views) {
    if (views.empty())
        return;
    const int visible = visible_views_ ? visible_views_->get_count() : DataCollection::get_count();
    if (static_cast<int64_t>(views.size()) * 2 < visible) {
        ensure_visible_views();
        visible_views_->remove_many(views);
        return;
    }
    DataObjectList staying;
    staying.reserve(static_cast<size_t>(std::max<int64_t>(0, visible - static_cast<int64_t>(views.size()))));
    const DataSet::View members = get_all();
    StateFetchAhead ahead(members);
    for (const auto &object : members) {
        ahead.step();
        if (static_cast<const DataView &>(*object).is_visible())
            staying.push_back(object);
    }
    visible_views_ =
        visible_views_ ? visible_views_->copy_of(std::move(staying)) : get_dataset_copy_of(std::move(staying));
    if (comparator_)
        visible_views_->set_comparator(comparator_, comparator_predicate_);
}

// Every view given is visible: each caller collects visible views only.
void ViewCollection::add_many_selected(const DataObjectList &views) {
    if (views.empty())
        return;
    selected_->add_many(views);
}

void ViewCollection::remove_many_selected(const DataObjectList &views) {
    if (views.empty())
        return;
    selected_->remove_many(views);
}

// ---------------------------------------------------------------------------
// Filters and visibility

bool ViewCollection::is_in_filter(const std::shared_ptr<DataView> &view) const {
    return is_in_filter(*view);
}

bool ViewCollection::is_in_filter(const DataView &view) const {
    for (const auto &[key, installed] : installed_filters_)
        if (!installed.filter->predicate(view))
            return false;
    return true;
}

template <typename Iterator>
void ViewCollection::filter_views(Iterator first, Iterator last, size_t may_show, size_t may_hide) {
    // Each list is made at once as large as it can grow: a pass that hides most
    // of a large page fills its list without copying it at every doubling, and
    // the memory written is only that of what it holds.
    DataObjectList to_show;
    DataObjectList to_hide;
    to_show.reserve(may_show);
    to_hide.reserve(may_hide);
    // The views of a large collection lie anywhere in memory: each is loaded some
    // steps ahead of its turn, then in two steps what the filters read of it. The
    // walks ahead go with the pass, each its distance in front, so that the views
    // are reached in place wherever they are held.
    auto ahead = [&first, &last](size_t distance) {
        Iterator at = first;
        for (size_t i = 0; i < distance && at != last; i++)
            ++at;
        return at;
    };
    Iterator far = ahead(3 * FILTER_FETCH_AHEAD);
    Iterator middle = ahead(2 * FILTER_FETCH_AHEAD);
    Iterator near = ahead(FILTER_FETCH_AHEAD);
    for (Iterator at = first; at != last; ++at) {
        if (far != last) {
            __builtin_prefetch(far->get());
            ++far;
        }
        if (middle != last) {
            for (const auto &[key, installed] : installed_filters_)
                installed.filter->prefetch(static_cast<const DataView &>(**middle), false);
            ++middle;
        }
        if (near != last) {
            for (const auto &[key, installed] : installed_filters_)
                installed.filter->prefetch(static_cast<const DataView &>(**near), true);
            ++near;
        }
        const std::shared_ptr<DataObject> &object = *at;
        const auto &view = static_cast<const DataView &>(*object);
        const bool in_filter = is_in_filter(view);
        if (in_filter && !view.is_visible())
            to_show.push_back(object);
        else if (!in_filter && view.is_visible())
            to_hide.push_back(object);
    }
    if (!to_show.empty())
        show_items(to_show);
    if (!to_hide.empty())
        hide_items(to_hide);
}

void ViewCollection::filter_altered_items(const DataObjectList &views) {
    filter_views(views.begin(), views.end(), views.size(), views.size());
}

void ViewCollection::show_items(const DataObjectList &views) {
    DataObjectList selected;
    const size_t count = views.size();
    for (size_t i = 0; i < count; i++) {
        if (i + STATE_FETCH_AHEAD < count)
            static_cast<const DataView &>(*views[i + STATE_FETCH_AHEAD]).internal_prefetch_state();
        auto &view = static_cast<DataView &>(*views[i]);
        view.internal_set_visible(true);
        if (view.is_selected())
            selected.push_back(views[i]);
    }
    add_many_visible(views);
    // Their selection did not change: no selection signal.
    add_many_selected(selected);
    if (!views.empty()) {
        notify_items_shown(views);
        notify_items_visibility_changed(views);
    }
}

void ViewCollection::hide_items(const DataObjectList &views) {
    DataObjectList unselected;
    const size_t count = views.size();
    for (size_t i = 0; i < count; i++) {
        if (i + STATE_FETCH_AHEAD < count)
            static_cast<const DataView &>(*views[i + STATE_FETCH_AHEAD]).internal_prefetch_state();
        auto &view = static_cast<DataView &>(*views[i]);
        if (view.is_selected()) {
            view.internal_set_selected(false);
            unselected.push_back(views[i]);
        }
        view.internal_set_visible(false);
    }
    remove_many_visible(views);

    remove_many_selected(unselected);
    if (!unselected.empty())
        notify_items_selected_unselected(nullptr, &unselected);
    if (!views.empty()) {
        notify_items_hidden(views);
        notify_items_visibility_changed(views);
    }
}

void ViewCollection::on_view_filter_refresh() {
    // Every member is checked in place: a copy of the list would take and give
    // back a share of each of them, a walk over all of them twice more. Filters
    // only read, so the list stays as it is until the pass is over. Only hidden
    // views can be shown and only visible ones hidden.
    const DataSet::View members = DataCollection::get_all();
    const auto all = static_cast<size_t>(members.size());
    const auto visible = std::min(all, static_cast<size_t>(std::max(0, get_count())));
    filter_views(members.begin(), members.end(), all - visible, visible);
}

void ViewCollection::install_view_filter(const std::shared_ptr<ViewFilter> &filter) {
    CHECK_OR_RETURN(filter != nullptr);
    if (installed_filters_.count(filter.get()) > 0)
        return;
    InstalledFilter installed{filter, filter->signal_refresh().connect([this]() { on_view_filter_refresh(); })};
    installed_filters_.emplace(filter.get(), std::move(installed));
    on_view_filter_refresh();
    notify_view_filter_installed(filter);
}

void ViewCollection::remove_view_filter(const std::shared_ptr<ViewFilter> &filter) {
    CHECK_OR_RETURN(filter != nullptr);
    auto it = installed_filters_.find(filter.get());
    if (it == installed_filters_.end())
        return;
    it->second.refresh.disconnect();
    installed_filters_.erase(it);
    on_view_filter_refresh();
    notify_view_filter_removed(filter);
}

bool ViewCollection::is_view_filter_installed(const std::shared_ptr<ViewFilter> &filter) const {
    return filter != nullptr && installed_filters_.count(filter.get()) > 0;
}

void ViewCollection::disconnect_filters() {
    for (auto &[key, installed] : installed_filters_)
        installed.refresh.disconnect();
}

std::shared_ptr<DataView>
ViewCollection::get_view_for_source_filtered(const std::shared_ptr<DataSource> &source) const {
    auto view = get_view_for_source(source);
    return view && is_in_filter(view) ? view : nullptr;
}

bool ViewCollection::has_view_for_source_with_filtered(const std::shared_ptr<DataSource> &source) const {
    return get_view_for_source_filtered(source) != nullptr;
}

bool ViewCollection::are_items_filtered_out() const {
    return DataCollection::get_count() != get_count();
}

void ViewCollection::notify_items_shown(const DataObjectList &views) {
    items_shown_.emit(views);
}

void ViewCollection::notify_items_hidden(const DataObjectList &views) {
    items_hidden_.emit(views);
}

void ViewCollection::notify_items_visibility_changed(const DataObjectList &views) {
    items_visibility_changed_.emit(views);
}

void ViewCollection::notify_view_filter_installed(const std::shared_ptr<ViewFilter> &filter) {
    view_filter_installed_.emit(filter);
}

void ViewCollection::notify_view_filter_removed(const std::shared_ptr<ViewFilter> &filter) {
    view_filter_removed_.emit(filter);
}

// ---------------------------------------------------------------------------
// View and geometry reports

void ViewCollection::internal_notify_view_altered(const std::shared_ptr<DataView> &view) {
    CHECK_OR_RETURN(view != nullptr);
    report_altered(view, pending_view_alterations_, false);
}

void ViewCollection::internal_notify_geometry_altered(const std::shared_ptr<DataView> &view) {
    CHECK_OR_RETURN(view != nullptr);
    report_altered(view, pending_geometry_alterations_, true);
}

void ViewCollection::report_altered(const std::shared_ptr<DataView> &view, PendingViews &pending, bool geometry) {
    if (are_notifications_frozen()) {
        if (!view->internal_is_report_pending(geometry)) {
            view->internal_set_report_pending(geometry, true);
            pending.push_back(view);
        }
        return;
    }
    notify_altered(DataObjectList{view}, geometry);
}

void ViewCollection::flush_pending(PendingViews &pending, bool geometry) {
    if (pending.empty())
        return;
    PendingViews views = std::move(pending);
    pending.clear();
    DataObjectList listed;
    listed.reserve(views.size());
    if (!pending_may_repeat_) {
        // Every listed view is marked once: the marks come off as the list is made.
        for (auto &view : views) {
            view->internal_set_report_pending(geometry, false);
            listed.push_back(std::move(view));
        }
    } else {
        // A view that left and came back may be listed twice; one that moved to
        // another collection keeps the mark that collection gave it.
        std::unordered_set<const DataView *> seen;
        for (auto &view : views) {
            if (!seen.insert(view.get()).second)
                continue;
            if (view->is_member_of(this))
                view->internal_set_report_pending(geometry, false);
            listed.push_back(std::move(view));
        }
    }
    notify_altered(listed, geometry);
}

void ViewCollection::forget_pending_reports(DataView &view) {
    for (bool geometry : {false, true}) {
        if (view.internal_is_report_pending(geometry)) {
            view.internal_set_report_pending(geometry, false);
            pending_may_repeat_ = true;
        }
    }
}

void ViewCollection::notify_altered(const DataObjectList &views, bool geometry) {
    for (const auto &object : views) {
        if (geometry)
            notify_item_geometry_altered(as_view(object));
        else
            notify_item_view_altered(as_view(object));
    }
    if (geometry)
        notify_geometries_altered(views);
    else
        notify_views_altered(views);
}

void ViewCollection::notify_item_view_altered(const std::shared_ptr<DataView> &view) {
    item_view_altered_.emit(view);
}

void ViewCollection::notify_views_altered(const DataObjectList &views) {
    views_altered_.emit(views);
}

void ViewCollection::notify_item_geometry_altered(const std::shared_ptr<DataView> &view) {
    item_geometry_altered_.emit(view);
}

void ViewCollection::notify_geometries_altered(const DataObjectList &views) {
    geometries_altered_.emit(views);
}
