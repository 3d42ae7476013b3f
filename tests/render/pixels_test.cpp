// What the shapes put into real pixels, through the Qt rasterisers.
#include <gtest/gtest.h>

#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>

#include "render/G32_Interface.h"
#include "render_test_support.h"

namespace orrery {
namespace {

using test::Px;

constexpr double kPi = std::numbers::pi;
constexpr TColor32 kRed = 0xFFFF0000;

struct Coverage {
  double area = 0;  // sum of alpha / 255
  int partial = 0;  // pixels with 0 < alpha < 255
};

Coverage Measure(const TBitmap32& bmp) {
  Coverage c;
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) {
      const TColor32 a = bmp.Pixel(x, y) >> 24;
      c.area += a / 255.0;
      if (a != 0 && a != 255) ++c.partial;
    }
  return c;
}

struct AreaCase {
  const char* what;
  double inner, outer;  // pixels; inner < 0 makes a pie of the outer radius
  double start, end;
};

double AnalyticArea(const AreaCase& c) {
  const double r = c.inner < 0 ? 0 : c.inner;
  return std::abs(c.end - c.start) / 2 * (c.outer * c.outer - r * r);
}

TEST(Pixels, FilledShapesCoverTheirAnalyticArea) {
  const AreaCase cases[] = {
      {"ring", 60, 100, 0.3, 1.5},
      {"wide ring, clockwise", 150, 185, 4.5, 2.0},
      {"full ring", 100, 130, 0, 2 * kPi},
      {"ring across the 0 angle", 40, 90, -0.8, 0.9},
      {"pie", -1, 80, 1, 2},
      {"large pie", -1, 150, 0.2, 5.7},
  };
  const TFixedPoint centre = Px(200.3, 199.6);
  for (const std::int32_t style : {4, 7}) {
    for (const AreaCase& c : cases) {
      TBitmap32Ex bmp(400, 400);
      if (c.inner < 0)
        bmp.Pie(centre, FixedFromDouble(c.outer), c.start, c.end, kRed, style);
      else
        bmp.RingSegment(centre, FixedFromDouble(c.inner), FixedFromDouble(c.outer), c.start, c.end,
                        kRed, style);
      const Coverage got = Measure(bmp);
      const double want = AnalyticArea(c);
      SCOPED_TRACE(::testing::Message() << c.what << " style " << style);
      EXPECT_NEAR(got.area, want, 0.01 * want);
      if (style == 4) {
        EXPECT_EQ(got.partial, 0);
      } else {
        // Partial coverage only along the outline: a couple of pixels per pixel of edge.
        const double r = c.inner < 0 ? 0 : c.inner;
        const double edge = std::abs(c.end - c.start) * (c.outer + r) + 2 * (c.outer - r);
        EXPECT_GT(got.partial, 0);
        EXPECT_LT(got.partial, 2.5 * edge);
      }
    }
  }
}

// A pentagram of straight segments: its centre is covered twice.
TArrayOfFixedPoint Pentagram(double cx, double cy, double r) {
  TArrayOfFixedPoint path;
  for (int i = 0; i <= 5; ++i) {
    const double a = kPi / 2 + i * 4 * kPi / 5;
    const TFixedPoint p = Px(cx + r * std::cos(a), cy - r * std::sin(a));
    if (path.empty())
      path.push_back(p);
    else
      path.insert(path.end(), {path.back(), p, p});
  }
  return path;
}

TEST(Pixels, EvenOddLeavesTheOverlapEmptyWindingFillsIt) {
  for (const std::int32_t style : {4, 7, 15}) {
    for (const TPolyFillMode mode : {TPolyFillMode::pfAlternate, TPolyFillMode::pfWinding}) {
      TBitmap32Ex bmp(100, 100);
      bmp.DrawBezierPath(Pentagram(50, 50, 45), kRed, style, true, mode);
      SCOPED_TRACE(::testing::Message()
                   << "style " << style << " winding " << (mode == TPolyFillMode::pfWinding));
      const bool hole = mode == TPolyFillMode::pfAlternate;
      for (const auto& [x, y] : {std::pair{50, 50}, {48, 52}, {52, 47}})
        EXPECT_EQ(bmp.Pixel(x, y), hole ? 0u : kRed);
      EXPECT_EQ(bmp.Pixel(50, 10), kRed);  // the top point's arm is filled either way
    }
  }
}

// Distance in pixels from (px, py) to the nearest edge of the closed polygon.
double DistanceToOutline(const TArrayOfFixedPoint& poly, double px, double py) {
  double best = 1e30;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const double ax = FixedToDouble(poly[i].X), ay = FixedToDouble(poly[i].Y);
    const double bx = FixedToDouble(poly[(i + 1) % poly.size()].X);
    const double by = FixedToDouble(poly[(i + 1) % poly.size()].Y);
    const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0) : 0;
    best = std::min(best, std::hypot(px - ax - t * dx, py - ay - t * dy));
  }
  return best;
}

