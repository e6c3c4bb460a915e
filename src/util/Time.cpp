/*
 * Reads the wall clock and turns calendar dates into locale text. The display functions go through
 * format_calendar, and the two date forms strip leading zeros from the finished string. The
 * 24-hour test uses the same function and relies on its empty result where the locale has no AM/PM
 * text.
 */
#include "util/Time.h"

#include <glib.h>
#include <glib/gi18n-lib.h>

#include <vector>

#include "util/String.h"

std::string format_calendar(const char *format, const struct tm &date) {
    // Tries 64, 256, 1024 and 4096 bytes; an empty result passes through all four sizes before the
    // empty string is returned.
    for (size_t size = 64; size <= 4096; size *= 4) {
        std::vector<char> buffer(size, '\0');
        size_t length = strftime(buffer.data(), buffer.size(), format, &date);
        // strftime answers 0 both for a result that does not fit and for an empty
        // one (such as "%p" in a 24-hour locale); the larger buffers tell them apart.
        if (length > 0)
            return std::string(buffer.data(), length);
    }
    return std::string();
}

int64_t now_sec() {
    return static_cast<int64_t>(time(nullptr));
}

int64_t now_time_t() {
    return now_sec();
}

uint64_t now_ms() {
    struct timeval tv = {};
    gettimeofday(&tv, nullptr);
    return timeval_to_ms(tv);
}

uint64_t timeval_to_ms(const struct timeval &time_val) {
    return static_cast<uint64_t>(time_val.tv_sec) * 1000u + static_cast<uint64_t>(time_val.tv_usec) / 1000u;
}

std::string format_local_date(const struct tm &date) {
    return string_strip_leading_zeroes(format_calendar(_("%a %b %d, %Y"), date));
}

std::string format_local_datespan(const struct tm &from_date, const struct tm &to_date) {
    const char *start_format;
    const char *end_format;
    if (from_date.tm_year != to_date.tm_year) {
        start_format = _("%a %b %d, %Y");
        end_format = _("%a %b %d, %Y");
    } else if (from_date.tm_mon == to_date.tm_mon && to_date.tm_mday == from_date.tm_mday + 1) {
        start_format = _("%a %b %d");
        end_format = _("%d, %Y");
    } else {
        // Also taken across a month end, since the short form needs a single month: "Fri Jul 31 -
        // Sat Aug 1, 2026".
        start_format = _("%a %b %d");
        end_format = _("%a %b %d, %Y");
    }
    std::string start = format_calendar(start_format, from_date);
    std::string end = format_calendar(end_format, to_date);
    gchar *joined = g_strdup_printf("%s - %s", start.c_str(), end.c_str());
    std::string span = joined;
    g_free(joined);
    return string_strip_leading_zeroes(span);
}

bool is_twentyfour_hr_time_system() {
    // Any moment serves, since a 24-hour locale leaves %p empty for morning and afternoon alike.
    time_t epoch = 0;
    struct tm local = {};
    localtime_r(&epoch, &local);
    return format_calendar("%p", local).empty();
}
