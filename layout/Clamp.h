// Narrowing to 32-bit pixel values without undefined behaviour: the chart's points and radii
// are 32-bit, but they are computed from 64-bit sums and from doubles that bad geometry can
// make huge or NaN. Shared by the layout and the animation driver.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace orrery {

// `v` pinned to the 32-bit range.
constexpr std::int32_t Clamp32(std::int64_t v) {
  constexpr std::int64_t kLow = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kHigh = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v < kLow ? kLow : (v > kHigh ? kHigh : v));
}

// `v` truncated toward zero, pinned to the 32-bit range; NaN gives 0.
inline std::int32_t TruncToInt32(double v) {
  constexpr double kLow = std::numeric_limits<std::int32_t>::min();
  constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
  if (std::isnan(v)) return 0;
  if (v <= kLow) return std::numeric_limits<std::int32_t>::min();
  if (v >= kHigh) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

}  // namespace orrery
