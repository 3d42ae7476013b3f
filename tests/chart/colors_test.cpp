// Colour schemes: the HSL model, the Filetype and Age colours with the per-folder alternation,
// the Random draw order, and the scheme choice below the window.
#include "chart/Colors.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compare/Compare.h"
#include "support/RandomTree.h"
#include "tree/HandBuilt.h"

namespace orrery {
namespace {

constexpr double kNow = 45123.75;  // an afternoon in 2023, as a date-time value

std::string Hex(TColor32 c) {
  std::ostringstream out;
  out << "0x" << std::hex << std::uppercase << c;
  return out.str();
}

// Runs `work` on a thread with a call stack of `bytes`, and waits for it.
void RunWithStack(std::size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  auto entry = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, entry, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Colours at a folder's odd (1st, 3rd, ...) and even (2nd, 4th, ...) positions.
struct Pair {
  TColor32 odd;
  TColor32 even;
  bool operator==(const Pair&) const = default;
};

// The Filetype rows and the Age hues as the scheme defines them, worked out once by hand.
constexpr Pair kImage{0xFF0000FFu, 0xFF0000AAu}, kMovie{0xFF7F007Fu, 0xFF550055u},
    kData{0xFF7F0000u, 0xFF550000u}, kExe{0xFFFF0000u, 0xFFAA0000u},
    kSource{0xFFFFFF00u, 0xFFAAAA00u}, kFile{0xFF7F7F00u, 0xFF555500u},
    kFolder{0xFFBFBFBFu, 0xFF7F7F7Fu};
constexpr Pair kRed{0xFFFF0000u, 0xFFAA0000u}, kMagenta{0xFFFF00FFu, 0xFFAA00AAu},
    kBlue{0xFF0000FFu, 0xFF0000AAu}, kYellow{0xFFFFFF00u, 0xFFAAAA00u};

// The names and ages the random trees draw from, each with its colours.
struct NamedPair {
  const char* name;
  Pair file;
  Pair folder;
};
constexpr NamedPair kNames[] = {
    {"a.jpg", kImage, kImage}, {"B.JPG", kImage, kImage},  {"c.Divx", kMovie, kMovie},
    {"d.dat", kData, kData},   {"e.c", kSource, kSource},  {"f.h", kSource, kSource},
    {".h", kSource, kSource},  {"README", kFile, kFolder}, {"g.tar.c", kSource, kSource},
    {"h.", kFile, kFolder},    {"i.exe", kExe, kExe},      {"j.txt", kFile, kFolder},
    {"k.img", kData, kData},   {"x", kFile, kFolder},
};
struct AgedPair {
  double daysAgo;
  Pair colors;
};
constexpr AgedPair kAges[] = {{0, kRed},      {182.5, kMagenta}, {365, kBlue},
                              {20000, kBlue}, {-182.5, kYellow}, {-730, kBlue}};

Pair ExpectedPair(const TTreeElement& e, std::int32_t mode) {
  if (mode == kColorFiletype) {
    for (const NamedPair& n : kNames)
      if (e.Name() == n.name) return e.IsFolder() ? n.folder : n.file;
  } else {
    for (const AgedPair& a : kAges)
      if (kNow - e.Date == a.daysAgo) return a.colors;
  }
  ADD_FAILURE() << "no colours for " << e.Name() << " dated " << e.Date;
  return {};
}

// The scheme walk written as plainly as possible: recursion, one counter per folder call, and
// the colours from the tables above. Random draws from `random` in the walk's order.
void ReferenceAssign(TTreeElement& e, std::int32_t mode, TRandom& random) {
  std::int32_t k = 0;
  const std::size_t n = e.ChildCount();
  for (std::size_t i = 0; i < n; ++i) {
    TTreeElement& c = ChildAt(e, i);
    if (c.IsFolder()) ReferenceAssign(c, mode, random);
    if (mode == kColorRandom) {
      c.Color = RandomColor(random);
    } else if (mode == kColorFiletype || mode == kColorAge) {
      ++k;
      const Pair p = ExpectedPair(c, mode);
      c.Color = k % 2 == 0 ? p.even : p.odd;
    }
  }
}

// Every colour below `e` (not `e` itself), parents before children. The order does not
// matter as long as both sides of a comparison use it.
void CollectColors(const TTreeElement& e, std::vector<TColor32>& out) {
  for (const TTreeElement& c : e.Children()) {
    out.push_back(c.Color);
    CollectColors(c, out);
  }
}
std::vector<TColor32> Colors(const TTreeElement& e) {
  std::vector<TColor32> out;
  CollectColors(e, out);
  return out;
}

void Dump(const TTreeElement& e, int depth, std::ostream& out) {
  for (const TTreeElement& c : e.Children()) {
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << c.Name()
        << (c.IsFolder() ? "/" : "") << "  date " << c.Date << "\n";
    Dump(c, depth + 1, out);
  }
}

// A small seeded tree with nested, empty and extension-named folders, mixed-case extensions
// and dates from two years ahead of kNow to 55 years before it.
std::unique_ptr<TFolderTree> MakeRandomTree(std::uint32_t seed) {
  auto tree = std::make_unique<TFolderTree>();
  SetRootPath(*tree, "/random");
  std::mt19937 gen(seed);
  int budget = 300;
  std::function<void(TTreeElement&, int)> build = [&](TTreeElement& folder, int depth) {
    const std::size_t n = gen() % 4 == 0 ? gen() % 25 : gen() % 6;
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < n; ++i) names.emplace_back(kNames[gen() % std::size(kNames)].name);
    budget -= static_cast<int>(n);
    for (TTreeElement& c : MakeChildren(*tree, folder, names)) {
      c.Color = 0xFF000000u | static_cast<TColor32>(gen());
      c.Date = kNow - kAges[gen() % std::size(kAges)].daysAgo;
      if (depth < 12 && budget > 0 && gen() % 3 == 0) build(c, depth + 1);
    }
  };
  build(tree->Root(), 0);
  return tree;
}

// ---------------------------------------------------------------------------------------------
// The HSL model

TEST(HslModel, HslToRgbFigures) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    THsl hsl;
    TColor32 rgb;
  };
  const Case cases[] = {
      {{0, 1, 0.5f}, 0xFFFF0000u},
      {{1.0f / 3, 1, 0.5f}, 0xFF00FF00u},
      {{2.0f / 3, 1, 0.5f}, 0xFF0000FFu},
      {{1, 1, 0.5f}, 0xFFFF0000u},          // 1 is red as well
      {{1.5f, 1, 0.5f}, 0xFF00FFFFu},       // wraps to 0.5, cyan
      {{-1.0f / 3, 1, 0.5f}, 0xFF0000FFu},  // wraps to 2/3
      {{7.0f / 6, 1, 0.5f}, 0xFFFFFF00u},
      {{1e30f, 1, 0.5f}, 0xFFFF0000u},  // no fraction left
      {{0, 0, 0.5f}, 0xFF808080u},      // 127.5 rounds to the even 128
      {{0, 0, 0}, 0xFF000000u},
      {{0.3f, 0.7f, 1}, 0xFFFFFFFFu},
      {{2.0f / 3, 1, 1.0f / 3}, 0xFF0000AAu},
      {{5.0f / 6, 1, 0.75f}, 0xFFFF80FFu},  // the l + s - l*s branch
      // Out of range and non-finite input: clamped, never undefined.
      {{kNaN, 1, 0.5f}, 0xFFFF0000u},
      {{kInf, 1, 0.5f}, 0xFFFF0000u},
      {{-kInf, 1, 0.5f}, 0xFFFF0000u},
      {{0, kNaN, 0.5f}, 0xFF808080u},
      {{0, 5, 0.5f}, 0xFFFF0000u},
      {{0, 1, kNaN}, 0xFF000000u},
      {{0, 1, -3}, 0xFF000000u},
      {{0, 1, kInf}, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(HslToRgb(c.hsl)), Hex(c.rgb))
        << "H " << c.hsl.H << " S " << c.hsl.S << " L " << c.hsl.L;
  }
}

