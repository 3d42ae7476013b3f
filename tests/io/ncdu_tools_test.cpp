// orrery-scan --export and --import as people use them, and against the real ncdu and gdu: the
// round trip gives the scan's tree (colours and dates included), ncdu reads Orrery's export,
// and Orrery reads ncdu's and gdu's exports of the same folder as its own scan sees it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io/NcduImport.h"
#include "support/Devices.h"
#include "support/Files.h"
#include "support/Shell.h"
#include "support/TempFolder.h"
#include "support/Zstd.h"

namespace orrery {
namespace {

using testing::Packed;
using testing::Quote;
using testing::ShellRun;
using testing::TempFolder;
using testing::WriteFile;

// Runs a shell command line with TZ set to a zone with daylight saving time, so dates near its
// changes are exercised; stderr goes with stdout only when `withErrors`.
ShellRun Shell(const std::string& command, bool withErrors = false) {
  return testing::Shell("export TZ=Europe/Berlin; " + command, withErrors);
}

const std::string kScan = Quote(ORRERY_SCAN_EXE);

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Installed(const char* tool) {
  return Shell(std::string("command -v ") + tool).status == 0;
}

void SetTime(const std::string& path, long long seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A fixture folder with what exports have to carry: names needing escapes (and, with
// `rawBytes`, one that is not UTF-8), a file past 4 GiB, an empty folder, a symbolic link, a
// hard link, a pipe, and dates before 1970, at odd seconds, in the hour that repeats when
// daylight saving time ends, just before it starts, and in 2100.
void MakeFixture(const TempFolder& tmp, bool rawBytes) {
  tmp.File("docs/readme.txt", std::string(1234, 'r'));
  tmp.File("docs/Notes.md", "0123456789");
  tmp.SparseFile("docs/deep/er/big.bin", 5LL << 30);
  tmp.Folder("empty");
  for (const std::string name : {"q\"uote", "back\\slash", "tab\there", "nl\nx", "ctl\x01", "\x7f",
                                 "caf\xc3\xa9", "a space", "Same", "same"})
    tmp.File(name, name);
  if (rawBytes) tmp.File("bad\xffname", "xx");
  tmp.Link("link", "docs/readme.txt");
  ASSERT_EQ(::link((tmp / "docs/readme.txt").c_str(), (tmp / "hard").c_str()), 0);
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0644), 0);

  const long long times[] = {1700000001, 1698539400, 1698543000,
                             -100000001, 4102444801, 1679790600};
  int i = 0;
  for (const char* leaf : {"docs/readme.txt", "docs/Notes.md", "docs/deep/er/big.bin", "link",
                           "pipe", "q\"uote", "nl\nx", "caf\xc3\xa9"})
    SetTime(tmp / leaf, times[i++ % 6]);
  for (const char* folder : {"docs/deep/er", "docs/deep", "docs", "empty"})
    SetTime(tmp / folder, times[i++ % 6]);
}

// The --tree lines without the columns listed (0 depth, 1 folder, 2 size, 3 count, 4 colour,
// 5 date, 6 name).
std::string Without(const std::string& tree, std::initializer_list<int> dropped) {
  std::string out;
  std::istringstream lines(tree);
  for (std::string line; std::getline(lines, line);) {
    int column = 0;
    std::string kept;
    std::size_t at = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', at);
      if (std::find(dropped.begin(), dropped.end(), column) == dropped.end())
        kept += line.substr(at, tab == std::string::npos ? tab : tab - at) + '|';
      if (tab == std::string::npos) break;
      at = tab + 1;
      ++column;
    }
    out += kept + '\n';
  }
  return out;
}

TEST(OrreryScanExport, RoundTripGivesTheScansTreeColoursAndDatesIncluded) {
  TempFolder tmp;
  MakeFixture(tmp, true);
  TempFolder out;
  const std::string file = out / "scan.json";
  const ShellRun scan = Shell(kScan + " --tree " + Quote(tmp.path()));
  ASSERT_EQ(scan.status, 0);
  ASSERT_EQ(Shell(kScan + " --export " + Quote(file) + " " + Quote(tmp.path())).status, 0);

  const std::string json = ReadFile(file);
  EXPECT_TRUE(json.starts_with(R"([1,2,{"progname":"orrery","progver":")")) << json;
  // The root's name is the path; its own disk usage and device may follow.
  const std::size_t rootName = json.find(R"([{"name":")" + tmp.path() + "\"");
  ASSERT_NE(rootName, std::string::npos) << json;
  const char afterRootName = json[rootName + tmp.path().size() + 11];
  EXPECT_TRUE(afterRootName == '}' || afterRootName == ',') << json;
  EXPECT_NE(json.find(R"({"name":"big.bin","asize":5368709120,"mtime":)"), std::string::npos);
  EXPECT_NE(json.find("{\"name\":\"bad\xffname\",\"asize\":2"), std::string::npos);
  EXPECT_NE(json.find(R"({"name":"nl\nx")"), std::string::npos);
  EXPECT_NE(json.find(R"({"name":"\u007f")"), std::string::npos);

  EXPECT_EQ(Shell(kScan + " --import " + Quote(file) + " --tree").out, scan.out);
  // Through a pipe, as `ssh host orrery-scan --export - / | orrery-scan --import - ...`.
  EXPECT_EQ(
      Shell(kScan + " --export - " + Quote(tmp.path()) + " | " + kScan + " --import - --tree").out,
      scan.out);
  // Compressed as ncdu -c writes it; also named as no export, as the window finds it.
  WriteFile(out / "scan.ncdu", Packed(json));
  EXPECT_EQ(Shell(kScan + " --import " + Quote(out / "scan.ncdu") + " --tree").out, scan.out);
  // An import exported again is the same tree once more.
  ASSERT_EQ(
      Shell(kScan + " --import " + Quote(file) + " --export " + Quote(out / "again.json")).status,
      0);
  EXPECT_EQ(Shell(kScan + " --import " + Quote(out / "again.json") + " --tree").out, scan.out);
}

TEST(OrreryScanExport, FailuresSayWhyOnStandardErrorWithTheirStatus) {
  TempFolder tmp;
  tmp.File("tree/f", "1");
  tmp.File("cut.json", R"([1,2,{},[{"name":"/r"},{"name":"a")");
  // A full device of the test's own: the machine's /dev/full is every process's.
  const std::string device = tmp / "full";
  const bool ownDevice = testing::MakeCharDevice(device, testing::kFullDevice);
  const std::string tree = Quote(tmp / "tree");
  const struct {
    std::string args;
    int status;
    const char* says;
    bool needsDevice = false;
  } cases[] = {
      {"--import " + Quote(tmp / "missing.json"), 1, "missing.json: cannot open: No such file"},
      {"--import " + Quote(tmp / "cut.json") + " --tree", 1, "cut.json: truncated at byte 34\n"},
      {"--import " + Quote(tmp / "tree/f"), 1, "f: not an ncdu export"},
      {"--export " + Quote(device) + " " + tree, 1, "/full: not replaced: a device", true},
      {"--export " + Quote(tmp / "no/such/dir/x.json") + " " + tree, 1, "cannot create"},
      {"--export - --tree " + tree, 2, "usage:"},
      {"--import " + Quote(tmp / "cut.json") + " " + tree, 2, "usage:"},
      {"--export", 2, "usage:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    if (c.needsDevice && !ownDevice) continue;  // only root may make a device
    const ShellRun r = Shell(kScan + " " + c.args, true);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Size:"), std::string::npos) << r.out;  // no tree shown as complete
  }
  if (!ownDevice) GTEST_SKIP() << "cannot make a device here (root only): no failing write";
  // A write that fails, here through standard output, which may be any file at all.
  const ShellRun full =
      Shell("{ " + kScan + " --export - " + tree + " >" + Quote(device) + "; }", true);
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.out, "orrery-scan: -: cannot write: No space left on device\n");
  EXPECT_TRUE(testing::IsCharDevice(device, testing::kFullDevice));  // neither replaced nor moved
}

// A cut-off export, plain or compressed and named anyhow, is an export that cannot be read: the
// window takes it as one (and says why), orrery-scan says why in one line with status 1.
TEST(OrreryScanImport, TruncatedExportsAreExportsThatCannotBeRead) {
  TempFolder tmp;
  for (int i = 0; i < 300; ++i)
    tmp.File("tree/file" + std::to_string(i), std::string(static_cast<std::size_t>(i % 7), 'x'));
  const std::string whole = Shell(kScan + " --export - " + Quote(tmp / "tree")).out;  // some 20 KB
  const std::string packed = Packed(whole);
  const std::string_view sources[] = {whole, packed};
  const struct {
    bool compressed;
    const char* name;
    double share;  // of the bytes kept; negative: all but the last
    const char* says;
  } cases[] = {
      {true, "half.zst", 0.5, "compressed data truncated"},
      {true, "nearly.zst", -1, "compressed data truncated"},
      {true, "named-anyhow", 0.5, "compressed data truncated"},
      {false, "half.json", 0.5, "truncated at byte"},
      {false, "half-named-anyhow", 0.5, "truncated at byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string_view from = sources[c.compressed ? 1 : 0];
    const std::size_t keep =
        c.share < 0 ? from.size() - 1
                    : static_cast<std::size_t>(static_cast<double>(from.size()) * c.share);
    WriteFile(tmp / c.name, from.substr(0, keep));
    EXPECT_TRUE(IsNcduExportFile(tmp / c.name));
    const TNcduImport imported = ImportNcduFile(tmp / c.name);
    EXPECT_FALSE(imported.Tree);
    EXPECT_NE(imported.Error.find(c.says), std::string::npos) << imported.Error;
    const ShellRun r = Shell(kScan + " --import " + Quote(tmp / c.name), true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "orrery-scan: " + (tmp / c.name) + ": " + imported.Error + "\n");
  }
}

TEST(RealTools, NcduReadsOrrerysExportWithTheSameSizesAndNames) {
  if (!Installed("ncdu"))
    GTEST_SKIP() << "ncdu is not installed (scripts/setup.sh test installs it)";
  TempFolder tmp;
  MakeFixture(tmp, true);
  TempFolder out;
  ASSERT_EQ(
      Shell(kScan + " --export " + Quote(out / "orrery.json") + " " + Quote(tmp.path())).status, 0);
  // ncdu re-exports what it read; -e keeps the dates.
  ASSERT_EQ(Shell("ncdu -e -f " + Quote(out / "orrery.json") + " -o " + Quote(out / "ncdu.json") +
                  " </dev/null")
                .status,
            0);
  EXPECT_EQ(Shell(kScan + " --import " + Quote(out / "ncdu.json") + " --tree").out,
            Shell(kScan + " --tree " + Quote(tmp.path())).out);
}

TEST(RealTools, OrreryReadsNcduAndGduExportsAsItsOwnScanSeesTheFolder) {
  const bool ncdu = Installed("ncdu");
  const bool gdu = Installed("gdu");
  if (!ncdu && !gdu) GTEST_SKIP() << "ncdu and gdu are not installed";
  TempFolder tmp;
  MakeFixture(tmp, !gdu);  // gdu writes names that are not UTF-8 with U+FFFD in place
  TempFolder out;
  const std::string scan = Shell(kScan + " --tree " + Quote(tmp.path())).out;
  const auto imported = [&](const std::string& file) {
    return Shell(kScan + " --import " + Quote(file) + " --tree").out;
  };
  if (ncdu) {
    // ncdu writes the listing order, so even the colours agree; -e adds the dates.
    ASSERT_EQ(Shell("ncdu -e -o " + Quote(out / "e.json") + " " + Quote(tmp.path())).status, 0);
    EXPECT_EQ(imported(out / "e.json"), scan);
    ASSERT_EQ(Shell("ncdu -o " + Quote(out / "n.json") + " " + Quote(tmp.path())).status, 0);
    EXPECT_EQ(Without(imported(out / "n.json"), {5}), Without(scan, {5}));
  }
  if (gdu) {
    // gdu writes its own order, and as a folder's mtime the latest below it: Size, Count,
    // names and chart order agree.
    ASSERT_EQ(
        Shell("gdu -o " + Quote(out / "g.json") + " " + Quote(tmp.path()) + " >/dev/null").status,
        0);
    EXPECT_EQ(Without(imported(out / "g.json"), {4, 5}), Without(scan, {4, 5}));
  }
}

// Disk usage and what deleting frees travel through the export: every size of the scan comes
// back from Orrery's own file and from ncdu's export of what it read of it.
TEST(RealTools, EverySizeSurvivesTheExportAndNcdu) {
  TempFolder tmp;
  MakeFixture(tmp, true);
  ASSERT_EQ(::link((tmp / "docs/Notes.md").c_str(), (tmp / "empty/notes-link").c_str()), 0);
  TempFolder out;
  const std::string file = out / "scan.json";
  ASSERT_EQ(Shell(kScan + " --export " + Quote(file) + " " + Quote(tmp.path())).status, 0);
  const bool ncdu = Installed("ncdu");
  if (ncdu) {
    ASSERT_EQ(Shell("ncdu -e -f " + Quote(file) + " -o " + Quote(out / "ncdu.json") + " </dev/null")
                  .status,
              0);
  }
  for (const char* kind : {"apparent", "disk", "freed"}) {
    SCOPED_TRACE(kind);
    const std::string size = std::string(" --size ") + kind;
    const std::string scan = Shell(kScan + " --tree" + size + " " + Quote(tmp.path())).out;
    EXPECT_EQ(Shell(kScan + " --import " + Quote(file) + " --tree" + size).out, scan);
    if (ncdu) {
      EXPECT_EQ(Shell(kScan + " --import " + Quote(out / "ncdu.json") + " --tree" + size).out,
                scan);
    }
  }
  const std::string disk = Shell(kScan + " --size disk " + Quote(tmp.path())).out;
  const std::string du = Shell("du -s -B1 -x " + Quote(tmp.path())).out;
  EXPECT_EQ(disk.substr(6, disk.find(' ', 6) - 6), du.substr(0, du.find('\t')));
}

// The link facts each writer gives, read into disk usage and freed sizes.
TEST(NcduImportSizes, EachWritersLinks) {
  struct Case {
    const char* what;
    const char* json;
    const char* lines;  // --tree's size column in disk usage, then freed, per line
  };
  const Case cases[] = {
      {"ncdu 1.16: nlink, dev inherited; the root frees what has every link below it",
       R"([1,2,{},[{"name":"/r","dsize":4096,"dev":9},
[{"name":"d","dsize":4096},{"name":"a","dsize":8192,"ino":5,"nlink":2},
{"name":"b","dsize":8192,"ino":5,"nlink":2}],
{"name":"c","dsize":512,"ino":6,"nlink":3},{"name":"e","dsize":512,"ino":6,"nlink":3}]])",
       "16896 16384|12288 12288|8192 0|0 0|512 0|0 0|"},
      {"ncdu 1.x: hlnkc without a count, never freed; another dev is another inode",
       R"([1,1,{},[{"name":"/r"},{"name":"a","dsize":100,"ino":5,"hlnkc":true},
{"name":"b","dsize":100,"ino":5,"hlnkc":true},{"name":"c","dsize":100,"ino":5,"dev":3,"hlnkc":true}]])",
       "200 0|100 0|0 0|100 0|"},
      {"gdu: only later occurrences are marked, and count where the first one is",
       R"([1,2,{"progname":"gdu"},[{"name":"/r"},{"name":"a","dsize":100},
{"name":"b","dsize":100,"ino":5,"hlnkc":true}]])",
       "100 100|100 100|0 0|"},
      {"every width the tree keeps a file's blocks in, and sizes in no whole blocks",
       R"([1,2,{},[{"name":"/r"},{"name":"a","dsize":65024},{"name":"b","dsize":65536},
{"name":"c","dsize":8388096},{"name":"d","dsize":8388608},{"name":"e","dsize":1000}]])",
       "16908264 16908264|65024 65024|65536 65536|8388096 8388096|8388608 8388608|1000 1000|"},
      {"a dsize of another type is left out",
       R"([1,2,{},[{"name":"/r"},{"name":"a","dsize":1.5,"asize":3},{"name":"b","dsize":-1}]])",
       "0 0|0 0|0 0|"},
  };
  TempFolder tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(tmp / "e.json", c.json);
    const std::string disk =
        Shell(kScan + " --import " + Quote(tmp / "e.json") + " --tree --size disk").out;
    const std::string freed =
        Shell(kScan + " --import " + Quote(tmp / "e.json") + " --tree --size freed").out;
    std::istringstream d(Without(disk, {0, 1, 3, 4, 5, 6})), f(Without(freed, {0, 1, 3, 4, 5, 6}));
    std::string lines;
    for (std::string a, b; std::getline(d, a) && std::getline(f, b);)
      if (a.size() > 1 && a.find("Size") == std::string::npos)
        lines += a.substr(0, a.size() - 1) + " " + b;
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace
}  // namespace orrery
