#include "render/G32_Interface.h"

#include <math.h>  // sincos, sincosl

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include "render/Flatten.h"
#include "render/SinCos.h"

namespace orrery {

namespace {

class TQtRasteriser final : public TRasteriser {
 public:
  void PolygonTS(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color,
                 TPolyFillMode fillMode) override {
    orrery::PolygonTS(bitmap, points, color, fillMode);
  }
  void PolygonXS(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color,
                 TPolyFillMode fillMode) override {
    orrery::PolygonXS(bitmap, points, color, fillMode);
  }
  void PolylineTS(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color,
                  bool closed) override {
    orrery::PolylineTS(bitmap, points, color, closed);
  }
  void PolylineAS(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color,
                  bool closed) override {
    orrery::PolylineAS(bitmap, points, color, closed);
  }
  void PolylineXS(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color,
                  bool closed) override {
    orrery::PolylineXS(bitmap, points, color, closed);
  }
};

// Nearest integer, halves to even (the default rounding mode). The arc code only passes
// offsets within a few times 2^31, but the clamp keeps the conversion defined whatever comes.
std::int64_t RoundHalfEven(long double v) {
  constexpr long double kLimit = 0x1p62L;
  if (!(v > -kLimit && v < kLimit)) return v > 0 ? std::int64_t{1} << 62 : -(std::int64_t{1} << 62);
  return std::llrint(v);
}

// One point of an arc piece: the offsets are rounded, then added to the centre's X and
// subtracted from its Y (screen y grows downward).
TFixedPoint ArcPoint(const TFixedPoint& c, TFixed rx, TFixed ry, long double fx, long double fy) {
  return TFixedPoint{SaturateFixed(c.X + RoundHalfEven(rx * fx)),
                     SaturateFixed(c.Y - RoundHalfEven(ry * fy))};
}

// Sines, cosines and control factors of the angles and sweeps arcs visit. Neighbouring
// pieces share an end angle, the two arcs of a ring segment share all of them, and a chart's
// neighbouring segments share their common edge. One cache per thread (TrigCache()), like
// the flattening buffer. Results are exactly those of fresh calls.
class TArcTrig {
 public:
  void At(double angle, double& c, double& s) {
    for (std::size_t i = 0; i < used_; ++i) {
      if (entries_[i].angle == angle) {
        c = entries_[i].c;
        s = entries_[i].s;
        return;
      }
    }
    FastSinCos(angle, s, c);
    entries_[next_] = TEntry{angle, c, s};
    next_ = (next_ + 1) % entries_.size();
    used_ = std::min(used_ + 1, entries_.size());
  }

  double ControlFactor(double sweep) {
    if (!haveK_ || sweep != sweep_) {
      sweep_ = sweep;
      k_ = ArcControlFactor(sweep);
      haveK_ = true;
    }
    return k_;
  }

