// The scan against what the file system holds: totals, order, leaves, colours, deep chains.
#include "tree/Scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "layout/Rings.h"
#include "support/PrivateMounts.h"
#include "support/ScanOptions.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"
#include "support/Trees.h"
#include "support/Unprivileged.h"
#include "tree/BackgroundScan.h"
#include "tree/DateTime.h"
#include "tree/HandBuilt.h"

namespace orrery {
namespace {

using testing::ExpectTotalsAreSums;
using testing::TempFolder;
using testing::Threads;

std::vector<std::string> ChildNames(const TTreeElement& e) {
  std::vector<std::string> names;
  for (const TTreeElement& c : e.Children()) names.emplace_back(c.Name());
  return names;
}

const TTreeElement* Find(const TTreeElement& e, std::string_view name) {
  for (const TTreeElement& c : e.Children())
    if (c.Name() == name) return &c;
  return nullptr;
}

// `body` in a child, or why not: a limit on open files lowered there goes with it (a lowered
// hard limit cannot be raised again).
std::string InChild(const std::function<std::string()>& body) {
  return testing::RunInChild(body).value_or("the child failed");
}

TEST(Scan, MissingFolderIsAnEmptyFolder) {
  TFolderTree tree;
  ScanFolder(tree, "/nonexistent/orrery/folder");
  const TTreeElement& root = tree.Root();
  EXPECT_TRUE(root.IsFolder());
  EXPECT_EQ(root.Path(), "/nonexistent/orrery/folder");
  EXPECT_EQ(root.Name(), "");
  EXPECT_EQ(root.ChildCount(), 0u);
  EXPECT_EQ(root.Size, 0);
  EXPECT_EQ(root.Count(), 0);
  EXPECT_EQ(root.Color, 0u);
  EXPECT_EQ(root.Date, 0.0);
}

TEST(Scan, EmptyPathAndEmbeddedNulAreMissingFolders) {
  for (const std::string_view path : {std::string_view(""), std::string_view("/tmp\0x", 6)}) {
    TFolderTree tree;
    ScanFolder(tree, path);
    EXPECT_EQ(tree.Root().ChildCount(), 0u);
    EXPECT_EQ(tree.Root().Count(), 0);
  }
}

TEST(Scan, NeverScannedRootIsBlank) {
  TFolderTree tree;
  EXPECT_FALSE(tree.Root().IsFolder());
  EXPECT_EQ(tree.Root().Path(), "");
  EXPECT_EQ(tree.Root().Geometry(0), LayerGeom{});
  EXPECT_EQ(tree.Root().Geometry(1), LayerGeom{});
}

TEST(Scan, FileAndEmptySubfolder) {
  TempFolder tmp;
  tmp.File("ten.bin", "0123456789");
  tmp.Folder("empty");
  TFolderTree tree;
  ScanFolder(tree, tmp.path());
  const TTreeElement& root = tree.Root();
  EXPECT_EQ(root.Size, 10);
  EXPECT_EQ(root.Count(), 2);
  ASSERT_EQ(ChildNames(root), (std::vector<std::string>{"empty", "ten.bin"}));
  const TTreeElement& empty = root.Children()[0];
  EXPECT_TRUE(empty.IsFolder());
  EXPECT_EQ(empty.Path(), tmp.path() + "/empty");
  EXPECT_EQ(empty.Parent(), &root);
  EXPECT_EQ(empty.Count(), 0);
  const TTreeElement& file = root.Children()[1];
  EXPECT_FALSE(file.IsFolder());
  EXPECT_EQ(file.Path(), "");
  EXPECT_EQ(file.Size, 10);
  EXPECT_EQ(&ChildAt(root, 1), &file);
  EXPECT_THROW(ChildAt(root, 2), std::out_of_range);
}

TEST(Scan, SymbolicLinksAreLeavesAmongTheFiles) {
  TempFolder tmp;
  tmp.File("target/inside.txt", "12345");
  tmp.Link("b-link", "target");
  tmp.Link("dangling", "no/such/thing");
  tmp.File("a.txt", "x");
  TFolderTree tree;
  ScanFolder(tree, tmp.path());
  const TTreeElement& root = tree.Root();
  ASSERT_EQ(ChildNames(root), (std::vector<std::string>{"target", "a.txt", "b-link", "dangling"}));
  const TTreeElement* link = Find(root, "b-link");
  EXPECT_FALSE(link->IsFolder());
  EXPECT_EQ(link->ChildCount(), 0u);
  EXPECT_EQ(link->Size, 6);    // a link's own size: the length of its target text
  EXPECT_EQ(root.Count(), 5);  // target, inside.txt, a.txt, b-link, dangling
  EXPECT_EQ(root.Size, 5 + 1 + 6 + 13);
}

TEST(Scan, FilesBeyondFourGibibytesKeepTheirFullSize) {
  TempFolder tmp;
  const long long big = 5LL << 30;
  tmp.SparseFile("a/b/huge.img", big);
  TFolderTree tree;
  ScanFolder(tree, tmp.path());
  EXPECT_EQ(tree.Root().Size, big);
  EXPECT_EQ(tree.Root().Children()[0].Size, big);
  EXPECT_EQ(tree.Root().Children()[0].Children()[0].Size, big);
}

TEST(Scan, DotNamesButNotDotAndDotDot) {
  TempFolder tmp;
  tmp.File("...");
  tmp.File(".hidden");
  tmp.Folder(".config");
  TFolderTree tree;
  ScanFolder(tree, tmp.path());
  EXPECT_EQ(ChildNames(tree.Root()), (std::vector<std::string>{".config", "...", ".hidden"}));
  EXPECT_EQ(tree.Root().Count(), 3);
}

TEST(Scan, NamesOrderIgnoringCaseInEveryLocale) {
  TempFolder tmp;
  for (const char* n : {"cherry", "Banana", "apple"}) tmp.File(n);
  for (const char* n : {"Zeta", "alpha"}) tmp.Folder(n);
  for (const char* locale : {"", "en_US", "de_DE", "sv_SE", "xx_NOWHERE"}) {
    SCOPED_TRACE(locale);
    const NameCollator collator(locale);
    TFolderTree tree;
    TRandom random;
    ScanFolder(tree, tmp.path(), random, collator);
    EXPECT_EQ(ChildNames(tree.Root()),
              (std::vector<std::string>{"alpha", "Zeta", "apple", "Banana", "cherry"}));
    const auto& c = tree.Root().Children();
    EXPECT_LT(CompareElements(c[0], c[1], collator), 0);
    EXPECT_GT(CompareElements(c[2], c[0], collator), 0);  // folders first
    // Two files whose names differ only in case are equal; a folder of the same name is not.
    TFolderTree twins;
    SetRootPath(twins, "/t");
    const std::string_view names[] = {"Banana", "banana", "BANANA"};
    const auto t = MakeChildren(twins, twins.Root(), names);
    MakeChildren(twins, t[2], {});
    EXPECT_EQ(CompareElements(t[0], t[1], collator), 0);
    EXPECT_EQ(CompareElements(t[1], t[0], collator), 0);
    EXPECT_GT(CompareElements(t[0], t[2], collator), 0);
    EXPECT_LT(CompareElements(t[2], t[1], collator), 0);
  }
}

TEST(Scan, CollationLocaleFromEnvironment) {
  const testing::ScopedEnv restore{"LC_ALL", "LC_COLLATE", "LANG"};
  const struct {
    const char* lcAll;
    const char* lang;
    const char* expected;
  } cases[] = {
      {nullptr, "C", ""},
      {nullptr, "POSIX", ""},
      {nullptr, nullptr, ""},
      {nullptr, "de_DE.UTF-8", "de_DE"},
      {"sv_SE.UTF-8@euro", "de_DE", "sv_SE"},
  };
  for (const auto& c : cases) {
    c.lcAll ? ::setenv("LC_ALL", c.lcAll, 1) : ::unsetenv("LC_ALL");
    ::unsetenv("LC_COLLATE");
    c.lang ? ::setenv("LANG", c.lang, 1) : ::unsetenv("LANG");
    EXPECT_EQ(CollationLocaleFromEnvironment(), c.expected) << (c.lang ? c.lang : "(unset)");
  }
}

// A plain recursive scan with readdir, lstat and n log n collator calls: the reference.
struct RefNode {
  std::string name;
  bool folder = false;
  long long size = 0, count = 0;
  double date = 0;
  TColor32 color = 0;
  std::vector<RefNode> children;
};

void RefScan(RefNode& node, const std::string& path, TRandom& random,
             const NameCollator& collator) {
  node.folder = true;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return;
  struct stat self {};
  ::stat(path.c_str(), &self);
  while (dirent* d = ::readdir(dir)) {
    const std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    RefNode child;
    child.name = name;
    child.color = RandomColor(random);
    struct stat st {};
    ::lstat((path + "/" + name).c_str(), &st);
    child.date = FileTimeToDateTime(st.st_mtime);
    ++node.count;
    if (S_ISDIR(st.st_mode) && st.st_dev == self.st_dev) {
      RefScan(child, path + "/" + name, random, collator);
      node.count += child.count;
    } else if (!S_ISDIR(st.st_mode)) {
      child.size = st.st_size;
    }
    node.size += child.size;
    node.children.push_back(std::move(child));
  }
  ::closedir(dir);
  std::sort(node.children.begin(), node.children.end(), [&](const RefNode& a, const RefNode& b) {
    if (a.folder != b.folder) return a.folder;
    const int c = collator.Compare(a.name, b.name);
    return c != 0 ? c < 0 : a.name < b.name;
  });
}

void ExpectSame(const RefNode& ref, const TTreeElement& e, const std::string& where) {
  SCOPED_TRACE(where);
  ASSERT_EQ(e.Name(), ref.name);
  EXPECT_EQ(e.IsFolder(), ref.folder);
  EXPECT_EQ(e.Size, ref.size);
  EXPECT_EQ(e.Count(), ref.count);
  EXPECT_EQ(e.Color, ref.color);
  EXPECT_EQ(e.Date, ref.date);
  ASSERT_EQ(e.ChildCount(), ref.children.size());
  for (std::size_t i = 0; i < ref.children.size(); ++i) {
    EXPECT_EQ(e.Children()[i].Parent(), &e);
    ExpectSame(ref.children[i], e.Children()[i], where + "/" + ref.children[i].name);
  }
}

TEST(Scan, MatchesSimpleReferenceOnRandomTrees) {
  static const char* kNames[] = {"a",  "B", "c.txt", "D.TXT", "Äpfel", "zebra", "_x",   "-y",
                                 "10", "9", "é",     "e",     "ẞ",     "...",   ".dot", "M i x"};
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TempFolder tmp;
    std::mt19937 gen(seed);
    std::vector<std::string> folders{""};
    for (int i = 0; i < 120; ++i) {
      const std::string parent = folders[gen() % folders.size()];
      const std::string rel = (parent.empty() ? "" : parent + "/") + kNames[gen() % 16] +
                              std::to_string(gen() % 4 == 0 ? gen() % 3 : 0);
      struct stat existing {};
      if (::lstat((tmp / rel).c_str(), &existing) == 0) continue;  // names may repeat
      switch (gen() % 5) {
        case 0:
          tmp.Folder(rel);
          if (std::count(rel.begin(), rel.end(), '/') < 4) folders.push_back(rel);
          break;
        case 1:
          ::symlink("..", (tmp / rel).c_str());
          break;
        default:
          tmp.SparseFile(rel, static_cast<long long>(gen() % 100000));
      }
    }
    const NameCollator collator("en_US");
    TRandom a(7), b(7);
    TFolderTree tree;
    ScanFolder(tree, tmp.path(), a, collator);
    RefNode ref;
    RefScan(ref, tmp.path(), b, collator);
    ExpectSame(ref, tree.Root(), "");
    EXPECT_EQ(a.Below(1000000), b.Below(1000000)) << "both drew the same number of colours";
  }
}

TEST(Scan, ColoursRepeatAcrossRunsAndContinueWithinOne) {
  TempFolder tmp;
  tmp.File("one");
  tmp.File("two/three");
  const auto colours = [&](TRandom& random) {
    TFolderTree tree;
    ScanFolder(tree, tmp.path(), random);
    std::vector<TColor32> out;
    for (const TTreeElement& c : tree.Root().Children()) {
      out.push_back(c.Color);
      EXPECT_EQ(c.Color >> 24, 0xFFu);
      for (int shift : {0, 8, 16}) EXPECT_LE((c.Color >> shift) & 0xFF, 0xFEu);
    }
    return out;
  };
  TRandom first(0), second(0);
  const auto run1 = colours(first);
  EXPECT_EQ(colours(second), run1);  // a new program run: same colours
  EXPECT_NE(colours(second), run1);  // a second "Open" in one run continues the sequence
}

TEST(Scan, RandomColourDrawsBlueThenGreenThenRed) {
  TRandom draws(0), colours(0);
  const std::uint32_t b = draws.Below(255), g = draws.Below(255), r = draws.Below(255);
  EXPECT_EQ(RandomColor(colours), 0xFF000000u | (r << 16) | (g << 8) | b);
  // Seed 0 and the reduction are part of the behaviour: every run, with any compiler and
  // standard library, starts with these colours.
  TRandom fixed(0);
  EXPECT_EQ(RandomColor(fixed), 0xFFB6978Bu);
  EXPECT_EQ(RandomColor(fixed), 0xFFDA99D7u);
  EXPECT_EQ(RandomColor(fixed), 0xFF6CD88Au);
}

TEST(Scan, OneProgramGeneratorServesEveryScan) {
  TempFolder tmp;
  tmp.File("only");
  TRandom twin = ProgramRandom();  // its state now, whatever other tests drew before
  TFolderTree tree;
  ScanFolder(tree, tmp.path());  // the default generator
  ASSERT_EQ(tree.Root().ChildCount(), 1u);
  EXPECT_EQ(tree.Root().Children()[0].Color, RandomColor(twin));
  // The scan advanced that one generator, and the next caller continues where it stopped.
  EXPECT_EQ(RandomColor(ProgramRandom()), RandomColor(twin));
  EXPECT_EQ(RandomColor(ProgramRandom()), RandomColor(twin));
}

TEST(Collation, AsciiRanksAgreeWithTheCollator) {
  std::mt19937 gen(11);
  const std::string alphabet = "aAbBcChHlLsSzZ019 ._-~!#()[]{}+=,;'@$%&^`";
  for (const char* locale : {"", "en_US", "de_DE", "sv_SE", "da_DK", "cs_CZ", "es", "ja_JP"}) {
    const NameCollator collator(locale);
    for (int i = 0; i < 3000; ++i) {
      std::string a, b;
      for (std::size_t n = gen() % 6; n > 0; --n) a += alphabet[gen() % alphabet.size()];
      for (std::size_t n = gen() % 6; n > 0; --n) b += alphabet[gen() % alphabet.size()];
      if (gen() % 3 == 0) b = a.substr(0, a.size() / 2) + b;  // shared prefixes
      const int fast = collator.CompareAscii(a, b);
      const int icu = collator.Compare(a, b);
      ASSERT_EQ((fast > 0) - (fast < 0), (icu > 0) - (icu < 0))
          << locale << ": '" << a << "' vs '" << b << "'";
      if (!collator.HasAsciiOrder()) continue;
      std::vector<std::uint8_t> ka, kb;
      collator.AppendAsciiKey(a, ka);
      collator.AppendAsciiKey(b, kb);
      const int byKey = std::basic_string_view<std::uint8_t>(ka.data(), ka.size())
                            .compare(std::basic_string_view<std::uint8_t>(kb.data(), kb.size()));
      ASSERT_EQ((byKey > 0) - (byKey < 0), (icu > 0) - (icu < 0))
          << locale << " keys: '" << a << "' vs '" << b << "'";
    }
  }
  EXPECT_TRUE(NameCollator("").HasAsciiOrder());
  EXPECT_TRUE(NameCollator("en_US").HasAsciiOrder());
  EXPECT_FALSE(NameCollator("cs_CZ").HasAsciiOrder());  // "ch" sorts after "h" there
}

TEST(Scan, DeepChainCostsNeitherStackNorHandles) {
  TempFolder tmp;
  constexpr int kDepth = 10000;  // far deeper than PATH_MAX allows as one path
  int fd = ::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  const int file = ::openat(fd, "leaf.txt", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(::write(file, "abc", 3), 3);
  ::close(file);
  ::close(fd);

  // Count, size, the depth of the chain, the name at its bottom and the bottom folder's path
  // length, from a scan with 128 handles.
  const std::string seen = InChild([&] {
    rlimit tight{};
    ::getrlimit(RLIMIT_NOFILE, &tight);
    tight.rlim_cur = 128;
    if (::setrlimit(RLIMIT_NOFILE, &tight) != 0) return std::string("no limit");
    TFolderTree tree;
    ScanFolder(tree, tmp.path());
    const TTreeElement* e = &tree.Root();
    int depth = 0;
    while (e->ChildCount() == 1 && e->Children()[0].IsFolder()) {
      e = &e->Children()[0];
      ++depth;
    }
    return std::to_string(tree.Root().Count()) + " " + std::to_string(tree.Root().Size) + " " +
           std::to_string(depth) + " " +
           (e->ChildCount() == 1 ? std::string(e->Children()[0].Name()) : "?") + " " +
           std::to_string(e->Path().size());
  });
  EXPECT_EQ(seen, std::to_string(kDepth + 1) + " 3 " + std::to_string(kDepth) + " leaf.txt " +
                      std::to_string(tmp.path().size() + 2 * kDepth));
}

// Mount points and bind mounts: scan_fault_test.cpp, on mounts of its own.

// One line per node, pre-order: path, folder, size, count, could-not-be-read. What a child
// process reports back about its scan.
std::string Describe(const TTreeElement& root) {
  std::string out;
  std::vector<std::pair<const TTreeElement*, std::string>> stack{{&root, "."}};
  while (!stack.empty()) {
    auto [e, path] = stack.back();
    stack.pop_back();
    out += path + " " + (e->IsFolder() ? "folder" : "file") + " " + std::to_string(e->Size) + " " +
           std::to_string(e->Count()) + (e->CouldNotBeRead() ? " unread" : "") + "\n";
    const auto children = e->Children();
    for (auto c = children.rbegin(); c != children.rend(); ++c)
      stack.push_back({&*c, path + "/" + std::string(c->Name())});
  }
  return out;
}

TEST(Scan, FoldersThatCannotBeReadAreFlaggedEmptyFoldersAlsoForRoot) {
  // As root, permissions bind only after dropping privileges; the scan runs in a child.
  TempFolder tmp;
  testing::OpenToEveryone(tmp.path());
  tmp.File("locked/secret", "12345");
  tmp.File("listable/inner/deeper.txt", "123");
  tmp.File("listable/note.txt", "1234567");
  tmp.File("open/ok.txt", "12");
  ::chmod((tmp / "locked").c_str(), 0);
  ::chmod((tmp / "listable").c_str(), 0444);  // names can be listed, nothing examined
  const std::optional<std::string> seen = testing::RunUnprivileged([&] {
    TFolderTree tree;
    const TScanResult result = ScanFolder(tree, tmp.path());
    return Describe(tree.Root()) + "unreadable " + std::to_string(result.UnreadableFolders);
  });
  ::chmod((tmp / "locked").c_str(), 0755);
  ::chmod((tmp / "listable").c_str(), 0755);
  ASSERT_TRUE(seen.has_value()) << "the unprivileged child failed";
  EXPECT_EQ(*seen,
            ". folder 2 6\n"
            "./listable folder 0 2 unread\n"
            "./listable/inner folder 0 0 unread\n"  // still a folder, first among the names
            "./listable/note.txt file 0 0\n"
            "./locked folder 0 0 unread\n"
            "./open folder 2 1\n"
            "./open/ok.txt file 2 0\n"
            "unreadable 3");
}

// Creates fixture entries relative to an open folder, so chains deeper than any path can go.
class FolderCursor {
 public:
  explicit FolderCursor(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  FolderCursor(const FolderCursor&) = delete;
  FolderCursor& operator=(const FolderCursor&) = delete;
  ~FolderCursor() { ::close(fd_); }
  void File(const char* name, std::size_t bytes) const {
    const int f = ::openat(fd_, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::string content(bytes, 'x');
    EXPECT_EQ(::write(f, content.data(), bytes), static_cast<ssize_t>(bytes));
    ::close(f);
  }
  // A folder holding one file of `bytes`.
  void FolderWithFile(const char* name, std::size_t bytes) const {
    ::mkdirat(fd_, name, 0755);
    FolderCursor(*this, name).File("in", bytes);
  }
  // Goes down into `name`, creating it.
  void Down(const char* name) {
    ::mkdirat(fd_, name, 0755);
    const int next = ::openat(fd_, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd_);
    fd_ = next;
  }
  FolderCursor(const FolderCursor& parent, const char* name)
      : fd_(::openat(parent.fd_, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

 private:
  int fd_;
};

// A chain of `depth` folders named "c" below `at`; at every `every`-th level, neighbours of
// the next chain folder (files and folders, so the listing puts some before it and some after
// it), and a chain of `sideDepth` folders "k" beside it at level `sideAt`.
void ChainWithNeighbours(const std::string& at, int depth, int every, int sideAt = -1,
                         int sideDepth = 0) {
  FolderCursor cursor(at);
  for (int level = 0; level < depth; ++level) {
    if (level % every == 0) {
      cursor.File("f", static_cast<std::size_t>(level % 13 + 1));
      for (const char* name : {"s1", "s2", "s3", "s4"})
        cursor.FolderWithFile(name, static_cast<std::size_t>(level % 7 + 2));
      cursor.File("g", 3);
    }
    if (level == sideAt) {
      FolderCursor side(cursor, ".");
      for (int k = 0; k < sideDepth; ++k) {
        side.Down("k");
        if (k % 10 == 9) side.FolderWithFile("t", 4);
      }
      side.File("bottom", 6);
    }
    cursor.Down("c");
  }
  cursor.File("end", 5);
}

// An independent walk: std::filesystem, recursion, one listing open at a time. Every folder's
// path with its total size, entry count and sorted child names.
struct FsFolder {
  std::int64_t size = 0;
  std::int64_t count = 0;
  std::vector<std::string> names;
};

FsFolder FsWalk(const std::filesystem::path& path, std::map<std::string, FsFolder>& out) {
  namespace fs = std::filesystem;
  std::vector<fs::directory_entry> entries(fs::directory_iterator(path), {});
  FsFolder folder;
  for (const fs::directory_entry& e : entries) {
    folder.names.push_back(e.path().filename().string());
    ++folder.count;
    if (e.is_directory() && !e.is_symlink()) {
      const FsFolder sub = FsWalk(e.path(), out);
      folder.size += sub.size;
      folder.count += sub.count;
    } else if (e.is_regular_file()) {
      folder.size += static_cast<std::int64_t>(e.file_size());
    }
  }
  std::sort(folder.names.begin(), folder.names.end());
  out[path.string()] = folder;
  return folder;
}

void ExpectSameAsFsWalk(const TTreeElement& root, const std::map<std::string, FsFolder>& ref) {
  std::size_t folders = 0;
  std::vector<const TTreeElement*> stack{&root};
  while (!stack.empty()) {
    const TTreeElement& e = *stack.back();
    stack.pop_back();
    if (!e.IsFolder()) continue;
    ++folders;
    const std::string path = e.Path();
    const auto it = ref.find(path);
    ASSERT_NE(it, ref.end()) << path;
    std::vector<std::string> names = ChildNames(e);
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, it->second.names) << path;
    ASSERT_EQ(e.Size, it->second.size) << path;
    ASSERT_EQ(e.Count(), it->second.count) << path;
    EXPECT_FALSE(e.CouldNotBeRead()) << path;
    for (const TTreeElement& c : e.Children()) stack.push_back(&c);
  }
  EXPECT_EQ(folders, ref.size());
}

TEST(Scan, EveryFolderAroundDeepChainsIsRead) {
  // Chains deeper than the 64 open handles, with neighbours listed before and after them at
  // many depths, a chain inside a chain, and the six small folders of a user's report.
  TempFolder tmp;
  for (const char* name : {"a", "b", "x", "y", "m", "z"})
    tmp.File(std::string(name) + "/ten", "0123456789");
  tmp.Folder("c65");
  ChainWithNeighbours(tmp / "c65", 65, 16);
  tmp.Folder("c130");
  ChainWithNeighbours(tmp / "c130", 130, 7, 40, 100);
  tmp.Folder("c1500");
  ChainWithNeighbours(tmp / "c1500", 1500, 9, 700, 80);
  std::map<std::string, FsFolder> ref;
  FsWalk(tmp.path(), ref);
  for (const unsigned threads : {1u, 2u}) {
    SCOPED_TRACE(threads);
    TScanOptions options;
    options.Threads = threads;
    TFolderTree tree;
    ScanFolder(tree, tmp.path(), ProgramRandom(), UserCollator(), options);
    ExpectSameAsFsWalk(tree.Root(), ref);
    // The same tree in a child where each walk may hold 64 folders open, plus one folder
    // handed between threads, and not one more.
    EXPECT_EQ(InChild([&] {
                const testing::HandleBudget budget(static_cast<int>(threads * 64 + threads - 1));
                TFolderTree tight;
                ScanFolder(tight, tmp.path(), ProgramRandom(), UserCollator(), options);
                return Describe(tight.Root());
              }),
              Describe(tree.Root()));
  }
}

TEST(Scan, SixFoldersAfterASixtyFiveLevelChain) {
  // The user's report: a deep chain first, then small folders; each had to read 10 bytes.
  TempFolder tmp;
  {
    FolderCursor cursor(tmp.path());
    FolderCursor chain(cursor, ".");
    chain.Down("chain");
    for (int i = 0; i < 64; ++i) chain.Down("d");
  }
  for (const char* name : {"s1", "s2", "s3", "s4", "s5", "s6"})
    tmp.File(std::string(name) + "/ten", "0123456789");
  TFolderTree tree;
  TScanOptions options;
  options.Threads = 1;
  ScanFolder(tree, tmp.path(), ProgramRandom(), UserCollator(), options);
  EXPECT_EQ(tree.Root().Size, 60);
  EXPECT_EQ(tree.Root().Count(), 65 + 12);
}

// Descriptors open in this process now.
int OpenNow() {
  int count = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++count;
  }
  return count - 1;  // the listing's own
}

// `chains` chains of `depth` folders, chain k ending in a file of k + 1 bytes: many walks deep
// at once. The expected totals line.
std::string ManyChains(const TempFolder& tmp, int chains, int depth) {
  std::int64_t size = 0;
  for (int k = 0; k < chains; ++k) {
    const std::string name = "c" + std::to_string(k);
    tmp.Folder(name);
    FolderCursor cursor(tmp / name);
    for (int level = 0; level < depth; ++level) cursor.Down("d");
    cursor.File("f", static_cast<std::size_t>(k + 1));
    size += k + 1;
  }
  return std::to_string(size) + " " + std::to_string(chains * (depth + 2)) + " 0";
}

std::string Totals(const TTreeElement& root, std::int64_t unreadable) {
  return std::to_string(root.Size) + " " + std::to_string(root.Count()) + " " +
         std::to_string(unreadable);
}

TEST(Scan, ManyThreadsReadDeepChainsWholeUnderFewHandles) {
  // The window's live scan, one thread a chain, with a dozen handles to spare: the threads
  // share what the limit leaves, and fewer of them walk when it leaves too little for all.
  TempFolder tmp;
  const std::string expected = ManyChains(tmp, 64, 60);
  struct Case {
    unsigned threads;
    int spare;
    bool hardToo;
  };
  for (const Case c : {Case{64, 12, false}, Case{64, 12, true}, Case{1, 12, true},
                       Case{64, 64, true}, Case{8, 1000, true}}) {
    SCOPED_TRACE(::testing::Message() << c.threads << " threads, " << c.spare << " spare"
                                      << (c.hardToo ? ", hard limit too" : ""));
    EXPECT_EQ(InChild([&] {
                rlimit limit{};
                ::getrlimit(RLIMIT_NOFILE, &limit);
                limit.rlim_cur = static_cast<rlim_t>(OpenNow() + c.spare);
                if (c.hardToo) limit.rlim_max = limit.rlim_cur;
                if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("no limit");
                const std::unique_ptr<TBackgroundScan> scan =
                    TBackgroundScan::Live(tmp.path(), Threads(c.threads));
                while (!scan->Done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const std::unique_ptr<TFolderTree> tree = scan->TakeTree();
                return Totals(tree->Root(), scan->Result().UnreadableFolders);
              }),
              expected);
  }
}

TEST(Scan, RunningOutOfHandlesMidScanLosesNoFolder) {
  // Once the scan has sized its windows, something else takes all but a few handles: the
  // walks close their oldest folders, reopen them on the way back, and read everything.
  TempFolder tmp;
  const std::string expected = ManyChains(tmp, 8, 100);
  for (const unsigned threads : {1u, 2u}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(InChild([&] {
                rlimit limit{};
                ::getrlimit(RLIMIT_NOFILE, &limit);
                limit.rlim_cur = static_cast<rlim_t>(OpenNow() + 400);
                if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("no limit");
                std::vector<int> taken;
                std::atomic<bool> first{true};
                TScanOptions options = Threads(threads);
                options.BeforeFolder = [&] {
                  if (!first.exchange(false)) return;
                  for (int fd; (fd = ::dup(0)) >= 0;) taken.push_back(fd);
                  for (int i = 0; i < 4 && !taken.empty(); ++i) {
                    ::close(taken.back());
                    taken.pop_back();
                  }
                };
                TFolderTree tree;
                const TScanResult result =
                    ScanFolder(tree, tmp.path(), ProgramRandom(), UserCollator(), options);
                return Totals(tree.Root(), result.UnreadableFolders);
              }),
              expected);
  }
}

TEST(Scan, SizesNearTwoToTheSixtyThreeSaturate) {
  // A tmpfs of the test's own takes sparse files of any size below 2^63.
  constexpr long long kQuarter = 1LL << 62;
  TempFolder t;
  t.Folder("fs");
  const testing::TChildRun run = testing::RunWithPrivateMounts([&] {
    if (::mount("orrery-test", (t / "fs").c_str(), "tmpfs", 0, nullptr) != 0)
      throw std::runtime_error(std::string("mount: ") + std::strerror(errno));
    t.SparseFile("fs/big/a", kQuarter);
    t.SparseFile("fs/big/b", kQuarter);
    t.SparseFile("fs/small/c", kQuarter);
    t.SparseFile("fs/small/d", kMaxSize);
    TFolderTree tree;
    ScanFolder(tree, t / "fs");
    const TTreeElement& root = tree.Root();
    if (ChildNames(root) != std::vector<std::string>{"big", "small"}) return std::string("names");
    // The layout shares a held total by the children's true sum: nothing overruns its parent.
    LayoutRings(tree.Root(), 0, 10, 0, kTwoPi, 0, kMainLayer, false);
    const auto turns = [](const TTreeElement& e) {
      const Sector& s = e.Geometry(kMainLayer).To;
      char text[32];
      std::snprintf(text, sizeof text, "%.9f", (s.EndAngle - s.StartAngle) / kTwoPi);
      return std::string(text);
    };
    const TTreeElement& big = root.Children()[0];
    const TTreeElement& small = root.Children()[1];
    const auto held = [](const TTreeElement& e) { return e.Size == kMaxSize ? "max" : "less"; };
    return std::string(held(root)) + " " + held(big) + " " + held(small) + " " +
           held(small.Children()[1]) + " " + std::to_string(root.Count()) + " | " + turns(big) +
           " " + turns(big.Children()[0]) + " " + turns(small.Children()[0]) + " " +
           turns(small.Children()[1]);
  });
  if (!run.ran) GTEST_SKIP() << "no private mounts on this system: " << run.why;
  ASSERT_TRUE(run.why.empty()) << run.why;
  // a: 2^62 of 2^63; c: 2^62 of 3 * 2^62; d the rest of small.
  EXPECT_EQ(run.out, "max max max max 6 | 0.500000000 0.250000000 0.166666667 0.333333333");
}

TEST(Scan, StoppedScansKeepAConsistentPartialTree) {
  TempFolder tmp;
  for (int i = 0; i < 40; ++i) {
    const std::string dir = "t" + std::to_string(i % 5) + "/f" + std::to_string(i);
    for (int j = 0; j < 3; ++j)
      tmp.File(dir + "/sub" + std::to_string(j) + "/x",
               std::string(static_cast<std::size_t>(i + j), 'z'));
  }
  TFolderTree whole;
  TRandom wholeRandom(5);
  ScanFolder(whole, tmp.path(), wholeRandom);
  for (const unsigned threads : {1u, 2u}) {
    for (const int stopAfter : {1, 2, 7, 60, 10000}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", stop after " +
                   std::to_string(stopAfter));
      std::stop_source stop;
      std::atomic<int> folders{0};
      TScanOptions options;
      options.Threads = threads;
      options.Stop = stop.get_token();
      options.BeforeFolder = [&] {
        if (++folders == stopAfter) stop.request_stop();
      };
      TFolderTree tree;
      TRandom random(5);
      const TScanResult result = ScanFolder(tree, tmp.path(), random, UserCollator(), options);
      EXPECT_EQ(result.Stopped, stopAfter < 10000);
      EXPECT_EQ(result.UnreadableFolders, 0);  // unread is not unreadable
      ExpectTotalsAreSums(tree.Root());
      if (stopAfter == 1) {
        EXPECT_EQ(tree.Root().Count(), 5);  // the start folder's listing only
      }
      if (threads == 1 && stopAfter < 10000) {
        EXPECT_LT(tree.Root().Count(), whole.Root().Count());
      }
      if (stopAfter == 10000) {
        EXPECT_EQ(Describe(tree.Root()), Describe(whole.Root()));
      }
    }
  }
}

TEST(Scan, ProgressCountsEveryEntryAndNamesAFolder) {
  TempFolder tmp;
  tmp.File("a/b/c.txt", "1234");
  tmp.File("d.txt", "12");
  TScanProgress progress;
  TScanOptions options;
  options.Progress = &progress;
  TFolderTree tree;
  ScanFolder(tree, tmp.path(), ProgramRandom(), UserCollator(), options);
  EXPECT_EQ(progress.Entries(), 4);
  EXPECT_EQ(progress.Bytes(), 6);
  EXPECT_TRUE(progress.CurrentFolder().starts_with(tmp.path())) << progress.CurrentFolder();
}

TEST(DateTime, FileTimesBecomeLocalDaysAtTwoSecondSteps) {
  const char* saved = std::getenv("TZ");
  const std::string savedTz = saved ? saved : "";
  const struct {
    const char* tz;
    std::time_t t;
    double expected;
  } cases[] = {
      {"UTC0", 0, 25569.0},
      {"UTC0", 1, 25569.0},  // odd seconds round down
      {"UTC0", 3, 25569.0 + 2.0 / 86400},
      {"UTC0", 86399, 25569.0 + 86398.0 / 86400},
      {"UTC0", -1, 25568.0 + 86398.0 / 86400},
      {"UTC0", 946684800, 36526.0},            // 2000-01-01
      {"XXX-2", 0, 25569.0 + 7200.0 / 86400},  // two hours east of UTC
      {"XXX+5", 0, 25568.0 + 68400.0 / 86400},
  };
  for (const auto& c : cases) {
    ::setenv("TZ", c.tz, 1);
    ::tzset();
    EXPECT_DOUBLE_EQ(FileTimeToDateTime(c.t), c.expected) << c.tz << " " << c.t;
  }
  // Far-off times stay defined.
  EXPECT_TRUE(std::isfinite(FileTimeToDateTime(std::numeric_limits<std::time_t>::max())));
  EXPECT_TRUE(std::isfinite(FileTimeToDateTime(std::numeric_limits<std::time_t>::min())));

  // The per-hour cache of a scan gives exactly the direct conversion, across daylight saving
  // changes too (Central European rules: +1, +2 from the last Sunday of March to October).
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  TLocalClock clock;
  std::mt19937_64 gen(3);
  const std::time_t march2024 = 1711846800;  // 2024-03-31 01:00 UTC, the change to summer time
  for (int i = 0; i < 20000; ++i) {
    const std::time_t t = i % 2 == 0 ? march2024 - 7200 + static_cast<std::time_t>(gen() % 14400)
                                     : static_cast<std::time_t>(gen() % 4'000'000'000ULL);
    ASSERT_EQ(clock.DateTimeOf(t), FileTimeToDateTime(t)) << t;
  }
  EXPECT_NE(FileTimeToDateTime(march2024) - FileTimeToDateTime(march2024 - 2), 2.0 / 86400);

  saved ? ::setenv("TZ", savedTz.c_str(), 1) : ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace orrery
