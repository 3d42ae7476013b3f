// Find filters against a small tree whose every match was counted by hand: names (globs,
// regular expressions, case, bytes that are not UTF-8), size and age bounds, type, several
// terms at once; and filters that cannot be read, with the reason each gives.
#include "find/Filter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "find/Matches.h"
#include "support/Watchdog.h"
#include "tree/Collation.h"
#include "tree/HandBuilt.h"
#include "tree/TreeBuilder.h"

namespace orrery {
namespace {

constexpr double kNow = 46000.5;

// root
// +- media/            (now-3)    a.ISO 4096 (now-400), b.iso 1000 (now-10),
// |                               clip.mp4 2 MiB (now-3), old.MKV 5 MiB (now-800)
// +- node_modules/     (now-100)  x.js 10 (now-100), node_modules/ (now-50) holding y.js 20
// +- bad\xFF\xFE.txt 7 (now-1), café.txt 9 (now-1), CAFÉ.TXT 11 (now-1)
// +- empty/            (now-2000)
class FindFixture : public ::testing::Test {
 protected:
  FindFixture() {
    SetRootPath(tree_, "/r");
    const std::string_view top[] = {"media",           "node_modules",    "bad\xFF\xFE.txt",
                                    "caf\xC3\xA9.txt", "CAF\xC3\x89.TXT", "empty"};
    auto kids = MakeChildren(tree_, tree_.Root(), top);
    const std::string_view media[] = {"a.ISO", "b.iso", "clip.mp4", "old.MKV"};
    auto m = MakeChildren(tree_, kids[0], media);
    Set(m[0], 4096, 400);
    Set(m[1], 1000, 10);
    Set(m[2], 2 << 20, 3);
    Set(m[3], 5 << 20, 800);
    const std::string_view modules[] = {"x.js", "node_modules"};
    auto n = MakeChildren(tree_, kids[1], modules);
    Set(n[0], 10, 100);
    const std::string_view inner[] = {"y.js"};
    Set(MakeChildren(tree_, n[1], inner)[0], 20, 50);
    Set(kids[2], 7, 1);
    Set(kids[3], 9, 1);
    Set(kids[4], 11, 1);
    MakeChildren(tree_, kids[5], {});
    SumTotals(tree_.Root());
    Set(kids[0], kids[0].Size, 3);
    Set(kids[1], kids[1].Size, 100);
    Set(n[1], n[1].Size, 50);
    Set(kids[5], 0, 2000);
  }
  static void Set(TTreeElement& e, std::int64_t size, double daysAgo) {
    e.Size = size;
    e.Date = kNow - daysAgo;
  }
  std::unique_ptr<TMatches> Find(std::string_view text, unsigned threads = 2) {
    const TParsedFilter parsed = ParseFilter(text, kNow);
    EXPECT_TRUE(parsed.Filter) << text << ": " << parsed.Error;
    if (!parsed.Filter) return nullptr;
    return FindMatches(std::make_shared<const TNodeIndex>(tree_.Root()), *parsed.Filter,
                       TSizeKind::Apparent, threads);
  }
  std::vector<std::string> Names(const TMatches& m) {
    std::vector<std::string> names;
    for (const TTreeElement* e : m.LargestFirst()) names.emplace_back(e->Name());
    return names;
  }

