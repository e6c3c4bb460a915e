// Small shared pieces of the data model: progress monitors through which long
// operations report progress and can be told to stop, the one-element collection in
// which single additions and removals are announced, the Marker interface, and the
// unit hooks of the data model.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DataObject;

// current and total counts in; true to go on, false to ask the operation to stop.
// An empty function means no monitor.
using ProgressMonitor = std::function<bool(uint64_t current, uint64_t total)>;

// Always goes on.
bool null_progress_monitor(uint64_t current, uint64_t total);

// Passes every report on with the total given here, whatever total the caller has.
class UnknownTotalMonitor {
public:
    static std::shared_ptr<UnknownTotalMonitor> create(uint64_t total, ProgressMonitor wrapped);
    bool monitor(uint64_t current, uint64_t total);

private:
    UnknownTotalMonitor(uint64_t total, ProgressMonitor wrapped) : total_(total), wrapped_(std::move(wrapped)) {}
    uint64_t total_;
    ProgressMonitor wrapped_;
};

// Turns consecutive steps, each counting from its own start, into one running
// count against one total. Call next_step() before each step and hand monitor()
// to the step; the step's own total is ignored.
class AggregateProgressMonitor {
public:
    static std::shared_ptr<AggregateProgressMonitor> create(uint64_t total_count, ProgressMonitor wrapped);
    void next_step(const std::string &name);
    bool monitor(uint64_t current, uint64_t total);

private:
    AggregateProgressMonitor(uint64_t total_count, ProgressMonitor wrapped)
        : total_count_(total_count), wrapped_(std::move(wrapped)) {}
    uint64_t total_count_;
    ProgressMonitor wrapped_;
    uint64_t aggregate_count_ = 0;
    // All ones while the current step has not reported yet.
    uint64_t last_count_ = UINT64_MAX;
};

// A read-only collection of at most one element; additions are refused.
template <typename T> class SingletonCollection {
public:
    using value_type = std::shared_ptr<T>;
    using const_iterator = const value_type *;

    explicit SingletonCollection(value_type element = nullptr) : element_(std::move(element)) {}

    int size() const { return element_ ? 1 : 0; }
    bool is_empty() const { return !element_; }
    // Identity, not equality.
    bool contains(const value_type &item) const { return element_ && item.get() == element_.get(); }
    bool add(const value_type &item);
    bool remove(const value_type &item) {
        if (!contains(item))
            return false;
        element_.reset();
        return true;
    }
    void clear() { element_.reset(); }

    const_iterator begin() const { return &element_; }
    const_iterator end() const { return element_ ? &element_ + 1 : &element_; }

private:
    value_type element_;
};

namespace singleton_collection {
// Logs the refusal of an addition.
void warn_cannot_add();
} // namespace singleton_collection

template <typename T> bool SingletonCollection<T>::add(const value_type &) {
    singleton_collection::warn_cannot_add();
    return false;
}

// A set of members of one DataCollection chosen for one bulk operation
// (DataCollection::remove_marked, DataCollection::act_on_marked).
class Marker {
public:
    virtual ~Marker();
    virtual void mark(const std::shared_ptr<DataObject> &object) = 0;
    virtual void unmark(const std::shared_ptr<DataObject> &object) = 0;
    // Whether the object is marked afterwards.
    virtual bool toggle(const std::shared_ptr<DataObject> &object) = 0;
    virtual void mark_many(const std::vector<std::shared_ptr<DataObject>> &objects) = 0;
    virtual void unmark_many(const std::vector<std::shared_ptr<DataObject>> &objects) = 0;
    virtual void mark_all() = 0;
    virtual int get_count() const = 0;
    virtual std::vector<std::shared_ptr<DataObject>> get_all() const = 0;
};

// The unit hooks of the data model; none has work to do.
namespace core {
void preconfigure();
void init();
void terminate();
} // namespace core
