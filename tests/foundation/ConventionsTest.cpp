/*
 * Provokes log lines, errors and failed preconditions and compares the exact text, level and error
 * code they leave behind. Most tests create a LogCapture before the code that logs and read it
 * afterwards, so a new check needs the same order. The guarded macros and the idle callback are
 * tested with exceptions thrown inside them: the test passes only if the exception ends as a log
 * entry and execution carries on.
 */
#include <glibmm/main.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "Debug.h"
#include "support/TestSupport.h"
#include "util/Error.h"

namespace {

constexpr const char LOG_PREFIX[] = "ConventionsTest";

// The codes count up from zero in the order listed. The tests expect 0 for SAMPLE_FIRST and 1 for
// SAMPLE_SECOND, so reordering them changes the expected texts.
ORV_ERROR_DOMAIN(SampleError, "sample-error-quark", SAMPLE_FIRST, SAMPLE_SECOND);

int checked_half(const char *key, int value) {
    // The condition's source text ends up in the log, and a test searches for "key != NULL".
    // Rewording the condition breaks that test.
    CHECK_OR_RETURN_VAL(key != NULL, -1);
    return value / 2;
}

} // namespace

TEST(Conventions, LogLinesCarryPrefixAndLine) {
    orvtest::LogCapture capture;
    // Gives the line of the LOG_WARNING call below, so the two statements must stay adjacent.
    const int line = __LINE__ + 1;
    LOG_WARNING("disk %s is full", "sda");
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].text, "ConventionsTest:" + std::to_string(line) + ": disk sda is full");
    EXPECT_EQ(capture.lines()[0].level, G_LOG_LEVEL_WARNING);
}

TEST(Conventions, UncaughtAndUnexpectedErrorTexts) {
    orvtest::LogCapture capture;
    SampleError err(SampleError::SAMPLE_SECOND, "broken pipe");
    orv::log_uncaught_error("Foo.cpp", 12, err);
    orv::log_unexpected_error("Foo.cpp", 13, err);
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "file Foo.cpp: line 12: uncaught error: broken pipe (sample-error-quark, 1)");
    EXPECT_EQ(lines[1].text, "file Foo.cpp: line 13: unexpected error: broken pipe (sample-error-quark, 1)");
    EXPECT_EQ(lines[0].level, G_LOG_LEVEL_CRITICAL);
}

TEST(Conventions, ErrorDomainsAreGlibErrors) {
    try {
        throw SampleError(SampleError::SAMPLE_FIRST, "nope");
    } catch (const Glib::Error &e) {
        EXPECT_EQ(e.domain(), g_quark_from_string("sample-error-quark"));
        EXPECT_EQ(e.code(), 0);
        EXPECT_EQ(e.what(), "nope");
    }
}

TEST(Conventions, FailedPreconditionLogsAndReturnsNeutral) {
    orvtest::LogCapture capture;
    EXPECT_EQ(checked_half(nullptr, 8), -1);
    EXPECT_TRUE(capture.contains("key != NULL", G_LOG_LEVEL_CRITICAL)) << capture.dump();
    EXPECT_EQ(checked_half("k", 8), 4);
}

TEST(Conventions, GuardedCallbackNeverUnwindsIntoC) {
    orvtest::LogCapture capture;
    // The body would return 1 if it finished, so a result of 7 can only be the fallback value.
    int r = ORV_GUARDED(7, throw std::runtime_error("boom"); return 1;);
    EXPECT_EQ(r, 7);
    EXPECT_TRUE(capture.contains("uncaught error: boom", G_LOG_LEVEL_CRITICAL)) << capture.dump();
    capture.clear();
    ORV_GUARDED_VOID(throw SampleError(SampleError::SAMPLE_SECOND, "c side"););
    EXPECT_TRUE(capture.contains("uncaught error: c side (sample-error-quark, 1)")) << capture.dump();
}

TEST(Conventions, ExceptionInIdleCallbackIsLoggedAndLoopGoesOn) {
    orvtest::LogCapture capture;
    bool later_ran = false;
    Glib::signal_idle().connect([]() -> bool { throw SampleError(SampleError::SAMPLE_FIRST, "idle failure"); });
    // Returning false removes this source after one run, so its reference to the local flag is not
    // kept.
    Glib::signal_idle().connect([&]() -> bool {
        later_ran = true;
        return false;
    });
    ASSERT_TRUE(orvtest::pump_until([&] { return later_ran; }));
    EXPECT_TRUE(capture.contains("uncaught error: idle failure (sample-error-quark, 0)", G_LOG_LEVEL_CRITICAL))
        << capture.dump();
}
