// Reading duc's XML dump: the figures duc itself lists for the same index, a folders-only dump
// keeping every folder's total, bad and cut-off files (one line saying why, never a tree), and
// depth and tag length that cost no stack and bounded memory.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "io/DucImport.h"
#include "support/ByteSources.h"
#include "support/TempFolder.h"
#include "support/Trees.h"
#include "tree/TreeBuilder.h"

namespace orrery {
namespace {

using testing::EndlessSource;
using testing::MemorySource;
using testing::Sizes;

// The outcome of one import: tree is null exactly when read.Error has text, which Import sees to.
struct Imported {
  std::unique_ptr<TFolderTree> tree;
  TNcduRead read;
};

// Built on the first call and kept until the program ends, so the reference stays valid for every
// import that borrows it.
const NameCollator& RootCollator() {
  static const NameCollator collator("");
  return collator;
}

// ReadDuc fills a tree that its caller owns, so a failure shows in Error and not in the tree.
// Dropping the tree on any error lets the tests use the pointer alone as the verdict, and keeps
// them from looking at a half-filled one.
Imported Import(std::string_view xml, const TDucLimits& limits = {}) {
  MemorySource source(xml);
  Imported r{std::make_unique<TFolderTree>(), {}};
  r.read = ReadDuc(*r.tree, source, RootCollator(), {}, limits);
  if (!r.read.Error.empty()) r.tree.reset();
  return r;
}

// duc 1.4.4's dump of a small index (`duc index`, then `duc xml`; the indexed path renamed):
// a/b/five (5000 bytes), a/q&<">'.txt (1 byte), c/z (123), a name that is not UTF-8 (2) and a
// symbolic link l.
const std::string kDump = R"(<?xml version="1.0" encoding="UTF-8"?>
<duc root="/data/demo" size_apparent="5127" size_actual="32768" count="8">
 <ent type="dir" name="a" size_apparent="5001" size_actual="20480" count="4">
  <ent type="dir" name="b" size_apparent="5000" size_actual="12288" count="2">
   <ent name="five" size_apparent="5000" size_actual="8192" />
  </ent>
  <ent name="q&amp;&lt;&quot;&gt;'.txt" size_apparent="1" size_actual="4096" />
 </ent>
 <ent type="dir" name="c" size_apparent="123" size_actual="8192" count="2">
  <ent name="z" size_apparent="123" size_actual="4096" />
 </ent>
 <ent name="n)"
                          "\xE9"
                          R"(" size_apparent="2" size_actual="4096" />
 <ent name="l" size_apparent="1" size_actual="0" />
</duc>
)";

// The same index dumped with `duc xml -x` (folders only).
const std::string kFoldersOnly = R"(<?xml version="1.0" encoding="UTF-8"?>
<duc root="/data/demo" size_apparent="5127" size_actual="32768" count="8">
 <ent type="dir" name="a" size_apparent="5001" size_actual="20480" count="4">
  <ent type="dir" name="b" size_apparent="5000" size_actual="12288" count="2">
  </ent>
 </ent>
 <ent type="dir" name="c" size_apparent="123" size_actual="8192" count="2">
 </ent>
</duc>
)";

// `duc ls -b --apparent -R --full-path` of that index.
const std::map<std::string, std::int64_t> kDucLs = {
    {"a", 5001}, {"a/b", 5000}, {"a/b/five", 5000}, {"a/q&<\">'.txt", 1},
    {"c", 123},  {"c/z", 123},  {"n\xE9", 2},       {"l", 1},
};

