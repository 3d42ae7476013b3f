// The random colours follow the order a producer listed the entries in, while the tree keeps
// its siblings sorted: the listing order waits beside the names until the colours are drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "tree/Collation.h"
#include "tree/HandBuilt.h"
#include "tree/Random.h"
#include "tree/Removal.h"
#include "tree/TreeBuilder.h"

namespace orrery {
namespace {

std::string NameOf(std::size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "n%07zu", i);
  return name;
}

// A listing of `n` files whose k-th entry is named after listed[k]; sorted, file i stands at i.
std::vector<std::size_t> Listing(std::size_t n, bool shuffled) {
  std::vector<std::size_t> listed(n);
  std::iota(listed.begin(), listed.end(), std::size_t{0});
  TRandom random(7);
  if (shuffled)
    for (std::size_t i = n; i > 1; --i)
      std::swap(listed[i - 1], listed[random.Below(static_cast<std::uint32_t>(i))]);
  return listed;
}

// A listing of files named after `listed`; its entries point into its names.
struct TListedFiles {
  std::vector<std::string> Names;
  std::vector<TListingEntry> Entries;
};

TListedFiles ListedFiles(const std::vector<std::size_t>& listed) {
  TListedFiles files;
  for (const std::size_t i : listed) files.Names.push_back(NameOf(i));
  for (const std::string& name : files.Names)
    files.Entries.push_back({name, 1, 0, TEntryKind::Leaf});
  return files;
}

std::vector<TColor32> Draws(std::size_t n, TRandom random) {
  std::vector<TColor32> draws(n);
  for (TColor32& c : draws) c = RandomColor(random);
  return draws;
}

// Every width the order is kept at (a byte, two, four, none for a listing sorted already).
TEST(ListingOrder, ColoursFollowTheListingAtEveryWidth) {
  const struct {
    std::size_t entries;
    bool shuffled;
  } cases[] = {{1, true},     {2, true},     {255, true},   {256, true},
               {65535, true}, {65536, true}, {70000, true}, {300, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.entries << (c.shuffled ? " shuffled" : " in order"));
    const std::vector<std::size_t> listed = Listing(c.entries, c.shuffled);
    const TListedFiles files = ListedFiles(listed);

    TFolderTree tree;
    TTreeBuilder builder(tree, UserCollator());
    TTreeBuilder::TWriter writer(builder);
    const auto children = writer.AddListing(builder.SetRoot("/r"), files.Entries);
    for (std::size_t slot = 0; slot < children.size(); ++slot)
      ASSERT_EQ(children[slot].Name(), NameOf(slot));
    EXPECT_TRUE(tree.ColorsPending());
    EXPECT_EQ(children[0].Color, 0u);
    builder.CloseFolders();
    TRandom random(3);
    builder.AssignColors(random);
    EXPECT_FALSE(tree.ColorsPending());
    ASSERT_NE(tree.ColorsDrawnFrom(), nullptr);

    const std::vector<TColor32> draws = Draws(c.entries, TRandom(3));
    EXPECT_EQ(Draws(c.entries, *tree.ColorsDrawnFrom()), draws);
    for (std::size_t k = 0; k < listed.size(); ++k)
      ASSERT_EQ(children[listed[k]].Color, draws[k]) << "listing entry " << k;
  }
}

// The colours in steps read a big folder's listing order a step's entries at a time (as many
// as a step colours at most) and draw them as at once.
TEST(ListingOrder, ColoursInStepsReadABigFoldersOrderInSteps) {
  const std::vector<std::size_t> listed = Listing(70000, true);
  const TListedFiles files = ListedFiles(listed);
  TFolderTree tree;
  TTreeBuilder builder(tree, UserCollator());
  TTreeBuilder::TWriter writer(builder);
  const auto children = writer.AddListing(builder.SetRoot("/r"), files.Entries);
  builder.CloseFolders();
  TRandom random(3);
  TScanColorPass pass(tree, random);
  int steps = 1;
  for (; !pass.Step(1000) && steps < 1000; ++steps) {
  }
  EXPECT_GE(steps, 2 * 70);  // the order, then the colours
  EXPECT_FALSE(tree.ColorsPending());
  const std::vector<TColor32> draws = Draws(listed.size(), TRandom(3));
  for (std::size_t k = 0; k < listed.size(); ++k)
    ASSERT_EQ(children[listed[k]].Color, draws[k]) << "listing entry " << k;
}

// A tree built by hand waits for nothing; one whose listing lost its order to a removal before
// its colours were drawn still gets every colour, in sibling order.
TEST(ListingOrder, HandBuiltTreesAndRemovalsBeforeTheColours) {
  TFolderTree hand;
  SetRootPath(hand, "/h");
  const std::string_view names[] = {"b", "a"};
  MakeChildren(hand, hand.Root(), names);
  EXPECT_FALSE(hand.ColorsPending());
  EXPECT_EQ(hand.ColorsDrawnFrom(), nullptr);

  for (const std::size_t removed : {std::size_t{0}, std::size_t{5}}) {
    SCOPED_TRACE(removed);
    const std::vector<std::size_t> listed = Listing(10, true);
    const TListedFiles files = ListedFiles(listed);
    TFolderTree tree;
    TTreeBuilder builder(tree, UserCollator());
    TTreeBuilder::TWriter writer(builder);
    const auto children = writer.AddListing(builder.SetRoot("/r"), files.Entries);
    builder.CloseFolders();
    ASSERT_TRUE(RemoveElement(tree, children[removed], {}));
    TRandom random(3);
    builder.AssignColors(random);
    const std::vector<TColor32> draws = Draws(9, TRandom(3));
    for (std::size_t slot = 0; slot < 9; ++slot) EXPECT_EQ(children[slot].Color, draws[slot]);
  }
}

}  // namespace
}  // namespace orrery
