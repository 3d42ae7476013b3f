#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "render/Flatten.h"
#include "render/G32_Interface.h"
#include "render/SinCos.h"
#include "render_test_support.h"

namespace orrery {
namespace {

using test::RasterCall;
using test::RecordingRasteriser;
using Routines = std::vector<std::string>;

constexpr double kPi = std::numbers::pi;
constexpr TFixed k10px = 10 * kFixedOne;

TEST(Ellipse, SixPixelSquareGivesThirteenPoints) {
  const TArrayOfFixedPoint expected{
      {0, 196608},     {0, 92321},       {92321, 0},       {196608, 0},      {300895, 0},
      {393216, 92321}, {393216, 196608}, {393216, 300895}, {300895, 393216}, {196608, 393216},
      {92321, 393216}, {0, 300895},      {0, 196608}};
  EXPECT_EQ(EllipsePath({0, 0, 393216, 393216}), expected);
}

TEST(Ellipse, HalvesTheCentreTowardZero) {
  // (-3 + 0) div 2 = -1 for the centre; offsets truncate toward zero too.
  const TArrayOfFixedPoint p = EllipsePath({-3, -3, 0, 0});
  EXPECT_EQ(p[0], (TFixedPoint{-3, -1}));
  EXPECT_EQ(p[3], (TFixedPoint{-1, -3}));
}

TEST(AppendArc, QuarterTurnOfTenPixels) {
  EXPECT_DOUBLE_EQ(ArcControlFactor(kPi / 2), 0.5522847498307933);
  EXPECT_LT(ArcControlFactor(-kPi / 2), 0);
  TArrayOfFixedPoint path;
  AppendArc({0, 0}, k10px, k10px, 0, kPi / 2, path);
  EXPECT_EQ(path,
            (TArrayOfFixedPoint{{655360, 0}, {655360, -361945}, {361945, -655360}, {0, -655360}}));
}

TEST(AppendArc, PieceCountsAndThreshold) {
  struct Case {
    const char* what;
    TFixed radius;
    double start, end;
    std::size_t points;
  };
  const Case cases[] = {
      {"exactly a quarter turn is one piece", k10px, 0, kPi / 2, 4},
      {"just above a quarter turn is two", k10px, 0, std::nextafter(kPi / 2, 4.0), 7},
      {"half turn, two pieces", k10px, 1, 1 + kPi, 7},
      {"three quarters, three pieces", k10px, 0, 3 * kPi / 2, 10},
      {"full turn, four pieces", k10px, 0, 2 * kPi, 13},
      {"clockwise half turn", k10px, 0, -kPi, 7},
      {"3 pi: four pieces of 3 pi / 4, each split again", k10px, 0, 3 * kPi, 25},
      {"radii 50 units, sweep 1: exactly the threshold passes", 50, 0, 1, 4},
      {"radii 20, sweep 3: each 1.5 piece fails", 20, 0, 3, 0},
      {"zero sweep", k10px, 2, 2, 0},
      {"zero radius", 0, 0, 1, 0},
      {"negative radii", -k10px, 0, 1, 0},
      {"NaN angle", k10px, std::nan(""), 1, 0},
      {"infinite angle", k10px, 0, std::numeric_limits<double>::infinity(), 0},
      {"sweep beyond the limit", k10px, 0, kMaxArcSweep * 1.01, 0},
      {"huge angles, tiny sweep", k10px, 1e300, 1e300, 0},
  };
  for (const Case& c : cases) {
    TArrayOfFixedPoint path;
    AppendArc({0, 0}, c.radius, c.radius, c.start, c.end, path);
    EXPECT_EQ(path.size(), c.points) << c.what;
  }
}

TEST(AppendArc, ClockwiseSweepRunsBelowTheCentreAndJoinsExistingPath) {
  TArrayOfFixedPoint path;
  AppendArc({0, 0}, k10px, k10px, 0, -kPi, path);
  ASSERT_EQ(path.size(), 7u);
  EXPECT_EQ(path[3], (TFixedPoint{0, 655360}));  // -pi/2 is below on screen
  EXPECT_EQ(path[6], (TFixedPoint{-655360, 0}));
  EXPECT_GT(path[1].Y, 0);  // first control point heads down: negative k

  // A second arc reuses the last point as its start: three points per piece.
  AppendArc({0, 0}, 2 * k10px, 2 * k10px, 0, kPi / 4, path);
  EXPECT_EQ(path.size(), 10u);
  EXPECT_EQ(path.back(), (TFixedPoint{926819, -926819}));  // 20 * cos(pi/4) * 65536
}

TEST(AppendArc, LastPieceEndsExactlyAtTheEndAngle) {
  const TFixedPoint c{100 * kFixedOne, 100 * kFixedOne};
  for (const double end : {0.3, 2.0, 4.0, 6.0, 9.0, -5.0}) {
    TArrayOfFixedPoint arc;
    TArrayOfFixedPoint single;
    AppendArc(c, k10px * 5, k10px * 3, 0.1, end, arc);
    AppendArc(c, k10px * 5, k10px * 3, end, end + 0.5, single);
    ASSERT_FALSE(arc.empty());
    EXPECT_EQ(arc.back(), single.front()) << end;
  }
}

// The arc points as defined: extended-precision sines, cosines and products, each offset
// rounded half to even, for one piece (|b - a| <= pi/2) into an empty path; coordinates
// beyond the 16.16 range saturate.
TArrayOfFixedPoint ExtendedArcPiece(TFixedPoint c, TFixed rx, TFixed ry, double a, double b) {
  const double s = b - a;
  if (std::fabs(static_cast<long double>(s)) * static_cast<long double>(std::int64_t{rx} + ry) <
      ArcThreshold)
    return {};
  const long double k = ArcControlFactor(s);
  const long double ca = cosl(a), sa = sinl(a), cb = cosl(b), sb = sinl(b);
  const auto P = [&](long double fx, long double fy) {
    return TFixedPoint{SaturateFixed(c.X + std::llrint(rx * fx)),
                       SaturateFixed(c.Y - std::llrint(ry * fy))};
  };
  return {P(ca, sa), P(ca - k * sa, sa + k * ca), P(cb + k * sb, sb - k * cb), P(cb, sb)};
}

// Arcs are built in double precision where that provably rounds to the same 16.16 points,
// in extended precision elsewhere: a large seeded table of pieces, plus pieces whose start
// offset lies within a rounding error of a half, where only the extended form decides.
TEST(AppendArc, SamePointsAsTheExtendedPrecisionForm) {
  std::mt19937_64 rng(20261216);
  std::uniform_real_distribution<double> unit(0, 1);
  const auto check = [](TFixedPoint c, TFixed rx, TFixed ry, double a, double b) {
    TArrayOfFixedPoint got;
    AppendArc(c, rx, ry, a, b, got);
    ASSERT_EQ(got, ExtendedArcPiece(c, rx, ry, a, b))
        << "centre " << c.X << "," << c.Y << " radii " << rx << "," << ry << std::hexfloat
        << " angles " << a << " " << b;
  };
  for (int i = 0; i < 200000; ++i) {
    const TFixedPoint c{static_cast<TFixed>(rng() % 200000000) - 100000000,
                        static_cast<TFixed>(rng() % 200000000) - 100000000};
    // Radii from a fraction of a pixel to 30,000 pixels, now and then negative or unequal.
    const auto radius = [&] { return static_cast<TFixed>(std::exp(unit(rng) * std::log(1.9e9))); };
    const TFixed rx = radius();
    const TFixed ry = i % 5 == 0 ? radius() : (i % 11 == 0 ? -rx : rx);
    const double a = (unit(rng) - 0.5) * (i % 3 == 0 ? 1e4 : 20);
    const double b = a + (unit(rng) - 0.5) * std::numbers::pi;
    check(c, rx, ry, a, b);
  }
  for (int i = 0; i < 50000; ++i) {
    const auto r = static_cast<TFixed>(1000 + rng() % 2000000000);
    const double half = std::floor(unit(rng) * r) + 0.5;  // r cos a lands on this half
    const double a = std::acos(half / r);
    check({0, 0}, r, r, a, a + unit(rng));
    check({0, 0}, r, r, -a, -a - unit(rng));
  }
}

TEST(Shapes, PieAndRingSegmentPaths) {
  const TFixedPoint c{50 * kFixedOne, 50 * kFixedOne};
  TArrayOfFixedPoint arc;
  AppendArc(c, k10px, k10px, 0, 1, arc);

  const TArrayOfFixedPoint pie = PiePath(c, k10px, k10px, 0, 1);
  ASSERT_EQ(pie.size(), arc.size() + 3);
  EXPECT_EQ(pie[arc.size()], arc.back());
  EXPECT_EQ(pie[arc.size() + 1], c);
  EXPECT_EQ(pie.back(), c);
  EXPECT_TRUE(PiePath(c, 20, 20, 0, 3).empty());

  TArrayOfFixedPoint outer;
  AppendArc(c, 3 * k10px, 3 * k10px, 0, 1, outer);
  const TArrayOfFixedPoint ring = RingSegmentPath(c, k10px, k10px, 3 * k10px, 3 * k10px, 0, 1);
  const std::size_t ni = arc.size(), no = outer.size();
  ASSERT_EQ(ring.size(), ni + no + 5);
  EXPECT_TRUE(std::equal(arc.begin(), arc.end(), ring.begin()));
  EXPECT_EQ(ring[ni], arc.back());
  EXPECT_EQ(ring[ni + 1], outer.back());
  EXPECT_TRUE(std::equal(outer.rbegin(), outer.rend(), ring.begin() + static_cast<long>(ni + 2)));
  EXPECT_EQ(ring[ni + no + 2], outer.front());
  EXPECT_EQ(ring[ni + no + 3], arc.front());
  EXPECT_EQ(ring[ni + no + 4], arc.front());

  // Inner arc under the threshold: the pie of the outer radii, closed through the centre.
  const TArrayOfFixedPoint outerPie = RingSegmentPath(c, 20, 20, 3 * k10px, 3 * k10px, 0, 1);
  ASSERT_EQ(outerPie.size(), no + 3);
  EXPECT_TRUE(std::equal(outer.rbegin(), outer.rend(), outerPie.begin()));
  EXPECT_EQ(outerPie[no], outer.front());
  EXPECT_EQ(outerPie[no + 1], c);
  EXPECT_EQ(outerPie[no + 2], c);
  // Outer arc empty, inner not: the pie of the inner radii.
  EXPECT_EQ(RingSegmentPath(c, k10px, k10px, 20, 20, 0, 1), pie);
  EXPECT_TRUE(RingSegmentPath(c, 20, 20, 20, 20, 0, 1).empty());
}

// FastSinCos against the extended-precision functions: within two units in the last place
// (the arcs' rounding argument counts on it), from tiny angles to the edge of its range,
// multiples of pi/2 and their neighbours included, where the reduction matters most.
TEST(FastSinCos, WithinTwoUnitsInTheLastPlace) {
  std::mt19937_64 rng(31);
  std::uniform_real_distribution<double> unit(0, 1);
  const auto check = [](double x) {
    double s = 0, c = 0;
    FastSinCos(x, s, c);
    const long double ls = sinl(x), lc = cosl(x);
    const auto ulp = [](long double v) {
      const double d = std::fabs(static_cast<double>(v));
      return std::max(std::nextafter(d, 2.0) - d, std::numeric_limits<double>::denorm_min());
    };
    ASSERT_LE(std::fabs(s - ls), 2 * ulp(ls)) << std::hexfloat << "sin of " << x;
    ASSERT_LE(std::fabs(c - lc), 2 * ulp(lc)) << std::hexfloat << "cos of " << x;
  };
  for (const double scale : {1e-6, 1.0, 8.0, 1e3, 9e5}) {
    for (int i = 0; i < 100000; ++i) check((unit(rng) - 0.5) * 2 * scale);
  }
  for (int k = -2000; k <= 2000; ++k) {
    const double x = k * (std::numbers::pi / 2);
    check(x);
    check(std::nextafter(x, 1e9));
    check(std::nextafter(x, -1e9));
  }
  // Out of range: the library's values.
  double s = 0, c = 0;
  FastSinCos(2e6, s, c);
  EXPECT_EQ(s, std::sin(2e6));
  FastSinCos(std::numeric_limits<double>::quiet_NaN(), s, c);
  EXPECT_TRUE(std::isnan(s) && std::isnan(c));
}

// The sliver test may only answer "misses" for a segment whose polygon, filled without
// anti-aliasing, lights no pixel: checked against the fill itself on a seeded table of thin
// segments and pies about every direction (axis-aligned rays included), near and across the
// bitmap's edges, at several pixel ratios, and with inner radii small enough that the path
// closes through the centre. It must also answer "misses" often on such slivers, or it
// saves nothing.
TEST(Shapes, SliverTestNeverSkipsALitSegment) {
  constexpr int kW = 97, kH = 61;
  std::mt19937_64 rng(1216);
  std::uniform_real_distribution<double> unit(0, 1);
  TBitmap32 bitmap(kW, kH);
  TArrayOfFixedPoint path, polygon;
  int misses = 0, lit = 0;
  constexpr int kCases = 40000;
  for (int i = 0; i < kCases; ++i) {
    const double ratio = std::array{1.0, 1.0, 1.25, 2.0, 3.0}[static_cast<std::size_t>(i % 5)];
    // Centres inside, near and well off the bitmap (chart pixels).
    const TFixedPoint c{FixedFromDouble((unit(rng) * 1.6 - 0.3) * kW / ratio),
                        FixedFromDouble((unit(rng) * 1.6 - 0.3) * kH / ratio)};
    const double outer = 2 + unit(rng) * 80;
    const double inner = i % 7 == 0 ? 0 : (i % 7 == 1 ? unit(rng) * 0.01 : outer * unit(rng));
    const double start =
        i % 9 == 0 ? std::numbers::pi / 2 * static_cast<double>(rng() % 8) : (unit(rng) - 0.3) * 8;
    const double sweep = std::exp(-unit(rng) * 14) * 0.1;  // 0.1 rad down to under 1e-7
    const TFixed ri = FixedFromDouble(inner), ro = FixedFromDouble(outer);
    const bool missed = RingSegmentMissesCentres(c, ri, ro, start, start + sweep, kW, kH, ratio);
    misses += missed;
    bitmap.Clear(0);
    BuildRingSegmentPath(c, ri, ri, ro, ro, start, start + sweep, path);
    bool drew = false;
    if (BezierPolygon(path, kW, kH, polygon, ratio)) {
      const TPixelRows rows = bitmap.Rows();
      FillPolygonRows(rows, polygon, 0xFFFFFFFF, TPolyFillMode::pfAlternate, false, 0, kH);
      const std::uint32_t* const end = rows.Bits + rows.Stride * kH;
      drew = std::any_of(static_cast<const std::uint32_t*>(rows.Bits), end,
                         [](std::uint32_t p) { return p != 0; });
    }
    lit += drew;
    ASSERT_FALSE(missed && drew) << "centre " << c.X << "," << c.Y << " radii " << ri << "," << ro
                                 << std::hexfloat << " angles " << start << " " << start + sweep
                                 << " ratio " << ratio;
  }
  EXPECT_GT(misses, kCases / 4);
  EXPECT_GT(lit, kCases / 10);
}

// Bitmap wired to a recorder, with the flattening buffer back at its start-up state.
class Recorded : public ::testing::Test {
 protected:
  void SetUp() override { ResetFlattenBuffer(); }
  RecordingRasteriser rec;
  TBitmap32Ex bmp{100, 100, rec};
};

TEST_F(Recorded, PathLengthsThatDrawNothing) {
  const TFixedPoint a{10 * kFixedOne, 10 * kFixedOne}, b{60 * kFixedOne, 80 * kFixedOne};
  for (const std::size_t n : {0u, 1u, 2u, 3u, 5u, 6u, 8u}) {
    rec.calls.clear();
    bmp.DrawBezierPath(TArrayOfFixedPoint(n, a), 0xFF0000FF, 4, true, TPolyFillMode::pfAlternate);
    EXPECT_TRUE(rec.calls.empty()) << n;
  }
  for (const std::size_t n : {4u, 7u}) {
    rec.calls.clear();
    TArrayOfFixedPoint path(n, a);
    path.back() = b;
    bmp.DrawBezierPath(path, 0xFF0000FF, 4, true, TPolyFillMode::pfAlternate);
    EXPECT_EQ(rec.calls.size(), 1u) << n;
  }
  // An empty bitmap draws nothing at all.
  TBitmap32Ex empty(rec);
  rec.calls.clear();
  empty.DrawBezierPath({a, a, b, b}, 0xFF0000FF, 4, true, TPolyFillMode::pfAlternate);
  EXPECT_TRUE(rec.calls.empty());
}

TEST_F(Recorded, PolygonIsEveryThirdFlattenedPoint) {
  const TArrayOfFixedPoint path =
      PiePath({50 * kFixedOne, 50 * kFixedOne}, 40 * kFixedOne, 40 * kFixedOne, 0.5, 2.5);
  bmp.DrawBezierPath(path, 0x80FF0000, 7, false, TPolyFillMode::pfWinding);
  ASSERT_EQ(rec.calls.size(), 1u);
  const RasterCall& call = rec.calls[0];
  ASSERT_EQ(call.points.size(), static_cast<std::size_t>((FlattenCount - 1) / 3 + 1));
  for (std::size_t i = 0; i < call.points.size(); ++i)
    EXPECT_EQ(call.points[i], FlattenBuffer[3 * i]) << i;
  EXPECT_EQ(call.points.front(), path.front());
  EXPECT_EQ(call.points.back(), path.back());
  EXPECT_EQ(call.color, 0x80FF0000u);
  EXPECT_EQ(call.fillMode, TPolyFillMode::pfWinding);
}

TEST_F(Recorded, ShapesDrawClosedEvenOddPathsAndDropOffBitmapOnes) {
  const TFixedPoint c{50 * kFixedOne, 50 * kFixedOne};
  bmp.Ellipse({40 * kFixedOne, 40 * kFixedOne, 60 * kFixedOne, 60 * kFixedOne}, 0xFF000000, 3);
  DrawPie(bmp, c, 30 * kFixedOne, 0, 1, 0xFF000000, 1);
  DrawRingSegment(bmp, c, 10 * kFixedOne, 30 * kFixedOne, 0, 1, 0xFF000000, 4);
  bmp.Pie(c, 30 * kFixedOne, 10 * kFixedOne, 0, 1, 0xFF000000, 5);
  bmp.RingSegment(c, 10 * kFixedOne, 5 * kFixedOne, 30 * kFixedOne, 20 * kFixedOne, 0, 1,
                  0xFF000000, 0);
  EXPECT_EQ(rec.Routines(),
            (Routines{"PolylineXS", "PolylineAS", "PolygonTS", "PolygonXS", "PolylineTS"}));
  for (const RasterCall& call : rec.calls) {
    EXPECT_EQ(call.fillMode, TPolyFillMode::pfAlternate);
    if (call.routine.starts_with("Polyline")) {
      EXPECT_TRUE(call.closed) << call.routine;
    }
  }
  rec.calls.clear();
  // Wholly left of the bitmap, and a pie of 20 units swept 3 radians (nothing passes).
  bmp.RingSegment({-200 * kFixedOne, 50 * kFixedOne}, 10 * kFixedOne, 30 * kFixedOne, 0, 6,
                  0xFF000000, 4);
  bmp.Pie(c, 20, 0, 3, 0xFF000000, 4);
  EXPECT_TRUE(rec.calls.empty());
}

TEST_F(Recorded, StyleDispatchTable) {
  struct Case {
    std::int32_t style;
    Routines routines;
  };
  const Routines lineTS{"PolylineTS"}, lineAS{"PolylineAS"}, lineXS{"PolylineXS"},
      fillTS{"PolygonTS"}, fillXS{"PolygonXS"}, fillOutline{"PolygonTS", "PolylineXS"};
  const Case cases[] = {
      {0, lineTS},       {1, lineAS},  {2, lineTS},          {3, lineXS},       {4, fillTS},
      {5, fillXS},       {6, fillTS},  {7, fillXS},          {8, lineTS},       {9, lineAS},
      {10, lineTS},      {11, lineXS}, {12, fillTS},         {13, fillXS},      {14, fillTS},
      {15, fillOutline}, {19, lineXS}, {0x7FFFFFF4, fillTS}, {-1, fillOutline},
  };
  const TArrayOfFixedPoint poly{{0, 0}, {kFixedOne, 0}, {0, kFixedOne}};
  for (const Case& c : cases) {
    rec.calls.clear();
    bmp.DrawStyled(poly, 0xFF123456, c.style, false, TPolyFillMode::pfWinding);
    SCOPED_TRACE(c.style);
    EXPECT_EQ(rec.Routines(), c.routines);
    for (const RasterCall& call : rec.calls) {
      EXPECT_EQ(call.points, poly);
      EXPECT_EQ(call.color, 0xFF123456u);
      if (call.routine.starts_with("Polygon")) {
        EXPECT_EQ(call.fillMode, TPolyFillMode::pfWinding);
      }
    }
    // Polylines keep Closed = false, except style 15's outline, which is always closed.
    if (c.routines.back().starts_with("Polyline")) {
      EXPECT_EQ(rec.calls.back().closed, c.routines.size() == 2);
    }
  }
}

}  // namespace
}  // namespace orrery
