// Prints the figures of one import of an ncdu export: entries, wall seconds, peak memory of the
// whole process and per entry, and the tree's own pools per entry, as orrery-scan-figures does
// for a scan of the same tree. Usage: orrery-import-figures FILE
// Compare its figures with orrery-scan-figures on the folder the export was made of.
#include <chrono>
#include <cstdio>

#include "TreeFigures.h"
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
  orrery::bench::PrintTreeFigures(*imported.tree, "import", seconds);
  return 0;
}
