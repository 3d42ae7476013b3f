// Small hand-built trees for tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tree/HandBuilt.h"
#include "tree/TreeElement.h"

namespace orrery::testing {

// Calls visit(node) for `root` and every node below it, each before its children (a folder's
// children last to first). Iterative, so any depth is safe.
template <typename Visit>
void ForEachNode(const TTreeElement& root, Visit&& visit) {
  std::vector<const TTreeElement*> stack{&root};
  while (!stack.empty()) {
    const TTreeElement* e = stack.back();
    stack.pop_back();
    visit(*e);
    for (const TTreeElement& c : e->Children()) stack.push_back(&c);
  }
}

// Root -> d -> d -> ... (`depth` folders), the last holding nothing but Size 1; totals summed.
// Returns the deepest element. Deep chains are how stack use in proportion to depth shows.
inline TTreeElement& MakeChain(TFolderTree& tree, int depth) {
  TTreeElement* e = &tree.Root();
  const std::string_view name[] = {"d"};
  for (int i = 0; i < depth; ++i) e = &MakeChildren(tree, *e, name)[0];
  e->Size = 1;
  SumTotals(tree.Root());
  return *e;
}

// Every folder's totals are the sums over its children, all the way down: what any tree,
// complete or stopped part-way, must keep.
inline void ExpectTotalsAreSums(const TTreeElement& root) {
  std::vector<const TTreeElement*> stack{&root};
  while (!stack.empty()) {
    const TTreeElement& e = *stack.back();
    stack.pop_back();
    if (!e.IsFolder()) continue;
    std::int64_t size = 0, count = static_cast<std::int64_t>(e.ChildCount());
    for (const TTreeElement& c : e.Children()) {
      size += c.Size;
      count += c.Count();
      stack.push_back(&c);
    }
    ASSERT_EQ(e.Size, size) << e.Path();
    ASSERT_EQ(e.Count(), count) << e.Path();
  }
}

// The element at `path` below the root ("a/b", names as raw bytes), or null. With names
// that occur twice in one folder, the last of them.
inline const TTreeElement* ElementAt(const TTreeElement& root, std::string_view path) {
  const TTreeElement* e = &root;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    const TTreeElement* next = nullptr;
    for (const TTreeElement& c : e->Children())
      if (c.Name() == name) next = &c;
    if (next == nullptr) return nullptr;
    e = next;
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return e;
}

// Every element below the root by its path from the root ("a/b"), with its Size.
inline std::map<std::string, std::int64_t> Sizes(const TTreeElement& root) {
  std::map<std::string, std::int64_t> out;
  std::vector<std::pair<const TTreeElement*, std::string>> stack;
  for (const TTreeElement& c : root.Children()) stack.push_back({&c, std::string(c.Name())});
  while (!stack.empty()) {
    const auto [e, path] = stack.back();
    stack.pop_back();
    out[path] = e->Size;
    for (const TTreeElement& c : e->Children())
      stack.push_back({&c, path + "/" + std::string(c.Name())});
  }
  return out;
}

// The reference for a list of the largest files: every file below `top`, largest first, and
// among equals in the walk's order (a folder's children in order, each before what lies below
// the next); the first `count` of them.
inline std::vector<const TTreeElement*> LargestFilesBelow(const TTreeElement& top,
                                                          std::size_t count) {
  std::vector<const TTreeElement*> files;
  std::vector<const TTreeElement*> stack{&top};
  while (!stack.empty()) {
    const TTreeElement* e = stack.back();
    stack.pop_back();
    if (e != &top && !e->IsFolder()) files.push_back(e);
    for (auto c = e->Children().rbegin(); c != e->Children().rend(); ++c) stack.push_back(&*c);
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const TTreeElement* a, const TTreeElement* b) { return a->Size > b->Size; });
  files.resize(std::min(files.size(), count));
  return files;
}

}  // namespace orrery::testing
