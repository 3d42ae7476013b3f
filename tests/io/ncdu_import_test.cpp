// Reading ncdu exports: every writer's dialect, the tree Orrery's own rules make of it, bad files
// (one line saying why, never a tree), bounded memory and stack, and the export's order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stop_token>
#include <string>
#include <vector>

#include "io/NcduExport.h"
#include "io/NcduImport.h"
#include "support/ByteSources.h"
#include "support/Devices.h"
#include "support/ScanOptions.h"
#include "support/Shell.h"
#include "support/TempFolder.h"
#include "support/Zstd.h"
#include "tree/DateTime.h"
#include "tree/Sizes.h"
#include "tree/TreeBuilder.h"

namespace orrery {
namespace {

using testing::EndlessSource;
using testing::MemorySource;

// Makes any name a single printable line, so shapes can be compared as text. The backslash is
// doubled to keep a name that really contains \xFF apart from one that holds that byte.
std::string Escaped(std::string_view name) {
  std::string out;
  for (const char ch : name) {
    // Where char is signed, a byte such as 0xC3 is negative: it would pass for a control character
    // and print as FFFFFFC3, which is too long for the buffer below. As unsigned it gives \xC3,
    // four characters and the terminator.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += ch;
    }
  }
  return out;
}

// One line per element in chart order: indent by depth (or, for deep chains, the depth as a
// number), name (the root: its Path), "/" for a folder, Size, Count, "unreadable" for a folder
// that could not be read; with `colours` also Color and Date.
std::string Shape(const TTreeElement& root, bool colours = false, bool indent = true) {
  std::string out;
  // A stack of its own instead of recursion, because this also runs over chains 100,000 folders
  // deep.
  std::vector<std::pair<const TTreeElement*, int>> stack{{&root, 0}};
  while (!stack.empty()) {
    const auto [e, depth] = stack.back();
    stack.pop_back();
    // Indenting such a chain would take two spaces more on each line, some 10 GB in all, so deep
    // trees are written with the depth as a number.
    out += indent ? std::string(static_cast<std::size_t>(depth) * 2, ' ')
                  : std::to_string(depth) + ' ';
    out += Escaped(e->Parent() ? e->Name() : e->Path());
    if (e->IsFolder() && e->Parent()) out += '/';
    out += ' ' + std::to_string(e->Size) + ' ' + std::to_string(e->Count());
    if (e->CouldNotBeRead()) out += " unreadable";
    if (colours) {
      char extra[40];
      std::snprintf(extra, sizeof extra, " %08X %.6f", e->Color, e->Date);
      out += extra;
    }
    out += '\n';
    const auto children = e->Children();
    // Pushed last child first, so that the first child is popped next and the lines come out in
    // chart order.
    for (auto c = children.rbegin(); c != children.rend(); ++c) stack.push_back({&*c, depth + 1});
  }
  return out;
}

const NameCollator& RootCollator() {
  static const NameCollator collator("");
  return collator;
}

// Each import starts a new generator from seed 0. Two imports of the same entries in the same
// order therefore get the same colours, which is what allows a plain and a packed export to be
// compared colour by colour, and a test to repeat the draws by itself.
TNcduImport Import(std::string_view text, const TNcduLimits& limits = {}) {
  MemorySource source(text);
  TRandom random(0);
  return ImportNcdu(source, random, RootCollator(), limits);
}

std::string Zstd(std::string_view plain) {
  return testing::Packed(plain);
}

// The shape is what Shape gives without colours: name, size and number of entries below, with the
// children two spaces further in.
struct GoodCase {
  const char* what;
  std::string json;
  const char* shape;
};

TEST(NcduImport, ReadsEveryWritersDialectByOrrerysRules) {
  // In the first case the folders' own 4096 bytes are left out: 100 + 5 + 7 + 3 = 115, over six
  // entries. The excluded folder mnt becomes a leaf and so sorts among the files, after b.txt. In
  // the ncdu 2 case an excluded folder also loses its contents: hidden and its 99 bytes appear
  // nowhere, and the root has 4 + 50 = 54 bytes in eight entries. Only folders carry the
  // unreadable mark; the file gone, with the same read_error, does not.
  const GoodCase cases[] = {
      {"ncdu 1.9 (minor 0): a mount point not entered, a pattern-excluded file",
       R"([1,0,{"progname":"ncdu","progver":"1.9","timestamp":1300000000},
[{"name":"/srv","asize":4096,"dev":2049},
{"name":"b.txt","asize":100,"dsize":4096},
[{"name":"mnt","asize":4096,"excluded":"othfs"}],
{"name":"A.bin","asize":5},
[{"name":"logs","asize":4096},{"name":"x.log","asize":7},
 {"name":"y","excluded":"pattern","asize":3}]]])",
       "/srv 115 6\n  logs/ 10 2\n    x.log 7 0\n    y 3 0\n  A.bin 5 0\n  b.txt 100 0\n"
       "  mnt 0 0\n"},
      {"ncdu 1.13 (minor 1) extended fields; folder sizes of their own are not counted",
       R"([1,1,{"progname":"ncdu","progver":"1.13"},
[{"name":"/home","asize":4096,"uid":0,"gid":0,"mode":16877,"mtime":1500000000},
{"name":"notes","asize":12,"uid":1000,"gid":1000,"mode":33188,"mtime":1500000001},
{"name":"dev","notreg":true,"mode":8592}]])",
       "/home 12 2\n  dev 0 0\n  notes 12 0\n"},
      {"ncdu 1.16 (minor 2): hard links count each time",
       R"([1,2,{},[{"name":"/d"},
{"name":"a","asize":10,"ino":5,"hlnkc":true,"nlink":2},
{"name":"b","asize":10,"ino":5,"hlnkc":true,"nlink":2}]])",
       "/d 20 2\n  a 10 0\n  b 10 0\n"},
      {"gdu: mtime everywhere, folders without sizes",
       R"([1,2,{"progname":"gdu","progver":"5.22.0","timestamp":1700000000},
[{"name":"/var","mtime":1700000000},
[{"name":"lib","mtime":1700000000},{"name":"db","asize":300,"dsize":4096,"mtime":1700000000}],
{"name":"link","asize":7,"mtime":1700000000,"notreg":true}]])",
       "/var 307 3\n  lib/ 300 1\n    db 300 0\n  link 7 0\n"},
      {"ncdu 2: excluded folders are leaves of size 0; unreadable ones keep what was read",
       R"([1,2,{"progname":"ncdu","progver":"2.3"},
[{"name":"/"},
[{"name":"proc","excluded":"kernfs"}],
[{"name":"mnt","excluded":"otherfs"},{"name":"hidden","asize":99}],
[{"name":"root","read_error":true}],
[{"name":"home","read_error":true},{"name":"seen","asize":4}],
{"name":"media","excluded":"otherfs","asize":4096},{"name":"gone","read_error":true},
{"name":"skip.iso","excluded":"pattern","asize":50}]])",
       "/ 54 8\n  home/ 4 1 unreadable\n    seen 4 0\n  root/ 0 0 unreadable\n  gone 0 0\n"
       "  media 0 0\n  mnt 0 0\n  proc 0 0\n"
       "  skip.iso 50 0\n"},
      {"unknown keys, values and elements are skipped, nulls are absent fields",
       R"([1,2,{"progname":"x","extra":{"deep":[1,[2,{"a":null}]]}},
[{"name":"r","future":[{"x":1}],"asize":1},
{"future":{"a":[true,false,null]},"asize":3,"name":"late-name","excluded":false,"dsize":1.5e3},
{"name":"n","asize":null,"mtime":null}],
{"name":"after the tree"}, 7, [8]]  trailing bytes are not read)",
       "r 3 2\n  late-name 3 0\n  n 0 0\n"},
      {"a read_error on the root folder: what was read stays, the root is flagged",
       R"([1,2,{},[{"name":"/r","read_error":true},{"name":"a","asize":5}]])",
       "/r 5 1 unreadable\n  a 5 0\n"},
      {"a read_error on a root folder that holds nothing",
       R"([1,2,{},[{"name":"/r","read_error":true}]])", "/r 0 0 unreadable\n"},
      {"sizes past 2^63 - 1 saturate there, as a scan's do",
       R"([1,2,{},[{"name":"/r"},[{"name":"d"},{"name":"a","asize":9223372036854775807}],
{"name":"b","asize":1}]])",
       "/r 9223372036854775807 3\n  d/ 9223372036854775807 1\n    a 9223372036854775807 0\n"
       "  b 1 0\n"},
      {"names: escapes, surrogate pairs, raw bytes that are not UTF-8, white space",
       "[ 1 , 2 , { } ,\n [ { \"name\" : \"\\/t\" } ,\n"
       "  [{\"name\":\"1\"},{\"name\":\"caf\\u00e9\",\"asize\":1}],\n"
       "  [{\"name\":\"2\"},{\"name\":\"\\ud83d\\ude00\",\"asize\":2}],\n"
       "  [{\"name\":\"3\"},{\"name\":\"q\\\"b\\\\s\\tn\\n\",\"asize\":3}],\n"
       "  [{\"name\":\"4\"},{\"name\":\"raw\xff\xfe\",\"asize\":4}] ] ]",
       "/t 10 8\n  1/ 1 1\n    caf\\xC3\\xA9 1 0\n  2/ 2 1\n    \\xF0\\x9F\\x98\\x80 2 0\n"
       "  3/ 3 1\n    q\"b\\\\s\\tn\\n 3 0\n  4/ 4 1\n    raw\\xFF\\xFE 4 0\n"},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TNcduImport plain = Import(c.json);
    ASSERT_TRUE(plain.Tree) << plain.Error;
    EXPECT_EQ(Shape(plain.Tree->Root()), c.shape);
    // The expected number is counted from the shape itself, so a new case needs no second figure.
    // The ncdu 2 case has the word twice, for home and root. Moving on by one after each hit keeps
    // the search from finding the same word again.
    std::int64_t unreadable = 0;
    for (std::size_t at = 0;
         (at = std::string_view(c.shape).find("unreadable", at)) != std::string_view::npos; ++at)
      ++unreadable;
    EXPECT_EQ(plain.UnreadableFolders, unreadable);
    // The same bytes compressed must give the same tree, dates and colours included, so
    // compression may change neither what is read nor the order of the draws.
    const TNcduImport packed = Import(Zstd(c.json));
    ASSERT_TRUE(packed.Tree) << packed.Error;
    EXPECT_EQ(Shape(packed.Tree->Root(), true), Shape(plain.Tree->Root(), true));
  }
}