 private:
  struct TEntry {
    double angle, c, s;
  };
  std::array<TEntry, 8> entries_{};
  std::size_t used_ = 0;
  std::size_t next_ = 0;
  bool haveK_ = false;
  double sweep_ = 0;
  double k_ = 0;
};

TArcTrig& TrigCache() {
  thread_local TArcTrig trig;
  return trig;
}

// The points of an arc piece are defined by extended-precision sines, cosines and products,
// rounded to whole 16.16 units, and the x87 functions behind them cost most of a chart
// frame's path building. Double precision gives the same integers unless the exact offset
// lies very near a half: the double offset r * (u + k * w), with |u|, |w| <= 1, |k| < 0.56
// and |r| < 2^31, is within |r| * 2^-50 of the exact one when sin and cos are within two units
// in the last place, as FastSinCos's are (2 * 2^-52 for u, 0.56 of that for k * w, and at most
// 2^-53 relative for each product and the sum: 2.7 * 2^-52 for u + k * w, and a last 2^-53
// for the product with r), and the extended one within |r| * 2^-60. So a double offset
// farther than kHalfMargin * |r| from the nearest half rounds to the same integer as the
// extended one, with a factor of 16 to spare.
// Closer offsets (a few in ten million) take the extended form. Checked against the
// extended form on a large seeded table of angles, sweeps and radii in the shape tests.
constexpr double kHalfMargin = 0x1p-46;

// r * f rounded as RoundHalfEven would round its extended form, or false when too near a half.
bool RoundOffset(TFixed r, double f, std::int64_t& out) {
  const double v = static_cast<double>(r) * f;
  const double frac = v - std::floor(v);
  if (std::fabs(frac - 0.5) <= kHalfMargin * std::fabs(static_cast<double>(r))) return false;
  out = std::llrint(v);  // |v| < 2^33: far inside RoundHalfEven's unclamped range
  return true;
}

// One piece from a to b in double precision; false (and nothing appended) when one of its
// coordinates could round otherwise than in extended precision.
bool AppendArcPieceDouble(TArcTrig& trig, const TFixedPoint& c, TFixed rx, TFixed ry, double a,
                          double b, double k, TArrayOfFixedPoint& path) {
  double ca, sa, cb, sb;
  trig.At(a, ca, sa);
  trig.At(b, cb, sb);
  const double f[8] = {ca, sa, ca - k * sa, sa + k * ca, cb + k * sb, sb - k * cb, cb, sb};
  std::int64_t v[8];
  for (int i = 0; i < 8; i += 2)
    if (!RoundOffset(rx, f[i], v[i]) || !RoundOffset(ry, f[i + 1], v[i + 1])) return false;
  const auto point = [&](int i) {
    return TFixedPoint{SaturateFixed(c.X + v[i]), SaturateFixed(c.Y - v[i + 1])};
  };
  if (path.empty()) path.push_back(point(0));
  path.push_back(point(2));
  path.push_back(point(4));
  path.push_back(point(6));
  return true;
}

// One piece of at most a quarter turn from a to b.
void AppendArcPiece(TArcTrig& trig, const TFixedPoint& c, TFixed rx, TFixed ry, double a, double b,
                    double s, TArrayOfFixedPoint& path) {
  const double kd = trig.ControlFactor(s);
  if (AppendArcPieceDouble(trig, c, rx, ry, a, b, kd, path)) return;
  const long double k = kd;
  long double ca, sa, cb, sb;
  ::sincosl(static_cast<long double>(a), &sa, &ca);
  ::sincosl(static_cast<long double>(b), &sb, &cb);
  if (path.empty()) path.push_back(ArcPoint(c, rx, ry, ca, sa));
  path.push_back(ArcPoint(c, rx, ry, ca - k * sa, sa + k * ca));
  path.push_back(ArcPoint(c, rx, ry, cb + k * sb, sb - k * cb));
  path.push_back(ArcPoint(c, rx, ry, cb, sb));
}

void AppendArcWith(TArcTrig& trig, const TFixedPoint& centre, TFixed radiusX, TFixed radiusY,
                   double startAngle, double endAngle, TArrayOfFixedPoint& path) {
  const double a = startAngle;
  const double b = endAngle;
  const double s = b - a;
  // Non-finite angles and sweeps beyond kMaxArcSweep would otherwise split without end.
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(s) || std::fabs(s) > kMaxArcSweep)
    return;
  const std::int64_t radiusSum = std::int64_t{radiusX} + radiusY;
  const long double abss = std::fabs(static_cast<long double>(s));
  if (abss * static_cast<long double>(radiusSum) < ArcThreshold) return;

  const auto part = [&](double from, double to) {
    AppendArcWith(trig, centre, radiusX, radiusY, from, to, path);
  };
  if (abss <= kArcSweepQuarter) {
    AppendArcPiece(trig, centre, radiusX, radiusY, a, b, s, path);
  } else if (abss <= kArcSweepHalf) {
    const double m = a + s / 2;
    part(a, m);
    part(m, b);
  } else if (abss <= kArcSweepThreeQuarters) {
    const double q = s / 3;
    part(a, a + q);
    part(a + q, a + 2 * q);
    part(a + 2 * q, b);
  } else {
    const double q = s / 4;
    part(a, a + q);
    part(a + q, a + 2 * q);
    part(a + 2 * q, a + 3 * q);
    part(a + 3 * q, b);
  }
}

void AppendReversed(const TArrayOfFixedPoint& from, TArrayOfFixedPoint& to) {
  to.insert(to.end(), from.rbegin(), from.rend());
}

}  // namespace

