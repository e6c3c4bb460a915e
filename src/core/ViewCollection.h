// The collection behind every page: one DataView per shown DataSource. It fills and
// updates itself by following one or more source collections (each through a
// ViewManager that decides which sources get a view and makes the views) or by
// mirroring another view collection. Installed ViewFilters decide which views are
// visible; counting, indexing, iteration and navigation see the visible views only.
// It keeps the selection (the views that are selected and visible) and funnels the
// views' reports of changed looks and sizes, held back while notifications are frozen.
#pragma once

#include <sigc++/sigc++.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/DataCollection.h"
#include "core/DataSource.h"
#include "core/DataView.h"

class Alteration;
class SourceCollection;
class ViewCollection;
class ViewFilter;
class ViewManager;

// The handle of one monitored source collection; the collection keeps it until the
// monitoring is halted.
class ViewCollectionMonitor {
public:
    virtual ~ViewCollectionMonitor();
    ViewCollectionMonitor(const ViewCollectionMonitor &) = delete;
    ViewCollectionMonitor &operator=(const ViewCollectionMonitor &) = delete;

protected:
    ViewCollectionMonitor() = default;
};

// Makes this collection's view of a mirrored source.
using ViewFactory = std::function<std::shared_ptr<DataView>(const std::shared_ptr<DataSource> &source)>;
// Whether a source of the mirrored collection gets a view here.
using MirrorPredicate = std::function<bool(const std::shared_ptr<DataSource> &source)>;
using DataSourceList = std::vector<std::shared_ptr<DataSource>>;

class ViewCollection : public DataCollection {
public:
    // An empty collection with the blocked-folders filter installed.
    static std::shared_ptr<ViewCollection> create(const std::string &name);
    ~ViewCollection() override;

    // A read-only, live view of the sources that have a view here, hidden ones included.
    class SourceSet {
    public:
        using Map = std::unordered_map<const DataSource *, std::shared_ptr<DataView>>;
        class const_iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = std::shared_ptr<DataSource>;
            using difference_type = std::ptrdiff_t;
            using pointer = const value_type *;
            using reference = const value_type &;
            explicit const_iterator(Map::const_iterator it) : it_(it) {}
            reference operator*() const { return it_->second->get_source(); }
            pointer operator->() const { return &it_->second->get_source(); }
            const_iterator &operator++() {
                ++it_;
                return *this;
            }
            bool operator==(const const_iterator &other) const { return it_ == other.it_; }
            bool operator!=(const const_iterator &other) const { return it_ != other.it_; }

        private:
            Map::const_iterator it_;
        };
        explicit SourceSet(const Map &map) : map_(&map) {}
        int size() const { return static_cast<int>(map_->size()); }
        bool is_empty() const { return map_->empty(); }
        bool contains(const std::shared_ptr<DataSource> &source) const { return source && map_->count(source.get()); }
        const_iterator begin() const { return const_iterator(map_->begin()); }
        const_iterator end() const { return const_iterator(map_->end()); }

