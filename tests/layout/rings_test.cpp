// Ring layout and snapshots on small hand-built trees.
#include "layout/Rings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "chart/FrameRenderer.h"
#include "support/RandomTree.h"
#include "support/Trees.h"
#include "tree/HandBuilt.h"

namespace orrery {
namespace {

constexpr double kPi = 3.141592653589793;

// Root of Size 300 with files of 100 and 200.
struct TwoFiles {
  TFolderTree tree;
  TTreeElement& root = tree.Root();
  TwoFiles() {
    SetRootPath(tree, "/r");
    const std::string_view names[] = {"a", "b"};
    auto c = MakeChildren(tree, root, names);
    c[0].Size = 100;
    c[1].Size = 200;
    SumTotals(root);
  }
};

TEST(LayoutRings, SharesOfTheParentsSweep) {
  TwoFiles t;
  LayoutRings(t.root, 50, 40, 0, kTwoPi, 0, 0, false);
  const auto& c = t.root.Children();
  EXPECT_EQ(t.root.Geometry(0).To, (Sector{50, 90, 0, kTwoPi}));
  EXPECT_EQ(t.root.Level(), 0);
  EXPECT_EQ(t.root.Height(), 2);
  const Sector& a = c[0].Geometry(0).To;
  EXPECT_EQ(a.InnerRadius, 90);
  EXPECT_EQ(a.OuterRadius, 130);
  EXPECT_EQ(a.StartAngle, 0);
  EXPECT_DOUBLE_EQ(a.EndAngle, 2.0943951023931957);  // 2pi/3
  EXPECT_EQ(c[0].Level(), 1);
  EXPECT_EQ(c[0].Height(), 1);
  EXPECT_EQ(c[1].Geometry(0).To.StartAngle, c[0].Geometry(0).To.EndAngle);  // no gap
  EXPECT_DOUBLE_EQ(c[1].Geometry(0).To.EndAngle, kTwoPi);
  for (const TTreeElement* e : {&t.root, &c[0], &c[1]}) {
    EXPECT_EQ(e->Geometry(0).Current, e->Geometry(0).To);
    EXPECT_EQ(e->Geometry(0).From, Sector{});
    EXPECT_FALSE(e->HasGeometry(1));
  }
}

TEST(LayoutRings, ZeroSizesGiveZeroSweepsAtTheirPlace) {
  TFolderTree tree;
  TTreeElement& root = tree.Root();
  const std::string_view top[] = {"empty-folder", "zero", "one"};
  auto c = MakeChildren(tree, root, top);
  const std::string_view inner[] = {"x", "y"};
  auto below = MakeChildren(tree, c[0], inner);
  c[2].Size = 10;
  SumTotals(root);
  ASSERT_EQ(c[0].Size, 0);
  LayoutRings(root, 0, 10, 1.0, 2.0, 0, 0, false);
  for (const TTreeElement* e : {&c[0], &below[0], &below[1], &c[1]}) {
    EXPECT_EQ(e->Geometry(0).To.StartAngle, 1.0);
    EXPECT_EQ(e->Geometry(0).To.EndAngle, 1.0);
  }
  EXPECT_EQ(c[2].Geometry(0).To.StartAngle, 1.0);
  EXPECT_EQ(c[2].Geometry(0).To.EndAngle, 3.0);

  TFolderTree empty;  // a root of Size 0 with no children at all
  EXPECT_EQ(LayoutRings(empty.Root(), 1, 1, 0, kTwoPi, 0, 0, false), 1);
}

TEST(LayoutRings, HeightsCountLevels) {
  TFolderTree tree;
  const std::string_view one[] = {"folder"};
  auto f = MakeChildren(tree, tree.Root(), one);
  const std::string_view file[] = {"file"};
  auto leaf = MakeChildren(tree, f[0], file);
  MakeChildren(tree, leaf[0], {});  // now a folder without children
  SumTotals(tree.Root());
  // The totals pass gives the heights a layout finds, so the first layout needs no walk.
  EXPECT_EQ(tree.Root().Height(), 3);
  EXPECT_EQ(f[0].Height(), 2);
  EXPECT_EQ(leaf[0].Height(), 1);
  EXPECT_EQ(LayoutRings(tree.Root(), 0, 1, 0, 1, 0, 1, false), 3);
  EXPECT_EQ(f[0].Height(), 2);
  EXPECT_EQ(leaf[0].Height(), 1);
}

TEST(LayoutRings, AnglesOnlyWritesOnlyFromAngles) {
  TwoFiles t;
  LayoutRings(t.root, 50, 40, 0, kTwoPi, 0, 0, false);
  TTreeElement& a = t.root.Children()[0];
  LayoutRings(t.root, 0, 10, 0, 1, 0, 1, false);

  const LayerGeom before1 = a.Geometry(1);
  const LayerGeom before0 = a.Geometry(0);
  LayoutRings(t.root, 999, 999, 0.5, 1.5, 0, 1, true);
  LayerGeom expected = before1;
  expected.From.StartAngle = 0.5;
  expected.From.EndAngle = 0.5 + 1.5 / 3;
  EXPECT_EQ(a.Geometry(1), expected);
  EXPECT_EQ(a.Geometry(0), before0);

  LayoutRings(t.root, 999, 999, 0, kTwoPi, 0, 0, true);  // angles-only, layer 0
  EXPECT_EQ(a.Level(), 1);
  EXPECT_EQ(a.Geometry(0).To, before0.To);
}

TEST(LayoutRings, NegativeRingWidthShrinksInward) {
  TwoFiles t;
  LayoutRings(t.root, 100, -20, 0, kTwoPi, 0, 0, false);
  EXPECT_EQ(t.root.Geometry(0).To.InnerRadius, 100);
  EXPECT_EQ(t.root.Geometry(0).To.OuterRadius, 80);
  EXPECT_EQ(t.root.Children()[0].Geometry(0).To.InnerRadius, 80);
  EXPECT_EQ(t.root.Children()[0].Geometry(0).To.OuterRadius, 60);
}

TEST(SnapshotGeometry, WhatWasDrawnBecomesFromAndTargetsLoseTheirRadii) {
  TwoFiles t;
  LayoutRings(t.root, 50, 40, 0, kTwoPi, 0, 0, false);
  LayoutRings(t.root.Children()[1], 5, 6, 1, 2, 0, 1, false);
  const LayerGeom root0 = t.root.Geometry(0);
  const LayerGeom b1 = t.root.Children()[1].Geometry(1);
  SnapshotGeometry(t.root, 0);
  EXPECT_EQ(t.root.Geometry(0), root0);
  for (const TTreeElement& c : t.root.Children()) {
    const LayerGeom& g = c.Geometry(0);
    EXPECT_EQ(g.Current.InnerRadius, 0);
    EXPECT_EQ(g.Current.OuterRadius, 0);
    EXPECT_EQ(g.To.InnerRadius, 0);
    EXPECT_EQ(g.From.InnerRadius, 90);
    EXPECT_EQ(g.From.OuterRadius, 130);
    EXPECT_EQ(g.Current.StartAngle, g.From.StartAngle);
    EXPECT_EQ(g.To.EndAngle, g.From.EndAngle);
  }
  EXPECT_EQ(t.root.Children()[1].Geometry(1), b1);  // the other layer is untouched
  EXPECT_FALSE(t.root.Children()[0].HasGeometry(1));
}

TEST(LayoutRings, TenThousandDeepChain) {
  TFolderTree tree;
  TTreeElement* e = &testing::MakeChain(tree, 10000);
  LayoutRings(tree.Root(), 0, 1, 0, kTwoPi, 0, 0, false);
  EXPECT_EQ(tree.Root().Height(), 10001);
  EXPECT_EQ(e->Level(), 10000);
  EXPECT_EQ(e->Geometry(0).To, (Sector{10000, 10001, 0, kTwoPi}));
  SnapshotGeometry(tree.Root(), 0);
  EXPECT_EQ(e->Geometry(0).From.InnerRadius, 10000);
}

// What a layout must give any tree, checked without a second layout to compare against: each
// node's ring lies one ring width outside its parent's; the children of a folder of positive
// Size tile its sector in order, without gaps, each in proportion to its Size; under a folder
// of Size 0 everything collapses onto the folder's start angle; Heights count levels; Levels
// count depth.
void ExpectLaidOut(const TTreeElement& e, double width, const std::string& where) {
  const Sector& s = e.Geometry(0).To;
  EXPECT_EQ(e.Geometry(0).Current, s) << where;
  std::int32_t height = 1;
  double at = s.StartAngle;
  const double sweep = s.EndAngle - s.StartAngle;
  for (const TTreeElement& c : e.Children()) {
    const Sector& t = c.Geometry(0).To;
    const std::string here = where + "/" + std::to_string(&c - e.Children().data());
    EXPECT_EQ(c.Level(), e.Level() + 1) << here;
    EXPECT_EQ(t.InnerRadius, s.OuterRadius) << here;
    EXPECT_DOUBLE_EQ(t.OuterRadius - t.InnerRadius, width) << here;
    EXPECT_EQ(t.StartAngle, at) << here << ": no gap after the previous sibling";
    if (e.Size > 0) {
      const double share = static_cast<double>(c.Size) / static_cast<double>(e.Size);
      EXPECT_NEAR(t.EndAngle - t.StartAngle, share * sweep, 1e-9) << here;
    } else {
      EXPECT_EQ(t.EndAngle, s.StartAngle) << here << ": zero sweep at the folder's start";
    }
    at = t.EndAngle;
    ExpectLaidOut(c, width, here);
    height = std::max(height, c.Height() + 1);
  }
  if (e.ChildCount() > 0 && e.Size > 0) {
    EXPECT_NEAR(at, s.EndAngle, 1e-9) << where << ": the children fill the sector";
  }
  EXPECT_EQ(e.Height(), height) << where;
}

TEST(LayoutRings, RandomTreesTileEveryFolderInProportion) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 gen(seed);
    TFolderTree tree;
    std::vector<TTreeElement*> open{&tree.Root()};
    while (!open.empty()) {
      TTreeElement* f = open.back();
      open.pop_back();
      const std::size_t n = gen() % 6;
      std::vector<std::string> names(n, "n");
      std::vector<std::string_view> views(names.begin(), names.end());
      for (TTreeElement& c : MakeChildren(tree, *f, views)) {
        if (gen() % 3 == 0 && open.size() < 50)
          open.push_back(&c);
        else
          c.Size = gen() % 4 == 0 ? 0 : static_cast<std::int64_t>(gen() % 1000000);
      }
    }
    SumTotals(tree.Root());
    LayoutRings(tree.Root(), 12.5, 7.25, 0.3, kTwoPi, 0, 0, false);
    const Sector& root = tree.Root().Geometry(0).To;
    EXPECT_EQ(root, (Sector{12.5, 19.75, 0.3, 0.3 + kTwoPi})) << "seed " << seed;
    EXPECT_EQ(tree.Root().Level(), 0);
    ExpectLaidOut(tree.Root(), 7.25, "seed " + std::to_string(seed));
    if (::testing::Test::HasFailure()) return;  // one tree's report is enough
  }
}

