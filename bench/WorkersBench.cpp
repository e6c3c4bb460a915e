// Worker pools under load.
//
// Enqueue: 1,000, 10,000 and 100,000 jobs of mixed priorities go into a pool
// whose one worker is held on a semaphore while the queue fills. `growth` is the
// cost per job at 100,000 divided by that at 1,000; `ratio` is the cost at 100,000
// divided by inserting the same jobs into a std::multimap keyed by (priority,
// arrival), measured in the same run.
//
// Throughput: tiny jobs whose completion callbacks run on the main loop, from the
// first enqueue until the last callback has run; `ratio` against a plain GLib
// thread pool whose tasks post one idle callback each.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "threads/BackgroundJob.h"
#include "threads/Semaphore.h"
#include "threads/Workers.h"

namespace {

using Clock = std::chrono::steady_clock;

// The job that both benchmarks time. Its work is a single increment, so the cost of queueing and
// handing over dominates. The completion may be null, as in make_jobs, or a callback that counts
// finished jobs.
class TinyJob : public BackgroundJob {
public:
    TinyJob(BackgroundJobJobPriority priority, Callback completion)
        : BackgroundJob(nullptr, std::move(completion)), priority_(priority) {}
    // DoNotOptimize keeps the increment from being compiled away.
    void execute() override { benchmark::DoNotOptimize(work_ += 1); }
    BackgroundJobJobPriority get_priority() const override { return priority_; }

private:
    BackgroundJobJobPriority priority_;
    int work_ = 0;
};

// Occupies a worker until told to let go. It signals `started` from inside execute(), so whoever
// waits on that knows the job has left the queue and the worker is taken.
class HoldJob : public BackgroundJob {
public:
    HoldJob(std::shared_ptr<Semaphore> started, std::shared_ptr<Semaphore> release)
        : started_(std::move(started)), release_(std::move(release)) {}
    void execute() override {
        started_->notify();
        release_->wait();
    }

private:
    std::shared_ptr<Semaphore> started_, release_;
};

// Dispatches whatever is ready on the default main context and returns once an iteration finds
// nothing; FALSE keeps it from blocking.
void run_main_loop_dry() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

const BackgroundJobJobPriority priorities[] = {BackgroundJobJobPriority::HIGHEST, BackgroundJobJobPriority::HIGH,
                                               BackgroundJobJobPriority::NORMAL, BackgroundJobJobPriority::LOW,
                                               BackgroundJobJobPriority::LOWEST};

// The generator is seeded with n, so equal sizes get the same sequence of priorities:
// enqueue_seconds(100000) and multimap_seconds(100000) insert identical mixes. Jobs are built
// here, before either clock starts.
std::vector<std::shared_ptr<BackgroundJob>> make_jobs(int n) {
    std::mt19937 rng(static_cast<unsigned>(n));
    std::vector<std::shared_ptr<BackgroundJob>> jobs;
    jobs.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        jobs.push_back(std::make_shared<TinyJob>(priorities[rng() % 5], nullptr));
    return jobs;
}

// Seconds to enqueue n jobs while the pool's one worker is held.
double enqueue_seconds(int n) {
    auto jobs = make_jobs(n);
    auto pool = Workers::create(1, true);
    auto started = Semaphore::create(), release = Semaphore::create();
    pool->enqueue(std::make_shared<HoldJob>(started, release));
    // Without this wait the worker could still be idle when the first timed jobs arrive and run
    // some of them, and the queue would not fill to n.
    started->wait();
    auto start = Clock::now();
    for (const auto &job : jobs)
        pool->enqueue(job);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The clock has stopped by now, so running the n jobs and tearing down the pool stay out of
    // the figure.
    release->notify();
    pool->wait_for_empty_queue();
    pool.reset();
    jobs.clear();
    run_main_loop_dry(); // the jobs' last references go on the main loop
    return seconds;
}

double multimap_seconds(int n) {
    auto jobs = make_jobs(n);
    std::multimap<std::pair<int, uint64_t>, std::shared_ptr<BackgroundJob>> queue;
    uint64_t arrival = 0;
    auto start = Clock::now();
    // Priority is negated because a multimap iterates in ascending order: value 3 becomes -3 and
    // comes before -1. The arrival number keeps equal priorities first in, first out, so (-3, 4)
    // precedes (-3, 9).
    for (const auto &job : jobs)
        queue.emplace(std::make_pair(-static_cast<int>(job->get_priority()), arrival++), job);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    benchmark::DoNotOptimize(queue.size());
    return seconds;
}

void BM_WorkersEnqueue(benchmark::State &state) {
    double small = 0, large = 0, reference = 0;
    for (auto _ : state) {
        small += enqueue_seconds(1000);
        enqueue_seconds(10000);
        large += enqueue_seconds(100000);
        reference += multimap_seconds(100000);
    }
    state.SetLabel("reference: std::multimap keyed by (priority, arrival)");
    // Both sums cover the same number of iterations, so that count cancels out. With small = 0.003
    // s and large = 0.36 s, the costs are 3 µs and 3.6 µs per job and growth is 1.2.
    state.counters["growth"] = (large / 100000) / (small / 1000);
    state.counters["ratio"] = large / reference;
    // A sum over iterations, so it is divided by their number too: 0.36 s over 3 iterations gives
    // 1200 ns per job.
    state.counters["ns_per_job_100k"] = large / state.iterations() / 100000 * 1e9;
}
// The library's own time also covers building jobs and tearing down pools; the counters hold the
// measured parts.
BENCHMARK(BM_WorkersEnqueue)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr int TINY_JOBS = 20000;

// `done` is a plain int because the callbacks run on the main loop, which this thread drives. They
// capture it by reference, so the function must not return before the last one has run.
double workers_throughput_seconds(int threads) {
    auto pool = Workers::create(threads, true);
    int done = 0;
    std::vector<std::shared_ptr<BackgroundJob>> jobs;
    for (int i = 0; i < TINY_JOBS; i++)
        jobs.push_back(std::make_shared<TinyJob>(BackgroundJobJobPriority::NORMAL,
                                                 [&done](const std::shared_ptr<BackgroundJob> &) { done++; }));
    auto start = Clock::now();
    // Moving hands over the vector's reference, so the vector does not keep finished jobs alive.
    for (auto &job : jobs)
        pool->enqueue(std::move(job));
    // TRUE lets the thread sleep until a source is ready instead of spinning.
    while (done < TINY_JOBS)
        g_main_context_iteration(nullptr, TRUE);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    pool.reset();
    run_main_loop_dry();
    return seconds;
}

// Allocated by plain_throughput_seconds, then owned in turn by the pool's queue, plain_run and the
// idle source, whose destroy notify deletes it. `done` points to the caller's counter, touched
// only on the main loop.
struct PlainTask {
    int *done;
    int work;
};

gboolean plain_completed(gpointer data) {
    auto *task = static_cast<PlainTask *>(data);
    (*task->done)++;
    // Removing the source makes it fire once and triggers plain_free.
    return G_SOURCE_REMOVE;
}

void plain_free(gpointer data) {
    delete static_cast<PlainTask *>(data);
}

void plain_run(gpointer data, gpointer) {
    auto *task = static_cast<PlainTask *>(data);
    benchmark::DoNotOptimize(task->work += 1);
    // The task now belongs to the idle source. The main loop may run and free it at once, so
    // nothing here may touch it afterwards.
    g_idle_add_full(-100, plain_completed, task, plain_free);
}

double plain_throughput_seconds(int threads) {
    // TRUE asks for an exclusive pool, whose threads start here and not within the timed part.
    GThreadPool *pool = g_thread_pool_new(plain_run, nullptr, threads, TRUE, nullptr);
    int done = 0;
    std::vector<PlainTask *> tasks;
    for (int i = 0; i < TINY_JOBS; i++)
        tasks.push_back(new PlainTask{&done, 0});
    auto start = Clock::now();
    for (auto *task : tasks)
        g_thread_pool_push(pool, task, nullptr);
    while (done < TINY_JOBS)
        g_main_context_iteration(nullptr, TRUE);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // FALSE, TRUE: finish what is queued and wait for the threads before returning.
    g_thread_pool_free(pool, FALSE, TRUE);
    run_main_loop_dry();
    return seconds;
}

void BM_WorkersTinyJobThroughput(benchmark::State &state) {
    int threads = static_cast<int>(state.range(0));
    double ours = 0, plain = 0;
    for (auto _ : state) {
        ours += workers_throughput_seconds(threads);
        plain += plain_throughput_seconds(threads);
    }
    state.SetLabel("reference: GThreadPool tasks posting g_idle_add_full");
    // Above 1 means Workers took longer than the plain pool for the same number of jobs and
    // threads.
    state.counters["ratio"] = ours / plain;
    // For example, 5 iterations taking 0.5 s in total give 20000 * 5 / 0.5 = 200,000 jobs per
    // second.
    state.counters["jobs_per_second"] = TINY_JOBS * static_cast<double>(state.iterations()) / ours;
}
BENCHMARK(BM_WorkersTinyJobThroughput)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
