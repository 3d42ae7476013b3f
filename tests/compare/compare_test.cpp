#include "compare/Compare.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "io/NcduImport.h"
#include "support/ByteSources.h"
#include "support/RandomTree.h"
#include "support/Trees.h"

namespace orrery {
namespace {

using testing::ElementAt;

std::unique_ptr<TFolderTree> Import(std::string_view json) {
  testing::MemorySource source(json, 4096);
  TNcduImport imported = ImportNcdu(source);
  EXPECT_TRUE(imported.Tree) << imported.Error;
  return std::move(imported.Tree);
}

// A week's changes under another root: "grow" grew, "shrink" shrank, "fresh" is new, the
// folder "gone" vanished with its two files, "docs" was renamed "papers" (gone + new), and a
// second link "a-link" to "big" appeared, which under disk usage takes the inode's blocks
// from "big" (it is listed first). Below "keep", which stays, the file "old" vanished.
constexpr std::string_view kBefore = R"([1,2,{"progname":"test"},
[{"name":"/base","dev":1},
 {"name":"grow","asize":100,"dsize":4096},
 {"name":"shrink","asize":500,"dsize":4096},
 [{"name":"gone"},{"name":"g1","asize":10,"dsize":4096},{"name":"g2","asize":20,"dsize":4096}],
 [{"name":"docs"},{"name":"a","asize":1,"dsize":4096}],
 [{"name":"keep"},{"name":"old","asize":3,"dsize":4096},{"name":"stay","asize":4,"dsize":4096}],
 {"name":"same","asize":7,"dsize":4096},
 {"name":"big","asize":8192,"dsize":8192,"ino":9,"nlink":1}
]])";
// The root has another name than in kBefore, which must not matter, as elements are matched by
// their path below the root. The shared "ino" makes "a-link" and "big" one inode: apparent size
// counts 8192 for both, disk usage counts it once.
constexpr std::string_view kAfter = R"([1,2,{"progname":"test"},
[{"name":"/elsewhere/copy","dev":1},
 {"name":"grow","asize":300,"dsize":4096},
 {"name":"shrink","asize":200,"dsize":4096},
 [{"name":"papers"},{"name":"a","asize":1,"dsize":4096}],
 [{"name":"keep"},{"name":"stay","asize":4,"dsize":4096}],
 {"name":"same","asize":7,"dsize":4096},
 {"name":"fresh","asize":50,"dsize":4096},
 {"name":"a-link","asize":8192,"dsize":8192,"ino":9,"nlink":2},
 {"name":"big","asize":8192,"dsize":8192,"ino":9,"nlink":2}
]])";

struct TRow {
  std::string_view Path;  // "" for the root
  TSizeKind Kind;
  TChangeStatus Status;
  // The counts cover what lies below an element, not the element itself: the new folder "papers"
  // has a CountChange of 1 for its file, and that file has 0.
  std::int64_t OldSize, NewSize, CountChange, GoneEntries, GoneBytes;
};

