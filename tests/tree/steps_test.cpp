// Walks taken a few nodes at a time, so that the window's events wait for no whole-tree walk:
// the end of a live scan (where linked inodes count, the totals), the scan's colours and a
// subtree's freed size. Whatever the step, the result is the one walk's at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/ScanOptions.h"
#include "support/TempFolder.h"
#include "support/Trees.h"
#include "tree/BackgroundScan.h"
#include "tree/HandBuilt.h"
#include "tree/Scan.h"
#include "tree/Sizes.h"
#include "tree/TreeBuilder.h"

namespace orrery {
namespace {

using testing::TempFolder;
using testing::Threads;

// Nested folders listed in no sorted order, files of several sizes and hard links within a
// folder, across folders and to a file outside the tree.
void MakeTree(const TempFolder& tmp, const TempFolder& outside) {
  for (int d = 0; d < 9; ++d) {
    const std::string folder = "z" + std::to_string(8 - d) + "/";
    for (int f = 0; f <= d; ++f)
      tmp.File(folder + "f" + std::to_string((f * 7) % 10),
               std::string(static_cast<std::size_t>(f * 900 + 1), 'x'));
    if (d % 3 == 0) tmp.File(folder + "deep/er/g" + std::to_string(d), std::string(5000, 'y'));
  }
  ASSERT_EQ(::link((tmp / "z0/f0").c_str(), (tmp / "z0/again").c_str()), 0);
  ASSERT_EQ(::link((tmp / "z5/deep/er/g3").c_str(), (tmp / "z7/twin").c_str()), 0);
  outside.File("lone", std::string(9000, 'o'));
  ASSERT_EQ(::link((outside / "lone").c_str(), (tmp / "z4/elsewhere").c_str()), 0);
}

// Every node of both trees, in sibling order, side by side.
template <typename Check>
void Pairwise(const TTreeElement& a, const TTreeElement& b, Check check) {
  std::vector<std::pair<const TTreeElement*, const TTreeElement*>> stack{{&a, &b}};
  while (!stack.empty()) {
    const auto [x, y] = stack.back();
    stack.pop_back();
    check(*x, *y);
    ASSERT_EQ(x->ChildCount(), y->ChildCount()) << x->Path();
    for (std::size_t i = 0; i < x->ChildCount(); ++i)
      stack.push_back({&x->Children()[i], &y->Children()[i]});
  }
}

constexpr std::size_t kSteps[] = {1, 2, 5, 64, kStepNodes};

TEST(WalksInSteps, TheEndOfALiveScanTotalsAsAPlainScan) {
  TempFolder tmp, outside;
  MakeTree(tmp, outside);
  TFolderTree plain;
  ReadFolderTree(plain, tmp.path(), UserCollator(), Threads(1));
  for (const std::size_t nodes : kSteps) {
    SCOPED_TRACE(nodes);
    const std::unique_ptr<TBackgroundScan> scan = TBackgroundScan::Live(tmp.path(), Threads(2));
    while (!scan->Done()) std::this_thread::yield();
    int steps = 0;
    for (; !scan->Closed() && steps < 100000; ++steps) scan->Close(nodes);
    if (nodes == 1) {
      EXPECT_GT(steps, plain.Root().Count());  // a node a step for the links, then the totals
    }
    if (nodes == kStepNodes) {
      EXPECT_EQ(steps, 1);
    }
    const std::unique_ptr<TFolderTree> tree = scan->TakeTree();
    ASSERT_NE(tree, nullptr);
    Pairwise(tree->Root(), plain.Root(), [](const TTreeElement& x, const TTreeElement& y) {
      SCOPED_TRACE(x.Path() + "/" + std::string(x.Name()));
      EXPECT_EQ(x.Name(), y.Name());
      EXPECT_EQ(x.Size, y.Size);
      EXPECT_EQ(x.Count(), y.Count());
      EXPECT_EQ(x.Height(), y.Height());
      EXPECT_EQ(x.DiskUsage(), y.DiskUsage());
      EXPECT_EQ(x.CountsLink(), y.CountsLink());
    });
  }
}

// Root -> wide (`files` files, and a folder of three) and a file: a folder of very many.
void MakeWideTree(TFolderTree& tree, std::size_t files) {
  SetRootPath(tree, "/wide");
  std::vector<std::string> names(files, "f");
  const std::vector<std::string_view> views(names.begin(), names.end());
  const std::string_view top[] = {"wide", "g"};
  TTreeElement& wide = MakeChildren(tree, tree.Root(), top)[0];
  tree.Root().Children()[1].Size = 7;
  const std::span<TTreeElement> children = MakeChildren(tree, wide, views);
  for (std::size_t i = 0; i < files; ++i) children[i].Size = static_cast<std::int64_t>(i % 1000);
  const std::string_view three[] = {"a", "b", "c"};
  for (TTreeElement& c : MakeChildren(tree, children[files / 2], three)) c.Size = 5;
}

// The totals of a folder of very many files come a step's nodes at a time, and are the
// totals of one walk.
TEST(WalksInSteps, AFolderOfManyFilesIsTotalledInSteps) {
  TFolderTree once, steps;
  MakeWideTree(once, 100'000);
  MakeWideTree(steps, 100'000);
  const TTreeTotals want = TTreeBuilder::SumFolders(once.Root());
  TFolderSums sums(steps.Root());
  int calls = 1;
  for (; !sums.Step(1000) && calls < 100000; ++calls) {
  }
  EXPECT_GE(calls, 150);  // both passes over the wide folder's children, 1000 a step
  EXPECT_EQ(sums.Totals().Size, want.Size);
  EXPECT_EQ(sums.Totals().Count, want.Count);
  Pairwise(steps.Root(), once.Root(), [](const TTreeElement& x, const TTreeElement& y) {
    EXPECT_EQ(x.Size, y.Size);
    EXPECT_EQ(x.Count(), y.Count());
    EXPECT_EQ(x.Height(), y.Height());
    EXPECT_EQ(x.DiskUsage(), y.DiskUsage());
  });
}

TEST(WalksInSteps, ColoursInStepsAreTheColoursAtOnce) {
  TempFolder tmp, outside;
  MakeTree(tmp, outside);
  TFolderTree once;
  ReadFolderTree(once, tmp.path(), UserCollator(), Threads(1));
  TRandom onceRandom(11);
  AssignScanColors(once, onceRandom);
  for (const std::size_t nodes : kSteps) {
    for (const bool recolor : {false, true}) {
      SCOPED_TRACE(::testing::Message() << nodes << (recolor ? " recoloured" : ""));
      TFolderTree tree;
      ReadFolderTree(tree, tmp.path(), UserCollator(), Threads(2));
      TRandom random(11);
      TScanColorPass::TRecolor mark;
      if (recolor)
        mark = [](const TTreeElement& e) {
          return 0xFF000000u | static_cast<TColor32>(e.Name().size());
        };
      TScanColorPass pass(tree, random, mark);
      int steps = 0;
      for (; !pass.Step(nodes) && steps < 100000; ++steps) EXPECT_TRUE(tree.ColorsPending());
      EXPECT_FALSE(tree.ColorsPending());
      if (nodes == 1) {
        EXPECT_GE(steps, once.Root().Count());
      }
      // The generator stands where the walk at once left it, and drew from the same start.
      TRandom after = random, afterOnce = onceRandom;
      EXPECT_EQ(RandomColor(after), RandomColor(afterOnce));
      ASSERT_NE(tree.ColorsDrawnFrom(), nullptr);
      TRandom from = *tree.ColorsDrawnFrom(), start(11);
      EXPECT_EQ(RandomColor(from), RandomColor(start));
      Pairwise(tree.Root(), once.Root(), [&](const TTreeElement& x, const TTreeElement& y) {
        if (x.Parent() == nullptr) return;
        EXPECT_EQ(x.Color, recolor ? 0xFF000000u | static_cast<TColor32>(x.Name().size()) : y.Color)
            << x.Parent()->Path() << "/" << x.Name();
      });
    }
  }
}

TEST(WalksInSteps, AFreedSizeInStepsIsTheFreedSizeAtOnce) {
  TempFolder tmp, outside;
  MakeTree(tmp, outside);
  TFolderTree tree;
  ReadFolderTree(tree, tmp.path(), UserCollator(), Threads(1));
  const TFreedSizes reference(tree.Root());
  bool linksMatter = false;
  Pairwise(tree.Root(), tree.Root(), [&](const TTreeElement& e, const TTreeElement&) {
    linksMatter = linksMatter || reference.Of(e) != e.DiskUsage();
    for (const std::size_t nodes : {std::size_t{1}, std::size_t{3}}) {
      TFreedSizeWalk walk(e);
      while (!walk.Step(nodes)) {
      }
      EXPECT_EQ(walk.Freed(), reference.Of(e)) << e.Path() << " " << e.Name() << " " << nodes;
    }
  });
  EXPECT_TRUE(linksMatter);  // the fixture's links make some freed sizes differ from disk usage
}

// A folder of very many files is met a step at a time: a step holds no more than the folders
// open on the way down, however many children the folder has.
TEST(WalksInSteps, AFreedSizeWalkHoldsTheFoldersOnTheWayNotTheirChildren) {
  TFolderTree tree;
  SetRootPath(tree, "/wide");
  const std::vector<std::string> names(100'000, "f");
  const std::vector<std::string_view> views(names.begin(), names.end());
  TTreeElement& wide = MakeChildren(tree, tree.Root(), views)[0];
  MakeChildren(tree, wide, views);
  SumTotals(tree.Root());
  TFreedSizeWalk walk(tree.Root());
  std::size_t steps = 0;
  for (; !walk.Step(1000); ++steps) ASSERT_LE(walk.OpenFolders(), 2u) << "step " << steps;
  EXPECT_GE(steps, 200u);
  EXPECT_EQ(walk.Freed(), FreedIfDeleted(tree.Root()));
}

}  // namespace
}  // namespace orrery