TRasteriser& DefaultRasteriser() {
  static TQtRasteriser rasteriser;
  return rasteriser;
}

double ArcControlFactor(double sweep) {
  const long double half = static_cast<long double>(sweep) / 2;
  if (half == 0) return 0;
  long double sine = 0, cosine = 0;
  ::sincosl(half, &sine, &cosine);  // one call, the same values as cosl and sinl
  return static_cast<double>(kArcControlScale * (1 - cosine) / sine);
}

void AppendArc(const TFixedPoint& centre, TFixed radiusX, TFixed radiusY, double startAngle,
               double endAngle, TArrayOfFixedPoint& path) {
  AppendArcWith(TrigCache(), centre, radiusX, radiusY, startAngle, endAngle, path);
}

void DispatchStyle(TRasteriser& rasteriser, TBitmap32& bitmap, const TArrayOfFixedPoint& points,
                   TColor32 color, std::int32_t style, bool closed, TPolyFillMode fillMode) {
  const bool antialias = (style & StyleAntialias) != 0;
  const bool subpixel = (style & StyleSubpixel) != 0;
  const bool fill = (style & StyleFill) != 0;
  const bool outline = (style & StyleOutline) != 0;
  if (antialias && subpixel) {
    if (!fill) {
      rasteriser.PolylineXS(bitmap, points, color, closed);
    } else if (outline) {
      // The fast fill leaves ragged edges; the sub-pixel outline smooths them, so it is
      // always closed.
      rasteriser.PolygonTS(bitmap, points, color, fillMode);
      rasteriser.PolylineXS(bitmap, points, color, true);
    } else {
      rasteriser.PolygonXS(bitmap, points, color, fillMode);
    }
  } else if (antialias) {
    if (fill)
      rasteriser.PolygonXS(bitmap, points, color, fillMode);
    else
      rasteriser.PolylineAS(bitmap, points, color, closed);
  } else if (fill) {
    rasteriser.PolygonTS(bitmap, points, color, fillMode);
  } else {
    rasteriser.PolylineTS(bitmap, points, color, closed);
  }
}

TBitmap32Ex::TBitmap32Ex(TRasteriser& rasteriser)
    : Font{"Tahoma", 24, 0xFF000000, true}, rasteriser_(&rasteriser) {}

TBitmap32Ex::TBitmap32Ex(int width, int height, TRasteriser& rasteriser)
    : TBitmap32(width, height), Font{"Tahoma", 24, 0xFF000000, true}, rasteriser_(&rasteriser) {}

TArrayOfFixedPoint EllipsePath(const TFixedRect& bounds) {
  const std::int64_t l = bounds.Left;
  const std::int64_t t = bounds.Top;
  const std::int64_t r = bounds.Right;
  const std::int64_t b = bounds.Bottom;
  const std::int64_t cx = (l + r) / 2;
  const std::int64_t cy = (t + b) / 2;
  // |r - l| < 2^32, so the truncated offsets stay far inside 64 bits.
  const auto ox =
      static_cast<std::int64_t>(std::trunc(static_cast<long double>(r - l) * EllipseFactor));
  const auto oy =
      static_cast<std::int64_t>(std::trunc(static_cast<long double>(b - t) * EllipseFactor));
  const auto P = [](std::int64_t x, std::int64_t y) {
    return TFixedPoint{SaturateFixed(x), SaturateFixed(y)};
  };
  return {P(l, cy),      P(l, cy - oy), P(cx - ox, t), P(cx, t),      P(cx + ox, t),
          P(r, cy - oy), P(r, cy),      P(r, cy + oy), P(cx + ox, b), P(cx, b),
          P(cx - ox, b), P(l, cy + oy), P(l, cy)};
}

