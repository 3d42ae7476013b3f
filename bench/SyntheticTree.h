// A seeded synthetic folder tree built in memory, shaped roughly like a real home folder:
// about one folder in ten, fan-outs from 1 to a few hundred, depth mostly up to `maxDepth`.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tree/HandBuilt.h"
#include "tree/Random.h"
#include "tree/TreeElement.h"

namespace orrery::bench {

inline std::unique_ptr<TFolderTree> MakeSyntheticTree(std::size_t entries, int maxDepth = 8,
                                                      std::uint32_t seed = 42) {
  auto tree = std::make_unique<TFolderTree>();
  SetRootPath(*tree, "/synthetic");
  std::mt19937 gen(seed);
  TRandom colours(seed);
  static const char* kExt[] = {"", ".c", ".h", ".jpg", ".txt", ".dat", ".exe", ".mov"};
  struct Open {
    TTreeElement* e;
    int depth;
  };
  std::vector<Open> open{{&tree->Root(), 0}};
  std::size_t made = 0;
  std::vector<std::string> names;
  std::vector<std::string_view> views;
  while (!open.empty() && made < entries) {
    const std::size_t pick = gen() % open.size();
    const Open f = open[pick];
    open[pick] = open.back();
    open.pop_back();
    std::size_t n = 1 + static_cast<std::size_t>(std::lognormal_distribution<>(2.2, 1.0)(gen));
    n = std::min(n, entries - made);
    names.clear();
    for (std::size_t i = 0; i < n; ++i)
      names.push_back("n" + std::to_string(made + i) + kExt[gen() % 8]);
    views.assign(names.begin(), names.end());
    for (TTreeElement& c : MakeChildren(*tree, *f.e, views)) {
      c.Color = RandomColor(colours);
      c.Date = 40000 + static_cast<double>(gen() % 10000);
      // Few open folders left: grow whatever the depth, so the tree reaches its size.
      const bool starving = open.size() < 8 && gen() % 2 == 0;
      if ((f.depth + 1 < maxDepth && gen() % 10 == 0) || starving) {
        open.push_back({&c, f.depth + 1});
      } else {
        c.Size = static_cast<std::int64_t>(gen() % 4096);
      }
    }
    made += n;
  }
  // Folders never given children are empty folders.
  for (const Open& f : open) MakeChildren(*tree, *f.e, {});
  SumTotals(tree->Root());
  return tree;
}

}  // namespace orrery::bench
