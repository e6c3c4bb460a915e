#include "core/SourceProxy.h"

#include "Debug.h"
#include "Debug.h"
#include "core/DataSource.h"

SourceSnapshot::~SourceSnapshot() = default;

void SourceSnapshot::notify_broken() {
    broken_ = true;
    broken_signal_.emit();
}

SourceProxy::SourceProxy(const std::shared_ptr<DataSource> &source) : object_id_(source->get_object_id()) {
    snapshot_ = source->save_snapshot();
    ORV_ASSERT_TEXT(snapshot_ != nullptr, "snapshot != null");

    // Every connection below is cut in the destructor, so the raw this stays valid.
    snapshot_broken_connection_ = snapshot_->signal_broken().connect([this]() { on_snapshot_broken(); });

    follow(source);

    membership_ = source->get_membership();
    ORV_ASSERT_TEXT(membership_ != nullptr, "membership != null");
    items_added_connection_ = membership_->signal_items_added().connect(
        [this](const DataObjectList &added) { on_collection_items_added(added); });
}

SourceProxy::~SourceProxy() {
    source_destroyed_connection_.disconnect();
    items_added_connection_.disconnect();
    snapshot_broken_connection_.disconnect();
}

void SourceProxy::follow(const std::shared_ptr<DataSource> &source) {
    source_ = source;
    source_destroyed_connection_ = source_->signal_destroyed().connect([this]() { on_source_destroyed(); });
}

void SourceProxy::unfollow() {
    source_destroyed_connection_.disconnect();
    source_.reset();
}

void SourceProxy::on_source_destroyed() {
    ORV_ASSERT_TEXT(source_ != nullptr, "source != null");
    unfollow();
    notify_dehydrated();
}

void SourceProxy::on_snapshot_broken() {
    if (source_ != nullptr)
        unfollow();
    notify_broken();
}

void SourceProxy::on_collection_items_added(const DataObjectList &added) {
    if (source_ != nullptr)
        return;
    for (const std::shared_ptr<DataObject> &object : added) {
        if (object->get_object_id() != object_id_)
            continue;
        std::shared_ptr<DataSource> source = std::dynamic_pointer_cast<DataSource>(object);
        if (source == nullptr)
            continue;
        follow(source);
        notify_reconstituted(source);
        return;
    }
}

std::shared_ptr<DataSource> SourceProxy::get_source() {
    if (snapshot_->is_broken())
        return nullptr;
    if (source_ != nullptr)
        return source_;

    // Adding the rebuilt source to the collection makes this proxy follow it
    // (through items-added) before reconstitute returns.
    std::shared_ptr<DataSource> new_source = reconstitute(object_id_, snapshot_);
    ORV_ASSERT_TEXT(source_ != nullptr && source_ == new_source, "source == new_source");
    ORV_ASSERT_TEXT(source_->get_object_id() == object_id_, "source.get_object_id() == object_id");
    ORV_ASSERT_TEXT(membership_->contains(source_), "membership.contains(source)");
    return source_;
}

void SourceProxy::notify_reconstituted(const std::shared_ptr<DataSource> &source) {
    reconstituted_.emit(source);
}

void SourceProxy::notify_dehydrated() {
    dehydrated_.emit();
}

void SourceProxy::notify_broken() {
    broken_.emit();
}

Proxyable::~Proxyable() = default;