  TFolderTree tree_;
};

TEST_F(FindFixture, CountsAndSizesOfATableOfFilters) {
  struct Case {
    std::string_view filter;
    std::int64_t count, size;
  };
  const Case cases[] = {
      {"*.iso", 2, 5096},                   // a.ISO and b.iso: case ignored
      {"*.iso case:sensitive", 1, 1000},    // b.iso only
      {"node_modules", 2, 30},              // the inner one adds no bytes
      {"/\\.(mp4|mkv)$/", 2, 7340032},      // clip.mp4, old.MKV
      {"/^NODE/", 2, 30},                   // a regular expression ignores case too
      {"size>1M", 3, 7345128},              // media, and its two films inside it
      {"size<1k type:file", 6, 1057},       // b.iso, x.js, y.js and the three .txt
      {"size>=4k size<=4KiB", 1, 4096},     // a.ISO alone
      {"size>1.5M type:file", 2, 7340032},  // clip.mp4 and old.MKV
      {"age>365d", 3, 5246976},             // a.ISO, old.MKV, empty
      {"age>1y", 3, 5246976},               // a year is 365 days
      {"age<1w type:file", 4, 2097179},     // clip.mp4 and the three .txt
      {"age>=50 age<=100", 4, 30},          // both node_modules, x.js, y.js
      {"type:folder", 4, 7345158},          // media, node_modules twice, empty
      {"*.txt", 3, 27},                     // whatever bytes the names hold
      {"caf?.txt", 2, 20},                  // ? takes é and É whole; ASCII folds
      {"caf\xC3\xA9.txt", 1, 9},            // É is not folded to é
      {"/caf..\\.txt/", 2, 20},             // a regex's . is one byte
      {"bad??.txt", 1, 7},                  // ? takes one byte where no UTF-8 is
      {"/\\xff/", 1, 7},                    // bytes in a regular expression
      {"\"bad\xFF\xFE.txt\"", 1, 7},        // a quoted name, its bytes as they are
      {"[bc]*", 5, 2098179},                // b.iso, clip.mp4 and three .txt
      {"[!a-m]*", 5, 5242910},              // node_modules twice, x.js, y.js, old.MKV
      {"*.js size>15", 1, 20},              // y.js: every term must hold
      {"type:file type:folder", 0, 0},      // nothing is both
      {"\\*", 0, 0},                        // a literal star
      {"*", 13, 7345185},                   // everything but the root
  };
  for (const Case& c : cases) {
    for (const unsigned threads : {1u, 2u}) {
      const auto m = Find(c.filter, threads);
      ASSERT_TRUE(m) << c.filter;
      EXPECT_EQ(m->Count(), c.count) << c.filter;
      EXPECT_EQ(m->Size(), c.size) << c.filter;
    }
  }
}

// The edges of the counting: an age exactly at a term's bound, elements without a date
// (duc dumps, ncdu without -e), which have no age to match, and a match two levels inside
// another one, whose bytes are already counted.
// root: x1/ (7 days old) holding f 3 bytes (7 days) and mid/ (1 day) holding x2 5 bytes (1 day);
// undated 100 bytes and undated-dir/ holding y 1 byte, all without a date.
TEST(FindEdges, AgeBoundsUndatedElementsAndNestedMatches) {
  TFolderTree tree;
  SetRootPath(tree, "/e");
  const std::string_view top[] = {"undated", "undated-dir", "x1"};
  auto kids = MakeChildren(tree, tree.Root(), top);
  kids[0].Size = 100;
  const std::string_view inUndated[] = {"y"};
  MakeChildren(tree, kids[1], inUndated)[0].Size = 1;
  const std::string_view inX1[] = {"f", "mid"};
  auto x1 = MakeChildren(tree, kids[2], inX1);
  x1[0].Size = 3;
  const std::string_view inMid[] = {"x2"};
  TTreeElement& x2 = MakeChildren(tree, x1[1], inMid)[0];
  x2.Size = 5;
  SumTotals(tree.Root());
  kids[2].Date = x1[0].Date = kNow - 7;
  x1[1].Date = x2.Date = kNow - 1;

  struct Case {
    std::string_view filter;
    std::int64_t count, size;
  };
  const Case cases[] = {
      {"/^x/", 2, 8},       // x2 lies inside x1: its bytes count once
      {"age<1w", 2, 5},     // exactly a week is not less than a week
      {"age<7d", 2, 5},     //
      {"age<=1w", 4, 8},    // x1, f, mid, x2
      {"age>1w", 0, 0},     //
      {"age>=1w", 2, 8},    // x1 and f
      {"age>=7", 2, 8},     // days when no unit is given
      {"age>=0", 4, 8},     // every dated element, none of the undated ones
      {"age>1y", 0, 0},     //
      {"size>=1", 7, 109},  // the undated ones are there
  };
  const auto index = std::make_shared<const TNodeIndex>(tree.Root());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    const TParsedFilter parsed = ParseFilter(c.filter, kNow);
    ASSERT_TRUE(parsed.Filter) << parsed.Error;
    const auto m = FindMatches(index, *parsed.Filter, TSizeKind::Apparent, 2);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Count(), c.count);
    EXPECT_EQ(m->Size(), c.size);
  }
}

