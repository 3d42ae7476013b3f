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

// The current local date and time as a date-time value.
double NowDateTime();

}  // namespace orrery