    private:
        const Map *map_;
    };

    // --- Mirroring

    // Starts following the source collection: the views of the initial sources (made
    // without asking the manager whether to include them), or else of every member
    // the manager includes, are added with notifications frozen. With a
    // prerequisite, only alterations sharing a subject:detail pair with it are
    // re-checked. Stops mirroring a view collection first.
    std::shared_ptr<ViewCollectionMonitor> monitor_source_collection(
        const std::shared_ptr<SourceCollection> &sources, const std::shared_ptr<ViewManager> &manager,
        const std::shared_ptr<Alteration> &prereq = nullptr, const DataObjectList *initial = nullptr,
        const ProgressMonitor &progress_monitor = nullptr);
    // The monitor must belong to this collection (a programming error otherwise).
    void halt_monitoring(const std::shared_ptr<ViewCollectionMonitor> &monitor);
    void halt_all_monitoring();

    // Replaces the content by views (made by the factory) of the visible views'
    // sources of to_mirror that the predicate accepts, and follows it.
    void mirror(const std::shared_ptr<ViewCollection> &to_mirror, ViewFactory factory,
                MirrorPredicate predicate = nullptr);
    // Stops following; the views stay.
    void halt_mirroring();
    // Adds, once, a view for every visible view's source of to_copy that the
    // predicate accepts.
    void copy_into(const std::shared_ptr<ViewCollection> &to_copy, const ViewFactory &factory,
                   const MirrorPredicate &predicate);

    // --- Overrides: counts, indexes and iteration over the visible views

    void notify_items_added(const DataObjectList &added) override;
    void notify_items_removed(const DataObjectList &removed) override;
    // Shows or hides the altered views after the signal's handlers saw them.
    void notify_items_altered(const AlterationMap &items) override;
    bool valid_type(const std::shared_ptr<DataObject> &object) const override;
    void set_comparator(Comparator<DataObject> comparator, ComparatorPredicate predicate = nullptr) override;
    void reset_comparator() override;
    DataSet::View get_all() const override;
    int get_count() const override;
    std::shared_ptr<DataObject> get_at(int index) const override;
    int index_of(const std::shared_ptr<DataObject> &object) const override;
    // A member that is visible.
    bool contains(const std::shared_ptr<DataObject> &object) const override;
    bool add(const std::shared_ptr<DataObject> &object) override;
    DataObjectList add_many(const DataObjectList &objects, const ProgressMonitor &monitor = nullptr) override;
    // Refused with a warning while monitoring or mirroring.
    void clear() override;
    // Ends monitoring and mirroring and uninstalls every filter, then empties.
    void close() override;
    void notify_thawed() override;

    // --- Views and sources, hidden ones included

    DataSet::View get_all_unfiltered() const;
    int get_unfiltered_count() const;
    std::shared_ptr<DataView> get_view_for_source(const std::shared_ptr<DataSource> &source) const;
    bool has_view_for_source(const std::shared_ptr<DataSource> &source) const;
    SourceSet get_sources() const { return SourceSet(view_by_source_); }
    // -1 without a view or while the view is hidden; else its visible index.
    int index_of_source(const std::shared_ptr<DataSource> &source) const;

    // Queries by source type (T is DataSource or derives from it).
    template <typename T> bool has_source_of_type() const {
        static_assert(std::is_base_of_v<DataSource, T>, "a source type");
        return has_source_matching(&is_of<T>);
    }
    // Visible views only.
    template <typename T> int get_sources_of_type_count() const {
        static_assert(std::is_base_of_v<DataSource, T>, "a source type");
        return sources_matching_count(&is_of<T>);
    }
    // In collection order; nullopt (not an empty list) when there is none.
    template <typename T> std::optional<DataSourceList> get_sources_of_type() const {
        static_assert(std::is_base_of_v<DataSource, T>, "a source type");
        return sources_matching(&is_of<T>);
    }
    template <typename T> std::optional<DataSourceList> get_selected_sources_of_type() const {
        static_assert(std::is_base_of_v<DataSource, T>, "a source type");
        return selected_sources_matching(&is_of<T>);
    }

    // --- Navigation over the visible views (wrapping at the ends)

    virtual std::shared_ptr<DataView> get_first() const;
    virtual std::shared_ptr<DataView> get_last() const;
    // nullptr for a hidden view or one of another collection.
    virtual std::shared_ptr<DataView> get_next(const std::shared_ptr<DataView> &view) const;
    virtual std::shared_ptr<DataView> get_previous(const std::shared_ptr<DataView> &view) const;
    // False when home has no view here. With a type name, neighbours of other types
    // are stepped over.
    bool get_immediate_neighbors(const std::shared_ptr<DataSource> &home, std::shared_ptr<DataSource> &next,
                                 std::shared_ptr<DataSource> &previous,
                                 const std::optional<std::string> &type_name = std::nullopt) const;
    // Up to two neighbours on each side, without home itself.
    std::unordered_set<std::shared_ptr<DataSource>>
    get_extended_neighbors(const std::shared_ptr<DataSource> &home,
                           const std::optional<std::string> &type_name = std::nullopt) const;

    // --- Selection

    void select_marked(const std::shared_ptr<Marker> &marker);
    // Selects every visible view.
    void select_all();
    void unselect_marked(const std::shared_ptr<Marker> &marker);
    void unselect_all();
    // Unselects every visible view but the exception, which keeps its state.
    void unselect_all_but(const std::shared_ptr<DataView> &exception);
    // Both in one report.
    void unselect_and_select_marked(const std::shared_ptr<Marker> &unselect, const std::shared_ptr<Marker> &select);
    // Inverts the selection of each marked view, in one report.
    void toggle_marked(const std::shared_ptr<Marker> &marker);
    int get_selected_count() const;
    // In collection order.
    DataSet::View get_selected() const;
    std::shared_ptr<DataView> get_selected_at(int index) const;
    DataSourceList get_selected_sources() const;
    // nullptr when there is no selected view at the index.
    std::shared_ptr<DataSource> get_selected_source_at(int index) const;

    // Reports a selection change: items-selected, items-unselected, then (when
    // anything changed) items-state-changed and selection-group-altered.
    virtual void notify_items_selected_unselected(const DataObjectList *selected, const DataObjectList *unselected);
    virtual void notify_selection_group_altered();

    // --- Filters and visibility

    void install_view_filter(const std::shared_ptr<ViewFilter> &filter);
    void remove_view_filter(const std::shared_ptr<ViewFilter> &filter);
    bool is_view_filter_installed(const std::shared_ptr<ViewFilter> &filter) const;
    // The source's view when every installed filter accepts it now; else nullptr.
    std::shared_ptr<DataView> get_view_for_source_filtered(const std::shared_ptr<DataSource> &source) const;
    bool has_view_for_source_with_filtered(const std::shared_ptr<DataSource> &source) const;
    // Whether some view is hidden.
    bool are_items_filtered_out() const;

    virtual void notify_items_shown(const DataObjectList &views);
    virtual void notify_items_hidden(const DataObjectList &views);
    virtual void notify_items_visibility_changed(const DataObjectList &views);
    virtual void notify_view_filter_installed(const std::shared_ptr<ViewFilter> &filter);
    virtual void notify_view_filter_removed(const std::shared_ptr<ViewFilter> &filter);

    // --- The funnel of view and geometry reports (called by a visible member view)

    void internal_notify_view_altered(const std::shared_ptr<DataView> &view);
    void internal_notify_geometry_altered(const std::shared_ptr<DataView> &view);
    virtual void notify_item_view_altered(const std::shared_ptr<DataView> &view);
    virtual void notify_views_altered(const DataObjectList &views);
    virtual void notify_item_geometry_altered(const std::shared_ptr<DataView> &view);
    virtual void notify_geometries_altered(const DataObjectList &views);

    // --- Signals

    sigc::signal<void(const DataObjectList &)> &signal_items_selected() { return items_selected_; }
    sigc::signal<void(const DataObjectList &)> &signal_items_unselected() { return items_unselected_; }
    sigc::signal<void(const DataObjectList &)> &signal_items_state_changed() { return items_state_changed_; }
    sigc::signal<void()> &signal_selection_group_altered() { return selection_group_altered_; }
    sigc::signal<void(const DataObjectList &)> &signal_items_shown() { return items_shown_; }
    sigc::signal<void(const DataObjectList &)> &signal_items_hidden() { return items_hidden_; }
    sigc::signal<void(const DataObjectList &)> &signal_items_visibility_changed() { return items_visibility_changed_; }
    sigc::signal<void(const std::shared_ptr<DataView> &)> &signal_item_view_altered() { return item_view_altered_; }
    sigc::signal<void(const std::shared_ptr<DataView> &)> &signal_item_geometry_altered() {
        return item_geometry_altered_;
    }
    sigc::signal<void(const DataObjectList &)> &signal_views_altered() { return views_altered_; }
    sigc::signal<void(const DataObjectList &)> &signal_geometries_altered() { return geometries_altered_; }
    sigc::signal<void(const std::shared_ptr<ViewFilter> &)> &signal_view_filter_installed() {
        return view_filter_installed_;
    }
    sigc::signal<void(const std::shared_ptr<ViewFilter> &)> &signal_view_filter_removed() {
        return view_filter_removed_;
    }

