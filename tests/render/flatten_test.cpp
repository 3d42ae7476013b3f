#include "render/Flatten.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>

#include "render_test_support.h"

namespace orrery {
namespace {

constexpr TFixed kMax = std::numeric_limits<TFixed>::max();
constexpr TFixed kMin = std::numeric_limits<TFixed>::min();
constexpr TFixed kTol = 8 * kFixedOne;
const TFixedRect kClip100{0, 0, 100 * kFixedOne, 100 * kFixedOne};  // a 100 x 100 bitmap

// Fresh module state for every test: the buffer's size is part of what is tested.
class FlattenTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetFlattenBuffer(); }
  void TearDown() override { ResetFlattenBuffer(); }

  static TArrayOfFixedPoint Vertices() {
    TArrayOfFixedPoint v;
    for (int i = 0; i < FlattenCount; i += 3)
      v.push_back(FlattenBuffer[static_cast<std::size_t>(i)]);
    return v;
  }
};

TEST_F(FlattenTest, PointZonesOfA100PixelBitmap) {
  struct Case {
    TFixedPoint p;
    TPointZone zone;
  };
  const Case cases[] = {
      {{6553600, 6553600}, TPointZone::Inside},
      {{0, 0}, TPointZone::Inside},
      {{6553601, 6553601}, TPointZone::Right},
      {{-1, 6553601}, TPointZone::Below},
      {{-1, -1}, TPointZone::Left},
      {{5, -1}, TPointZone::Above},
      {{6553601, -1}, TPointZone::Right},
      {{-1, 5}, TPointZone::Left},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.p));
    EXPECT_EQ(PointZone(c.p, kClip100), c.zone);
  }
}

TEST_F(FlattenTest, PathAndSegmentOutsideNeedOneSharedOutsideZone) {
  const TFixedPoint left{-10, 50}, left2{-20, -9000000}, above{50, -10}, inside{50, 50};
  EXPECT_TRUE(PathOutside({}, kClip100));
  EXPECT_TRUE(PathOutside({left, left2, left, left2}, kClip100));
  EXPECT_FALSE(PathOutside({left, above, left, left}, kClip100));  // Left and Above: kept
  EXPECT_FALSE(PathOutside({inside, left, left, left}, kClip100));
  EXPECT_FALSE(PathOutside({left, left, left, inside}, kClip100));

  EXPECT_TRUE(SegmentOutside(left, left2, left, left2, kClip100));
  EXPECT_FALSE(SegmentOutside(left, left2, above, left, kClip100));
  EXPECT_FALSE(SegmentOutside(inside, inside, inside, inside, kClip100));
}

