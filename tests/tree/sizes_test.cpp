// The three sizes: apparent, disk usage with each inode once, and what deleting would free.
// Hand-worked trees for the rules, then real folders against du, and the command line's
// --size, which must not depend on the number of threads.
#include "tree/Sizes.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/Files.h"
#include "support/Shell.h"
#include "support/TempFolder.h"
#include "support/Trees.h"
#include "tree/Removal.h"
#include "tree/Scan.h"
#include "tree/TreeBuilder.h"

namespace orrery {
namespace {

using testing::ElementAt;
using testing::HardLink;

using testing::Quote;
using testing::TempFolder;

constexpr std::int64_t kBlock = 4096;

TListingEntry File(std::string_view name, std::int64_t size, std::int64_t disk,
                   std::optional<TFileLink> link = std::nullopt) {
  return {name, size, 0, TEntryKind::Leaf, disk, link};
}
TListingEntry Folder(std::string_view name, std::int64_t own) {
  return {name, 0, 0, TEntryKind::Folder, own, std::nullopt};
}

// Every folder of the cases below, listed in this order (the first listed occurrence of an
// inode is where it counts). Links 0: "more than one, how many unknown" (ncdu 1.x's hlnkc).
void BuildCases(TFolderTree& tree) {
  TTreeBuilder builder(tree, UserCollator());
  TTreeElement& root = builder.SetRoot("/r");
  TTreeBuilder::TWriter::SetOwnDisk(root, kBlock);
  const TListingEntry top[] = {
      Folder("pair", kBlock),    Folder("sib1", kBlock),   Folder("sib2", kBlock),
      Folder("out", kBlock),     Folder("sparse", kBlock), Folder("big", 256 * kBlock),
      Folder("unknown", kBlock), File("p", 100, kBlock),
  };
  const std::span<TTreeElement> folders = builder.AddListingInOrder(root, top);
  const TFileLink one{7, 1, 2}, two{7, 2, 2}, three{7, 3, 2}, four{7, 4, 0};
  const TListingEntry pair[] = {File("a", 8000, 2 * kBlock, one), File("b", 8000, 2 * kBlock, one)};
  const TListingEntry sib1[] = {File("x", 9000, 4 * kBlock, two)};
  const TListingEntry sib2[] = {File("y", 9000, 4 * kBlock, two)};
  const TListingEntry out[] = {File("o", 30000, 8 * kBlock, three)};
  const TListingEntry sparse[] = {File("s", std::int64_t{1} << 30, kBlock)};
  const TListingEntry big[] = {File("f", 1, kBlock)};
  const TListingEntry unknown[] = {File("u1", 10, 512, four), File("u2", 10, 512, four)};
  builder.AddListingInOrder(folders[0], pair);
  builder.AddListingInOrder(folders[1], sib1);
  builder.AddListingInOrder(folders[2], sib2);
  builder.AddListingInOrder(folders[3], out);
  builder.AddListingInOrder(folders[4], sparse);
  builder.AddListingInOrder(folders[5], big);
  builder.AddListingInOrder(folders[6], unknown);
  builder.CloseFolders();
}

struct SizeCase {
  const char* path;  // "" the root
  std::int64_t apparent, disk, freed;
};

void ExpectSizes(const TTreeElement& root, std::span<const SizeCase> cases) {
  const TFreedSizes freed(root);
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.path);
    const TTreeElement* e = ElementAt(root, c.path);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(SizeIn(*e, TSizeKind::Apparent), c.apparent);
    EXPECT_EQ(SizeIn(*e, TSizeKind::Disk), c.disk);
    EXPECT_EQ(SizeIn(*e, TSizeKind::Freed), c.freed);
    EXPECT_EQ(freed.Of(*e), c.freed);  // the whole tree's pass agrees with the single walk
  }
}

