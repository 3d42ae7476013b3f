// orrery-scan --compare against the file system itself: both trees are walked here, with
// std::filesystem, and every line of the output is checked against those walks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Shell.h"
#include "support/TempFolder.h"

namespace orrery {
namespace {

namespace fs = std::filesystem;
using testing::Quote;
using testing::Shell;

// Runs the scanner as a child process over small trees with known changes and checks its exit
// status and text output. MakeBefore and MakeAfter build the two states; two tests export the
// first to a JSON baseline and then compare the second with it, so the export has to succeed
// first. One of them rebuilds paths from the depth column and looks them up in the maps from Walk,
// the other expects an exact text. The remaining tests supply baselines that are broken, empty or
// sent through a pipe.
const std::string kScan = ORRERY_SCAN_EXE;

// The zero default counts: a folder without files, such as emptied in the later tree, gets no
// additions in Walk and stays at Size 0.
struct TEntry {
  bool Folder = false;
  std::int64_t Size = 0;  // apparent: a folder's is the sum of its files'
};

// Every entry below `root` by its relative path.
std::map<std::string, TEntry> Walk(const std::string& root) {
  std::map<std::string, TEntry> out;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(item.path(), root).string();
    // The reference stays valid while the loop below inserts or looks up parents, because a
    // std::map doesn't move its nodes.
    TEntry& e = out[rel];
    e.Folder = item.is_directory();
    if (e.Folder) continue;
    e.Size = static_cast<std::int64_t>(item.file_size());
    // Adds the file to each folder above it: gone/deeper/g2 with 20 bytes adds 20 to gone/deeper
    // and 20 to gone. The parent of a top-level name is the empty path, which ends the loop, so
    // the root has no entry of its own.
    for (fs::path up = fs::path(rel).parent_path(); !up.empty(); up = up.parent_path())
      out[up.string()].Size += e.Size;
  }
  return out;
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream in(line);
  std::string cell;
  while (std::getline(in, cell, '\t')) cells.push_back(cell);
  // getline yields nothing after a final tab, so an empty last cell is put back here. Without it a
  // row with an empty name would be one cell short and fail the check for 9 cells.
  if (!line.empty() && line.back() == '\t') cells.emplace_back();
  return cells;
}

// Two trees a week apart: grown, shrunk, new, a vanished folder with a subfolder, a renamed
// folder, an emptied folder.
void MakeBefore(const testing::TempFolder& t) {
  t.File("w/grow", std::string(100, 'x'));
  t.File("w/shrink", std::string(500, 'x'));
  t.File("w/same", "1234567");
  t.File("w/gone/g1", std::string(10, 'x'));
  t.File("w/gone/deeper/g2", std::string(20, 'x'));
  t.File("w/docs/a", "a");
  t.File("w/emptied/e", std::string(40, 'x'));
}
void MakeAfter(const testing::TempFolder& t) {
  t.File("w/grow", std::string(300, 'x'));
  t.File("w/shrink", std::string(200, 'x'));
  t.File("w/same", "1234567");
  t.File("w/papers/a", "a");
  t.File("w/fresh/new", std::string(50, 'x'));
  // No file creates this folder any more, so it is made explicitly. It has to exist for the change
  // to read as shrunk from 40 to 0 and not as gone.
  t.Folder("w/emptied");
}

TEST(CompareCommand, TreeColumnsAgreeWithAWalkOfBothTrees) {
  const testing::TempFolder before, after;
  MakeBefore(before);
  MakeAfter(after);
  const std::string baseline = before / "base.json";
  ASSERT_EQ(Shell(kScan + " --export " + Quote(baseline) + " " + Quote(before / "w")).status, 0);
  const auto old = Walk(before / "w");
  const auto now = Walk(after / "w");

  const auto run = Shell(kScan + " --compare " + Quote(baseline) + " --tree " + Quote(after / "w"));
  ASSERT_EQ(run.status, 0) << run.out;
  std::stringstream lines(run.out);
  std::string line;
  std::vector<std::string> path;  // by depth
  std::map<std::string, int> seen;
  std::int64_t rootChange = 0;
  while (std::getline(lines, line) && line.find('\t') != std::string::npos) {
    const auto cells = Split(line);
    if (cells.size() != 9) break;  // the largest changes follow the tree
    const auto depth = static_cast<std::size_t>(std::stoi(cells[0]));
    // stoll accepts a leading plus or minus sign, so signed changes need no special handling.
    const std::int64_t change = std::stoll(cells[6]);
    const std::string& status = cells[7];
    // The root is in neither map, so its change is kept for the totals at the end. Leaving here
    // also keeps depth - 1 below from wrapping round at 0.
    if (depth == 0) {
      rootChange = change;
      continue;
    }
    // Rows come parent first, so cutting the path to depth - 1 names leaves just the ancestors.
    // After gone, deeper and g2, a row g1 at depth 2 keeps only gone and becomes gone/g1.
    path.resize(depth - 1);
    std::string rel;
    for (const auto& p : path) rel += p + "/";
    rel += cells[8];
    path.push_back(cells[8]);
    // Counted rather than set, so that a path printed twice gives 2 and fails the comparison with
    // the map of ones.
    ++seen[rel];
    SCOPED_TRACE(rel);
    const auto o = old.find(rel);
    const auto n = now.find(rel);
    const bool inOld = o != old.end(), inNow = n != now.end();
    // Has to stop the test: the lines below read the old entry whenever there is no new one, and
    // would dereference end() if both were absent.
    ASSERT_TRUE(inOld || inNow);
    const std::int64_t oldSize = inOld ? o->second.Size : 0;
    const std::int64_t newSize = inNow ? n->second.Size : 0;
    EXPECT_EQ(change, newSize - oldSize);
    // A vanished entry shows the size it had, as it has no current one.
    EXPECT_EQ(std::stoll(cells[2]), inNow ? newSize : oldSize);
    EXPECT_EQ(cells[1] == "1", inNow ? n->second.Folder : o->second.Folder);
    // Presence is decided before size. An entry found on one side only is gone or new even if its
    // size is 0, which would otherwise read as the same.
    const std::string expected = !inNow              ? "gone"
                                 : !inOld            ? "new"
                                 : newSize > oldSize ? "grown"
                                 : newSize < oldSize ? "shrunk"
                                                     : "same";
    EXPECT_EQ(status, expected);
  }
  // Every entry of either tree has exactly one line.
  std::map<std::string, int> all;
  for (const auto& [p, e] : old) all[p] = 1;
  for (const auto& [p, e] : now) all[p] = 1;
  all.erase("base.json");
  EXPECT_EQ(seen, all);
  std::int64_t oldTotal = 0, newTotal = 0;
  // Only names without a slash are added, since a folder's Size already includes its files. This
  // gives 678 here and 558 below, a root change of -120.
  for (const auto& [p, e] : old)
    if (p.find('/') == std::string::npos && p != "base.json") oldTotal += e.Size;
  for (const auto& [p, e] : now)
    if (p.find('/') == std::string::npos) newTotal += e.Size;
  EXPECT_EQ(rootChange, newTotal - oldTotal);
}

TEST(CompareCommand, LargestChangesAndTheTotals) {
  const testing::TempFolder before, after;
  MakeBefore(before);
  MakeAfter(after);
  // Resolves to a file beside the after folder, outside both scanned trees. Its name includes that
  // folder's own, so runs with different folders don't share a baseline.
  const std::string baseline = after / "../base-of-" + fs::path(after.path()).filename().string();
  ASSERT_EQ(Shell(kScan + " --export " + Quote(baseline) + " " + Quote(before / "w")).status, 0);
  const auto run = Shell(kScan + " --compare " + Quote(baseline) + " " + Quote(after / "w"));
  // Removed before the status is checked, because a failing ASSERT leaves the test at once and
  // would leave the file behind.
  fs::remove(baseline);
  ASSERT_EQ(run.status, 0);
  const std::string w = after / "w";
  // Old totals 678 in 11 entries, new 558 in 8: by absolute change, ties by path.
  const std::string expected =
      w + "/shrink\t500\t200\t-300\tshrunk\n" + w + "/grow\t100\t300\t+200\tgrown\n" + w +
      "/fresh\t-\t50\t+50\tnew\n" + w + "/fresh/new\t-\t50\t+50\tnew\n" + w +
      "/emptied\t40\t0\t-40\tshrunk\n" + w + "/emptied/e\t40\t-\t-40\tgone\n" + w +
      "/gone\t30\t-\t-30\tgone\n" + w + "/gone/deeper\t20\t-\t-20\tgone\n" + w +
      "/gone/deeper/g2\t20\t-\t-20\tgone\n" + w + "/gone/g1\t10\t-\t-10\tgone\n" + w +
      "/docs\t1\t-\t-1\tgone\n" + w + "/docs/a\t1\t-\t-1\tgone\n" + w + "/papers\t-\t1\t+1\tnew\n" +
      w + "/papers/a\t-\t1\t+1\tnew\n" + "Size: 558 Elements: 8 Change: -120 (-3 elements)\n";
  // The file same has no line, as its change is 0. A dash means the entry is absent on that side,
  // while the 0 for emptied means it is still there with nothing in it.
  EXPECT_EQ(run.out, expected);
}

TEST(CompareCommand, ABaselineThatCannotBeReadSaysWhyAndWritesNothing) {
  const testing::TempFolder t;
  t.File("w/f", "x");
  t.File("cut.json", R"([1,0,{},[{"name":"/x"},{"name":"f","asize")");
  t.File("empty.json", "");
  // Three ways to fail: a path that doesn't exist, JSON that ends inside an entry, and a folder in
  // place of a file.
  for (const std::string& bad : {t / "missing.json", t / "cut.json", t.path()}) {
    const auto run = Shell(kScan + " --compare " + Quote(bad) + " " + Quote(t / "w"), true);
    EXPECT_EQ(run.status, 1) << bad;
    EXPECT_NE(run.out.find("orrery-scan: " + bad + ": "), std::string::npos) << run.out;
    // The totals line must be absent, so a failed import can't be mistaken for a comparison with
    // an empty baseline.
    EXPECT_EQ(run.out.find("Size:"), std::string::npos) << run.out;
  }
  // An empty file is an empty baseline: everything is new.
  const auto run = Shell(kScan + " --compare " + Quote(t / "empty.json") + " " + Quote(t / "w"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, t / "w/f\t-\t1\t+1\tnew\nSize: 1 Elements: 1 Change: +1 (+1 elements)\n");
  std::vector<std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(t.path()))
    files.push_back(fs::relative(item.path(), t.path()).string());
  // Directory iteration has no specified order, so the names are sorted before the exact
  // comparison. The list also shows that missing.json wasn't created.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"cut.json", "empty.json", "w", "w/f"}));
}

TEST(CompareCommand, ABaselineFromAFifoIsReadAsItsWriterSendsIt) {
  const testing::TempFolder t;
  MakeAfter(t);
  const std::string fifo = t / "old.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string json = R"([1,2,{"timestamp":1700000000},[{"name":"/w"},{"name":"grow",)"
                           R"("asize":100},{"name":"same","asize":7}]])";
  // One writer, as `zcat old.json.zst > old.fifo` is: the program must take the whole export
  // from its one open. The command is bounded, so a second open fails the test, not hangs it.
  std::jthread writer([&] {
    using namespace std::chrono_literals;
    int fd = -1;
    // A non-blocking open for writing fails on a FIFO until a reader has it open, so it is
    // retried. 4000 tries of 5 ms give about 20 seconds, in line with the command's own limit.
    for (int i = 0; i < 4000 && (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0; ++i)
      std::this_thread::sleep_for(5ms);
    // If no reader came, the thread ends here and the join below can't hang. Otherwise blocking
    // mode is restored next, so that the write waits for room in the pipe instead of failing or
    // stopping short.
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, 0);
    EXPECT_EQ(::write(fd, json.data(), json.size()), static_cast<ssize_t>(json.size()));
    ::close(fd);
  });
  const auto run =
      Shell("timeout 20 " + kScan + " --compare " + Quote(fifo) + " " + Quote(t / "w"), true);
  writer.join();
  EXPECT_EQ(run.status, 0) << run.out;
  // The baseline holds 107 bytes in 2 entries, so 558 - 107 = 451 and 8 - 2 = 6.
  EXPECT_NE(run.out.find("Size: 558 Elements: 8 Change: +451 (+6 elements)\n"), std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace orrery
