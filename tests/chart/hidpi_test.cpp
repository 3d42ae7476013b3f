// The chart at a device pixel ratio above 1: the layer bitmap has the device size, shapes are
// given in chart pixels and scaled when drawn. Averaged back down, the picture is the ratio-1
// picture; only the anti-aliasing is finer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "chart/LayerRenderer.h"
#include "layout/Rings.h"
#include "tree/HandBuilt.h"

namespace orrery {
namespace {

// The coverage tests' tolerance for one anti-aliased edge: coverage rounded to 8 bits on each
// side and an 8-bit blend.
constexpr int kMaxChannelDifference = 4;
// Where the edges of two shapes cross one pixel, each is blended over the other's partial
// coverage, which depends on the resolution: at most a quarter of a channel's range.
constexpr int kSeamAllowance = 64;

constexpr int kSize = 240;  // logical pixels, square
constexpr TPoint kCentre{120, 120};
constexpr std::int32_t kLevels = 4;  // levels 1 to 3 drawn

// A seeded random tree of up to three levels, laid out in layer 0 with rings 30 pixels wide
// from radius 20; every element has its own opaque colour.
struct RandomChart {
  TFolderTree tree;
  std::vector<std::string> names;

  explicit RandomChart(unsigned seed) {
    std::mt19937 rng(seed);
    names.reserve(4096);
    Fill(tree.Root(), 1, rng);
    SumTotals(tree.Root());
    LayoutRings(tree.Root(), -10, 30, 0, kTwoPi, 0, kMainLayer, false);
  }

  void Fill(TTreeElement& folder, int depth, std::mt19937& rng) {
    const int n = std::uniform_int_distribution<int>(2, depth == 1 ? 7 : 5)(rng);
    std::vector<std::string_view> views;
    for (int i = 0; i < n; ++i) {
      names.push_back("e" + std::to_string(names.size()));
      views.push_back(names.back());
    }
    for (TTreeElement& child : MakeChildren(tree, folder, views)) {
      child.Size = std::uniform_int_distribution<int>(1, 1000)(rng);
      child.Color = 0xFF000000u | std::uniform_int_distribution<TColor32>(0, 0xFFFFFF)(rng);
      if (depth < 3 && rng() % 2 == 0) Fill(child, depth + 1, rng);
    }
  }

  // The final (anti-aliased) frame at `ratio`, on a bitmap of the device size.
  TBitmap32Ex Frame(double ratio) {
    const int side = static_cast<int>(std::ceil(kSize * ratio - 1e-9));
    TBitmap32Ex bitmap(side, side);
    bitmap.PixelRatio = ratio;
    TBitmapSegmentPainter painter(bitmap);
    DrawLayer(tree.Root(), kCentre, 1, kMainLayer, 1.0, false, kLevels, painter);
    return bitmap;
  }
};

int Channel(TColor32 c, int shift) {
  return static_cast<int>((c >> shift) & 0xFF);
}

// The 2 x 2 block of `big` at logical pixel (x, y), averaged per channel (premultiplied).
TColor32 Averaged(const TBitmap32& big, int x, int y) {
  TColor32 out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int sum = Channel(big.Pixel(2 * x, 2 * y), shift) +
                    Channel(big.Pixel(2 * x + 1, 2 * y), shift) +
                    Channel(big.Pixel(2 * x, 2 * y + 1), shift) +
                    Channel(big.Pixel(2 * x + 1, 2 * y + 1), shift);
    out |= static_cast<TColor32>((sum + 2) / 4) << shift;
  }
  return out;
}

int Difference(TColor32 a, TColor32 b) {
  int most = 0;
  for (int shift = 0; shift < 32; shift += 8)
    most = std::max(most, std::abs(Channel(a, shift) - Channel(b, shift)));
  return most;
}

bool BlockUniform(const TBitmap32& big, int x, int y) {
  const TColor32 c = big.Pixel(2 * x, 2 * y);
  return big.Pixel(2 * x + 1, 2 * y) == c && big.Pixel(2 * x, 2 * y + 1) == c &&
         big.Pixel(2 * x + 1, 2 * y + 1) == c;
}

// Records the frame's shapes so that each can be drawn on its own.
struct Shape {
  bool pie;
  TFixedPoint centre;
  TFixed inner, outer;
  double a1, a2;
  TColor32 color;
  std::int32_t style;

