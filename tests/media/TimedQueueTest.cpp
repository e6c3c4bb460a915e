/*
 * Checks when a queue that holds its items for a set time lets them go. Two time sources are at
 * work: most delivery tests move a ManualClock by hand to make items ready, while the heartbeat
 * that hands them to the callback is a real GLib timeout, so the main loop has to be run after
 * each clock step before results show. Callbacks write into locals of the test, which the
 * expectations then read. The last two tests form a pair: the first starts this same program again
 * under libfaketime, and the second does the measuring inside that child.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TimedQueue.h"
#include "WriterTestSupport.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using writertest::iterate_until;
using writertest::ManualClock;

// How long a case waits to see that nothing leaves: a few heartbeats.
std::chrono::milliseconds quiet_time(uint32_t heartbeat_msec) {
    // Two full heartbeats plus a margin, so a wrongly released item has had its chance to show: a
    // 25 ms heartbeat gives 80 ms, a 300 ms one gives 630 ms.
    return std::chrono::milliseconds(2 * heartbeat_msec + 30);
}

// The GLib source of a queue's heartbeat, or nullptr.
GSource *heartbeat_source(guint id) {
    // Zero is not a valid GLib source id and looking it up logs a critical warning, so it is
    // answered here. A null context means the default one.
    return id == 0 ? nullptr : g_main_context_find_source_by_id(nullptr, id);
}

} // namespace

TEST(TimedQueue, ItemsLeaveAfterTheHoldAndOnePerSpacing) {
    struct Step {
        uint64_t offset; // queue-clock time after queueing
        int delivered;   // items that have left by then
    };
    struct Case {
        uint32_t spacing;
        bool batch; // queued with enqueue_many
        std::vector<Step> steps;
    };
    // With a hold of 3000 the steps sit on both sides of each limit: at 2999 nothing may leave, at
    // 3000 the first item does. A spacing of 50 then puts the second at 3050 and the third at
    // 3100, with 3049 and 3099 proving that neither comes early.
    const std::vector<Case> cases = {
        {0, false, {{2999, 0}, {3000, 3}}},
        {0, true, {{2999, 0}, {3000, 3}}},
        {50, false, {{2999, 0}, {3000, 1}, {3049, 1}, {3050, 2}, {3099, 2}, {3100, 3}, {4000, 3}}},
        {50, true, {{2999, 0}, {3000, 1}, {3049, 1}, {3050, 2}, {3099, 2}, {3100, 3}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("spacing " + std::to_string(c.spacing) + (c.batch ? " batch" : " one by one"));
        ManualClock clock;
        const uint64_t start = clock.now();
        std::vector<std::pair<int, uint64_t>> left; // item, clock time
        auto queue = TimedQueue<int>::create(3000, [&](const int &item) { left.emplace_back(item, clock.now()); });
        queue->set_dequeue_spacing_msec(c.spacing);
        if (c.batch)
            ASSERT_TRUE(queue->enqueue_many({1, 2, 3}));
        else
            for (int item : {1, 2, 3})
                ASSERT_TRUE(queue->enqueue(item));
        EXPECT_EQ(queue->get_size(), 3);

        for (const Step &step : c.steps) {
            // Offsets count from the moment of queueing, not from the previous step, hence set and
            // not advance.
            clock.set(start + step.offset);
            const size_t before = left.size();
            // An unchanged count gives no event to wait for, so the loop simply runs for the quiet
            // time. Where the count should grow, waiting for the growth ends the step as soon as
            // it happens.
            if (static_cast<int>(before) == step.delivered) {
                orvtest::pump_for(quiet_time(queue->get_heartbeat_timeout()));
            } else {
                // Without spacing every ready item leaves in the same heartbeat.
                ASSERT_TRUE(iterate_until([&] { return left.size() > before; }));
            }
            EXPECT_EQ(static_cast<int>(left.size()), step.delivered) << "at " << step.offset;
        }
        EXPECT_EQ(queue->get_size(), 0);
        std::vector<int> items;
        for (const auto &[item, at] : left)
            items.push_back(item);
        // All three were queued at one clock reading and share a ready time, so their order among
        // themselves is left open and the items are sorted before comparing.
        std::sort(items.begin(), items.end());
        EXPECT_EQ(items, (std::vector<int>{1, 2, 3}));
    }
}

TEST(TimedQueue, ItemsLeaveInOrderOfReadyTime) {
    ManualClock clock;
    std::vector<std::string> left;
    auto queue = TimedQueue<std::string>::create(100, [&](const std::string &item) { left.push_back(item); });
    queue->enqueue("first");
    clock.advance(10);
    queue->enqueue_many({"second", "third"});
    clock.advance(10);
    queue->enqueue("fourth");
    // Ready times are 100, 110, 110 and 120 after the start; the clock now stands at 1020, past
    // them all. The middle two tie, so just the first and last places are checked.
    clock.advance(1000);
    ASSERT_TRUE(iterate_until([&] { return left.size() == 4; }));
    EXPECT_EQ(left[0], "first");
    EXPECT_EQ(left[3], "fourth");
}

TEST(TimedQueue, HeartbeatFollowsHoldAndSpacingAndKeepsItsTimerForTheSameSpacing) {
    struct Case {
        uint32_t hold;
        uint32_t spacing;
        uint32_t heartbeat;
    };
    // The expected heartbeats fit a tenth of the hold without spacing and half the spacing with
    // it, but no less than 10: 3000 gives 300, spacing 50 gives 25, while hold 50 and spacing 10
    // would both give 5 and end at 10.
    for (const Case &c : {Case{3000, 0, 300}, Case{3000, 50, 25}, Case{50, 0, 10}, Case{3000, 10, 10}}) {
        SCOPED_TRACE(std::to_string(c.hold) + "/" + std::to_string(c.spacing));
        // Read before create, because a spacing of 0 may leave the timer made there in place.
        const gint64 before = g_get_monotonic_time();
        auto queue = TimedQueue<int>::create(c.hold, nullptr);
        queue->set_dequeue_spacing_msec(c.spacing);
        const gint64 after = g_get_monotonic_time();
        EXPECT_EQ(queue->get_heartbeat_timeout(), c.heartbeat);
        // The timer the main loop really runs has that interval: it was made
        // between the two readings, and is due that long after.
        GSource *source = heartbeat_source(queue->get_timer_id());
        ASSERT_NE(source, nullptr);
        // GLib's monotonic times are in microseconds, so 300 ms becomes 300000.
        const gint64 interval = static_cast<gint64>(c.heartbeat) * 1000;
        EXPECT_GE(g_source_get_ready_time(source) - before, interval);
        EXPECT_LE(g_source_get_ready_time(source) - after, interval);
    }

    auto queue = TimedQueue<int>::create(3000, nullptr);
    const guint first = queue->get_timer_id();
    queue->set_dequeue_spacing_msec(50);
    const guint second = queue->get_timer_id();
    EXPECT_NE(second, first);
    EXPECT_EQ(heartbeat_source(first), nullptr) << "the old timer is removed";
    queue->set_dequeue_spacing_msec(50);
    EXPECT_EQ(queue->get_timer_id(), second) << "the same spacing keeps the timer";
    EXPECT_NE(heartbeat_source(second), nullptr);
}

TEST(TimedQueue, PauseSignalsOnlyChangesAndHeldItemsLeaveAfterUnpausing) {
    ManualClock clock;
    std::vector<std::string> events;
    int left = 0;
    auto queue = TimedQueue<int>::create(100, [&](const int &) { left++; });
    queue->signal_paused().connect([&](bool paused) { events.push_back(paused ? "paused" : "running"); });

    queue->unpause();
    EXPECT_TRUE(events.empty()) << "unpausing a running queue emits nothing";
    queue->pause();
    queue->pause();
    EXPECT_EQ(events, (std::vector<std::string>{"paused"}));
    EXPECT_TRUE(queue->is_paused());

    queue->enqueue_many({1, 2});
    // Well past the hold of 100, so both items are ready and the pause alone keeps them back.
    clock.advance(500);
    orvtest::pump_for(quiet_time(queue->get_heartbeat_timeout()));
    EXPECT_EQ(left, 0) << "nothing leaves while paused";

    queue->unpause();
    queue->unpause();
    EXPECT_EQ(events, (std::vector<std::string>{"paused", "running"}));
    // Waits for the first delivery, not for both; the count of 2 that follows would fail if the
    // second item needed another heartbeat.
    ASSERT_TRUE(iterate_until([&] { return left > 0; }));
    EXPECT_EQ(left, 2) << "both were ready: they leave in one heartbeat";
}

TEST(TimedQueue, ContainsAndRemoveFirstUseTheEqualityGiven) {
    ManualClock clock;
    std::vector<std::string> left;
    // Equality by length makes "123" match "abc", which the default string comparison would not.
    auto same_length = [](const std::string &a, const std::string &b) { return a.size() == b.size(); };
    auto queue = TimedQueue<std::string>::create(
        100, [&](const std::string &item) { left.push_back(item); }, same_length);
    queue->enqueue("abc");
    clock.advance(10);
    queue->enqueue("xyz");
    queue->enqueue("hello");
    EXPECT_TRUE(queue->contains("123"));
    EXPECT_FALSE(queue->contains("1234"));

    EXPECT_FALSE(queue->remove_first("1234"));
    EXPECT_EQ(queue->get_size(), 3) << "removing an absent item changes nothing";
    // Matches both "abc" and "xyz"; "abc" was queued 10 ms earlier, so it is the one to go.
    EXPECT_TRUE(queue->remove_first("---"));
    EXPECT_EQ(queue->get_size(), 2);
    clock.advance(1000);
    ASSERT_TRUE(iterate_until([&] { return left.size() == 2; }));
    EXPECT_EQ(std::count(left.begin(), left.end(), "abc"), 0) << "the earliest equal item was removed";
    EXPECT_EQ(std::count(left.begin(), left.end(), "xyz"), 1);

    queue->enqueue("again");
    queue->clear();
    EXPECT_EQ(queue->get_size(), 0);
    EXPECT_FALSE(queue->contains("again"));
}

TEST(HashTimedQueue, AnItemQueuedTwiceLeavesTwiceAndIsContainedUntilBothLeft) {
    ManualClock clock;
    std::vector<std::shared_ptr<int>> left;
    auto queue = HashTimedQueue<std::shared_ptr<int>>::create(
        100, [&](const std::shared_ptr<int> &item) { left.push_back(item); });
    auto a = std::make_shared<int>(1);
    // Same value as a but another object: shared pointers compare and hash by address, so the
    // queue must tell them apart.
    auto b = std::make_shared<int>(1);
    auto c = std::make_shared<int>(3);

    EXPECT_TRUE(queue->enqueue(a));
    clock.advance(50);
    // Now a waits twice, ready at 100 and at 150, and b once, at 150.
    EXPECT_TRUE(queue->enqueue_many({a, b}));
    EXPECT_TRUE(queue->contains(a));
    EXPECT_TRUE(queue->contains(b));
    EXPECT_FALSE(queue->contains(std::make_shared<int>(1))) << "identity, not value";

    clock.advance(50);
    ASSERT_TRUE(iterate_until([&] { return left.size() == 1; }));
    EXPECT_EQ(left[0], a);
    EXPECT_TRUE(queue->contains(a)) << "its second element still waits";

    clock.advance(50);
    ASSERT_TRUE(iterate_until([&] { return left.size() == 3; }));
    EXPECT_FALSE(queue->contains(a));
    EXPECT_FALSE(queue->contains(b));
    EXPECT_EQ(std::count(left.begin(), left.end(), a), 2);

    // Removal lowers the count one element at a time; an absent item changes
    // nothing.
    queue->enqueue(c);
    queue->enqueue(c);
    queue->enqueue(a);
    // The queue holds c, c and a here; b left earlier, so its removal must fail and leave the size
    // at 3.
    EXPECT_FALSE(queue->remove_first(b));
    EXPECT_EQ(queue->get_size(), 3);
    EXPECT_TRUE(queue->contains(c));
    EXPECT_TRUE(queue->remove_first(c));
    EXPECT_TRUE(queue->contains(c));
    EXPECT_TRUE(queue->remove_first(c));
    EXPECT_FALSE(queue->contains(c));
    EXPECT_FALSE(queue->remove_first(c));
    EXPECT_TRUE(queue->contains(a));
    queue->clear();
    EXPECT_FALSE(queue->contains(a));
    EXPECT_EQ(queue->get_size(), 0);
}

TEST(TimedQueue, TheHeartbeatKeepsAQueueNoOneElseHolds) {
    ManualClock clock;
    int left = 0;
    std::weak_ptr<TimedQueue<int>> weak;
    {
        auto queue = TimedQueue<int>::create(100, [&](const int &) { left++; });
        queue->enqueue(7);
        // The block's end drops the test's owning pointer; a weak one can tell whether the queue
        // lives on without keeping it alive itself.
        weak = queue;
    }
    EXPECT_FALSE(weak.expired());
    clock.advance(100);
    ASSERT_TRUE(iterate_until([&] { return left == 1; }));
}

// The wall clock set back a day after queueing: libfaketime in a child process
// moves the time that gettimeofday and the real-time clock give, and leaves the
// monotonic clock alone.
namespace {
const char kFaketimeLibrary[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
// Serves two ends: its presence tells the child test that it runs under libfaketime, and its value
// is the path of the file that sets the time offset.
const char kChildVariable[] = "ORVANTELLO_FAKETIME_FILE";
} // namespace

TEST(TimedQueueClock, HoldEndsWithTheWallClockSetBack) {
    if (!g_file_test(kFaketimeLibrary, G_FILE_TEST_EXISTS))
        GTEST_SKIP() << "libfaketime is not installed";
    const std::string dir = orvtest::make_temp_dir("faketime");
    const std::string stamp = dir + "/stamp";
    // The child starts with no offset and rewrites this file while running.
    orvtest::write_file(stamp, "+0\n");
    const char *asan = g_getenv("ASAN_OPTIONS");
    gchar *self = g_file_read_link("/proc/self/exe", nullptr);
    ASSERT_NE(self, nullptr);
    const std::string program = self;
    g_free(self);
    // FAKETIME_NO_CACHE makes libfaketime read the stamp file afresh, so a change made midway
    // takes effect at once. The preloaded library comes ahead of the AddressSanitizer runtime,
    // which would refuse to start over that order, so the check is switched off after whatever
    // options were already set.
    const std::string command = std::string("env ") + kChildVariable + "='" + stamp + "' LD_PRELOAD='" +
                                kFaketimeLibrary + "' FAKETIME_TIMESTAMP_FILE='" + stamp +
                                "' FAKETIME_DONT_FAKE_MONOTONIC=1 FAKETIME_NO_CACHE=1 ASAN_OPTIONS='" +
                                (asan ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0' '" +
                                program + "' --gtest_filter=TimedQueueClock.ChildUnderFaketime 2>&1";
    orvtest::ChildResult result = orvtest::run_command(command);
    EXPECT_EQ(result.status, 0) << result.output;
    // Exit status 0 is not enough: googletest also returns it when the filter matches nothing or
    // the test is skipped, and then reports 0 tests passed.
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
}

TEST(TimedQueueClock, ChildUnderFaketime) {
    const char *stamp = g_getenv(kChildVariable);
    if (!stamp)
        GTEST_SKIP() << "run by HoldEndsWithTheWallClockSetBack";
    int left = 0;
    auto queue = TimedQueue<int>::create(500, [&](const int &) { left++; });
    const gint64 wall_before = g_get_real_time();
    // Taken before queueing, so the time measured at the end cannot come out shorter than the real
    // hold.
    const gint64 started = g_get_monotonic_time();
    queue->enqueue(1);
    // Written after queueing, so the item's hold spans the jump. The check below asks for 86000 of
    // a day's 86400 seconds, leaving room for the time that passes between the two readings.
    orvtest::write_file(stamp, "-1d\n");
    // The wall clock really went back a day.
    EXPECT_LT(g_get_real_time(), wall_before - G_GINT64_CONSTANT(86000) * G_USEC_PER_SEC);
    // A hold measured by the wall clock would now last about a day longer and run into the 5
    // second limit; the 500 ms hold fits well within it.
    ASSERT_TRUE(orvtest::pump_until([&] { return left == 1; }, 5s));
    EXPECT_GE(g_get_monotonic_time() - started, 500 * 1000);
}