TEST(Sizes, HandWorkedCases) {
  TFolderTree tree;
  BuildCases(tree);
  constexpr std::int64_t B = kBlock;
  const std::int64_t rootDisk =
      B + (B + 2 * B) + (B + 4 * B) + B + (B + 8 * B) + (B + B) + (256 * B + B) + (B + 512) + B;
  const SizeCase cases[] = {
      // Two links in one folder: the folder frees the inode, neither link does.
      {"pair", 16000, 3 * B, 3 * B},
      {"pair/a", 8000, 2 * B, 0},
      {"pair/b", 8000, 0, 0},  // counted at a, its first occurrence
      // Links in two sibling folders: the parent frees them, neither sibling does.
      {"sib1", 9000, 5 * B, B},
      {"sib1/x", 9000, 4 * B, 0},
      {"sib2", 9000, B, B},
      {"sib2/y", 9000, 0, 0},
      // A link outside the scanned tree: counted, never freed.
      {"out", 30000, 9 * B, B},
      {"out/o", 30000, 8 * B, 0},
      // A sparse file: its blocks, not its length.
      {"sparse", std::int64_t{1} << 30, 2 * B, 2 * B},
      {"sparse/s", std::int64_t{1} << 30, B, B},
      // A folder's own blocks count, large or not.
      {"big", 1, 257 * B, 257 * B},
      // Links of unknown count: counted once, never freed.
      {"unknown", 20, B + 512, B},
      {"unknown/u2", 10, 0, 0},
      {"p", 100, B, B},
      {"", 16000 + 18000 + 30000 + (std::int64_t{1} << 30) + 1 + 20 + 100, rootDisk,
       rootDisk - 8 * B - 512},
  };
  ExpectSizes(tree.Root(), cases);
  EXPECT_EQ(ElementAt(tree.Root(), "big")->Allocated(), 256 * B);
  EXPECT_EQ(ElementAt(tree.Root(), "pair/b")->Allocated(), 2 * B);
  EXPECT_EQ(tree.Root().Allocated(), B);
  // Totalling again (SumTotals) keeps every folder's own blocks.
  SumTotals(tree.Root());
  SumTotals(tree.Root());
  ExpectSizes(tree.Root(), cases);
}

TEST(Sizes, RemovalCountsAnInodeAtItsNextOccurrence) {
  TFolderTree tree;
  BuildCases(tree);
  constexpr std::int64_t B = kBlock;
  const std::int64_t rootDisk = tree.Root().DiskUsage();
  TTreeElement* pairA = const_cast<TTreeElement*>(ElementAt(tree.Root(), "pair/a"));
  ASSERT_TRUE(RemoveElement(tree, *pairA, {}));
  TTreeElement* sib1 = const_cast<TTreeElement*>(ElementAt(tree.Root(), "sib1"));
  ASSERT_TRUE(RemoveElement(tree, *sib1, {}));
  // b now carries the inode; y the other one. The links gone to the trash still exist: the
  // inodes are no longer all below any folder here.
  const SizeCase cases[] = {
      {"pair", 8000, 3 * B, B},
      {"pair/b", 8000, 2 * B, 0},
      {"sib2", 9000, 5 * B, B},
      {"sib2/y", 9000, 4 * B, 0},
      {"", tree.Root().Size, rootDisk - B, rootDisk - B - 2 * B - 4 * B - 8 * B - 512},
  };
  ExpectSizes(tree.Root(), cases);
  // Removing the last occurrence drops the inode's blocks for good.
  TTreeElement* y = const_cast<TTreeElement*>(ElementAt(tree.Root(), "sib2/y"));
  ASSERT_TRUE(RemoveElement(tree, *y, {}));
  EXPECT_EQ(ElementAt(tree.Root(), "sib2")->DiskUsage(), B);
  EXPECT_EQ(tree.Root().DiskUsage(), rootDisk - B - 4 * B);
}

// --- Real folders -----------------------------------------------------------------------

