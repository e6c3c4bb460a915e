// Waiting gates between threads: one abstract gate that owns a mutex and a
// condition variable, and three kinds of gate that decide what a notify does and
// whether a waiter may pass.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

enum class AbstractSemaphoreType {
    SERIAL = 0,   // a notify wakes one waiter
    BROADCAST = 1 // a notify wakes every waiter
};

enum class AbstractSemaphoreNotifyAction {
    NONE = 0,  // wake nobody
    SIGNAL = 1 // wake waiters
};

enum class AbstractSemaphoreWaitAction {
    SLEEP = 0, // the waiter must sleep
    READY = 1  // the waiter may pass
};

class AbstractSemaphore {
public:
    virtual ~AbstractSemaphore();
    AbstractSemaphore(const AbstractSemaphore &) = delete;
    AbstractSemaphore &operator=(const AbstractSemaphore &) = delete;

    // Changes the state for one notify and wakes waiters when the gate says so.
    void notify();
    // Blocks until the gate lets the caller pass.
    void wait();
    // Closes the gate again where the kind allows it; false when it cannot be reset.
    bool reset();

protected:
    explicit AbstractSemaphore(AbstractSemaphoreType type);

    // Each is called with the mutex held.
    virtual AbstractSemaphoreNotifyAction do_notify() = 0;
    virtual AbstractSemaphoreWaitAction do_wait() = 0;
    virtual bool do_reset();

private:
    void trigger();

    AbstractSemaphoreType type_;
    std::mutex mutex_;
    std::condition_variable cond_;
};

// A one-shot gate: opens at the first notify and stays open for good.
class Semaphore : public AbstractSemaphore {
public:
    static std::shared_ptr<Semaphore> create();

protected:
    Semaphore();
    AbstractSemaphoreNotifyAction do_notify() override;
    AbstractSemaphoreWaitAction do_wait() override;

private:
    bool passed_ = false;
};

// Opens after `total` notifies; notifies beyond the total are logged as overruns.
class CountdownSemaphore : public AbstractSemaphore {
public:
    static std::shared_ptr<CountdownSemaphore> create(int total);

protected:
    explicit CountdownSemaphore(int total);
    AbstractSemaphoreNotifyAction do_notify() override;
    AbstractSemaphoreWaitAction do_wait() override;

private:
    int total_;
    int passed_ = 0;
};

// A resettable event: every notify opens it, every reset closes it.
class EventSemaphore : public AbstractSemaphore {
public:
    static std::shared_ptr<EventSemaphore> create();

protected:
    EventSemaphore();
    AbstractSemaphoreNotifyAction do_notify() override;
    AbstractSemaphoreWaitAction do_wait() override;
    bool do_reset() override;

private:
    bool fired_ = false;
};