TEST(NcduImport, DatesComeFromMtimeAndColoursInFileOrder) {
  // The times cover the forms a writer may use: a plain number, a negative one, one with an
  // exponent (1.9e9 is 1900000000) and one near 2^64, which stands for a negative time. The entry
  // d has no time at all.
  const TNcduImport r = Import(R"([1,2,{},[{"name":"/r","mtime":1500000000},
{"name":"b","asize":1,"mtime":1500000001},
[{"name":"a","mtime":-86401},{"name":"c","asize":1,"mtime":1.9e9},
 {"name":"e","mtime":18446744073609551615}],
{"name":"d","asize":1}]])");
  ASSERT_TRUE(r.Tree) << r.Error;
  const TTreeElement& root = r.Tree->Root();
  ASSERT_EQ(root.ChildCount(), 3u);
  const TTreeElement& a = root.Children()[0];
  const TTreeElement& b = root.Children()[1];
  const TTreeElement& d = root.Children()[2];
  // The export gives the root an mtime, but the root's Date stays 0, the same value that an entry
  // without any mtime gets.
  EXPECT_EQ(root.Date, 0.0);
  EXPECT_EQ(b.Date, FileTimeToDateTime(1500000001));
  EXPECT_EQ(a.Date, FileTimeToDateTime(-86401));
  EXPECT_EQ(a.Children()[0].Date, FileTimeToDateTime(1900000000));
  // ncdu 1.x writes times before 1970 as 64-bit two's complement.
  EXPECT_EQ(a.Children()[1].Date, FileTimeToDateTime(-100000001));
  EXPECT_EQ(d.Date, 0.0);
  // File order b, a, c, d: that is the order the colours are drawn in.
  TRandom random(0);
  const TTreeElement& c = a.Children()[0];
  const TTreeElement& e = a.Children()[1];
  // The children are sorted as a, b, d while the draws follow the file, b first. Each turn takes
  // exactly one draw, so an entry coloured out of turn would put the ones after it out of step
  // too.
  for (const TTreeElement* x : {&b, &a, &c, &e, &d})
    EXPECT_EQ(x->Color, RandomColor(random)) << x->Name();
  // The root takes no draw. If it did, b would hold the second colour of the generator and the
  // loop above would fail from its first turn.
  EXPECT_EQ(root.Color, 0u);
}