struct NodeState {
  LayerGeom main, detail;
  std::int32_t height;
  bool hasMain, hasDetail, detailBelow;
  friend bool operator==(const NodeState&, const NodeState&) = default;
};

std::vector<NodeState> StateOf(const TTreeElement& root) {
  std::vector<NodeState> out;
  testing::ForEachNode(root, [&](const TTreeElement& e) {
    out.push_back({e.Geometry(kMainLayer), e.Geometry(kDetailLayer), e.Height(),
                   e.HasGeometry(kMainLayer), e.HasGeometry(kDetailLayer), e.HasDetailBelow()});
  });
  return out;
}

// The layouts of a focus and of the main rings at kept levels, and the snapshots of both
// layers, on one thread and split into tasks on several: the same records, the same Heights,
// node for node.
TEST(ParallelLayout, SameGeometryAndHeightsAsOneThread) {
  for (const unsigned threads : {1u, 3u, 8u}) {
    TFolderTree one, many;
    testing::BuildRandomTree(one, 5, 150'000);
    testing::BuildRandomTree(many, 5, 150'000);
    ASSERT_GE(one.Root().Count(), std::int64_t{1} << 16);  // big enough to be split
    TFrameRenderer renderer(threads);
    const TParallelFor parallel = renderer.Threads();
    const auto biggest = [](TTreeElement& root) {
      TTreeElement* b = &root.Children()[0];
      for (TTreeElement& c : root.Children())
        if (c.Count() > b->Count()) b = &c;
      return b;
    };
    for (TFolderTree* tree : {&one, &many}) {
      const TParallelFor& with = tree == &many ? parallel : TParallelFor{};
      TTreeElement& root = tree->Root();
      // A tree whose Heights are unknown yet, then the kept levels' shortcut over known ones.
      root.SetHeight(0);
      EXPECT_EQ(
          LayoutRings(root, 50, 30, 0, kTwoPi, 0, kMainLayer, false, TKeptLevels{3},
                      TSizeKind::Apparent, with),
          LayoutRings(root, 50, 30, 0, kTwoPi, 0, kMainLayer, false,
                      TKeptLevels{.Levels = 4, .HeightsKnown = true}, TSizeKind::Apparent, with));
      TTreeElement& detail = *biggest(root);
      LayoutRings(detail, 0, 0, 0.5, 1.25, 0, kDetailLayer, true, {}, TSizeKind::Apparent, with);
      LayoutRings(detail, 90, 12, -0.3, 4.5, 0, kDetailLayer, false, {}, TSizeKind::Apparent, with);
      // The next transition's start, and a layout of part of what was shown.
      SnapshotGeometry(root, kMainLayer, with);
      SnapshotGeometry(root, kDetailLayer, with);
      LayoutRings(detail.Children()[0], 90, 20, 1, 2, 0, kDetailLayer, false, {},
                  TSizeKind::Apparent, with);
    }
    const std::vector<NodeState> want = StateOf(one.Root()), got = StateOf(many.Root());
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
      ASSERT_TRUE(got[i] == want[i]) << "threads " << threads << " node #" << i;
  }
}

// A seeded tree whose root holds `wide` entries, some thousands of them small folders of up
// to five leaves, and one folder `big` of `wide` leaves more: folders of very many children
// with nothing big below, laid out in runs.
void BuildWideTree(TFolderTree& tree, std::uint32_t seed, std::size_t wide) {
  std::mt19937 gen(seed);
  SetRootPath(tree, "/wide");
  std::vector<std::string> names;
  const auto make = [&](TTreeElement& folder, std::size_t n) {
    names.resize(n, "n");
    const std::vector<std::string_view> views(names.begin(), names.end());
    return MakeChildren(tree, folder, views);
  };
  const std::span<TTreeElement> top = make(tree.Root(), wide);
  for (std::size_t i = 0; i < top.size(); ++i) {
    TTreeElement& c = top[i];
    if (i == 1) {
      for (TTreeElement& leaf : make(c, wide))
        leaf.Size = gen() % 5 == 0 ? 0 : static_cast<std::int64_t>(gen() % 4096);
    } else if (gen() % 16 == 0) {
      for (TTreeElement& leaf : make(c, gen() % 6))
        leaf.Size = static_cast<std::int64_t>(gen() % 100000);
    } else {
      c.Size = gen() % 7 == 0 ? 0 : static_cast<std::int64_t>(gen() % 1000 + 1) << (gen() % 20);
    }
  }
  SumTotals(tree.Root());
}

// Folders of very many children, laid out, kept and snapshotted in runs on several threads:
// the same records and Heights as on one thread, node for node, for a tree shown for the first
// time (its main levels kept from the first layout's rings), a detail view and both layouts of
// a focus in one walk.
TEST(ParallelLayout, FoldersOfVeryManyChildrenInRunsAreTheOneWalk) {
  TFolderTree one, many;
  BuildWideTree(one, 3, 40'000);
  BuildWideTree(many, 3, 40'000);
  ASSERT_GE(one.Root().Count(), std::int64_t{1} << 16);  // big enough to be split
  TFrameRenderer renderer(4);
  for (TFolderTree* tree : {&one, &many}) {
    const TParallelFor with = tree == &many ? renderer.Threads() : TParallelFor{};
    TTreeElement& root = tree->Root();
    TMainRings rings{.Valid = true, .BaseRadius = 1, .RingWidth = 1};
    KeepMainLevels(root, rings, 3, with);
    SnapshotGeometry(root, kMainLayer, with);
    EXPECT_EQ(
        LayoutRings(root, 50, 30, 0, kTwoPi, 0, kMainLayer, false,
                    TKeptLevels{.Levels = 3, .HeightsKnown = true}, TSizeKind::Apparent, with),
        3);
    TTreeElement& big = root.Children()[1];
    LayoutRings(big, 90, 12, -0.3, 4.5, 0, kDetailLayer, false, {}, TSizeKind::Apparent, with);
    SnapshotGeometry(root, kDetailLayer, with);
    LayoutRingsFrom(root, 0.25, 0.5, 90, 12, -0.3, 4.5, 0, kDetailLayer, TSizeKind::Apparent, with);
  }
  const std::vector<NodeState> want = StateOf(one.Root()), got = StateOf(many.Root());
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(got[i] == want[i]) << "node #" << i;
}

// A focus's two layouts in one walk: the records and Heights of the two walks one after the
// other, on one thread and split into tasks.
TEST(ParallelLayout, BothLayoutsOfAFocusInOneWalkAreTheTwoWalks) {
  for (const unsigned threads : {0u, 3u}) {
    TFolderTree two, one;
    testing::BuildRandomTree(two, 8, 120'000);
    testing::BuildRandomTree(one, 8, 120'000);
    TFrameRenderer renderer(std::max(threads, 1u));
    const TParallelFor parallel = threads > 0 ? renderer.Threads() : TParallelFor{};
    for (TFolderTree* tree : {&two, &one}) {
      TTreeElement& root = tree->Root();
      LayoutRings(root, 50, 30, 0, kTwoPi, 0, kMainLayer, false);
      // Records there before (the main layer's) and none yet (the detail layer's).
      for (const std::int32_t layer : {kMainLayer, kDetailLayer}) {
        if (tree == &two) {
          LayoutRings(root, 0, 0, 0.25, 0.5, 0, layer, true, {}, TSizeKind::Apparent, parallel);
          LayoutRings(root, 90, 12, -0.3, 4.5, 0, layer, false, {}, TSizeKind::Apparent, parallel);
        } else {
          LayoutRingsFrom(root, 0.25, 0.5, 90, 12, -0.3, 4.5, 0, layer, TSizeKind::Apparent,
                          parallel);
        }
      }
    }
    const std::vector<NodeState> want = StateOf(two.Root()), got = StateOf(one.Root());
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
      ASSERT_TRUE(got[i] == want[i]) << "threads " << threads << " node #" << i;
  }
}

}  // namespace
}  // namespace orrery
