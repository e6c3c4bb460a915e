/*
 * Carries results of background jobs from worker threads to the main loop. Everything travels as a
 * heap-allocated shared_ptr, the holder, attached to a GLib idle source; the callback runs on the
 * main loop and the source's destroy function then deletes the holder, so the posted reference is
 * released there too. Completion posts the job itself, while progress notifications also pass
 * through one process-wide queue. A worker that notifies with an interlocked object blocks until
 * the main loop has run its callback.
 */
#include "threads/BackgroundJob.h"

#include <glib.h>

#include <deque>

#include "Debug.h"
#include "threads/HandOver.h"

namespace {

using JobRef = std::shared_ptr<BackgroundJob>;

// One pending progress notification.
struct NotificationRecord {
    JobRef job;
    BackgroundJob::NotificationCallback callback;
    std::shared_ptr<NotificationObject> user;
};

// The one queue of notifications of all jobs, delivered oldest first. Never
// destroyed, so that workers still posting at exit find it.
struct NotificationQueue {
    std::recursive_mutex mutex;
    std::deque<std::unique_ptr<NotificationRecord>> records;
};

NotificationQueue &notification_queue() {
    static NotificationQueue *queue = new NotificationQueue;
    return *queue;
}

// Does nothing but end the source after one dispatch; GLib then calls the destroy function, which
// drops the reference.
gboolean release_only(gpointer) {
    return G_SOURCE_REMOVE;
}

// The holder must be deleted as the exact type it was created with, hence a separate function for
// job holders.
void delete_holder(gpointer data) {
    hand_over::take(data);
    ORV_GUARDED_VOID(delete static_cast<std::shared_ptr<void> *>(data););
}

void delete_job_holder(gpointer data) {
    hand_over::take(data);
    ORV_GUARDED_VOID(delete static_cast<JobRef *>(data););
}

// Posts a holder from any thread to the main loop.
void post_holder(int priority, GSourceFunc callback, gpointer holder, GDestroyNotify destroy) {
    // Must precede g_idle_add_full: the main loop may dispatch the source and delete the holder
    // before that call returns to the worker.
    hand_over::give(holder);
    g_idle_add_full(priority, callback, holder, destroy);
}

} // namespace

namespace {
// The core library is loaded by the main thread, before any worker exists.
GThread *const main_thread = g_thread_self();
} // namespace

bool is_main_thread() {
    return g_thread_self() == main_thread;
}

// Takes the reference by move, so the calling thread keeps none through this pointer and the
// object's destructor can run on the main loop. An empty pointer posts nothing.
void release_on_main_loop(std::shared_ptr<void> &&object, int priority) {
    if (!object)
        return;
    post_holder(priority, release_only, new std::shared_ptr<void>(std::move(object)), delete_holder);
}

namespace background_job_job_priority {

// Negative when a has the larger enum value, so an ascending sort puts higher values first: for
// values 3 and 1 the result is 1 - 3 = -2, and a comes first.
int compare(BackgroundJobJobPriority a, BackgroundJobJobPriority b) {
    return static_cast<int>(b) - static_cast<int>(a);
}

int compare_func(BackgroundJobJobPriority a, BackgroundJobJobPriority b) {
    return compare(a, b);
}

} // namespace background_job_job_priority

NotificationObject::~NotificationObject() = default;

InterlockedNotificationObject::InterlockedNotificationObject() : semaphore_(Semaphore::create()) {}

InterlockedNotificationObject::~InterlockedNotificationObject() = default;

// Blocks the thread that called notify until internal_completed opens the semaphore from the main
// loop.
void InterlockedNotificationObject::internal_wait_for_completion() {
    semaphore_->wait();
}

void InterlockedNotificationObject::internal_completed() {
    semaphore_->notify();
}

BackgroundJob::BackgroundJob(std::shared_ptr<void> owner, Callback completion_callback,
                             Glib::RefPtr<Gio::Cancellable> cancellable, Callback cancellation_callback)
    : owner_(std::move(owner)), completion_callback_(std::move(completion_callback)),
      cancellable_(std::move(cancellable)), cancellation_callback_(std::move(cancellation_callback)) {}

BackgroundJob::~BackgroundJob() = default;

BackgroundJobJobPriority BackgroundJob::get_priority() const {
    return BackgroundJobJobPriority::NORMAL;
}

// Same order as compare above, with the priorities asked from the jobs: the larger value sorts
// first and equal values give 0.
int BackgroundJob::priority_compare_func(const std::shared_ptr<BackgroundJob> &a,
                                         const std::shared_ptr<BackgroundJob> &b) {
    return static_cast<int>(b->get_priority()) - static_cast<int>(a->get_priority());
}

int64_t BackgroundJob::priority_comparator(const std::shared_ptr<BackgroundJob> &a,
                                           const std::shared_ptr<BackgroundJob> &b) {
    return priority_compare_func(a, b);
}

void BackgroundJob::set_completion_priority(int priority) {
    completion_priority_ = priority;
}

void BackgroundJob::set_notification_priority(int priority) {
    notification_priority_ = priority;
}

void BackgroundJob::set_completion_semaphore(std::shared_ptr<AbstractSemaphore> semaphore) {
    CHECK_OR_RETURN(semaphore != nullptr);
    std::lock_guard<std::recursive_mutex> lock(lock_);
    completion_semaphore_ = std::move(semaphore);
}

