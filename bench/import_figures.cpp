// Prints the figures of one import of an ncdu export: entries, wall seconds, peak memory of the
// whole process and per entry, and the tree's own pools per entry, as orrery-scan-figures does
// for a scan of the same tree. Usage: orrery-import-figures FILE
// Compare its figures with orrery-scan-figures on the folder the export was made of.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "io/NcduImport.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orrery-import-figures FILE\n");
    return 2;
  }
  const auto t0 = std::chrono::steady_clock::now();
  const orrery::TNcduImport imported = orrery::ImportNcduFile(argv[1]);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!imported.tree) {
    std::fprintf(stderr, "orrery-import-figures: %s\n", imported.error.c_str());
    return 1;
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const orrery::TFolderTree& tree = *imported.tree;
  const double entries = static_cast<double>(tree.Root().Count);
  const double peak = static_cast<double>(usage.ru_maxrss) * 1024.0;
  std::printf("entries              %.0f\n", entries);
  std::printf("bytes                %lld\n", static_cast<long long>(tree.Root().Size));
  std::printf("import seconds       %.3f\n", seconds);
  std::printf("peak memory MiB      %.1f\n", peak / 1048576.0);
  std::printf("peak bytes/entry     %.1f\n", entries > 0 ? peak / entries : 0.0);
  std::printf("tree pools/entry     %.1f\n",
              entries > 0 ? static_cast<double>(tree.ReservedBytes()) / entries : 0.0);
  return 0;
}
