// View modes without a window: radii, level limits, centre glide and both relayouts, measured
// in a 638 x 500 paint box on a scanned fixture tree.
#include "layout/ViewModes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ChartFixture.h"
#include "layout/Rings.h"
#include "tree/Scan.h"

namespace orrery {
namespace {

using testing::ChartFixture;
using testing::Find;

// Halving a double is exact, so 2 * kPi gives back kTwoPi without rounding.
constexpr double kPi = kTwoPi / 2;
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// The shorter side gives a half side of 500 / 2 = 250, and the box centre is {319, 250}. Each
// level limit is its spin value plus one, so the defaults 3 and 10 become 4 and 11.
TViewInputs Box(std::int32_t mode = kModeAngularDetail, std::int32_t spin0 = 3,
                std::int32_t spin1 = 10) {
  TViewInputs in;
  in.ModeIndex = mode;
  in.SpinValue = {spin0, spin1};
  in.BoxWidth = 638;
  in.BoxHeight = 500;
  return in;
}

// Exact comparison of doubles works because ring widths are truncated to whole pixels. Current is
// expected to equal To right after a relayout; the shape a transition starts from is held in From.
void ExpectRing(const TTreeElement& e, int layer, double inner, double outer) {
  const Sector& to = e.Geometry(layer).To;
  EXPECT_EQ(to.InnerRadius, inner) << e.Name();
  EXPECT_EQ(to.OuterRadius, outer) << e.Name();
  EXPECT_EQ(e.Geometry(layer).Current, to) << e.Name();
}

// The window's "Open" on the fixture: scan, provisional one-pixel layout, view-mode relayout.
class ViewModesOnTree : public ::testing::Test {
 protected:
  // The order matters: the scan builds the elements, the one-pixel layout gives them a Current
  // sector, and the relayout then takes that sector as the From of the first transition. All
  // centres start at the box centre, so no glide is pending.
  void SetUp() override {
    ScanFolder(tree, fixture.Path());
    LayoutRings(Root(), 1, 1, 0, kTwoPi, 0, kMainLayer, false);
    const TPoint centre{319, 250};
    view.Centre = view.CentreFrom = view.CentreTo = {centre, centre};
    ViewModeRelayout(view, Root(), Box());
  }
  TTreeElement& Root() { return tree.Root(); }
  TTreeElement& At(std::string_view path) { return Find(Root(), path); }

