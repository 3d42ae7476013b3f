// Date-time values as the chart keeps them: days since 1899-12-30 00:00 in the integer part,
// the fraction of the day after the point, local time.
#pragma once

#include <ctime>

namespace orrery {

inline constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as a date-time value

// A file time (seconds since the Unix epoch, UTC) as a local date-time, with the seconds
// rounded down to an even number (the 2-second resolution the chart's dates carry).
// Times the C library cannot convert are taken as UTC.
double FileTimeToDateTime(std::time_t utcSeconds);

// The inverse of FileTimeToDateTime for the values it gives: a file time that converts back to
// exactly `dateTime`. What the conversion dropped (odd seconds) stays dropped. Exact for dates
// within a few thousand years of today; beyond that the nearest second the double can tell.
std::time_t DateTimeToFileTime(double dateTime);

// FileTimeToDateTime for many files at once: the local offset is looked up once per hour of
// file times rather than once per file (an hour whose two ends differ in offset is never
// cached, so changes of daylight saving time come out exact). Keeps no state beyond itself:
// make one per scan, so a changed time zone is seen by the next one.
class TLocalClock {
 public:
  double DateTimeOf(std::time_t utcSeconds);

 private:
  struct TSlot {
    long long hour = -1;  // UTC hour this slot holds, -1 none
    long long offset = 0;
  };
  TSlot slots_[64];
};

// The current local date and time as a date-time value.
double NowDateTime();

}  // namespace orrery
