// Prints the figures of one import of an ncdu export: entries, wall seconds, peak memory of the
// whole process and per entry, and the tree's own pools per entry, as orrery-scan-figures does
// for a scan of the same tree. Usage: orrery-import-figures FILE [FILE]...
// Compare its figures with orrery-scan-figures on the folder the export was made of. Given
// several files (exports, duc dumps or folders), it reads them all into one merged chart, in
// parallel as the window does, and prints the same figures for the whole.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "TreeFigures.h"
#include "io/NcduImport.h"
#include "io/Sources.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: orrery-import-figures FILE [FILE]...\n");
    return 2;
  }
  const auto t0 = std::chrono::steady_clock::now();
  const auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  if (argc == 2) {
    const orrery::TNcduImport imported = orrery::ImportNcduFile(argv[1]);
    const double s = seconds();
    if (!imported.Tree) {
      std::fprintf(stderr, "orrery-import-figures: %s\n", imported.Error.c_str());
      return 1;
    }
    orrery::bench::PrintTreeFigures(*imported.Tree, "import", s);
    return 0;
  }
  const std::vector<std::string> paths(argv + 1, argv + argc);
  orrery::TFolderTree tree;
  const orrery::TSourcesRead read = orrery::ReadSources(tree, paths);
  orrery::AssignScanColors(tree, orrery::ProgramRandom());
  const double s = seconds();
  for (const orrery::TChartSource& source : read.Sources) {
    if (source.Error.empty()) continue;
    std::fprintf(stderr, "orrery-import-figures: %s: %s\n", source.Path.c_str(),
                 source.Error.c_str());
    return 1;
  }
  std::printf("sources              %zu\n", read.Sources.size());
  orrery::bench::PrintTreeFigures(tree, "import", s);
  return 0;
}