void BuildPiePath(const TFixedPoint& centre, TFixed radiusX, TFixed radiusY, double startAngle,
                  double endAngle, TArrayOfFixedPoint& path) {
  path.clear();
  AppendArc(centre, radiusX, radiusY, startAngle, endAngle, path);
  if (path.empty()) return;
  const TFixedPoint last = path.back();
  path.push_back(last);
  path.push_back(centre);
  path.push_back(centre);
}

TArrayOfFixedPoint PiePath(const TFixedPoint& centre, TFixed radiusX, TFixed radiusY,
                           double startAngle, double endAngle) {
  TArrayOfFixedPoint path;
  path.reserve(16);
  BuildPiePath(centre, radiusX, radiusY, startAngle, endAngle, path);
  return path;
}

namespace {

// The shape paths of a frame are built into buffers that live as long as their thread, as
// the flattening buffer does: a frame draws tens of thousands of segments, and fresh arrays
// for each cost more than building their points.
struct TPathScratch {
  TArrayOfFixedPoint inner, outer, path, polygon, scaled;
};

TPathScratch& Scratch() {
  thread_local TPathScratch scratch;
  return scratch;
}

void BuildRingSegmentPathWith(const TFixedPoint& centre, TFixed innerRadiusX, TFixed innerRadiusY,
                              TFixed outerRadiusX, TFixed outerRadiusY, double startAngle,
                              double endAngle, TArrayOfFixedPoint& inner, TArrayOfFixedPoint& outer,
                              TArrayOfFixedPoint& path) {
  TArcTrig& trig = TrigCache();
  inner.clear();
  outer.clear();
  path.clear();
  AppendArcWith(trig, centre, innerRadiusX, innerRadiusY, startAngle, endAngle, inner);
  AppendArcWith(trig, centre, outerRadiusX, outerRadiusY, startAngle, endAngle, outer);
  if (inner.empty() && outer.empty()) return;

  if (!inner.empty() && !outer.empty()) {
    path.insert(path.end(), inner.begin(), inner.end());
    path.push_back(inner.back());
    path.push_back(outer.back());
    AppendReversed(outer, path);
    path.push_back(outer.front());
    path.push_back(inner.front());
    path.push_back(inner.front());
  } else if (inner.empty()) {
    // Outer arc back to its start, then a straight run to the centre: the outer pie.
    AppendReversed(outer, path);
    path.push_back(outer.front());
    path.push_back(centre);
    path.push_back(centre);
  } else {
    // Only when the outer radii sum to less than the inner ones: mirror the case above and
    // draw the pie of the inner radii.
    path.insert(path.end(), inner.begin(), inner.end());
    const TFixedPoint last = path.back();
    path.push_back(last);
    path.push_back(centre);
    path.push_back(centre);
  }
}

}  // namespace

void BuildRingSegmentPath(const TFixedPoint& centre, TFixed innerRadiusX, TFixed innerRadiusY,
                          TFixed outerRadiusX, TFixed outerRadiusY, double startAngle,
                          double endAngle, TArrayOfFixedPoint& path) {
  TPathScratch& scratch = Scratch();
  BuildRingSegmentPathWith(centre, innerRadiusX, innerRadiusY, outerRadiusX, outerRadiusY,
                           startAngle, endAngle, scratch.inner, scratch.outer, path);
}

TArrayOfFixedPoint RingSegmentPath(const TFixedPoint& centre, TFixed innerRadiusX,
                                   TFixed innerRadiusY, TFixed outerRadiusX, TFixed outerRadiusY,
                                   double startAngle, double endAngle) {
  TArrayOfFixedPoint inner, outer, path;
  BuildRingSegmentPathWith(centre, innerRadiusX, innerRadiusY, outerRadiusX, outerRadiusY,
                           startAngle, endAngle, inner, outer, path);
  return path;
}

