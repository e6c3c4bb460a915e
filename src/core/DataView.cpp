/*
 * Keeps the selected and visible state of one view and passes its reports on. A changed state is
 * stored first and then emitted, and only if the Signals block exists, which signals() makes on
 * first use. Reports of an altered look or geometry stop at a hidden view; otherwise they go to
 * the view's own signals and to the view collection it belongs to. The source subscription is made
 * after construction and ended by the destructor.
 */
#include "core/DataView.h"

#include "Debug.h"
#include "core/DataSource.h"
#include "core/ViewCollection.h"
#include "util/Cast.h"

DataView::DataView(std::shared_ptr<DataSource> source) : DataObject(-1), source_(std::move(source)) {}

std::shared_ptr<DataView> DataView::create(const std::shared_ptr<DataSource> &source) {
    CHECK_OR_RETURN_VAL(source != nullptr, nullptr);
    // The constructor is protected, so std::make_shared could not call it.
    std::shared_ptr<DataView> view(new DataView(source));
    subscribe_to_source(view);
    return view;
}

DataView::Signals &DataView::signals() {
    if (!signals_)
        signals_ = std::make_unique<Signals>();
    return *signals_;
}

void DataView::subscribe_to_source(const std::shared_ptr<DataView> &view) {
    // A second subscription is refused, so that subscribed_ stands for exactly one unsubscribe in
    // the destructor.
    CHECK_OR_RETURN(view != nullptr && !view->subscribed_);
    view->source_->internal_subscribe(*view);
    view->subscribed_ = true;
}

DataView::~DataView() {
    // source_ is still held here, because members are released only after the destructor body.
    if (subscribed_)
        source_->internal_unsubscribe(*this);
}

void DataView::internal_set_selected(bool selected) {
    if (selected_ == selected)
        return;
    selected_ = selected;
    if (signals_)
        signals_->state_changed.emit(selected_);
}

bool DataView::internal_toggle() {
    // A toggle always changes the state, so the equality test of internal_set_selected() has no
    // place here.
    selected_ = !selected_;
    if (signals_)
        signals_->state_changed.emit(selected_);
    return selected_;
}

void DataView::internal_set_visible(bool visible) {
    if (visible_ == visible)
        return;
    visible_ = visible;
    // The hook already sees the new visible_, and runs even when no Signals block exists.
    on_visibility_changed(visible_);
    if (signals_)
        signals_->visibility_changed.emit(visible_);
}

void DataView::on_visibility_changed(bool) {}

namespace {

// Asked at every report of every tile: the cast is made once per kind.
ViewCollection *membership_view_collection(const std::shared_ptr<DataCollection> &membership) {
    return membership ? cast_by_kind<ViewCollection>(*membership) : nullptr;
}

} // namespace

// A member of a view collection that is frozen reports only through the
// collection, which holds the report back until the thaw.
void DataView::notify_view_altered() {
    if (!visible_)
        return;
    // This reference keeps the collection alive to the end of the call; the raw pointer taken from
    // it owns nothing.
    const std::shared_ptr<DataCollection> membership = get_membership();
    ViewCollection *collection = membership_view_collection(membership);
    if (!collection) {
        if (signals_)
            signals_->view_altered.emit();
        return;
    }
    if (signals_ && !collection->are_notifications_frozen())
        signals_->view_altered.emit();
    // Told in both cases, frozen or not; shared_from_this() needs the view to be owned by a
    // shared_ptr.
    collection->internal_notify_view_altered(std::static_pointer_cast<DataView>(shared_from_this()));
}

void DataView::notify_geometry_altered() {
    if (!visible_)
        return;
    const std::shared_ptr<DataCollection> membership = get_membership();
    ViewCollection *collection = membership_view_collection(membership);
    if (!collection) {
        if (signals_)
            signals_->geometry_altered.emit();
        return;
    }
    if (signals_ && !collection->are_notifications_frozen())
        signals_->geometry_altered.emit();
    collection->internal_notify_geometry_altered(std::static_pointer_cast<DataView>(shared_from_this()));
}

void DataView::notify_unsubscribed(DataSource &source) {
    if (signals_)
        signals_->unsubscribed.emit(source);
}

std::string DataView::get_name() const {
    return "View of " + source_->get_name();
}

std::string DataView::to_string() const {
    return "DataView " + get_name() + " [DataSource " + source_->to_string() + "]";
}
