// The per-view wrapper of one DataSource, as a view collection holds it for each
// source it shows: it owns its source, carries the selected and visible states, and
// tells its page when the look or the layout size of the item changed.
#pragma once

#include <sigc++/sigc++.h>

#include <memory>
#include <string>

#include "core/DataObject.h"

class DataSource;

class DataView : public DataObject {
public:
    // A plain view of the source, subscribed to it.
    static std::shared_ptr<DataView> create(const std::shared_ptr<DataSource> &source);
    // Unsubscribes from the source and releases it.
    ~DataView() override;

    const std::shared_ptr<DataSource> &get_source() const { return source_; }
    bool is_selected() const { return selected_; }
    bool is_visible() const { return visible_; }

    // Written by the owning view collection only.
    void internal_set_selected(bool selected);
    // Inverts the selection, always announcing it; returns the new state.
    bool internal_toggle();
    // Whether anything ever connected to the view's own signals: a view without
    // runs nothing when its state changes.
    bool internal_has_signals() const { return signals_ != nullptr; }
    void internal_set_visible(bool visible);
    // Starts loading the selected and visible states and the signals' pointer, for
    // a walk over many views that asks this of a view some steps ahead of its own.
    void internal_prefetch_state() const { __builtin_prefetch(&selected_); }
    // Starts loading what the view's end reads of it, for a walk that lets go of
    // many views and asks this of a view some steps ahead of its own (the view
    // itself loaded): nothing by default.
    virtual void internal_prefetch_end() const {}
    // The owning view collection's note that a report of this view (of its
    // geometry when geometry is set) waits for the collection's thaw.
    bool internal_is_report_pending(bool geometry) const { return geometry ? geometry_pending_ : view_pending_; }
    void internal_set_report_pending(bool geometry, bool pending) {
        (geometry ? geometry_pending_ : view_pending_) = pending;
    }

    // A hidden view reports nothing; a view in a view collection also tells the
    // collection, which holds the report back while its notifications are frozen.
    virtual void notify_view_altered();
    virtual void notify_geometry_altered();
    // The source dropped this view while being destroyed.
    virtual void notify_unsubscribed(DataSource &source);

    // "View of %s" with the source's name.
    std::string get_name() const override;
    // "DataView %s [DataSource %s]".
    std::string to_string() const override;

    sigc::signal<void(bool)> &signal_state_changed() { return signals().state_changed; }
    sigc::signal<void(bool)> &signal_visibility_changed() { return signals().visibility_changed; }
    sigc::signal<void()> &signal_view_altered() { return signals().view_altered; }
    sigc::signal<void()> &signal_geometry_altered() { return signals().geometry_altered; }
    sigc::signal<void(DataSource &)> &signal_unsubscribed() { return signals().unsubscribed; }

protected:
    // Subclasses construct through create() of their own and then call
    // subscribe_to_source(), once the shared object exists.
    explicit DataView(std::shared_ptr<DataSource> source);
    static void subscribe_to_source(const std::shared_ptr<DataView> &view);
    // Called when the visibility changed, before the visibility-changed signal.
    virtual void on_visibility_changed(bool visible);

private:
    std::shared_ptr<DataSource> source_;
    bool subscribed_ = false;
    bool selected_ = false;
    bool visible_ = true;
    bool view_pending_ = false;
    bool geometry_pending_ = false;

    // Made when something first connects: a page holds a view of every medium and
    // hardly any of them is ever listened to.
    struct Signals {
        sigc::signal<void(bool)> state_changed;
        sigc::signal<void(bool)> visibility_changed;
        sigc::signal<void()> view_altered;
        sigc::signal<void()> geometry_altered;
        sigc::signal<void(DataSource &)> unsubscribed;
    };
    Signals &signals();

    std::unique_ptr<Signals> signals_;
};
