// How a node keeps its fields: Count and Height share eight bytes and hold at their limits;
// geometry records come and go with the layers a node gains and with the node itself.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tree/HandBuilt.h"
#include "tree/Removal.h"
#include "tree/TreeElement.h"

namespace orrery {
namespace {

TEST(Node, CountAndHeightHoldTheirLimitsWithoutTouchingEachOther) {
  const std::int64_t counts[] = {0, 1, kMaxCount - 1, kMaxCount};
  const std::int32_t heights[] = {0, 1, kMaxHeight - 1, kMaxHeight};
  TTreeElement e;
  for (const std::int64_t count : counts) {
    for (const std::int32_t height : heights) {
      e.SetCount(count);
      e.SetHeight(height);
      EXPECT_EQ(e.Count(), count) << height;
      EXPECT_EQ(e.Height(), height) << count;
    }
  }

  // Values out of range are held at the nearer limit, and never spill into the other field.
  struct TClampCase {
    std::int64_t Given;
    std::int64_t Count;
    std::int32_t Height;
  };
  const TClampCase clamps[] = {
      {kMaxCount + 1, kMaxCount, kMaxHeight},
      {INT64_MAX, kMaxCount, kMaxHeight},
      {kMaxHeight + std::int64_t{1}, kMaxHeight + std::int64_t{1}, kMaxHeight},
      {-1, 0, 0},
      {INT64_MIN, 0, 0},
  };
  for (const TClampCase& c : clamps) {
    e.SetCount(7);
    e.SetHeight(c.Given);
    EXPECT_EQ(e.Height(), c.Height) << c.Given;
    EXPECT_EQ(e.Count(), 7) << c.Given;
    e.SetCount(c.Given);
    EXPECT_EQ(e.Count(), c.Count) << c.Given;
    EXPECT_EQ(e.Height(), c.Height) << c.Given;
  }

  // A count held at the limit only falls when entries go.
  TFolderTree tree;
  const std::string_view names[] = {"a", "b"};
  MakeChildren(tree, tree.Root(), names);
  SumTotals(tree.Root());
  tree.Root().SetCount(kMaxCount);
  ASSERT_TRUE(RemoveElement(tree, tree.Root().Children()[0], {}));
  EXPECT_EQ(tree.Root().Count(), kMaxCount - 1);
}

// A tree's pools start small and grow with it: a tree of a few entries (one source of
// thousands in a chart) reserves a few KiB, not a full chunk of nodes and names, and a big
// one still reserves little more than its nodes.
TEST(Node, PoolsReserveWhatTheTreeHolds) {
  TFolderTree small;
  const std::string_view names[] = {"a", "b", "c"};
  MakeChildren(small, small.Root(), names);
  EXPECT_LT(small.ReservedBytes(), std::size_t{4096});

  TFolderTree big;
  std::vector<std::string> owned;
  constexpr std::size_t kFolders = 2000, kEach = 100;
  for (std::size_t i = 0; i < kEach; ++i) owned.push_back("entry" + std::to_string(i));
  const std::vector<std::string_view> each(owned.begin(), owned.end());
  std::span<TTreeElement> top =
      MakeChildren(big, big.Root(), std::vector<std::string_view>(each.begin(), each.begin() + 20));
  for (std::size_t f = 0; f < kFolders; ++f) top = MakeChildren(big, top[0], each);
  const std::size_t nodes = kFolders * kEach + 21;
  EXPECT_LT(big.ReservedBytes(), nodes * (sizeof(TTreeElement) + 32) * 5 / 4);
}

TEST(Node, GeometryOfBothLayersSurvivesGainingTheOther) {
  const Sector m{1, 2, 3, 4}, d{5, 6, 7, 8};
  for (const bool mainFirst : {true, false}) {
    TFolderTree tree;
    const std::string_view names[] = {"a", "b", "c"};
    auto c = MakeChildren(tree, tree.Root(), names);
    for (const int layer :
         {mainFirst ? kMainLayer : kDetailLayer, mainFirst ? kDetailLayer : kMainLayer}) {
      c[1].EditGeometry(layer).To = layer == kMainLayer ? m : d;
    }
    EXPECT_EQ(c[1].Geometry(kMainLayer).To, m) << mainFirst;
    EXPECT_EQ(c[1].Geometry(kDetailLayer).To, d) << mainFirst;
    EXPECT_TRUE(tree.Root().HasDetailBelow());
    EXPECT_FALSE(c[0].HasGeometry(kMainLayer) || c[0].HasGeometry(kDetailLayer));

    // Removing the first sibling moves the second into its place, records and all.
    ASSERT_TRUE(RemoveElement(tree, c[0], {}));
    EXPECT_EQ(c[0].Name(), "b");
    EXPECT_EQ(c[0].Geometry(kMainLayer).To, m);
    EXPECT_EQ(c[0].Geometry(kDetailLayer).To, d);
    EXPECT_FALSE(c[1].HasGeometry(kMainLayer) || c[1].HasGeometry(kDetailLayer));
  }
}

// Frame renderers keep what they learnt of a walk while the geometry epoch stands: every
// change a walk could see must move it, and a frame's own Current must not.
TEST(Node, GeometryEpochMovesWithEveryChangeAWalkCouldSee) {
  auto tree = std::make_unique<TFolderTree>();
  const std::string_view names[] = {"a", "b", "c"};
  auto c = MakeChildren(*tree, tree->Root(), names);
  c[2].EditGeometry(kDetailLayer);
  struct Step {
    const char* what;
    std::function<void()> change;
    bool moves;
  };
  const Step steps[] = {
      {"a first record", [&] { c[0].EditGeometry(kMainLayer); }, true},
      {"a second layer's record", [&] { c[0].EditGeometry(kDetailLayer); }, true},
      {"a write to an existing record", [&] { c[0].EditGeometry(kMainLayer).To.EndAngle = 1; },
       true},
      {"a write through MutableGeometry", [&] { c[2].MutableGeometry(kDetailLayer).From = {}; },
       true},
      {"a frame's Current", [&] { c[2].FrameGeometry(kDetailLayer).Current().EndAngle = 2; },
       false},
      {"totals and colours", [&] { c[1].Size = 5, c[1].Color = 7; }, false},
      {"a removal", [&] { ASSERT_TRUE(RemoveElement(*tree, c[1], {})); }, true},
      {"the tree's end", [&] { tree.reset(); }, true},
  };
  for (const Step& step : steps) {
    const std::uint64_t before = GeometryEpoch();
    step.change();
    EXPECT_EQ(GeometryEpoch() != before, step.moves) << step.what;
  }
}

}  // namespace
}  // namespace orrery
