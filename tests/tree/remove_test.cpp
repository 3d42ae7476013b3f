// Taking an element out of the tree (what Move to Trash does to the chart), checked against a
// simple reference model on seeded random trees, and on the edges a hand-built tree shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "layout/Rings.h"
#include "tree/HandBuilt.h"
#include "tree/Removal.h"
#include "tree/TreeElement.h"

namespace orrery {
namespace {

// The reference: a node as plain data, copied out of a tree.
struct Model {
  std::string name;
  bool folder = false;
  std::int64_t size = 0;
  std::int32_t height = 0;
  Sector main;
  std::vector<Model> children;
};

Model Copy(const TTreeElement& e) {
  Model m{std::string(e.Name()), e.IsFolder(), e.Size, e.Height(), e.Geometry(0).Current, {}};
  for (const TTreeElement& c : e.Children()) m.children.push_back(Copy(c));
  return m;
}

// Totals and heights of a model, from its files up.
std::pair<std::int64_t, std::int64_t> Totals(const Model& m) {
  if (!m.folder) return {m.size, 0};
  std::int64_t size = 0;
  auto count = static_cast<std::int64_t>(m.children.size());
  for (const Model& c : m.children) {
    const auto [s, n] = Totals(c);
    size += s;
    count += n;
  }
  return {size, count};
}

// The tree matches the model: names, order, geometry and totals; parent links consistent.
void ExpectSame(const TTreeElement& e, const Model& m, const std::string& where) {
  ASSERT_EQ(e.Name(), m.name) << where;
  const auto [size, count] = Totals(m);
  EXPECT_EQ(e.Size, size) << where;
  EXPECT_EQ(e.Count(), count) << where;
  EXPECT_EQ(e.Geometry(0).Current, m.main) << where;
  ASSERT_EQ(e.ChildCount(), m.children.size()) << where;
  for (std::size_t i = 0; i < m.children.size(); ++i) {
    const TTreeElement& c = e.Children()[i];
    EXPECT_EQ(c.Parent(), &e) << where;
    ExpectSame(c, m.children[i], where + "/" + m.children[i].name);
  }
}

// Node path as child indices from the root, to name a node across the removal.
std::vector<std::size_t> IndexPath(const TTreeElement* e) {
  std::vector<std::size_t> path;
  for (; e->Parent() != nullptr; e = e->Parent())
    path.insert(path.begin(), static_cast<std::size_t>(e - e->Parent()->Children().data()));
  return path;
}

const TTreeElement* AtIndexPath(const TTreeElement& root, const std::vector<std::size_t>& path) {
  const TTreeElement* e = &root;
  for (const std::size_t i : path) e = &e->Children()[i];
  return e;
}

// A random tree up to 5 levels deep, laid out so heights and geometry are set.
void Grow(TFolderTree& tree, TTreeElement& folder, std::mt19937& rng, int depth) {
  const std::size_t n = std::uniform_int_distribution<std::size_t>(0, depth == 0 ? 6 : 4)(rng);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < n; ++i) names.push_back("n" + std::to_string(i));
  const std::vector<std::string_view> views(names.begin(), names.end());
  for (TTreeElement& c : MakeChildren(tree, folder, views)) {
    if (depth < 4 && rng() % 2 == 0)
      Grow(tree, c, rng, depth + 1);
    else
      c.Size = std::uniform_int_distribution<std::int64_t>(0, 1000)(rng);
  }
}

TEST(RemoveElement, MatchesTheReferenceOnRandomTrees) {
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    TFolderTree tree;
    SetRootPath(tree, "/r");
    Grow(tree, tree.Root(), rng, 0);
    SumTotals(tree.Root());
    LayoutRings(tree.Root(), 10, 10, 0, kTwoPi, 0, kMainLayer, false);

    std::vector<TTreeElement*> all;  // pre-order, root first
    std::vector<TTreeElement*> stack{&tree.Root()};
    while (!stack.empty()) {
      TTreeElement* e = stack.back();
      stack.pop_back();
      all.push_back(e);
      for (TTreeElement& c : e->Children()) stack.push_back(&c);
    }
    if (all.size() < 2) continue;
    TTreeElement& victim = *all[1 + rng() % (all.size() - 1)];
    const std::vector<std::size_t> victimPath = IndexPath(&victim);

    // The reference after the removal.
    Model expected = Copy(tree.Root());
    {
      Model* folder = &expected;
      for (std::size_t i = 0; i + 1 < victimPath.size(); ++i)
        folder = &folder->children[victimPath[i]];
      folder->children.erase(folder->children.begin() +
                             static_cast<std::ptrdiff_t>(victimPath.back()));
    }

    // References to random nodes, each remembered by where it stands after the removal.
    std::vector<TTreeElement*> refs;
    std::vector<std::optional<std::vector<std::size_t>>> after;
    for (int i = 0; i < 6; ++i) {
      TTreeElement* p = all[rng() % all.size()];
      refs.push_back(i == 5 ? nullptr : p);
      std::optional<std::vector<std::size_t>> where;
      if (i != 5) {
        std::vector<std::size_t> path = IndexPath(p);
        const bool inside = path.size() >= victimPath.size() &&
                            std::equal(victimPath.begin(), victimPath.end(), path.begin());
        const std::size_t d = victimPath.size() - 1;
        const bool laterSibling =
            path.size() >= victimPath.size() &&
            std::equal(victimPath.begin(), victimPath.end() - 1, path.begin()) &&
            path[d] > victimPath[d];
        if (laterSibling) --path[d];
        if (!inside) where = path;
      }
      after.push_back(where);
    }
    std::vector<TTreeElement**> refPointers;
    for (TTreeElement*& r : refs) refPointers.push_back(&r);

    ASSERT_TRUE(RemoveElement(tree, victim, refPointers));
    ExpectSame(tree.Root(), expected, "");
    for (std::size_t i = 0; i < refs.size(); ++i) {
      if (after[i])
        EXPECT_EQ(refs[i], AtIndexPath(tree.Root(), *after[i])) << "reference " << i;
      else
        EXPECT_EQ(refs[i], nullptr) << "reference " << i;
    }
    // Heights follow the new depth; a fresh layout agrees with them.
    const std::int32_t kept = tree.Root().Height();
    LayoutRings(tree.Root(), 10, 10, 0, kTwoPi, 0, kMainLayer, false);
    EXPECT_EQ(kept, tree.Root().Height());
  }
}