TEST_F(FindFixture, FiltersThatCannotBeReadSayWhy) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "the filter is empty"},
      {"  \t ", "the filter is empty"},
      {"size>", "size: \"\" is not a size (such as 100M, 1.5G or 512)"},
      {"size>10X", "size: \"10X\" is not a size (such as 100M, 1.5G or 512)"},
      {"size>-1", "size: \"-1\" is not a size (such as 100M, 1.5G or 512)"},
      {"size=10", "size: write size>N or size<N, not \"size=10\""},
      {"size>99999E", "size: \"99999E\" is too large"},
      {"age<3m", "age: \"3m\" is not an age (such as 7d, 2w or 1y)"},
      {"age:3d", "age: write age>N or age<N, not \"age:3d\""},
      {"type:link", "type: \"link\" is neither file nor folder"},
      {"case:maybe", "case: \"maybe\" is neither sensitive nor insensitive"},
      {"/(x/", "the regular expression /(x/ cannot be read: missing ): (x"},
      {"*.c /abc", "the regular expression /abc has no closing /"},
      {"//", "the regular expression // is empty"},
      {"/a/b", "a blank must follow the regular expression /a/"},
      {"\"abc", "the quote \"\"abc\" is not closed"},
      {"\"\"", "an empty name pattern \"\""},
  };
  for (const auto& [text, why] : cases) {
    const TParsedFilter parsed = ParseFilter(text, kNow);
    EXPECT_FALSE(parsed.Filter) << text;
    EXPECT_EQ(parsed.Error, why) << text;
  }
}