bool BezierPolygon(const TArrayOfFixedPoint& chartPath, int width, int height,
                   TArrayOfFixedPoint& polygon, double pixelRatio) {
  const std::size_t n = chartPath.size();
  if (n < 4 || (n - 1) % 3 != 0) return false;
  // An empty bitmap's clip would be all zeros, which means "no culling" to the flattener.
  if (width <= 0 || height <= 0) return false;
  const TArrayOfFixedPoint* path = &chartPath;
  TFixed tolerance = FixedFromInt(FlattenTolerance);
  if (pixelRatio != 1.0 && std::isfinite(pixelRatio) && pixelRatio > 0) {
    // A Bezier curve scaled is the curve of its scaled control points; the tolerance scales
    // with it, so the device picture keeps the chart's facets, only sharper.
    TArrayOfFixedPoint& scaled = Scratch().scaled;
    scaled.resize(n);
    for (std::size_t i = 0; i < n; ++i)
      scaled[i] = {FixedFromDouble(chartPath[i].X * pixelRatio / kFixedOne),
                   FixedFromDouble(chartPath[i].Y * pixelRatio / kFixedOne)};
    path = &scaled;
    tolerance = FixedFromDouble(FlattenTolerance * pixelRatio);
  }
  const TFixedRect clip{0, 0, FixedFromInt(width), FixedFromInt(height)};
  if (PathOutside(*path, clip)) return false;
  FlattenBezier(*path, tolerance, clip);
  const int count = FlattenCount;
  if (count < 1) return false;
  const TArrayOfFixedPoint& flat = FlattenBuffer;
  const int m = (count - 1) / 3 + 1;
  polygon.resize(static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i)
    polygon[static_cast<std::size_t>(i)] = flat[static_cast<std::size_t>(3 * i)];
  return true;
}

namespace {

// Sweeps up to this (radians) are one arc piece each and nearly straight; wider ones are
// never slivers.
constexpr double kMissSweepLimit = 0.1;
// How far (pixels) a flattened vertex may stray from the hull of the exact control points:
// half a unit for rounding each control point, up to 2.5 more where they are scaled to device
// pixels, and at most 1.5 units for each of the flattening's up to 32 levels of halving, so
// under 53 units of 1/65536; this is 64.
constexpr double kMissMargin = 1.0 / 1024;
// Coordinates past this (pixels) might have saturated at the 16.16 edge, and ratios past
// this scale the chart's rounding past the margin.
constexpr double kMissCoordinateLimit = 30000;
constexpr double kMissRatioLimit = 4;

// One side of the region: offsets d from the centre (pixels, y up) with
// a * d.x + b * d.y + c >= 0.
struct THalfPlane {
  double a, b, c;
};

}  // namespace