std::string Output(const std::string& command) {
  std::string out;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

std::int64_t Du(const std::string& path) {
  return std::stoll(Output("du -s -B1 -x " + Quote(path) + " 2>/dev/null"));
}

// Links within a folder, across siblings and to outside the tree; a sparse file; a folder
// of 100,000 entries, whose own blocks are many.
void MakeLinkFixture(const TempFolder& tmp, const TempFolder& outside) {
  tmp.File("within/a", std::string(10000, 'a'));
  HardLink(tmp / "within/a", tmp / "within/b");
  tmp.File("left/x", std::string(50000, 'x'));
  tmp.Folder("right");
  HardLink(tmp / "left/x", tmp / "right/y");
  tmp.File("shared/o", std::string(20000, 'o'));
  HardLink(tmp / "shared/o", outside / "o");
  tmp.SparseFile("sparse/s", std::int64_t{1} << 34);
  tmp.Folder("many");
  for (int i = 0; i < 100000; ++i) {
    const std::string name = tmp / ("many/" + std::to_string(i));
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << name;
    ::close(fd);
  }
}

TEST(Sizes, DiskUsageIsDus) {
  TempFolder tmp;
  TempFolder outside;
  MakeLinkFixture(tmp, outside);
  for (const unsigned threads : {1u, 2u, 8u}) {
    SCOPED_TRACE(threads);
    TFolderTree tree;
    TScanOptions options;
    options.Threads = threads;
    ScanFolder(tree, tmp.path(), ProgramRandom(), UserCollator(), options);
    EXPECT_EQ(tree.Root().DiskUsage(), Du(tmp.path()));
    // Every folder without a link outside it is what du says of it alone.
    for (const char* folder : {"within", "sparse", "many", "shared"}) {
      SCOPED_TRACE(folder);
      EXPECT_EQ(ElementAt(tree.Root(), folder)->DiskUsage(), Du(tmp / folder));
    }
    EXPECT_EQ(
        ElementAt(tree.Root(), "left")->DiskUsage() + ElementAt(tree.Root(), "right")->DiskUsage(),
        Du(tmp / "left") + Du(tmp / "right") - ElementAt(tree.Root(), "left/x")->Allocated());
    const TTreeElement& sparse = *ElementAt(tree.Root(), "sparse/s");
    EXPECT_LT(sparse.Allocated(), sparse.Size);
    // What the root frees: everything but the inode linked from outside.
    EXPECT_EQ(FreedIfDeleted(tree.Root()),
              tree.Root().DiskUsage() - ElementAt(tree.Root(), "shared/o")->Allocated());
    EXPECT_EQ(FreedIfDeleted(*ElementAt(tree.Root(), "within")), Du(tmp / "within"));
  }
}

// The names of `folder` in the order the file system lists them.
std::vector<std::string> ListedNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

// du's line for every folder of the tree at `root`, by its path below it ("" the root): du
// counts a hard-linked inode where its walk, in listing order, meets it first.
std::map<std::string, std::int64_t> DuLines(const std::string& root) {
  std::map<std::string, std::int64_t> lines;
  std::istringstream out(Output("du -B1 -x " + Quote(root) + " 2>/dev/null"));
  std::int64_t bytes;
  std::string path;
  while (out >> bytes && std::getline(out >> std::ws, path))
    lines[path.size() > root.size() ? path.substr(root.size() + 1) : ""] = bytes;
  return lines;
}

void ExpectFoldersAreDus(const TTreeElement& root, const std::string& path) {
  const std::map<std::string, std::int64_t> du = DuLines(path);
  ASSERT_EQ(du.size(), 9u);
  for (const auto& [folder, bytes] : du) {
    SCOPED_TRACE(folder);
    const TTreeElement* e = ElementAt(root, folder);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->DiskUsage(), bytes);
  }
}