// Returns at once when no semaphore was set. The local copy keeps the semaphore alive during the
// wait, even if another one is set meanwhile.
void BackgroundJob::wait_for_completion() {
    std::shared_ptr<AbstractSemaphore> semaphore;
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        semaphore = completion_semaphore_;
    }
    // Waiting without the lock: the hand-off needs it to open the semaphore.
    if (semaphore)
        semaphore->wait();
}

Glib::RefPtr<Gio::Cancellable> BackgroundJob::get_cancellable() const {
    return cancellable_;
}

bool BackgroundJob::is_cancelled() const {
    return cancellable_ && cancellable_->is_cancelled();
}

void BackgroundJob::cancel() {
    if (cancellable_)
        cancellable_->cancel();
}

// Needs a job that is already owned by a shared_ptr. It hands over an additional reference, and
// the caller's own stays with the caller; the overload below gives away the reference it is
// passed.
void BackgroundJob::internal_notify_completion() {
    internal_notify_completion(shared_from_this());
}

void BackgroundJob::internal_notify_completion(std::shared_ptr<BackgroundJob> &&job) {
    CHECK_OR_RETURN(job != nullptr);
    {
        // The lock's scope ends before the job is moved away, because the main loop may destroy
        // the job, and the mutex in it, right after the posting. The semaphore opens before any
        // callback is posted, so a thread in wait_for_completion can resume before the completion
        // callback has run.
        std::lock_guard<std::recursive_mutex> lock(job->lock_);
        if (job->completion_semaphore_)
            job->completion_semaphore_->notify();
    }
    // Read now, since job is empty after the move into the holder.
    int priority = job->completion_priority_;
    // True when some callback could still run. A cancelled job with just a completion callback
    // gives true and not (true and true), which is false, so nothing is dispatched; with a
    // cancellation callback as well it gives true.
    bool post = (job->completion_callback_ || job->cancellation_callback_) &&
                !(job->is_cancelled() && !job->cancellation_callback_);
    if (!post) {
        // Nothing to run, but the reference still goes back to the main loop.
        release_on_main_loop(std::move(job), priority);
        return;
    }
    post_holder(priority, on_notify_completion, new JobRef(std::move(job)), delete_job_holder);
}

int BackgroundJob::on_notify_completion(void *data) {
    hand_over::take(data);
    ORV_GUARDED_VOID({
        const JobRef &job = *static_cast<JobRef *>(data);
        // The cancelled state is tested again now: a job cancelled after it ran gets
        // its cancellation callback and not its completion callback.
        if (job->is_cancelled()) {
            if (job->cancellation_callback_)
                job->cancellation_callback_(job);
        } else if (job->completion_callback_) {
            job->completion_callback_(job);
        }
    });
    return G_SOURCE_REMOVE;
}

// Queues the record first and posts the dispatch second, which is what lets on_notification_ready
// rely on finding a record. With an interlocked user object this must be called off the main
// thread, because the wait ends only when the main loop delivers.
void BackgroundJob::notify(NotificationCallback callback, std::shared_ptr<NotificationObject> user) {
    JobRef self = shared_from_this();
    // Taken before user is moved into the record, as the pointer is empty afterwards.
    auto interlocked = std::dynamic_pointer_cast<InterlockedNotificationObject>(user);
    {
        NotificationQueue &queue = notification_queue();
        std::lock_guard<std::recursive_mutex> lock(queue.mutex);
        queue.records.push_back(
            std::make_unique<NotificationRecord>(NotificationRecord{self, std::move(callback), std::move(user)}));
    }
    post_holder(notification_priority_, on_notification_ready, new JobRef(std::move(self)), delete_job_holder);
    if (interlocked)
        interlocked->internal_wait_for_completion();
}

// A dispatch is not tied to its own job's record. If job A notifies at a low priority and job B
// then at a high one, B's dispatch comes first and delivers A's record, and A's later dispatch
// delivers B's. The priority therefore decides when a delivery happens, not which one, and the
// callback gets the job from the record rather than from data.
int BackgroundJob::on_notification_ready(void *data) {
    hand_over::take(data);
    ORV_GUARDED_VOID({
        std::unique_ptr<NotificationRecord> record;
        {
            NotificationQueue &queue = notification_queue();
            std::lock_guard<std::recursive_mutex> lock(queue.mutex);
            // Each posting follows its own record, so the queue is never empty here;
            // the oldest record is delivered, whichever job posted this dispatch.
            if (queue.records.empty())
                g_assertion_message_expr(nullptr, __FILE__, __LINE__, G_STRFUNC, "notification_job != null");
            record = std::move(queue.records.front());
            queue.records.pop_front();
        }
        auto interlocked = std::dynamic_pointer_cast<InterlockedNotificationObject>(record->user);
        try {
            if (record->callback)
                record->callback(record->job, record->user);
        } catch (...) {
            // The waiting worker is released before the exception goes on; otherwise it would stay
            // blocked in notify.
            if (interlocked)
                interlocked->internal_completed();
            throw;
        }
        // Releases the worker that waits for this delivery.
        if (interlocked)
            interlocked->internal_completed();
    });
    return G_SOURCE_REMOVE;
}