TEST_F(FlattenTest, HalvingTruncatesTowardZeroWithoutOverflow) {
  struct Case {
    TFixed a, b, half;
  };
  const Case cases[] = {
      {-3, 0, -1},        {3, 0, 1},          {-3, -4, -3},    {0, 0, 0},
      {kMax, kMax, kMax}, {kMin, kMin, kMin}, {kMax, kMin, 0}, {kMax, kMax - 1, kMax - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(HalfSum(c.a, c.b), c.half) << c.a << " " << c.b;
}

TEST_F(FlattenTest, ControlPolygonLengthIsL1AndSaturates) {
  EXPECT_EQ(ControlPolygonLength({0, 0}, {3, -4}, {3, -4}, {-2, 0}), 7 + 9);
  EXPECT_EQ(ControlPolygonLength({kMin, kMin}, {kMax, kMax}, {kMin, kMin}, {kMax, kMax}), kMax);
  // Just inside the 32-bit range stays exact.
  EXPECT_EQ(ControlPolygonLength({0, 0}, {kMax, 0}, {kMax, 0}, {kMax, 0}), kMax);
}

TEST_F(FlattenTest, StraightSegmentGivesOneVertexAndShortCurveTwo) {
  const TFixedPoint p{10 * kFixedOne, 10 * kFixedOne}, q{90 * kFixedOne, 40 * kFixedOne};
  FlattenBezier({p, p, q, q}, kTol, kClip100);
  EXPECT_EQ(FlattenCount, 4);
  EXPECT_EQ(Vertices(), (TArrayOfFixedPoint{p, q}));

  // Control polygon 3 + 3 + 1 pixels, below the tolerance: still split once.
  const TFixedPoint a{10 * kFixedOne, 10 * kFixedOne}, b{13 * kFixedOne, 10 * kFixedOne},
      c{13 * kFixedOne, 13 * kFixedOne}, d{12 * kFixedOne, 13 * kFixedOne};
  FlattenBezier({a, b, c, d}, kTol, kClip100);
  ASSERT_EQ(FlattenCount, 7);
  // The curve's midpoint (a + 3b + 3c + d) / 8: x (10 + 39 + 39 + 12) / 8 = 12.5 and
  // y (10 + 30 + 39 + 13) / 8 = 11.5 pixels; every halving on the way is exact here.
  const TFixedPoint s{819200, 753664};
  EXPECT_EQ(Vertices(), (TArrayOfFixedPoint{a, s, d}));
}

TEST_F(FlattenTest, EmptyPathLeavesCountZero) {
  FlattenCount = 17;
  FlattenBezier({}, kTol, kClip100);
  EXPECT_EQ(FlattenCount, 0);
}

TEST_F(FlattenTest, OffBitmapSegmentIsOneChordUnlessClipIsAllZero) {
  // A large curve wholly left of the bitmap.
  const TArrayOfFixedPoint curve{{-900 * kFixedOne, 0},
                                 {-100 * kFixedOne, -900 * kFixedOne},
                                 {-500 * kFixedOne, 70 * kFixedOne},
                                 {-300 * kFixedOne, 50 * kFixedOne}};
  FlattenBezier(curve, kTol, kClip100);
  EXPECT_EQ(FlattenCount, 4);
  FlattenBezier(curve, kTol, TFixedRect{});
  EXPECT_GT(FlattenCount, 100);
  // Left and Above at once: not culled, though it misses the bitmap.
  const TArrayOfFixedPoint corner{{-400 * kFixedOne, 50 * kFixedOne},
                                  {-400 * kFixedOne, -400 * kFixedOne},
                                  {50 * kFixedOne, -400 * kFixedOne},
                                  {50 * kFixedOne, -10 * kFixedOne}};
  FlattenBezier(corner, kTol, kClip100);
  EXPECT_GT(FlattenCount, 7);
}

// n straight segments back and forth inside the bitmap, then a curve under the tolerance.
TArrayOfFixedPoint StraightRunThenCurve(int straight) {
  const TFixedPoint a{10 * kFixedOne, 10 * kFixedOne}, b{20 * kFixedOne, 10 * kFixedOne};
  TArrayOfFixedPoint path{a};
  for (int i = 0; i < straight; ++i) {
    const TFixedPoint to = i % 2 == 0 ? b : a;
    path.insert(path.end(), {path.back(), to, to});
  }
  const TFixedPoint s = path.back();
  path.insert(path.end(),
              {{s.X, s.Y + kFixedOne}, {s.X + kFixedOne, s.Y + kFixedOne}, {s.X + kFixedOne, s.Y}});
  return path;
}

TEST_F(FlattenTest, BufferGrowsBy512AtTheFirstSubdivisionPastHalf) {
  ASSERT_EQ(FlattenBuffer.size(), 512u);
  FlattenBezier(StraightRunThenCurve(83), kTol, kClip100);  // tested at count 250 < 252
  EXPECT_EQ(FlattenCount, 256);
  EXPECT_EQ(FlattenBuffer.size(), 512u);
  FlattenBezier(StraightRunThenCurve(84), kTol, kClip100);  // tested at 253 >= 252
  EXPECT_EQ(FlattenCount, 259);
  EXPECT_EQ(FlattenBuffer.size(), 1024u);
  FlattenBezier(StraightRunThenCurve(168), kTol, kClip100);  // 505 < 508
  EXPECT_EQ(FlattenBuffer.size(), 1024u);
  FlattenBezier(StraightRunThenCurve(169), kTol, kClip100);  // 508 >= 508
  EXPECT_EQ(FlattenBuffer.size(), 1536u);
  EXPECT_EQ(FlattenCount, 514);
}

TEST_F(FlattenTest, LongRunsOfStraightOrCulledSegmentsStayInBounds) {
  for (const bool culled : {false, true}) {
    const TFixed x0 = culled ? -50 * kFixedOne : 50 * kFixedOne;
    TArrayOfFixedPoint path{{x0, 0}};
    for (int i = 1; i <= 5000; ++i) {
      const TFixedPoint to{x0 - i % 7 * kFixedOne, i % 11 * kFixedOne};
      // Culled segments are curved, so only the culling keeps them from subdividing.
      if (culled)
        path.insert(path.end(), {{x0 - 3 * kFixedOne, 30 * kFixedOne}, to, to});
      else
        path.insert(path.end(), {path.back(), to, to});
    }
    FlattenBezier(path, kTol, kClip100);
    SCOPED_TRACE(culled ? "culled" : "straight");
    EXPECT_EQ(FlattenCount, 15001);
    EXPECT_LE(static_cast<std::size_t>(FlattenCount), FlattenBuffer.size());
    EXPECT_EQ(FlattenBuffer[15000], path.back());
  }
}

TEST_F(FlattenTest, TinyOrNegativeToleranceStillTerminates) {
  // Halving maps the second half of this segment onto itself.
  const TArrayOfFixedPoint fixedPoint{{0, 0}, {1, 0}, {1, 0}, {2, 0}};
  const TArrayOfFixedPoint big{{0, 0}, {kMax, 0}, {0, kMax}, {kMax, kMax}};
  for (const TFixed tol : {0, -1, kMin}) {
    for (const auto* path : {&fixedPoint, &big}) {
      FlattenBezier(*path, tol, TFixedRect{});
      EXPECT_EQ(FlattenCount % 3, 1);
      EXPECT_LE(FlattenBuffer.size(), kFlattenMaxSize);
    }
  }
}

// Flattening written the plain way, with a growing vector and 64-bit sums, to compare against.
// Its culling test is its own, straight from the zones' definition: a point's zone is the first
// of right of, below, left of and above the clip that holds, else inside.
struct ReferenceFlattener {
  TArrayOfFixedPoint out;
  bool cull;
  TFixed tol;
  TFixedRect clip;

  static TFixed H(TFixed a, TFixed b) { return static_cast<TFixed>((std::int64_t{a} + b) / 2); }
  static TFixedPoint H(TFixedPoint a, TFixedPoint b) { return {H(a.X, b.X), H(a.Y, b.Y)}; }
  static std::int64_t L1(TFixedPoint a, TFixedPoint b, TFixedPoint c, TFixedPoint d) {
    auto ad = [](TFixed x, TFixed y) { return std::abs(std::int64_t{x} - y); };
    return ad(a.X, b.X) + ad(a.Y, b.Y) + ad(b.X, c.X) + ad(b.Y, c.Y) + ad(c.X, d.X) + ad(c.Y, d.Y);
  }

  int Zone(TFixedPoint p) const {
    if (p.X > clip.Right) return 1;
    if (p.Y > clip.Bottom) return 2;
    if (p.X < clip.Left) return 3;
    if (p.Y < clip.Top) return 4;
    return 0;
  }
  bool Off(TFixedPoint p0, TFixedPoint p1, TFixedPoint p2, TFixedPoint p3) const {
    const int z = Zone(p0);
    return z != 0 && Zone(p1) == z && Zone(p2) == z && Zone(p3) == z;
  }

  void Segment(TFixedPoint p0, TFixedPoint p1, TFixedPoint p2, TFixedPoint p3) {
    if ((p0 == p1 && p2 == p3) || (cull && Off(p0, p1, p2, p3))) {
      out.insert(out.end(), {p1, p2, p3});
      return;
    }
    const TFixedPoint q1 = H(p0, p1), m = H(p1, p2), r2 = H(p2, p3), q2 = H(q1, m), r1 = H(m, r2),
                      s = H(q2, r1);
    if (L1(p0, q1, q2, s) > tol)
      Segment(p0, q1, q2, s);
    else
      out.insert(out.end(), {q1, q2, s});
    if (L1(s, r1, r2, p3) > tol)
      Segment(s, r1, r2, p3);
    else
      out.insert(out.end(), {r1, r2, p3});
  }
};

// Random paths over and around a 400 x 300 bitmap, some long enough to grow the buffer
// several times, some far out where 32-bit sums would have overflowed (those culled: without
// culling they would flatten into millions of pieces and meet the buffer's hard limit).
TEST_F(FlattenTest, MatchesPlainReferenceOnRandomPaths) {
  std::mt19937 rng(20240604);
  const TFixedRect clip{0, 0, 400 * kFixedOne, 300 * kFixedOne};
  for (int iter = 0; iter < 300; ++iter) {
    const bool cull = iter % 4 != 0;
    const TFixed span = cull && iter % 3 == 0 ? kMax : 2000 * kFixedOne;
    std::uniform_int_distribution<TFixed> coord(-span, span);
    const int segments = std::uniform_int_distribution<int>(1, 40)(rng);
    TArrayOfFixedPoint path{{coord(rng), coord(rng)}};
    for (int s = 0; s < segments; ++s) {
      if (rng() % 4 == 0) {
        const TFixedPoint to{coord(rng), coord(rng)};
        path.insert(path.end(), {path.back(), to, to});
      } else {
        for (int k = 0; k < 3; ++k) path.push_back({coord(rng), coord(rng)});
      }
    }
    ReferenceFlattener ref{{path.front()}, cull, kTol, cull ? clip : TFixedRect{}};
    for (std::size_t i = 0; i + 3 < path.size(); i += 3)
      ref.Segment(path[i], path[i + 1], path[i + 2], path[i + 3]);

    FlattenBezier(path, kTol, ref.clip);
    const TArrayOfFixedPoint got(FlattenBuffer.begin(), FlattenBuffer.begin() + FlattenCount);
    if (got != ref.out) {
      std::ostringstream os;
      for (const auto& p : path) os << p.X << ',' << p.Y << ' ';
      FAIL() << "iteration " << iter << " cull " << cull << " path " << os.str();
    }
    // Vertices stay within the control points' box: what a wrapped 32-bit sum would break.
    const auto [minX, maxX] =
        std::minmax_element(path.begin(), path.end(), [](auto a, auto b) { return a.X < b.X; });
    for (const auto& v : got) ASSERT_TRUE(v.X >= minX->X && v.X <= maxX->X) << iter;
  }
}

}  // namespace
}  // namespace orrery
