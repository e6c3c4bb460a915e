/*
 * Checks the progress monitors, which turn the counts of single steps into one running count, and
 * the collection that holds at most one element. Most monitor tests pass a lambda that stores the
 * numbers it receives and returns a chosen answer, so both directions of the call can be checked.
 * Log capture covers the cases whose result is a message.
 */
#include <gtest/gtest.h>

#include "core/Util.h"
#include "support/TestSupport.h"

namespace {

struct Report {
    uint64_t current, total;
    bool operator==(const Report &) const = default;
};

} // namespace

TEST(ProgressMonitors, AggregateRunsStepsIntoOneCount) {
    std::vector<Report> seen;
    auto aggregate = AggregateProgressMonitor::create(100, [&](uint64_t c, uint64_t t) {
        seen.push_back({c, t});
        return true;
    });
    // The second argument, here 7, is the step's own total and is ignored: reports carry the
    // aggregate's 100.
    aggregate->monitor(10, 7);
    aggregate->monitor(40, 7);
    // A new step counts from 0 again and adds to the 40 reached so far, so its reports of 0, 5 and
    // 30 come out as 40, 45 and 70.
    aggregate->next_step("second");
    aggregate->monitor(0, 50);
    aggregate->monitor(5, 50);
    aggregate->monitor(30, 50);
    EXPECT_EQ(seen, (std::vector<Report>{{10, 100}, {40, 100}, {40, 100}, {45, 100}, {70, 100}}));

    // Past the total: capped.
    aggregate->next_step("third");
    // From 70 the count goes to 95. The next report is 65 higher, which would make 160 and is cut
    // to 100.
    aggregate->monitor(25, 0);
    aggregate->monitor(90, 0);
    EXPECT_EQ(seen.back(), (Report{100, 100}));
}

TEST(ProgressMonitors, AggregateCountGoingBackJumpsToTotal) {
    // The difference of a smaller count wraps to a huge number: the aggregate must
    // saturate at the total, not wrap round to a small count.
    struct Case {
        uint64_t total;
        std::vector<uint64_t> reports;
    };
    // For 40 then 39 the unsigned difference is 2^64 - 1. Adding it to 40 would wrap to 39, so
    // taking the minimum with the total after the sum would not be enough. The total of UINT64_MAX
    // - 1 checks the same near the upper end of the type.
    const Case cases[] = {
        {100, {40, 39}},
        {100, {10, 40, 1}},
        {UINT64_MAX - 1, {5, 4}},
        {1000, {999, 0}},
    };
    for (const Case &c : cases) {
        uint64_t last = 0;
        auto aggregate = AggregateProgressMonitor::create(c.total, [&](uint64_t cur, uint64_t) {
            last = cur;
            return true;
        });
        for (uint64_t r : c.reports)
            aggregate->monitor(r, 0);
        EXPECT_EQ(last, c.total) << c.total;
        // One more report after the jump must leave the count at the total.
        aggregate->monitor(0, 0);
        EXPECT_EQ(last, c.total) << c.total;
    }
}

TEST(ProgressMonitors, AggregatePassesAnswerAndLogsSteps) {
    orvtest::LogCapture capture;
    bool answer = false;
    auto aggregate = AggregateProgressMonitor::create(100, [&](uint64_t, uint64_t) { return answer; });
    // A refusal does not hold the count back: it stands at 20 here and at 30 after the next
    // report, as the log line below shows.
    EXPECT_FALSE(aggregate->monitor(20, 0));
    answer = true;
    EXPECT_TRUE(aggregate->monitor(30, 0));
    aggregate->next_step("import");
    EXPECT_TRUE(capture.contains("util:", G_LOG_LEVEL_DEBUG)) << capture.dump();
    EXPECT_TRUE(capture.contains(": next step: import (30/100)", G_LOG_LEVEL_DEBUG)) << capture.dump();
    // An empty step name is answered with a critical log message that mentions "name".
    aggregate->next_step("");
    EXPECT_TRUE(capture.contains("name", G_LOG_LEVEL_CRITICAL)) << capture.dump();
}

TEST(ProgressMonitors, UnknownTotalAndNull) {
    std::vector<Report> seen;
    // The monitor passes the count through and puts 42 in place of whatever total it is told. The
    // lambda's answer comes back unchanged: true for 1, false for 2.
    auto unknown = UnknownTotalMonitor::create(42, [&](uint64_t c, uint64_t t) {
        seen.push_back({c, t});
        return c < 2;
    });
    EXPECT_TRUE(unknown->monitor(1, 7));
    EXPECT_FALSE(unknown->monitor(2, 1000));
    EXPECT_EQ(seen, (std::vector<Report>{{1, 42}, {2, 42}}));
    EXPECT_TRUE(null_progress_monitor(0, 0));
    EXPECT_TRUE(null_progress_monitor(UINT64_MAX, 1));
}

TEST(SingletonCollection, HoldsOneElementByIdentity) {
    orvtest::LogCapture capture;
    auto element = std::make_shared<std::string>("a");
    // Equal in value but another object, so contains, add and remove must all treat it as foreign.
    auto look_alike = std::make_shared<std::string>("a");
    SingletonCollection<std::string> one(element);
    EXPECT_EQ(one.size(), 1);
    EXPECT_TRUE(one.contains(element));
    EXPECT_FALSE(one.contains(look_alike));
    EXPECT_FALSE(one.add(look_alike));
    EXPECT_TRUE(capture.contains("util:", G_LOG_LEVEL_WARNING));
    EXPECT_TRUE(capture.contains(": Cannot add to SingletonCollection", G_LOG_LEVEL_WARNING));
    EXPECT_EQ(one.size(), 1);

    int visits = 0;
    for (const auto &item : one) {
        EXPECT_EQ(item.get(), element.get());
        visits++;
    }
    EXPECT_EQ(visits, 1);

    EXPECT_FALSE(one.remove(look_alike));
    EXPECT_TRUE(one.remove(element));
    EXPECT_EQ(one.size(), 0);
    EXPECT_FALSE(one.contains(element));
    for (const auto &item : one) {
        (void)item;
        visits++;
    }
    EXPECT_EQ(visits, 1);
    // The test's own pointer is the last one, so removing the element released the collection's
    // reference.
    EXPECT_EQ(element.use_count(), 1);
}