TEST(DucImport, SizesAreWhatDucListsForTheSameIndex) {
  const Imported r = Import(kDump);
  ASSERT_TRUE(r.tree) << r.read.Error;
  // The root's count of 8 covers a, b, five, the quoted name, c, z, the non-UTF-8 name and l, but
  // not the root. The count of 4 on a does include a itself, so the tree has to give 3 there, the
  // number of entries below it.
  const TTreeElement& root = r.tree->Root();
  EXPECT_EQ(root.Path(), "/data/demo");
  EXPECT_EQ(root.Size, 5127);
  EXPECT_EQ(root.Count(), 8);  // the root's count attribute
  EXPECT_EQ(Sizes(root), kDucLs);
  EXPECT_EQ(ChildAt(root, 0).Name(), "a");  // folders first, then names, as a scan sorts
  EXPECT_EQ(ChildAt(root, 0).Count(), 3);   // duc's count less the folder itself
  // Disk usage from size_actual: the totals duc gives, folders' own blocks included.
  EXPECT_EQ(root.DiskUsage(), 32768);
  // The folder a holds 12288 for b and 4096 for its file, which makes 16384; the remaining 4096 up
  // to 20480 are the folder's own blocks. Summing the children alone would lose them.
  EXPECT_EQ(ChildAt(root, 0).DiskUsage(), 20480);
  EXPECT_EQ(Import(kFoldersOnly).tree->Root().DiskUsage(), 32768);
}

TEST(DucImport, AFoldersOnlyDumpKeepsEveryFoldersTotal) {
  const Imported r = Import(kFoldersOnly);
  ASSERT_TRUE(r.tree) << r.read.Error;
  const std::map<std::string, std::int64_t> sizes = Sizes(r.tree->Root());
  // These totals can come only from the size attributes of the folders, since the dump lists no
  // file to add up.
  for (const char* folder : {"a", "a/b", "c"}) EXPECT_EQ(sizes.at(folder), kDucLs.at(folder));
  EXPECT_EQ(r.tree->Root().Size, 5127);
  // What each folder does not list is one leaf: b's file, a's file, c's file, the root's two.
  const std::string rest(kDucNotListed);
  // The leaf gets the folder's total less the totals of the folders listed in it: b has 5000 - 0,
  // a has 5001 - 5000 = 1, and the root has 5127 - 5001 - 123 = 3.
  EXPECT_EQ(sizes.at("a/b/" + rest), 5000);
  EXPECT_EQ(sizes.at("a/" + rest), 1);
  EXPECT_EQ(sizes.at(rest), 3);
  // A whole dump has no such leaf.
  const Imported whole = Import(kDump);
  ASSERT_TRUE(whole.tree);
  for (const auto& [path, size] : Sizes(whole.tree->Root()))
    EXPECT_EQ(path.find(rest), std::string::npos) << path;
}

// duc lists a folder's entries in the order of its index, not by name: each folder keeps its
// own entries whatever the order, at every level.
TEST(DucImport, FoldersListedOutOfOrderKeepTheirOwnEntries) {
  // The entries are mixed on purpose of order: a file comes before the folders, and a1 follows the
  // closed folder y, so the reader must return to alpha before it adds a1. The totals add up at
  // each level, as in alpha's 3000 + 70 + 2000 = 5070, so an entry hung under the wrong folder
  // shows in its path.
  const Imported r = Import(R"(<?xml version="1.0" encoding="UTF-8"?>
<duc root="/d" size_apparent="6100" size_actual="0" count="12">
 <ent name="file" size_apparent="1000" size_actual="0" />
 <ent type="dir" name="zeta" size_apparent="10" size_actual="0" count="2">
  <ent name="z1" size_apparent="10" size_actual="0" />
 </ent>
 <ent type="dir" name="alpha" size_apparent="5070" size_actual="0" count="7">
  <ent type="dir" name="y" size_apparent="3000" size_actual="0" count="2">
   <ent name="y1" size_apparent="3000" size_actual="0" />
  </ent>
  <ent name="a1" size_apparent="70" size_actual="0" />
  <ent type="dir" name="b" size_apparent="2000" size_actual="0" count="3">
   <ent name="b2" size_apparent="1500" size_actual="0" />
   <ent name="b1" size_apparent="500" size_actual="0" />
  </ent>
 </ent>
 <ent type="dir" name="mid" size_apparent="20" size_actual="0" count="2">
  <ent name="m1" size_apparent="20" size_actual="0" />
 </ent>
</duc>
)");
  ASSERT_TRUE(r.tree) << r.read.Error;
  const std::map<std::string, std::int64_t> expected = {
      {"file", 1000},       {"zeta", 10},         {"zeta/z1", 10},  {"alpha", 5070},
      {"alpha/y", 3000},    {"alpha/y/y1", 3000}, {"alpha/a1", 70}, {"alpha/b", 2000},
      {"alpha/b/b2", 1500}, {"alpha/b/b1", 500},  {"mid", 20},      {"mid/m1", 20},
  };
  EXPECT_EQ(Sizes(r.tree->Root()), expected);
  EXPECT_EQ(r.tree->Root().Size, 6100);
}