// As with the good cases, one row is one file. The field says needs to be only a part of the
// error, so a position or a detail after it may differ.
struct BadCase {
  const char* what;
  std::string bytes;
  const char* says;
};

// Nested(2, "[", "]") gives "[[]]": first all the opening pieces, then all the closing ones.
std::string Nested(std::size_t depth, std::string_view open, std::string_view close) {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += open;
  for (std::size_t i = 0; i < depth; ++i) s += close;
  return s;
}

TEST(NcduImport, BadFilesGiveOneLineAndNoTree) {
  // Leaves the outer array and the root folder open, so a case that goes on from here ends with
  // "]]" to close both. Without them the file would also be cut off, and could be refused for that
  // instead.
  const std::string head = R"([1,2,{},[{"name":"/r"},)";
  // The literals with a NUL inside are given with a length, as they would otherwise end at it. The
  // asize 9223372036854775808 is one more than the largest size, which the good cases accept.
  // Nesting is tried in three places, in a skipped value, in place of the export and among the
  // folders, and each has its own message.
  const BadCase cases[] = {
      {"empty", "", "the file is empty"},
      {"white space only", " \n\t", "the file is empty"},
      // The JSON reader stops at a NUL as at the end of the data: this one is a byte all the same.
      {"a NUL first", std::string("\0[1,2,{}", 8), "not valid JSON at byte 0"},
      {"a NUL after white space", std::string(" \n\0", 3), "not valid JSON at byte 2"},
      {"not JSON", "this is not JSON", "not valid JSON at byte 1: invalid value"},
      {"JSON of another shape", R"({"name":"/"})", "not an ncdu export"},
      {"a number alone", "1", "not an ncdu export"},
      {"unknown major version", R"([2,0,{},[{"name":"/"}]])", "ncdu export version 2 is unknown"},
      {"no minor version", R"([1,"2",{},[{"name":"/"}]])", "no minor version"},
      {"metadata not an object", R"([1,2,[],[{"name":"/"}]])", "no metadata object"},
      {"no tree", R"([1,2,{}])", "no folder in the file"},
      {"tree not a folder", R"([1,2,{},{"name":"/"}])", "the tree is not a folder"},
      {"folder without its info", head + "[]]]", "a folder without its name"},
      {"folder starting with a folder", head + R"([[{"name":"x"}]]]])", "does not begin with"},
      {"a number among entries", head + "5]]", "neither a file nor a folder"},
      {"entry without a name", head + R"({"asize":1}]])", "an entry without a name"},
      {"name not a string", head + R"({"name":5}]])", "a name that is not a string"},
      {"empty name", head + R"({"name":""}]])", "no file name"},
      {"dot", head + R"({"name":"."}]])", "no file name"},
      {"dot dot", head + R"({"name":".."}]])", "no file name"},
      {"slash in a name", head + R"({"name":"a/b"}]])", "no file name"},
      {"NUL in a name", head + R"({"name":"a\u0000b"}]])", "no file name"},
      {"NUL in the root path", R"([1,2,{},[{"name":"/a\u0000"}]])", "a root path with a NUL"},
      {"negative asize", head + R"({"name":"a","asize":-1}]])", "an asize out of range"},
      {"fractional asize", head + R"({"name":"a","asize":1.5}]])", "an asize out of range"},
      {"asize past 2^63", head + R"({"name":"a","asize":9223372036854775808}]])",
       "an asize out of range"},
      {"asize past 2^64", head + R"({"name":"a","asize":18446744073709551616}]])",
       "an asize out of range"},
      {"asize as text", head + R"({"name":"a","asize":"12"}]])", "an asize out of range"},
      {"number past a double", head + R"({"name":"a","asize":1e400}]])", "number too big"},
      {"mtime out of range", head + R"({"name":"a","mtime":1e300}]])", "an mtime out of range"},
      {"known field of another type", head + R"({"name":"a","asize":[1]}]])",
       "a field of the wrong type"},
      {"lone surrogate", head + R"({"name":"\ud800x"}]])", "not valid JSON"},
      {"raw control byte in a string", head + "{\"name\":\"a\x01\"}]]", "not valid JSON"},
      {"raw NUL byte", head + std::string("{\"name\":\"a\0\"}]]", 16), "not valid JSON"},
      {"unknown value nested 100,000 deep",
       head + R"({"name":"a","x":)" + Nested(100000, "[", "]") + "}]]",
       "a value nested too deeply"},
      {"arrays nested 100,000 deep", Nested(100000, "[", "]"), "not an ncdu export"},
      {"folders nested 100,000 deep without info", head + Nested(100000, "[", "]") + "]]",
       "does not begin with"},
      {"compressed data that is damaged", "\x28\xB5\x2F\xFD garbage after the magic",
       "damaged compressed data"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TNcduImport r = Import(c.bytes);
    EXPECT_FALSE(r.Tree);
    EXPECT_NE(r.Error.find(c.says), std::string::npos) << r.Error;
    // One line is part of the promise: the reason must hold no line feed, even when the file that
    // caused it is full of them.
    EXPECT_EQ(r.Error.find('\n'), std::string::npos) << r.Error;
  }
}

TEST(NcduImport, EveryTruncationIsAnErrorPlainOrCompressed) {
  const std::string json = R"([1,2,{"progname":"ncdu","progver":"2.3","timestamp":1},
[{"name":"/"},[{"name":"proc","excluded":"kernfs"}],
[{"name":"home","read_error":true},{"name":"s\u00e9en","asize":4,"mtime":1700000000}],
{"name":"tr","asize":50,"notreg":true,"hlnkc":false}]])";
  // The whole text has to import first; otherwise every cut would fail for some other reason and
  // the loop would prove nothing.
  ASSERT_TRUE(Import(json).Tree);
  // Starts at 0, where the reason is that the file is empty. From then on at least one bracket is
  // still open, so the reader must report the missing end and return no tree of what it has so
  // far.
  for (std::size_t cut = 0; cut < json.size(); ++cut) {
    const TNcduImport r = Import(std::string_view(json).substr(0, cut));
    ASSERT_FALSE(r.Tree) << "cut at " << cut;
    EXPECT_TRUE(r.Error == "the file is empty" || r.Error.find("truncated") != std::string::npos)
        << "cut at " << cut << ": " << r.Error;
  }
  const std::string packed = Zstd(json);
  ASSERT_TRUE(Import(packed).Tree);
  // Starts at 4 because the mark that opens a Zstandard frame is four bytes long. A shorter piece
  // cannot be told for compressed data, so it could not be reported as a truncated one.
  for (std::size_t cut = 4; cut < packed.size(); ++cut) {
    const TNcduImport r = Import(std::string_view(packed).substr(0, cut));
    ASSERT_FALSE(r.Tree) << "cut at " << cut;
    EXPECT_NE(r.Error.find("truncated"), std::string::npos) << "cut at " << cut << ": " << r.Error;
  }
}

