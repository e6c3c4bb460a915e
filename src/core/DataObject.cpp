/*
 * Keeps an object's id, its back pointer to a collection and its ordinal, and forwards property
 * calls and change reports through that pointer. Joining sets pointer and ordinal together and
 * asserts that the object has no collection yet, so it must be cleared before it can join another.
 * Without a collection, the forwarding calls do nothing or fall back to a default or null.
 */
#include "core/DataObject.h"

#include "Debug.h"
#include "core/DataCollection.h"

namespace {
// Objects take their ids on the main thread only.
int64_t object_id_generator = 0;
// Per thread, so a worker that defers ids does not stop the main thread from drawing them.
thread_local bool ids_deferred = false;
} // namespace

// A plain flag, not a depth count: the first destructor to run on a thread ends the deferral
// there.
DataObject::DeferredIds::DeferredIds() {
    ids_deferred = true;
}

DataObject::DeferredIds::~DeferredIds() {
    ids_deferred = false;
}

DataObject::DataObject(int64_t object_id) : object_id_(object_id) {
    // With the counter at 7, an object given -1 gets 7 and leaves 8; under deferral it stays -1.
    if (object_id_ == -1 && !ids_deferred)
        object_id_ = object_id_generator++;
}

void DataObject::internal_take_object_id() {
    ORV_ASSERT_TEXT(object_id_ == -1, "object_id == -1");
    object_id_ = object_id_generator++;
}

DataObject::~DataObject() = default;

std::shared_ptr<DataCollection> DataObject::get_membership() const {
    if (member_of_ == nullptr)
        return nullptr;
    // Gives null, where shared_from_this would throw, once the collection's last owner is gone, so
    // has_membership can still be true then.
    return member_of_->weak_from_this().lock();
}

void DataObject::internal_set_membership(DataCollection *collection, int64_t ordinal) {
    ORV_ASSERT_TEXT(member_of_ == nullptr, "member_of == null");
    member_of_ = collection;
    ordinal_ = ordinal;
}

// The assertion keeps a member's ordinal fixed until its membership is cleared.
void DataObject::internal_set_ordinal(int64_t ordinal) {
    ORV_ASSERT_TEXT(member_of_ == nullptr, "member_of == null");
    ordinal_ = ordinal;
}

void DataObject::internal_clear_membership() {
    member_of_ = nullptr;
    ordinal_ = -1;
}

std::optional<Glib::ValueBase> DataObject::get_collection_property(const std::string &name,
                                                                   const Glib::ValueBase *default_value) const {
    if (member_of_ != nullptr) {
        std::optional<Glib::ValueBase> value = member_of_->get_property(name);
        if (value)
            return value;
    }
    // Reached by a non-member and by a member whose collection lacks the property.
    if (default_value == nullptr)
        return std::nullopt;
    return *default_value;
}

const Glib::ValueBase *DataObject::find_collection_property(const std::string &name) const {
    return member_of_ != nullptr ? member_of_->find_property(name) : nullptr;
}

void DataObject::set_collection_property(const std::string &name, const Glib::ValueBase &value,
                                         const ValueEqualsFunc &value_equals) {
    if (member_of_ != nullptr)
        member_of_->set_property(name, value, value_equals);
}

void DataObject::clear_collection_property(const std::string &name) {
    if (member_of_ != nullptr)
        member_of_->clear_property(name);
}

// A report from a non-member is dropped before shared_from_this, which needs an owning shared_ptr,
// is called.
void DataObject::notify_altered(const std::shared_ptr<Alteration> &alteration) {
    CHECK_OR_RETURN(alteration != nullptr);
    if (member_of_ != nullptr)
        member_of_->internal_notify_altered(shared_from_this(), alteration);
}

void DataObject::notify_membership_changed(DataCollection *) {}

void DataObject::notify_collection_property_set(const std::string &, const Glib::ValueBase *, const Glib::ValueBase &) {
}

void DataObject::notify_collection_property_cleared(const std::string &) {}
