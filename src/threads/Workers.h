// Pools of worker threads that run BackgroundJobs strictly by priority: the highest
// first, and jobs of equal priority in the order they were enqueued.
#pragma once

#include <glib.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <queue>
#include <vector>

#include "SortedList.h"
#include "threads/BackgroundJob.h"
#include "threads/Semaphore.h"

// An ordered set of jobs handed to a pool in one call; iterating it yields the jobs
// from the highest priority to the lowest.
class BackgroundJobBatch : public SortedList<BackgroundJob> {
public:
    static std::shared_ptr<BackgroundJobBatch> create();

protected:
    BackgroundJobBatch();
};

class Workers {
public:
    // max_threads above 0 is used as it is, -1 means no limit, 0 and other negative
    // values mean one thread. Exclusive threads belong to this pool alone.
    static std::shared_ptr<Workers> create(int max_threads, bool exclusive);
    // Waits until every job already enqueued has run and been handed off.
    ~Workers();
    Workers(const Workers &) = delete;
    Workers &operator=(const Workers &) = delete;

    // per times the number of online processors.
    static int threads_per_cpu(int per);
    // The number of online processors minus one, at least 1.
    static int thread_per_cpu_minus_one();

    // Queues a job by its priority (read now); any thread may call it.
    void enqueue(std::shared_ptr<BackgroundJob> job);
    // Queues every job of the batch, highest priority first.
    void enqueue_many(const std::shared_ptr<BackgroundJobBatch> &batch);
    // Blocks until no job waits in the queue. Jobs taken earlier may still be
    // running. Never call it on a thread that the pool's jobs wait for.
    void wait_for_empty_queue();
    // Jobs that wait and have not been taken by a thread.
    int get_pending_job_count();

private:
    Workers(int max_threads, bool exclusive);
    static void thread_start(gpointer data, gpointer user_data);
    void run_one();

    struct Entry {
        int priority;
        uint64_t arrival;
        std::shared_ptr<BackgroundJob> job;
    };
    // Heap order: the top is the highest priority, the earliest among equals.
    struct EntryAfter {
        bool operator()(const Entry &a, const Entry &b) const {
            if (a.priority != b.priority)
                return a.priority < b.priority;
            return a.arrival > b.arrival;
        }
    };

    GThreadPool *thread_pool_ = nullptr;
    std::recursive_mutex mutex_;
    std::priority_queue<Entry, std::vector<Entry>, EntryAfter> queue_;
    uint64_t arrivals_ = 0;
    int enqueued_ = 0;
    std::shared_ptr<EventSemaphore> empty_event_;
};