TEST(HslModel, RgbToHslFigures) {
  struct Case {
    TColor32 rgb;
    THsl hsl;
  };
  const Case cases[] = {
      {0xFFFF0000u, {0, 1, 0.5f}},
      {0x00FF0000u, {0, 1, 0.5f}},  // alpha ignored
      {0xFF00FF00u, {1.0f / 3, 1, 0.5f}},
      {0xFF0000FFu, {2.0f / 3, 1, 0.5f}},
      {0xFFFF00FFu, {5.0f / 6, 1, 0.5f}},  // (g - b) / d negative: increased by 1
      {0xFF7F7F00u, {1.0f / 6, 1, 127.0f / 510}},
      {0xFFBFBFBFu, {0, 0, 191.0f / 255}},  // grey
      {0xFF000000u, {0, 0, 0}},
      {0xFFFFFFFFu, {0, 0, 1}},
      {0xFFFF8080u, {0, 1, (1 + 128.0f / 255) / 2}},  // L >= 0.5: d / (2 - max - min)
  };
  for (const Case& c : cases) {
    const THsl got = RgbToHsl(c.rgb);
    EXPECT_FLOAT_EQ(got.H, c.hsl.H) << Hex(c.rgb);
    EXPECT_FLOAT_EQ(got.S, c.hsl.S) << Hex(c.rgb);
    EXPECT_FLOAT_EQ(got.L, c.hsl.L) << Hex(c.rgb);
  }
}