TEST(Comparison, ChangesOfAWeekAgainstHandWorkedFigures) {
  const auto before = Import(kBefore);
  const auto after = Import(kAfter);
  using enum TChangeStatus;
  constexpr TSizeKind A = TSizeKind::Apparent, D = TSizeKind::Disk;
  // Under disk usage "big" is Shrunk to 0 and not Gone, since its entry still exists; its 8192
  // bytes have moved to "a-link", so the link leaves the root's total alone. The root loses the
  // 16384 of four vanished files and gains 4096 each for "fresh" and "papers/a", a net -8192.
  const TRow rows[] = {
      // Apparent: the root 8837 -> 16946; 12 entries -> 10; gone: "gone" and its 2 files (30
      // bytes), "docs" with "a" (1 byte) and "keep/old" (3 bytes).
      {"", A, Grown, 8837, 16946, -2, 6, 34},
      {"keep", A, Shrunk, 7, 4, -1, 1, 3},
      {"keep/stay", A, Same, 4, 4, 0, 0, 0},
      {"grow", A, Grown, 100, 300, 0, 0, 0},
      {"shrink", A, Shrunk, 500, 200, 0, 0, 0},
      {"same", A, Same, 7, 7, 0, 0, 0},
      {"fresh", A, New, 0, 50, 0, 0, 0},
      {"papers", A, New, 0, 1, 1, 0, 0},
      {"papers/a", A, New, 0, 1, 0, 0, 0},
      {"big", A, Same, 8192, 8192, 0, 0, 0},
      {"a-link", A, New, 0, 8192, 0, 0, 0},
      // Disk usage: the inode counts once, at "a-link" now; 40960 -> 32768.
      {"", D, Shrunk, 40960, 32768, -2, 6, 16384},
      {"keep", D, Shrunk, 8192, 4096, -1, 1, 4096},
      {"grow", D, Same, 4096, 4096, 0, 0, 0},
      {"shrink", D, Same, 4096, 4096, 0, 0, 0},
      {"fresh", D, New, 0, 4096, 0, 0, 0},
      {"big", D, Shrunk, 8192, 0, 0, 0, 0},
      {"a-link", D, New, 0, 8192, 0, 0, 0},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::string(row.Path) + " " + std::string(SizeKindName(row.Kind)));
    // Built anew for each row, because the size kind is fixed at construction.
    const TComparison comparison(after->Root(), before->Root(), row.Kind);
    const TTreeElement* e = ElementAt(after->Root(), row.Path);
    // Stops at a path that is not in the new tree, before the pointer is used.
    ASSERT_NE(e, nullptr);
    const TChange change = comparison.Of(*e);
    EXPECT_EQ(change.Status, row.Status);
    EXPECT_EQ(change.OldSize, row.OldSize);
    EXPECT_EQ(change.NewSize, row.NewSize);
    EXPECT_EQ(change.SizeChange(), row.NewSize - row.OldSize);
    EXPECT_EQ(change.CountChange(), row.CountChange);
    EXPECT_EQ(change.GoneEntries, row.GoneEntries);
    EXPECT_EQ(change.GoneBytes, row.GoneBytes);
    // An element has no counterpart in the old tree exactly when it is New. The root has one
    // although the two root names differ.
    EXPECT_EQ(comparison.Before(*e) == nullptr, row.Status == New);
  }
}

// One byte either way is a change, and two entries of one name in one folder (an import can
// hold them) pair off in their order: the first with the first, the second with the second,
// both where the names agree place by place and where another name comes between.
TEST(Comparison, OneByteIsAChangeAndEqualNamesPairInTheirOrder) {
  const auto before =
      Import(R"([1,0,{},[{"name":"/d"},{"name":"dup","asize":10},{"name":"dup","asize":20},)"
             R"({"name":"one","asize":100}]])");
  for (const std::string_view extra : {"", R"({"name":"added","asize":1},)"}) {
    SCOPED_TRACE(extra.empty() ? "the same names" : "a name added");
    const auto after = Import(std::string(R"([1,0,{},[{"name":"/d"},)") + std::string(extra) +
                              R"({"name":"dup","asize":11},{"name":"dup","asize":25},)"
                              R"({"name":"one","asize":101}]])");
    const TComparison comparison(after->Root(), before->Root(), TSizeKind::Apparent);
    const TChange one = comparison.Of(*ElementAt(after->Root(), "one"));
    EXPECT_EQ(one.Status, TChangeStatus::Grown);
    EXPECT_EQ(one.SizeChange(), 1);
    std::vector<std::pair<std::int64_t, std::int64_t>> dups;  // new size, old size
    for (const TTreeElement& c : after->Root().Children()) {
      if (c.Name() != "dup") continue;
      const TChange change = comparison.Of(c);
      dups.emplace_back(change.NewSize, change.OldSize);
    }
    EXPECT_EQ(dups, (std::vector<std::pair<std::int64_t, std::int64_t>>{{11, 10}, {25, 20}}));
  }
  const auto less = Import(R"([1,0,{},[{"name":"/d"},{"name":"one","asize":99}]])");
  const auto base = Import(R"([1,0,{},[{"name":"/d"},{"name":"one","asize":100}]])");
  const TComparison shrunk(less->Root(), base->Root(), TSizeKind::Apparent);
  EXPECT_EQ(shrunk.Of(*ElementAt(less->Root(), "one")).Status, TChangeStatus::Shrunk);
}

