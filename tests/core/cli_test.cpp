// orrery-scan as scripts use it: the tree lines, the escaping of names, the totals line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/TempFolder.h"

namespace orrery {
namespace {

// Runs the scanner through a shell, collects what it prints and checks the tree rows, escaped
// names, totals and exit status. RunScan returns output and status together in one ScanRun, and
// the tests split the text into lines and tab-separated fields themselves.
struct ScanRun {
  std::string out;
  int status;
};

ScanRun RunScan(const std::string& args) {
  // Starts at -1 so that a failed popen isn't taken for success.
  ScanRun r{{}, -1};
  std::FILE* p = ::popen((std::string(ORRERY_SCAN_EXE) + " " + args + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // This is a wait status, not the exit code: exit 0 gives 0, but exit 1 usually gives 256. The
  // tests therefore only compare it with 0.
  r.status = ::pclose(p);
  return r;
}

std::string Quote(const std::string& s) {
  // Single quotes keep the shell from changing the path; s itself must not contain one.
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
  // Root, four elements and the totals. An unescaped newline in the nl name would add a seventh
  // line.
  ASSERT_EQ(lines.size(), 6u) << r.out;
  // depth, IsFolder, Size, Count, Color, Date, Name
  EXPECT_TRUE(lines[0].starts_with("0\t1\t5\t4\t00000000\t0.000000\t")) << lines[0];
  EXPECT_EQ(lines[0].back(), '\t');  // the root has no name
  const auto fields = [](const std::string& line) {
    std::vector<std::string> f;
    for (std::size_t at = 0;;) {
      const std::size_t tab = line.find('\t', at);
      // Without a further tab the length reaches past the end, and substr takes the rest as the
      // last field.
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

TEST(OrreryScan, MissingFolderIsEmptyAndSucceeds) {
  const ScanRun r = RunScan("/no/such/orrery/folder");
  EXPECT_EQ(r.status, 0);
  // Exact, so even a warning on stderr would fail it, as RunScan merges both streams.
  EXPECT_EQ(r.out, "Size: 0 Elements: 0\n");
  EXPECT_NE(RunScan("").status, 0);  // no PATH at all is a usage error
}

}  // namespace
}  // namespace orrery
