// Rings laid out by disk usage: shares by DiskUsage, a folder's own blocks as a grey remainder
// on its children's ring, and nothing new at all while the rings share by apparent size.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "chart/Chart.h"
#include "chart/LayerRenderer.h"
#include "layout/Rings.h"
#include "tree/TreeBuilder.h"

namespace orrery {
namespace {

struct Call {
  double a1, a2;
  TColor32 color;
  TFixed inner, outer;
};

class Recorder : public TSegmentPainter {
 public:
  std::vector<Call> calls;
  void Pie(TFixedPoint, TFixed r, double a1, double a2, TColor32 color, std::int32_t) override {
    calls.push_back({a1, a2, color, 0, r});
  }
  void RingSegment(TFixedPoint, TFixed ri, TFixed ro, double a1, double a2, TColor32 color,
                   std::int32_t) override {
    calls.push_back({a1, a2, color, ri, ro});
  }
  std::vector<Call> Grey() const {
    std::vector<Call> grey;
    for (const Call& c : calls)
      if (c.color == kRunColor) grey.push_back(c);
    return grey;
  }
};

// Root: "a" (own blocks 4000; x and y of 2000 each, 100 bytes long) and "b" (8000 on disk,
// 200 bytes long). By apparent size a and b are halves, and so are they by disk usage; by disk
// usage x and y take a quarter of a's sweep each and a's own blocks the second half.
std::unique_ptr<TFolderTree> MakeTree() {
  auto tree = std::make_unique<TFolderTree>();
  TTreeBuilder builder(*tree, UserCollator());
  TTreeElement& root = builder.SetRoot("/r");
  const TListingEntry top[] = {{"a", 0, 0, TEntryKind::Folder, 4000},
                               {"b", 200, 0, TEntryKind::Leaf, 8000}};
  const std::span<TTreeElement> children = builder.AddListingInOrder(root, top);
  const TListingEntry files[] = {{"x", 100, 0, TEntryKind::Leaf, 2000},
                                 {"y", 100, 0, TEntryKind::Leaf, 2000}};
  builder.AddListingInOrder(children[0], files);
  builder.CloseFolders();
  return tree;
}

TEST(SizesChart, DiskUsageLeavesAFoldersOwnBlocksAsAGreyRemainder) {
  for (const TSizeKind kind : {TSizeKind::Apparent, TSizeKind::Disk}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const std::unique_ptr<TFolderTree> tree = MakeTree();
    TTreeElement& root = tree->Root();
    LayoutRings(root, 0, 50, 0, kTwoPi, 0, kMainLayer, false, {}, kind);
    const TTreeElement& a = root.Children()[0];
    const TTreeElement& y = a.Children()[1];
    EXPECT_DOUBLE_EQ(a.Geometry(kMainLayer).To.EndAngle, kTwoPi / 2);
    const double yEnd = kind == TSizeKind::Disk ? kTwoPi / 4 : kTwoPi / 2;
    EXPECT_DOUBLE_EQ(y.Geometry(kMainLayer).To.EndAngle, yEnd);
    Recorder painter;
    DrawLayer(root, {100, 100}, 1, kMainLayer, 1.0, false, 10, painter, nullptr, true);
    const std::vector<Call> grey = painter.Grey();
    if (kind == TSizeKind::Apparent) {
      EXPECT_TRUE(grey.empty());
    } else {
      ASSERT_EQ(grey.size(), 1u);
      EXPECT_DOUBLE_EQ(grey[0].a1, kTwoPi / 4);
      EXPECT_DOUBLE_EQ(grey[0].a2, kTwoPi / 2);
      EXPECT_EQ(grey[0].inner, FixedFromInt(100));  // y's ring, the second
      EXPECT_EQ(grey[0].outer, FixedFromInt(150));
    }
  }
}

TEST(SizesChart, ChoosingASizeLaysBothLayersOutAgain) {
  TChart chart(TChartOptions{.Threads = 1});
  const TViewInputs inputs{.BoxWidth = 400, .BoxHeight = 400};
  chart.ShowTree(MakeTree(), inputs);
  TTreeElement& y = chart.Root().Children()[0].Children()[1];
  const auto yEnd = [&] { return MainGeometry(chart.View().MainRings, y).To.EndAngle; };
  EXPECT_DOUBLE_EQ(yEnd(), kTwoPi / 2);
  chart.ChooseSizes(TSizeKind::Disk, inputs);
  EXPECT_EQ(chart.View().Sizes, TSizeKind::Disk);
  EXPECT_EQ(chart.View().MainRings.Sizes, TSizeKind::Disk);
  EXPECT_DOUBLE_EQ(yEnd(), kTwoPi / 4);
  EXPECT_FALSE(chart.View().Transition[kMainLayer].Idle());  // with the usual transition
  chart.ChooseSizes(TSizeKind::Freed, inputs);               // no layout's: nothing changes
  EXPECT_EQ(chart.View().Sizes, TSizeKind::Disk);
}

// A seeded tree of about `entries` entries whose folders have many blocks of their own.
std::unique_ptr<TFolderTree> RandomDiskTree(std::uint32_t seed, int entries) {
  auto tree = std::make_unique<TFolderTree>();
  TTreeBuilder builder(*tree, UserCollator());
  std::mt19937 random(seed);
  std::vector<TTreeElement*> folders{&builder.SetRoot("/r")};
  std::vector<std::string> names;
  int made = 0;
  for (std::size_t at = 0; at < folders.size() && made < entries; ++at) {
    const int n = 2 + static_cast<int>(random() % 12);
    names.clear();
    std::vector<TListingEntry> listing;
    for (int i = 0; i < n; ++i) names.push_back("e" + std::to_string(i));
    for (int i = 0; i < n; ++i) {
      const bool folder = random() % 3 == 0;
      const std::int64_t size = static_cast<std::int64_t>(random() % 100000);
      listing.push_back({names[static_cast<std::size_t>(i)], folder ? 0 : size, 0,
                         folder ? TEntryKind::Folder : TEntryKind::Leaf,
                         4096 * static_cast<std::int64_t>(1 + random() % (folder ? 2000 : 20))});
    }
    made += n;
    for (TTreeElement& child : builder.AddListingInOrder(*folders[at], listing))
      if (child.IsFolder()) folders.push_back(&child);
  }
  builder.CloseFolders();
  return tree;
}

TEST(SizesChart, TheThreadedRendererDrawsTheRemaindersAsThePlainWalkDoes) {
  const TViewInputs inputs{
      .ModeIndex = kModeAngularDetail, .SpinValue = {5, 8}, .BoxWidth = 300, .BoxHeight = 240};
  TChart plain(TChartOptions{.PlainWalk = true});
  TChart threaded(TChartOptions{.Threads = 3});
  TBitmap32 plainBack, threadedBack;
  for (TChart* chart : {&plain, &threaded}) {
    chart->Resize(TBoxSize::Plain(inputs.BoxWidth, inputs.BoxHeight));
    chart->ShowTree(RandomDiskTree(7, 400), inputs);
    chart->ChooseSizes(TSizeKind::Disk, inputs);
  }
  int grey = 0;
  for (int tick = 0; tick < 30; ++tick) {
    plain.Tick(plainBack);
    threaded.Tick(threadedBack);
    ASSERT_EQ(plainBack.Width(), threadedBack.Width());
    for (int y = 0; y < plainBack.Height(); ++y) {
      for (int x = 0; x < plainBack.Width(); ++x) {
        ASSERT_EQ(plainBack.Pixel(x, y), threadedBack.Pixel(x, y))
            << "tick " << tick << " at " << x << "," << y;
        if (tick == 29 && plainBack.Pixel(x, y) == kRunColor) ++grey;
      }
    }
  }
  EXPECT_GT(grey, 100);  // the folders' own blocks are there to see
}

}  // namespace
}  // namespace orrery
