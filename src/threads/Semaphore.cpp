/*
 * Blocks threads on a shared mutex and condition variable until a gate's own state lets them pass.
 * The public notify, wait and reset take the mutex and then call the gate's do_ hooks, so the
 * hooks read and change their flags and counters without locking. The state outlives the wake-up,
 * so a notify that comes before the wait is not lost.
 */
#include "threads/Semaphore.h"

#include "Debug.h"

static constexpr const char LOG_PREFIX[] = "Semaphore";

AbstractSemaphore::AbstractSemaphore(AbstractSemaphoreType type) : type_(type) {
    if (type != AbstractSemaphoreType::SERIAL && type != AbstractSemaphoreType::BROADCAST)
        g_assertion_message_expr(nullptr, __FILE__, __LINE__, G_STRFUNC,
                                 "type == Type.SERIAL || type == Type.BROADCAST");
}

AbstractSemaphore::~AbstractSemaphore() = default;

// Default for gates that cannot be closed again: nothing changes and the caller is told so.
bool AbstractSemaphore::do_reset() {
    return false;
}

void AbstractSemaphore::trigger() {
    if (type_ == AbstractSemaphoreType::BROADCAST)
        cond_.notify_all();
    else
        cond_.notify_one();
}

void AbstractSemaphore::notify() {
    std::lock_guard<std::mutex> lock(mutex_);
    AbstractSemaphoreNotifyAction action = do_notify();
    switch (action) {
    case AbstractSemaphoreNotifyAction::NONE:
        break;
    case AbstractSemaphoreNotifyAction::SIGNAL:
        trigger();
        break;
    default:
        LOG_ERROR("Unknown semaphore action: %d", static_cast<int>(action));
    }
}

void AbstractSemaphore::wait() {
    // The gate is asked before the first sleep, so a waiter arriving after it opened passes at
    // once. Sleeping releases the mutex, which lets notify in.
    std::unique_lock<std::mutex> lock(mutex_);
    // Spurious and broadcast wake-ups are absorbed by asking the gate again.
    while (do_wait() != AbstractSemaphoreWaitAction::READY)
        cond_.wait(lock);
}

bool AbstractSemaphore::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    return do_reset();
}

Semaphore::Semaphore() : AbstractSemaphore(AbstractSemaphoreType::BROADCAST) {}

std::shared_ptr<Semaphore> Semaphore::create() {
    return std::shared_ptr<Semaphore>(new Semaphore());
}

AbstractSemaphoreNotifyAction Semaphore::do_notify() {
    if (passed_)
        return AbstractSemaphoreNotifyAction::NONE;
    passed_ = true;
    return AbstractSemaphoreNotifyAction::SIGNAL;
}

AbstractSemaphoreWaitAction Semaphore::do_wait() {
    return passed_ ? AbstractSemaphoreWaitAction::READY : AbstractSemaphoreWaitAction::SLEEP;
}

CountdownSemaphore::CountdownSemaphore(int total)
    : AbstractSemaphore(AbstractSemaphoreType::BROADCAST), total_(total) {}

std::shared_ptr<CountdownSemaphore> CountdownSemaphore::create(int total) {
    return std::shared_ptr<CountdownSemaphore>(new CountdownSemaphore(total));
}

AbstractSemaphoreNotifyAction CountdownSemaphore::do_notify() {
    // Past the total the gate is already open; the extra notify is logged, still counted and
    // signalled again.
    if (passed_ >= total_) {
        LOG_CRITICAL("CountdownSemaphore overrun: %d/%d", passed_ + 1, total_);
        passed_++;
        return AbstractSemaphoreNotifyAction::SIGNAL;
    }
    passed_++;
    // With a total of 3, the first two notifies wake nobody and the third wakes every waiter.
    return passed_ >= total_ ? AbstractSemaphoreNotifyAction::SIGNAL : AbstractSemaphoreNotifyAction::NONE;
}

AbstractSemaphoreWaitAction CountdownSemaphore::do_wait() {
    return passed_ >= total_ ? AbstractSemaphoreWaitAction::READY : AbstractSemaphoreWaitAction::SLEEP;
}

EventSemaphore::EventSemaphore() : AbstractSemaphore(AbstractSemaphoreType::BROADCAST) {}

std::shared_ptr<EventSemaphore> EventSemaphore::create() {
    return std::shared_ptr<EventSemaphore>(new EventSemaphore());
}

AbstractSemaphoreNotifyAction EventSemaphore::do_notify() {
    fired_ = true;
    return AbstractSemaphoreNotifyAction::SIGNAL;
}

AbstractSemaphoreWaitAction EventSemaphore::do_wait() {
    return fired_ ? AbstractSemaphoreWaitAction::READY : AbstractSemaphoreWaitAction::SLEEP;
}

// A waiter that was woken but has not yet retaken the mutex finds the event cleared and sleeps
// again.
bool EventSemaphore::do_reset() {
    fired_ = false;
    return true;
}
