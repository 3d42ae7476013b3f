// Several sources in one chart, through orrery-scan as people use it: below its segment each
// source is what it gives alone, the totals add up, a source that cannot be read is named with
// the reason while the rest open, labels stay distinct; and duc's dump of a real index against
// duc's own figures.
#include "io/Sources.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "io/DucImport.h"
#include "support/Files.h"
#include "support/Sanitizers.h"
#include "support/Shell.h"
#include "support/TempFolder.h"
#include "support/Trees.h"
#include "tree/TreeBuilder.h"

namespace orrery {
namespace {

using testing::Lines;
using testing::Quote;
using testing::Shell;
using testing::ShellRun;
using testing::Sizes;
using testing::TempFolder;
using testing::WriteFile;

const std::string kScan = Quote(ORRERY_SCAN_EXE);

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
    fields.push_back(line.substr(at, tab - at));
  fields.push_back(line.substr(at));
  return fields;
}

// A --tree line `levels` deeper, named `label` when given, without its colour: colours are
// drawn across the whole merged chart.
std::string Moved(const std::string& line, int levels, const std::string* label = nullptr) {
  std::vector<std::string> f = Fields(line);
  f[0] = std::to_string(std::stoi(f[0]) + levels);
  f[4] = "-";
  if (label != nullptr) f[6] = *label;
  std::string out = f[0];
  for (std::size_t i = 1; i < f.size(); ++i) out += "\t" + f[i];
  return out;
}

// A fixture of each kind: a folder, its export, a duc dump.
struct Fixture {
  TempFolder folder;
  TempFolder files;
  Fixture() {
    folder.File("docs/readme.txt", std::string(1234, 'r'));
    folder.File("docs/deep/er/x.bin", std::string(77, 'x'));
    folder.File("top.txt", "0123456789");
    folder.Folder("empty");
    // Two links of one inode: an export of the folder holds the same device and inode.
    folder.File("links/a", std::string(9000, 'a'));
    EXPECT_EQ(::link((folder / "links/a").c_str(), (folder / "links/b").c_str()), 0);
    EXPECT_EQ(Shell(kScan + " --export " + Quote(files / "scan.json") + " " + Quote(folder.path()))
                  .status,
              0);
    WriteFile(files / "dump.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<duc root=\"/srv\" "
              "size_apparent=\"15\" count=\"3\">\n <ent type=\"dir\" name=\"d\" "
              "size_apparent=\"12\" count=\"2\">\n  <ent name=\"f\" size_apparent=\"12\" />\n "
              "</ent>\n <ent name=\"g\" size_apparent=\"3\" />\n</duc>\n");
  }
};

// A path as a segment's name shows it: '/' as U+2215.
std::string Shown(std::string path) {
  for (std::size_t at; (at = path.find('/')) != std::string::npos;) path.replace(at, 1, "\u2215");
  return path;
}

std::string Host() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

void ExpectEachSourceAsAlone(Fixture& fx, const std::string& sizeFlag);

// In every size: an export's hard links count apart from every other source's (the folder
// and its export hold the same inodes, yet each shows its own disk usage).
TEST(Sources, EachSourceBelowItsSegmentIsWhatItGivesAlone) {
  Fixture fx;
  for (const std::string size : {"apparent", "disk", "freed"}) {
    SCOPED_TRACE(size);
    ExpectEachSourceAsAlone(fx, " --size " + size);
  }
}

void ExpectEachSourceAsAlone(Fixture& fx, const std::string& sizeFlag) {
  const std::vector<std::string> sources = {fx.files / "scan.json", fx.files / "dump.xml",
                                            fx.folder.path(), fx.files / "scan.json"};
  // Orrery's export names the machine and the folder; a duc dump does not.
  const std::string exported = Shown(Host() + ":" + fx.folder.path());
  const std::vector<std::string> labels = {exported, "dump.xml", Shown(fx.folder.path()),
                                           exported + " (2)"};
  std::string args = sizeFlag;
  for (const std::string& s : sources) args += " --import " + Quote(s);
  const ShellRun merged = Shell(kScan + args + " --tree");
  ASSERT_EQ(merged.status, 0);
  const std::vector<std::string> lines = Lines(merged.out);
  ASSERT_FALSE(lines.empty());

  // Each segment's lines by its name, as merged and as each source alone gives them.
  std::map<std::string, std::vector<std::string>> expected, shown;
  std::int64_t size = 0, count = 0;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::string flag = i == 2 ? " " : " --import ";
    const std::vector<std::string> alone =
        Lines(Shell(kScan + sizeFlag + flag + Quote(sources[i]) + " --tree").out);
    ASSERT_GE(alone.size(), 2u);
    std::vector<std::string>& block = expected[labels[i]];
    block.push_back(Moved(alone[0], 1, &labels[i]));
    for (std::size_t l = 1; l + 1 < alone.size(); ++l) block.push_back(Moved(alone[l], 1));
    size += std::stoll(Fields(alone[0])[2]);
    count += std::stoll(Fields(alone[0])[3]) + 1;
  }
  std::string segment;
  for (std::size_t l = 1; l + 1 < lines.size(); ++l) {
    if (Fields(lines[l])[0] == "1") segment = Fields(lines[l])[6];
    shown[segment].push_back(Moved(lines[l], 0));
  }
  EXPECT_EQ(shown, expected);
  const std::vector<std::string> root = Fields(lines[0]);
  EXPECT_EQ(root[2], std::to_string(size));
  EXPECT_EQ(root[3], std::to_string(count));
  EXPECT_EQ(lines.back(), "Size: " + std::to_string(size) + " Elements: " + std::to_string(count));

