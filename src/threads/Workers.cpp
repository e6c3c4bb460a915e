#include "threads/Workers.h"

#include "Debug.h"
#include "threads/HandOver.h"
#include "util/System.h"

static constexpr const char LOG_PREFIX[] = "Workers";

BackgroundJobBatch::BackgroundJobBatch() : SortedList<BackgroundJob>(BackgroundJob::priority_comparator) {}

std::shared_ptr<BackgroundJobBatch> BackgroundJobBatch::create() {
    return std::shared_ptr<BackgroundJobBatch>(new BackgroundJobBatch());
}

Workers::Workers(int max_threads, bool exclusive) : empty_event_(EventSemaphore::create()) {
    if (max_threads <= 0 && max_threads != -1)
        max_threads = 1;
    // The queue starts empty.
    empty_event_->notify();
    GError *error = nullptr;
    thread_pool_ = g_thread_pool_new(thread_start, this, max_threads, exclusive, &error);
    if (!thread_pool_)
        LOG_ERROR("Unable to create thread pool: %s", error ? error->message : "unknown error");
}

std::shared_ptr<Workers> Workers::create(int max_threads, bool exclusive) {
    return std::shared_ptr<Workers>(new Workers(max_threads, exclusive));
}

Workers::~Workers() {
    // Not immediate, and waiting: every task already pushed runs first.
    if (thread_pool_)
        g_thread_pool_free(thread_pool_, FALSE, TRUE);
    // GLib's wait for the pool's threads is where their last touches of this
    // object end.
    hand_over::take(this);
}

int Workers::threads_per_cpu(int per) {
    CHECK_OR_RETURN_VAL(per > 0, 0);
    int result = number_of_processors() * per;
    if (result <= 0)
        LOG_WARNING("result > 0");
    return result;
}

int Workers::thread_per_cpu_minus_one() {
    int result = number_of_processors() - 1;
    return result < 1 ? 1 : result;
}

void Workers::enqueue(std::shared_ptr<BackgroundJob> job) {
    CHECK_OR_RETURN(job != nullptr);
    int priority = static_cast<int>(job->get_priority());
    {
        // The reset, the insertion and the count are one step, so the empty event
        // never stands set while a job waits.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        empty_event_->reset();
        queue_.push(Entry{priority, arrivals_++, std::move(job)});
        enqueued_++;
    }
    GError *error = nullptr;
    // The pushed value is not used; the task takes the head of the queue.
    if (!g_thread_pool_push(thread_pool_, this, &error)) {
        LOG_WARNING("Unable to create worker thread: %s", error ? error->message : "unknown error");
        g_clear_error(&error);
    }
}

void Workers::enqueue_many(const std::shared_ptr<BackgroundJobBatch> &batch) {
    CHECK_OR_RETURN(batch != nullptr);
    for (const auto &job : *batch)
        enqueue(job);
}

void Workers::wait_for_empty_queue() {
    empty_event_->wait();
}

int Workers::get_pending_job_count() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return enqueued_;
}

void Workers::thread_start(gpointer, gpointer user_data) {
    ORV_GUARDED_VOID(static_cast<Workers *>(user_data)->run_one(););
}

void Workers::run_one() {
    std::shared_ptr<BackgroundJob> job;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Every task follows its own job into the queue.
        if (queue_.empty())
            g_assertion_message_expr(nullptr, __FILE__, __LINE__, G_STRFUNC, "job != null");
        if (enqueued_ <= 0)
            g_assertion_message_expr(nullptr, __FILE__, __LINE__, G_STRFUNC, "enqueued > 0");
        // The heap's top is const; its job is moved out just before the pop.
        job = std::move(const_cast<Entry &>(queue_.top()).job);
        queue_.pop();
        enqueued_--;
    }
    if (!job->is_cancelled()) {
        try {
            job->execute();
        } catch (...) {
            orv::log_uncaught_exception(__FILE__, __LINE__, std::current_exception());
        }
    }
    // The pool's reference goes with the hand-off and is released on the main loop.
    BackgroundJob::internal_notify_completion(std::move(job));
    {
        // Set only when nothing waits at this moment, under the mutex that every
        // enqueue takes, so that a job enqueued meanwhile keeps the event clear.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (enqueued_ == 0)
            empty_event_->notify();
    }
    hand_over::give(this);
}
