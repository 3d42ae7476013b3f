// `orrery-scan --find` against a walk of its own: std::filesystem lists the fixture, and each
// filter's rule is applied by hand (fnmatch for globs, std::regex for regular expressions).
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/Shell.h"
#include "support/TempFolder.h"

namespace orrery {
namespace {

namespace fs = std::filesystem;

// The arguments reach the shell as they stand, so each caller puts its own single quotes around
// whatever the shell must not expand or split.
testing::ShellRun Scan(const std::string& args) {
  return testing::Shell(std::string(ORRERY_SCAN_EXE) + " " + args, true);
}

// For a file, size is its length and count stays 0. For a folder, Walk adds up the bytes of the
// files below it and the number of entries below it, at any depth.
struct Entry {
  fs::path path;
  std::string name;
  bool folder;
  std::int64_t size = 0, count = 0;
  double daysOld = 0;
};

// Every entry below `top`, with folder sizes and entry counts summed from the files.
std::vector<Entry> Walk(const fs::path& top) {
  std::vector<Entry> all;
  const auto now = fs::file_time_type::clock::now();
  for (const fs::directory_entry& d : fs::recursive_directory_iterator(top)) {
    Entry e{d.path(), d.path().filename().string(), d.is_directory()};
    if (!e.folder) e.size = static_cast<std::int64_t>(d.file_size());
    e.daysOld = std::chrono::duration<double>(now - d.last_write_time()).count() / 86400;
    all.push_back(e);
  }
  // Only file sizes are added, because a nested folder may already hold its own sum and would
  // count twice. The folder docs has two folders and files of 10 and 20 bytes below it, so it gets
  // count 4 and size 30.
  for (Entry& f : all) {
    if (!f.folder) continue;
    // The closing slash keeps a folder from matching itself, or a sibling whose name merely begins
    // alike, such as "doc" against "docs/x".
    const std::string prefix = f.path.string() + "/";
    for (const Entry& e : all)
      if (e.path.string().starts_with(prefix)) {
        ++f.count;
        f.size += e.size * !e.folder;
      }
  }
  return all;
}

TEST(OrreryScanFind, MatchesWhatAWalkOfItsOwnFinds) {
  testing::TempFolder tmp;
  tmp.File("media/a.ISO", std::string(4096, 'a'));
  tmp.File("media/b.iso", std::string(1000, 'b'));
  tmp.File("media/clip.mp4", std::string(3000, 'c'));
  tmp.File("docs/node_modules/x.js", std::string(10, 'x'));
  tmp.File("docs/node_modules/node_modules/y.js", std::string(20, 'y'));
  tmp.File("bad\xFF.txt", std::string(7, 'z'));
  tmp.File("notes.TXT", std::string(1500, 'n'));
  const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  // Two files are put past 365 days, a.ISO at 400 and the 7-byte one at 800, so the age filter has
  // to report 2 matches and 4103 bytes.
  tmp.SetModified("media/a.ISO", now - 400LL * 86400);
  tmp.SetModified("bad\xFF.txt", now - 800LL * 86400);
  const std::vector<Entry> all = Walk(tmp.path());

  const auto glob = [](const char* pattern) {
    return
        [pattern](const Entry& e) { return ::fnmatch(pattern, e.name.c_str(), FNM_CASEFOLD) == 0; };
  };
  const std::regex films("\\.(mp4|iso)$", std::regex::icase);
  // The first half is pasted into the command line, shell quotes included. The second decides the
  // same question by hand: size>1k with type:file takes the files of 4096, 3000 and 1500 bytes and
  // leaves the one of 1000.
  const std::pair<std::string, std::function<bool(const Entry&)>> filters[] = {
      {"'*.iso'", glob("*.iso")},
      {"'/\\.(mp4|iso)$/'", [&](const Entry& e) { return std::regex_search(e.name, films); }},
      {"'size>1k type:file'", [](const Entry& e) { return !e.folder && e.size > 1024; }},
      {"'age>365d'", [](const Entry& e) { return e.daysOld > 365; }},
      {"node_modules", glob("node_modules")},
      {"type:folder", [](const Entry& e) { return e.folder; }},
      {"'*.txt size<1k'", [&](const Entry& e) { return glob("*.txt")(e) && e.size < 1024; }},
  };
  for (const auto& [filter, rule] : filters) {
    const testing::ShellRun r = Scan("--find " + filter + " '" + tmp.path() + "'");
    ASSERT_EQ(r.status, 0) << filter << "\n" << r.out;
    std::vector<std::string> lines = testing::Lines(r.out);
    ASSERT_FALSE(lines.empty()) << filter;
    const std::string last = lines.back();
    lines.pop_back();
    // Compared without regard to order, since entries of equal size have no fixed order; a line
    // printed twice would still show.
    std::multiset<std::string> expected;
    std::int64_t count = 0, size = 0;
    std::vector<std::string> matchedFolders;
    for (const Entry& e : all) {
      if (!rule(e)) continue;
      ++count;
      expected.insert(std::to_string(e.size) + "\t" + std::to_string(e.count) + "\t" +
                      e.path.string());
      if (e.folder) matchedFolders.push_back(e.path.string() + "/");
    }
    // The total counts bytes once, so a match inside a matched folder adds nothing. For
    // node_modules the outer folder holds 30 bytes and the inner one 20, which makes 2 matches but
    // a size of 30.
    for (const Entry& e : all) {
      if (!rule(e)) continue;
      const bool inside =
          std::any_of(matchedFolders.begin(), matchedFolders.end(),
                      [&](const std::string& f) { return e.path.string().starts_with(f); });
      if (!inside) size += e.size;
    }
    EXPECT_EQ(std::multiset<std::string>(lines.begin(), lines.end()), expected) << filter;
    EXPECT_EQ(last, "Matches: " + std::to_string(count) + " Size: " + std::to_string(size))
        << filter;
    // Largest first.
    std::int64_t previous = INT64_MAX;
    // Equal neighbours pass: under type:folder, docs and docs/node_modules both have 30 bytes.
    for (const std::string& line : lines) {
      const std::int64_t s = std::stoll(line.substr(0, line.find('\t')));
      EXPECT_LE(s, previous) << filter << ": " << line;
      previous = s;
    }
  }
}

TEST(OrreryScanFind, AFilterThatCannotBeReadExitsWithTwoAndTheReason) {
  testing::TempFolder tmp;
  const testing::ShellRun r = Scan("--find 'size>lots' '" + tmp.path() + "'");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out,
            "orrery-scan: --find: size: \"lots\" is not a size (such as 100M, 1.5G or 512)\n");
  // Without a filter only the exit status is held to; the wording of the message is left open.
  const testing::ShellRun missing = Scan("--find");
  EXPECT_EQ(missing.status, 2);
}

}  // namespace
}  // namespace orrery