  // Exported, the merged chart reads back as it was, colours and all.
  ASSERT_EQ(Shell(kScan + args + " --export " + Quote(fx.files / "merged.json")).status, 0);
  EXPECT_EQ(
      Shell(kScan + sizeFlag + " --import " + Quote(fx.files / "merged.json") + " --tree").out,
      merged.out);
}

TEST(Sources, ASourceThatCannotBeReadIsNamedWithItsReasonAndTheRestOpen) {
  Fixture fx;
  WriteFile(fx.files / "cut.json", "[1,2,{},[{\"name\":\"/x\"},{\"name\":\"a\"");
  const ShellRun run = Shell(kScan + " --import " + Quote(fx.files / "missing.json") +
                                 " --import " + Quote(fx.files / "cut.json") + " --import " +
                                 Quote(fx.files / "dump.xml") + " --tree",
                             true);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("missing.json: No such file or directory\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("cut.json: truncated at byte"), std::string::npos) << run.out;
  // The segments: two empty ones named with the reason, and the dump's tree.
  const std::vector<std::string> lines = Lines(
      Shell(kScan + " --import " + Quote(fx.files / "missing.json") + " --import " +
            Quote(fx.files / "cut.json") + " --import " + Quote(fx.files / "dump.xml") + " --tree")
          .out);
  ASSERT_EQ(lines.size(), 8u);
  std::map<std::string, std::string> segments;  // name: entries below
  for (const std::string& line : lines)
    if (Fields(line)[0] == "1") segments[Fields(line)[6]] = Fields(line)[3];
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[Shown(fx.files / "missing.json: No such file or directory")], "0");
  EXPECT_EQ(segments["dump.xml"], "3");
  const auto cut = segments.lower_bound("cut.json: truncated at byte");
  ASSERT_NE(cut, segments.end());
  EXPECT_EQ(cut->first.rfind("cut.json: truncated at byte", 0), 0u) << cut->first;
  EXPECT_EQ(cut->second, "0");
  EXPECT_EQ(lines.back(), "Size: 15 Elements: 6");
}

TEST(Sources, AnExportIsNamedByTheHostItsMetadataNamesElseByItsFileName) {
  TempFolder files;
  const struct {
    const char* metadata;
    const char* label;
  } cases[] = {
      {R"({"progname":"orrery","host":"web1"})", "web1:\u2215srv"},
      {R"({"progname":"ncdu","progver":"2.3"})", "e.json"},
      {R"({"host":["web1"],"x":{"host":"web2"}})", "e.json"},
      {R"({"host":""})", "e.json"},
  };
  for (const auto& c : cases) {
    WriteFile(files / "e.json", std::string("[1,2,") + c.metadata + R"(,[{"name":"/srv"}]])");
    const std::vector<std::string> paths = {files / "e.json", files / "e.json"};
    TFolderTree tree;
    const TSourcesRead read = ReadSources(tree, paths);
    ASSERT_EQ(read.Sources.size(), 2u);
    EXPECT_EQ(read.Sources[0].Label, c.label) << c.metadata;
    EXPECT_EQ(read.Sources[1].Label, std::string(c.label) + " (2)") << c.metadata;
  }
}