// A stop at any folder, or inside a long folder, leaves a whole tree: every folder holds what
// was read of it, and its totals are its children's.
TEST(NcduImport, AStoppedImportKeepsAConsistentPartialTree) {
  std::string json = R"([1,2,{},[{"name":"/r"},)";
  int folders = 1;
  std::int64_t entries = 0;
  // Each round adds four folders, d and three e, and nine entries: d itself, a, three e with a b
  // in each, and c. After six rounds there are 25 folders, the root included, and 54 entries; the
  // 10,000 files and z bring the entries to 10,055.
  for (int i = 0; i < 6; ++i) {
    json += R"([{"name":"d)" + std::to_string(i) + R"("},{"name":"a","asize":1},)";
    for (int j = 0; j < 3; ++j)
      json += R"([{"name":"e)" + std::to_string(j) + R"("},{"name":"b","asize":2}],)";
    json += R"({"name":"c","asize":4}],)";
    folders += 4;
    entries += 1 + 1 + 3 * 2 + 1;
  }
  for (int i = 0; i < 10000; ++i) json += R"({"name":"f)" + std::to_string(i) + R"(","asize":1},)";
  entries += 10000;
  // Every earlier item ends in a comma, so one last entry without a comma is needed to close the
  // folder as valid JSON.
  json += R"({"name":"z"}]])";
  entries += 1;

  // Checks each folder against its direct children only. As every folder is visited, this covers
  // the whole tree: a total that was not carried up after the stop differs at the folder where it
  // was lost. The parent links are checked on the same walk.
  const auto consistent = [](const TTreeElement& root) {
    std::vector<const TTreeElement*> stack{&root};
    while (!stack.empty()) {
      const TTreeElement* f = stack.back();
      stack.pop_back();
      std::int64_t size = 0;
      std::int64_t count = 0;
      for (const TTreeElement& c : f->Children()) {
        size += c.Size;
        count += 1 + c.Count();
        if (c.IsFolder()) stack.push_back(&c);
        if (c.Parent() != f) return false;
      }
      if (f->Size != size || f->Count() != count) return false;
    }
    return true;
  };
  // Stop asked for as the n-th folder begins (0: never).
  for (const int n : {0, 1, 2, 3, 7, folders - 1, folders}) {
    SCOPED_TRACE(n);
    testing::TStopAtFolder stopAt(n);
    MemorySource source(json, 4096);
    TRandom random(0);
    const TNcduImport r = ImportNcdu(source, random, RootCollator(), {}, stopAt.Options());
    ASSERT_TRUE(r.Tree) << r.Error;
    const TTreeElement& root = r.Tree->Root();
    // Being stopped is not a failure: the tree is there in every round, and only this flag tells a
    // partial one from a whole one.
    EXPECT_EQ(r.Stopped, n != 0);
    EXPECT_TRUE(consistent(root));
    EXPECT_EQ(root.Path(), "/r");
    // What the progress told is what the tree holds (the entries read so far).
    EXPECT_EQ(stopAt.Progress().Entries(), root.Count());
    EXPECT_EQ(stopAt.Progress().Bytes(), root.Size);
    if (n == 0) {
      EXPECT_EQ(root.Count(), entries);
    } else if (n < folders) {
      EXPECT_EQ(stopAt.FoldersBegun(), n);  // no folder after the stop is begun
      // All six rounds together make 54 entries, so a count below that shows that the stop took
      // effect before the long run of files.
      EXPECT_LT(root.Count(), 6 * 9);
    } else {
      // The last folder is the root's long run of files: cut within a few thousand entries.
      EXPECT_GT(root.Count(), 6 * 9);
      // Here the stop comes with the 25th and last folder, so no later folder begins at which it
      // could be noticed. It has to be seen within the run of files, which leaves a count from 55
      // to 9054 out of 10,055.
      EXPECT_LT(root.Count(), entries - 1000);
    }
  }
}