TEST(HslModel, EveryColourSurvivesTheRoundTrip) {
  int failures = 0;
  for (std::uint32_t rgb = 0; rgb < (1u << 24) && failures < 10; ++rgb) {
    const THsl hsl = RgbToHsl(rgb);
    ASSERT_TRUE(hsl.H >= 0 && hsl.H < 1) << Hex(rgb);
    const TColor32 back = HslToRgb(hsl);
    if (back != (0xFF000000u | rgb)) {
      ++failures;
      ADD_FAILURE() << Hex(rgb) << " came back as " << Hex(back);
    }
  }
}

// The textbook chroma form of HSL in double precision; the single-precision m1/m2 form may
// round a channel the other way, never further.
TColor32 ChromaHslToRgb(double h, double s, double l) {
  const double c = (1 - std::fabs(2 * l - 1)) * s;
  const double hp = (h - std::floor(h)) * 6;
  const double x = c * (1 - std::fabs(std::fmod(hp, 2) - 1));
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(hp)) {
    case 0:
      r = c, g = x;
      break;
    case 1:
      r = x, g = c;
      break;
    case 2:
      g = c, b = x;
      break;
    case 3:
      g = x, b = c;
      break;
    case 4:
      r = x, b = c;
      break;
    default:
      r = c, b = x;
      break;
  }
  const double m = l - c / 2;
  auto byte = [](double v) { return static_cast<TColor32>(std::lround(v * 255)); };
  return 0xFF000000u | byte(r + m) << 16 | byte(g + m) << 8 | byte(b + m);
}

