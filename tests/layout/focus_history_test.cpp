// Back and Forward over focus moves, on hand-built trees, without a window.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "layout/FocusHistory.h"
#include "support/Trees.h"
#include "tree/HandBuilt.h"
#include "tree/Removal.h"

namespace orrery {
namespace {

using testing::ElementAt;

// /r: a (a1, a2), b, c; names as raw bytes.
struct SmallTree {
  SmallTree() {
    SetRootPath(tree, "/r");
    const std::string_view top[] = {"a", "b", "c"};
    std::span<TTreeElement> kids = MakeChildren(tree, tree.Root(), top);
    const std::string_view inA[] = {"a1", "a2"};
    MakeChildren(tree, kids[0], inA);
    for (TTreeElement& e : kids) e.Size = 1;
    SumTotals(tree.Root());
  }
  TTreeElement& At(std::string_view path) {
    return const_cast<TTreeElement&>(*ElementAt(tree.Root(), path));
  }
  TFolderTree tree;
};

// "" names the root, "-" no detail view.
TFocusPlace PlaceOf(SmallTree& t, std::string_view path) {
  return path == "-" ? TFocusPlace() : TFocusPlace(t.At(path));
}

TEST(FocusHistory, BackAndForwardRetraceTheMoves) {
  SmallTree t;
  // Each row: a move to a place ("<" Back, ">" Forward, else a focus move), what the view
  // shows after it, and for Back and Forward whether they went anywhere.
  struct Row {
    const char* Step;
    const char* Shown;
    bool Went = true;
  };
  const Row rows[] = {
      {"<", "-", false},                                 // nothing behind at the start
      {"a", "a"},        {"a/a1", "a/a1"},  {"-", "-"},  // "up" closing the detail view
      {"<", "a/a1"},     {"<", "a"},        {"<", "-"},    {"<", "-", false}, {">", "a"},
      {">", "a/a1"},     {"a/a1", "a/a1"},                              // the same place: no move
      {">", "-"},        {">", "-", false}, {"<", "a/a1"}, {"b", "b"},  // a new move: nothing ahead
      {">", "b", false}, {"<", "a/a1"},     {"", ""},  // the root, a place of its own
      {"<", "a/a1"},     {"<", "a"},
  };
  TFocusHistory history;
  int line = 0;
  for (const Row& row : rows) {
    ++line;
    const std::string_view step(row.Step);
    if (step == "<" || step == ">") {
      const auto went = step == "<" ? history.Back(t.tree.Root()) : history.Forward(t.tree.Root());
      EXPECT_EQ(went.has_value(), row.Went) << "row " << line;
      if (went) {
        EXPECT_EQ(went->Place, PlaceOf(t, row.Shown)) << "row " << line;
        const TTreeElement* expected =
            std::string_view(row.Shown) == "-" ? nullptr : &t.At(row.Shown);
        EXPECT_EQ(went->Element, expected) << "row " << line;
      }
    } else {
      history.Moved(PlaceOf(t, step));
    }
    EXPECT_EQ(history.Current(), PlaceOf(t, row.Shown)) << "row " << line;
  }
}

TEST(FocusHistory, PlacesFollowTheTreeAndSkipWhatWent) {
  SmallTree t;
  TFocusHistory history;
  history.Moved(PlaceOf(t, "c"));
  history.Moved(PlaceOf(t, "a/a2"));
  history.Moved(PlaceOf(t, "b"));
  // "a" leaves the tree: "b" and "c" move down in the listing, a/a2 is gone.
  TTreeElement* refs[] = {nullptr};
  TTreeElement** refPtrs[] = {&refs[0]};
  ASSERT_TRUE(RemoveElement(t.tree, t.At("a"), refPtrs));
  ASSERT_EQ(ElementAt(t.tree.Root(), "a"), nullptr);
  // The place shown is found where its node went; Back passes over a/a2 to "c".
  EXPECT_EQ(history.Current().Find(t.tree.Root()), &t.At("b"));
  const auto back = history.Back(t.tree.Root());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Element, &t.At("c"));
  EXPECT_TRUE(history.CanGoBack());  // the view before the first focus
  const auto forward = history.Forward(t.tree.Root());
  ASSERT_TRUE(forward.has_value());
  EXPECT_EQ(forward->Element, &t.At("b"));
  // A new tree: nothing behind or ahead.
  history.Clear();
  EXPECT_FALSE(history.CanGoBack());
  EXPECT_FALSE(history.CanGoForward());
  EXPECT_FALSE(history.Back(t.tree.Root()).has_value());
}

TEST(FocusHistory, NamesOfAnyBytesAndTwinsAndDeepChainsAreFoundAgain) {
  TFolderTree tree;
  SetRootPath(tree, "/");
  using namespace std::string_view_literals;
  // Slashes, a NUL, bytes that are not UTF-8, an empty name and two siblings of one name.
  const std::string_view names[] = {"x/y"sv, "n\0l"sv, "\xff\xfe"sv, ""sv, "twin"sv, "twin"sv};
  std::span<TTreeElement> kids = MakeChildren(tree, tree.Root(), names);
  for (TTreeElement& e : kids) {
    e.Size = 1;
    EXPECT_EQ(TFocusPlace(e).Find(tree.Root()), &e) << e.Name();
  }
  EXPECT_FALSE(TFocusPlace(kids[4]) == TFocusPlace(kids[1]));
  // The root is a place; no detail view finds nothing.
  EXPECT_EQ(TFocusPlace(tree.Root()).Find(tree.Root()), &tree.Root());
  EXPECT_EQ(TFocusPlace().Find(tree.Root()), nullptr);

  TFolderTree deep;
  SetRootPath(deep, "/deep");
  TTreeElement& bottom = testing::MakeChain(deep, 100000);
  const TFocusPlace place(bottom);
  EXPECT_EQ(place.Depth(), 100000u);
  EXPECT_EQ(place.Find(deep.Root()), &bottom);
  EXPECT_EQ(place.Find(deep.Root(), 1), &deep.Root().Children()[0]);
  // A place taken in one tree finds nothing of its kind in another.
  EXPECT_EQ(place.Find(tree.Root()), nullptr);
}

TEST(FocusHistory, KeepsAtMostItsLimitBehind) {
  SmallTree t;
  TFocusHistory history;
  for (std::size_t i = 0; i < 3 * TFocusHistory::kMaxPlaces; ++i)
    history.Moved(PlaceOf(t, i % 2 == 0 ? "a" : "b"));
  std::size_t steps = 0;
  while (history.Back(t.tree.Root())) ++steps;
  EXPECT_EQ(steps, TFocusHistory::kMaxPlaces);
}

}  // namespace
}  // namespace orrery