TEST(Comparison, WhatVanishedIsListedUnderItsOldFolder) {
  const auto before = Import(kBefore);
  const auto after = Import(kAfter);
  const TComparison comparison(after->Root(), before->Root(), TSizeKind::Apparent);
  std::vector<std::string> gone;
  for (const TTreeElement* g : comparison.GoneChildren(after->Root())) gone.emplace_back(g->Name());
  // Direct children only, so "keep/old" is absent here. The order is by name: the baseline text
  // has "gone" before "docs".
  EXPECT_EQ(gone, (std::vector<std::string>{"docs", "gone"}));
  // Takes an element of the old tree, where Of takes one of the new. The folder's own entry is not
  // in its count of 2, though it is one of the 6 counted at the root.
  const TChange vanished = comparison.OfGone(*ElementAt(before->Root(), "gone"));
  EXPECT_EQ(vanished.Status, TChangeStatus::Gone);
  EXPECT_EQ(vanished.SizeChange(), -30);
  EXPECT_EQ(vanished.GoneEntries, 2);

  // The walk: every element of both trees once, a vanished folder followed by its files.
  std::vector<std::string> walked;
  WalkChanges(comparison, [&](const TTreeElement& e, const TChange& change, std::int32_t depth) {
    walked.push_back(std::to_string(depth) + " " + std::string(e.Name()) + " " +
                     std::string(ChangeStatusName(change.Status)));
  });
  // The root's name is empty, hence the two spaces in the first item. In each folder the present
  // children come first, folders before files and by name, and the vanished ones follow: "old"
  // after "stay", "docs" and "gone" last. The 17 items are the root, the 10 entries of the new
  // tree and the 6 that vanished.
  const std::vector<std::string> expected = {
      "0  grown",    "1 keep shrunk",   "2 stay same", "2 old gone",  "1 papers new",
      "2 a new",     "1 a-link new",    "1 big same",  "1 fresh new", "1 grow grown",
      "1 same same", "1 shrink shrunk", "1 docs gone", "2 a gone",    "1 gone gone",
      "2 g1 gone",   "2 g2 gone"};
  EXPECT_EQ(walked, expected);
}

TEST(Comparison, AnEmptyBaselineMakesEverythingNew) {
  const auto after = Import(kAfter);
  const TFolderTree empty;
  const TComparison comparison(after->Root(), empty.Root(), TSizeKind::Apparent);
  WalkChanges(comparison, [&](const TTreeElement& e, const TChange& change, std::int32_t depth) {
    // The root is left out of the New check; what counts there is that its old size is 0, so its
    // change is its whole size.
    if (depth == 0) {
      EXPECT_EQ(change.SizeChange(), e.Size);
      return;
    }
    EXPECT_EQ(change.Status, TChangeStatus::New) << e.Name();
  });
}

TEST(Comparison, ATreeAgainstItselfIsUnchangedAndAKindChangeIsGoneAndNew) {
  const auto after = Import(kAfter);
  // A second import gives separate objects with equal content, so a match cannot come from
  // comparing addresses.
  const auto again = Import(kAfter);
  // Disk usage also covers the hard link pair: the inode has to be charged to the same name in
  // both trees.
  const TComparison comparison(after->Root(), again->Root(), TSizeKind::Disk);
  WalkChanges(comparison, [&](const TTreeElement& e, const TChange& change, std::int32_t) {
    EXPECT_EQ(change.Status, TChangeStatus::Same) << e.Name();
    EXPECT_EQ(change.GoneEntries, 0) << e.Name();
  });
  // "grow" a folder now: the file is gone and the folder new.
  const auto folder =
      Import(R"([1,0,{},[{"name":"/x"},[{"name":"grow"},{"name":"in","asize":3}]]])");
  // Here kAfter is the old side. Both trees have an entry "grow", but a file and a folder are not
  // taken as the same element.
  const TComparison kinds(folder->Root(), after->Root(), TSizeKind::Apparent);
  EXPECT_EQ(kinds.Of(*ElementAt(folder->Root(), "grow")).Status, TChangeStatus::New);
  bool fileGone = false;
  // The other top-level entries of kAfter are missing from the small tree too, so one name is
  // searched for instead of comparing the whole list.
  for (const TTreeElement* g : kinds.GoneChildren(folder->Root()))
    fileGone = fileGone || g->Name() == "grow";
  EXPECT_TRUE(fileGone);
}

