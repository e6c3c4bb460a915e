// Wall-clock time in the units the catalogue and the timers use, and the display
// forms of a date and of a range of dates in the user's locale.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <ctime>
#include <string>

// Current wall-clock time in whole seconds since the Unix epoch.
int64_t now_sec();
// The same as now_sec().
int64_t now_time_t();
// Current wall-clock time in milliseconds since the epoch.
uint64_t now_ms();
// Seconds × 1000 + microseconds / 1000 (the microseconds truncated).
uint64_t timeval_to_ms(const struct timeval &time_val);

// The C library's strftime in the current locale. The usual formats give far less
// than 64 bytes; a longer result gets a larger buffer instead of being cut, and an
// empty result is the empty string.
std::string format_calendar(const char *format, const struct tm &date);
// A local calendar date as "%a %b %d, %Y" (translated), without leading zeros:
// "Sun Jul 5, 2026".
std::string format_local_date(const struct tm &date);
// A range of local dates: "Sat Jul 4 - 5, 2026" for two consecutive days of one
// month, "Sat Jul 4 - Mon Jul 6, 2026" within one year, both dates in full across years.
std::string format_local_datespan(const struct tm &from_date, const struct tm &to_date);
// True when the locale writes times on a 24-hour clock (it has no AM/PM designation).
bool is_twentyfour_hr_time_system();