// The fill without anti-aliasing is our own scanline code; Qt's aliased fill samples the same
// pixel centres, so the two must agree on random polygons, both fill rules, any alpha. Qt
// rounds vertices to 1/64 pixel, so they may differ where a centre is that close to an edge.
TEST(Pixels, FastFillMatchesQtAliasedFill) {
  std::mt19937 rng(31337);
  std::uniform_int_distribution<TFixed> coord(-20 * kFixedOne, 100 * kFixedOne);
  for (int i = 0; i < 300; ++i) {
    TArrayOfFixedPoint poly(static_cast<std::size_t>(3 + rng() % 12));
    for (auto& p : poly) p = {coord(rng), coord(rng)};
    const auto mode = i % 2 ? TPolyFillMode::pfWinding : TPolyFillMode::pfAlternate;
    const TColor32 color = i % 3 ? 0xFF20C040 : 0x9020C040;
    TBitmap32 ours(80, 60), qt(80, 60);
    ours.Clear(0xFF102030);
    qt.Clear(0xFF102030);
    PolygonTS(ours, poly, color, mode);
    {
      QPolygonF q;
      for (const auto& p : poly) q << QPointF(FixedToDouble(p.X), FixedToDouble(p.Y));
      QPainter painter(&qt.Image());
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor::fromRgba(color));
      painter.drawPolygon(q, mode == TPolyFillMode::pfWinding ? Qt::WindingFill : Qt::OddEvenFill);
    }
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 80; ++x) {
        const TColor32 a = ours.Pixel(x, y), b = qt.Pixel(x, y);
        bool same = true;
        for (int shift = 0; shift < 32; shift += 8)  // blending may round differently by one
          same = same && std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) <= 1;
        if (!same) {
          ASSERT_LT(DistanceToOutline(poly, x + 0.5, y + 0.5), 1.0 / 32)
              << "pixel " << x << "," << y << " polygon " << i << ": "
              << ::testing::PrintToString(poly);
        }
      }
  }
}

TEST(Pixels, ShapesOffTheBitmapChangeNoPixel) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<double> unit(0, 1);
  TBitmap32Ex bmp(120, 80);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x) bmp.SetPixel(x, y, 0xFF000000u | static_cast<TColor32>(x * y));
  const QImage before = bmp.Image().copy();
  for (int i = 0; i < 400; ++i) {
    // A centre outside the bitmap, and a radius smaller than its distance to the bitmap.
    const double a = unit(rng) * 2 * kPi;
    const double dist = 5 + unit(rng) * 400;
    const double cx = 60 + std::cos(a) * (dist + 72), cy = 40 + std::sin(a) * (dist + 72);
    const double gapX = std::max({0.0, -cx, cx - 120}), gapY = std::max({0.0, -cy, cy - 80});
    const double room = std::hypot(gapX, gapY) - 2;  // room for a 1-pixel outline
    if (room < 2) continue;
    const double outer = 1 + unit(rng) * (room - 1), inner = unit(rng) * outer;
    const double start = (unit(rng) - 0.5) * 20, end = start + (unit(rng) - 0.5) * 14;
    const std::int32_t style = static_cast<std::int32_t>(rng() % 16);
    const TFixedPoint c = Px(cx, cy);
    SCOPED_TRACE(::testing::Message()
                 << "centre " << cx << "," << cy << " radii " << inner << ".." << outer
                 << " angles " << start << ".." << end << " style " << style);
    bmp.RingSegment(c, FixedFromDouble(inner), FixedFromDouble(outer), start, end, kRed, style);
    bmp.Pie(c, FixedFromDouble(outer), start, end, kRed, style);
    bmp.Ellipse({FixedFromDouble(cx - outer / 2), FixedFromDouble(cy - outer / 2),
                 FixedFromDouble(cx + outer / 2), FixedFromDouble(cy + outer / 2)},
                kRed, style);
    ASSERT_TRUE(bmp.Image() == before);
  }
}

TEST(Pixels, AlphaBlendsAndZeroAlphaDrawsNothing) {
  TBitmap32Ex bmp(40, 40);
  bmp.Clear(0xFF000000);
  bmp.Pie(Px(20, 20), FixedFromDouble(15), 0, 2 * kPi, 0x80FF0000, 4);
  const TColor32 mid = bmp.Pixel(20, 20);
  EXPECT_EQ(mid >> 24, 0xFFu);
  EXPECT_NEAR((mid >> 16) & 0xFF, 128, 1);
  EXPECT_EQ(mid & 0xFFFF, 0u);
  const QImage before = bmp.Image().copy();
  bmp.Pie(Px(20, 20), FixedFromDouble(15), 0, 2 * kPi, 0x00FFFFFF, 7);
  EXPECT_TRUE(bmp.Image() == before);
}

TEST(Pixels, WholePixelLinesLightWholePixelsSubpixelOnesBlend) {
  // A segment from (10.3, 10.7) to (30.9, 10.2) sits in pixel row 10, columns 10 to 30.
  const TArrayOfFixedPoint line{Px(10.3, 10.7), Px(30.9, 10.2)};
  TBitmap32Ex bmp(40, 20);
  bmp.DrawStyled(line, kRed, 0, false, TPolyFillMode::pfAlternate);
  for (int x = 10; x <= 30; ++x) EXPECT_EQ(bmp.Pixel(x, 10), kRed) << x;
  EXPECT_EQ(Measure(bmp).partial, 0);
  EXPECT_EQ(Measure(bmp).area, 21);

  bmp.Clear(0);
  bmp.DrawStyled(line, kRed, 3, false, TPolyFillMode::pfAlternate);
  EXPECT_GT(Measure(bmp).partial, 10);

  // The focus marker: an anti-aliased outline, its inside left alone.
  bmp.Clear(0);
  bmp.Ellipse({FixedFromInt(5), FixedFromInt(5), FixedFromInt(15), FixedFromInt(15)}, kRed, 3);
  EXPECT_EQ(bmp.Pixel(10, 10), 0u);
  EXPECT_GT(Measure(bmp).area, 20);
}

}  // namespace
}  // namespace orrery
