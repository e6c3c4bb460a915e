// Queues that hand each item to a callback on the main loop once it has waited a
// hold time, optionally no more than one item per spacing interval: bursts of
// change notifications become one later action per item. HashTimedQueue counts
// how often each item is queued, so that membership is a hash lookup.
//
// Hold times and spacing are measured on the monotonic clock, so a wall clock set
// back or forward neither stalls nor hurries the queue. Tests may replace the
// clock (timed_queue::set_clock).
//
// A queue has no lock: it is made and used on the main thread only.
#pragma once

#include <glibmm/main.h>
#include <sigc++/sigc++.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Debug.h"
#include "SortedList.h"

namespace timed_queue {

using Clock = std::function<uint64_t()>;

// Milliseconds on the queues' clock: the monotonic clock unless a test set another.
uint64_t now_ms();
// Replaces the clock of every queue; an empty clock restores the monotonic one.
void set_clock(Clock clock);
// The heartbeat interval: half the spacing when there is one, otherwise a tenth
// of the hold time, never below 10 ms.
uint32_t heartbeat_timeout(uint32_t hold_msec, uint32_t dequeue_spacing_msec);

} // namespace timed_queue

template <typename Item> class TimedQueue : public std::enable_shared_from_this<TimedQueue<Item>> {
public:
    using Callback = std::function<void(const Item &item)>;
    using EqualFunc = std::function<bool(const Item &a, const Item &b)>;

    // equal: what contains and remove_first compare with; the item type's own
    // equality (identity for shared objects) when empty.
    static std::shared_ptr<TimedQueue> create(uint32_t hold_msec, Callback callback, EqualFunc equal = {},
                                              int priority = Glib::PRIORITY_DEFAULT) {
        std::shared_ptr<TimedQueue> queue(new TimedQueue(hold_msec, std::move(callback), std::move(equal), priority));
        queue->start_heartbeat();
        return queue;
    }

    virtual ~TimedQueue() { stop_heartbeat(); }
    TimedQueue(const TimedQueue &) = delete;
    TimedQueue &operator=(const TimedQueue &) = delete;

    uint32_t get_hold_msec() const { return hold_msec_; }
    uint32_t get_dequeue_spacing_msec() const { return dequeue_spacing_msec_; }
    // Re-times the heartbeat; the same spacing again keeps the running timer.
    void set_dequeue_spacing_msec(uint32_t spacing_msec) {
        if (spacing_msec == dequeue_spacing_msec_)
            return;
        // The old timer may hold the last reference.
        std::shared_ptr<TimedQueue> keep = this->shared_from_this();
        stop_heartbeat();
        dequeue_spacing_msec_ = spacing_msec;
        start_heartbeat();
    }
    // The main-loop source of the heartbeat.
    guint get_timer_id() const { return timer_id_; }
    // The interval the heartbeat runs at now.
    uint32_t get_heartbeat_timeout() const { return timed_queue::heartbeat_timeout(hold_msec_, dequeue_spacing_msec_); }

    bool is_paused() const { return paused_; }
    // Items keep their ready times while the queue is paused.
    void pause() {
        if (paused_)
            return;
        paused_ = true;
        emit_paused(true);
    }
    void unpause() {
        if (!paused_)
            return;
        paused_ = false;
        emit_paused(false);
    }

    // Hands the item to the callback.
    virtual void notify_dequeued(const Item &item) {
        if (callback_)
            callback_(item);
    }
    virtual void clear() { queue_->clear(); }
    virtual bool contains(const Item &item) const {
        for (const std::shared_ptr<Element> &element : *queue_)
            if (equal(element->item, item))
                return true;
        return false;
    }
    // The item leaves no earlier than the hold time from now.
    virtual bool enqueue(const Item &item) {
        return queue_->add(std::make_shared<Element>(Element{item, timed_queue::now_ms() + hold_msec_}));
    }
    // Every item gets the same ready time.
    virtual bool enqueue_many(const std::vector<Item> &items) {
        const uint64_t ready = timed_queue::now_ms() + hold_msec_;
        std::vector<std::shared_ptr<Element>> elements;
        elements.reserve(items.size());
        for (const Item &item : items)
            elements.push_back(std::make_shared<Element>(Element{item, ready}));
        return queue_->add_list(elements);
    }
    // Removes the earliest element holding an equal item; false when none does.
    virtual bool remove_first(const Item &item) {
        for (auto it = queue_->begin(); it != queue_->end(); ++it) {
            if (equal((*it)->item, item)) {
                queue_->erase(it);
                return true;
            }
        }
        return false;
    }
    virtual int get_size() const { return queue_->size(); }

    // Emitted only when the paused state changes; then the class handler runs.
    sigc::signal<void(bool)> &signal_paused() { return paused_signal_; }

protected:
    TimedQueue(uint32_t hold_msec, Callback callback, EqualFunc equal, int priority)
        : hold_msec_(hold_msec), callback_(std::move(callback)), equal_func_(std::move(equal)), priority_(priority),
          queue_(SortedList<Element>::create(&compare_ready)) {}

    // The class handler of paused: nothing by default.
    virtual void on_paused(bool /*is_paused*/) {}

    // The timer holds the queue: it beats until the program ends, or until a new
    // spacing replaces it, also when no one else keeps the queue. Called once the
    // whole object exists.
    void start_heartbeat() {
        auto *self = new std::shared_ptr<TimedQueue>(this->shared_from_this());
        timer_id_ = g_timeout_add_full(priority_, get_heartbeat_timeout(), &TimedQueue::heartbeat_trampoline, self,
                                       &TimedQueue::release_trampoline);
    }
    void stop_heartbeat() {
        if (timer_id_ != 0)
            g_source_remove(timer_id_);
        timer_id_ = 0;
    }

private:
    struct Element {
        Item item;
        // Queue-clock milliseconds from which the item may leave.
        uint64_t ready;
    };

    static int64_t compare_ready(const std::shared_ptr<Element> &a, const std::shared_ptr<Element> &b) {
        return static_cast<int64_t>(a->ready - b->ready);
    }

    bool equal(const Item &a, const Item &b) const { return equal_func_ ? equal_func_(a, b) : a == b; }

    void emit_paused(bool is_paused) {
        paused_signal_.emit(is_paused);
        on_paused(is_paused);
    }

    static gboolean heartbeat_trampoline(gpointer data) noexcept {
        ORV_GUARDED_VOID((*static_cast<std::shared_ptr<TimedQueue> *>(data))->on_heartbeat(););
        return G_SOURCE_CONTINUE;
    }
    static void release_trampoline(gpointer data) noexcept {
        ORV_GUARDED_VOID(delete static_cast<std::shared_ptr<TimedQueue> *>(data););
    }

    void on_heartbeat() {
        if (paused_)
            return;
        bool have_now = false;
        uint64_t now = 0;
        while (!queue_->is_empty()) {
            std::shared_ptr<Element> head = queue_->get_at(0);
            ORV_ASSERT(head != nullptr);
            if (!have_now) {
                now = timed_queue::now_ms();
                have_now = true;
            }
            if (now < head->ready)
                break;
            // Unsigned, as the clock's own readings are.
            if (dequeue_spacing_msec_ > 0 && now - last_dequeue_ < dequeue_spacing_msec_)
                break;
            std::shared_ptr<Element> h = queue_->remove_at(0);
            ORV_ASSERT(head == h);
            notify_dequeued(h->item);
            last_dequeue_ = now;
            // With spacing, at most one item per heartbeat.
            if (dequeue_spacing_msec_ > 0)
                break;
        }
    }

    const uint32_t hold_msec_;
    const Callback callback_;
    const EqualFunc equal_func_;
    const int priority_;
    std::shared_ptr<SortedList<Element>> queue_;
    uint32_t dequeue_spacing_msec_ = 0;
    uint64_t last_dequeue_ = 0;
    bool paused_ = false;
    guint timer_id_ = 0;
    sigc::signal<void(bool)> paused_signal_;
};