  void Draw(TBitmap32Ex& bitmap) const {
    if (pie) {
      DrawPie(bitmap, centre, outer, a1, a2, color, style);
    } else {
      DrawRingSegment(bitmap, centre, inner, outer, a1, a2, color, style);
    }
  }
};

class ShapeList final : public TSegmentPainter {
 public:
  std::vector<Shape> shapes;
  void Pie(TFixedPoint c, TFixed r, double a1, double a2, TColor32 color,
           std::int32_t style) override {
    shapes.push_back({true, c, 0, r, a1, a2, color, style});
  }
  void RingSegment(TFixedPoint c, TFixed ri, TFixed ro, double a1, double a2, TColor32 color,
                   std::int32_t style) override {
    shapes.push_back({false, c, ri, ro, a1, a2, color, style});
  }
};

TEST(HighDensity, RatioTwoAveragedDownIsRatioOneWithFinerEdges) {
  for (const unsigned seed : {1u, 2u}) {
    SCOPED_TRACE("random tree seed " + std::to_string(seed));
    RandomChart chart(seed);
    ShapeList list;
    DrawLayer(chart.tree.Root(), kCentre, 1, kMainLayer, 1.0, false, kLevels, list);
    ASSERT_GT(list.shapes.size(), 10u);

    // Each shape alone: exact-area coverage of the same polygon, so the 2 x 2 average is the
    // ratio-1 coverage. Meanwhile count, per logical pixel, the shapes whose edge crosses it.
    std::vector<int> edges(kSize * kSize, 0);
    for (std::size_t i = 0; i < list.shapes.size(); ++i) {
      TBitmap32Ex one(kSize, kSize), two(2 * kSize, 2 * kSize);
      two.PixelRatio = 2;
      list.shapes[i].Draw(one);
      list.shapes[i].Draw(two);
      int worst = 0;
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
          worst = std::max(worst, Difference(Averaged(two, x, y), one.Pixel(x, y)));
          const TColor32 alpha = one.Pixel(x, y) >> 24;
          if (alpha != 0 && alpha != 0xFF) ++edges[static_cast<std::size_t>(y * kSize + x)];
        }
      EXPECT_LE(worst, kMaxChannelDifference) << "shape " << i;
    }

    // The whole frame, shapes over each other in the frame's order.
    const TBitmap32Ex one = chart.Frame(1);
    const TBitmap32Ex two = chart.Frame(2);
    ASSERT_EQ(two.Width(), 2 * kSize);
    int edgePixels = 0, finerEdges = 0, seamsBeyondTolerance = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const int crossing = edges[static_cast<std::size_t>(y * kSize + x)];
        const int d = Difference(Averaged(two, x, y), one.Pixel(x, y));
        if (crossing >= 2) {
          EXPECT_LE(d, kMaxChannelDifference + kSeamAllowance) << "seam at " << x << ", " << y;
          seamsBeyondTolerance += d > kMaxChannelDifference;
        } else {
          EXPECT_LE(d, kMaxChannelDifference) << "at " << x << ", " << y;
        }
        if (crossing >= 1) {
          ++edgePixels;
          finerEdges += !BlockUniform(two, x, y);
        }
      }
    // A ratio-1 picture scaled up would have every 2 x 2 block uniform.
    ASSERT_GT(edgePixels, 500);
    EXPECT_GE(finerEdges, edgePixels * 9 / 10) << finerEdges << " of " << edgePixels;
    RecordProperty("seams_beyond_tolerance_seed" + std::to_string(seed), seamsBeyondTolerance);
  }
}

// Covered area of the shapes drawn one by one, in device pixels: free of the seams between
// neighbours, whose blend depends on the resolution.
double ShapesArea(const std::vector<Shape>& shapes, double ratio) {
  const int side = static_cast<int>(std::ceil(kSize * ratio - 1e-9));
  double area = 0;
  for (const Shape& shape : shapes) {
    TBitmap32Ex bitmap(side, side);
    bitmap.PixelRatio = ratio;
    shape.Draw(bitmap);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) area += (bitmap.Pixel(x, y) >> 24) / 255.0;
  }
  return area;
}

TEST(HighDensity, FractionalRatiosKeepEveryRegionInPlace) {
  RandomChart chart(7);
  ShapeList list;
  DrawLayer(chart.tree.Root(), kCentre, 1, kMainLayer, 1.0, false, kLevels, list);
  const TBitmap32Ex one = chart.Frame(1);
  const double area1 = ShapesArea(list.shapes, 1);
  for (const double ratio : {1.25, 1.5, 2.0, 3.0}) {
    SCOPED_TRACE("ratio " + std::to_string(ratio));
    const TBitmap32Ex scaled = chart.Frame(ratio);
    const int side = static_cast<int>(std::ceil(kSize * ratio));
    ASSERT_EQ(scaled.Width(), side);
    ASSERT_EQ(scaled.Height(), side);
    // Inside a region (its 3 x 3 neighbourhood one colour at ratio 1) the device pixel under
    // the logical pixel's centre has that colour.
    int checked = 0;
    for (int y = 1; y + 1 < kSize; ++y)
      for (int x = 1; x + 1 < kSize; ++x) {
        const TColor32 c = one.Pixel(x, y);
        bool uniform = true;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) uniform = uniform && one.Pixel(x + dx, y + dy) == c;
        if (!uniform) continue;
        ++checked;
        const int dx = static_cast<int>((x + 0.5) * ratio);
        const int dy = static_cast<int>((y + 0.5) * ratio);
        ASSERT_EQ(scaled.Pixel(dx, dy), c) << "logical " << x << ", " << y;
      }
    EXPECT_GT(checked, kSize * kSize / 2);
    // The covered area grows with the square of the ratio, and no more: same rings, same
    // places. Exact-area coverage leaves only 8-bit rounding.
    EXPECT_NEAR(ShapesArea(list.shapes, ratio) / (ratio * ratio), area1, area1 * 0.001);
  }
}

TEST(HighDensity, RatioOneAndUnusableRatiosDrawUnchanged) {
  RandomChart chart(11);
  const TBitmap32Ex plain = chart.Frame(1);
  for (const double ratio : {0.0, -2.0, std::nan(""), HUGE_VAL}) {
    TBitmap32Ex bitmap(kSize, kSize);
    bitmap.PixelRatio = ratio;
    TBitmapSegmentPainter painter(bitmap);
    DrawLayer(chart.tree.Root(), kCentre, 1, kMainLayer, 1.0, false, kLevels, painter);
    EXPECT_EQ(bitmap.Image(), plain.Image()) << "ratio " << ratio;
  }
}

}  // namespace
}  // namespace orrery