TEST(HslModel, AgreesWithTheChromaFormOnRandomInput) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> unit(0, 1);
  std::uniform_real_distribution<float> hue(-3, 3);
  for (int i = 0; i < 200000; ++i) {
    const THsl hsl{hue(gen), unit(gen), unit(gen)};
    const TColor32 got = HslToRgb(hsl);
    const TColor32 want = ChromaHslToRgb(hsl.H, hsl.S, hsl.L);
    for (int shift : {0, 8, 16, 24}) {
      const int a = static_cast<int>((got >> shift) & 0xFF);
      const int b = static_cast<int>((want >> shift) & 0xFF);
      ASSERT_LE(std::abs(a - b), 1) << "H " << hsl.H << " S " << hsl.S << " L " << hsl.L << ": "
                                    << Hex(got) << " vs " << Hex(want);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Filetype and Age through AssignColors: two siblings of the same kind show the colour of a
// folder's first (odd) and second (even) position.

Pair ColourTwoSiblings(std::string_view name, bool folders, double date, std::int32_t mode) {
  TFolderTree tree;
  SetRootPath(tree, "/t");
  const std::string_view names[] = {name, name};
  auto c = MakeChildren(tree, tree.Root(), names);
  for (TTreeElement& e : c) {
    if (folders) MakeChildren(tree, e, {});
    e.Date = date;
  }
  TRandom random;
  AssignColors(tree.Root(), mode, kNow, random);
  return {c[0].Color, c[1].Color};
}

TEST(Filetype, EveryExtensionAndNameAtOddAndEvenPositions) {
  struct Case {
    std::string_view name;
    bool folder;
    TColor32 odd;
    TColor32 even;
  };
  auto row = [](std::string_view name, bool folder, Pair p) {
    return Case{name, folder, p.odd, p.even};
  };
  const Case cases[] = {
      row("a.jpg", false, kImage),
      row("a.tif", false, kImage),
      row("a.bmp", false, kImage),
      row("a.psd", false, kImage),
      row("a.gif", false, kImage),
      row("a.avi", false, kMovie),
      row("a.mov", false, kMovie),
      row("a.divx", false, kMovie),
      row("a.xvid", false, kMovie),
      row("a.mpg", false, kMovie),
      row("a.dat", false, kData),
      row("a.img", false, kData),
      row("a.exe", false, kExe),
      row("a.com", false, kExe),
      row("a.cmd", false, kExe),
      row("a.pas", false, kSource),
      row("a.dfm", false, kSource),
      row("a.c", false, kSource),
      row("a.h", false, kSource),
      row("a.txt", false, kFile),
      row("data", true, kFolder),
      // Only the part after the last dot, ASCII-lower-cased, compared exactly.
      row("PHOTO.JPG", false, kImage),
      row("archive.tar.c", false, kSource),
      row("README", false, kFile),
      row(".h", false, kSource),
      row("old.dat", true, kData),
      row("Src.C", true, kSource),
      row("clip.DiVx", false, kMovie),
      row("a.jpg.txt", false, kFile),
      row("a.jpeg", false, kFile),
      row("jpg", false, kFile),
      row("a.", false, kFile),
      row("a.jpg ", false, kFile),
      row("", false, kFile),
      row(".", true, kFolder),
      row("\xC3\x89.JPG", false, kImage),  // non-ASCII before the dot is no matter
      row("a.\xC3\x89XE", false, kFile),   // nor lowered
      row("a.longextension", false, kFile),
  };
  for (const Case& c : cases) {
    const Pair got = ColourTwoSiblings(c.name, c.folder, 0, kColorFiletype);
    EXPECT_EQ(Hex(got.odd), Hex(c.odd)) << '"' << c.name << '"' << (c.folder ? " folder" : "");
    EXPECT_EQ(Hex(got.even), Hex(c.even)) << '"' << c.name << '"' << (c.folder ? " folder" : "");
    EXPECT_EQ(FiletypeColor(c.name, c.folder), c.odd) << '"' << c.name << '"';
  }
}

TEST(Age, FromRedThroughMagentaToBlueAndFutureWraps) {
  struct Case {
    double daysAgo;
    TColor32 odd;
    TColor32 even;
  };
  const Case cases[] = {
      {0, 0xFFFF0000u, 0xFFAA0000u},       // now: red
      {182.5, 0xFFFF00FFu, 0xFFAA00AAu},   // half a year: magenta
      {365, 0xFF0000FFu, 0xFF0000AAu},     // a year: blue
      {20000, 0xFF0000FFu, 0xFF0000AAu},   // and no further
      {-182.5, 0xFFFFFF00u, 0xFFAAAA00u},  // half a year ahead: yellow
      {-730, 0xFF0000FFu, 0xFF0000AAu},    // two years ahead: round once, blue again
  };
  for (const Case& c : cases) {
    const Pair got = ColourTwoSiblings("x.jpg", false, kNow - c.daysAgo, kColorAge);
    EXPECT_EQ(Hex(got.odd), Hex(c.odd)) << c.daysAgo << " days ago";
    EXPECT_EQ(Hex(got.even), Hex(c.even)) << c.daysAgo << " days ago";
  }
  // Folders follow their own date like files.
  const Pair folders = ColourTwoSiblings("dir", true, kNow - 182.5, kColorAge);
  EXPECT_EQ(Hex(folders.odd), Hex(0xFFFF00FFu));
  EXPECT_EQ(Hex(folders.even), Hex(0xFFAA00AAu));
}

TEST(Age, UnsoundDatesStillGiveOpaqueColours) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double dates[] = {kNaN, kInf, -kInf, 1e300, -1e300, DBL_MAX, -DBL_MAX, 0, 1e-310};
  const double nows[] = {kNow, kNaN, kInf, -kInf, -1e300, 0};
  for (double now : nows) {
    for (double date : dates) {
      for (bool even : {false, true}) {
        EXPECT_EQ(AgeColor(date, now, even) >> 24, 0xFFu) << "date " << date << " now " << now;
      }
    }
  }
  // Far in the past is simply old.
  EXPECT_EQ(Hex(AgeColor(-1e300, kNow, false)), Hex(0xFF0000FFu));
  EXPECT_EQ(Hex(AgeColor(-DBL_MAX, kNow, false)), Hex(0xFF0000FFu));
}

// ---------------------------------------------------------------------------------------------
// The walk

TEST(AssignColors, PositionCounterRestartsInEveryFolder) {
  // root: A/ [a1 a2 a3]  B/ [b1 b2]  c  d  -- B sits at an even position, its first child
  // still gets the full colour.
  TFolderTree tree;
  SetRootPath(tree, "/t");
  const std::string_view top[] = {"A", "B", "c.jpg", "d.jpg"};
  auto c = MakeChildren(tree, tree.Root(), top);
  const std::string_view inA[] = {"a1.jpg", "a2.jpg", "a3.jpg"};
  const std::string_view inB[] = {"b1.jpg", "b2.jpg"};
  auto a = MakeChildren(tree, c[0], inA);
  auto b = MakeChildren(tree, c[1], inB);
  for (std::int32_t mode : {kColorFiletype, kColorAge}) {
    SCOPED_TRACE(mode);
    TRandom random;
    AssignColors(tree.Root(), mode, kNow, random);
    // Dates are 0 (1899): blue in Age as in Filetype's Image row.
    const TColor32 odd = 0xFF0000FFu;
    const TColor32 even = 0xFF0000AAu;
    EXPECT_EQ(Hex(a[0].Color), Hex(odd));
    EXPECT_EQ(Hex(a[1].Color), Hex(even));
    EXPECT_EQ(Hex(a[2].Color), Hex(odd));
    EXPECT_EQ(Hex(b[0].Color), Hex(odd));
    EXPECT_EQ(Hex(b[1].Color), Hex(even));
    EXPECT_EQ(Hex(c[2].Color), Hex(odd));
    EXPECT_EQ(Hex(c[3].Color), Hex(even));
  }
  TRandom random;
  AssignColors(tree.Root(), kColorFiletype, kNow, random);
  EXPECT_EQ(Hex(c[0].Color), Hex(0xFFBFBFBFu));
  EXPECT_EQ(Hex(c[1].Color), Hex(0xFF7F7F7Fu));
}

TEST(AssignColors, RandomColoursSubtreesFirstAndContinuesTheSequence) {
  // root: F/ [ G/ [g]  f ]  x   -- draw order g, G, f, F, x
  TFolderTree tree;
  SetRootPath(tree, "/t");
  const std::string_view top[] = {"F", "x"};
  auto r = MakeChildren(tree, tree.Root(), top);
  const std::string_view inF[] = {"G", "f"};
  auto f = MakeChildren(tree, r[0], inF);
  const std::string_view inG[] = {"g"};
  auto g = MakeChildren(tree, f[0], inG);
  tree.Root().Color = 0x12345678u;

  TRandom random, twin;
  for (int i = 0; i < 5; ++i) RandomColor(random), RandomColor(twin);  // a scan came first
  AssignColors(tree.Root(), kColorRandom, kNow, random);
  for (const TTreeElement* e : {&g[0], &f[0], &f[1], &r[0], &r[1]}) {
    EXPECT_EQ(Hex(e->Color), Hex(RandomColor(twin))) << e->Name();
  }
  EXPECT_EQ(RandomColor(random), RandomColor(twin));  // exactly three draws each
  EXPECT_EQ(tree.Root().Color, 0x12345678u);
}

TEST(AssignColors, AgreesWithTheRecursiveDefinitionOnRandomTrees) {
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    auto tree = MakeRandomTree(seed);
    tree->Root().Color = 0xFFABCDEFu;
    TRandom random(seed), twin(seed);
    // One scheme after another; Random twice, so the second continues the generator where the
    // first left it. Every scheme overwrites every colour, so both walks can share the tree.
    for (std::int32_t mode : {kColorRandom, kColorFiletype, kColorAge, kColorRandom}) {
      AssignColors(tree->Root(), mode, kNow, random);
      const std::vector<TColor32> got = Colors(tree->Root());
      ReferenceAssign(tree->Root(), mode, twin);
      EXPECT_EQ(tree->Root().Color, 0xFFABCDEFu);
      if (got != Colors(tree->Root())) {
        std::ostringstream dump;
        Dump(tree->Root(), 0, dump);
        ADD_FAILURE() << "seed " << seed << " mode " << mode << ", tree:\n" << dump.str();
        break;
      }
    }
    EXPECT_EQ(RandomColor(random), RandomColor(twin)) << "seed " << seed;
  }
}

