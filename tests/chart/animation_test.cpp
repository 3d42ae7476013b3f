// The timer tick: frame fractions, the centre glide, when layers draw, and compositing.
#include "chart/Animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "chart/LayerRenderer.h"
#include "layout/Rings.h"
#include "tree/HandBuilt.h"

namespace orrery {
namespace {

TEST(Animation, FrameFractionsAndWhatEachFrameDraws) {
  // k / 20.001: frame 10 ends just short of the half, frame 11 starts just past it.
  EXPECT_DOUBLE_EQ(FrameFraction(1), 0.04999750012499375);
  EXPECT_DOUBLE_EQ(FrameFraction(10), 0.4999750012499375);
  EXPECT_DOUBLE_EQ(FrameFraction(11), 0.5499725013749313);
  EXPECT_DOUBLE_EQ(FrameFraction(20), 0.999950002499875);
  // Radii first: they move 100 -> 200 over frames 1..10 (phase parameter 2t), then the angles
  // move 1 -> 2 over frames 11..20 (2t - 1).
  const Sector from{100, 100, 1, 1}, to{200, 200, 2, 2};
  const struct {
    std::int32_t k;
    double radius, angle;
  } frames[] = {
      {1, 109.99950002499875, 1},
      {10, 199.9950002499875, 1},
      {11, 200, 1.0999450027498625},
      {20, 200, 1.99990000499975},
  };
  for (const auto& f : frames) {
    const Sector s = InterpolateSector(from, to, FrameFraction(f.k), false);
    EXPECT_DOUBLE_EQ(s.InnerRadius, f.radius) << "frame " << f.k;
    EXPECT_DOUBLE_EQ(s.OuterRadius, f.radius) << "frame " << f.k;
    EXPECT_DOUBLE_EQ(s.StartAngle, f.angle) << "frame " << f.k;
    EXPECT_DOUBLE_EQ(s.EndAngle, f.angle) << "frame " << f.k;
  }
}

TEST(Animation, CentreGlideTruncatesTowardZero) {
  const struct {
    std::int32_t from, to;
    std::vector<std::int32_t> frames1to16;
  } cases[] = {
      {0, 7, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7}},
      {7, 0, {7, 7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0}},
      {319, 169, {319, 309, 299, 289, 279, 269, 259, 249, 239, 229, 219, 209, 199, 189, 179, 169}},
  };
  for (const auto& c : cases) {
    TPoint centre{}, from{c.from, 5};
    const TPoint to{c.to, 5};
    std::vector<std::int32_t> xs;
    for (std::int32_t n = 0; n < 16; ++n) {  // frame n + 1 is drawn at glide step n
      GlideCentre(centre, from, to, n);
      xs.push_back(centre.X);
      EXPECT_EQ(centre.Y, 5);
    }
    EXPECT_EQ(xs, c.frames1to16) << c.from << " -> " << c.to;
    EXPECT_EQ(from, to);  // arrived: the glide's start is now its end
    GlideCentre(centre, from, to, 21);
    EXPECT_EQ(centre, to);
  }
  TPoint centre{}, from{2147483647, -2147483647 - 1};  // far-off points stay defined
  GlideCentre(centre, from, {-2147483647 - 1, 2147483647}, 14);
  // 14 fifteenths of the way from 2^31 - 1 down to -2^31: 2147483647 - 4008636142.
  EXPECT_EQ(centre.X, -1861152495);
}

TEST(Animation, MarkerSitsMidSegment) {
  EXPECT_EQ(MarkerPoint({100, 140, 0, 1.5707963267948966}, {319, 250}), (TPoint{403, 166}));
  EXPECT_EQ(MarkerPoint({0, 0, 0, 0}, {10, 20}), (TPoint{10, 20}));
  EXPECT_EQ(MarkerPoint({std::nan(""), 1, 0, 1}, {10, 20}), (TPoint{10, 20}));
}

// A tree of two files and a folder holding one file, laid out as "Open" does.
struct Chart {
  TFolderTree tree;
  TViewState view;
  TBitmap32Ex main, detail;
  TBitmap32 back;
  Chart() {
    const std::string_view names[] = {"folder", "a", "b"};
    auto c = MakeChildren(tree, tree.Root(), names);
    const std::string_view inner[] = {"x"};
    MakeChildren(tree, c[0], inner)[0].Size = 100;
    c[1].Size = 100;
    c[2].Size = 200;
    c[0].Color = 0xFF00FF00;
    c[1].Color = 0xFFFF0000;
    c[2].Color = 0xFF00FFFF;
    c[0].Children()[0].Color = 0xFF0000FF;
    SumTotals(tree.Root());
    main.SetSize(200, 200);
    detail.SetSize(200, 200);
    back.SetSize(200, 200);
    for (std::size_t L = 0; L < 2; ++L)
      view.Centre[L] = view.CentreFrom[L] = view.CentreTo[L] = {100, 100};
    view.LayerLevels = {4, 11};
    LayoutRings(tree.Root(), 20, 30, 0, kTwoPi, 0, 0, false);
    StartTransition(view, kMainLayer, false);
    view.Transition[kDetailLayer].Stop();
  }
  bool Tick() { return AnimationTick(view, tree.Root(), {main, detail, back}); }
};

TEST(Animation, TwentyOneFramesThenIdle) {
  Chart c;
  for (int k = 1; k <= 21; ++k) {
    EXPECT_TRUE(c.Tick()) << k;
    EXPECT_EQ(c.view.FrameCount()[0], k);
  }
  // The chart at rest, about (100, 100): ring 50..80 holds folder (0..pi/2), a (pi/2..pi) and
  // b (pi..2pi); ring 80..110 only x, inside folder's angles. Root's own ring is not drawn.
  const struct {
    int x, y;
    TColor32 expected;
  } points[] = {{146, 54, 0xFF00FF00}, {54, 54, 0xFFFF0000}, {54, 146, 0xFF00FFFF},
                {167, 33, 0xFF0000FF}, {33, 33, 0},          {100, 100, 0},
                {140, 100, 0},         {199, 199, 0}};
  for (const auto& p : points) EXPECT_EQ(c.back.Pixel(p.x, p.y), p.expected) << p.x << "," << p.y;
  c.back.SetPixel(0, 0, 0xDEADBEEF);
  EXPECT_FALSE(c.Tick());  // idle: nothing drawn, back buffer untouched
  EXPECT_EQ(c.back.Pixel(0, 0), 0xDEADBEEFu);
  EXPECT_EQ(c.view.FrameCount()[0], 21);
}

TEST(Animation, FinishingAtTheNextTickDrawsTheFinalFrameOnce) {
  Chart c;
  for (TTransition& t : c.view.Transition) {
    t.Start(true);
    t.FinishAtNextTick();
  }
  const Sector before = c.tree.Root().Children()[1].Geometry(0).Current;
  EXPECT_TRUE(c.Tick());
  EXPECT_EQ(c.view.FrameCount()[0], 21);
  EXPECT_EQ(c.tree.Root().Children()[1].Geometry(0).Current, before);  // t = 1 writes nothing
  EXPECT_FALSE(c.Tick());
}

// Every frame starts from a clear bitmap, wherever the centre stands (at the left edge, or off
// the bitmap's left side in a narrow box), so frames never pile up. A layer that was never laid
// out draws nothing at all.
TEST(Animation, EveryFrameClearsItsBitmap) {
  for (const std::int32_t x : {2, 1, 0, -50}) {
    Chart c;
    for (std::size_t L = 0; L < 2; ++L)
      c.view.Centre[L] = c.view.CentreFrom[L] = c.view.CentreTo[L] = {x, 100};
    c.main.SetPixel(199, 0, 0xFF123456);
    c.Tick();
    EXPECT_EQ(c.main.Pixel(199, 0), 0u) << x;
  }
  Chart c;
  c.view.Drawable[kMainLayer] = false;
  c.main.SetPixel(199, 0, 0xFF123456);
  for (int k = 0; k < kTransitionFrames; ++k) c.Tick();
  EXPECT_EQ(c.main.Image(), c.detail.Image());  // both blank
}

TEST(Animation, DetailLayerAndMarkerOnlyWithADetailRoot) {
  Chart c;
  for (int k = 0; k < 21; ++k) c.Tick();
  TTreeElement& folder = c.tree.Root().Children()[0];
  c.detail.SetPixel(5, 5, 0xFFABCDEF);  // stands in for a detail ring
  c.view.Transition[0].FinishAtNextTick();
  c.Tick();
  EXPECT_EQ(c.back.Pixel(5, 5), 0u);  // no DetailRoot: the detail bitmap is not shown

  c.view.DetailRoot = &folder;
  c.view.Transition[0].FinishAtNextTick();
  c.Tick();
  EXPECT_EQ(c.back.Pixel(5, 5), 0xFFABCDEFu);
  // folder's segment: 50..80 over 0..pi/2, its middle 65 pixels out at pi/4 from (100, 100),
  // offsets 45.96 truncated to 45.
  const TPoint m{145, 55};
  int red = 0;
  for (int y = m.Y - 4; y <= m.Y + 4; ++y)
    for (int x = m.X - 4; x <= m.X + 4; ++x)
      if ((c.detail.Pixel(x, y) & 0x00FF0000u) != 0) ++red;
  EXPECT_GT(red, 4) << "a red ring around " << m.X << "," << m.Y;
  EXPECT_EQ(c.detail.Pixel(m.X, m.Y), 0u) << "an outline, not a disc";

  TBitmap32Ex clean;
  clean.SetSize(200, 200);
  c.detail.Assign(clean);
  c.view.LayerLevels[0] = folder.Level();  // the marked segment is beyond the main limit
  c.view.Transition[0].FinishAtNextTick();
  c.Tick();
  EXPECT_EQ(c.detail.Pixel(m.X + 3, m.Y), 0u);
  EXPECT_EQ(c.detail.DrawMode, TDrawMode::dmTransparent);
}

}  // namespace
}  // namespace orrery