TEST(Comparison, AnElementOfAnotherTreeReadsAsNew) {
  const auto before = Import(kBefore);
  const auto after = Import(kAfter);
  const TComparison comparison(after->Root(), before->Root(), TSizeKind::Apparent);
  // The new tree also has a "grow" at this path, yet the result is null: the lookup goes by the
  // element itself and not by its path. Passing an old element to Of therefore gives New, not its
  // real change.
  EXPECT_EQ(comparison.Before(*ElementAt(before->Root(), "grow")), nullptr);
  EXPECT_EQ(comparison.Of(*ElementAt(before->Root(), "grow")).Status, TChangeStatus::New);
}

// Taken a few nodes at a time, the comparison ends as the one walk's: every element's match,
// change and gone entries, on trees that share some names at other places and kinds, on a tree
// against its twin and on the week's changes.
TEST(Comparison, InStepsEndsAsTheOneWalk) {
  const auto randomTree = [](std::uint32_t seed) {
    auto tree = std::make_unique<TFolderTree>();
    testing::BuildRandomTree(*tree, seed, 3000);
    return tree;
  };
  struct TPair {
    std::unique_ptr<TFolderTree> Now, Before;
  };
  TPair pairs[] = {{randomTree(5), randomTree(6)},
                   {randomTree(5), randomTree(5)},
                   {Import(kAfter), Import(kBefore)},
                   {Import(kAfter), std::make_unique<TFolderTree>()}};
  for (const TPair& pair : pairs)
    for (const TSizeKind kind : {TSizeKind::Apparent, TSizeKind::Disk})
      for (const std::size_t step :
           {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{500}}) {
        SCOPED_TRACE(std::to_string(step) + " nodes a step");
        const TComparison once(pair.Now->Root(), pair.Before->Root(), kind);
        TComparison steps(pair.Now->Root(), pair.Before->Root(), kind, TComparison::TInSteps{});
        std::size_t taken = 0;
        while (!steps.Whole()) {
          const bool whole = steps.Step(step);
          EXPECT_EQ(whole, steps.Whole());
          ++taken;
        }
        EXPECT_TRUE(steps.Step(step));
        if (step == 1) {
          EXPECT_GT(taken, 1u);  // in steps indeed
        }
        std::vector<const TTreeElement*> stack{&pair.Now->Root()};
        while (!stack.empty()) {
          const TTreeElement& e = *stack.back();
          stack.pop_back();
          const TChange a = once.Of(e), b = steps.Of(e);
          EXPECT_EQ(once.Before(e), steps.Before(e)) << e.Path();
          EXPECT_EQ(a.Status, b.Status) << e.Path();
          EXPECT_EQ(a.OldSize, b.OldSize) << e.Path();
          EXPECT_EQ(a.NewSize, b.NewSize) << e.Path();
          EXPECT_EQ(a.OldCount, b.OldCount) << e.Path();
          EXPECT_EQ(a.GoneEntries, b.GoneEntries) << e.Path();
          EXPECT_EQ(a.GoneBytes, b.GoneBytes) << e.Path();
          for (const TTreeElement& c : e.Children()) stack.push_back(&c);
        }
        EXPECT_EQ(once.BytesUsed(), steps.BytesUsed());
      }
}

}  // namespace
}  // namespace orrery
