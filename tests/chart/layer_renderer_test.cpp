// One frame of a layer: interpolation, what is drawn with which shape, grey runs, order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chart/LayerRenderer.h"
#include "layout/Rings.h"
#include "support/Trees.h"
#include "tree/HandBuilt.h"

namespace orrery {
namespace {

struct Call {
  bool pie;
  TFixed inner, outer;
  double a1, a2;
  TColor32 color;
  std::int32_t style;
  bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Call& c) {
  return os << (c.pie ? "pie " : "ring ") << c.inner << ".." << c.outer << " [" << c.a1 << ", "
            << c.a2 << "] " << std::hex << c.color << std::dec << " style " << c.style;
}

class Recorder : public TSegmentPainter {
 public:
  std::vector<Call> calls;
  TFixedPoint centre{};
  void Pie(TFixedPoint c, TFixed r, double a1, double a2, TColor32 color,
           std::int32_t style) override {
    centre = c;
    calls.push_back({true, 0, r, a1, a2, color, style});
  }
  void RingSegment(TFixedPoint c, TFixed ri, TFixed ro, double a1, double a2, TColor32 color,
                   std::int32_t style) override {
    centre = c;
    calls.push_back({false, ri, ro, a1, a2, color, style});
  }
};

constexpr TFixed F(double px) {
  return static_cast<TFixed>(px * 65536);
}

// A folder whose children are files with the given sectors (set as To = From = Current).
struct Folder {
  TFolderTree tree;
  std::vector<std::string> names;
  explicit Folder(const std::vector<Sector>& sectors) {
    std::vector<std::string_view> views;
    for (std::size_t i = 0; i < sectors.size(); ++i) names.push_back("c" + std::to_string(i));
    views.assign(names.begin(), names.end());
    auto children = MakeChildren(tree, tree.Root(), views);
    for (std::size_t i = 0; i < sectors.size(); ++i) {
      LayerGeom& g = children[i].EditGeometry(0);
      g.Current = g.From = g.To = sectors[i];
      children[i].Color = 0xFF000001u + static_cast<TColor32>(i);
    }
  }
  std::vector<Call> Final() {
    Recorder r;
    DrawLayer(tree.Root(), {320, 250}, 1, 0, 1.0, false, 4, r);
    return r.calls;
  }
};

TEST(InterpolateSector, PhasesAndHalves) {
  const Sector from{10, 20, 1, 2}, to{30, 60, 3, 6};
  const struct {
    double t;
    bool anglesFirst;
    Sector expected;
  } cases[] = {
      {0.25, false, {20, 40, 1, 2}},  // first half: radii move, angles at From
      {0.25, true, {10, 20, 2, 4}},   // angles first
      {0.5, false, {30, 60, 1, 2}},   // t = 0.5 is the first half with u = 1
      {0.5, true, {10, 20, 3, 6}},
      {0.75, false, {30, 60, 2, 4}},  // second half: radii at To, angles move
      {0.75, true, {20, 40, 3, 6}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(InterpolateSector(from, to, c.t, c.anglesFirst), c.expected)
        << "t " << c.t << " anglesFirst " << c.anglesFirst;
}

// A plan entry keeps its flags and the place of its record over the whole reach either way
// from the plan's base (its first and last steps too), and refuses what lies beyond it or off
// a step rather than naming another record.
TEST(LayerPlan, EntriesHoldRecordsToTheEdgesOfTheReachAndNoneBeyond) {
  constexpr auto kReach = static_cast<std::int64_t>(kGeometryReach);
  constexpr std::int64_t kStep = TPlanEntry::kStepBytes;
  TLayerPlan plan;
  plan.Base = std::uintptr_t{1} << 40;
  for (const std::int64_t distance :
       {std::int64_t{0}, kStep, -kStep, kReach - kStep, -(kReach - kStep)}) {
    for (const bool leaves : {false, true}) {
      for (const bool wide : {false, true}) {
        const std::optional<TPlanEntry> e = TPlanEntry::Segment(leaves, wide, distance);
        ASSERT_TRUE(e) << distance;
        EXPECT_TRUE(e->HasRecord());
        EXPECT_FALSE(e->Enters());
        EXPECT_EQ(e->Leaves(), leaves);
        EXPECT_EQ(e->Wide(), wide);
        EXPECT_EQ(e->Distance(), distance);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(plan.Record(*e).Address()),
                  plan.Base + static_cast<std::uintptr_t>(distance));
      }
    }
  }
  for (const std::int64_t distance : {kReach, -kReach, kReach + kStep, std::int64_t{8}, -kStep / 2})
    EXPECT_FALSE(TPlanEntry::Segment(false, true, distance)) << distance;
  EXPECT_TRUE(TPlanEntry::Enter().Enters());
  EXPECT_FALSE(TPlanEntry::Enter().HasRecord());
  EXPECT_FALSE(plan.Record(TPlanEntry::Segment(true)));
  EXPECT_TRUE(TPlanEntry::Segment(true).Leaves());
}

TEST(LayerRenderer, RadiusAndCentreConversion) {
  EXPECT_EQ(RadiusToFixed(100.3), 6573261);
  EXPECT_EQ(RadiusToFixed(0), 0);
  EXPECT_EQ(RadiusToFixed(std::nan("")), 0);
  EXPECT_EQ(RadiusToFixed(1e300), 2147483647);
  EXPECT_EQ(RadiusToFixed(-1e300), -2147483647 - 1);
  Folder f({{100, 140, 0, 1}});
  Recorder r;
  DrawLayer(f.tree.Root(), {320, 250}, 1, 0, 1.0, false, 2, r);
  EXPECT_EQ(r.centre, (TFixedPoint{20971520, 16384000}));
}

TEST(LayerRenderer, PieOnlyForInnerRadiusExactlyZero) {
  Folder f({{0, 50, 0, 1}, {0, 0, 1, 2}, {0.001, 50, 2, 3}, {-5, -1, 3, 4}});
  EXPECT_EQ(f.Final(), (std::vector<Call>{
                           {true, 0, F(50), 0, 1, 0xFF000001, 7},
                           {false, RadiusToFixed(0.001), F(50), 2, 3, 0xFF000003, 7},
                           {false, F(-5), F(-1), 3, 4, 0xFF000004, 7},
                       }));
}

TEST(LayerRenderer, ThinNeighboursBecomeOneGreyRun) {
  const double r0 = 100, r1 = 140;
  {  // A, B thin, C wide: grey from A's start to C's start, then C
    Folder f({{r0, r1, 0, 0.001}, {r0, r1, 0.001, 0.0015}, {r0, r1, 0.0015, 0.5015}});
    EXPECT_EQ(f.Final(), (std::vector<Call>{{false, F(r0), F(r1), 0, 0.0015, kRunColor, 7},
                                            {false, F(r0), F(r1), 0.0015, 0.5015, 0xFF000003, 7}}));
  }
  {  // a wide one, then three thin ones closing the folder: the last child's radii
    Folder f({{r0, r1, 0, 1}, {r0, r1, 1, 1.001}, {r0, r1, 1.001, 1.002}, {90, 95, 1.002, 1.003}});
    EXPECT_EQ(f.Final(), (std::vector<Call>{{false, F(r0), F(r1), 0, 1, 0xFF000001, 7},
                                            {false, F(90), F(95), 1, 1.003, kRunColor, 7}}));
  }
  {  // zero spans neither open nor split a run; all-zero children draw nothing
    Folder f({{r0, r1, 1, 1},
              {r0, r1, 1, 1.001},
              {r0, r1, 1.001, 1.001},
              {r0, r1, 1.001, 1.002},
              {r0, r1, 1.002, 2}});
    EXPECT_EQ(f.Final(), (std::vector<Call>{{false, F(r0), F(r1), 1, 1.002, kRunColor, 7},
                                            {false, F(r0), F(r1), 1.002, 2, 0xFF000005, 7}}));
    Folder zeros({{r0, r1, 1, 1}, {r0, r1, 1, 1}});
    EXPECT_TRUE(zeros.Final().empty());
  }
  {  // exactly pi/1800 is thin, just above is not; negative spans are thin
    Folder f({{r0, r1, 0, kThinSpan}, {r0, r1, 1, 1 + kThinSpan * 1.0001}, {r0, r1, 3, 2}});
    const auto calls = f.Final();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].color, kRunColor);  // closed by the second child
    EXPECT_EQ(calls[1].color, 0xFF000002u);
    EXPECT_EQ(calls[2].color, kRunColor);  // opened by the negative span, closed at the end
  }
}

TEST(LayerRenderer, SubtreeFirstThenRunThenChild) {
  TFolderTree tree;
  const std::string_view top[] = {"thin", "folder"};
  auto c = MakeChildren(tree, tree.Root(), top);
  const std::string_view inner[] = {"inner"};
  auto below = MakeChildren(tree, c[1], inner);
  const auto set = [](TTreeElement& e, Sector s, TColor32 color) {
    LayerGeom& g = e.EditGeometry(0);
    g.Current = g.From = g.To = s;
    e.Color = color;
  };
  set(c[0], {50, 100, 0, 0.001}, 1);
  set(c[1], {50, 100, 0.001, 3}, 2);
  set(below[0], {100, 150, 0.001, 3}, 3);
  Recorder r;
  DrawLayer(tree.Root(), {0, 0}, 1, 0, 1.0, false, 10, r);
  ASSERT_EQ(r.calls.size(), 3u);
  EXPECT_EQ(r.calls[0].color, 3u);
  EXPECT_EQ(r.calls[1].color, kRunColor);
  EXPECT_EQ(r.calls[2].color, 2u);
}

TEST(LayerRenderer, LevelLimitAndWhatATransitionFrameWrites) {
  // A chain root -> a -> b -> c -> d, each a full ring.
  TFolderTree tree;
  TTreeElement* e = &tree.Root();
  const std::string_view one[] = {"x"};
  std::vector<TTreeElement*> chain;
  for (int i = 0; i < 4; ++i) chain.push_back(e = &MakeChildren(tree, *e, one)[0]);
  e->Size = 1;
  SumTotals(tree.Root());
  LayoutRings(tree.Root(), 0, 10, 0, kTwoPi, 0, 0, false);
  SnapshotGeometry(tree.Root(), 0);
  LayoutRings(tree.Root(), 50, 20, 0, kTwoPi, 0, 0, false);

  Recorder none;
  DrawLayer(tree.Root(), {0, 0}, 1, 0, 0.3, false, 1, none);  // limit <= depth
  EXPECT_TRUE(none.calls.empty());
  EXPECT_EQ(chain[0]->Geometry(0).Current, chain[0]->Geometry(0).To);  // untouched

  Recorder r;
  DrawLayer(tree.Root(), {0, 0}, 1, 0, 0.25, false, 4, r);  // Levels 1, 2, 3
  ASSERT_EQ(r.calls.size(), 3u);
  for (const Call& c : r.calls) EXPECT_EQ(c.style, kTransitionStyle);
  // From the rings of 10 (a 10..20, b 20..30, c 30..40) halfway, at t = 0.25 with radii
  // first, to the rings of 20 from 50 (a 70..90, b 90..110, c 110..130); angles stay full.
  const Sector halfway[] = {{40, 55, 0, kTwoPi}, {55, 70, 0, kTwoPi}, {70, 85, 0, kTwoPi}};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(chain[i]->Geometry(0).Current, halfway[i]) << i;
  EXPECT_EQ(chain[3]->Geometry(0).Current, chain[3]->Geometry(0).To);  // Level 4: not visited

  const Sector before = chain[0]->Geometry(0).Current;
  Recorder finalFrame;
  DrawLayer(tree.Root(), {0, 0}, 1, 0, 1.0, true, 4, finalFrame);
  EXPECT_EQ(chain[0]->Geometry(0).Current, before);
  EXPECT_EQ(finalFrame.calls.back().style, kFinalStyle);
  Recorder beyond;
  DrawLayer(tree.Root(), {0, 0}, 1, 0, 1.5, false, 4, beyond);  // t > 1: Current, style 4
  EXPECT_EQ(beyond.calls.back().style, kTransitionStyle);
  EXPECT_EQ(chain[0]->Geometry(0).Current, before);
}

TEST(LayerRenderer, DetailLayerSkipsNodesItNeverReached) {
  Folder f({{100, 140, 0, 1}});
  Recorder r;
  DrawLayer(f.tree.Root(), {0, 0}, 1, 1, 0.5, false, 11, r);
  EXPECT_TRUE(r.calls.empty());
  EXPECT_FALSE(f.tree.Root().Children()[0].HasGeometry(1));
}

TEST(LayerRenderer, DetailLayerWalksOnlyWhereDetailGeometryIs) {
  TFolderTree tree;
  const std::string_view top[] = {"thin", "a", "b"};
  auto c = MakeChildren(tree, tree.Root(), top);
  const std::string_view inA[] = {"x"}, inB[] = {"y"};
  TTreeElement& x = MakeChildren(tree, c[1], inA)[0];
  TTreeElement& y = MakeChildren(tree, c[2], inB)[0];
  const auto set = [](TTreeElement& e, Sector s) {
    LayerGeom& g = e.EditGeometry(1);
    g.Current = g.From = g.To = s;
  };
  set(y, {100, 140, 1, 2});
  EXPECT_TRUE(tree.Root().HasDetailBelow());
  EXPECT_TRUE(c[2].HasDetailBelow());
  EXPECT_FALSE(c[1].HasDetailBelow());
  EXPECT_FALSE(x.HasDetailBelow());
  Recorder r;
  DrawLayer(tree.Root(), {0, 0}, 1, 1, 0.5, false, 11, r);
  ASSERT_EQ(r.calls.size(), 1u);
  EXPECT_EQ(r.calls[0].a1, 1);

  // A thin run left open before a folder the walk skips still ends with that folder's (zero)
  // radii, so nothing grey is drawn.
  set(c[0], {100, 140, 0, 0.001});
  Recorder run;
  DrawLayer(tree.Root(), {0, 0}, 1, 1, 1.0, false, 11, run);
  ASSERT_EQ(run.calls.size(), 1u);
  EXPECT_EQ(run.calls[0].color, y.Color);
}

TEST(LayerRenderer, TenThousandLevelsDrawWithoutDeepStack) {
  TFolderTree tree;
  testing::MakeChain(tree, 10000);
  LayoutRings(tree.Root(), 0, 1, 0, kTwoPi, 0, 0, false);
  Recorder r;
  DrawLayer(tree.Root(), {0, 0}, 1, 0, 1.0, false, 20000, r);
  EXPECT_EQ(r.calls.size(), 10000u);
}

}  // namespace
}  // namespace orrery
