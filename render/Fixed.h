// 16.16 fixed-point values for the shape code: a TFixed v stands for v / 65536 pixels.
// Plain C++, no Qt, so the flattening core builds and tests on its own.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace orrery {

using TFixed = std::int32_t;

inline constexpr TFixed kFixedOne = 65536;  // one pixel

struct TFixedPoint {
  TFixed X = 0;
  TFixed Y = 0;
  friend bool operator==(const TFixedPoint&, const TFixedPoint&) = default;
};

// A cubic Bezier path is 3k + 1 points: a start, then (control, control, end) per segment.
using TArrayOfFixedPoint = std::vector<TFixedPoint>;

struct TFixedRect {
  TFixed Left = 0;
  TFixed Top = 0;
  TFixed Right = 0;
  TFixed Bottom = 0;
  friend bool operator==(const TFixedRect&, const TFixedRect&) = default;
};

// Clamps a 64-bit intermediate into the TFixed range. Used wherever 16.16 arithmetic on
// coordinates far off the bitmap could leave 32 bits; in-range values pass unchanged.
constexpr TFixed SaturateFixed(std::int64_t v) {
  constexpr std::int64_t kLow = std::numeric_limits<TFixed>::min();
  constexpr std::int64_t kHigh = std::numeric_limits<TFixed>::max();
  return static_cast<TFixed>(v < kLow ? kLow : (v > kHigh ? kHigh : v));
}

// Whole pixels to 16.16 (n shifted left by 16), saturating beyond +-32767 pixels.
constexpr TFixed FixedFromInt(std::int64_t pixels) {
  constexpr std::int64_t kLimit = std::int64_t{1} << 47;  // keeps the multiply in range
  if (pixels > kLimit) pixels = kLimit;
  if (pixels < -kLimit) pixels = -kLimit;
  return SaturateFixed(pixels * kFixedOne);
}

// Pixel doubles to 16.16, rounded to nearest (halves to even), saturating; NaN gives 0.
inline TFixed FixedFromDouble(double pixels) {
  if (std::isnan(pixels)) return 0;
  const double v = std::nearbyint(pixels * kFixedOne);
  if (v <= static_cast<double>(std::numeric_limits<TFixed>::min()))
    return std::numeric_limits<TFixed>::min();
  if (v >= static_cast<double>(std::numeric_limits<TFixed>::max()))
    return std::numeric_limits<TFixed>::max();
  return static_cast<TFixed>(v);
}

constexpr double FixedToDouble(TFixed v) {
  return static_cast<double>(v) / kFixedOne;
}

constexpr TFixedPoint FixedPoint(TFixed x, TFixed y) {
  return TFixedPoint{x, y};
}

constexpr TFixedRect FixedRect(TFixed left, TFixed top, TFixed right, TFixed bottom) {
  return TFixedRect{left, top, right, bottom};
}

}  // namespace orrery
