/*
 * Blocks real threads on three kinds of gate and checks when they get through. A Waiter starts
 * waiting as soon as it is built and sets a flag once wait() returns; the test sleeps briefly to
 * see that the flag is still unset, then notifies and polls for it. Log captures show the reports
 * of surplus notifications.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "threads/Semaphore.h"

namespace {

using namespace std::chrono_literals;

// A thread that waits on a gate and records when it passed.
class Waiter {
public:
    // The thread holds its own reference to the gate, and it captures this, so a Waiter must stay
    // at one address while the thread runs.
    explicit Waiter(std::shared_ptr<AbstractSemaphore> gate)
        : thread_([this, gate] {
              gate->wait();
              passed_ = true;
          }) {}
    // Joins without a time limit, so the gate has to be opened before a Waiter goes out of scope
    // or the test hangs here.
    ~Waiter() {
        if (thread_.joinable())
            thread_.join();
    }
    bool passed() const { return passed_; }
    // True when the thread passes within the time-out.
    bool passes_within(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!passed_ && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return passed_;
    }

private:
    // Declared before thread_ because members are initialised in this order: the flag must exist
    // before the thread that sets it starts.
    std::atomic<bool> passed_{false};
    std::thread thread_;
};

} // namespace

TEST(Semaphore, OneShotGateOpensOnceForGood) {
    auto gate = Semaphore::create();
    Waiter waiter(gate);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(waiter.passed());
    gate->notify();
    EXPECT_TRUE(waiter.passes_within(5s));
    gate->notify(); // neither fails nor closes it
    gate->wait();   // returns at once
    EXPECT_FALSE(gate->reset());
    gate->wait(); // still open after the refused reset
}

TEST(Semaphore, CountdownOpensAtTotalAndReportsOverruns) {
    orvtest::LogCapture log;
    auto gate = CountdownSemaphore::create(3);
    Waiter waiter(gate);
    gate->notify();
    gate->notify();
    std::this_thread::sleep_for(50ms);
    // Two of three notifications have arrived, so the gate must still be closed.
    EXPECT_FALSE(waiter.passed());
    gate->notify();
    EXPECT_TRUE(waiter.passes_within(5s));
    EXPECT_FALSE(log.contains("overrun"));
    gate->notify();
    // The fourth notification on a total of three is the first surplus one, reported as 4/3.
    EXPECT_TRUE(log.contains("CountdownSemaphore overrun: 4/3", G_LOG_LEVEL_CRITICAL)) << log.dump();
    EXPECT_TRUE(log.contains("Semaphore:")) << log.dump();
    EXPECT_FALSE(gate->reset());
    gate->wait(); // stays open

    auto zero = CountdownSemaphore::create(0);
    zero->wait(); // open from the start
    zero->notify();
    EXPECT_TRUE(log.contains("CountdownSemaphore overrun: 1/0", G_LOG_LEVEL_CRITICAL)) << log.dump();
}

TEST(Semaphore, EventClosesOnResetAndOpensOnEveryNotify) {
    auto event = EventSemaphore::create();
    event->notify();
    event->notify(); // firing twice is fine
    EXPECT_TRUE(event->reset());
    Waiter waiter(event);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(waiter.passed());
    event->notify();
    EXPECT_TRUE(waiter.passes_within(5s));
}

TEST(Semaphore, EveryWaiterPassesTheNotifyThatOpensTheGate) {
    std::vector<std::shared_ptr<AbstractSemaphore>> gates = {Semaphore::create(), CountdownSemaphore::create(1),
                                                             EventSemaphore::create()};
    for (const auto &gate : gates) {
        // Waiter cannot be copied or moved because of its atomic flag, so the vector holds
        // pointers.
        std::vector<std::unique_ptr<Waiter>> waiters;
        for (int i = 0; i < 5; i++)
            waiters.push_back(std::make_unique<Waiter>(gate));
        std::this_thread::sleep_for(30ms);
        // A single call has to release five threads, whether they are already blocked or reach
        // wait() a little later.
        gate->notify();
        for (auto &waiter : waiters)
            EXPECT_TRUE(waiter->passes_within(5s));
    }
}
