// Seeded random shapes, paths and flattenings with extreme inputs. Run under the sanitizer
// build this is the check that no input reaches undefined behaviour or unbounded work; in
// the normal build it checks the buffer invariants. Each case draws from its own seed, so a
// failing case is reproduced from the index printed with it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>

#include "render/Flatten.h"
#include "render/G32_Interface.h"
#include "render_test_support.h"

namespace orrery {
namespace {

constexpr TFixed kMax = std::numeric_limits<TFixed>::max();
constexpr TFixed kMin = std::numeric_limits<TFixed>::min();

class Fuzz {
 public:
  explicit Fuzz(unsigned seed) : rng_(seed) {}

  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  double Real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }

  // Mostly near a 64 x 48 bitmap, sometimes anywhere in 16.16, sometimes at its edges.
  TFixed Coord() {
    switch (Int(0, 9)) {
      case 0:
        return std::array{
            kMin, kMax, kMin + 1, kMax - 1, 0, -1}[static_cast<std::size_t>(Int(0, 5))];
      case 1:
      case 2:
        return std::uniform_int_distribution<TFixed>(kMin, kMax)(rng_);
      case 3:
        return FixedFromDouble(Real(-32767, 32767));
      default:
        return FixedFromDouble(Real(-100, 160));
    }
  }
  TFixed Radius() {
    switch (Int(0, 9)) {
      case 0:
        return Coord();
      case 1:
        return Int(-200, 200);  // around ArcThreshold
      default:
        return FixedFromDouble(Real(0, 120));
    }
  }
  double Angle() {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    switch (Int(0, 11)) {
      case 0:
        return std::array{std::nan(""),
                          kInf,
                          -kInf,
                          0.0,
                          -0.0,
                          1e300,
                          -1e300,
                          std::numeric_limits<double>::denorm_min(),
                          std::numeric_limits<double>::max()}[static_cast<std::size_t>(Int(0, 8))];
      case 1:
        return Real(-1e7, 1e7);
      case 2:
        return Int(-8, 8) * std::numbers::pi / 2 + Real(-1e-12, 1e-12);
      default:
        return Real(-10, 10);
    }
  }
  std::int32_t Style() { return Int(0, 3) == 0 ? static_cast<std::int32_t>(rng_()) : Int(0, 19); }
  TColor32 Color() { return static_cast<TColor32>(rng_()); }
  TFixedPoint Point() { return {Coord(), Coord()}; }
  TArrayOfFixedPoint Path() {
    // Repeated points make straight segments and zero-length pieces.
    TArrayOfFixedPoint p(static_cast<std::size_t>(Int(0, 40)));
    for (std::size_t k = 0; k < p.size(); ++k) p[k] = k > 0 && Int(0, 4) == 0 ? p[k - 1] : Point();
    return p;
  }

 private:
  std::mt19937 rng_;
};

std::string Describe(const TArrayOfFixedPoint& path) {
  std::ostringstream os;
  for (const auto& p : path) os << p.X << ',' << p.Y << ' ';
  return os.str();
}

void ExpectBufferConsistent() {
  ASSERT_LE(static_cast<std::size_t>(FlattenCount), FlattenBuffer.size());
  ASSERT_LE(FlattenBuffer.size(), kFlattenMaxSize);
  ASSERT_TRUE(FlattenCount == 0 || FlattenCount % 3 == 1) << FlattenCount;
}

TEST(Fuzz, RandomShapesWithExtremeRadiiAndAngles) {
  TBitmap32Ex bmp(64, 48);
  for (unsigned i = 0; i < 3000; ++i) {
    Fuzz f(1000 + i);
    const TFixedPoint c = f.Point();
    const TFixed r1 = f.Radius(), r2 = f.Radius(), r3 = f.Radius(), r4 = f.Radius();
    const double a = f.Angle(), b = f.Int(0, 1) ? f.Angle() : a + f.Real(-7, 7);
    const std::int32_t style = f.Style();
    const TColor32 color = f.Color();
    SCOPED_TRACE(::testing::Message()
                 << "case " << i << " centre " << c.X << "," << c.Y << " radii " << r1 << " " << r2
                 << " " << r3 << " " << r4 << " angles " << a << " " << b << " style " << style);
    bmp.RingSegment(c, r1, r2, r3, r4, a, b, color, style);
    ExpectBufferConsistent();
    DrawRingSegment(bmp, c, r1, r3, a, b, color, style);
    bmp.Pie(c, r1, r2, a, b, color, style);
    DrawPie(bmp, c, r4, a, b, color, style);
    ExpectBufferConsistent();
    bmp.Ellipse({f.Coord(), f.Coord(), f.Coord(), f.Coord()}, color, style);
    ExpectBufferConsistent();
    TArrayOfFixedPoint arc;
    AppendArc(c, r1, r2, a, b, arc);
    ASSERT_TRUE(arc.empty() || arc.size() % 3 == 1);
  }
}

TEST(Fuzz, RandomPathsAndClips) {
  TBitmap32Ex bmp(64, 48);
  for (unsigned i = 0; i < 3000; ++i) {
    Fuzz f(500000 + i);
    const TArrayOfFixedPoint path = f.Path();
    const std::int32_t style = f.Style();
    const bool closed = f.Int(0, 1) == 1;
    const auto mode = f.Int(0, 1) ? TPolyFillMode::pfWinding : TPolyFillMode::pfAlternate;
    SCOPED_TRACE(::testing::Message()
                 << "case " << i << " style " << style << " path " << Describe(path));
    bmp.DrawBezierPath(path, f.Color(), style, closed, mode);
    ExpectBufferConsistent();

    // Straight at the flattener: any clip, inverted ones and all-zero (no culling) included,
    // and tolerances from sub-pixel to huge. Non-positive ones are rare: they run to the depth
    // and buffer limits by design.
    const TFixedRect clip =
        f.Int(0, 3) == 0 ? TFixedRect{} : TFixedRect{f.Coord(), f.Coord(), f.Coord(), f.Coord()};
    const TFixed tol = i % 500 == 0 ? f.Int(-5, 0) : FixedFromDouble(f.Real(0.25, 64));
    FlattenBezier(path, tol, clip);
    ExpectBufferConsistent();
    if (!path.empty()) {
      ASSERT_EQ(FlattenBuffer[0], path[0]);
      const std::size_t whole = (path.size() - 1) / 3 * 3;
      // The buffer only ever drops pieces at its hard limit, which only a non-positive
      // tolerance reaches here.
      if (tol > 0) {
        ASSERT_EQ(FlattenBuffer[static_cast<std::size_t>(FlattenCount - 1)], path[whole]);
      }
    }
  }
  ResetFlattenBuffer();
}

}  // namespace
}  // namespace orrery
