#include "render/G32_Interface.h"

#include <math.h>  // sincos, sincosl

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "render/Flatten.h"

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
  constexpr long double lim = 0x1p62L;
  if (!(v > -lim && v < lim)) return v > 0 ? std::int64_t{1} << 62 : -(std::int64_t{1} << 62);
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
class ArcTrig {
 public:
  void At(double angle, double& c, double& s) {
    for (std::size_t i = 0; i < used_; ++i) {
      if (entries_[i].angle == angle) {
        c = entries_[i].c;
        s = entries_[i].s;
        return;
      }
    }
    ::sincos(angle, &s, &c);
    entries_[next_] = Entry{angle, c, s};
    next_ = (next_ + 1) % entries_.size();
    used_ = std::min(used_ + 1, entries_.size());
  }

  double ControlFactor(double sweep) {
    if (!haveK_ || sweep != kSweep_) {
      kSweep_ = sweep;
      k_ = ArcControlFactor(sweep);
      haveK_ = true;
    }
    return k_;
  }

 private:
  struct Entry {
    double angle, c, s;
  };
  std::array<Entry, 8> entries_{};
  std::size_t used_ = 0;
  std::size_t next_ = 0;
  bool haveK_ = false;
  double kSweep_ = 0;
  double k_ = 0;
};

ArcTrig& TrigCache() {
  thread_local ArcTrig trig;
  return trig;
}

// The points of an arc piece are defined by extended-precision sines, cosines and products,
// rounded to whole 16.16 units, and the x87 functions behind them cost most of a chart
// frame's path building. Double precision gives the same integers unless the exact offset
// lies very near a half: the double offset r * (u + k * w), with |u|, |w| <= 1, |k| < 0.56
// and |r| < 2^31, is within |r| * 2^-50 of the exact one when sin and cos are within one ulp
// (each term, product and sum adds at most 2^-53 relative), and the extended one within
// |r| * 2^-60. So a double offset farther than kHalfMargin * |r| from the nearest half rounds
// to the same integer as the extended one; the margin leaves a factor 16 for library error.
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
bool AppendArcPieceDouble(ArcTrig& trig, const TFixedPoint& c, TFixed rx, TFixed ry, double a,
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
void AppendArcPiece(ArcTrig& trig, const TFixedPoint& c, TFixed rx, TFixed ry, double a, double b,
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

void AppendArcWith(ArcTrig& trig, const TFixedPoint& centre, TFixed radiusX, TFixed radiusY,
                   double startAngle, double endAngle, TArrayOfFixedPoint& path) {
  const double a = startAngle;
  const double b = endAngle;
  const double s = b - a;
  // Non-finite angles and sweeps beyond MaxArcSweep would otherwise split without end.
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(s) || std::fabs(s) > MaxArcSweep)
    return;
  const std::int64_t radiusSum = std::int64_t{radiusX} + radiusY;
  const long double abss = std::fabs(static_cast<long double>(s));
  if (abss * static_cast<long double>(radiusSum) < ArcThreshold) return;

  const auto part = [&](double from, double to) {
    AppendArcWith(trig, centre, radiusX, radiusY, from, to, path);
  };
  if (abss <= ArcSweepQuarter) {
    AppendArcPiece(trig, centre, radiusX, radiusY, a, b, s, path);
  } else if (abss <= ArcSweepHalf) {
    const double m = a + s / 2;
    part(a, m);
    part(m, b);
  } else if (abss <= ArcSweepThreeQuarters) {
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
  return static_cast<double>(ArcControlScale * (1 - cosine) / sine);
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
struct PathScratch {
  TArrayOfFixedPoint inner, outer, path, polygon, scaled;
};

PathScratch& Scratch() {
  thread_local PathScratch scratch;
  return scratch;
}

void BuildRingSegmentPathWith(const TFixedPoint& centre, TFixed innerRadiusX, TFixed innerRadiusY,
                              TFixed outerRadiusX, TFixed outerRadiusY, double startAngle,
                              double endAngle, TArrayOfFixedPoint& inner, TArrayOfFixedPoint& outer,
                              TArrayOfFixedPoint& path) {
  ArcTrig& trig = TrigCache();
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
  PathScratch& scratch = Scratch();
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
      scaled[i] = {FixedFromDouble(chartPath[i].X * pixelRatio / FixedOne),
                   FixedFromDouble(chartPath[i].Y * pixelRatio / FixedOne)};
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
  PathScratch& scratch = Scratch();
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
