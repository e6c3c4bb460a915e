// The unit of background work that a Workers pool runs on one of its threads.
//
// A job says what it has to say on the main thread: one completion or cancellation
// callback when it is done, and any number of progress notifications while it
// runs, all delivered as main-loop idle callbacks. A job's last reference is always
// dropped on the main loop, so the objects it holds never die on a worker thread.
#pragma once

#include <giomm/cancellable.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "threads/Semaphore.h"

// A job's priority in its pool's queue; higher numbers are taken first.
enum class BackgroundJobJobPriority {
    HIGHEST = 100,
    HIGH = 75,
    NORMAL = 50,
    LOW = 25,
    LOWEST = 0,
};

namespace background_job_job_priority {
// b - a: negative when a is the higher priority, so sorting puts the highest first.
int compare(BackgroundJobJobPriority a, BackgroundJobJobPriority b);
int compare_func(BackgroundJobJobPriority a, BackgroundJobJobPriority b);
} // namespace background_job_job_priority

// Base of the optional value that travels with a progress notification.
class NotificationObject {
public:
    virtual ~NotificationObject();
};

// A notification value that makes the posting worker wait until its notification
// has been delivered on the main thread. It serves one notification.
class InterlockedNotificationObject : public NotificationObject {
public:
    InterlockedNotificationObject();
    ~InterlockedNotificationObject() override;

    void internal_wait_for_completion();
    void internal_completed();

private:
    std::shared_ptr<Semaphore> semaphore_;
};

class BackgroundJob : public std::enable_shared_from_this<BackgroundJob> {
public:
    using Callback = std::function<void(const std::shared_ptr<BackgroundJob> &job)>;
    using NotificationCallback =
        std::function<void(const std::shared_ptr<BackgroundJob> &job, const std::shared_ptr<NotificationObject> &user)>;

    virtual ~BackgroundJob();
    BackgroundJob(const BackgroundJob &) = delete;
    BackgroundJob &operator=(const BackgroundJob &) = delete;

    // The work itself, run on a pool thread.
    virtual void execute() = 0;
    // The job's priority in the queue; NORMAL unless a subclass says otherwise.
    virtual BackgroundJobJobPriority get_priority() const;

    // Priority of b minus priority of a: the order of batches and pool queues.
    static int priority_compare_func(const std::shared_ptr<BackgroundJob> &a, const std::shared_ptr<BackgroundJob> &b);
    static int64_t priority_comparator(const std::shared_ptr<BackgroundJob> &a,
                                       const std::shared_ptr<BackgroundJob> &b);

    // Main-loop priority of the completion or cancellation callback (default -100).
    void set_completion_priority(int priority);
    // Main-loop priority of progress notifications (default 200).
    void set_notification_priority(int priority);

    // Opened when the job has been executed (or skipped as cancelled) and handed
    // off; set it before the job is enqueued.
    void set_completion_semaphore(std::shared_ptr<AbstractSemaphore> semaphore);
    // Blocks until the completion semaphore opens; at once when none is set.
    void wait_for_completion();

    Glib::RefPtr<Gio::Cancellable> get_cancellable() const;
    // True when the job has a cancellable and it is cancelled.
    bool is_cancelled() const;
    // Cancels the cancellable; a job without one cannot be cancelled.
    void cancel();

    // Called by the pool after execute (or in its place): opens the completion
    // semaphore and posts the completion or cancellation callback.
    void internal_notify_completion();
    // The same for the pool thread, which hands its own reference over so that it
    // is released on the main loop.
    static void internal_notify_completion(std::shared_ptr<BackgroundJob> &&job);

protected:
    // owner: kept alive for the job's whole life and otherwise unused.
    explicit BackgroundJob(std::shared_ptr<void> owner = nullptr, Callback completion_callback = nullptr,
                           Glib::RefPtr<Gio::Cancellable> cancellable = {}, Callback cancellation_callback = nullptr);

    // From execute, on the pool thread: delivers callback(job, user) on the main
    // loop, in posting order across all jobs. With an interlocked user value the
    // call returns only after the callback has returned on the main thread.
    void notify(NotificationCallback callback, std::shared_ptr<NotificationObject> user = nullptr);

private:
    static int on_notify_completion(void *data);
    static int on_notification_ready(void *data);

    std::shared_ptr<void> owner_;
    Callback completion_callback_;
    Glib::RefPtr<Gio::Cancellable> cancellable_;
    Callback cancellation_callback_;
    std::shared_ptr<AbstractSemaphore> completion_semaphore_;
    mutable std::recursive_mutex lock_;
    std::atomic<int> completion_priority_{-100};
    std::atomic<int> notification_priority_{200};
};

// Drops a reference on the main loop (posted from any thread), so that whatever the
// object holds is released on the main thread.
void release_on_main_loop(std::shared_ptr<void> &&object, int priority);

// Whether the caller runs on the main thread, the one that loaded the program
// (and runs its main loop).
bool is_main_thread();
