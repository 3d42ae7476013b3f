// Stress run of the scan at depth: a chain of 100,000 folders (more with an argument) with a
// file beside every level and a small folder beside every tenth, then the scan with only 64
// more file handles allowed than are open before it, one thread and then two (64 more each,
// plus one handed over). Prints what the scan found against what was made; exits 1 on any
// difference. Slow (it makes and removes the chain), so not a test.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "support/TempFolder.h"
#include "support/Unprivileged.h"
#include "tree/Scan.h"

int main(int argc, char** argv) {
  const long depth = argc > 1 ? std::atol(argv[1]) : 100000;
  orrery::testing::TempFolder tmp;
  std::int64_t bytes = 0, entries = 0, folders = 1;
  int fd = ::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (long level = 0; level < depth; ++level) {
    const int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0 || ::write(file, "12", 2) != 2) return 2;
    ::close(file);
    bytes += 2;
    entries += 1;
    if (level % 10 == 0) {  // a sibling folder holding a file, read after the chain or before
      ::mkdirat(fd, "s", 0755);
      const int s = ::openat(fd, "s", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      const int in = ::openat(s, "x", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (in < 0 || ::write(in, "123", 3) != 3) return 2;
      ::close(in);
      ::close(s);
      bytes += 3;
      entries += 2;
      folders += 1;
    }
    if (::mkdirat(fd, "c", 0755) != 0) return 2;
    const int next = ::openat(fd, "c", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    entries += 1;
    folders += 1;
  }
  ::close(fd);
  std::printf("made      %ld levels, %" PRId64 " entries, %" PRId64 " bytes\n", depth, entries,
              bytes);
  int failures = 0;
  for (const unsigned threads : {1u, 2u}) {
    orrery::TFolderTree tree;
    orrery::TScanOptions options;
    options.Threads = threads;
    const auto t0 = std::chrono::steady_clock::now();
    orrery::TScanResult result;
    {
      const orrery::testing::HandleBudget budget(static_cast<int>(threads * 64 + threads - 1));
      result = orrery::ScanFolder(tree, tmp.path(), orrery::ProgramRandom(), orrery::UserCollator(),
                                  options);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Every level's folder holds exactly what was made below it.
    std::int64_t levelsRight = 0;
    std::int64_t expectBytes = bytes, expectCount = entries;
    const orrery::TTreeElement* e = &tree.Root();
    for (long level = 0; e != nullptr; ++level) {
      if (e->Size == expectBytes && e->Count() == expectCount) ++levelsRight;
      expectBytes -= 2 + (level % 10 == 0 ? 3 : 0);
      expectCount -= 2 + (level % 10 == 0 ? 2 : 0);
      const orrery::TTreeElement* next = nullptr;
      for (const orrery::TTreeElement& c : e->Children())
        if (c.Name() == "c") next = &c;
      e = next;
    }
    const bool ok = tree.Root().Size == bytes && tree.Root().Count() == entries &&
                    levelsRight == depth + 1 && result.UnreadableFolders == 0;
    std::printf("threads %u: %" PRId64 " entries, %" PRId64 " bytes, %" PRId64
                " of %ld levels exact, %" PRId64 " unreadable, %.2f s: %s\n",
                threads, tree.Root().Count(), tree.Root().Size, levelsRight, depth + 1,
                result.UnreadableFolders, seconds, ok ? "ok" : "WRONG");
    if (!ok) ++failures;
  }
  return failures == 0 ? 0 : 1;
}