TEST(Glob, EdgesOfThePatternLanguage) {
  struct Case {
    std::string_view pattern, name;
    bool caseSensitive, matches;
  };
  const Case cases[] = {
      {"a*b*c", "axxbyyc", false, true},
      {"a*b*c", "axxbyy", false, false},
      {"*", "", false, true},
      {"?", "", false, false},
      {"[a-c]x", "Bx", false, true},
      {"[a-c]x", "Bx", true, false},
      {"[]]", "]", false, true},
      {"[!]]", "]", false, false},
      {"[ab", "[ab", false, true},
      {"a\\", "a\\", false, true},
      {"\\[a]", "[a]", false, true},
      {"[\\]]", "]", false, true},
      {"*.TXT", "x.txt", false, true},
      {"*.TXT", "x.txt", true, false},
      {"?", "\xC3\xA9", false, true},
      {"??", "\xC3\xA9", false, false},  // é is one character
      // A star may end inside a character, and a ? there takes the one byte.
      {"*?[\x80-\xbf]", "x\xE2\x82\xAC", false, true},
      {"*?\xAC", "\xE2\x82\xAC", false, true},
      {"???", "\xE0\x80\x80", false, true},  // an overlong form is three bytes, as shown
      {"?", "\xED\xA0\x80", false, false},   // and so is a surrogate
      {"?", "\xF0\x9F\x98\x80", false, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GlobMatches(c.pattern, c.name, c.caseSensitive), c.matches)
        << c.pattern << " " << c.name;
}

// Any bytes as name and pattern: an answer every time, never a read outside either; a pattern
// without special bytes matches exactly the names equal to it but for ASCII case.
TEST(Glob, AnyBytesAtAll) {
  std::mt19937 gen(5);
  const auto bytes = [&](std::size_t most) {
    std::string s(gen() % (most + 1), '\0');
    for (char& c : s) c = "ab*?[]!^-\\A\xC3\xA9\xFF"[gen() % 14];
    return s;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::string pattern = bytes(8), name = bytes(12);
    GlobMatches(pattern, name, i % 2 == 0);
    std::string plain = name;
    std::erase_if(
        plain, [](char c) { return std::string_view("*?[\\").find(c) != std::string_view::npos; });
    std::string folded = plain;
    for (char& c : folded) c = c == 'A' ? 'a' : c;
    EXPECT_TRUE(GlobMatches(plain, folded, false)) << plain;
    EXPECT_EQ(GlobMatches(plain, folded, true), plain == folded) << plain;
  }
}

// The rules of the name patterns read as plainly as can be, by backtracking (remembered, so
// many stars stay quick): `*` any bytes, `?` one character (a well-formed UTF-8 sequence where
// one starts, else a byte), `[...]` one byte of a set (`[!...]` / `[^...]` none of it, `]`
// first is a member, `a-z` a range, `\` the next byte; a `[` never closed is an ordinary
// byte), `\` the next byte as it is; ASCII case folded in both when not case-sensitive.
class TReferenceGlob {
 public:
  TReferenceGlob(std::string_view pattern, std::string_view name, bool caseSensitive)
      : pattern_(pattern), name_(name), seen_((pattern.size() + 1) * (name.size() + 1), -1) {
    if (caseSensitive) return;
    for (std::string* s : {&pattern_, &name_})
      for (char& c : *s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  bool Matches() { return From(0, 0); }

 private:
  unsigned char P(std::size_t i) const { return static_cast<unsigned char>(pattern_[i]); }
  unsigned char N(std::size_t i) const { return static_cast<unsigned char>(name_[i]); }
  std::size_t Character(std::size_t n) const {
    const unsigned char b = N(n);
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (length == 1 || n + length > name_.size()) return 1;
    std::uint32_t code = b & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
      if ((N(n + i) & 0xC0) != 0x80) return 1;
      code = code << 6 | (N(n + i) & 0x3Fu);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return code < least[length] || code > 0x10FFFF || surrogate ? 1 : length;
  }
  bool From(std::size_t p, std::size_t n) {
    signed char& known = seen_[p * (name_.size() + 1) + n];
    if (known < 0) known = Compute(p, n) ? 1 : 0;
    return known == 1;
  }
  bool Compute(std::size_t p, std::size_t n) {
    if (p == pattern_.size()) return n == name_.size();
    if (P(p) == '*') {
      for (std::size_t k = n; k <= name_.size(); ++k)
        if (From(p + 1, k)) return true;
      return false;
    }
    if (n == name_.size()) return false;
    if (P(p) == '?') return From(p + 1, n + Character(n));
    if (P(p) == '[') {
      std::size_t q = p + 1;
      const bool negate = q < pattern_.size() && (P(q) == '!' || P(q) == '^');
      if (negate) ++q;
      bool in = false;
      for (bool first = true; q < pattern_.size() && (first || P(q) != ']'); first = false) {
        const auto one = [&] {
          if (P(q) == '\\' && q + 1 < pattern_.size()) ++q;
          return P(q++);
        };
        const unsigned char low = one();
        unsigned char high = low;
        if (q + 1 < pattern_.size() && P(q) == '-' && P(q + 1) != ']') {
          ++q;
          high = one();
        }
        in = in || (N(n) >= low && N(n) <= high);
      }
      if (q < pattern_.size()) return in != negate && From(q + 1, n + 1);
    }
    if (P(p) == '\\' && p + 1 < pattern_.size()) return P(p + 1) == N(n) && From(p + 2, n + 1);
    return P(p) == N(n) && From(p + 1, n + 1);
  }

  std::string pattern_, name_;
  std::vector<signed char> seen_;
};

std::string Shown(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

// Edge cases first, then seeded random patterns and names of multi-byte characters, pieces of
// them and bytes that are no UTF-8 at all: the glob answers as the plain rules do.
TEST(Glob, AgreesWithThePlainRules) {
  const std::pair<std::string_view, std::string_view> edges[] = {
      {"", ""},
      {"", "a"},
      {"*", ""},
      {"?", ""},
      {"[", "["},
      {"[]", "[]"},
      {"[!]", "[!]"},
      {"[!", "[!"},
      {"[]-a]", "^"},
      {"[a-]", "-"},
      {"[z-a]", "m"},
      {"\\", "\\"},
      {"*?[\x80-\xbf]", "x\xE2\x82\xAC"},
      {"*??", "\xE2\x82\xAC"},
      {"*?*?", "\xF0\x9F\x98\x80"},
      {"*?a*?\xAC",
       "\xE2\x82"
       "a\xE2\x82\xAC"},
      {"*?\x82*?", "\xE2\x82\xAC\xE2\x82\xAC"},
      {"a*?*[\x80-\xbf]b",
       "a\xC3\xA9"
       "b"},
      {"*\xE2?", "\xE2\x82\xAC"},
  };
  const std::string_view pieces[] = {
      "a",    "A",    "b",        "\xC3\xA9",         "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
      "\xE2", "\x82", "\xAC",     "\xE2\x82",         "\xE0\x80\x80", "\xED\xA0\x80",
      "\xFF", "\x80", "\xC3\x89", "\xF4\x90\x80\x80", "\xF0\x9F\x98", "*"};
  const std::string_view items[] = {"*",           "*",    "?",
                                    "?",           "a",    "B",
                                    "[a-c]",       "[!a]", "[^\x80-\xbf]",
                                    "[\x80-\xbf]", "[]a]", "[\\]]",
                                    "[",           "]",    "\\*",
                                    "\\",          "-",    "!",
                                    "\xE2",        "\x82", "\xAC",
                                    "\xC3",        "\xA9", "\xE2\x82\xAC",
                                    "[\xE2\xAC]"};
  std::mt19937 gen(1900);
  const auto pick = [&](const auto& from, std::size_t most) {
    std::string s;
    for (std::size_t k = gen() % (most + 1); k > 0; --k) s += from[gen() % std::size(from)];
    return s;
  };
  std::size_t cases = 0, matched = 0;
  const auto check = [&](std::string_view pattern, std::string_view name) {
    for (const bool caseSensitive : {false, true}) {
      const bool expected = TReferenceGlob(pattern, name, caseSensitive).Matches();
      ++cases;
      matched += expected ? 1 : 0;
      ASSERT_EQ(GlobMatches(pattern, name, caseSensitive), expected)
          << "pattern \"" << Shown(pattern) << "\" name \"" << Shown(name) << "\""
          << (caseSensitive ? " case-sensitive" : "");
    }
  };
  for (const auto& [pattern, name] : edges) ASSERT_NO_FATAL_FAILURE(check(pattern, name));
  for (int i = 0; i < 4000; ++i) {
    const std::string pattern = pick(items, 7);
    for (int j = 0; j < 6; ++j) ASSERT_NO_FATAL_FAILURE(check(pattern, pick(pieces, 6)));
  }
  EXPECT_GT(matched, cases / 50);  // the random cases hold matches too, not only misses
}

// Filters with a set of 100 KB, closed and not, in patterns that try every start of a name,
// over 20,000 names: each name costs what its bytes do, never the set's length at every byte.
TEST(Glob, ALongSetIsReadOnce) {
  std::string set = "[";
  for (int i = 0; set.size() < 100'000; ++i) set += static_cast<char>('0' + i % 10);
  std::vector<std::string> names;
  std::mt19937 gen(9500);
  for (int i = 0; i < 20'000; ++i) {
    std::string name(8 + gen() % 24, 'a');
    for (char& c : name) c = "abcxyz0123456789._-"[gen() % 19];
    names.push_back(std::move(name) + (i % 7 == 0 ? ".py" : ""));
  }
  names.push_back("x" + set + "q");
  TFolderTree tree;
  SetRootPath(tree, "/r");
  MakeChildren(tree, tree.Root(), std::vector<std::string_view>(names.begin(), names.end()));
  const auto index = std::make_shared<const TNodeIndex>(tree.Root());
  // Names with a digit and an x after it; ending in a digit, a character and .py.
  std::int64_t digitThenX = 0, digitBeforePy = 0;
  for (const std::string& name : names) {
    const std::size_t digit = name.find_first_of("0123456789");
    digitThenX += digit != std::string::npos && name.find('x', digit + 1) != std::string::npos;
    digitBeforePy += name.ends_with(".py") && name.size() > 4 && name[name.size() - 5] >= '0' &&
                     name[name.size() - 5] <= '9';
  }
  const std::pair<std::string, std::int64_t> cases[] = {
      {"*" + set + "]*x*", digitThenX},
      {"*" + set + "]?.py", digitBeforePy},
      {"*" + set + "q", 1},  // never closed: the bytes as they are
      {"\"*" + set + "]*x*\" case:sensitive", digitThenX},
  };
  testing::WithinOrFail(std::chrono::seconds(30), "filters with a 100 KB set", [&] {
    for (const auto& [text, count] : cases) {
      const TParsedFilter parsed = ParseFilter(text, kNow);
      ASSERT_TRUE(parsed.Filter) << parsed.Error;
      const auto m = FindMatches(index, *parsed.Filter, TSizeKind::Apparent, 1);
      ASSERT_TRUE(m);
      EXPECT_EQ(m->Count(), count) << text.substr(0, 40);
    }
  });
}

TEST_F(FindFixture, LargestFirstAndTheStepsOfF3) {
  const auto m = Find("*.iso size>0 type:file /./");
  ASSERT_TRUE(m);
  EXPECT_EQ(Names(*m), (std::vector<std::string>{"a.ISO", "b.iso"}));
  const auto all = Find("type:file");
  ASSERT_TRUE(all);
  const std::vector<const TTreeElement*> order = all->LargestFirst();
  ASSERT_EQ(order.size(), 9u);
  EXPECT_EQ(order.front()->Name(), "old.MKV");
  // Forward from nothing starts at the largest, each step takes the next, and the end goes round.
  const TTreeElement* at = nullptr;
  for (std::size_t i = 0; i < 2 * order.size(); ++i) {
    at = all->Next(at, false);
    EXPECT_EQ(at, order[i % order.size()]) << i;
  }
  at = nullptr;
  for (std::size_t i = 0; i < order.size(); ++i) {
    at = all->Next(at, true);
    EXPECT_EQ(at, order[order.size() - 1 - i]) << i;
  }
  // A folder holds matches below it; the root holds all; a file holds none.
  EXPECT_TRUE(all->HoldsBelow(tree_.Root()));
  EXPECT_TRUE(all->HoldsBelow(tree_.Root().Children()[1].Children()[1]));
  EXPECT_FALSE(all->HoldsBelow(tree_.Root().Children()[5]));
  EXPECT_FALSE(all->Contains(tree_.Root()));
  const auto none = Find("nothing-is-called-so");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Next(nullptr, false), nullptr);
  EXPECT_FALSE(none->HoldsBelow(tree_.Root()));
}

TEST_F(FindFixture, ANodeOfAnotherTreeHasNoNumber) {
  TFolderTree other;
  SetRootPath(other, "/o");
  const std::string_view names[] = {"a"};
  TTreeElement& a = MakeChildren(other, other.Root(), names)[0];
  const TNodeIndex index(tree_.Root());
  EXPECT_EQ(index.Size(), 14u);
  EXPECT_EQ(index.IndexOf(a), TNodeIndex::kNone);
  EXPECT_EQ(index.IndexOf(tree_.Root()), 0u);
  // Every node has its own number.
  std::vector<bool> seen(index.Size());
  std::vector<const TTreeElement*> stack{&tree_.Root()};
  while (!stack.empty()) {
    const TTreeElement& e = *stack.back();
    stack.pop_back();
    const std::size_t i = index.IndexOf(e);
    ASSERT_LT(i, seen.size());
    EXPECT_FALSE(seen[i]);
    seen[i] = true;
    for (const TTreeElement& c : e.Children()) stack.push_back(&c);
  }
}

TEST_F(FindFixture, AStoppedPassGivesNoResult) {
  const TParsedFilter parsed = ParseFilter("*", kNow);
  ASSERT_TRUE(parsed.Filter);
  const std::atomic<bool> stop = true;
  EXPECT_FALSE(FindMatches(std::make_shared<const TNodeIndex>(tree_.Root()), *parsed.Filter,
                           TSizeKind::Apparent, 2, &stop));
  EXPECT_FALSE(TNodeIndex(tree_.Root(), &stop).Complete());
  EXPECT_TRUE(TNodeIndex(tree_.Root()).Complete());
  TFindPass pass(tree_.Root(), parsed.Filter, nullptr, TSizeKind::Apparent, 2);
  const auto m = pass.Take();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Count(), 13);
}

// A pass stopped midway ends within some names, not a block of thousands: over names that
// cost milliseconds each (every start of 7,000 bytes tried for 3,500 `?`), going waits for a
// handful of them.
TEST(FindPass, AStoppedPassEndsWithinSomeNames) {
  std::vector<std::string> names;
  for (int i = 0; i < 8192; ++i) names.push_back(std::string(7000, 'a') + std::to_string(i));
  TFolderTree tree;
  SetRootPath(tree, "/r");
  MakeChildren(tree, tree.Root(), std::vector<std::string_view>(names.begin(), names.end()));
  const auto index = std::make_shared<const TNodeIndex>(tree.Root());
  const TParsedFilter parsed = ParseFilter("*" + std::string(3500, '?') + "b*", kNow);
  ASSERT_TRUE(parsed.Filter);
  testing::WithinOrFail(std::chrono::seconds(30), "stopping a pass", [&] {
    const TFindPass pass(tree.Root(), parsed.Filter, index, TSizeKind::Apparent, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(pass.Done());
  });  // going, the pass stops and waits for its thread
}

// Size bounds, totals and the order of F3 read the size in use: on disk a hard-linked inode
// counts once and a folder's own blocks count; freed, a link elsewhere frees nothing.
// root (own B): pair/ (own B) a, b two links of one inode (8000 bytes, 2B each);
// sib1/ (own B) x and sib2/ (own B) y two links of another (9000 bytes, 4B); p 100 bytes (B).
TEST(FindSizes, BoundsAndTotalsReadTheSizeInUse) {
  constexpr std::int64_t B = 4096;
  TFolderTree tree;
  TTreeBuilder builder(tree, UserCollator());
  TTreeElement& root = builder.SetRoot("/r");
  TTreeBuilder::TWriter::SetOwnDisk(root, B);
  const auto folder = [](std::string_view name) {
    return TListingEntry{name, 0, 0, TEntryKind::Folder, B, std::nullopt};
  };
  const auto file = [](std::string_view name, std::int64_t size, std::int64_t disk,
                       std::optional<TFileLink> link) {
    return TListingEntry{name, size, 0, TEntryKind::Leaf, disk, link};
  };
  const TFileLink one{7, 1, 2}, two{7, 2, 2};
  const TListingEntry top[] = {folder("pair"), folder("sib1"), folder("sib2"),
                               file("p", 100, B, std::nullopt)};
  const std::span<TTreeElement> f = builder.AddListingInOrder(root, top);
  const TListingEntry pair[] = {file("a", 8000, 2 * B, one), file("b", 8000, 2 * B, one)};
  const TListingEntry sib1[] = {file("x", 9000, 4 * B, two)};
  const TListingEntry sib2[] = {file("y", 9000, 4 * B, two)};
  builder.AddListingInOrder(f[0], pair);
  builder.AddListingInOrder(f[1], sib1);
  builder.AddListingInOrder(f[2], sib2);
  builder.CloseFolders();

  struct Case {
    const char* filter;
    TSizeKind sizes;
    std::int64_t count, size;
    std::vector<std::string> largestFirst;
  };
  const Case cases[] = {
      {"type:file", TSizeKind::Apparent, 5, 34100, {"x", "y", "a", "b", "p"}},
      {"type:file", TSizeKind::Disk, 5, 7 * B, {"x", "a", "p", "b", "y"}},
      {"type:file", TSizeKind::Freed, 5, B, {"p", "a", "b", "x", "y"}},
      {"size>5000", TSizeKind::Apparent, 7, 34000, {"pair", "sib1", "sib2", "x", "y", "a", "b"}},
      {"size>5000", TSizeKind::Disk, 4, 8 * B, {"sib1", "x", "pair", "a"}},
      {"size>5000", TSizeKind::Freed, 1, 3 * B, {"pair"}},
  };
  const auto index = std::make_shared<const TNodeIndex>(tree.Root());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " in " + std::string(SizeKindName(c.sizes)));
    const TParsedFilter parsed = ParseFilter(c.filter, kNow);
    ASSERT_TRUE(parsed.Filter);
    const auto m = FindMatches(index, *parsed.Filter, c.sizes, 2);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->SizeKind(), c.sizes);
    EXPECT_EQ(m->Count(), c.count);
    EXPECT_EQ(m->Size(), c.size);
    std::vector<std::string> names;
    for (const TTreeElement* e : m->LargestFirst()) names.emplace_back(e->Name());
    EXPECT_EQ(names, c.largestFirst);
  }
}

}  // namespace
}  // namespace orrery
