// Prints the figures of one scan: entries, wall seconds, peak memory of the whole process and
// per entry, and the tree's own pools per entry. Usage: orrery-scan-figures PATH
// Compare its wall time with a floor walker's in the same run: the machines are noisy.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "tree/Scan.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orrery-scan-figures PATH\n");
    return 2;
  }
  const auto t0 = std::chrono::steady_clock::now();
  orrery::TFolderTree tree;
  orrery::ScanFolder(tree, argv[1]);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const double entries = static_cast<double>(tree.Root().Count);
  const double peak = static_cast<double>(usage.ru_maxrss) * 1024.0;
  std::printf("entries              %.0f\n", entries);
  std::printf("bytes                %lld\n", static_cast<long long>(tree.Root().Size));
  std::printf("scan seconds         %.3f\n", seconds);
  std::printf("peak memory MiB      %.1f\n", peak / 1048576.0);
  std::printf("peak bytes/entry     %.1f\n", entries > 0 ? peak / entries : 0.0);
  std::printf("tree pools/entry     %.1f\n",
              entries > 0 ? static_cast<double>(tree.ReservedBytes()) / entries : 0.0);
  std::printf("node size            %zu\n", sizeof(orrery::TTreeElement));
  return 0;
}
