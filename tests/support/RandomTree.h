// One seeded random-tree builder for the tests (and benchmarks) that need a tree of some
// thousands of entries with every shape a chart meets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tree/HandBuilt.h"
#include "tree/TreeElement.h"

namespace orrery::testing {

// A seeded tree of about `entries` nodes: fan-outs from 1 to a few hundred (so many children
// are thinner than 0.1 degree and merge into grey runs), sizes spread over six decades, some
// zero, depths up to 9, some empty folders.
inline void BuildRandomTree(TFolderTree& tree, std::uint32_t seed, std::size_t entries) {
  std::mt19937 gen(seed);
  SetRootPath(tree, "/random");
  std::vector<std::pair<TTreeElement*, int>> open{{&tree.Root(), 0}};
  std::size_t made = 0;
  std::vector<std::string> names;
  std::vector<std::string_view> views;
  while (!open.empty() && made < entries) {
    const std::size_t pick = gen() % open.size();
    const auto [folder, depth] = open[pick];
    open[pick] = open.back();
    open.pop_back();
    const std::size_t n = gen() % 4 == 0 ? 1 + gen() % 300 : 1 + gen() % 12;
    names.clear();
    for (std::size_t i = 0; i < n; ++i) names.push_back("n" + std::to_string(made + i));
    views.assign(names.begin(), names.end());
    for (TTreeElement& c : MakeChildren(tree, *folder, views)) {
      c.Color = 0xFF000000u | (gen() & 0xFFFFFFu);
      if (gen() % 17 == 0) c.Color &= 0x80FFFFFFu;  // translucent now and then
      if (depth + 1 < 9 && (gen() % 6 == 0 || open.size() < 4)) {
        open.push_back({&c, depth + 1});
      } else {
        const int decades = static_cast<int>(gen() % 7);
        c.Size = gen() % 10 == 0 ? 0 : static_cast<std::int64_t>(gen() % 1000 + 1) << decades;
      }
    }
    made += n;
  }
  for (const auto& [folder, depth] : open) MakeChildren(tree, *folder, {});
  SumTotals(tree.Root());
}

}  // namespace orrery::testing
