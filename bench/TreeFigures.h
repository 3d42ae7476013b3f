// The figures a built tree is judged by, printed alike for a scan and an import: entries, bytes,
// the seconds it took, peak memory of the whole process and per entry, the tree's own pools per
// entry and the node size. `what` names the seconds ("scan", "import").
#pragma once

#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "tree/TreeElement.h"

namespace orrery::bench {

inline void PrintTreeFigures(const TFolderTree& tree, const char* what, double seconds) {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const double entries = static_cast<double>(tree.Root().Count());
  const double peak = static_cast<double>(usage.ru_maxrss) * 1024.0;
  const std::string secondsLabel = std::string(what) + " seconds";
  std::printf("entries              %.0f\n", entries);
  std::printf("bytes                %lld\n", static_cast<long long>(tree.Root().Size));
  std::printf("%-20s %.3f\n", secondsLabel.c_str(), seconds);
  std::printf("peak memory MiB      %.1f\n", peak / 1048576.0);
  std::printf("peak bytes/entry     %.1f\n", entries > 0 ? peak / entries : 0.0);
  std::printf("tree pools/entry     %.1f\n",
              entries > 0 ? static_cast<double>(tree.ReservedBytes()) / entries : 0.0);
  std::printf("node size            %zu\n", sizeof(TTreeElement));
}

}  // namespace orrery::bench