// The bytes are a std::string because some cases hold a NUL. The field says is a part of the
// expected message, looked for anywhere in it, so the rest of the wording may change.
struct BadCase {
  const char* what;
  std::string bytes;
  const char* says;
};

// Writes all the opening tags, then all the closing ones. An empty close leaves every level open,
// which is how the case that is never closed is made.
std::string Nested(std::size_t depth, std::string_view open, std::string_view close) {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += open;
  for (std::size_t i = 0; i < depth; ++i) s += close;
  return s;
}

TEST(DucImport, BadFilesGiveOneLineAndNoTree) {
  // Most cases put one faulty piece between this head and tail. The wrapping must stay valid, or
  // the reader would stop at the wrapping and the case would no longer test its own fault.
  const std::string head = R"(<duc root="/r">)";
  const std::string tail = "</duc>";
  // Strings with a NUL inside need their length spelled out, since building from a plain literal
  // stops at the first NUL: the root path case is 22 bytes, the entry name case 16. Change the
  // number along with the text. The size 9223372036854775808 is 2^63, the first value a signed
  // 64-bit size cannot hold.
  const BadCase cases[] = {
      {"empty", "", "the file is empty"},
      {"white space only", " \n", "truncated"},
      {"text", "this is no XML", "text between tags"},
      {"another XML document", "<?xml version=\"1.0\"?><html></html>", "not a duc XML dump"},
      {"an end tag first", "</duc>", "not a duc XML dump"},
      {"no root path", "<duc size_apparent=\"1\"></duc>", "without its root path"},
      {"empty root path", "<duc root=\"\"></duc>", "without its root path"},
      {"NUL in the root path", std::string("<duc root=\"/a\0\"></duc>", 22), "a NUL byte"},
      {"entry without a name", head + "<ent size_apparent=\"1\"/>" + tail, "without a name"},
      {"empty name", head + "<ent name=\"\"/>" + tail, "no file name"},
      {"dot", head + "<ent name=\".\"/>" + tail, "no file name"},
      {"dot dot", head + "<ent type=\"dir\" name=\"..\"></ent>" + tail, "no file name"},
      {"slash in a name", head + "<ent name=\"a/b\"/>" + tail, "no file name"},
      {"NUL in a name", head + std::string("<ent name=\"a\0\"/>", 16) + tail, "no file name"},
      {"a file that holds entries", head + "<ent name=\"f\"><ent name=\"g\"/></ent>" + tail,
       "a file that holds entries"},
      {"another element", head + "<file name=\"f\"/>" + tail, "other than an entry"},
      {"mismatched end tag", head + "<ent type=\"dir\" name=\"d\"></duc>" + tail,
       "a mismatched end tag"},
      {"end tag past the root", head + tail + "</ent>", "a tag after the end"},
      {"a second root", head + tail + head + tail, "a tag after the end"},
      {"text after the end", head + tail + "x", "text after the end"},
      {"text between entries", head + "x<ent name=\"f\"/>" + tail, "text between tags"},
      {"negative size", head + "<ent name=\"f\" size_apparent=\"-1\"/>" + tail, "out of range"},
      {"size past 2^63", head + "<ent name=\"f\" size_apparent=\"9223372036854775808\"/>" + tail,
       "out of range"},
      {"size as text", head + "<ent name=\"f\" size_apparent=\"12k\"/>" + tail, "out of range"},
      {"empty size", head + "<ent name=\"f\" size_apparent=\"\"/>" + tail, "out of range"},
      {"bad actual size", head + "<ent name=\"f\" size_actual=\"x\"/>" + tail, "out of range"},
      {"bad count", head + "<ent type=\"dir\" name=\"d\" count=\"-2\"></ent>" + tail,
       "out of range"},
      {"unknown entity", head + "<ent name=\"&nbsp;\"/>" + tail, "unknown character reference"},
      {"endless entity", head + "<ent name=\"&aaaaaaaaaaaaaaaaaaaa;\"/>" + tail,
       "unknown character reference"},
      {"character reference 0", head + "<ent name=\"a&#0;\"/>" + tail, "bad character reference"},
      {"surrogate reference", head + "<ent name=\"a&#xD800;\"/>" + tail, "bad character reference"},
      {"reference past Unicode", head + "<ent name=\"a&#x110000;\"/>" + tail,
       "bad character reference"},
      {"value without quotes", head + "<ent name=f/>" + tail, "without quotes"},
      {"attribute without value", head + "<ent name />" + tail, "without a value"},
      {"attribute twice", head + "<ent name=\"a\" name=\"b\"/>" + tail, "given twice"},
      {"attributes run together", head + "<ent name=\"a\"type=\"dir\"/>" + tail, "not apart"},
      {"'<' in a value", head + "<ent name=\"a<b\"/>" + tail, "'<' in an attribute"},
      {"tag without a name", head + "< ent name=\"a\"/>" + tail, "a tag without a name"},
      {"slash not closing", head + "<ent name=\"a\"/ >" + tail, "a malformed tag"},
      {"attributes on an end tag", head + "<ent type=\"dir\" name=\"d\"></ent x=\"1\">" + tail,
       "a malformed end tag"},
      {"entries nested 100,000 deep, never closed",
       head + Nested(100000, "<ent type=\"dir\" name=\"d\">", ""), "truncated"},
      {"files nested 100,000 deep", head + Nested(100000, "<ent name=\"f\">", "</ent>") + tail,
       "a file that holds entries"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Imported r = Import(c.bytes);
    // Import drops the tree on any error, so this line shows that the file was refused; the next
    // one shows that it was refused for the right reason.
    EXPECT_FALSE(r.tree);
    EXPECT_NE(r.read.Error.find(c.says), std::string::npos) << r.read.Error;
    EXPECT_EQ(r.read.Error.find('\n'), std::string::npos) << r.read.Error;
  }
}

// A dump is known by its first bytes, which may begin with a declaration, a document type and
// comments (one with a '>' inside) before the root element; and it then reads as the dump
// does. A file of the declaration alone is a dump that lacks the rest, not a JSON file that
// fails at byte 0.
TEST(DucImport, DumpsAreKnownByTheirFirstBytesAfterDeclarationDoctypeAndComments) {
  testing::TempFolder tmp;
  // Everything from the root element on, so that each case can put its own prologue in front and
  // still expect the tree of kDump.
  const std::string body = kDump.substr(kDump.find("<duc "));
  const std::string longComment = "<!--" + std::string(5000, 'c') + "-->";
  // Being known as a dump and being readable are checked apart: "<duc></duc>" is known, yet
  // reading it fails for want of a root path. Where dump is false, says is null and nothing is
  // read. The declaration alone is 39 bytes long with its line feed, so "truncated at byte 39"
  // points at the end of the data.
  const struct {
    const char* name;
    std::string bytes;
    bool dump;
    const char* says;  // what reading it says; "" for the tree of kDump
  } cases[] = {
      {"as duc writes it", kDump, true, ""},
      {"without the declaration", "\n " + body, true, ""},
      {"with a document type", "<!DOCTYPE duc>\n" + body, true, ""},
      {"with a comment", "<!-- made > by duc -->" + body, true, ""},
      {"with all of them", "<?xml version=\"1.0\"?><!-- a -->\n<!DOCTYPE duc><!---->" + body, true,
       ""},
      {"with a comment longer than the bytes looked at", longComment + body, true, ""},
      {"the declaration alone", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", true,
       "truncated at byte 39"},
      {"a comment cut off", "<!-- duc", true, "truncated"},
      {"a root without attributes", "<duc></duc>", true, "without its root path"},
      {"another XML document", "<?xml version=\"1.0\"?><html></html>", false, nullptr},
      {"another element", "<ducks/>", false, nullptr},
      {"an ncdu export", R"([1,2,{},[{"name":"/r"}]])", false, nullptr},
      {"a NUL first", std::string("\0<duc root=\"/r\"/>", 17), false, nullptr},
      {"empty", "", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tmp.File("f", c.bytes);
    EXPECT_EQ(IsDucXmlFile(tmp / "f"), c.dump);
    // This has to come before the look at c.says, which is null for files that are no dump.
    if (!c.dump) continue;
    TFolderTree tree;
    const TNcduRead read = ReadDucFile(tree, tmp / "f", RootCollator());
    if (*c.says == '\0') {
      EXPECT_EQ(read.Error, "");
      EXPECT_EQ(Sizes(tree.Root()), kDucLs);
    } else {
      EXPECT_NE(read.Error.find(c.says), std::string::npos) << read.Error;
    }
  }
}

TEST(DucImport, EveryTruncationIsAnError) {
  // The end is taken just past the closing root tag and leaves out the final line feed. A cut
  // there loses only white space and gives a whole dump, as the last check of this test confirms.
  const std::size_t end = kDump.rfind("</duc>") + std::strlen("</duc>");
  for (std::size_t cut = 0; cut < end; ++cut) {
    const Imported r = Import(std::string_view(kDump).substr(0, cut));
    // Stops at the first cut that yields a tree, rather than reporting hundreds of cuts after it.
    ASSERT_FALSE(r.tree) << "cut at " << cut;
    EXPECT_TRUE(r.read.Error == "the file is empty" ||
                r.read.Error.find("truncated") != std::string::npos)
        << "cut at " << cut << ": " << r.read.Error;
  }
  EXPECT_TRUE(Import(std::string_view(kDump).substr(0, end)).tree);
}

TEST(DucImport, FoldersNestedAnyDepthCostNoStack) {
  constexpr int kDepth = 100000;
  std::string xml = R"(<duc root="/r">)";
  for (int i = 0; i < kDepth; ++i) xml += R"(<ent type="dir" name="d">)";
  xml += R"(<ent name="f" size_apparent="1"/>)";
  for (int i = 0; i < kDepth; ++i) xml += "</ent>";
  xml += "</duc>";
  const Imported r = Import(xml);
  ASSERT_TRUE(r.tree) << r.read.Error;
  // The count is the 100,000 folders plus the file. The height is one more, 100,002, because it
  // includes the root's own level. No folder here states a size, so the root's 1 is carried up
  // from the file through every level. Anything that recursed once per level, in reading or in
  // measuring, would be at risk of running out of stack.
  EXPECT_EQ(r.tree->Root().Count(), kDepth + 1);
  EXPECT_EQ(r.tree->Root().Size, 1);
  EXPECT_EQ(r.tree->Root().Height(), kDepth + 2);
}

TEST(DucImport, ATagPastTheLimitStopsReadingThere) {
  // The name's closing quote never comes within the 2 GiB on offer, so only the limit on a tag's
  // length can end the read early.
  EndlessSource endless(R"(<duc root="/r"><ent name=")", std::size_t{2} << 30);
  TFolderTree tree;
  const TNcduRead r = ReadDuc(tree, endless, RootCollator());
  EXPECT_NE(r.Error.find("a tag too long"), std::string::npos) << r.Error;
  // Under 2 MiB may have been taken, about a thousandth of what was offered: the reader must give
  // up while it gathers the tag, not after.
  EXPECT_LT(endless.served, std::size_t{2} << 20);

  const std::string xml = R"(<duc root="/r"><ent name=")" + std::string(200, 'n') + "\"/></duc>";
  // The tag is 214 bytes long, 200 of them the name, so it fits a limit of 1000 and breaks one of
  // 100.
  EXPECT_TRUE(Import(xml, {.MaxTagBytes = 1000}).tree);
  EXPECT_FALSE(Import(xml, {.MaxTagBytes = 100}).tree);
}

}  // namespace
}  // namespace orrery