// Writes the export of `tree` and reads it back with a generator in the state the tree's
// colours were drawn from.
TNcduImport ExportAndImport(const TFolderTree& tree) {
  char* buffer = nullptr;
  std::size_t size = 0;
  // The stream allocates the buffer and sets pointer and size reliably only when flushed or
  // closed. Hence the order below: close, copy the text, then free the buffer, which belongs to
  // the caller. The result of the write is looked at only afterwards, so a failure leaks nothing.
  std::FILE* out = ::open_memstream(&buffer, &size);
  const bool written = WriteNcduExport(tree, out, 1);
  std::fclose(out);
  const std::string text(buffer, size);
  std::free(buffer);
  if (!written) return {nullptr, "not written"};
  // The expectation records the failure, and the return keeps the null pointer from being used on
  // the next line.
  EXPECT_NE(tree.ColorsDrawnFrom(), nullptr);
  if (tree.ColorsDrawnFrom() == nullptr) return {nullptr, "no colours drawn"};
  // A copy, so the draws of the import leave the state kept by the tree as it was, and the same
  // tree can be exported and compared again.
  TRandom random = *tree.ColorsDrawnFrom();
  MemorySource source(text, 1 << 16);
  return ImportNcdu(source, random, RootCollator());
}

TEST(NcduImport, FoldersNestedAnyDepthCostNoStack) {
  constexpr int kDepth = 100000;
  std::string json = R"([1,2,{},[{"name":"/r"},)";
  for (int i = 0; i < kDepth; ++i) json += R"([{"name":"d"},)";
  json += R"({"name":"f","asize":1})";
  // One bracket for each of the 100,000 folders, then one for the root folder and one for the
  // outer array.
  json += std::string(kDepth, ']') + "]]";
  const TNcduImport r = Import(json);
  ASSERT_TRUE(r.Tree) << r.Error;
  EXPECT_EQ(r.Tree->Root().Count(), kDepth + 1);
  EXPECT_EQ(r.Tree->Root().Size, 1);
  const TTreeElement* e = &r.Tree->Root();
  int depth = 0;
  // Goes down as long as the only child is a folder and stops at the folder that holds f. Each
  // step has one entry fewer below it: 100,000 at depth 1 and just 1, the file, at depth 100,000.
  while (e->ChildCount() == 1 && e->Children()[0].IsFolder()) {
    e = &e->Children()[0];
    ++depth;
    EXPECT_EQ(e->Count(), kDepth - depth + 1);
  }
  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(e->Children()[0].Name(), "f");
  // Written out again and read back: the export walks without recursion too.
  const TNcduImport back = ExportAndImport(*r.Tree);
  ASSERT_TRUE(back.Tree) << back.Error;
  EXPECT_EQ(Shape(back.Tree->Root(), true, false), Shape(r.Tree->Root(), true, false));
}

