// orrery-scan as scripts use it: the tree lines, the escaping of names, the totals line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/Devices.h"
#include "support/Sanitizers.h"
#include "support/TempFolder.h"
#include "support/Unprivileged.h"

namespace orrery {
namespace {

struct ScanRun {
  std::string out;
  int status;
};

// orrery-scan `args`, or the shell command `command` when given; standard error goes with
// standard output.
ScanRun RunScan(const std::string& args, const std::string& command = {}) {
  ScanRun r{{}, -1};
  const std::string line = command.empty() ? std::string(ORRERY_SCAN_EXE) + " " + args : command;
  std::FILE* p = ::popen((line + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  r.status = ::pclose(p);
  return r;
}

std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

TEST(OrreryScan, TreeLinesAndTotals) {
  testing::TempFolder tmp;
  tmp.File("sub/x\\y", "1234");
  tmp.File(std::string("tab\there"), "1");
  tmp.File(std::string("nl\nctl\x01\x7f"), "");
  const ScanRun r = RunScan("--tree " + Quote(tmp.path()));
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> lines;
  for (std::size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(r.out.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 6u) << r.out;
  // depth, IsFolder, Size, Count, Color, Date, Name
  EXPECT_TRUE(lines[0].starts_with("0\t1\t5\t4\t00000000\t0.000000\t")) << lines[0];
  EXPECT_EQ(lines[0].back(), '\t');  // the root has no name
  const auto fields = [](const std::string& line) {
    std::vector<std::string> f;
    for (std::size_t at = 0;;) {
      const std::size_t tab = line.find('\t', at);
      f.push_back(line.substr(at, tab - at));
      if (tab == std::string::npos) return f;
      at = tab + 1;
    }
  };
  const auto sub = fields(lines[1]);
  EXPECT_EQ(sub[0], "1");
  EXPECT_EQ(sub[1], "1");
  EXPECT_EQ(sub[6], "sub");
  EXPECT_EQ(fields(lines[2])[6], "x\\\\y");
  EXPECT_EQ(fields(lines[2])[0], "2");
  EXPECT_EQ(fields(lines[3])[6], "nl\\nctl\\x01\\x7F");
  EXPECT_EQ(fields(lines[4])[6], "tab\\there");
  EXPECT_EQ(sub[4].size(), 8u);
  EXPECT_EQ(sub[4].substr(0, 2), "FF");
  EXPECT_EQ(lines[5], "Size: 5 Elements: 4");
}

// Standard output and standard error apart, with the exit status.
struct SplitRun {
  std::string out;
  std::string err;
  int exitCode;
};

SplitRun RunSplit(const std::string& exe, const std::string& args, const std::string& errFile) {
  const ScanRun r = [&] {
    ScanRun run{{}, -1};
    std::FILE* p = ::popen((exe + " " + args + " 2>" + Quote(errFile)).c_str(), "r");
    if (p == nullptr) return run;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) run.out.append(buf, n);
    run.status = ::pclose(p);
    return run;
  }();
  std::string err;
  if (std::FILE* f = std::fopen(errFile.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) err.append(buf, n);
    std::fclose(f);
  }
  return {r.out, err, WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1};
}

TEST(OrreryScan, StartPathsThatAreNoFolderFailWithTheTotalsLine) {
  testing::TempFolder tmp;
  tmp.File("plain.txt", "abc");
  const struct {
    std::string path;
    std::string err;
  } cases[] = {
      {"/no/such/orrery/folder",
       "orrery-scan: cannot access '/no/such/orrery/folder': No such file or directory\n"},
      {tmp / "plain.txt", "orrery-scan: '" + (tmp / "plain.txt") + "' is not a folder\n"},
  };
  for (const auto& c : cases) {
    const SplitRun r = RunSplit(ORRERY_SCAN_EXE, Quote(c.path), tmp / "err");
    EXPECT_EQ(r.exitCode, 1) << c.path;
    EXPECT_EQ(r.out, "Size: 0 Elements: 0\n");
    EXPECT_EQ(r.err, c.err);
  }
  // No PATH at all is a usage error, by its own status: a crash or a signal is not one.
  const ScanRun none = RunScan("");
  ASSERT_TRUE(WIFEXITED(none.status)) << none.status;
  EXPECT_EQ(WEXITSTATUS(none.status), 2);
  for (const char* bad : {"-j 0", "--threads", "-j x", "--threads=-1"}) {
    const SplitRun r =
        RunSplit(ORRERY_SCAN_EXE, std::string(bad) + " " + Quote(tmp.path()), tmp / "err");
    EXPECT_EQ(r.exitCode, 2) << bad;
  }
}

// Help, version and usage errors by their exact exit status (a crash is not a usage error),
// with what each prints where.
TEST(OrreryScan, HelpVersionAndUsageErrors) {
  testing::TempFolder tmp;
  tmp.File("a/b", "12");
  const std::string usage = "usage: orrery-scan [--tree]";
  const struct {
    std::string args;
    int exitCode;
    std::string outStart, errStart;
  } cases[] = {
      {"--help", 0, usage, ""},
      {"-h", 0, usage, ""},
      {"--version", 0, "orrery-scan ", ""},
      {"", 2, "", usage},
      {"--bogus " + Quote(tmp.path()), 2, "", "orrery-scan: unknown option '--bogus'\n" + usage},
      {"-x " + Quote(tmp.path()), 2, "", "orrery-scan: unknown option '-x'"},
      {Quote(tmp.path()) + " " + Quote(tmp.path()), 2, "", usage},
      {"--import", 2, "", usage},
      {"--tree --export - " + Quote(tmp.path()), 2, "", usage},
      {"-- " + Quote(tmp / "a"), 0, "Size: 2 Elements: 1\n", ""},
  };
  for (const auto& c : cases) {
    const SplitRun r = RunSplit(ORRERY_SCAN_EXE, c.args, tmp / "err");
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args;
    EXPECT_EQ(r.out.substr(0, c.outStart.size()), c.outStart) << c.args;
    EXPECT_EQ(r.err.substr(0, c.errStart.size()), c.errStart) << c.args;
    if (c.exitCode == 2) {
      EXPECT_EQ(r.out, "") << c.args;
    }
    if (c.exitCode == 0) {
      EXPECT_EQ(r.err, "") << c.args;
    }
  }
  EXPECT_EQ(RunSplit(ORRERY_SCAN_EXE, "--version", tmp / "err").out,
            std::string("orrery-scan ") + ORRERY_VERSION + "\n");
}

TEST(OrreryScan, UnreadableFoldersWarnOneLineEachAndFailAtTheEnd) {
  testing::TempFolder tmp;
  testing::OpenToEveryone(tmp.path());
  tmp.File("a/locked/secret", "12345");
  tmp.File("b.txt", "12");
  tmp.File("z/locked2/x", "1");
  ::chmod((tmp / "a/locked").c_str(), 0);
  ::chmod((tmp / "z/locked2").c_str(), 0);
  tmp.Folder("out");
  ::chmod((tmp / "out").c_str(), 0777);  // where the child writes its standard error
  // A copy of the program the unprivileged child can surely run.
  const std::string exe = tmp / "orrery-scan";
  ASSERT_EQ(std::system(("cp " + Quote(ORRERY_SCAN_EXE) + " " + Quote(exe)).c_str()), 0);
  const auto seen = testing::RunUnprivileged([&] {
    const SplitRun r = RunSplit(exe, "-j 2 " + Quote(tmp.path()), tmp / "out/err1");
    return std::to_string(r.exitCode) + "\n" + r.out;
  });
  // Named as du names them, however many slashes end the start path.
  const std::optional<std::string> errors = testing::RunUnprivileged([&] {
    std::string err;
    for (const char* slashes : {"", "/", "//"})
      err += RunSplit(exe, "--threads 1 " + Quote(tmp.path() + slashes), tmp / "out/err2").err;
    return err;
  });
  ::chmod((tmp / "a/locked").c_str(), 0755);
  ::chmod((tmp / "z/locked2").c_str(), 0755);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(*seen,
            "1\nSize: " + std::to_string(2 + std::filesystem::file_size(exe)) +
                " Elements: 8\n");  // a, a/locked, b.txt, out, out/err1, the copy, z, z/locked2
  ASSERT_TRUE(errors.has_value());
  const std::string once = "orrery-scan: cannot read folder '" + (tmp / "a/locked") +
                           "'\norrery-scan: cannot read folder '" + (tmp / "z/locked2") + "'\n";
  EXPECT_EQ(*errors, once + once + once);
}

TEST(OrreryScan, RunsWithTheSoftLimitOnOpenFilesRaisedToTheHardOne) {
  testing::TempFolder tmp;
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  EXPECT_EQ(testing::SoftOpenFileLimitOf(ORRERY_SCAN_EXE, {"--import"}, tmp.path(), 64),
            limit.rlim_max);
}

TEST(OrreryScan, DeepChainsOnManyThreadsAreReadWholeUnderAnyLimitOnOpenFiles) {
  // 64 chains of 300 folders, chain k ending in a file of k + 1 bytes: every thread deep at
  // once. Limits as a shell's ulimit sets them, the soft one alone (the program raises it) and
  // the hard one too.
  testing::TempFolder tmp;
  std::int64_t size = 0;
  std::string chain;
  for (int level = 0; level < 300; ++level) chain += "/d";
  for (int k = 0; k < 64; ++k) {
    tmp.File("t/c" + std::to_string(k) + chain + "/f",
             std::string(static_cast<std::size_t>(k + 1), 'x'));
    size += k + 1;
  }
  const std::string expected =
      "Size: " + std::to_string(size) + " Elements: " + std::to_string(64 * 302) + "\n";
  struct Case {
    const char* limit;
    const char* threads;
  };
  for (const Case c :
       {Case{"-S -n 1024", "16"}, Case{"-S -n 1024", "64"}, Case{"-n 1024", "64"},
        Case{"-S -n 64", "1"}, Case{"-S -n 64", "32"}, Case{"-n 64", "8"}, Case{"-S -n 16", "64"},
        Case{"-n 16", "1"}, Case{"-n 16", "16"}, Case{"-n 16", "64"}}) {
    SCOPED_TRACE(std::string("ulimit ") + c.limit + ", -j " + c.threads);
    const SplitRun r =
        RunSplit(std::string("ulimit ") + c.limit + "; exec " + ORRERY_SCAN_EXE,
                 std::string("-j ") + c.threads + " " + Quote(tmp / "t"), tmp / "err");
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
  }
  // Sixteen chains as the sources of one chart, read at the same time: their scans share what
  // the limit leaves.
  std::string sources;
  std::int64_t sourcesSize = 0;
  for (int k = 0; k < 16; ++k) {
    sources += " --import " + Quote(tmp / ("t/c" + std::to_string(k)));
    sourcesSize += k + 1;
  }
  const SplitRun r =
      RunSplit(std::string("ulimit -n 16; exec ") + ORRERY_SCAN_EXE, sources, tmp / "err");
  EXPECT_EQ(r.out, "Size: " + std::to_string(sourcesSize) +
                       " Elements: " + std::to_string(16 * 302) + "\n");
  EXPECT_EQ(r.err, "");
}

// What --export may write to: a regular file it replaces (keeping its mode and owner) or a new
// one, nothing else, directly or through a symbolic link. A FIFO's read end is held open
// without blocking, so a writer would get in (and be seen) rather than hang the test.
TEST(OrreryScan, ExportReplacesOnlyRegularFilesAndKeepsTheirMode) {
  testing::TempFolder tmp;
  tmp.File("tree/a", "12");
  const std::string out = tmp / "out";
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  const bool root = ::geteuid() == 0;
  enum class Target {
    kNew,
    kNewOfTheLongestName,
    kFile0600,
    kFileOfNobody,
    kSetIdFile,
    kFifo,
    kLinkToFifo,
    kFolder,
    kDevice,
    kLinkToDevice,
    kLinkToFile,
    kDanglingLink
  };
  const struct {
    Target target;
    int status;
    const char* says;
  } cases[] = {
      {Target::kNew, 0, ""},
      // The temporary file beside it needs a name of its own that the folder takes.
      {Target::kNewOfTheLongestName, 0, ""},
      {Target::kFile0600, 0, ""},
      {Target::kFileOfNobody, 0, ""},
      // An export is no program: a set-id program replaced by one loses those bits (and the
      // sticky one), as chown would clear them.
      {Target::kSetIdFile, 0, ""},
      {Target::kFifo, 1, "x: not replaced: a FIFO, not a regular file\n"},
      {Target::kLinkToFifo, 1, "x: not replaced: a symbolic link, not a regular file\n"},
      {Target::kFolder, 1, "x: not replaced: a folder, not a regular file\n"},
      {Target::kDevice, 1, "null: not replaced: a device, not a regular file\n"},
      {Target::kLinkToDevice, 1, "x: not replaced: a symbolic link, not a regular file\n"},
      // Refused, see ExportNcduFile: a link's target is chosen by whoever made the link.
      {Target::kLinkToFile, 1, "x: not replaced: a symbolic link, not a regular file\n"},
      {Target::kDanglingLink, 1, "x: not replaced: a symbolic link, not a regular file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.target));
    std::filesystem::remove_all(out);
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    std::string file = out + "/x";
    const std::string target = out + "/target";
    int fifoReader = -1;
    switch (c.target) {
      case Target::kNew:
        break;
      case Target::kNewOfTheLongestName:
        file = out + "/" + std::string(NAME_MAX, 'n');
        break;
      case Target::kFile0600:
      case Target::kFileOfNobody:
        tmp.File("out/x", "old");
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        if (c.target == Target::kFileOfNobody) {
          if (!root) continue;  // only root may give a file away
          ASSERT_EQ(::chown(file.c_str(), testing::kUnprivilegedId, testing::kUnprivilegedId), 0);
        }
        break;
      case Target::kFifo:
      case Target::kLinkToFifo:
        ASSERT_EQ(::mkfifo((c.target == Target::kFifo ? file : target).c_str(), 0666), 0);
        if (c.target == Target::kLinkToFifo) tmp.Link("out/x", target);
        fifoReader = ::open((c.target == Target::kFifo ? file : target).c_str(),
                            O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fifoReader, 0);
        break;
      case Target::kFolder:
        ASSERT_EQ(::mkdir(file.c_str(), 0755), 0);
        break;
      case Target::kSetIdFile:
        tmp.File("out/x", "old");
        ASSERT_EQ(::chmod(file.c_str(), 07755), 0);
        break;
      // A null device of the test's own: the machine's /dev/null is every process's.
      case Target::kDevice:
        file = out + "/null";
        if (!testing::MakeCharDevice(file, testing::kNullDevice)) continue;  // root only
        break;
      case Target::kLinkToDevice:
        if (!testing::MakeCharDevice(target, testing::kNullDevice)) continue;
        tmp.Link("out/x", target);
        break;
      case Target::kLinkToFile:
        tmp.File("out/target", "old");
        tmp.Link("out/x", target);
        break;
      case Target::kDanglingLink:
        tmp.Link("out/x", target);
        break;
    }
    std::vector<std::string> before;
    for (const auto& e : std::filesystem::directory_iterator(out))
      before.push_back(e.path().filename());
    std::sort(before.begin(), before.end());

    const ScanRun r = RunScan("--export " + Quote(file) + " " + Quote(tmp / "tree"));
    ASSERT_TRUE(WIFEXITED(r.status)) << r.out;
    EXPECT_EQ(WEXITSTATUS(r.status), c.status) << r.out;
    std::vector<std::string> after;
    for (const auto& e : std::filesystem::directory_iterator(out))
      after.push_back(e.path().filename());
    std::sort(after.begin(), after.end());
    if (c.target == Target::kNew || c.target == Target::kNewOfTheLongestName)
      before.push_back(std::filesystem::path(file).filename());
    std::sort(before.begin(), before.end());
    EXPECT_EQ(after, before);  // no temporary file left, nothing made in the link's stead
    if (c.status == 0) {
      EXPECT_EQ(r.out, "Size: 2 Elements: 1\n");
      struct stat st {};
      ASSERT_EQ(::lstat(file.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      const bool made = c.target == Target::kNew || c.target == Target::kNewOfTheLongestName;
      EXPECT_EQ(st.st_mode & 07777, made                             ? 0666 & ~mask
                                    : c.target == Target::kSetIdFile ? 0755
                                                                     : 0600);
      EXPECT_EQ(st.st_uid,
                c.target == Target::kFileOfNobody ? testing::kUnprivilegedId : ::geteuid());
      std::FILE* f = std::fopen(file.c_str(), "r");
      ASSERT_NE(f, nullptr);
      char head[6] = {};
      EXPECT_EQ(std::fread(head, 1, 5, f), 5u);
      std::fclose(f);
      EXPECT_STREQ(head, "[1,2,");
      continue;
    }
    EXPECT_TRUE(r.out.ends_with(c.says)) << r.out;  // one line, the reason, no totals
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    if (fifoReader >= 0) {
      char byte = 0;
      EXPECT_LE(::read(fifoReader, &byte, 1), 0);  // nothing arrived
      ::close(fifoReader);
    }
    if (c.target == Target::kLinkToFile) {
      std::FILE* f = std::fopen(target.c_str(), "r");
      ASSERT_NE(f, nullptr);
      char old[8] = {};
      EXPECT_EQ(std::fread(old, 1, sizeof old - 1, f), 3u);
      std::fclose(f);
      EXPECT_STREQ(old, "old");
    }
    if (c.target == Target::kDanglingLink) {
      EXPECT_FALSE(std::filesystem::exists(target));
    }
    if (c.target == Target::kDevice || c.target == Target::kLinkToDevice) {
      EXPECT_TRUE(
          testing::IsCharDevice(c.target == Target::kDevice ? file : target, testing::kNullDevice));
    }
  }
}

// orrery-scan `args` with its address space limited to `kib` KiB.
ScanRun RunScanWithin(long kib, const std::string& args) {
  return RunScan("", "ulimit -v " + std::to_string(kib) + " && exec " +
                         std::string(ORRERY_SCAN_EXE) + " " + args);
}

// Memory that runs out is a failure like any other, as the window says "out of memory": one
// line and status 1, not an abort with the C++ runtime's words and a core.
TEST(OrreryScan, MemoryThatRunsOutIsOneLineAndStatusOne) {
  if (testing::kUnderSanitizer)
    GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than any limit leaves";
  testing::TempFolder tmp;
  tmp.File("small.json", R"([1,2,{},[{"name":"/r"},{"name":"a","asize":1}]])");
  // Some 50 MB of tree from 7 MB of export.
  std::string big = R"([1,2,{},[{"name":"/r"})";
  for (int i = 0; i < 200000; ++i)
    big += R"(,{"name":"file)" + std::to_string(i) + R"(","asize":)" + std::to_string(i) + "}";
  big += "]]";
  tmp.File("big.json", big);
  // The least address space (to a MiB) in which the program reads the small export: its code
  // and libraries. The big one needs far more than a few MiB beyond.
  const std::string small = "--import " + Quote(tmp / "small.json");
  long fails = 1024, works = 1024 * 1024;
  if (RunScanWithin(works, small).status != 0) GTEST_SKIP() << "orrery-scan needs over 1 GiB";
  while (works - fails > 1024) {
    const long middle = (fails + works) / 2;
    (RunScanWithin(middle, small).status == 0 ? works : fails) = middle;
  }
  const ScanRun r = RunScanWithin(works + 8 * 1024, "--import " + Quote(tmp / "big.json"));
  ASSERT_TRUE(WIFEXITED(r.status)) << r.out;
  EXPECT_EQ(WEXITSTATUS(r.status), 1) << r.out;
  EXPECT_TRUE(r.out.ends_with("out of memory\n")) << r.out;
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  // A find starts threads of its own, whose stacks a tight limit refuses too: at every limit
  // from too little for the tree to enough for the threads, the run ends in its answer or in
  // one line and status 1, never in an abort.
  for (long kib = works + 8 * 1024; kib <= works + 256 * 1024; kib += 16 * 1024) {
    const ScanRun f = RunScanWithin(kib, "--import " + Quote(tmp / "big.json") + " --find '*1*'");
    SCOPED_TRACE(kib);
    ASSERT_TRUE(WIFEXITED(f.status)) << f.out;
    if (WEXITSTATUS(f.status) == 0) continue;
    EXPECT_EQ(WEXITSTATUS(f.status), 1) << f.out;
    EXPECT_EQ(f.out.find('\n'), f.out.size() - 1) << f.out;
    EXPECT_TRUE(f.out.starts_with("orrery-scan: ")) << f.out;
  }
}

TEST(OrreryScan, EveryRunStartsTheColoursAtSeedZero) {
  testing::TempFolder tmp;
  tmp.File("one");
  // Seed 0's first colour, whatever this test program's own generator has drawn.
  for (int run = 0; run < 2; ++run) {
    const ScanRun r = RunScan("--tree " + Quote(tmp.path()));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\n1\t0\t0\t0\tFFB6978B\t"), std::string::npos) << r.out;
  }
}

TEST(OrreryScan, SameTreeOutputForAnyThreadCount) {
  // Deep chains, odd names and many small folders; colours included in the comparison.
  testing::TempFolder tmp;
  std::string chain = "deep";
  for (int i = 0; i < 150; ++i) {
    chain += "/d";
    if (i % 10 == 0)
      tmp.File(chain + "/beside" + std::to_string(i),
               std::string(static_cast<std::size_t>(i % 7), 'x'));
  }
  tmp.File(chain + "/bottom", "12345");
  for (const char* odd : {"tab\there", "nl\nx", "\xff\xfe bytes", "Äpfel", "...", "-x", "ẞ"})
    tmp.File(std::string("odd/") + odd + "/f", odd);
  for (int i = 0; i < 300; ++i) {
    const std::string dir = "many/" + std::to_string(i % 17) + "/" + std::to_string(i);
    tmp.File(dir + "/a", std::string(static_cast<std::size_t>(i % 11), 'y'));
    if (i % 3 == 0) tmp.Folder(dir + "/empty");
  }
  const ScanRun one = RunScan("--tree -j 1 " + Quote(tmp.path()));
  ASSERT_EQ(one.status, 0) << one.out;
  EXPECT_GT(one.out.size(), 20000u);
  for (const char* threads : {"-j 2", "--threads 8", "--threads=3"}) {
    const ScanRun r = RunScan(std::string("--tree ") + threads + " " + Quote(tmp.path()));
    EXPECT_EQ(r.status, 0) << threads;
    EXPECT_TRUE(r.out == one.out) << threads << ": the output differs";
  }
}

}  // namespace
}  // namespace orrery