// A timed queue that counts, per item, how many of its elements hold it. It does
// not refuse duplicates: an item queued twice leaves twice.
template <typename Item, typename Hash = std::hash<Item>, typename Equal = std::equal_to<Item>>
class HashTimedQueue : public TimedQueue<Item> {
public:
    using typename TimedQueue<Item>::Callback;

    static std::shared_ptr<HashTimedQueue> create(uint32_t hold_msec, Callback callback,
                                                  int priority = Glib::PRIORITY_DEFAULT, Hash hash = Hash(),
                                                  Equal equal = Equal()) {
        std::shared_ptr<HashTimedQueue> queue(
            new HashTimedQueue(hold_msec, std::move(callback), priority, hash, equal));
        queue->start_heartbeat();
        return queue;
    }

    void notify_dequeued(const Item &item) override {
        removed(item);
        TimedQueue<Item>::notify_dequeued(item);
    }
    void clear() override {
        item_count_.clear();
        TimedQueue<Item>::clear();
    }
    bool contains(const Item &item) const override { return item_count_.find(item) != item_count_.end(); }
    bool enqueue(const Item &item) override {
        if (!TimedQueue<Item>::enqueue(item))
            return false;
        item_count_[item]++;
        return true;
    }
    bool enqueue_many(const std::vector<Item> &items) override {
        if (!TimedQueue<Item>::enqueue_many(items))
            return false;
        for (const Item &item : items)
            item_count_[item]++;
        return true;
    }
    bool remove_first(const Item &item) override {
        if (!TimedQueue<Item>::remove_first(item))
            return false;
        removed(item);
        return true;
    }

private:
    HashTimedQueue(uint32_t hold_msec, Callback callback, int priority, Hash hash, Equal equal)
        : TimedQueue<Item>(
              hold_msec, std::move(callback), [equal](const Item &a, const Item &b) { return equal(a, b); }, priority),
          item_count_(0, hash, equal) {}

    void removed(const Item &item) {
        auto it = item_count_.find(item);
        ORV_ASSERT_TEXT(it != item_count_.end(), "item_count.has_key(item)");
        ORV_ASSERT_TEXT(it->second > 0, "count > 0");
        if (it->second == 1)
            item_count_.erase(it);
        else
            it->second--;
    }

    std::unordered_map<Item, uint32_t, Hash, Equal> item_count_;
};
