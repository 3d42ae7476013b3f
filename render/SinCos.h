// sin and cos in double precision from arithmetic alone: no library call and no table. A big
// frame's walk streams tens of megabytes through the caches, and the library's tables fell out
// of them between calls, which made each call cost several times its arithmetic.
#pragma once

#include <math.h>  // sincos

#include <cmath>
#include <cstdint>

namespace orrery {

// Within two units in the last place of the true sin x and cos x for |x| < 1e6 (the library's
// sincos beyond, and for infinities and NaN).
inline void FastSinCos(double x, double& sine, double& cosine) {
  if (!(std::fabs(x) < 1e6)) {
    ::sincos(x, &sine, &cosine);
    return;
  }
  // k, the multiple of pi/2 nearest x (rounded by adding and taking away 1.5 * 2^52), and
  // r = x - k pi/2 with pi/2 in three parts, the first two of 33 bits: for |k| < 2^20 their
  // products with k are exact, and so is x - k * kPart1, which leaves r good to its last bit.
  // (No std::fma: without the instruction it is a slow library call.)
  constexpr double kRound = 6755399441055744.0;
  constexpr double kTwoOverPi = 0.6366197723675814;
  constexpr double kPart1 = 1.5707963267341256;
  constexpr double kPart2 = 6.077100506303966e-11;
  constexpr double kPart3 = 2.0222662487959506e-21;
  const double k = (x * kTwoOverPi + kRound) - kRound;
  const double a = x - k * kPart1;
  const double b = k * kPart2;
  // r + rTail = a - b - k * kPart3, the rounding of a - b kept in the tail: exactly when
  // |a| >= |b|, and otherwise both are under 1e-4, where what is lost lies far below r's last
  // place. |r| <= pi/4 and a bit.
  const double t = a - b;
  const double tail = ((a - t) - b) - k * kPart3;
  const double r = t + tail;
  const double rTail = (t - r) + tail;
  const double r2 = r * r;
  // Taylor series to r^17 and r^16: for |r| < 0.8 the first terms left out stay under 1e-17.
  constexpr double kSin[] = {
      1.0 / 355687428096000, -1.0 / 1307674368000, 1.0 / 6227020800, -1.0 / 39916800,
      1.0 / 362880,          -1.0 / 5040,          1.0 / 120,        -1.0 / 6};
  constexpr double kCos[] = {
      1.0 / 20922789888000, -1.0 / 87178291200, 1.0 / 479001600, -1.0 / 3628800,
      1.0 / 40320,          -1.0 / 720,         1.0 / 24,        -0.5};
  double s = 0, c = 0;
  for (const double coefficient : kSin) s = s * r2 + coefficient;
  for (const double coefficient : kCos) c = c * r2 + coefficient;
  // sin(r + e) = sin r + e cos r and cos(r + e) = cos r - e sin r to within e^2.
  s = r + (r * r2 * s + rTail * (1 - 0.5 * r2));
  c = 1 + (r2 * c - rTail * r);
  switch (static_cast<std::int64_t>(k) & 3) {
    case 0:
      sine = s, cosine = c;
      break;
    case 1:
      sine = c, cosine = -s;
      break;
    case 2:
      sine = -s, cosine = -c;
      break;
    default:
      sine = -c, cosine = s;
      break;
  }
}

}  // namespace orrery