// Thousands of one-entry exports in one chart: each costs about its entries, not a fixed
// reservation for a tree of its own. What the tree's pools reserve is exact; what malloc holds
// once the read is over counts everything a source keeps (the sanitizers' allocators are not
// malloc's, so there only the pools are checked).
TEST(Sources, ASmallSourceCostsLittleMoreThanItsEntries) {
  constexpr std::size_t kSources = 1000;
  constexpr std::size_t kBound = 16 * 1024;  // bytes a source; a fixed reservation was 512 KiB
  TempFolder files;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < kSources; ++i) {
    paths.push_back(files / ("e" + std::to_string(i) + ".json"));
    WriteFile(paths.back(), R"([1,2,{"host":"h"},[{"name":"/srv"},{"name":"a","asize":3}]])");
  }
  const auto inUse = [] {
    const struct mallinfo2 m = ::mallinfo2();
    return static_cast<std::ptrdiff_t>(m.uordblks + m.hblkhd);
  };
  const std::ptrdiff_t before = inUse();
  TFolderTree tree;
  const TSourcesRead read = ReadSources(tree, paths);
  ASSERT_EQ(tree.Root().Count(), static_cast<std::int64_t>(2 * kSources));
  for (const TChartSource& s : read.Sources) ASSERT_EQ(s.Error, "") << s.Path;
  EXPECT_LT(tree.ReservedBytes(), kSources * kBound);
  if (!testing::kUnderSanitizer) {
    EXPECT_LT(inUse() - before, static_cast<std::ptrdiff_t>(kSources * kBound));
  }
}

