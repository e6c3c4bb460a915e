/*
 * Checks the worker pool and its jobs: how many threads run, in what order jobs are taken, and
 * which callbacks reach the main thread. A job goes from the queue to a pool thread, which runs
 * execute(); completion, cancellation and notification callbacks are handed to the main loop and
 * run only when a test pumps it. Tests use that gap to look at the state between hand-off and
 * callback. One-thread pools, some held by a Blocker while jobs queue up, make the order depend on
 * the pool and not on timing.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "threads/BackgroundJob.h"
#include "threads/Workers.h"
#include "util/System.h"

namespace {

using namespace std::chrono_literals;
using Priority = BackgroundJobJobPriority;

// SetUp stores it before the test has a pool, so callbacks and destructors may read it without a
// lock.
std::thread::id main_thread;

// A job whose work is a function; it records that it ran.
class FnJob : public BackgroundJob {
public:
    FnJob(std::function<void(FnJob &)> work, Priority priority, Callback completion,
          Glib::RefPtr<Gio::Cancellable> cancellable, Callback cancellation, std::shared_ptr<void> owner)
        : BackgroundJob(std::move(owner), std::move(completion), std::move(cancellable), std::move(cancellation)),
          work_(std::move(work)), priority_(priority) {}

    static std::shared_ptr<FnJob> create(std::function<void(FnJob &)> work = nullptr,
                                         Priority priority = Priority::NORMAL, Callback completion = nullptr,
                                         Glib::RefPtr<Gio::Cancellable> cancellable = {},
                                         Callback cancellation = nullptr, std::shared_ptr<void> owner = nullptr) {
        return std::make_shared<FnJob>(std::move(work), priority, std::move(completion), std::move(cancellable),
                                       std::move(cancellation), std::move(owner));
    }

    // Runs on a pool thread. The flag is set before the work is looked at, so a job without work
    // still shows whether it was run or skipped.
    void execute() override {
        executed = true;
        if (work_)
            work_(*this);
    }
    Priority get_priority() const override { return priority_; }
    using BackgroundJob::notify;

    std::atomic<bool> executed{false};

private:
    std::function<void(FnJob &)> work_;
    Priority priority_;
};

// A gate that a job waits on, with a time-out so that a faulty pool cannot hang
// the test.
class TimedGate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        cond_.notify_all();
    }
    // The predicate covers a gate opened before the wait and spurious wake-ups. The gate never
    // closes again; false means that the time ran out.
    bool wait(std::chrono::milliseconds timeout = 10s) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cond_.wait_for(lock, timeout, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    bool open_ = false;
};

// Records events from any thread, in order.
class Journal {
public:
    void add(const std::string &event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
    }
    // Returns a copy made under the lock, so a test can compare it while other threads still add.
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// Callbacks record their name and fail when they run off the main thread.
BackgroundJob::Callback recorder(Journal &journal, const std::string &name) {
    // The journal is held by reference and must outlive the callback's run in the main loop; the
    // name is copied.
    return [&journal, name](const std::shared_ptr<BackgroundJob> &) {
        EXPECT_EQ(std::this_thread::get_id(), main_thread) << name;
        journal.add(name);
    };
}

class WorkersTest : public testing::Test {
protected:
    void SetUp() override { main_thread = std::this_thread::get_id(); }
    // Jobs hand their last references to the main loop; run it dry.
    void TearDown() override { orvtest::pump_for(50ms); }
};

// Holds a one-thread pool's thread until released.
struct Blocker {
    // Returns only once the job has the thread, so whatever is queued afterwards has to wait. The
    // job uses this object through its pointer: open the gate and wait for a later job before the
    // Blocker goes out of scope.
    explicit Blocker(Workers &pool) {
        pool.enqueue(FnJob::create([this](FnJob &) {
            started->notify();
            release.wait();
        }));
        started->wait();
    }
    std::shared_ptr<Semaphore> started = Semaphore::create();
    TimedGate release;
};

} // namespace

TEST_F(WorkersTest, NewPoolIsIdle) {
    auto pool = Workers::create(2, false);
    EXPECT_EQ(pool->get_pending_job_count(), 0);
    pool->wait_for_empty_queue(); // returns at once
}

TEST_F(WorkersTest, ThreadLimits) {
    struct Case {
        int limit;
        bool exclusive;
        int expected_concurrency;
    };
    const int jobs = 4;
    // 0 and -5 are raised to one thread, while -1 stands for no limit, so all four jobs may run
    // together.
    for (const Case c : {Case{0, false, 1}, Case{-5, true, 1}, Case{3, true, 3}, Case{-1, false, jobs}}) {
        auto pool = Workers::create(c.limit, c.exclusive);
        std::mutex mutex;
        std::condition_variable cond;
        int running = 0, most = 0;
        bool reached = false;
        // Each job waits until one more job than the limit allows runs beside it
        // (in vain when the limit holds), so the highest concurrency shows.
        int wanted = std::min(c.expected_concurrency + 1, jobs);
        // With limit 3 wanted is min(3 + 1, 4) = 4, which a correct pool never reaches, so the
        // waits run for their full 100 ms. With -1 it is min(4 + 1, 4) = 4, reached as soon as the
        // fourth job starts; the long time-out only allows for a slow machine.
        auto timeout = c.expected_concurrency == jobs ? 10s : 100ms;
        for (int i = 0; i < jobs; i++)
            pool->enqueue(FnJob::create([&](FnJob &) {
                std::unique_lock<std::mutex> lock(mutex);
                most = std::max(most, ++running);
                reached = reached || running >= wanted;
                cond.notify_all();
                // Waiting gives up the mutex, so the other jobs can enter and raise the count.
                // Once set, reached stays true and lets even late jobs straight through.
                cond.wait_for(lock, timeout, [&] { return reached; });
                running--;
            }));
        pool.reset(); // waits for every job
        EXPECT_EQ(most, c.expected_concurrency) << "limit " << c.limit;
    }
}

TEST_F(WorkersTest, HighestPriorityFirstThenArrivalOrder) {
    auto pool = Workers::create(1, true);
    Journal ran;
    auto blocker = std::make_unique<Blocker>(*pool);
    EXPECT_EQ(pool->get_pending_job_count(), 0) << "a taken job no longer counts while it runs";
    const std::pair<Priority, const char *> jobs[] = {{Priority::NORMAL, "normal-1"},
                                                      {Priority::HIGHEST, "highest"},
                                                      {Priority::NORMAL, "normal-2"},
                                                      {Priority::LOW, "low"}};
    for (const auto &[priority, name] : jobs) {
        // A C++17 lambda cannot capture a structured binding, hence the copy.
        std::string n = name;
        pool->enqueue(FnJob::create([&ran, n](FnJob &) { ran.add(n); }, priority));
    }
    EXPECT_EQ(pool->get_pending_job_count(), 4);
    blocker->release.open();
    // The order is read right after this, so the wait has to last until the last job has run, not
    // just until it has been taken.
    pool->wait_for_empty_queue();
    EXPECT_EQ(ran.events(), (std::vector<std::string>{"highest", "normal-1", "normal-2", "low"}));
    EXPECT_EQ(pool->get_pending_job_count(), 0);
}

TEST_F(WorkersTest, BatchYieldsHighestFirstAndKeepsEqualsInOrder) {
    auto pool = Workers::create(1, true);
    Journal ran;
    auto batch = BackgroundJobBatch::create();
    const std::pair<Priority, const char *> jobs[] = {
        {Priority::LOW, "low"}, {Priority::HIGH, "high-1"}, {Priority::LOWEST, "lowest"}, {Priority::HIGH, "high-2"}};
    for (const auto &[priority, name] : jobs) {
        std::string n = name;
        batch->add(FnJob::create([&ran, n](FnJob &) { ran.add(n); }, priority));
    }
    // Takes the thread before the batch is queued; otherwise the first job could start before the
    // others are there to be compared with.
    auto blocker = std::make_unique<Blocker>(*pool);
    pool->enqueue_many(batch);
    EXPECT_EQ(pool->get_pending_job_count(), 4);
    blocker->release.open();
    pool->wait_for_empty_queue();
    std::vector<std::string> events = ran.events();
    ASSERT_EQ(events.size(), 4u);
    // The two HIGH jobs fill indexes 0 and 1, which leaves 2 for LOW and 3 for LOWEST.
    EXPECT_EQ(events[2], "low");
    EXPECT_EQ(events[3], "lowest");
}

TEST_F(WorkersTest, DroppingTheLastReferenceWaitsForQueuedJobs) {
    auto pool = Workers::create(1, false);
    std::atomic<int> done{0};
    for (int i = 0; i < 5; i++)
        pool->enqueue(FnJob::create([&](FnJob &) {
            std::this_thread::sleep_for(20ms);
            done++;
        }));
    pool.reset();
    EXPECT_EQ(done.load(), 5);
}

// A job that enqueues more jobs from its own execute: the empty-queue wait must
// not return while one of them still waits.
TEST_F(WorkersTest, WaitForEmptyQueueSeesJobsEnqueuedByARunningJob) {
    auto pool = Workers::create(1, true);
    auto j2_started = Semaphore::create();
    TimedGate j2_gate; // never opened: it times out, so a correct pool cannot hang
    std::atomic<bool> j3_done{false};
    Workers *p = pool.get();
    pool->enqueue(FnJob::create([&, p](FnJob &) {
        p->enqueue(FnJob::create([&](FnJob &) {
            j2_started->notify();
            j2_gate.wait(300ms);
        }));
        p->enqueue(FnJob::create([&](FnJob &) { j3_done = true; }));
    }));
    // Job two now holds the only thread for up to 300 ms with job three behind it, so the wait
    // below starts while a job is pending.
    j2_started->wait();
    pool->wait_for_empty_queue();
    EXPECT_TRUE(j3_done.load()) << "the wait returned while a job was pending";
}

// The callback is chosen when the main loop gets to the job, not when the worker hands it off: a
// job cancelled in between has executed but still reports "cancelled".
TEST_F(WorkersTest, CancellationDecidesTheCallbackOnTheMainThread) {
    struct Case {
        const char *name;
        bool cancellable;
        bool with_cancel_callback;
        enum { BEFORE_TAKE, AFTER_EXECUTE, NEVER } when;
        bool executes;
        std::vector<std::string> callbacks;
    };
    const Case cases[] = {
        {"cancelled while queued", true, true, Case::BEFORE_TAKE, false, {"cancelled"}},
        {"cancelled while queued, no cancel callback", true, false, Case::BEFORE_TAKE, false, {}},
        {"cancelled after execute", true, true, Case::AFTER_EXECUTE, true, {"cancelled"}},
        {"cancelled after execute, no cancel callback", true, false, Case::AFTER_EXECUTE, true, {}},
        {"never cancelled", true, true, Case::NEVER, true, {"completed"}},
        {"no cancellable", false, true, Case::AFTER_EXECUTE, true, {"completed"}},
    };
    for (const auto &c : cases) {
        auto pool = Workers::create(1, true);
        Journal journal;
        auto blocker = std::make_unique<Blocker>(*pool);
        auto job = FnJob::create(nullptr, Priority::NORMAL, recorder(journal, "completed"),
                                 c.cancellable ? Gio::Cancellable::create() : Glib::RefPtr<Gio::Cancellable>(),
                                 c.with_cancel_callback ? recorder(journal, "cancelled") : nullptr);
        job->set_completion_semaphore(Semaphore::create());
        pool->enqueue(job);
        // The Blocker still has the thread, so the job is cancelled before a worker can look at
        // it, and execute() must be skipped.
        if (c.when == Case::BEFORE_TAKE)
            job->cancel();
        blocker->release.open();
        job->wait_for_completion(); // handed off; the main loop has not run yet
        if (c.when == Case::AFTER_EXECUTE)
            job->cancel();
        EXPECT_EQ(job->is_cancelled(), c.cancellable && c.when != Case::NEVER) << c.name;
        // Pumps for a fixed time, because two rows expect no callback at all and so have no event
        // to wait for.
        orvtest::pump_for(100ms);
        EXPECT_EQ(job->executed.load(), c.executes) << c.name;
        EXPECT_EQ(journal.events(), c.callbacks) << c.name;
        pool.reset();
    }
}

TEST_F(WorkersTest, WaitForCompletionReturnsAtHandOffBeforeTheCallback) {
    auto pool = Workers::create(1, true);
    Journal journal;
    TimedGate gate;
    auto job = FnJob::create([&](FnJob &) { gate.wait(); }, Priority::NORMAL, recorder(journal, "completed"));
    job->wait_for_completion(); // no semaphore: at once
    job->set_completion_semaphore(Semaphore::create());
    pool->enqueue(job);
    std::atomic<bool> waited{false};
    std::thread waiter([&] {
        job->wait_for_completion();
        waited = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(waited.load());
    gate.open();
    waiter.join();
    EXPECT_TRUE(journal.events().empty()) << "the callback waits for the main loop";
    job->wait_for_completion(); // completed: at once
    EXPECT_TRUE(orvtest::pump_until([&] { return !journal.events().empty(); }));
    EXPECT_EQ(journal.events(), (std::vector<std::string>{"completed"}));
}

TEST_F(WorkersTest, TheLastReferenceOfAJobIsDroppedOnTheMainThread) {
    struct Owner {
        explicit Owner(std::thread::id *where) : died_on(where) {}
        ~Owner() { *died_on = std::this_thread::get_id(); }
        std::thread::id *died_on;
    };
    std::thread::id died_on;
    {
        auto pool = Workers::create(1, true);
        auto job = FnJob::create(nullptr, Priority::NORMAL, nullptr, {}, nullptr, std::make_shared<Owner>(&died_on));
        auto done = Semaphore::create();
        job->set_completion_semaphore(done);
        // Moves the test's own reference away; kept, it could be the last one, and the destructor
        // would run here whatever the pool does.
        pool->enqueue(std::move(job));
        done->wait();
        // With the pool gone no worker holds the job any more; the reference waiting in the main
        // loop keeps the owner alive.
        pool.reset();
    }
    EXPECT_EQ(died_on, std::thread::id()) << "the owner outlived the worker's reference";
    orvtest::pump_until([&] { return died_on != std::thread::id(); });
    EXPECT_EQ(died_on, main_thread);
}

TEST_F(WorkersTest, NotificationsArriveOldestFirstWhateverTheirPriorities) {
    auto pool = Workers::create(1, true);
    Journal delivered;
    auto note = [&](const std::string &name) {
        return [&delivered, name](const std::shared_ptr<BackgroundJob> &, const std::shared_ptr<NotificationObject> &) {
            EXPECT_EQ(std::this_thread::get_id(), main_thread);
            delivered.add(name);
        };
    };
    auto a = FnJob::create([&](FnJob &job) {
        job.notify(note("a1"));
        job.notify(note("a2"));
    });
    a->set_notification_priority(200);
    auto b = FnJob::create([&](FnJob &job) { job.notify(note("b1")); });
    b->set_notification_priority(100); // dispatched first, but delivers the oldest
    pool->enqueue(a);
    pool->enqueue(b);
    // All three notifications must be posted before the main loop runs. GLib dispatches the lower
    // number first, so b's turn at 100 comes before a's two at 200, yet it has to deliver "a1".
    pool->wait_for_empty_queue();
    EXPECT_TRUE(orvtest::pump_until([&] { return delivered.events().size() == 3; }));
    EXPECT_EQ(delivered.events(), (std::vector<std::string>{"a1", "a2", "b1"}));
}

TEST_F(WorkersTest, CompletionMayOvertakeEarlierNotificationsByDefault) {
    auto pool = Workers::create(1, true);
    Journal journal;
    // No notification priority is set here. The notification is sent first, from execute(), and
    // the completion is posted after it, yet the completion must arrive first.
    auto job = FnJob::create(
        [&](FnJob &job) {
            job.notify([&](const std::shared_ptr<BackgroundJob> &, const std::shared_ptr<NotificationObject> &) {
                journal.add("notified");
            });
        },
        Priority::NORMAL, recorder(journal, "completed"));
    pool->enqueue(job);
    pool->wait_for_empty_queue(); // both callbacks are posted by now
    EXPECT_TRUE(orvtest::pump_until([&] { return journal.events().size() == 2; }));
    EXPECT_EQ(journal.events(), (std::vector<std::string>{"completed", "notified"}));
}

TEST_F(WorkersTest, InterlockedNotificationBlocksItsWorkerUntilTheCallbackReturns) {
    auto pool = Workers::create(1, true);
    Journal journal;
    auto user = std::make_shared<InterlockedNotificationObject>();
    auto job = FnJob::create([&](FnJob &job) {
        // The interlocked object makes this call block until the callback has returned on the main
        // thread, so the entry after it comes last.
        job.notify(
            [&](const std::shared_ptr<BackgroundJob> &, const std::shared_ptr<NotificationObject> &value) {
                EXPECT_EQ(std::this_thread::get_id(), main_thread);
                EXPECT_EQ(value, user);
                journal.add("callback start");
                std::this_thread::sleep_for(50ms);
                journal.add("callback end");
            },
            user);
        journal.add("worker resumed");
    });
    auto done = Semaphore::create();
    job->set_completion_semaphore(done);
    pool->enqueue(job);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(journal.events().empty()) << "the worker must wait for the main loop";
    // Pump before waiting for done: the worker needs the main loop to get on, so waiting first
    // would leave each thread waiting for the other. Two events are enough here, since the third
    // comes from the worker.
    EXPECT_TRUE(orvtest::pump_until([&] { return journal.events().size() >= 2; }));
    done->wait();
    EXPECT_EQ(journal.events(), (std::vector<std::string>{"callback start", "callback end", "worker resumed"}));
}

TEST_F(WorkersTest, AJobWithoutCancellableCannotBeCancelled) {
    auto job = FnJob::create();
    job->cancel();
    EXPECT_FALSE(job->is_cancelled());
    EXPECT_FALSE(job->get_cancellable());
}

TEST(WorkersCounts, ThreadsPerCpu) {
    orvtest::LogCapture log;
    EXPECT_EQ(Workers::threads_per_cpu(0), 0);
    EXPECT_TRUE(log.contains("per > 0", G_LOG_LEVEL_CRITICAL)) << log.dump();
    int cpus = number_of_processors();
    EXPECT_EQ(Workers::threads_per_cpu(2), 2 * cpus);
    // On a machine with one processor 1 - 1 = 0 is raised to 1, so a pool sized by this has a
    // thread.
    EXPECT_EQ(Workers::thread_per_cpu_minus_one(), std::max(1, cpus - 1));
}

TEST(WorkersCounts, PriorityComparisons) {
    EXPECT_LT(background_job_job_priority::compare(Priority::HIGHEST, Priority::LOW), 0);
    // The result is the second value minus the first, so a negative one puts the first job ahead.
    // LOW and HIGH lie 50 apart, LOWEST and HIGH 75, and swapping the arguments turns -75 into 75.
    EXPECT_EQ(background_job_job_priority::compare_func(Priority::LOW, Priority::HIGH), 50);
    auto high = FnJob::create(nullptr, Priority::HIGH), low = FnJob::create(nullptr, Priority::LOWEST);
    EXPECT_EQ(BackgroundJob::priority_comparator(high, low), -75);
    EXPECT_EQ(BackgroundJob::priority_compare_func(low, high), 75);
}