bool RingSegmentMissesCentres(const TFixedPoint& centre, TFixed innerRadius, TFixed outerRadius,
                              double startAngle, double endAngle, int width, int height,
                              double pixelRatio) {
  const double s = endAngle - startAngle;
  if (!(s > 0 && s <= kMissSweepLimit) || !std::isfinite(startAngle)) return false;
  if (innerRadius < 0 || outerRadius < 0 || width <= 0 || height <= 0) return false;
  // Below 1, chart coordinates could saturate where the device ones do not.
  const double ratio = std::isfinite(pixelRatio) && pixelRatio > 0 ? pixelRatio : 1.0;
  if (ratio < 1 || ratio > kMissRatioLimit) return false;
  const double scale = ratio / kFixedOne;
  const double cx = centre.X * scale, cy = centre.Y * scale;
  const TFixed rMin = std::min(innerRadius, outerRadius);
  const double hi = std::max(innerRadius, outerRadius) * scale * (1 + s * s);
  if (std::fabs(cx) + 2 * hi > kMissCoordinateLimit ||
      std::fabs(cy) + 2 * hi > kMissCoordinateLimit)
    return false;
  double u1x, u1y, u2x, u2y;
  FastSinCos(startAngle, u1y, u1x);
  FastSinCos(endAngle, u2y, u2x);
  // Every control point of either arc lies between the rays at the two angles (a piece's
  // inner controls sit on its end tangents, at a third of the sweep or less), at its arc's
  // radius or at most sqrt(1 + k^2) < 1 + s^2 times it. With n = u1 + u2 along the bisector
  // (|n| = 2 cos(s/2)), a point at radius r in the wedge has n.d >= r (1 + cos s), which is
  // r |n| cos(s/2), and n.d <= r |n| <= 2r. Those four sides hold the control points and so
  // their hull, in which every flattened vertex lies up to the margin. An arc under
  // ArcThreshold is left out of the path, which then closes through the centre: the inner
  // side is dropped whenever that may be so.
  const bool throughCentre = s * 2.0 * rMin < 2.0 * ArcThreshold;
  const double nx = u1x + u2x, ny = u1y + u2y;
  const double lo = throughCentre ? 0.0 : rMin * scale * (1 + u1x * u2x + u1y * u2y);
  const double m = kMissMargin;
  const THalfPlane sides[4] = {
      {-u1y, u1x, m},              // counter-clockwise of the ray at startAngle
      {u2y, -u2x, m},              // clockwise of the ray at endAngle
      {nx, ny, 2 * m - lo},        // beyond the inner chord
      {-nx, -ny, 2 * hi + 2 * m},  // short of the outer tangent
  };
  // The region's corners, where its sides meet the rays, bound the rows and columns to look
  // at; its sides stand nearly square to each other, so moving each out by the margin moves
  // the corners by less than twice that.
  const double cosSweep = u1x * u2x + u1y * u2y;
  const double rIn = throughCentre ? 0.0 : rMin * scale;
  const double rOut = 2 * hi / (1 + cosSweep);
  const double xs[4] = {rIn * u1x, rIn * u2x, rOut * u1x, rOut * u2x};
  const double ys[4] = {rIn * u1y, rIn * u2y, rOut * u1y, rOut * u2y};
  const auto [xMin, xMax] = std::minmax_element(std::begin(xs), std::end(xs));
  const auto [yMin, yMax] = std::minmax_element(std::begin(ys), std::end(ys));
  // Pixel centres sit at k + 0.5; screen x = cx + d.x, screen y = cy - d.y.
  const auto firstCentre = [](double v, int limit) {
    return static_cast<int>(std::clamp(std::ceil(v - 0.5), 0.0, static_cast<double>(limit)));
  };
  const auto endCentre = [](double v, int limit) {
    return static_cast<int>(std::clamp(std::floor(v - 0.5) + 1, 0.0, static_cast<double>(limit)));
  };
  const int colFirst = firstCentre(cx + *xMin - 2 * m, width);
  const int colEnd = endCentre(cx + *xMax + 2 * m, width);
  const int rowFirst = firstCentre(cy - *yMax - 2 * m, height);
  const int rowEnd = endCentre(cy - *yMin + 2 * m, height);
  if (colFirst >= colEnd || rowFirst >= rowEnd) return true;
  // One line of centres at a time along the shorter side. On line k the fixed coordinate
  // (d.y by rows, d.x by columns) is g0 + k * gStep, and each side bounds the screen
  // coordinate along the line linearly in k; a centre lies between the bounds when an integer
  // does, the bounds being taken half a pixel back.
  const bool byRows = rowEnd - rowFirst <= colEnd - colFirst;
  const int first = byRows ? rowFirst : colFirst;
  int kEnd = (byRows ? rowEnd : colEnd) - first;
  int kFirst = 0;
  const double g0 = byRows ? cy - (first + 0.5) : (first + 0.5) - cx;
  const double gStep = byRows ? -1.0 : 1.0;
  const double base = (byRows ? cx : cy) - 0.5;  // screen = base + 0.5 + sign * free
  const double sign = byRows ? 1.0 : -1.0;
  struct TLine {
    double at0, step;
  };
  TLine lows[4], highs[4];
  int lowCount = 0, highCount = 0;
  for (const THalfPlane& h : sides) {
    const double along = byRows ? h.a : h.b;
    const double other = byRows ? h.b : h.a;
    const double rest0 = other * g0 + h.c, restStep = other * gStep;
    if (along == 0) {
      // The side holds on the lines where rest0 + k restStep >= 0, whatever the free value.
      if (restStep == 0) {
        if (rest0 < 0) return true;
      } else if (restStep > 0) {
        kFirst = std::max(kFirst, static_cast<int>(std::clamp(std::floor(-rest0 / restStep), 0.0,
                                                              static_cast<double>(kEnd))));
      } else {
        kEnd = std::min(kEnd, static_cast<int>(std::clamp(std::floor(-rest0 / restStep) + 1, 0.0,
                                                          static_cast<double>(kEnd))));
      }
      continue;
    }
    const TLine bound{base - sign * rest0 / along, -sign * restStep / along};
    if (sign * along > 0)
      lows[lowCount++] = bound;
    else
      highs[highCount++] = bound;
  }
  const double limit = (byRows ? width : height) - 1;
  for (int k = kFirst; k < kEnd; ++k) {
    double low = 0, high = limit;
    for (int i = 0; i < lowCount; ++i) low = std::max(low, lows[i].at0 + k * lows[i].step);
    for (int i = 0; i < highCount; ++i) high = std::min(high, highs[i].at0 + k * highs[i].step);
    if (!(low <= high)) continue;
    int n = static_cast<int>(low);  // 0 <= low <= limit: truncation is floor
    if (n < low) ++n;
    if (n <= high) return false;
  }
  return true;
}