TEST(RemoveElement, RefusesTheRootAndElementsOfAnotherTree) {
  TFolderTree tree;
  TFolderTree other;
  SetRootPath(tree, "/r");
  SetRootPath(other, "/o");
  const std::string_view names[] = {"a"};
  MakeChildren(tree, tree.Root(), names)[0].Size = 5;
  TTreeElement& foreign = MakeChildren(other, other.Root(), names)[0];
  SumTotals(tree.Root());
  TTreeElement* ref = &tree.Root();
  TTreeElement** refs[] = {&ref};
  EXPECT_FALSE(RemoveElement(tree, tree.Root(), refs));
  EXPECT_FALSE(RemoveElement(tree, foreign, refs));
  EXPECT_EQ(ref, &tree.Root());
  EXPECT_EQ(tree.Root().ChildCount(), 1u);
  EXPECT_EQ(other.Root().ChildCount(), 1u);
  EXPECT_EQ(tree.Root().Size, 5);

  // A removed element is out of the tree: removing it again changes nothing.
  TTreeElement& a = tree.Root().Children()[0];
  ASSERT_TRUE(RemoveElement(tree, a, {}));
  EXPECT_EQ(tree.Root().ChildCount(), 0u);
  EXPECT_EQ(tree.Root().Size, 0);
  EXPECT_EQ(tree.Root().Count(), 0);
  TTreeElement& detached = *tree.Root().Children().data();
  EXPECT_FALSE(RemoveElement(tree, detached, {}));
}

TEST(RemoveElement, TotalsNeverWrapAndSaturatedSizesAreSummedAgain) {
  TFolderTree tree;
  SetRootPath(tree, "/r");
  const std::string_view names[] = {"big", "small", "huge"};
  auto c = MakeChildren(tree, tree.Root(), names);
  // Totals as a scan leaves them when the sum overflowed: the root held at kMaxSize.
  c[0].Size = kMaxSize - 5;
  c[1].Size = 7;
  c[2].Size = kMaxSize;
  SumTotals(tree.Root());
  ASSERT_EQ(tree.Root().Size, kMaxSize);
  ASSERT_TRUE(RemoveElement(tree, c[2], {}));  // still more than fits
  EXPECT_EQ(tree.Root().Size, kMaxSize);
  ASSERT_TRUE(RemoveElement(tree, tree.Root().Children()[0], {}));
  EXPECT_EQ(tree.Root().Size, 7);
  EXPECT_EQ(tree.Root().Count(), 1);

  // A damaged total smaller than its child's goes to 0, not below.
  tree.Root().Size = 3;
  tree.Root().SetCount(0);
  ASSERT_TRUE(RemoveElement(tree, tree.Root().Children()[0], {}));
  EXPECT_EQ(tree.Root().Size, 0);
  EXPECT_EQ(tree.Root().Count(), 0);
}

}  // namespace
}  // namespace orrery