// An entry of `dsize` bytes; with `ino`, one of `nlink` links of that inode.
std::string Entry(const char* name, std::int64_t dsize, int ino = 0, int nlink = 0) {
  // The asize is 1 whatever dsize says, so a result in the range of the disk sizes cannot have
  // come from the apparent ones.
  std::string e =
      R"({"name":")" + std::string(name) + R"(","asize":1,"dsize":)" + std::to_string(dsize);
  // An ino of 0 means that the entry is not linked: both link fields are then left out of the
  // JSON.
  if (ino != 0) e += R"(,"ino":)" + std::to_string(ino) + R"(,"nlink":)" + std::to_string(nlink);
  return e + "}";
}

struct FreedCase {
  const char* what;
  std::string items;     // the root's entries; "s" a folder among them
  std::int64_t root, s;  // what deleting frees; s -1: no such folder
};

// Disk sizes an export may claim, up to 2^63 - 1 on every link: what deleting frees is what the
// links allow, held at kMaxSize, alike in the tree's pass, the single walk and orrery-scan.
TEST(NcduImport, FreedSizesOfCraftedDiskSizesOnLinksSaturate) {
  // H is half of 2^63, so one H still fits into a signed 64-bit size, while two of them come to
  // one more than its maximum.
  constexpr std::int64_t M = kMaxSize, H = std::int64_t{1} << 62;
  const auto folder = [](const char* name, std::int64_t own, const std::string& items) {
    return "[" + Entry(name, own) + "," + items + "]";
  };
  // An inode's bytes count once, and only if all its links go. Take the exact case: s frees its
  // own 1, H for a and b, which are both links of inode 1, and 1 for x, so H + 2. It does not free
  // o, whose other link p lies outside. Deleting the root takes o and p together, 1 more, and q
  // with 2, which makes H + 5. The link z adds nothing either way, its size being 0.
  const FreedCase cases[] = {
      {"three inodes at the maximum, each with a link outside the export: nothing",
       Entry("a", M, 1, 2) + "," + Entry("b", M, 2, 2) + "," + Entry("c", M, 3, 2), 0, -1},
      {"several links each at the maximum, all in the tree",
       Entry("a", M, 1, 2) + "," + Entry("b", M, 1, 2) + "," + Entry("c", M, 2, 3) + "," +
           Entry("d", M, 2, 3) + "," + Entry("e", M, 2, 3),
       M, -1},
      {"a link inside the folder and one outside it: the folder frees its other file",
       folder("s", 0, Entry("a", M, 1, 2) + "," + Entry("x", 1)) + "," + Entry("b", M, 1, 2), M, 1},
      {"the other link listed first, outside the folder",
       Entry("b", M, 1, 2) + "," + folder("s", 0, Entry("a", M, 1, 2) + "," + Entry("x", 1)), M, 1},
      {"0, 1 and 2^62 below the maximum: exact",
       folder("s", 1,
              Entry("a", H, 1, 2) + "," + Entry("b", H, 1, 2) + "," + Entry("z", 0, 2, 2) + "," +
                  Entry("o", 1, 3, 2) + "," + Entry("x", 1)) +
           "," + Entry("p", 1, 3, 2) + "," + Entry("q", 2),
       H + 1 + 1 + 1 + 2, H + 1 + 1},
      {"2^62 on links in and out of the folder: the sums pass the maximum",
       folder("s", 0, Entry("a", H, 1, 2) + "," + Entry("b", H, 2, 2)) + "," + Entry("c", H, 1, 2) +
           "," + Entry("d", H, 2, 2) + "," + Entry("e", 1),
       M, 0},
      {"the maximum on a link whose count says more links than the tree holds",
       folder("s", 0, Entry("a", M, 1, 3) + "," + Entry("b", M, 1, 3) + "," + Entry("x", 1)) + "," +
           Entry("y", M),
       M, 1},
  };
  const testing::TempFolder tmp;
  for (const FreedCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string json = R"([1,2,{},[{"name":"/r","dsize":0},)" + c.items + "]]";
    const TNcduImport imported = Import(json);
    ASSERT_TRUE(imported.Tree) << imported.Error;
    const TTreeElement& root = imported.Tree->Root();
    // One object answers for every element of the tree, while FreedIfDeleted works out a single
    // element. The two must agree with the expected figure, and so with each other.
    const TFreedSizes freed(root);
    EXPECT_EQ(freed.Of(root), c.root);
    EXPECT_EQ(FreedIfDeleted(root), c.root);
    if (c.s >= 0) {
      const TTreeElement* s = nullptr;
      for (const TTreeElement& e : root.Children())
        if (e.Name() == "s") s = &e;
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(freed.Of(*s), c.s);
      EXPECT_EQ(FreedIfDeleted(*s), c.s);
    }
    tmp.File("crafted.json", json);
    const testing::ShellRun run =
        testing::Shell(testing::Quote(ORRERY_SCAN_EXE) + " --import " +
                           testing::Quote(tmp / "crafted.json") + " --size freed",
                       true);
    EXPECT_EQ(run.status, 0) << run.out;
    // Only the text before " Elements" is compared. If that word were absent, the whole output
    // would be compared and the check would fail, so a changed format does not slip through.
    EXPECT_EQ(run.out.substr(0, run.out.find(" Elements")), "Size: " + std::to_string(c.root));
  }
}

