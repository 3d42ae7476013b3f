// Moving to the freedesktop trash by folder handles: what moves and where its record says it
// was (byte for byte, whatever the name), what is refused when the disk no longer holds what
// the scan saw (and that nothing moves then, nor is left in the trash), names taken in the
// trash, a rename that fails, and the trash at the top of another file system.
#include "io/Trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/Files.h"
#include "support/PrivateMounts.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"
#include "support/Trees.h"
#include "support/Unprivileged.h"
#include "tree/Scan.h"

namespace orrery {

// GoogleTest finds this overload by argument-dependent lookup, so it has to stand in the namespace
// of the enum and not in the unnamed one below. With it a failed comparison prints "Gone" and not
// raw bytes.
inline void PrintTo(TTrashStatus s, std::ostream* os) {
  // Indexed by the enumerator's number, with no range check: a status added to the enum needs its
  // name here at the same position.
  static const char* const kNames[] = {"Moved",        "Gone",    "OtherType", "Changed",
                                       "LinkOnTheWay", "NoTrash", "Failed"};
  *os << kNames[static_cast<int>(s)];
}

namespace {

using testing::HardLink;
using testing::TempFolder;

// Cuts a path below the root into the names a request carries: "a/b/f1" gives "a", "b", "f1". An
// empty path gives no names, and a leading '/' would give an empty first one.
std::vector<std::string> Split(const std::string& rel) {
  std::vector<std::string> names;
  std::string part;
  std::istringstream in(rel);
  while (std::getline(in, part, '/')) names.push_back(part);
  return names;
}

// A folder that cannot be opened gives an empty list, the same as an empty folder, so callers may
// ask about a trash not made yet. Sorted, since readdir promises no order and the tests compare
// whole lists.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* d = ::readdir(dir)) {
    const std::string n = d->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// A file that cannot be opened reads as "", so a missing record shows up as one without lines.
std::string Read(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// lstat, so that a symbolic link counts by itself: a dangling one exists.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry's own inode, a link's and not its target's; 0 when there is nothing at the path, which
// is why callers check for 0 before they compare.
ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A scanned tree below `tree/` and a home trash below `data/`, on the same file system.
class Trash : public ::testing::Test {
 protected:
  // Declared before the paths below, which are built from it: members are initialised in the order
  // of their declaration.
  TempFolder temp;
  std::string root = temp / "tree";
  std::string data = temp / "data";
  std::string trash = data + "/Trash";

  // A request as a scan would have led to it: `rel` is the path below `root`, and `isFolder` and
  // `size` are what the scan is taken to have seen, whatever the disk holds now. DataHome points
  // into the temporary folder, so the tests leave the user's own trash alone.
  TTrashRequest Request(const std::string& rel, bool isFolder, std::int64_t size) const {
    TTrashRequest r;
    r.RootPath = root;
    r.Names = Split(rel);
    r.IsFolder = isFolder;
    r.Size = size;
    r.DataHome = data;
    return r;
  }
  // What the trash holds, files/ and info/ (the folders need not exist).
  std::vector<std::string> InTrash() const {
    // Names from files/ come first, then those from info/, each with its folder in front, so a
    // leftover record can be told from a leftover item.
    std::vector<std::string> all;
    for (const std::string& n : Listing(trash + "/files")) all.push_back("files/" + n);
    for (const std::string& n : Listing(trash + "/info")) all.push_back("info/" + n);
    return all;
  }
};

// The record's lines; its Path decoded.
struct Record {
  // Lines holds every line as read, so a test can check that a name added none. Path stays empty
  // when the second line is not a "Path=" line.
  std::vector<std::string> Lines;
  std::string Path;
};

// Reads the record back apart from the code that wrote it, except for the percent decoding, which
// is Trash's own and has a test of its own below.
Record ReadRecord(const std::string& file) {
  Record r;
  std::istringstream in(Read(file));
  for (std::string line; std::getline(in, line);) r.Lines.push_back(line);
  // Only the second line counts as the path, and only when it begins with "Path="; a record that
  // is missing or cut short leaves Path empty instead of reading past the lines.
  if (r.Lines.size() > 1 && r.Lines[1].rfind("Path=", 0) == 0)
    r.Path = PercentDecodePath(r.Lines[1].substr(5));
  return r;
}

TEST(TrashPath, PercentEncodingKeepsTheUnreservedSetAndRoundTripsEveryByte) {
  EXPECT_EQ(PercentEncodePath("/a-b_c.d!e~f*g'h(i)/Zz09"), "/a-b_c.d!e~f*g'h(i)/Zz09");
  EXPECT_EQ(PercentEncodePath("/a b/caf\xC3\xA9\nline%\t"), "/a%20b/caf%C3%A9%0Aline%25%09");
  std::string every;
  // From 1, since a zero byte cannot be part of a path.
  for (int b = 1; b < 256; ++b) every += static_cast<char>(b);
  const std::string encoded = PercentEncodePath(every);
  EXPECT_EQ(encoded.find_first_of(std::string_view("\n\r\t %\x7F", 7)), encoded.find('%'));
  EXPECT_EQ(PercentDecodePath(encoded), every);
  EXPECT_EQ(PercentDecodePath("%2"), "%2");  // cut short: kept as it is
  // "%zz" is no hex pair, so its '%' stays as a plain character and decoding goes on behind it:
  // "%41" still becomes 'A'.
  EXPECT_EQ(PercentDecodePath("%zz%41"), "%zzA");
}

// All cases run against one trash, which fills up from case to case, so their names have to
// differ: a name met twice would get a number and fail the check of TrashName. A link's size is
// the length of its target's text, 7 for "nowhere" and 10 for "../outside".
TEST_F(Trash, EveryKindOfEntryAndNameMovesWithARecordOfItsExactPath) {
  // 255 bytes is the longest name common Linux file systems take. The record's name adds
  // ".trashinfo", 10 bytes, so the item's name is cut to 255 - 10 = 245 for both to fit.
  const std::string longName(255, 'L');
  const struct Case {
    const char* what;
    std::string rel;
    std::function<void(const TempFolder&, const std::string&)> make;
    bool isFolder;
    std::int64_t size;
    std::string trashName;  // the name in files/: the entry's own unless shortened
  } cases[] = {
      {"a plain file", "tree/plain.txt", [](auto& t, auto& p) { t.File(p, "abc"); }, false, 3, {}},
      {"a folder",
       "tree/dir",
       [](auto& t, auto& p) { t.File(p + "/inside.bin", "12345"); },
       true,
       5,
       {}},
      {"a dangling link",
       "tree/dangling",
       [](auto& t, auto& p) { t.Link(p, "nowhere"); },
       false,
       7,
       {}},
      {"a link to a folder outside",
       "tree/link",
       [](auto& t, auto& p) {
         // The target gets a file inside, so that a move that followed the link would be seen: the
         // file is read again after the last case.
         t.File("outside/keep.txt", "kept");
         t.Link(p, "../outside");
       },
       false,
       10,
       {}},
      {"a tab", "tree/tab\there", [](auto& t, auto& p) { t.File(p, "x"); }, false, 1, {}},
      {"a newline that would add a line to the record",
       "tree/x\nPath=%2Fetc%2Fpasswd",
       [](auto& t, auto& p) { t.File(p, "x"); },
       false,
       1,
       {}},
      {"percent and space",
       "tree/100% a b",
       [](auto& t, auto& p) { t.File(p, "x"); },
       false,
       1,
       {}},
      {"UTF-8", "tree/caf\xC3\xA9", [](auto& t, auto& p) { t.File(p, "x"); }, false, 1, {}},
      {"bytes that are not UTF-8",
       "tree/bad\xFF\xFE\x80name",
       [](auto& t, auto& p) { t.File(p, "x"); },
       false,
       1,
       {}},
      {"a file deep down",
       "tree/a/b/c.bin",
       [](auto& t, auto& p) { t.File(p, "xy"); },
       false,
       2,
       {}},
      {"a name as long as a name can be", "tree/" + longName,
       [](auto& t, auto& p) { t.File(p, "x"); }, false, 1, std::string(245, 'L')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make(temp, c.rel);
    const std::string path = temp / c.rel;
    // Taken before the move and compared with the entry in files/ afterwards: a rename keeps the
    // inode, while a copy followed by a delete would give another.
    const ino_t inode = InodeOf(path);
    ASSERT_NE(inode, 0u);
    // substr(5) drops "tree/", since the request names the entry from the scanned root while
    // `make` works from the temporary folder.
    const TTrashResult r = MoveToTrash(Request(c.rel.substr(5), c.isFolder, c.size));
    ASSERT_EQ(r.Status, TTrashStatus::Moved) << r.Error;
    EXPECT_TRUE(r.Error.empty()) << r.Error;
    EXPECT_EQ(r.TrashFolder, trash);
    const std::string name = c.rel.substr(c.rel.rfind('/') + 1);
    EXPECT_EQ(r.TrashName, c.trashName.empty() ? name : c.trashName);
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(InodeOf(trash + "/files/" + r.TrashName), inode);
    const Record record = ReadRecord(trash + "/info/" + r.TrashName + ".trashinfo");
    // Three lines exactly: the name with a newline in it must not add a second Path line, which
    // its text is made to look like.
    ASSERT_EQ(record.Lines.size(), 3u);
    EXPECT_EQ(record.Lines[0], "[Trash Info]");
    EXPECT_EQ(record.Lines[1], "Path=" + PercentEncodePath(path));
    EXPECT_EQ(record.Path, path);
    EXPECT_EQ(record.Lines[2].rfind("DeletionDate=", 0), 0u) << record.Lines[2];
  }
  EXPECT_EQ(Read(temp / "outside/keep.txt"), "kept");  // the link went, never its target
  // One item in files/ and one record in info/ for each case, and nothing else.
  EXPECT_EQ(InTrash().size(), 2 * std::size(cases));
}

TEST_F(Trash, TheRecordHoldsTheDeletionTimeInLocalTime) {
  testing::ScopedEnv env({"TZ"});
  ::setenv("TZ", "UTC-2", 1);  // two hours east of UTC
  ::tzset();
  temp.File("tree/f", "x");
  TTrashRequest request = Request("f", false, 1);
  request.DeletionTime = std::chrono::system_clock::from_time_t(1781627040);  // 16:24 UTC
  ASSERT_TRUE(MoveToTrash(request).Moved());
  // at() and not []: with no record there are no lines, and the test then fails with an exception
  // instead of reading out of range.
  EXPECT_EQ(ReadRecord(trash + "/info/f.trashinfo").Lines.at(2),
            "DeletionDate=2026-06-16T18:24:00");
}

TEST_F(Trash, TheTrashFoldersAreMadeForTheUserAlone) {
  temp.File("tree/f", "x");
  ASSERT_TRUE(MoveToTrash(Request("f", false, 1)).Moved());
  for (const char* folder : {"/Trash", "/Trash/files", "/Trash/info"}) {
    // The mask keeps the set-id and sticky bits as well as the permissions, so the mode has to be
    // 0700 and nothing more.
    struct stat st {};
    ASSERT_EQ(::stat((data + folder).c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
  }
}

// Each case makes a tree, changes it, and then sends a request that still describes the tree as it
// was. The expected status tells which check refused it, and `why` the words the user gets to see.
TEST_F(Trash, WhatTheScanNoLongerFindsIsRefusedAndNothingMoves) {
  const struct Case {
    const char* what;
    std::function<void(const TempFolder&)> make;  // the tree at the scan
    std::function<void(const TempFolder&)> then;  // what changed after it
    std::string rel;
    bool isFolder;
    std::int64_t size;
    TTrashStatus status;
    std::string why;  // a part of the reason
  } cases[] = {
      {"a folder on the way swapped for a link to another folder holding the same name",
       [](auto& t) {
         // The two files differ in size, 4 bytes and 6, so following the link would give Changed.
         // That LinkOnTheWay comes back shows that the folders on the way are judged before the
         // entry itself.
         t.File("tree/vdir/f1", "mine");
         t.File("other/f1", "theirs");
       },
       [](auto& t) {
         ::rename((t / "tree/vdir").c_str(), (t / "moved-away").c_str());
         t.Link("tree/vdir", t / "other");
       },
       "vdir/f1", false, 4, TTrashStatus::LinkOnTheWay,
       "\"vdir\" on the way to it is now a "
       "symbolic link"},
      {"a deeper folder on the way swapped for a link",
       [](auto& t) {
         t.File("tree/a/b/f1", "mine");
         t.File("other/f1", "theirs");
       },
       [](auto& t) {
         ::rename((t / "tree/a/b").c_str(), (t / "moved-away").c_str());
         // Relative to the folder the link lies in, tree/a: two steps up is the case's temporary
         // folder. The reason has to name the folder by its path from the root, "a/b", not by its
         // last name alone.
         t.Link("tree/a/b", "../../other");
       },
       "a/b/f1", false, 4, TTrashStatus::LinkOnTheWay, "\"a/b\""},
      {"a folder on the way that is a file now", [](auto& t) { t.File("tree/d/f", "x"); },
       [](auto& t) {
         ::rename((t / "tree/d").c_str(), (t / "moved-away").c_str());
         t.File("tree/d", "x");
       },
       "d/f", false, 1, TTrashStatus::OtherType, "no longer a folder"},
      {"a folder on the way that is gone", [](auto& t) { t.File("tree/d/f", "x"); },
       [](auto& t) { ::rename((t / "tree/d").c_str(), (t / "moved-away").c_str()); }, "d/f", false,
       1, TTrashStatus::Gone, "no longer there"},
      {"the entry gone", [](auto& t) { t.File("tree/f", "x"); },
       [](auto& t) { ::unlink((t / "tree/f").c_str()); }, "f", false, 1, TTrashStatus::Gone,
       "it is no longer there"},
      {"the scanned root gone", [](auto& t) { t.File("tree/f", "x"); },
       [](auto& t) { ::rename((t / "tree").c_str(), (t / "moved-away").c_str()); }, "f", false, 1,
       TTrashStatus::Gone, "scanned folder is no longer there"},
      {"a file that is a folder now", [](auto& t) { t.File("tree/f", "x"); },
       [](auto& t) {
         ::unlink((t / "tree/f").c_str());
         t.Folder("tree/f");
       },
       "f", false, 1, TTrashStatus::OtherType, "folder now"},
      {"a folder that is a file now", [](auto& t) { t.Folder("tree/d"); },
       [](auto& t) {
         ::rmdir((t / "tree/d").c_str());
         t.File("tree/d", "x");
       },
       "d", true, 0, TTrashStatus::OtherType, "no longer a folder"},
      {"a folder that is a link to a folder now", [](auto& t) { t.File("other/f1", "theirs"); },
       [](auto& t) { t.Link("tree/d", "../other"); }, "d", true, 0, TTrashStatus::OtherType,
       "no longer a folder"},
      {"a file of another size", [](auto& t) { t.File("tree/f", "abc"); },
       [](auto& t) { t.File("tree/f", "abcdef"); }, "f", false, 3, TTrashStatus::Changed,
       "3 bytes then, 6 now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh tree for each case, but the trash stays the fixture's own, so the check that it is
    // empty also covers what the earlier cases might have left there.
    TempFolder t;
    c.make(t);
    c.then(t);
    TTrashRequest request = Request(c.rel, c.isFolder, c.size);
    request.RootPath = t / "tree";
    const TTrashResult r = MoveToTrash(request);
    EXPECT_EQ(r.Status, c.status);
    EXPECT_NE(r.Error.find(c.why), std::string::npos) << r.Error;
    EXPECT_TRUE(InTrash().empty());
    // Only some cases have this file; where it is there, it must still hold its own text.
    if (Exists(t / "other/f1")) {
      EXPECT_EQ(Read(t / "other/f1"), "theirs") << "moved outside";
    }
  }
}

// A name is free only when neither files/ nor info/ holds it. Numbers start at 2 and go behind the
// name: the three files called "same" become "same", "same.2" and "same.3".
TEST_F(Trash, NamesTakenInTheTrashGetANumber) {
  for (const char* folder : {"a", "b", "c"}) temp.File(std::string("tree/") + folder + "/same");
  temp.File("data/Trash/files/lone");  // an item without a record holds its name too
  temp.File("tree/lone");
  std::vector<std::string> names;
  for (const char* rel : {"a/same", "b/same", "c/same", "lone"}) {
    const TTrashResult r = MoveToTrash(Request(rel, false, 0));
    ASSERT_TRUE(r.Moved()) << r.Error;
    names.push_back(r.TrashName);
    // The number belongs to the trash alone: the record still gives the path with the entry's old
    // name, so it can go back there.
    EXPECT_EQ(ReadRecord(trash + "/info/" + r.TrashName + ".trashinfo").Path, root + "/" + rel);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"same", "same.2", "same.3", "lone.2"}));
  // No "lone.trashinfo": the item that had no record is left without one. The numbered names sort
  // first because '2' comes before 't'.
  EXPECT_EQ(Listing(trash + "/info"),
            (std::vector<std::string>{"lone.2.trashinfo", "same.2.trashinfo", "same.3.trashinfo",
                                      "same.trashinfo"}));
}

// The root is treated unlike the folders below it: a link at the root is followed, while one
// further down is refused, as the cases above show.
TEST_F(Trash, TheRootIsReachedAsTheScanReachedItAndNeverMovesItself) {
  temp.File("real/f", "x");
  temp.Link("tree", "real");  // the path the user opened may run through a link
  TTrashRequest request = Request("f", false, 1);
  EXPECT_EQ(MoveToTrash(request).Status, TTrashStatus::Moved);
  // The record keeps the path as the user opened it, through the link, and not the resolved one
  // below real/.
  EXPECT_EQ(ReadRecord(trash + "/info/f.trashinfo").Path, root + "/f");

  temp.File("real/g", "x");
  request = Request("g", false, 1);
  request.RootPath = root + "//";  // as typed: the record still holds a clean path
  ASSERT_TRUE(MoveToTrash(request).Moved());
  EXPECT_EQ(ReadRecord(trash + "/info/g.trashinfo").Path, root + "/g");

  // Without names the request would mean the scanned root itself.
  request.Names.clear();
  EXPECT_EQ(MoveToTrash(request).Status, TTrashStatus::Failed);
  // Each of these is not the plain name of one entry in a folder: they stand for the parent, the
  // folder itself, two steps at once, or nothing.
  for (const char* bad : {"..", ".", "a/b", ""}) {
    request.Names = {bad};
    EXPECT_EQ(MoveToTrash(request).Status, TTrashStatus::Failed) << bad;
  }
  // A good name again, so that the relative data folder is the one thing left to refuse. The file
  // has to be made anew, as the move above took the first one away.
  request.Names = {"g"};
  request.DataHome = "relative/data";
  temp.File("real/g", "x");
  EXPECT_EQ(MoveToTrash(request).Status, TTrashStatus::NoTrash);
  EXPECT_TRUE(Exists(temp / "real/g"));
}

TEST_F(Trash, APassingShortageOfHandlesIsWaitedOutOnTheWayDown) {
  // In a child, whose limit on open files may go: every handle is taken, and some come free
  // only a moment after the move began.
  temp.File("tree/a/b/c/f", "x");
  // The trash folders are there before the child starts, so its move has only to open them.
  temp.Folder("data/Trash/files");
  temp.Folder("data/Trash/info");
  const TTrashRequest request = Request("a/b/c/f", false, 1);
  const std::optional<std::string> seen = testing::RunInChild([&] {
    const int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // The soft limit is one more than the highest handle number allowed, so at most 63 handles
    // above `folder` can still be opened. That is soon filled and still leaves more than the 16
    // that are given back.
    limit.rlim_cur = static_cast<rlim_t>(folder + 64);
    if (folder < 0 || ::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("no limit");
    std::vector<int> taken;
    std::atomic<bool> full{false};
    // Made first: the sanitizers' checks fail with no handle free.
    std::jthread freeSome([&taken, &full] {
      while (!full.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Gives the move time to start and meet the shortage; handles freed sooner would leave it
      // nothing to wait for.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // `taken` needs no lock: the other thread adds to it only before it sets `full`, and this
      // one reads it only after seeing `full` set. The jthread is joined when the lambda ends,
      // while `taken` still exists, as it is declared earlier.
      for (int i = 0; i < 16; ++i) ::close(taken[taken.size() - 1 - static_cast<std::size_t>(i)]);
    });
    // dup fails once the limit is reached, and that ends the loop with no handle left.
    for (int fd; (fd = ::dup(folder)) >= 0;) taken.push_back(fd);
    full = true;
    const TTrashResult r = MoveToTrash(request);
    return r.Moved() ? std::string("moved") : r.Error;
  });
  // The reason comes back as the text when the move failed, so a failure here prints it. The
  // checks after it look at the disk, which the child shares with this process, unlike its memory.
  EXPECT_EQ(seen, "moved");
  EXPECT_TRUE(Exists(trash + "/files/f"));
  EXPECT_FALSE(Exists(root + "/a/b/c/f"));
}

// As a user without root's powers: a folder the user may not write to keeps its entry, and the
// record claimed for it goes again.
TEST_F(Trash, AFailedRenameTakesItsRecordBackOut) {
  temp.File("tree/locked/f", "x");
  // Made beforehand and writable for everyone, since the unprivileged user has to be able to
  // create Trash in it; otherwise the move would stop before it reached the rename.
  temp.Folder("data");
  ::chmod(data.c_str(), 0777);
  testing::OpenToEveryone(temp.path());
  testing::OpenToEveryone(root);
  ::chmod((root + "/locked").c_str(), 0555);
  // Root passes over permission bits, so as root the rename would succeed. Mode 0555 lets the user
  // enter the folder and look at the file, but not take the entry out of it.
  const std::optional<std::string> out = testing::RunUnprivileged([&] {
    const TTrashResult r = MoveToTrash(Request("locked/f", false, 1));
    // The status number, the reason, a bar, then whatever the trash holds. Nothing behind the bar
    // means that neither an item nor a record stayed.
    std::string seen = std::to_string(static_cast<int>(r.Status)) + " " + r.Error + " |";
    for (const std::string& n : InTrash()) seen += " " + n;
    return seen;
  });
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, std::to_string(static_cast<int>(TTrashStatus::Failed)) + " Permission denied |");
  EXPECT_TRUE(Exists(root + "/locked/f"));
}

// Disk usage and not length: st_blocks counts units of 512 bytes. With 4 KiB blocks a file of
// 30000 bytes usually takes 8 of them, 64 units or 32768 bytes. -1 when there is nothing at the
// path.
std::int64_t BlocksOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? std::int64_t{st.st_blocks} * 512 : -1;
}

// "d/shared" has its other link at "a": what emptying the trash frees once "d" is in it too,
// scanned as the window scans ("+" the shared inode counted in it; "at least" not looked
// through whole).
std::string FreedOnceEmptiedText(const TTrashRequest& request, const std::string& root) {
  // Gives the answer in words, since the bytes depend on the file system's block size. Both sums
  // are measured on the disk at the time of asking, and a result that fits neither comes back as
  // its number.
  TFolderTree tree;
  TScanOptions options;
  options.Threads = 1;  // also in a forked child
  ScanFolder(tree, root, ProgramRandom(), UserCollator(), options);
  const TTreeElement* d = testing::ElementAt(tree.Root(), "d");
  if (d == nullptr) return "no d";
  const TFreedOnceEmptied freed = FreedOnceEmptied(*d, request);
  // The folder's own blocks are part of what goes, next to those of the file that has no other
  // link.
  const std::int64_t own = BlocksOf(root + "/d/own") + BlocksOf(root + "/d");
  std::string out = freed.Complete ? "" : "at least ";
  if (freed.Bytes == own) return out + "own";
  if (freed.Bytes == own + BlocksOf(root + "/d/shared")) return out + "own+shared";
  return out + std::to_string(freed.Bytes);
}

// "d/shared" and "a" are two links of one inode, and its blocks come free only when the last link
// goes. The cases put "a" in different places and ask whether all its links would then lie in the
// trash.
TEST_F(Trash, EmptyingFreesTheLinksWhoseOtherLinksAreAllInTheTrash) {
  const std::string files = trash + "/files";
  const struct Case {
    const char* what;
    std::function<void()> before;
    const char* expected;
  } cases[] = {
      {"the other link still in the tree", {}, "own"},
      {"the other link moved to the trash",
       [&] { ASSERT_TRUE(MoveToTrash(Request("a", false, 30000)).Moved()); }, "own+shared"},
      {"the other link deep in a folder in the trash",
       [&] {
         temp.Folder("data/Trash/files/x/y/z");
         std::filesystem::rename(root + "/a", files + "/x/y/z/a");
       },
       "own+shared"},
      {"a third link outside the tree",
       [&] {
         // Three links now, of which the trash would hold only two, so its blocks stay in use
         // after emptying.
         HardLink(root + "/a", temp / "outside");
         ASSERT_TRUE(MoveToTrash(Request("a", false, 30000)).Moved());
       },
       "own"},
      {"the other link reached only through a symbolic link in the trash",
       [&] {
         temp.Folder("hidden");
         std::filesystem::rename(root + "/a", temp / "hidden/a");
         // Three steps up from data/Trash/files is the temporary folder. Emptying the trash
         // removes the link and not what it points to, so the "a" in hidden/ stays and must not be
         // counted.
         temp.Link("data/Trash/files/l", "../../../hidden");
       },
       "own"},
      {"the other link deeper in the trash than it is looked through",
       [&] {
         // 70 folders deep is further than the search goes. The link is then not found, and the
         // answer has to say "at least" instead of passing for the full sum.
         std::string deep = "data/Trash/files";
         for (int i = 0; i < 70; ++i) deep += "/n";
         temp.Folder(deep);
         std::filesystem::rename(root + "/a", temp / (deep + "/a"));
       },
       "at least own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Everything a case may have made is removed, since each of them moves "a" elsewhere.
    // remove_all takes a missing path as nothing to do, so the list may name what only some cases
    // make.
    for (const char* made : {"tree", "data", "hidden", "outside"})
      std::filesystem::remove_all(temp / made);
    temp.File("tree/d/own", std::string(20000, 'o'));
    temp.File("tree/d/shared", std::string(30000, 's'));
    HardLink(root + "/d/shared", root + "/a");
    temp.Folder("data/Trash/files");
    // The first case has no step of its own, and calling an empty std::function would throw.
    if (c.before) c.before();
    EXPECT_EQ(FreedOnceEmptiedText(Request("d", true, 0), root), c.expected);
    EXPECT_TRUE(Exists(root + "/d/shared"));  // asking moves nothing
  }
}

// The trash at the top of another file system (a tmpfs in a private mount namespace): which
// folder is used, and that folders planted there by someone else are never followed.
std::string TopTrashCase(const TempFolder& t, const std::function<void()>& plant) {
  // Mounted over fs/, which hides what was in that folder. The tree and the planted entries
  // therefore have to be made after this line, or the move would not see them.
  if (::mount("orrery-test", (t / "fs").c_str(), "tmpfs", 0, nullptr) != 0)
    throw std::runtime_error(std::string("mount: ") + std::strerror(errno));
  t.File("fs/tree/f", "x");
  if (plant) plant();
  TTrashRequest r;
  r.RootPath = t / "fs/tree";
  r.Names = {"f"};
  r.Size = 1;
  // The home trash lies outside the tmpfs, and a rename cannot cross file systems; that is what
  // sends the move to the trash at the top.
  r.DataHome = t / "data";
  const TTrashResult result = MoveToTrash(r);
  std::string out = std::to_string(static_cast<int>(result.Status));
  // elsewhere/ is where the planted links lead, so anything found in it was written through one of
  // them.
  if (!Listing(t / "fs/elsewhere").empty()) out += " (written through a planted link)";
  if (!result.Moved()) return out + " " + result.Error + (Exists(t / "fs/tree/f") ? " | kept" : "");
  const std::string prefix = t / "fs/";
  // substr throws when its start lies past the end; the min turns a trash folder shorter than the
  // prefix into an empty text, which then fails the comparison.
  out += " " + result.TrashFolder.substr(std::min(prefix.size(), result.TrashFolder.size()));
  const std::string info = result.TrashFolder + "/info/f.trashinfo";
  out += ReadRecord(info).Path == t / "fs/tree/f" ? " path ok" : " path wrong";
  struct stat st {};
  ::lstat(result.TrashFolder.c_str(), &st);
  // Printed in decimal: 0700 is 7 * 64 = 448, the number in the expected texts.
  out += " " + std::to_string(st.st_mode & 07777);
  return out;
}

TEST(TopTrash, OtherFileSystemsUseTheTrashAtTheirTopAndFollowNoPlantedLink) {
  // Read here, while the move runs in the child: the expected names hold only if the child has the
  // same effective user id.
  const std::string uid = std::to_string(::geteuid());
  const std::string moved = std::to_string(static_cast<int>(TTrashStatus::Moved));
  const std::string noTrash = std::to_string(static_cast<int>(TTrashStatus::NoTrash));
  const struct Case {
    const char* what;
    std::function<void(const TempFolder&)> plant;
    std::string expected;
  } cases[] = {
      {"no .Trash: .Trash-$uid is made", {}, moved + " .Trash-" + uid + " path ok 448"},
      {"a sticky .Trash: .Trash/$uid",
       [](auto& t) {
         t.Folder("fs/.Trash");
         ::chmod((t / "fs/.Trash").c_str(), 01777);
       },
       moved + " .Trash/" + uid + " path ok 448"},
      {".Trash not sticky: not used",
       [](auto& t) {
         t.Folder("fs/.Trash");
         ::chmod((t / "fs/.Trash").c_str(), 0777);
       },
       moved + " .Trash-" + uid + " path ok 448"},
      {".Trash a link to a sticky folder: not followed",
       [](auto& t) {
         t.Folder("fs/elsewhere");
         ::chmod((t / "fs/elsewhere").c_str(), 01777);
         t.Link("fs/.Trash", "elsewhere");
       },
       moved + " .Trash-" + uid + " path ok 448"},
      {".Trash-$uid a link: no trash, nothing moved",
       [uid](auto& t) {
         // Here the user's own folder is the planted one and there is no .Trash either, so no
         // place is left: the move has to give up, and the file must stay where it was.
         t.Folder("fs/elsewhere");
         t.Link("fs/.Trash-" + uid, "elsewhere");
       },
       noTrash + " no trash can be used on its file system (" + "FS" + "): \".Trash-" + uid +
           "\" is not a folder (a symbolic link?) | kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder t;
    t.Folder("fs");
    t.Folder("data");
    // An empty `plant` is handed on as an empty function, not wrapped in a lambda: the wrapper
    // would test as callable and then throw when called.
    const testing::TChildRun run = testing::RunWithPrivateMounts(
        [&] { return TopTrashCase(t, c.plant ? [&] { c.plant(t); } : std::function<void()>()); });
    // Two different outcomes: a system that does not allow private mounts skips the test, while a
    // run that did take place and still gives a reason is a failure.
    if (!run.ran) GTEST_SKIP() << "no private mounts on this system: " << run.why;
    ASSERT_TRUE(run.why.empty()) << run.why;
    std::string out = run.out;
    // The temporary folder has another name on every run, so its path in the reason is replaced by
    // "FS" before the comparison.
    if (const auto at = out.find(t / "fs"); at != std::string::npos)
      out.replace(at, (t / "fs").size(), "FS");
    EXPECT_EQ(out, c.expected);
  }
}

// The trash at the top of another file system counts too, the user's own alone: a link in
// another user's trash stays when this user empties the trash.
TEST(TopTrash, EmptyingCountsTheLinksInTheUsersTrashAtTheTop) {
  const std::string uid = std::to_string(::geteuid());
  const struct Case {
    std::string trash;  // below fs/
    const char* expected;
  } cases[] = {
      {".Trash-" + uid, "own+shared"},
      {".Trash/" + uid, "own+shared"},  // .Trash sticky, as the move would use it
      {".Trash-" + std::to_string(::geteuid() + 1), "own"},
  };
  for (const auto& [trash, expected] : cases) {
    SCOPED_TRACE(trash);
    TempFolder t;
    t.Folder("fs");
    t.Folder("data");
    // The mount, the files and the question all belong in the child, since the tmpfs can be seen
    // only in its mount namespace. Only the text comes back.
    const testing::TChildRun run = testing::RunWithPrivateMounts([&] {
      if (::mount("orrery-test", (t / "fs").c_str(), "tmpfs", 0, nullptr) != 0)
        throw std::runtime_error(std::string("mount: ") + std::strerror(errno));
      t.File("fs/tree/d/own", std::string(20000, 'o'));
      t.File("fs/tree/d/shared", std::string(30000, 's'));
      t.Folder("fs/" + trash + "/files");
      t.Folder("fs/" + trash + "/info");
      ::chmod((t / "fs/.Trash").c_str(), 01777);  // when there is one
      // A hard link needs both names on one file system, and here the tree and the trash are both
      // in the tmpfs. A result other than 0 is a failure and ends the case.
      if (::link((t / "fs/tree/d/shared").c_str(), (t / ("fs/" + trash + "/files/a")).c_str()))
        throw std::runtime_error(std::string("link: ") + std::strerror(errno));
      TTrashRequest r;
      r.RootPath = t / "fs/tree";
      r.Names = {"d"};
      r.IsFolder = true;
      // The home trash is left empty, so "own+shared" can come only from the link in the trash at
      // the top.
      r.DataHome = t / "data";
      return FreedOnceEmptiedText(r, t / "fs/tree");
    });
    if (!run.ran) GTEST_SKIP() << "no private mounts on this system: " << run.why;
    ASSERT_TRUE(run.why.empty()) << run.why;
    EXPECT_EQ(run.out, expected);
  }
}

}  // namespace
}  // namespace orrery