void TBitmap32Ex::Ellipse(const TFixedRect& bounds, TColor32 color, std::int32_t style) {
  DrawBezierPath(EllipsePath(bounds), color, style, true, TPolyFillMode::pfAlternate);
}

void TBitmap32Ex::Pie(const TFixedPoint& centre, TFixed radius, double startAngle, double endAngle,
                      TColor32 color, std::int32_t style) {
  Pie(centre, radius, radius, startAngle, endAngle, color, style);
}

void TBitmap32Ex::Pie(const TFixedPoint& centre, TFixed radiusX, TFixed radiusY, double startAngle,
                      double endAngle, TColor32 color, std::int32_t style) {
  DrawBezierPath(PiePath(centre, radiusX, radiusY, startAngle, endAngle), color, style, true,
                 TPolyFillMode::pfAlternate);
}

void TBitmap32Ex::RingSegment(const TFixedPoint& centre, TFixed innerRadius, TFixed outerRadius,
                              double startAngle, double endAngle, TColor32 color,
                              std::int32_t style) {
  RingSegment(centre, innerRadius, innerRadius, outerRadius, outerRadius, startAngle, endAngle,
              color, style);
}

void TBitmap32Ex::RingSegment(const TFixedPoint& centre, TFixed innerRadiusX, TFixed innerRadiusY,
                              TFixed outerRadiusX, TFixed outerRadiusY, double startAngle,
                              double endAngle, TColor32 color, std::int32_t style) {
  TPathScratch& scratch = Scratch();
  BuildRingSegmentPathWith(centre, innerRadiusX, innerRadiusY, outerRadiusX, outerRadiusY,
                           startAngle, endAngle, scratch.inner, scratch.outer, scratch.path);
  DrawBezierPath(scratch.path, color, style, true, TPolyFillMode::pfAlternate);
}

void TBitmap32Ex::DrawBezierPath(const TArrayOfFixedPoint& path, TColor32 color, std::int32_t style,
                                 bool closed, TPolyFillMode fillMode) {
  TArrayOfFixedPoint& polygon = Scratch().polygon;
  if (BezierPolygon(path, Width(), Height(), polygon, PixelRatio))
    DrawStyled(polygon, color, style, closed, fillMode);
}

void TBitmap32Ex::DrawStyled(const TArrayOfFixedPoint& points, TColor32 color, std::int32_t style,
                             bool closed, TPolyFillMode fillMode) {
  DispatchStyle(*rasteriser_, *this, points, color, style, closed, fillMode);
}

void DrawPie(TBitmap32Ex& bitmap, const TFixedPoint& centre, TFixed radius, double startAngle,
             double endAngle, TColor32 color, std::int32_t style) {
  bitmap.Pie(centre, radius, startAngle, endAngle, color, style);
}

void DrawRingSegment(TBitmap32Ex& bitmap, const TFixedPoint& centre, TFixed innerRadius,
                     TFixed outerRadius, double startAngle, double endAngle, TColor32 color,
                     std::int32_t style) {
  bitmap.RingSegment(centre, innerRadius, outerRadius, startAngle, endAngle, color, style);
}

}  // namespace orrery
