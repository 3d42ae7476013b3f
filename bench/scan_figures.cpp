// Prints the figures of one scan: entries, wall seconds, peak memory of the whole process and
// per entry, and the tree's own pools per entry. Usage: orrery-scan-figures PATH
// Compare its wall time with a floor walker's in the same run: the machines are noisy.
#include <chrono>
#include <cstdio>

#include "TreeFigures.h"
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
  orrery::bench::PrintTreeFigures(tree, "scan", seconds);
  return 0;
}