TEST(AssignColors, OtherModesChangeNothingAndDrawNothing) {
  for (std::int32_t mode : {3, -1, std::numeric_limits<std::int32_t>::min(),
                            std::numeric_limits<std::int32_t>::max()}) {
    auto tree = MakeRandomTree(5);
    const std::vector<TColor32> before = Colors(tree->Root());
    TRandom random, twin;
    AssignColors(tree->Root(), mode, kNow, random);
    EXPECT_EQ(Colors(tree->Root()), before) << "mode " << mode;
    EXPECT_EQ(RandomColor(random), RandomColor(twin)) << "mode " << mode;
  }
}

TEST(AssignColors, DeepChainOnASmallStack) {
  // 10,000 nested folders, each holding the next folder and a file. A recursive walk would
  // need far more than the 128 KiB the walk gets here.
  constexpr int kDepth = 10'000;
  auto build = [] {
    auto tree = std::make_unique<TFolderTree>();
    SetRootPath(*tree, "/deep");
    TTreeElement* folder = &tree->Root();
    for (int i = 0; i < kDepth; ++i) {
      const std::string_view names[] = {"d.dat", "e.c"};
      auto c = MakeChildren(*tree, *folder, names);
      c[0].Date = kNow - kAges[static_cast<std::size_t>(i) % std::size(kAges)].daysAgo;
      c[1].Date = kNow - kAges[static_cast<std::size_t>(i + 1) % std::size(kAges)].daysAgo;
      folder = &c[0];
    }
    MakeChildren(*tree, *folder, {});
    return tree;
  };
  for (std::int32_t mode : {kColorRandom, kColorFiletype, kColorAge}) {
    SCOPED_TRACE(mode);
    auto tree = build();
    auto expected = build();
    TRandom random, twin;
    RunWithStack(128 * 1024, [&] { AssignColors(tree->Root(), mode, kNow, random); });
    RunWithStack(256 * 1024 * 1024, [&] { ReferenceAssign(expected->Root(), mode, twin); });
    EXPECT_EQ(Colors(tree->Root()), Colors(expected->Root()));
  }
}