// A path that ends in no name of its own names its segment by the folder it stands for: a
// segment "." or ".." would make an export that neither Orrery nor ncdu reads back.
TEST(Sources, AFolderGivenAsDotOrWithATrailingSlashIsNamedByItsOwnName) {
  TempFolder tmp;
  tmp.File("top/sub/a", "abc");
  tmp.File("other/b", "de");
  const struct {
    const char* path;  // from top/sub
    const char* label;
  } cases[] = {
      {".", "sub"},
      {"..", "top"},
      {"./", "sub"},
      {"../sub/..", "top"},
      {"../sub/", "sub"},
      {"./.", "sub"},
      {"../sub", "..\u2215sub"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string run = "cd " + Quote(tmp / "top/sub") + " && " + kScan + " --import " +
                            Quote(c.path) + " --import " + Quote(tmp / "other");
    const ShellRun merged = Shell(run + " --tree");
    ASSERT_EQ(merged.status, 0);
    std::set<std::string> segments;
    for (const std::string& line : Lines(merged.out))
      if (Fields(line)[0] == "1") segments.insert(Fields(line)[6]);
    EXPECT_EQ(segments, (std::set<std::string>{c.label, Shown(tmp / "other")}));
    // Its export reads back as the same tree.
    ASSERT_EQ(Shell(run + " --export " + Quote(tmp / "merged.json")).status, 0);
    EXPECT_EQ(Shell(kScan + " --import " + Quote(tmp / "merged.json") + " --tree").out, merged.out);
  }
}

TEST(Sources, ReadInTheBackgroundWithProgressAndAStopLeavesAWholeTree) {
  Fixture fx;
  const std::vector<std::string> paths = {fx.files / "scan.json", fx.files / "dump.xml",
                                          fx.folder.path()};
  auto sources = std::make_shared<std::vector<TChartSource>>();
  TBackgroundScan scan(SourcesJob(paths, sources), {});
  while (!scan.Done()) std::this_thread::yield();
  const std::unique_ptr<TFolderTree> tree = scan.TakeTree();
  ASSERT_TRUE(tree);
  ASSERT_EQ(sources->size(), 3u);
  EXPECT_EQ(scan.Progress().Entries() + 3, tree->Root().Count());
  EXPECT_EQ(tree->Root().ChildCount(), 3u);
  // The sources in their segments' order, each of its own kind.
  std::map<TSourceKind, std::size_t> slot;
  for (std::size_t i = 0; i < sources->size(); ++i) {
    slot[(*sources)[i].Kind] = i;
    EXPECT_EQ(ChildAt(tree->Root(), i).Name(), (*sources)[i].Label);
  }
  ASSERT_EQ(slot.size(), 3u);
  // The folder's elements have their own paths on this machine; the dump's the indexed one's.
  const TTreeElement& folder = ChildAt(tree->Root(), slot[TSourceKind::Folder]);
  const TTreeElement& docs = ChildAt(folder, 0);
  EXPECT_EQ(SourcePathOf(*sources, docs), fx.folder / "docs");
  EXPECT_EQ(SourcePathOf(*sources, ChildAt(ChildAt(tree->Root(), slot[TSourceKind::DucXml]), 0)),
            "/srv/d");
  EXPECT_EQ(SourceIndexOf(docs), static_cast<std::ptrdiff_t>(slot[TSourceKind::Folder]));
  EXPECT_EQ(SourceIndexOf(tree->Root()), -1);

  // Stopped before it begins: every segment is there, empty or partial, and totalled.
  std::stop_source stop;
  stop.request_stop();
  TFolderTree stopped;
  TScanOptions options;
  options.Stop = stop.get_token();
  const TSourcesRead read = ReadSources(stopped, paths, UserCollator(), options);
  EXPECT_TRUE(read.Result.Stopped);
  EXPECT_EQ(stopped.Root().ChildCount(), 3u);
  std::int64_t count = 0;
  for (const TTreeElement& c : stopped.Root().Children()) count += c.Count() + 1;
  EXPECT_EQ(stopped.Root().Count(), count);
}

// Every entry of `duc ls -b --apparent -R --full-path` by its path, with its size.
std::map<std::string, std::int64_t> DucLs(const std::string& out) {
  std::map<std::string, std::int64_t> sizes;
  for (const std::string& line : Lines(out)) {
    const std::size_t digits = line.find_first_not_of(' ');
    const std::size_t space = line.find(' ', digits);
    if (digits == std::string::npos || space == std::string::npos) continue;
    sizes[line.substr(space + 1)] = std::stoll(line.substr(digits, space - digits));
  }
  return sizes;
}

bool Installed(const char* tool) {
  return Shell(std::string("command -v ") + tool).status == 0;
}

TEST(RealTools, DucXmlGivesWhatDucListsAndWhatOrrerysScanFinds) {
  if (!Installed("duc")) GTEST_SKIP() << "duc is not installed (scripts/setup.sh test installs it)";
  TempFolder tmp;
  tmp.File("a/b/five", std::string(5000, 'f'));
  tmp.File("a/q&<\">'.txt", "x");
  tmp.File("c/z", std::string(123, 'z'));
  tmp.File("n\xE9", "hi");
  tmp.Folder("empty");
  tmp.Link("l", "a");
  TempFolder db;
  const std::string d = " -d " + Quote(db / "duc.db") + " " + Quote(tmp.path());
  ASSERT_EQ(Shell("duc index -q" + d).status, 0);
  ASSERT_EQ(Shell("duc xml" + d + " > " + Quote(db / "dump.xml")).status, 0);
  TFolderTree tree;
  const TNcduRead read = ReadDucFile(tree, db / "dump.xml");
  ASSERT_EQ(read.Error, "");
  const std::map<std::string, std::int64_t> listed =
      DucLs(Shell("duc ls -b --apparent -R --full-path" + d).out);
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(Sizes(tree.Root()), listed);
  // And the totals line of the dump is the scan's of the folder.
  EXPECT_EQ(Shell(kScan + " --import " + Quote(db / "dump.xml")).out,
            Shell(kScan + " " + Quote(tmp.path())).out);
}

}  // namespace
}  // namespace orrery
