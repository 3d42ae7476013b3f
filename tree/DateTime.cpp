/*
 * Converts between file times in UTC seconds and local date-time values, using the zone offset the
 * C library reports for the moment in question. Going in, a time is pinned, shifted by its offset,
 * rounded down to an even second and split into days and a fraction. Going back, the offset has to
 * be found from the local time, by a guess and a correction. TLocalClock follows the way in with
 * offsets cached by UTC hour.
 */
#include "tree/DateTime.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace orrery {

namespace {

std::int64_t LocalOffsetSeconds(std::time_t t) {
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  // Division truncates towards zero, which is wrong before 1970: -1 / 86400 is 0, but that second
  // belongs to day -1.
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

double DateTimeFromLocalSeconds(std::int64_t local) {
  const std::int64_t even = FloorDiv(local, 2) * 2;
  // For local = -1, even is -2, days is -1 and secondOfDay is 86398, so the value lies just below
  // 25569.
  const std::int64_t days = FloorDiv(even, 86400);
  const std::int64_t secondOfDay = even - days * 86400;
  return kUnixEpochDays + static_cast<double>(days) + static_cast<double>(secondOfDay) / 86400.0;
}

}  // namespace

// File times beyond this many seconds from 1970 (about 35 million years) are pinned to it,
// so no sum below can overflow.
constexpr std::int64_t kTimeLimit = std::int64_t{1} << 50;

std::int64_t Pinned(std::time_t t) {
  const auto v = static_cast<std::int64_t>(t);
  return v > kTimeLimit ? kTimeLimit : (v < -kTimeLimit ? -kTimeLimit : v);
}

double FileTimeToDateTime(std::time_t utcSeconds) {
  utcSeconds = static_cast<std::time_t>(Pinned(utcSeconds));
  return DateTimeFromLocalSeconds(static_cast<std::int64_t>(utcSeconds) +
                                  LocalOffsetSeconds(utcSeconds));
}

std::time_t DateTimeToFileTime(double dateTime) {
  const double sinceEpoch = dateTime - kUnixEpochDays;
  const double days = std::floor(sinceEpoch);
  // Rounding absorbs the inexact fraction of the double. A result of 86400 carries into the next
  // day in the sum below.
  const double secondOfDay = std::round((sinceEpoch - days) * 86400.0);
  const double localSeconds = days * 86400.0 + secondOfDay;
  const double limit = static_cast<double>(kTimeLimit);
  // Clamped before the cast, as converting a double beyond the integer's range is undefined.
  const auto local = static_cast<std::int64_t>(std::clamp(localSeconds, -limit, limit));
  // local = t + offset(t); near a change of offset the first guess can be an hour off, and a
  // second one, from the offset at the first, settles it.
  auto t = static_cast<std::time_t>(local - LocalOffsetSeconds(static_cast<std::time_t>(local)));
  // Say the offset goes from 3600 to 7200 at T, and local is T + 1800. The first guess uses 7200
  // and gives T - 5400, which does not convert back; the second uses 3600 and gives T - 1800,
  // which does. A local time skipped by the change has no exact answer and keeps the first guess.
  if (static_cast<std::int64_t>(t) + LocalOffsetSeconds(t) != local) {
    const auto second = static_cast<std::time_t>(local - LocalOffsetSeconds(t));
    if (static_cast<std::int64_t>(second) + LocalOffsetSeconds(second) == local) t = second;
  }
  return t;
}

double TLocalClock::DateTimeOf(std::time_t utcSeconds) {
  const std::int64_t t = Pinned(utcSeconds);
  const std::int64_t hour = FloorDiv(t, 3600);
  // The mask gives 0 to 63 for negative hours too (-2 gives 62). Hours 64 apart share a slot and
  // replace each other.
  TSlot& slot = slots_[static_cast<std::size_t>(hour & 63)];
  if (slot.hour != hour) {
    const auto start = static_cast<std::time_t>(hour * 3600);
    const std::int64_t offset = LocalOffsetSeconds(start);
    if (offset != LocalOffsetSeconds(static_cast<std::time_t>(hour * 3600 + 3599)))
      return FileTimeToDateTime(utcSeconds);  // the offset changes within this hour
    slot = {hour, offset};
  }
  return DateTimeFromLocalSeconds(t + slot.offset);
}

double NowDateTime() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  // Added back below, so the current time keeps its odd and fractional seconds, unlike file times.
  const double fraction =
      duration<double>(now - system_clock::from_time_t(t)).count();  // sub-second part
  const std::int64_t local = static_cast<std::int64_t>(t) + LocalOffsetSeconds(t);
  return kUnixEpochDays + (static_cast<double>(local) + fraction) / 86400.0;
}

}  // namespace orrery