  ChartFixture fixture;
  // The view state holds pointers into the tree, such as DetailRoot, so the tree is declared first
  // and destroyed after it.
  TFolderTree tree;
  TViewState view;
};

TEST_F(ViewModesOnTree, NoDetailFillsHalfSideWithFourMainRingsOfFifty) {
  // The tree is six levels high but the limit is 4, so four rings share 250 - 50 = 200 pixels, 50
  // each.
  ASSERT_EQ(Root().Height(), 6);
  EXPECT_EQ(view.LayerLevels, (PerLayer<std::int32_t>{4, 11}));
  EXPECT_EQ(view.LayerInner, (PerLayer<std::int32_t>{50, 0}));
  EXPECT_EQ(view.LayerOuter, (PerLayer<std::int32_t>{250, 0}));
  EXPECT_EQ(view.DetailSpan, kTwoPi);
  EXPECT_EQ(view.CentreTo, (PerLayer<TPoint>{TPoint{319, 250}, TPoint{319, 250}}));
  ExpectRing(Root(), 0, 50, 100);
  ExpectRing(At("b_quarter"), 0, 100, 150);
  ExpectRing(At("b_quarter/b1"), 0, 150, 200);
  ExpectRing(At("b_quarter/b1/b2"), 0, 200, 250);
  // Laid out but beyond the level limit, so never drawn.
  ExpectRing(At("b_quarter/b1/b2/b3"), 0, 250, 300);
  // The transition grows out of the one-pixel rings.
  const Sector& from = At("b_quarter").Geometry(0).From;
  // The provisional layout began at radius 1 with rings one pixel wide: the root had 1..2 and its
  // children 2..3.
  EXPECT_EQ(from.InnerRadius, 2);
  EXPECT_EQ(from.OuterRadius, 3);
  EXPECT_DOUBLE_EQ(from.EndAngle, kPi / 2);
  // The relayout restarts the main transition at frame 0, with the radii moving before the angles.
  EXPECT_EQ(view.FrameCount()[0], 0);
  EXPECT_FALSE(view.AnglesFirst()[0]);
}

TEST_F(ViewModesOnTree, DetailOutsideSplitsTheOuterSpanIntoThreeRings) {
  view.DetailRoot = &At("c_half/c1");
  ASSERT_EQ(view.DetailRoot->Level(), 2);
  ASSERT_EQ(view.DetailRoot->Height(), 3);
  ViewModeRelayout(view, Root(), Box(kModeDetailOutside));
  EXPECT_EQ(view.LayerInner, (PerLayer<std::int32_t>{30, 90}));
  EXPECT_EQ(view.LayerOuter, (PerLayer<std::int32_t>{80, 250}));
  // Three levels share 250 - 90 = 160 pixels. 160 / 3 truncates to 53, so the last ring ends at
  // 249 and one pixel stays unused.
  ExpectRing(At("c_half/c1"), 1, 90, 143);
  ExpectRing(At("c_half/c1/c2"), 1, 143, 196);
  ExpectRing(At("c_half/c1/c2/g.bin"), 1, 196, 249);
  // Main rings: min(6, 4) rings in 30..80.
  ExpectRing(At("c_half"), 0, 42, 54);
  // c1 fills c_half, pi/2..3pi/2 on the main rings: mid-angle pi, so its detail ring spans
  // the full circle from 0 to 2pi.
  EXPECT_NEAR(At("c_half/c1").Geometry(1).To.StartAngle, 0, 1e-12);
  // A comparison relative to the value's size suits an angle this far from zero; the start angle,
  // close to 0, needs an absolute tolerance instead.
  EXPECT_DOUBLE_EQ(At("c_half/c1").Geometry(1).To.EndAngle, 2 * kPi);
  EXPECT_EQ(view.FrameCount()[1], 0);
  EXPECT_FALSE(view.AnglesFirst()[1]);
}

TEST_F(ViewModesOnTree, DetailInsideUsesTheWholeInnerSpanUncapped) {
  view.DetailRoot = &At("c_half/c1/c2");  // two levels: c2 and g.bin
  ViewModeRelayout(view, Root(), Box(kModeDetailInside));
  EXPECT_EQ(view.LayerInner, (PerLayer<std::int32_t>{150, 20}));
  EXPECT_EQ(view.LayerOuter, (PerLayer<std::int32_t>{250, 150}));
  // Two levels share 150 - 20 = 130 pixels, 65 each.
  ExpectRing(At("c_half/c1/c2"), 1, 20, 85);
  ExpectRing(At("c_half/c1/c2/g.bin"), 1, 85, 150);
  ExpectRing(At("c_half"), 0, 175, 200);  // main rings of 100 / 4 from 150
}

TEST_F(ViewModesOnTree, DetailRingCountFloorsAtOneWhenTheRootIsTooDeep) {
  view.DetailRoot = &At("c_half/c1");  // level 2; spin 1 gives level limit 2
  ViewModeRelayout(view, Root(), Box(kModeDetailOutside, 3, 1));
  // Levels 2 and below are already used up by the limit of 2, yet one ring remains and takes all
  // 160 pixels from 90 to 250.
  ExpectRing(At("c_half/c1"), 1, 90, 250);
  // Extreme spin values neither wrap nor overflow the level arithmetic.
  ViewModeRelayout(view, Root(), Box(kModeDetailOutside, kMax, kMin));
  // One more than kMax does not fit in 32 bits, so that limit stays at kMax, while kMin + 1 is
  // still representable. Taking the detail root's level 2 from kMin + 1 would also leave the
  // 32-bit range, and the detail layer must still end up with one ring.
  EXPECT_EQ(view.LayerLevels, (PerLayer<std::int32_t>{kMax, kMin + 1}));
  ExpectRing(At("c_half/c1"), 1, 90, 250);
  // With the limit out of the way the height of 6 decides. The root has 30..38 and its children
  // follow at 38..46.
  ExpectRing(At("b_quarter"), 0, 38, 46);  // six main rings of 50 / 6 = 8
}

TEST_F(ViewModesOnTree, AngularDetailShiftsBothCentresAwayFromTheMidAngle) {
  struct Case {
    const char* element;  // main sector decides the mid-angle
    TPoint centre;
  };
  // The centre moves 150 pixels against the mid-angle, with y growing downwards. For pi/4 the
  // shift is 106.07 on each axis: 319 - 106.07 = 212.93 and 250 + 106.07 = 356.07, truncated to
  // {212, 356}.
  const Case cases[] = {
      {"a_empty", {169, 250}},    // 0..0: mid 0
      {"b_quarter", {212, 356}},  // 0..pi/2: mid pi/4
      {"c_half", {469, 250}},     // pi/2..3pi/2: mid pi
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    view.DetailRoot = &At(c.element);
    // Different points for each layer show that CentreFrom is taken from the present Centre, not
    // from the previous target, and that the layers are not mixed up.
    view.Centre = {TPoint{1, 2}, TPoint{3, 4}};
    ViewModeRelayout(view, Root(), Box(kModeAngularDetail));
    EXPECT_EQ(view.CentreTo, (PerLayer<TPoint>{c.centre, c.centre}));
    EXPECT_EQ(view.CentreFrom, (PerLayer<TPoint>{TPoint{1, 2}, TPoint{3, 4}}));
    EXPECT_EQ(view.LayerInner, (PerLayer<std::int32_t>{20, 120}));
    // The outer radius of 300 exceeds the half side of 250, and the shift makes room for it: at
    // mid-angle 0 the centre is at x 169, so the fan reaches 469 of 638.
    EXPECT_EQ(view.LayerOuter, (PerLayer<std::int32_t>{100, 300}));
    EXPECT_EQ(view.DetailSpan, kPi / 2);
  }
}

TEST_F(ViewModesOnTree, CentreUsesTheOldMidAngleAndTheDetailFanTheNewOne) {
  TTreeElement& b = At("b_quarter");
  view.DetailRoot = &b;
  // As if a transition were still carrying b through the opposite side of the circle.
  b.EditGeometry(0).Current.StartAngle = kPi;
  // Both angles are set because the mid-angle comes from the two together; here it is pi, against
  // pi/4 in the final layout.
  b.EditGeometry(0).Current.EndAngle = kPi;
  // The centres are decided before the main rings are laid out again, so they see pi and move to x
  // 469. The detail fan comes after, around the new mid-angle pi/4 with a span of pi/2, giving
  // 0..pi/2. Swapping these steps would change the result.
  ViewModeRelayout(view, Root(), Box(kModeAngularDetail));
  EXPECT_EQ(view.CentreTo[0], (TPoint{469, 250}));
  EXPECT_DOUBLE_EQ(b.Geometry(1).To.StartAngle, 0);
  EXPECT_DOUBLE_EQ(b.Geometry(1).To.EndAngle, kPi / 2);
}

TEST_F(ViewModesOnTree, WithoutDetailTheDetailLayerIsOnlySnapshotted) {
  view.DetailRoot = &At("c_half/c1");
  ViewModeRelayout(view, Root(), Box(kModeDetailOutside));
  view.DetailRoot = nullptr;
  // Starting with angles first and then stopping leaves values a restart would not, frame 21 and
  // true, so the checks below would notice if the relayout restarted this layer.
  view.Transition[1].Start(true);
  view.Transition[1].Stop();
  ViewModeRelayout(view, Root(), Box(kModeDetailOutside));
  EXPECT_EQ(view.FrameCount()[1], 21);
  EXPECT_TRUE(view.AnglesFirst()[1]);
  const LayerGeom& g = At("c_half/c1/c2").Geometry(1);
  // From receives the ring of the previous detail layout, 143 being c2's inner radius there, while
  // To is cleared to 0.
  EXPECT_EQ(g.From.InnerRadius, 143);
  EXPECT_EQ(g.To.OuterRadius, 0);
  // With no detail root the radii fall back to the row without detail, although the mode index
  // still asks for detail outside.
  EXPECT_EQ(view.LayerInner, (PerLayer<std::int32_t>{50, 0}));
}

TEST(ViewModes, ModeRowsApplyAsSoonAsAFocusTargetIsSet) {
  TTreeElement target;  // never laid out: mid-angle 0
  struct Case {
    std::int32_t mode;
    PerLayer<std::int32_t> inner, outer;
    double span;
    TPoint centre;
  };
  const Case cases[] = {
      {kModeAngularDetail, {20, 120}, {100, 300}, kPi / 2, {169, 250}},
      {kModeDetailOutside, {30, 90}, {80, 250}, kTwoPi, {319, 250}},
      {kModeDetailInside, {150, 20}, {250, 150}, kTwoPi, {319, 250}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TViewState view;
    // No detail root is set and nothing is laid out; the focus target alone is enough to select
    // the mode's row.
    view.FocusTarget = &target;
    ApplyViewMode(view, Box(c.mode), true);
    EXPECT_EQ(view.LayerInner, c.inner);
    EXPECT_EQ(view.LayerOuter, c.outer);
    EXPECT_EQ(view.DetailSpan, c.span);
    EXPECT_EQ(view.CentreTo, (PerLayer<TPoint>{c.centre, c.centre}));
  }
}

TEST(ViewModes, WithoutSetCentresTheGlideIsLeftAlone) {
  TTreeElement target;
  TViewState view;
  view.FocusTarget = &target;
  view.Centre = {TPoint{5, 6}, TPoint{7, 8}};
  view.CentreFrom = {TPoint{1, 1}, TPoint{2, 2}};
  view.CentreTo = {TPoint{3, 3}, TPoint{4, 4}};
  // The last argument leaves the centres alone, but level limits and radii are still applied:
  // spins 0 and -1 give limits 1 and 0, and the detail layer starts at 120.
  ApplyViewMode(view, Box(kModeAngularDetail, 0, -1), false);
  EXPECT_EQ(view.CentreFrom, (PerLayer<TPoint>{TPoint{1, 1}, TPoint{2, 2}}));
  EXPECT_EQ(view.CentreTo, (PerLayer<TPoint>{TPoint{3, 3}, TPoint{4, 4}}));
  EXPECT_EQ(view.LayerLevels, (PerLayer<std::int32_t>{1, 0}));
  EXPECT_EQ(view.LayerInner[1], 120);
}

TEST(ViewModes, SmallBoxGivesNegativeRingWidthsTruncatedTowardZero) {
  TTreeElement target;
  TViewState view;
  view.FocusTarget = &target;
  TViewInputs in = Box(kModeDetailInside);
  in.BoxWidth = 98;  // HalfSide 49, below the mode's inner radius of 150
  in.BoxHeight = 200;
  ApplyViewMode(view, in, true);
  EXPECT_EQ(view.LayerOuter[0], 49);
  // The outer radius follows the half side, min(98, 200) / 2 = 49, while the inner one stays at
  // 150. Rounding down would give -26 here.
  EXPECT_EQ(RingWidth(view.LayerInner[0], view.LayerOuter[0], 4), -25);  // -101 / 4
  EXPECT_EQ(view.CentreTo[0], (TPoint{49, 100}));
}

TEST(ViewModes, EmptyRootLaysOutAloneInOneRing) {
  TFolderTree tree;  // never scanned: Height 0
  TViewState view;
  ViewModeRelayout(view, tree.Root(), Box(kModeDetailInside));
  // The relayout recomputes the height from 0 to 1, so a single ring takes the whole 50..250,
  // using the radii without detail since no detail root is set.
  ExpectRing(tree.Root(), 0, 50, 250);
  EXPECT_EQ(tree.Root().Height(), 1);
  EXPECT_EQ(view.FrameCount()[0], 0);
}

TEST(ViewModes, ShiftedCentreOfAnUnusableAngleIsTheBoxCentre) {
  EXPECT_EQ(ShiftedCentre(std::nan(""), 638, 500), (TPoint{319, 250}));
  // The sides are halved before the shift is applied: at angle 0, x is -3 - 150 = -153 and y stays
  // at -4.
  EXPECT_EQ(ShiftedCentre(0, -7, -9), (TPoint{-153, -4}));  // -7/2 = -3, -9/2 = -4
}

TEST(VarToIntDef, ReadsWholeNumbersAndGivesZeroForEverythingElse) {
  struct Case {
    TLooseValue value;
    std::int32_t expected;
  };
  // Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Values outside 32 bits
  // give 0 and are not clamped to the limits. Text may have spaces around it and one sign, but the
  // rest must be digits: "1.5" gives 0, although the number 2.5 is rounded.
  const Case cases[] = {
      {std::monostate{}, 0},
      {std::int64_t{42}, 42},
      {std::int64_t{-2147483648LL}, kMin},
      {std::int64_t{2147483648LL}, 0},
      {2.5, 2},
      {3.5, 4},
      {-2.5, -2},
      {std::nan(""), 0},
      {1e20, 0},
      {std::string("17"), 17},
      {std::string(" -7 "), -7},
      {std::string("+5"), 5},
      {std::string("2147483647"), kMax},
      {std::string("2147483648"), 0},
      {std::string(""), 0},
      {std::string("-"), 0},
      {std::string("+-3"), 0},
      {std::string("12abc"), 0},
      {std::string("abc"), 0},
      {std::string("1.5"), 0},
  };
  for (const Case& c : cases) {
    // The index tells which alternative the value holds, not the value itself, so rows of the same
    // type share one trace.
    SCOPED_TRACE(c.value.index());
    EXPECT_EQ(VarToIntDef(c.value), c.expected);
  }
}

}  // namespace
}  // namespace orrery
