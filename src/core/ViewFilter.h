// The two policies that shape what a view collection shows: a ViewManager for
// each monitored source collection (which sources get a view, and how the view
// is made) and the ViewFilters (which views are visible). BlockedFoldersFilter
// hides media whose files lie in folders that the settings block.
#pragma once

#include <sigc++/sigc++.h>

#include <memory>

class DataSource;
class DataView;

class ViewManager {
public:
    virtual ~ViewManager();

    // Whether the source gets a view; every source by default.
    virtual bool include_in_view(const std::shared_ptr<DataSource> &source);
    // A new view of the source.
    virtual std::shared_ptr<DataView> create_view(const std::shared_ptr<DataSource> &source) = 0;

protected:
    ViewManager() = default;
};

class ViewFilter {
public:
    virtual ~ViewFilter();

    // True when the view is to be visible.
    virtual bool predicate(const DataView &view) = 0;
    // Starts loading what the predicate reads of the view, for a pass over many
    // views (nothing by default). The pass asks it twice of each view, the view
    // itself loaded: first some steps ahead of its turn (`near` false), then a few
    // steps ahead, when what the first call asked for has come in (`near` true).
    virtual void prefetch(const DataView &view, bool near) const;

    // Emitted when the predicate's outcome may have changed for any view; every
    // view collection that installed the filter then filters all its views
    // again, before the emission returns. Main thread only.
    sigc::signal<void()> &signal_refresh() { return refresh_; }

protected:
    ViewFilter() = default;

private:
    sigc::signal<void()> refresh_;
};

// Hides the views of media whose file is a blocked folder or lies below one;
// views of other sources (events, tags, ...) always pass. Every view collection
// installs the one instance; the settings emit its refresh when the blocked
// folders change.
class BlockedFoldersFilter : public ViewFilter {
public:
    // The process's instance, made on first call and never released.
    static std::shared_ptr<BlockedFoldersFilter> get_instance();
    // A separate instance; the program uses get_instance().
    static std::shared_ptr<BlockedFoldersFilter> create();

    bool predicate(const DataView &view) override;

protected:
    BlockedFoldersFilter() = default;
};
