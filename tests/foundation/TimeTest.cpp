#include <gtest/gtest.h>

#include <sys/time.h>

#include <ctime>
#include <memory>
#include <string>

#include "support/TestSupport.h"
#include "util/Time.h"

namespace {

// Pins the time zone so that calendar fields and the epoch's local hour are known.
class TimeFormatting : public ::testing::Test {
protected:
    void SetUp() override {
        tz_ = std::make_unique<orvtest::ScopedEnv>("TZ", "UTC");
        tzset();
    }
    void TearDown() override {
        tz_.reset();
        tzset();
    }

    // Noon of a local calendar day, with its weekday filled in.
    static struct tm day(int year, int month, int mday) {
        struct tm date = {};
        date.tm_year = year - 1900;
        date.tm_mon = month - 1;
        date.tm_mday = mday;
        date.tm_hour = 12;
        date.tm_isdst = -1;
        mktime(&date);
        return date;
    }

private:
    std::unique_ptr<orvtest::ScopedEnv> tz_;
};

struct SpanCase {
    int from[3];
    int to[3];
    const char *en;
    const char *de;
};

const SpanCase span_cases[] = {
    // Two consecutive days of one month share the month and the year.
    {{2026, 7, 4}, {2026, 7, 5}, "Sat Jul 4 - 5, 2026", "Sa Jul 4 - 5, 2026"},
    {{2026, 7, 4}, {2026, 7, 6}, "Sat Jul 4 - Mon Jul 6, 2026", "Sa Jul 4 - Mo Jul 6, 2026"},
    // Consecutive days across a month boundary are written out.
    {{2026, 7, 31}, {2026, 8, 1}, "Fri Jul 31 - Sat Aug 1, 2026", "Fr Jul 31 - Sa Aug 1, 2026"},
    {{2025, 12, 31}, {2026, 1, 1}, "Wed Dec 31, 2025 - Thu Jan 1, 2026", "Mi Dez 31, 2025 - Do Jan 1, 2026"},
    // Same day of the month in different months is not "consecutive".
    {{2026, 3, 9}, {2026, 4, 10}, "Mon Mar 9 - Fri Apr 10, 2026", "Mo M\xc3\xa4r 9 - Fr Apr 10, 2026"},
    // A zero inside the day (10) or the year (2005) stays.
    {{2005, 5, 10}, {2005, 5, 11}, "Tue May 10 - 11, 2005", "Di Mai 10 - 11, 2005"},
};

} // namespace

TEST_F(TimeFormatting, DateSpansInTwoLocales) {
    for (const char *locale : {"en_US.UTF-8", "de_DE.UTF-8"}) {
        orvtest::ScopedLocale scoped(locale);
        ASSERT_TRUE(scoped.ok()) << locale;
        bool english = std::string(locale) == "en_US.UTF-8";
        for (const SpanCase &c : span_cases) {
            struct tm from = day(c.from[0], c.from[1], c.from[2]);
            struct tm to = day(c.to[0], c.to[1], c.to[2]);
            EXPECT_EQ(format_local_datespan(from, to), english ? c.en : c.de) << locale;
        }
    }
}

TEST_F(TimeFormatting, LocalDateDropsLeadingZeroOnly) {
    orvtest::ScopedLocale en("en_US.UTF-8");
    ASSERT_TRUE(en.ok());
    EXPECT_EQ(format_local_date(day(2026, 7, 5)), "Sun Jul 5, 2026");
    EXPECT_EQ(format_local_date(day(2005, 1, 5)), "Wed Jan 5, 2005");
    EXPECT_EQ(format_local_date(day(2026, 5, 10)), "Sun May 10, 2026");
    orvtest::ScopedLocale de("de_DE.UTF-8");
    ASSERT_TRUE(de.ok());
    EXPECT_EQ(format_local_date(day(2026, 3, 5)), "Do M\xc3\xa4r 5, 2026");
}

TEST_F(TimeFormatting, TwentyFourHourClockFollowsLocale) {
    {
        orvtest::ScopedLocale en("en_US.UTF-8");
        ASSERT_TRUE(en.ok());
        EXPECT_FALSE(is_twentyfour_hr_time_system());
    }
    {
        orvtest::ScopedLocale de("de_DE.UTF-8");
        ASSERT_TRUE(de.ok());
        EXPECT_TRUE(is_twentyfour_hr_time_system());
    }
    // The local hour of the epoch does not matter, only whether AM/PM exists.
    orvtest::ScopedEnv tz("TZ", "America/New_York");
    tzset();
    orvtest::ScopedLocale en("en_US.UTF-8");
    EXPECT_FALSE(is_twentyfour_hr_time_system());
}

TEST(Time, MillisecondsTruncateMicroseconds) {
    struct timeval tv = {};
    tv.tv_sec = 1000;
    tv.tv_usec = 345678;
    EXPECT_EQ(timeval_to_ms(tv), 1000345u);
    tv.tv_usec = 999;
    EXPECT_EQ(timeval_to_ms(tv), 1000000u);
    // Beyond 32 bits of milliseconds.
    tv.tv_sec = 1'800'000'000;
    tv.tv_usec = 0;
    EXPECT_EQ(timeval_to_ms(tv), 1'800'000'000'000u);
}

TEST(Time, NowAgreesWithTheSystemClock) {
    // time() reads the kernel's coarse clock, which may lag gettimeofday() by a
    // tick, so each value is bracketed by readings of its own clock.
    int64_t before = static_cast<int64_t>(time(nullptr));
    int64_t sec = now_sec();
    int64_t after = static_cast<int64_t>(time(nullptr));
    EXPECT_GE(sec, before);
    EXPECT_LE(sec, after);
    struct timeval tv_before = {}, tv_after = {};
    gettimeofday(&tv_before, nullptr);
    uint64_t ms = now_ms();
    gettimeofday(&tv_after, nullptr);
    EXPECT_GE(ms, timeval_to_ms(tv_before));
    EXPECT_LE(ms, timeval_to_ms(tv_after));
    EXPECT_LE(now_sec() - now_time_t(), 1);
}