// Hard links across eight folders that the file system lists in another order than the
// sorted one (ext4 by a hash of the name, tmpfs newest first): one inode for every pair of
// folders, whose blocks count in whichever of the two is listed first, and one inode linked
// in all of them. Every folder's disk usage is du's, at the scan and after each link of the
// inode in all folders goes, which hands its count to the next folder in listing order.
TEST(Sizes, LinksCountWhereTheListingMeetsThemFirstAsDuCountsThem) {
  TempFolder tmp;
  // Made out of sorted order too, for file systems that list in the order of making.
  const std::vector<std::string> folders = {"df", "db", "dh", "da", "de", "dc", "dg", "dd"};
  tmp.File(folders[0] + "/all", std::string(5000, 'a'));
  for (std::size_t i = 1; i < folders.size(); ++i) {
    tmp.Folder(folders[i]);
    HardLink(tmp / (folders[0] + "/all"), tmp / (folders[i] + "/all"));
  }
  for (std::size_t i = 0; i < folders.size(); ++i) {
    for (std::size_t j = i + 1; j < folders.size(); ++j) {
      const std::string name = "/p" + folders[i] + folders[j];
      tmp.File(folders[i] + name, std::string(5000, 'p'));
      HardLink(tmp / (folders[i] + name), tmp / (folders[j] + name));
    }
  }
  const std::vector<std::string> listed = ListedNames(tmp.path());
  ASSERT_EQ(listed.size(), folders.size());
  std::vector<std::string> sorted = folders;
  std::sort(sorted.begin(), sorted.end());
  if (listed == sorted) GTEST_SKIP() << "the file system lists these folders sorted";

  std::vector<std::unique_ptr<TFolderTree>> trees;
  for (const unsigned threads : {1u, 8u}) {
    SCOPED_TRACE(threads);
    trees.push_back(std::make_unique<TFolderTree>());
    TScanOptions options;
    options.Threads = threads;
    ScanFolder(*trees.back(), tmp.path(), ProgramRandom(), UserCollator(), options);
    ExpectFoldersAreDus(trees.back()->Root(), tmp.path());
  }
  // Each link of "all" in listing order, as Move to Trash takes it off the disk and the tree.
  for (std::size_t k = 0; k + 1 < listed.size(); ++k) {
    SCOPED_TRACE("without the first " + std::to_string(k + 1) + " links of all");
    const std::string link = listed[k] + "/all";
    ASSERT_EQ(::unlink((tmp / link).c_str()), 0);
    for (const auto& tree : trees) {
      TTreeElement* e = const_cast<TTreeElement*>(ElementAt(tree->Root(), link));
      ASSERT_NE(e, nullptr);
      ASSERT_TRUE(RemoveElement(*tree, *e, {}));
      ExpectFoldersAreDus(tree->Root(), tmp.path());
    }
  }
}

TEST(Sizes, CommandLineSizesDoNotDependOnThreads) {
  TempFolder tmp;
  TempFolder outside;
  MakeLinkFixture(tmp, outside);
  const std::string scan = std::string(ORRERY_SCAN_EXE) + " --tree ";
  const std::string apparent = Output(scan + Quote(tmp.path()));
  EXPECT_EQ(Output(scan + "--size apparent " + Quote(tmp.path())), apparent);
  for (const char* kind : {"apparent", "disk", "freed"}) {
    SCOPED_TRACE(kind);
    const std::string one =
        Output(scan + "-j 1 --size=" + std::string(kind) + " " + Quote(tmp.path()));
    EXPECT_EQ(Output(scan + "-j 2 --size " + std::string(kind) + " " + Quote(tmp.path())), one);
    EXPECT_EQ(Output(scan + "-j 8 --size " + std::string(kind) + " " + Quote(tmp.path())), one);
  }
  const std::string disk =
      Output(std::string(ORRERY_SCAN_EXE) + " --size disk " + Quote(tmp.path()));
  EXPECT_EQ(disk.substr(0, disk.find(' ', 6)), "Size: " + std::to_string(Du(tmp.path())));
  EXPECT_NE(Output(std::string(ORRERY_SCAN_EXE) + " --size bytes . 2>&1").find("usage"),
            std::string::npos);
}

}  // namespace
}  // namespace orrery