TEST(NcduImport, AStringPastTheLimitStopsReadingThere) {
  // A name of 2 GiB: reading stops a little past the limit, long before the string ends.
  EndlessSource endless(R"([1,2,{},[{"name":"/r"},{"name":")", std::size_t{2} << 30);
  TRandom random(0);
  const TNcduImport r = ImportNcdu(endless, random, RootCollator());
  EXPECT_FALSE(r.Tree);
  EXPECT_NE(r.Error.find("longer than 1048576 bytes"), std::string::npos) << r.Error;
  // The limit in the message is 1 MiB. Allowing less than twice that leaves room for what the
  // reader fetches ahead, and is still about a thousandth of the 2 GiB on offer.
  EXPECT_LT(endless.served, std::size_t{2} << 20);

  // The limit is a setting: the same 200-byte name passes or fails by it.
  const std::string json = R"([1,2,{},[{"name":"/r"},{"name":")" + std::string(200, 'n') + "\"}]]";
  EXPECT_TRUE(Import(json, {.MaxGapBytes = 1000}).Tree);
  // The message has to name the limit in force, 100, and not the default of 1048576.
  const TNcduImport small = Import(json, {.MaxGapBytes = 100});
  EXPECT_FALSE(small.Tree);
  EXPECT_NE(small.Error.find("longer than 100 bytes"), std::string::npos) << small.Error;
}

// A device that gives NUL bytes without end (as /dev/zero, here the test's own) is no export,
// and saying so reads one buffer of it, not forever.
TEST(NcduImport, ADeviceOfEndlessNulBytesIsNotValidJsonAtByteZero) {
  testing::TempFolder tmp;
  const std::string zero = tmp / "zero";
  if (!testing::MakeCharDevice(zero, testing::kZeroDevice))
    GTEST_SKIP() << "cannot make a device here (root only)";
  EXPECT_FALSE(IsNcduExportFile(zero));
  const TNcduImport r = ImportNcduFile(zero);
  EXPECT_FALSE(r.Tree);
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // message begins with the text.
  EXPECT_EQ(r.Error.rfind("not valid JSON at byte 0", 0), 0u) << r.Error;
  // The path must still be the same device after both calls: looking at it and reading it may not
  // replace it.
  EXPECT_TRUE(testing::IsCharDevice(zero, testing::kZeroDevice));
}

TEST(NcduImport, FilesToImportAreKnownByNameOrFirstBytes) {
  testing::TempFolder tmp;
  const std::string json = "\n [ 1 ,\t2, {}, [{\"name\":\"/r\"}]]";
  tmp.File("a.json", "anything");
  tmp.File("b.JSON", "");
  tmp.File("plain", json);
  tmp.File("packed", Zstd(json));
  tmp.File("text", "hello");
  tmp.File("other.zst", Zstd("hello"));
  tmp.File("array", "[10, 2]");
  tmp.Folder("folder.json");
  tmp.Link("link", "plain");
  // The two names ending in json, in either case, are taken whatever they hold, even nothing. The
  // others are judged by their first bytes, past white space, through compression and through a
  // link. "[10, 2]" shows that the first number must be 1 and not just begin with that digit. A
  // folder and a missing file are refused in spite of their names.
  const struct {
    const char* name;
    bool imported;
  } cases[] = {{"a.json", true},       {"b.JSON", true}, {"plain", true},
               {"packed", true},       {"link", true},   {"text", false},
               {"other.zst", false},   {"array", false}, {"folder.json", false},
               {"missing.json", false}};
  for (const auto& c : cases) EXPECT_EQ(IsNcduExportFile(tmp / c.name), c.imported) << c.name;
  EXPECT_FALSE(IsNcduExportFile(""));
}