// ---------------------------------------------------------------------------------------------
// Choosing a scheme

TEST(ChooseColorScheme, RecordsRedrawsRecoloursAndShowsTheLegendForFiletypeOnly) {
  // root: A/ [a.jpg]  b.jpg. A a year old, a.jpg written now, b.jpg half a year ago.
  const struct {
    std::int32_t item;
    TColor32 a, aJpg, bJpg;  // colours afterwards
  } items[] = {
      // Seed 0's first three colours, in walk order: a.jpg, A, b.jpg.
      {kColorRandom, 0xFFDA99D7u, 0xFFB6978Bu, 0xFF6CD88Au},
      {kColorFiletype, 0xFFBFBFBFu, 0xFF0000FFu, 0xFF0000AAu},
      {kColorAge, 0xFF0000FFu, 0xFFFF0000u, 0xFFAA00AAu},
      {3, 0xFF111111u, 0xFF222222u, 0xFF333333u},  // no scheme: nothing changes
      {-1, 0xFF111111u, 0xFF222222u, 0xFF333333u},
  };
  for (const auto& c : items) {
    SCOPED_TRACE(c.item);
    TFolderTree tree;
    SetRootPath(tree, "/t");
    const std::string_view top[] = {"A", "b.jpg"};
    auto r = MakeChildren(tree, tree.Root(), top);
    const std::string_view inA[] = {"a.jpg"};
    TTreeElement& aJpg = MakeChildren(tree, r[0], inA)[0];
    r[0].Color = 0xFF111111u;
    aJpg.Color = 0xFF222222u;
    r[1].Color = 0xFF333333u;
    r[0].Date = kNow - 365;
    aJpg.Date = kNow;
    r[1].Date = kNow - 182.5;
    TViewState view;
    view.Transition[0].Stop();
    view.Transition[1].Start(false);
    for (int k = 0; k < 7; ++k) view.Transition[1].NextFrame();
    TRandom random(0);
    const bool legend = ChooseColorScheme(view, tree.Root(), c.item, kNow, random);
    EXPECT_EQ(legend, c.item == kColorFiletype);
    EXPECT_EQ(view.ColorMode, c.item);
    EXPECT_EQ(view.FrameCount()[0], 20);  // at rest: the final frame once more
    EXPECT_EQ(view.FrameCount()[1], 7);   // in transition: plays on in the new colours
    EXPECT_EQ(Hex(r[0].Color), Hex(c.a));
    EXPECT_EQ(Hex(aJpg.Color), Hex(c.aJpg));
    EXPECT_EQ(Hex(r[1].Color), Hex(c.bJpg));
  }
  // Before any scan: nothing to colour, the rest still happens.
  TFolderTree empty;
  TViewState view;
  TRandom random;
  EXPECT_TRUE(ChooseColorScheme(view, empty.Root(), kColorFiletype, kNow, random));
  EXPECT_EQ(view.ColorMode, kColorFiletype);
  EXPECT_EQ(view.FrameCount(), (PerLayer<std::int32_t>{0, 0}));  // the start-up transition runs on
}

