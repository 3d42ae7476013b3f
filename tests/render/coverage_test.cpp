// The anti-aliased fill (PolygonXS) is our own exact-area rasteriser; Qt's anti-aliased fill
// computes the same area coverage, so on random polygons the two must agree closely.
#include <gtest/gtest.h>

#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <numbers>
#include <random>

#include "render/Rasterisers.h"
#include "render_test_support.h"

namespace orrery {
namespace {

constexpr int kWidth = 80;
constexpr int kHeight = 60;

using Rng = std::mt19937;

double Uniform(Rng& rng, double lo, double hi) {
  return std::uniform_real_distribution<double>(lo, hi)(rng);
}

TFixedPoint At(double x, double y) {
  return test::Px(x, y);
}

// Shape generators; every one may put vertices off the bitmap.
TArrayOfFixedPoint RandomPolygon(Rng& rng) {
  TArrayOfFixedPoint poly(3 + rng() % 12);
  for (auto& p : poly) p = At(Uniform(rng, -20, 100), Uniform(rng, -20, 80));
  return poly;
}

// A flattened ring segment: outer arc one way, inner arc back, as the chart draws them.
TArrayOfFixedPoint RingSegmentLike(Rng& rng) {
  const double cx = Uniform(rng, -40, 120), cy = Uniform(rng, -40, 100);
  const double inner = Uniform(rng, 2, 60), outer = inner + Uniform(rng, 0.3, 30);
  const double start = Uniform(rng, 0, 2 * std::numbers::pi);
  const double sweep = std::exp(Uniform(rng, std::log(0.005), std::log(6.2)));
  const int steps = 2 + static_cast<int>(sweep * outer / 3);
  TArrayOfFixedPoint poly;
  for (int i = 0; i <= steps; ++i) {
    const double a = start + sweep * i / steps;
    poly.push_back(At(cx + outer * std::cos(a), cy + outer * std::sin(a)));
  }
  for (int i = steps; i >= 0; --i) {
    const double a = start + sweep * i / steps;
    poly.push_back(At(cx + inner * std::cos(a), cy + inner * std::sin(a)));
  }
  return poly;
}

// A long triangle well under a pixel wide, at any angle.
TArrayOfFixedPoint Sliver(Rng& rng) {
  const double x = Uniform(rng, 0, kWidth), y = Uniform(rng, 0, kHeight);
  const double a = Uniform(rng, 0, 2 * std::numbers::pi), len = Uniform(rng, 3, 90);
  const double w = Uniform(rng, 0.02, 0.9);
  const double dx = std::cos(a), dy = std::sin(a);
  return {At(x, y), At(x + dx * len - dy * w, y + dy * len + dx * w),
          At(x + dx * len + dy * w, y + dy * len - dx * w)};
}

// Stars {n/k}: their edges cross, so inner regions are wound two or more times.
TArrayOfFixedPoint Star(Rng& rng) {
  const int n = 5 + static_cast<int>(rng() % 5) * 2;  // odd: one closed path
  // k shares no factor with n, else the path retraces a smaller star and every edge pixel's
  // rounding difference would count once per pass.
  const int k = n % 3 ? 2 + static_cast<int>(rng() % 2) : 2;
  const double cx = Uniform(rng, 10, 70), cy = Uniform(rng, 10, 50), r = Uniform(rng, 5, 45);
  const double turn = Uniform(rng, 0, 1);
  TArrayOfFixedPoint poly;
  for (int i = 0; i < n; ++i) {
    const double a = turn + 2 * std::numbers::pi * k * i / n;
    poly.push_back(At(cx + r * std::cos(a), cy + r * std::sin(a)));
  }
  return poly;
}

// Random polygons with some vertices anywhere in the 16.16 range, far off the bitmap.
TArrayOfFixedPoint FarOff(Rng& rng) {
  TArrayOfFixedPoint poly = RandomPolygon(rng);
  std::uniform_int_distribution<TFixed> any(std::numeric_limits<TFixed>::min(),
                                            std::numeric_limits<TFixed>::max());
  for (auto& p : poly)
    if (rng() % 3 == 0)
      p = rng() % 2 ? TFixedPoint{any(rng), p.Y} : TFixedPoint{any(rng), any(rng)};
  return poly;
}

void QtFill(TBitmap32& bmp, const TArrayOfFixedPoint& poly, TColor32 color, TPolyFillMode mode) {
  QPolygonF q;
  for (const auto& p : poly) q << QPointF(FixedToDouble(p.X), FixedToDouble(p.Y));
  QPainter painter(&bmp.Image());
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(color));
  painter.drawPolygon(q, mode == TPolyFillMode::pfWinding ? Qt::WindingFill : Qt::OddEvenFill);
}

int ChannelDifference(TColor32 a, TColor32 b) {
  int most = 0;
  for (int shift = 0; shift < 32; shift += 8)
    most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return most;
}

struct AlphaTotal {
  double sum = 0;   // coverage in pixels
  int partial = 0;  // pixels an edge crosses, about the outline's length in pixels
};

AlphaTotal Total(const TBitmap32& bmp) {
  AlphaTotal t;
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) {
      const TColor32 a = bmp.Pixel(x, y) >> 24;
      t.sum += a / 255.0;
      t.partial += a != 0 && a != 255;
    }
  return t;
}