protected:
    explicit ViewCollection(const std::string &name);
    // The second phase of construction, for create() here and in subclasses: installs
    // the blocked-folders filter.
    void construct();

private:
    friend class ViewCollectionMonitorImpl;
    using SourceTest = bool (*)(const DataSource &source);
    // The views reported while frozen, each once, in the order of their first
    // report (each view's own mark tells whether it is listed already).
    using PendingViews = std::vector<std::shared_ptr<DataView>>;

    template <typename T> static bool is_of(const DataSource &source) {
        return dynamic_cast<const T *>(&source) != nullptr;
    }
    bool has_source_matching(SourceTest test) const;
    int sources_matching_count(SourceTest test) const;
    std::optional<DataSourceList> sources_matching(SourceTest test) const;
    std::optional<DataSourceList> selected_sources_matching(SourceTest test) const;

    // Adds a view of each of the sources that has none here and that a monitor of
    // the collection includes: a list of them, or the collection's own members,
    // walked in place.
    template <typename Sources>
    void add_sources(SourceCollection &sources, const Sources &added, const ProgressMonitor &monitor);
    void on_sources_added(SourceCollection &sources, const DataObjectList &added);
    void on_sources_removed(const DataObjectList &removed);
    void on_sources_altered(SourceCollection &sources, const AlterationMap &items);
    void on_mirror_contents_added(const DataObjectList &views);
    // Adds together a view, made by the factory, of the source of each of the views
    // whose source the predicate accepts (every source when there is none) and has
    // no view here yet.
    template <typename Views>
    void add_views_of_sources(const Views &views, const ViewFactory &factory, const MirrorPredicate &predicate);
    void on_mirror_contents_removed(const DataObjectList &views);

    // Keeping the visible and selected subsets.
    void finish_select(const DataObjectList &collected);
    void finish_unselect(const DataObjectList &collected);
    void add_many_visible(const DataObjectList &views);
    void add_many_selected(const DataObjectList &views);
    void remove_many_selected(const DataObjectList &views);
    void remove_many_visible(const DataObjectList &views);
    void ensure_visible_views();

    // The filter pass.
    bool is_in_filter(const std::shared_ptr<DataView> &view) const;
    bool is_in_filter(const DataView &view) const;
    void filter_altered_items(const DataObjectList &views);
    // The pass over the views from first to last (forward iterators over shared
    // pointers to them); at most may_show of them can be shown and may_hide hidden.
    template <typename Iterator> void filter_views(Iterator first, Iterator last, size_t may_show, size_t may_hide);
    void show_items(const DataObjectList &views);
    void hide_items(const DataObjectList &views);
    void on_view_filter_refresh();
    void disconnect_filters();

    // A view's alteration (its geometry's when geometry is set): reported at once, or
    // kept in pending while notifications are frozen.
    void report_altered(const std::shared_ptr<DataView> &view, PendingViews &pending, bool geometry);
    void flush_pending(PendingViews &pending, bool geometry);
    // A view left while its reports were pending (it stays listed, as it is
    // reported at the thaw all the same): the lists may then repeat a view.
    void forget_pending_reports(DataView &view);
    // The reports of altered views: one for each view, then one for them all.
    void notify_altered(const DataObjectList &views, bool geometry);

    // The view of each source held, hidden views included.
    SourceSet::Map view_by_source_;
    // Each member's ordinal, kept so that a removed view (whose membership, ordinal
    // included, the base collection clears before announcing the removal) can still
    // be found at its place in the ordered subsets.
    // A flat table: one is made for every view of a page.
    sorted_list_detail::IdentityTable<int64_t> ordinals_;
    std::shared_ptr<DataSet> selected_;
    // Null whenever every view is visible.
    std::shared_ptr<DataSet> visible_views_;
    PendingViews pending_view_alterations_;
    PendingViews pending_geometry_alterations_;
    bool pending_may_repeat_ = false;

    struct InstalledFilter {
        std::shared_ptr<ViewFilter> filter;
        sigc::connection refresh;
    };
    std::unordered_map<const ViewFilter *, InstalledFilter> installed_filters_;

    std::multimap<const SourceCollection *, std::shared_ptr<ViewCollectionMonitor>> monitors_;

    std::shared_ptr<ViewCollection> mirrored_;
    ViewFactory mirror_factory_;
    MirrorPredicate mirror_predicate_;
    sigc::connection mirror_added_;
    sigc::connection mirror_removed_;

    // The caller's ordering, applied to the subsets as they are made.
    Comparator<DataObject> comparator_;
    ComparatorPredicate comparator_predicate_;

    sigc::signal<void(const DataObjectList &)> items_selected_;
    sigc::signal<void(const DataObjectList &)> items_unselected_;
    sigc::signal<void(const DataObjectList &)> items_state_changed_;
    sigc::signal<void()> selection_group_altered_;
    sigc::signal<void(const DataObjectList &)> items_shown_;
    sigc::signal<void(const DataObjectList &)> items_hidden_;
    sigc::signal<void(const DataObjectList &)> items_visibility_changed_;
    sigc::signal<void(const std::shared_ptr<DataView> &)> item_view_altered_;
    sigc::signal<void(const std::shared_ptr<DataView> &)> item_geometry_altered_;
    sigc::signal<void(const DataObjectList &)> views_altered_;
    sigc::signal<void(const DataObjectList &)> geometries_altered_;
    sigc::signal<void(const std::shared_ptr<ViewFilter> &)> view_filter_installed_;
    sigc::signal<void(const std::shared_ptr<ViewFilter> &)> view_filter_removed_;
};
