// The scan where the file system does not hold still or repeats itself: entries that vanish
// between the listing and their stat, or before their folder is entered; bind mounts, a
// folder that repeats one of its ancestors, and a file system mounted below the scanned
// folder. The mounts are the test's own, made in a private mount namespace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/PrivateMounts.h"
#include "support/TempFolder.h"
#include "tree/Scan.h"

namespace {

// While set, the scan's stat of an entry named "vanish*" finds it gone: the entry is removed
// just before the stat. An entry named "late*" is stat'ed first and removed right after, so
// the scan takes it for a folder that is gone by the time it is entered. The stat of an entry
// named "eio*" fails as on a damaged disk.
bool gPullTheRug = false;

int RealStatx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* buf) {
  return static_cast<int>(::syscall(SYS_statx, dirfd, path, flags, mask, buf));
}

void Remove(int dirfd, const std::string& name) {
  if (::unlinkat(dirfd, name.c_str(), 0) == 0) return;
  ::unlinkat(dirfd, (name + "/inner").c_str(), 0);
  ::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

// The scan is linked into this program statically, so its calls of statx come here; every
// other caller gets the plain system call, as from the C library.
extern "C" int statx(int dirfd, const char* __restrict path, int flags, unsigned int mask,
                     struct statx* __restrict buf) noexcept {
  const std::string_view name(path);
  if (gPullTheRug && name.starts_with("eio")) {
    errno = EIO;
    return -1;
  }
  if (gPullTheRug && name.starts_with("vanish")) Remove(dirfd, std::string(name));
  const int result = RealStatx(dirfd, path, flags, mask, buf);
  if (gPullTheRug && name.starts_with("late")) {
    const int saved = errno;
    Remove(dirfd, std::string(name));
    errno = saved;
  }
  return result;
}

namespace orrery {
namespace {

using testing::TempFolder;

// One line per element below `e`, depth first in chart order: path, folder or not, Size,
// Count, number of children, whether it could not be read.
void Dump(const TTreeElement& e, const std::string& at, std::string& out) {
  for (const TTreeElement& c : e.Children()) {
    const std::string path = at + std::string(c.Name());
    out += path + (c.IsFolder() ? " folder " : " leaf ") + std::to_string(c.Size) + " " +
           std::to_string(c.Count()) + " " + std::to_string(c.ChildCount()) +
           (c.CouldNotBeRead() ? " unread" : "") + "\n";
    Dump(c, path + "/", out);
  }
}

std::string ScanDump(const std::string& path) {
  TFolderTree tree;
  TRandom random;
  ScanFolder(tree, path, random);
  std::string out =
      "root " + std::to_string(tree.Root().Size) + " " + std::to_string(tree.Root().Count()) + "\n";
  Dump(tree.Root(), "", out);
  return out;
}

TEST(ScanFaults, EntriesThatVanishOrFailTheirStatAreTheirsAlone) {
  TempFolder tmp;
  tmp.File("keep.bin", std::string(100, 'k'));
  tmp.File("vanish.bin", std::string(1000, 'v'));  // listed, gone at its stat
  tmp.File("vanish-dir/inner", std::string(10, 'i'));
  tmp.File("late/inner", std::string(10000, 'l'));  // a folder, gone before it is entered
  tmp.Folder("sub");
  tmp.File("sub/vanish-deep", "12345");
  tmp.File("sub/stays", "123");
  tmp.File("sub/eio.bin", "1234567");  // its stat fails with an I/O error
  gPullTheRug = true;
  const std::string got = ScanDump(tmp.path());
  gPullTheRug = false;
  // What vanished before its stat is left out, as du leaves it; a folder gone before it is
  // entered could not be read. A file whose stat fails is flagged itself, its folder read.
  EXPECT_EQ(got,
            "root 103 5\n"
            "late folder 0 0 0 unread\n"
            "sub folder 3 2 2\n"
            "sub/eio.bin leaf 0 0 0 unread\n"
            "sub/stays leaf 3 0 0\n"
            "keep.bin leaf 100 0 0\n");
}

// src/f.bin (10 bytes), bind -> src (a sibling bound over an empty folder), a/g.bin (5 bytes),
// a/b/loop -> a (a folder that repeats its ancestor), and a tmpfs on fs holding t.bin.
std::string MountAndScan(const TempFolder& tmp) {
  const auto mount = [](const std::string& source, const std::string& target, const char* type,
                        unsigned long flags) {
    if (::mount(source.c_str(), target.c_str(), type, flags, nullptr) != 0)
      throw std::runtime_error("mount on " + target + ": " + std::strerror(errno));
  };
  mount(tmp / "src", tmp / "bind", nullptr, MS_BIND);
  mount(tmp / "a", tmp / "a/b/loop", nullptr, MS_BIND);
  mount("orrery-test", tmp / "fs", "tmpfs", 0);
  tmp.File("fs/t.bin", "1234567");
  return ScanDump(tmp.path());
}

TEST(ScanFaults, MountsBindMountsAndRepeatedAncestorsAreLeaves) {
  TempFolder tmp;
  tmp.File("src/f.bin", "0123456789");
  tmp.Folder("bind");
  tmp.File("a/g.bin", "01234");
  tmp.Folder("a/b/loop");
  tmp.Folder("fs");
  const testing::TChildRun run = testing::RunWithPrivateMounts([&] { return MountAndScan(tmp); });
  if (!run.ran) GTEST_SKIP() << "no private mounts on this system: " << run.why;
  ASSERT_TRUE(run.why.empty()) << run.why;
  // What the folder holds is counted once: the bound copies and the tmpfs are not entered.
  EXPECT_EQ(run.out,
            "root 15 8\n"
            "a folder 5 3 2\n"
            "a/b folder 0 1 1\n"
            "a/b/loop leaf 0 0 0\n"
            "a/g.bin leaf 5 0 0\n"
            "src folder 10 1 1\n"
            "src/f.bin leaf 10 0 0\n"
            "bind leaf 0 0 0\n"
            "fs leaf 0 0 0\n");
}

}  // namespace
}  // namespace orrery