// Tolerances: Qt rounds vertices to 1/64 pixel, which moves an edge by up to 1/128 pixel and
// so a pixel's coverage by up to 1/128 (2 of 255); both sides round coverage to 8 bits and
// blend with 8-bit rounding, one more each. Totals differ by that same edge shift along the
// outline: 1 % of the area, plus up to sqrt(2)/128 pixel per pixel of outline, which is what
// dominates on slivers a fraction of a pixel wide (ours matches their exact area there).
constexpr int kMaxChannelDifference = 4;
constexpr double kAreaRelative = 0.01;
constexpr double kAreaPerOutlinePixel = 1.5 / 128;

struct ShapeKind {
  const char* what;
  std::function<TArrayOfFixedPoint(Rng&)> make;
};

TEST(CoverageFill, MatchesQtAntialiasedFill) {
  const ShapeKind kinds[] = {
      {"random polygon", RandomPolygon},
      {"ring segment", RingSegmentLike},
      {"sliver", Sliver},
      {"star", Star},
      {"far-off vertices", FarOff},
  };
  const TColor32 colors[] = {0xFF20C040, 0x9020C040, 0x08FFFFFF};
  Rng rng(20240611);
  for (const ShapeKind& kind : kinds) {
    for (int i = 0; i < 200; ++i) {
      const TArrayOfFixedPoint poly = kind.make(rng);
      const auto mode = i % 2 ? TPolyFillMode::pfWinding : TPolyFillMode::pfAlternate;
      const TColor32 color = colors[i % 3];
      SCOPED_TRACE(::testing::Message()
                   << kind.what << " #" << i << " winding " << (mode == TPolyFillMode::pfWinding)
                   << " color " << std::hex << color << std::dec << " polygon "
                   << ::testing::PrintToString(poly));
      // Over a translucent, uneven background: blending must match too.
      TBitmap32 ours(kWidth, kHeight), qt(kWidth, kHeight);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          const TColor32 bg = (x + y) % 3 ? 0xFF102030 : 0x40201008;
          ours.SetPixel(x, y, bg);
          qt.SetPixel(x, y, bg);
        }
      PolygonXS(ours, poly, color, mode);
      QtFill(qt, poly, color, mode);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
          ASSERT_LE(ChannelDifference(ours.Pixel(x, y), qt.Pixel(x, y)), kMaxChannelDifference)
              << "pixel " << x << "," << y << std::hex << " ours " << ours.Pixel(x, y) << " Qt "
              << qt.Pixel(x, y);
      // Coverage alone, opaque on a clear bitmap.
      TBitmap32 oursArea(kWidth, kHeight), qtArea(kWidth, kHeight);
      PolygonXS(oursArea, poly, 0xFF000000 | color, mode);
      QtFill(qtArea, poly, 0xFF000000 | color, mode);
      const AlphaTotal got = Total(oursArea), want = Total(qtArea);
      EXPECT_NEAR(
          got.sum, want.sum,
          kAreaRelative * want.sum + kAreaPerOutlinePixel * std::max(got.partial, want.partial));
    }
  }
}

}  // namespace
}  // namespace orrery