// The Change colours a few nodes at a time are AssignChangeColors's, wherever the steps fall.
TEST(ChangeColorPass, EndsAsAssignChangeColors) {
  TFolderTree now, before;
  testing::BuildRandomTree(now, 11, 2000);
  testing::BuildRandomTree(before, 12, 2000);
  const TComparison comparison(now.Root(), before.Root(), TSizeKind::Apparent);
  AssignChangeColors(now.Root(), comparison);
  std::vector<TColor32> want;
  const auto colours = [&](std::vector<TColor32>& out) {
    out.clear();
    std::vector<const TTreeElement*> stack{&now.Root()};
    while (!stack.empty()) {
      const TTreeElement& e = *stack.back();
      stack.pop_back();
      out.push_back(e.Color);
      for (const TTreeElement& c : e.Children()) stack.push_back(&c);
    }
  };
  colours(want);
  for (const std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{250}, SIZE_MAX}) {
    SCOPED_TRACE(step);
    AssignColors(now.Root(), kColorFiletype, 0, ProgramRandom());  // other colours first
    TChangeColorPass pass(now.Root(), comparison);
    std::size_t steps = 1;
    while (!pass.Step(step)) ++steps;
    EXPECT_EQ(steps > 1, step < 2000);
    std::vector<TColor32> got;
    colours(got);
    EXPECT_EQ(got, want);
  }
}

}  // namespace
}  // namespace orrery
