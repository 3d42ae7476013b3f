// Ring layout and snapshots on small hand-built trees.
#include "layout/Rings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/Trees.h"

namespace orrery {
namespace {

// Checks how a tree's sizes become ring sectors, and how a snapshot prepares those sectors for the
// next layout. Trees are built by hand or from seeded random numbers, SumTotals fills in the
// folder sizes, and LayoutRings then divides each parent's sweep among its children in proportion
// to size. Most expectations use exact floating-point equality, so the order of the arithmetic
// matters as well as the result. A plain recursive layout serves as the reference for random
// trees.
constexpr double kPi = 3.141592653589793;

// Root of Size 300 with files of 100 and 200.
struct TwoFiles {
  // Must be declared before root, which is a reference into it and is initialised in declaration
  // order.
  TFolderTree tree;
  TTreeElement& root = tree.Root();
  TwoFiles() {
    tree.SetRootPath("/r");
    const std::string_view names[] = {"a", "b"};
    auto c = tree.MakeChildren(root, names);
    c[0].Size = 100;
    c[1].Size = 200;
    // Gives the root its Size of 300. Shares are taken from the parent's Size, so a layout without
    // this step would have no total to divide by.
    SumTotals(root);
  }
};

TEST(LayoutRings, SharesOfTheParentsSweep) {
  TwoFiles t;
  LayoutRings(t.root, 50, 40, 0, kTwoPi, 0, 0, false, t.root.Height);
  const auto& c = t.root.Children();
  EXPECT_EQ(t.root.Geometry(0).To, (Sector{50, 90, 0, kTwoPi}));
  EXPECT_EQ(t.root.Level, 0);
  EXPECT_EQ(t.root.Height, 2);
  // Multiplied before dividing, in the same order as the layout, because this comparison is exact.
  // The inner radius of 90 is the base 50 plus one ring of 40.
  EXPECT_EQ(c[0].Geometry(0).To, (Sector{90, 130, 0, 100 * kTwoPi / 300}));
  EXPECT_DOUBLE_EQ(c[0].Geometry(0).To.EndAngle, kTwoPi / 3);
  EXPECT_EQ(c[0].Level, 1);
  EXPECT_EQ(c[0].Height, 1);
  EXPECT_EQ(c[1].Geometry(0).To.StartAngle, c[0].Geometry(0).To.EndAngle);  // no gap
  EXPECT_DOUBLE_EQ(c[1].Geometry(0).To.EndAngle, kTwoPi);
  for (const TTreeElement* e : {&t.root, &c[0], &c[1]}) {
    // A layout puts the new sector in both Current and To, leaves From at its default, and creates
    // no geometry for the other layer.
    EXPECT_EQ(e->Geometry(0).Current, e->Geometry(0).To);
    EXPECT_EQ(e->Geometry(0).From, Sector{});
    EXPECT_FALSE(e->HasGeometry(1));
  }
}

TEST(LayoutRings, ZeroSizesGiveZeroSweepsAtTheirPlace) {
  TFolderTree tree;
  TTreeElement& root = tree.Root();
  const std::string_view top[] = {"empty-folder", "zero", "one"};
  auto c = tree.MakeChildren(root, top);
  const std::string_view inner[] = {"x", "y"};
  auto below = tree.MakeChildren(c[0], inner);
  c[2].Size = 10;
  SumTotals(root);
  ASSERT_EQ(c[0].Size, 0);
  LayoutRings(root, 0, 10, 1.0, 2.0, 0, 0, false, root.Height);
  // The folder of Size 0 has children too, so their share would be 0 / 0. They must collapse to
  // the start angle instead of becoming NaN.
  for (const TTreeElement* e : {&c[0], &below[0], &below[1], &c[1]}) {
    EXPECT_EQ(e->Geometry(0).To.StartAngle, 1.0);
    EXPECT_EQ(e->Geometry(0).To.EndAngle, 1.0);
  }
  EXPECT_EQ(c[2].Geometry(0).To.StartAngle, 1.0);
  // The only file with a size takes the whole sweep: 1.0 + 2.0 * 10 / 10 = 3.0.
  EXPECT_EQ(c[2].Geometry(0).To.EndAngle, 3.0);

  TFolderTree empty;  // a root of Size 0 with no children at all
  // A negative start value shows that the height is overwritten, not raised from what was there.
  std::int32_t h = -5;
  LayoutRings(empty.Root(), 1, 1, 0, kTwoPi, 0, 0, false, h);
  EXPECT_EQ(h, 1);
}

TEST(LayoutRings, HeightsCountLevels) {
  TFolderTree tree;
  const std::string_view one[] = {"folder"};
  auto f = tree.MakeChildren(tree.Root(), one);
  const std::string_view file[] = {"file"};
  auto leaf = tree.MakeChildren(f[0], file);
  tree.MakeChildren(leaf[0], {});  // now a folder without children
  SumTotals(tree.Root());
  std::int32_t scratch = 0;
  LayoutRings(tree.Root(), 0, 1, 0, 1, 0, 1, false, scratch);
  // The top element's height comes back through the last argument, while the elements below get
  // their own Height even in a layout of layer 1.
  EXPECT_EQ(scratch, 3);
  EXPECT_EQ(f[0].Height, 2);
  EXPECT_EQ(leaf[0].Height, 1);
}

TEST(LayoutRings, DetailLayoutsLeaveLevelsAnglesOnlyWritesOnlyFromAngles) {
  TwoFiles t;
  LayoutRings(t.root, 50, 40, 0, kTwoPi, 0, 0, false, t.root.Height);
  TTreeElement& a = t.root.Children()[0];
  std::int32_t scratch = 0;
  // A value the layout would not produce, since a lies at level 1, so any write to Level would
  // show.
  a.Level = 7;
  LayoutRings(t.root, 0, 10, 0, 1, 0, 1, false, scratch);  // layer 1: Level untouched
  EXPECT_EQ(a.Level, 7);

  const LayerGeom before1 = a.Geometry(1);
  const LayerGeom before0 = a.Geometry(0);
  // The radii of 999 would show up in the comparison below if an angles-only layout wrote them.
  LayoutRings(t.root, 999, 999, 0.5, 1.5, 0, 1, true, scratch);
  LayerGeom expected = before1;
  expected.From.StartAngle = 0.5;
  // The file a has 100 of 300 bytes, a third of the 1.5 sweep, so From ends at 0.5 + 0.5 = 1.0.
  expected.From.EndAngle = 0.5 + 1.5 / 3;
  EXPECT_EQ(a.Geometry(1), expected);
  EXPECT_EQ(a.Geometry(0), before0);

  LayoutRings(t.root, 999, 999, 0, kTwoPi, 0, 0, true, t.root.Height);  // angles-only, layer 0
  // Layer 0 sets Level even when only angles are written, so the 7 from above is replaced.
  EXPECT_EQ(a.Level, 1);
  EXPECT_EQ(a.Geometry(0).To, before0.To);
}

TEST(LayoutRings, NegativeRingWidthShrinksInward) {
  TwoFiles t;
  LayoutRings(t.root, 100, -20, 0, kTwoPi, 0, 0, false, t.root.Height);
  // Radii are base + depth * width: the root goes from 100 to 80 and its children from 80 to 60,
  // so the inner radius is the larger one here.
  EXPECT_EQ(t.root.Geometry(0).To.InnerRadius, 100);
  EXPECT_EQ(t.root.Geometry(0).To.OuterRadius, 80);
  EXPECT_EQ(t.root.Children()[0].Geometry(0).To.InnerRadius, 80);
  EXPECT_EQ(t.root.Children()[0].Geometry(0).To.OuterRadius, 60);
}

TEST(SnapshotGeometry, WhatWasDrawnBecomesFromAndTargetsLoseTheirRadii) {
  TwoFiles t;
  LayoutRings(t.root, 50, 40, 0, kTwoPi, 0, 0, false, t.root.Height);
  std::int32_t scratch = 0;
  // Gives b, and only b, a sector in layer 1, so the end of the test can check both that it
  // survives and that a doesn't gain one.
  LayoutRings(t.root.Children()[1], 5, 6, 1, 2, 0, 1, false, scratch);
  const LayerGeom root0 = t.root.Geometry(0);
  const LayerGeom b1 = t.root.Children()[1].Geometry(1);
  SnapshotGeometry(t.root, 0);
  // The element passed in keeps its geometry; only those below it change.
  EXPECT_EQ(t.root.Geometry(0), root0);
  for (const TTreeElement& c : t.root.Children()) {
    const LayerGeom& g = c.Geometry(0);
    EXPECT_EQ(g.Current.InnerRadius, 0);
    EXPECT_EQ(g.Current.OuterRadius, 0);
    EXPECT_EQ(g.To.InnerRadius, 0);
    // The radii 90 and 130 move from Current to From, while Current and To drop to radius 0 and
    // keep their angles.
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
  // Deep enough that one call per level would risk the stack. Each level has a single child, so
  // the full sweep must reach the last one without rounding.
  TTreeElement* e = &testing::MakeChain(tree, 10000);
  LayoutRings(tree.Root(), 0, 1, 0, kTwoPi, 0, 0, false, tree.Root().Height);
  EXPECT_EQ(tree.Root().Height, 10001);
  EXPECT_EQ(e->Level, 10000);
  EXPECT_EQ(e->Geometry(0).To, (Sector{10000, 10001, 0, kTwoPi}));
  SnapshotGeometry(tree.Root(), 0);
  EXPECT_EQ(e->Geometry(0).From.InnerRadius, 10000);
}

// A straightforward recursive layout, to compare the iterative one against on random trees.
void RefLayout(TTreeElement& e, double base, double width, double start, double sweep, int depth,
               std::vector<Sector>& out, std::vector<int>& heights, int& height) {
  out.push_back({depth * width + base, (depth + 1) * width + base, start, start + sweep});
  // Reserves this element's place before its children add theirs, so heights stay in pre-order
  // like out. An index is kept because the vector may reallocate during the recursion.
  const std::size_t mine = heights.size();
  heights.push_back(0);
  height = 1;
  double a = start;
  for (TTreeElement& c : e.Children()) {
    const double b =
        e.Size > 0 ? a + (static_cast<double>(c.Size) * sweep) / static_cast<double>(e.Size) : a;
    int h = 0;
    // Passes b - a, not the share itself, so the child's end is computed as a + (b - a). The exact
    // comparison depends on this rounding matching the layout's.
    RefLayout(c, base, width, a, b - a, depth + 1, out, heights, h);
    if (h >= height) height = h + 1;
    a = b;
  }
  heights[mine] = height;
}

TEST(LayoutRings, MatchesRecursiveReferenceOnRandomTrees) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    // A fixed seed gives the same mt19937 sequence everywhere, so the seed in a failure message is
    // enough to rebuild the tree.
    std::mt19937 gen(seed);
    TFolderTree tree;
    std::vector<TTreeElement*> open{&tree.Root()};
    while (!open.empty()) {
      TTreeElement* f = open.back();
      open.pop_back();
      const std::size_t n = gen() % 6;
      std::vector<std::string> names(n, "n");
      std::vector<std::string_view> views(names.begin(), names.end());
      for (TTreeElement& c : tree.MakeChildren(*f, views)) {
        // A folder has 2.5 children on average and a third of them become folders, about 0.83
        // each, so growth dies out. The limit of 50 also bounds the pending list.
        if (gen() % 3 == 0 && open.size() < 50)
          open.push_back(&c);
        else
          c.Size = gen() % 4 == 0 ? 0 : static_cast<std::int64_t>(gen() % 1000000);
      }
    }
    SumTotals(tree.Root());
    std::vector<Sector> expected;
    std::vector<int> heights;
    int h = 0;
    RefLayout(tree.Root(), 12.5, 7.25, 0.3, kTwoPi, 0, expected, heights, h);
    LayoutRings(tree.Root(), 12.5, 7.25, 0.3, kTwoPi, 0, 0, false, tree.Root().Height);
    std::vector<TTreeElement*> order{&tree.Root()};  // pre-order, as the reference records
    std::size_t i = 0;
    while (!order.empty()) {
      TTreeElement* e = order.back();
      order.pop_back();
      ASSERT_EQ(e->Geometry(0).To, expected[i]) << "seed " << seed << " node " << i;
      ASSERT_EQ(e->Height, heights[i]) << "seed " << seed << " node " << i;
      ++i;
      // Pushed in reverse so that the first child is popped first, which makes the stack visit
      // elements in the reference's order.
      for (auto c = e->Children().rbegin(); c != e->Children().rend(); ++c) order.push_back(&*c);
    }
    // Catches a walk that ends early, which the checks inside the loop would not notice.
    EXPECT_EQ(i, expected.size());
  }
}

}  // namespace
}  // namespace orrery
