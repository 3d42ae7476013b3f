// The list's rows against simple references on seeded trees: a folder's children in the order
// of each column, taken in the smallest steps there are, and the largest files below a folder.
#include "chart/Listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/RandomTree.h"
#include "support/Trees.h"
#include "tree/HandBuilt.h"

namespace orrery {
namespace {

using TClock = TFolderListing::TClock;

// A folder of `n` files with sizes, counts of equal sizes and dates drawn from `seed`; some
// children are folders with entries below them.
TTreeElement& SeededFolder(TFolderTree& tree, std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  SetRootPath(tree, "/seeded");
  std::vector<std::string> names;
  for (std::size_t i = 0; i < n; ++i) names.push_back("e" + std::to_string(i));
  const std::vector<std::string_view> views(names.begin(), names.end());
  std::span<TTreeElement> children = MakeChildren(tree, tree.Root(), views);
  const std::string_view inner[] = {"x", "y"};
  for (TTreeElement& c : children) {
    if (gen() % 50 == 0) {
      for (TTreeElement& g : MakeChildren(tree, c, inner))
        g.Size = static_cast<std::int64_t>(gen() % 100u);
    } else {
      c.Size = gen() % 3 == 0 ? 0 : static_cast<std::int64_t>(gen() % 500u);  // many ties
    }
    c.Date = 40000 + static_cast<double>(gen() % 3000) / 7;
  }
  SumTotals(tree.Root());
  return tree.Root();
}

std::int64_t KeyOf(const TTreeElement& e, TListKey key) {
  switch (key) {
    case TListKey::Size:
      return e.Size;
    case TListKey::Entries:
      return e.Count();
    case TListKey::LastWrite:
      return static_cast<std::int64_t>(e.Date * 1e6);
    default:
      return 0;  // Name, and Change without a comparison: the folder's order
  }
}

// The reference: a stable sort of the folder's own order.
std::vector<const TTreeElement*> Reference(const TTreeElement& folder, TListKey key,
                                           bool descending) {
  std::vector<const TTreeElement*> rows;
  for (const TTreeElement& c : folder.Children()) rows.push_back(&c);
  if (key == TListKey::Name && descending) std::reverse(rows.begin(), rows.end());
  std::stable_sort(rows.begin(), rows.end(), [&](const TTreeElement* a, const TTreeElement* b) {
    return descending ? KeyOf(*a, key) > KeyOf(*b, key) : KeyOf(*a, key) < KeyOf(*b, key);
  });
  return rows;
}

TEST(FolderListing, EveryColumnEitherWayInTheSmallestSteps) {
  const struct {
    TListKey Key;
    bool Descending;
    std::size_t Children;
  } kCases[] = {
      {TListKey::Size, true, 20'000},     {TListKey::Size, false, 20'000},
      {TListKey::Entries, true, 9'000},   {TListKey::LastWrite, false, 9'000},
      {TListKey::LastWrite, true, 4'097}, {TListKey::Name, false, 300},
      {TListKey::Name, true, 300},        {TListKey::Change, true, 5'000},
      {TListKey::Size, true, 200},        {TListKey::Size, false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "key " << static_cast<int>(c.Key) << " descending "
                                      << c.Descending << ", " << c.Children << " children");
    TFolderTree tree;
    const TTreeElement& folder = SeededFolder(tree, c.Children, 7);
    const std::vector<const TTreeElement*> want = Reference(folder, c.Key, c.Descending);
    TFolderListing listing(folder, c.Key, c.Descending, TSizeKind::Apparent, nullptr);
    EXPECT_EQ(listing.Rows(), c.Children);
    int steps = 0;
    // A deadline gone already: every step does the least it can.
    while (listing.Step(TClock::time_point{})) {
      ++steps;
      ASSERT_LT(steps, 1'000'000);
      ASSERT_LE(listing.Ready(), std::max(TFolderListing::kFirstRows, listing.Rows()));
      for (std::size_t i = 0; i < listing.Ready(); ++i)
        ASSERT_EQ(&listing.Row(i), want[i]) << "first row " << i << " at step " << steps;
    }
    ASSERT_TRUE(listing.Whole());
    EXPECT_FALSE(listing.Step(TClock::time_point{}));  // a whole listing stays as it is
    ASSERT_EQ(listing.Ready(), c.Children);
    for (std::size_t i = 0; i < c.Children; ++i) ASSERT_EQ(&listing.Row(i), want[i]) << i;
    if (c.Children > 0) {
      EXPECT_EQ(listing.RowOf(*want.back()), c.Children - 1);
      EXPECT_EQ(listing.RowOf(folder), std::nullopt);
    }
  }
}

TEST(FolderListing, ChangeKeysComeFromTheComparison) {
  TFolderTree before, now;
  const TTreeElement& old = SeededFolder(before, 3'000, 1);
  const TTreeElement& folder = SeededFolder(now, 3'000, 2);
  const TComparison comparison(folder, old, TSizeKind::Apparent);
  TFolderListing listing(folder, TListKey::Change, true, TSizeKind::Apparent, &comparison);
  while (listing.Step(TClock::now() + std::chrono::milliseconds(1))) continue;
  ASSERT_EQ(listing.Ready(), 3'000u);
  for (std::size_t i = 1; i < listing.Ready(); ++i) {
    const std::int64_t a = comparison.Of(listing.Row(i - 1)).SizeChange();
    const std::int64_t b = comparison.Of(listing.Row(i)).SizeChange();
    ASSERT_TRUE(a > b || (a == b && &listing.Row(i - 1) < &listing.Row(i))) << i;
  }
}

std::vector<const TTreeElement*> LargestReference(const TTreeElement& top) {
  return testing::LargestFilesBelow(top, TLargestFiles::kCount);
}

TEST(LargestFiles, MatchTheReferenceOnSeededTrees) {
  for (const std::uint32_t seed : {3u, 11u, 29u}) {
    TFolderTree tree;
    testing::BuildRandomTree(tree, seed, 30'000);
    // The root, a folder of a few files, and a file alone (nothing below it).
    std::vector<const TTreeElement*> tops{&tree.Root()};
    for (const TTreeElement& c : tree.Root().Children()) {
      if (c.IsFolder() && c.Count() < 150) tops.push_back(&c);
      if (!c.IsFolder()) tops.push_back(&c);
    }
    for (const TTreeElement* top : tops) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " below " << top->Name());
      TLargestFiles largest(*top, TSizeKind::Apparent);
      int steps = 0;
      while (largest.Step(TClock::time_point{})) ASSERT_LT(++steps, 1'000'000);
      ASSERT_TRUE(largest.Whole());
      EXPECT_FALSE(largest.Step(TClock::time_point{}));
      EXPECT_EQ(largest.Files(), LargestReference(*top));
      if (top == &tree.Root()) {
        EXPECT_GT(steps, 10);  // it went in steps
      }
    }
  }
}

}  // namespace
}  // namespace orrery