TEST(NcduExport, OrderOfDrawsIsFoundThroughSiblingsOfTheSameColour) {
  // Colours drawn in a listing order where the k-th and the j-th draw give the same colour:
  // the k-th entry a file, the j-th a folder whose own entry takes draw j + 1. Folders sort
  // first, so only the draw after k tells that the file was listed there.
  TRandom probe(1);
  std::vector<TColor32> draws;
  std::size_t k = 0;
  std::size_t j = 0;
  // Draws until the newest colour equals one at least three draws back. That makes j at least 3
  // when a pair is found, so 0 can stand for "none yet", and it leaves at least two other draws
  // between k and j.
  while (j == 0) {
    draws.push_back(RandomColor(probe));
    for (std::size_t i = 0; i + 3 < draws.size() && j == 0; ++i)
      if (draws[i] == draws.back()) k = i, j = draws.size() - 1;
  }
  draws.push_back(RandomColor(probe));  // j + 1: the folder's file
  draws.push_back(RandomColor(probe));  // j + 2: one more file after it

  TFolderTree tree;
  TTreeBuilder builder(tree, RootCollator());
  TTreeBuilder::TWriter writer(builder);
  TTreeElement& root = builder.SetRoot("/r");
  // The root's listing: files named by their listing position, the folder at j (its file
  // takes draw j + 1). Chart order: the folder, then the files.
  std::vector<std::string> names{"folder"};
  // Skips j, the folder's own place, and j + 1, the draw its inner file takes, so the number in a
  // file's name is also its draw. As k is less than j, the k-th file is names[1 + k].
  for (std::size_t i = 0; i < j + 3; ++i) {
    if (i == j || i == j + 1) continue;
    char name[24];
    // The zeros in front make the order by name the same as the order by number; without them, f10
    // could sort before f9.
    std::snprintf(name, sizeof name, "f%06u", static_cast<unsigned>(i));
    names.emplace_back(name);
  }
  std::vector<TListingEntry> listing;
  // Once j files are in, the folder goes in at position j, and the file numbered j + 2 follows it.
  // Together with the inner file this makes j + 3 elements to colour.
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (listing.size() == j) listing.push_back({names[0], 0, 0, TEntryKind::Folder});
    listing.push_back({names[i], 1, 0, TEntryKind::Leaf});
  }
  const auto entries = writer.AddListing(root, listing);
  const TListingEntry inner[] = {{"inner", 1, 0, TEntryKind::Leaf}};
  writer.AddListing(entries[0], inner);
  TTreeBuilder::TWriter::MarkUnreadable(entries[0]);  // read in part: comes back as read_error
  builder.CloseFolders();
  // Seeded with 1 like the probe above, so the tree gets exactly the colours found there. With
  // another seed the folder and the k-th file would no longer share a colour, and the checks below
  // would stop the test.
  TRandom colours(1);
  builder.AssignColors(colours);
  ASSERT_EQ(entries[0].Name(), "folder");
  ASSERT_EQ(entries[0].Color, draws[j]);
  ASSERT_EQ(entries[0].Children()[0].Color, draws[j + 1]);

  // Going by colour alone, the folder would fit draw k as well as the file does. If it were taken
  // there, its inner file would need the draw after k, but it holds the one after j.
  const std::vector<const TTreeElement*> order = DrawOrder(tree.Root(), TRandom(1));
  ASSERT_EQ(order.size(), j + 3);
  EXPECT_EQ(order[k]->Name(), names[1 + k]) << "k " << k << ", j " << j;
  EXPECT_EQ(order[j], &entries[0]);
  const TNcduImport back = ExportAndImport(tree);
  ASSERT_TRUE(back.Tree) << back.Error;
  EXPECT_EQ(Shape(back.Tree->Root(), true), Shape(tree.Root(), true));

  // Colours the generator never drew: the export falls back to chart order, and the shape
  // comes through all the same.
  entries[1].Color = 1;
  // An empty result means that no order of draws explains the colours; it is not a partial order
  // up to the entry that does not fit.
  EXPECT_TRUE(DrawOrder(tree.Root(), TRandom(1)).empty());
  const TNcduImport fallback = ExportAndImport(tree);
  ASSERT_TRUE(fallback.Tree) << fallback.Error;
  // Compared without colours this time, as the import draws new ones in the order of the file and
  // cannot give back the one set by hand.
  EXPECT_EQ(Shape(fallback.Tree->Root()), Shape(tree.Root()));
}

}  // namespace
}  // namespace orrery
