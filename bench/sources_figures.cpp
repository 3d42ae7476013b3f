// Prints what each source of a chart of many small ones costs: it writes SOURCES exports of
// ENTRIES files each (or, with --folders, folders of as many files) into a temporary folder,
// reads them all into one chart as `orrery FILE FILE ...` does, and prints the seconds, then per
// source the tree's pools, what malloc holds once the read is over, and the growth of the
// process's peak memory. Usage: orrery-sources-figures [--folders] [SOURCES [ENTRIES]]
// (defaults: 4000 sources of one entry each).
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "io/Sources.h"

namespace {

double PeakBytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

double MallocInUse() {
  const struct mallinfo2 m = ::mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

// Removes the folder and everything in it when the program ends, however it ends main.
struct TScratch {
  std::filesystem::path Path;
  ~TScratch() {
    std::error_code ignored;
    if (!Path.empty()) std::filesystem::remove_all(Path, ignored);
  }
};

}  // namespace

int main(int argc, char** argv) {
  bool folders = false;
  std::vector<std::size_t> numbers;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    char* end = nullptr;
    const unsigned long long n = std::strtoull(argv[i], &end, 10);
    if (arg == "--folders") {
      folders = true;
    } else if (!arg.empty() && *end == '\0' && n > 0 && numbers.size() < 2) {
      numbers.push_back(static_cast<std::size_t>(n));
    } else {
      std::fprintf(stderr, "usage: orrery-sources-figures [--folders] [SOURCES [ENTRIES]]\n");
      return 2;
    }
  }
  const std::size_t sources = numbers.empty() ? 4000 : numbers[0];
  const std::size_t entries = numbers.size() < 2 ? 1 : numbers[1];

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/orrery-sources-figures.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("orrery-sources-figures: mkdtemp");
    return 1;
  }
  TScratch scratch{pattern};
  std::vector<std::string> paths;
  paths.reserve(sources);
  for (std::size_t s = 0; s < sources; ++s) {
    const std::filesystem::path at = scratch.Path / ("s" + std::to_string(s));
    if (folders) {
      std::filesystem::create_directory(at);
      for (std::size_t e = 0; e < entries; ++e)
        std::ofstream(at / ("f" + std::to_string(e))) << "abc";
      paths.push_back(at);
    } else {
      std::ofstream out(at.string() + ".json");
      out << R"([1,2,{"progname":"orrery","host":"h"},[{"name":"/srv/s)" << s << R"("})";
      for (std::size_t e = 0; e < entries; ++e) out << R"(,{"name":"f)" << e << R"(","asize":3})";
      out << "]]\n";
      paths.push_back(at.string() + ".json");
    }
  }

  const double peakBefore = PeakBytes();
  const double heldBefore = MallocInUse();
  const auto t0 = std::chrono::steady_clock::now();
  orrery::TFolderTree tree;
  const orrery::TSourcesRead read = orrery::ReadSources(tree, paths);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double held = MallocInUse() - heldBefore;
  const double peak = PeakBytes() - peakBefore;
  for (const orrery::TChartSource& source : read.Sources) {
    if (source.Error.empty()) continue;
    std::fprintf(stderr, "orrery-sources-figures: %s: %s\n", source.Path.c_str(),
                 source.Error.c_str());
    return 1;
  }
  const double n = static_cast<double>(sources);
  std::printf("sources              %zu (%s, %zu %s each)\n", sources,
              folders ? "folders" : "exports", entries, entries == 1 ? "entry" : "entries");
  std::printf("entries              %lld\n", static_cast<long long>(tree.Root().Count()));
  std::printf("read seconds         %.3f\n", seconds);
  std::printf("tree pools/source    %.0f\n", static_cast<double>(tree.ReservedBytes()) / n);
  std::printf("malloc held/source   %.0f\n", held / n);
  std::printf("peak growth/source   %.0f\n", peak / n);
  return 0;
}
