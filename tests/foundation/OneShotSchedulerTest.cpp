/*
 * Counts callback runs to check how a one-shot scheduler merges, delays and cancels requests. The
 * tests make requests through at_idle() and after_timeout(), then pump events for a bounded time
 * so that due callbacks can run before the counter is read. The delays are real, so the expected
 * times are ranges. The last test times real sleeps with OpTimer and parses the text it returns.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "support/TestSupport.h"
#include "util/OneShotScheduler.h"

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
} // namespace

TEST(OneShotScheduler, RequestsWhilePendingCollapseIntoOneRun) {
    int runs = 0;
    auto scheduler = OneShotScheduler::create("collapse", [&] { runs++; });
    for (int i = 0; i < 10; i++)
        scheduler->at_idle();
    EXPECT_TRUE(scheduler->is_scheduled());
    orvtest::pump_for(50ms);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(scheduler->is_scheduled());

    // A pending idle run keeps its kind: a time-out request without reschedule is
    // ignored, one with reschedule replaces it.
    scheduler->at_idle();
    scheduler->after_timeout(100000, false);
    orvtest::pump_for(30ms);
    EXPECT_EQ(runs, 2);
    scheduler->at_idle();
    scheduler->after_timeout(100000, true);
    orvtest::pump_for(30ms);
    // The count stays at 2 because the 100000 ms time-out has taken the place of the idle run, and
    // 30 ms of pumping is far too short to reach it.
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(scheduler->is_scheduled());
    scheduler->cancel();
    EXPECT_FALSE(scheduler->is_scheduled());
}

TEST(OneShotScheduler, RescheduleRestartsTheDelayAndWithoutItTheFirstDeadlineStands) {
    for (bool reschedule : {true, false}) {
        Clock::time_point ran{};
        int runs = 0;
        auto scheduler = OneShotScheduler::create("delay", [&] {
            ran = Clock::now();
            runs++;
        });
        auto start = Clock::now();
        scheduler->after_timeout(300, reschedule);
        orvtest::pump_for(240ms);
        // The second request comes about 240 ms after the first. With reschedule the run is due
        // near 240 + 300 = 540 ms, without it near 300 ms, and the bound of 535 separates the two.
        scheduler->after_timeout(300, reschedule);
        EXPECT_TRUE(orvtest::pump_until([&] { return runs > 0; }, 5s));
        // Pumps past the second request's own 300 ms, so a stray second run would show up in the
        // count.
        orvtest::pump_for(400ms);
        EXPECT_EQ(runs, 1) << reschedule;
        auto at = std::chrono::duration_cast<std::chrono::milliseconds>(ran - start).count();
        if (reschedule)
            EXPECT_GE(at, 535) << "pushed back to about 540 ms";
        else {
            EXPECT_GE(at, 295);
            EXPECT_LT(at, 535) << "the first request's deadline stands";
        }
    }
}

TEST(OneShotScheduler, CallbackMayScheduleTheNextRun) {
    int runs = 0;
    // Declared before create() because the callback captures the variable by reference and reads
    // it only when it runs, after the assignment.
    std::shared_ptr<OneShotScheduler> scheduler;
    scheduler = OneShotScheduler::create("again", [&] {
        if (++runs < 3)
            scheduler->at_idle();
    });
    scheduler->at_idle();
    orvtest::pump_for(50ms);
    EXPECT_EQ(runs, 3);
}

TEST(OneShotScheduler, APendingRunKeepsTheSchedulerAlive) {
    int runs = 0;
    std::weak_ptr<OneShotScheduler> weak;
    {
        auto scheduler = OneShotScheduler::create("orphan", [&] { runs++; });
        weak = scheduler;
        scheduler->after_timeout(10, false);
    }
    EXPECT_FALSE(weak.expired());
    EXPECT_TRUE(orvtest::pump_until([&] { return runs == 1; }));
    // The wait above can end as soon as the counter changes, so what is still pending is pumped
    // before the reference is expected to be gone.
    orvtest::pump_pending();
    EXPECT_TRUE(weak.expired()) << "released once the run is over";
}

TEST(OpTimer, ReportsNothingOrTheCollectedDurations) {
    auto timer = OpTimer::create("paint");
    EXPECT_EQ(timer->to_string(), "paint: no operations");
    timer->start();
    std::this_thread::sleep_for(100ms);
    timer->stop();
    timer->start();
    std::this_thread::sleep_for(300ms);
    timer->stop();
    std::smatch m;
    std::string text = timer->to_string();
    ASSERT_TRUE(std::regex_match(text, m,
                                 std::regex(R"(paint: count=2 elapsed=(\d+\.\d{3})s min/avg/max=(\d+\.\d{3})/)"
                                            R"((\d+\.\d{3})/(\d+\.\d{3}))")))
        << text;
    double elapsed = std::stod(m[1]), shortest = std::stod(m[2]), average = std::stod(m[3]), longest = std::stod(m[4]);
    EXPECT_NEAR(elapsed, 0.4, 0.1);
    EXPECT_NEAR(shortest, 0.1, 0.05);
    EXPECT_NEAR(longest, 0.3, 0.08);
    // Both figures are rounded to three decimals in the text, hence a small tolerance instead of
    // equality.
    EXPECT_NEAR(average, elapsed / 2, 0.002);
}
