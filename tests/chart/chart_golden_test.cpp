// Golden sessions: seeded random trees driven through scripted sessions the way the window
// drives them ("Open", focusing, "up", mode and ring-count changes, Move to Trash), with every
// painter call, every composited frame, every hover answer and the view's numbers folded into
// one hash per session. The hashes were taken from the chart as it stands; any change to what
// the chart draws, where it hovers or how it moves shows here as a changed hash. A change that
// is meant to alter the chart must record the new hashes (the failure prints them).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chart/Animation.h"
#include "chart/Chart.h"
#include "chart/LayerRenderer.h"
#include "layout/HitTest.h"
#include "layout/ViewModes.h"
#include "tree/HandBuilt.h"

namespace orrery {
namespace {

// 64-bit FNV-1a.
class Fnv {
 public:
  static constexpr std::uint64_t kPrime = 0x100000001b3u;
  void Byte(std::uint8_t b) { hash_ = (hash_ ^ b) * kPrime; }
  void U64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) Byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void I64(std::int64_t v) { U64(static_cast<std::uint64_t>(v)); }
  void F64(double v) { U64(std::bit_cast<std::uint64_t>(v)); }  // the exact bits
  void Point(TPoint p) {
    I64(p.X);
    I64(p.Y);
  }
  void Text(std::string_view s) {
    U64(s.size());
    for (const char c : s) Byte(static_cast<std::uint8_t>(c));
  }
  // A frame's pixels: four interleaved 64-bit FNV-1a streams over pixel pairs, folded in at
  // the end (one byte stream would cost more than drawing the frame).
  void Pixels(TBitmap32& bitmap) {
    const TPixelRows rows = bitmap.Rows();
    I64(rows.Width);
    I64(rows.Height);
    std::uint64_t a = hash_, b = hash_ + 1, c = hash_ + 2, d = hash_ + 3;
    const auto pair = [](const std::uint32_t* p) { return std::uint64_t{p[1]} << 32 | p[0]; };
    const auto width = static_cast<std::size_t>(rows.Width);
    for (int y = 0; y < rows.Height; ++y) {
      const std::uint32_t* p = rows.Bits + static_cast<std::size_t>(y) * rows.Stride;
      const std::uint32_t* const end = p + width;
      for (; end - p >= 8; p += 8) {
        a = (a ^ pair(p)) * kPrime;
        b = (b ^ pair(p + 2)) * kPrime;
        c = (c ^ pair(p + 4)) * kPrime;
        d = (d ^ pair(p + 6)) * kPrime;
      }
      for (; p != end; ++p) a = (a ^ *p) * kPrime;
    }
    U64(a);
    U64(b);
    U64(c);
    U64(d);
  }
  std::uint64_t Value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325u;
};

// Folds every shape of a frame into the hash, in drawing order.
class HashingPainter final : public TSegmentPainter {
 public:
  explicit HashingPainter(Fnv& hash) : hash_(hash) {}
  void Pie(TFixedPoint centre, TFixed radius, double startAngle, double endAngle, TColor32 color,
           std::int32_t style) override {
    hash_.Byte('P');
    Common(centre, 0, radius, startAngle, endAngle, color, style);
  }
  void RingSegment(TFixedPoint centre, TFixed innerRadius, TFixed outerRadius, double startAngle,
                   double endAngle, TColor32 color, std::int32_t style) override {
    hash_.Byte('R');
    Common(centre, innerRadius, outerRadius, startAngle, endAngle, color, style);
  }

 private:
  void Common(TFixedPoint centre, TFixed inner, TFixed outer, double a1, double a2, TColor32 color,
              std::int32_t style) {
    hash_.I64(centre.X);
    hash_.I64(centre.Y);
    hash_.I64(inner);
    hash_.I64(outer);
    hash_.F64(a1);
    hash_.F64(a2);
    hash_.U64(color);
    hash_.I64(style);
  }
  Fnv& hash_;
};

// std::mt19937_64's sequence is fixed by the standard; the distributions are not, so none.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : engine_(seed) {}
  std::uint64_t Bits() { return engine_(); }
  std::uint64_t Below(std::uint64_t n) { return engine_() % n; }
  bool Percent(std::uint64_t p) { return Below(100) < p; }

 private:
  std::mt19937_64 engine_;
};

// A random tree of a few thousand entries under "/golden": folders of every fan-out (empty,
// a few, dozens, a couple of hundred thin ones), zero-size files, a folder of nothing but
// zero-size files, one file larger than the rest of the tree together, and a chain of 15 to 30
// folders "deep/deep/...", each holding a side folder before its next link and a few files.
struct GoldenTree {
  std::unique_ptr<TFolderTree> owned = std::make_unique<TFolderTree>();
  TFolderTree& tree = *owned;      // until a session shows it
  std::vector<std::string> chain;  // chain[i]: the chain folder at depth i + 1
  std::vector<std::string> side;   // side[i]: the side folder in chain[i]
  // busy[0]: the root's folder with the most entries below it; busy[i + 1]: that of busy[i].
  std::vector<std::string> busy;
  const std::string& Deepest() const { return chain.back(); }

  explicit GoldenTree(std::uint64_t seed) {
    Rng rng(seed);
    SetRootPath(tree, "/golden");
    enum class Kind { Random, Chain, Side, Big, Empty, Zeros };
    struct Pending {
      TTreeElement* folder;
      Kind kind;
      std::int32_t depth;
    };
    std::deque<Pending> queue{{&tree.Root(), Kind::Random, 0}};
    const std::size_t budget = 2500 + rng.Below(1500);
    const std::size_t chainLength = 15 + rng.Below(16);
    std::size_t nodes = 0;
    std::int64_t fileBytes = 0;
    TTreeElement* big = nullptr;
    std::uint64_t serial = 0;
    static constexpr std::string_view kExtensions[] = {".txt", ".jpg", ".dat", ".cpp",
                                                       ".mkv", ".exe", ""};
    const auto fileName = [&] {
      return "f" + std::to_string(serial++) + std::string(kExtensions[rng.Below(7)]);
    };
    const auto folderName = [&] { return "d" + std::to_string(serial++); };

    while (!queue.empty()) {
      const Pending p = queue.front();
      queue.pop_front();
      // What each child is, by name; a child with a kind becomes a folder.
      std::vector<std::pair<std::string, std::optional<Kind>>> spec;
      switch (p.kind) {
        case Kind::Random: {
          if (p.depth == 0) {
            const std::uint64_t n = 8 + rng.Below(6);
            for (std::uint64_t i = 0; i < n; ++i)
              spec.emplace_back(i < 5 ? folderName() : fileName(),
                                i < 5 ? std::optional(Kind::Random) : std::nullopt);
            spec.emplace_back("deep", Kind::Chain);
            spec.emplace_back("big", Kind::Big);
            spec.emplace_back("empty", Kind::Empty);
            spec.emplace_back("zeros", Kind::Zeros);
            for (std::size_t i = spec.size() - 1; i > 0; --i)  // Fisher-Yates
              std::swap(spec[i], spec[rng.Below(i + 1)]);
            break;
          }
          const std::uint64_t r = rng.Below(100);
          std::uint64_t n = r < 6    ? 0
                            : r < 65 ? 1 + rng.Below(8)
                            : r < 93 ? 9 + rng.Below(22)
                                     : 60 + rng.Below(140);
          if (nodes > budget) n = rng.Below(4);
          const std::uint64_t folderPercent =
              p.depth < 6 ? 45 - 7 * static_cast<std::uint64_t>(p.depth) : 4;
          for (std::uint64_t i = 0; i < n; ++i) {
            if (rng.Percent(folderPercent))
              spec.emplace_back(folderName(), Kind::Random);
            else
              spec.emplace_back(fileName(), std::nullopt);
          }
          break;
        }
        case Kind::Chain: {
          const bool last = chain.size() + 1 == chainLength;
          if (!last) {
            spec.emplace_back("side", Kind::Side);
            spec.emplace_back("deep", Kind::Chain);
          }
          const std::uint64_t files = last ? 4 : 1 + rng.Below(3);
          for (std::uint64_t i = 0; i < files; ++i) spec.emplace_back(fileName(), std::nullopt);
          break;
        }
        case Kind::Side:
          for (std::uint64_t i = rng.Below(6); i > 0; --i)
            spec.emplace_back(fileName(), std::nullopt);
          break;
        case Kind::Big:
          spec.emplace_back("big.iso", std::nullopt);
          for (int i = 0; i < 3; ++i) spec.emplace_back(fileName(), std::nullopt);
          break;
        case Kind::Empty:
          break;
        case Kind::Zeros:
          for (int i = 0; i < 4; ++i) spec.emplace_back(fileName(), std::nullopt);
          break;
      }
      std::vector<std::string_view> names;
      for (const auto& s : spec) names.push_back(s.first);
      const std::span<TTreeElement> children = MakeChildren(tree, *p.folder, names);
      nodes += children.size();
      // A folder has its Path once it holds its listing.
      if (p.kind == Kind::Chain) chain.push_back(p.folder->Path());
      if (p.kind == Kind::Side) side.push_back(p.folder->Path());
      for (std::size_t i = 0; i < children.size(); ++i) {
        TTreeElement& c = children[i];
        c.Color = 0xFF000000u | static_cast<TColor32>(rng.Bits() & 0xFFFFFFu);
        if (spec[i].second) {
          queue.push_back({&c, *spec[i].second, p.depth + 1});
        } else if (p.kind == Kind::Big && i == 0) {
          big = &c;
        } else if (p.kind != Kind::Zeros && !rng.Percent(12)) {
          // Sizes spread over many orders of magnitude, up to 2 GiB. Two draws, in sequence:
          // the operands of one expression would be drawn in either order.
          const std::uint64_t range = std::uint64_t{1} << rng.Below(32);
          c.Size = static_cast<std::int64_t>(rng.Bits() % range);
          fileBytes += c.Size;
        }
      }
    }
    big->Size = fileBytes / 2 * 3;
    SumTotals(tree.Root());
    for (const TTreeElement* e = &tree.Root(); busy.size() < 3;) {
      const TTreeElement* most = nullptr;
      for (const TTreeElement& c : e->Children())
        if (c.ChildCount() > 0 && (most == nullptr || c.Count() > most->Count())) most = &c;
      if (most == nullptr) break;
      busy.push_back(most->Path());
      e = most;
    }
  }
};

// A chart as the window drives it, with everything that reaches the screen folded into
// `hash`. Frames by the plain walk: the frame renderer's own tests hold it to that walk.
class Session {
 public:
  Session(std::unique_ptr<TFolderTree> tree, std::int32_t mode, PerLayer<std::int32_t> rings,
          std::int32_t width, std::int32_t height)
      : chart_(TChartOptions{.PlainWalk = true}), pending_(std::move(tree)) {
    inputs_.ModeIndex = mode;
    inputs_.SpinValue = rings;
    inputs_.BoxWidth = width;
    inputs_.BoxHeight = height;
    chart_.Resize(TBoxSize::Plain(width, height));
    back_.SetSize(width, height);
  }

  const TViewState& View() const { return chart_.View(); }
  std::uint64_t Hash() const { return hash_.Value(); }

  // The end of "Open" on a new tree: no detail, centres in the box's middle, the provisional
  // one-pixel layout, then the mode's.
  void Open() {
    chart_.ShowTree(std::move(pending_), inputs_);
    hash_.Byte('L');
    FoldView();
  }

  // The "Mode" group and the ring-count edits.
  void SetMode(std::int32_t mode) {
    inputs_.ModeIndex = mode;
    Relayout();
  }
  void SetRings(int layer, std::int32_t value) {
    inputs_.SpinValue[static_cast<std::size_t>(layer)] = value;
    Relayout();
  }

  // A click on a folder in the directory list.
  void FocusFolder(std::string_view path) {
    hash_.Byte('F');
    Shown(chart_.FocusFolder(path, inputs_));
  }
  // The mouse moves to (x, y) and clicks there.
  void Click(std::int32_t x, std::int32_t y) {
    hash_.Byte('C');
    Hover(x, y);
    Shown(chart_.FocusHovered(inputs_));
  }
  void Up() {
    hash_.Byte('U');
    Shown(chart_.Up(inputs_));
  }

  // Move to Trash on the scanned folder at `path`, and what the window does after it.
  void Remove(std::string_view path) {
    hash_.Byte('X');
    TTreeElement& element = DeepestScannedFolder(chart_.Root(), path);
    ASSERT_EQ(element.Path(), path);
    const TChart::TRemoval removal = chart_.Remove(element, inputs_);
    ASSERT_TRUE(removal.Removed);
    hash_.Byte('L');
    FoldView();
    if (removal.Shown.ShowFolder) Shown(removal.Shown);
  }

  // `frames` timer ticks; the hover grid is swept after each tick listed in `hoverAfter`.
  // Ticks before a sweep and those that draw a layer's final frame put their pixels into the
  // hash, each the frame the window shows.
  void Play(int frames, std::initializer_list<int> hoverAfter = {}) {
    for (int k = 1; k <= frames; ++k) {
      const bool sweep = std::find(hoverAfter.begin(), hoverAfter.end(), k) != hoverAfter.end();
      const bool final = std::ranges::any_of(
          View().FrameCount(), [](std::int32_t n) { return n == kInterpolatedFrames; });
      Tick(sweep || final);
      if (sweep) HoverGrid();
    }
  }

  // The mouse over every 7th pixel of the box, row by row.
  void HoverGrid() {
    hash_.Byte('H');
    for (std::int32_t y = 0; y < inputs_.BoxHeight; y += 7)
      for (std::int32_t x = 0; x < inputs_.BoxWidth; x += 7) Hover(x, y);
  }

  // The first folder with entries met along a few rays out from the main centre: where a
  // user would click to open a detail view.
  std::optional<TPoint> FolderOnTheRings() {
    static constexpr std::pair<std::int32_t, std::int32_t> kRays[] = {{1, 0}, {0, -1}, {-1, 0},
                                                                      {0, 1}, {1, 1},  {-1, -1}};
    const TPoint c = View().Centre[kMainLayer];
    for (const auto& [dx, dy] : kRays)
      for (std::int32_t r = 0; r < 400; r += 3) {
        const TTreeElement* e = chart_.ElementAt(c.X + dx * r, c.Y + dy * r);
        if (e != nullptr && e != &chart_.Root() && e->IsFolder() && e->ChildCount() > 0)
          return TPoint{c.X + dx * r, c.Y + dy * r};
      }
    return std::nullopt;
  }

 private:
  void Relayout() {
    hash_.Byte('L');
    chart_.Relayout(inputs_);
    FoldView();
  }

  void Shown(const TFocusResult& focus) {
    hash_.Text(focus.ShowFolder ? *focus.ShowFolder : "<none>");
    FoldView();
  }

  void Hover(std::int32_t x, std::int32_t y) { hash_.Text(HoverText(chart_.HoverAt(x, y))); }

  // One timer tick as the window runs it, then the same frame's shapes once more through the
  // hashing painter: a frame stores every drawn node's sector as Current, and drawing Current
  // as it stands (t >= 1, style by t) repeats its calls exactly.
  void Tick(bool onScreen) {
    hash_.Byte('T');
    const TViewState& view = View();
    const PerLayer<std::int32_t> before = view.FrameCount();
    const bool drew = chart_.Tick(back_);
    hash_.Byte(drew ? 1 : 0);
    for (int layer = 0; layer < 2; ++layer) {
      const auto L = static_cast<std::size_t>(layer);
      hash_.I64(view.FrameCount()[L]);
      hash_.Point(view.Centre[L]);
      if (before[L] >= kTransitionFrames || !view.Drawable[L]) continue;
      const bool final = before[L] + 1 == kTransitionFrames;
      HashingPainter painter(hash_);
      DrawLayer(chart_.Root(), view.Centre[L], 1, layer, final ? 1.0 : 2.0, false,
                view.LayerLevels[L], painter);
    }
    if (drew && onScreen) hash_.Pixels(back_);
    if (view.DetailRoot != nullptr) {
      hash_.F64(MidAngle(*view.DetailRoot));
      hash_.Point(MarkerPoint(view.DetailRoot->Geometry(kMainLayer).Current, view.Centre[0]));
    }
  }

  // Everything a relayout or focus decides, and the numbers the window shows.
  void FoldView() {
    const TViewState& view = View();
    const TTreeElement& root = chart_.Root();
    for (std::size_t L = 0; L < 2; ++L) {
      hash_.I64(view.LayerLevels[L]);
      hash_.I64(view.LayerInner[L]);
      hash_.I64(view.LayerOuter[L]);
      hash_.I64(view.FrameCount()[L]);
      hash_.Byte(view.AnglesFirst()[L] ? 1 : 0);
      hash_.Byte(view.Drawable[L] ? 1 : 0);
      hash_.Point(view.Centre[L]);
      hash_.Point(view.CentreFrom[L]);
      hash_.Point(view.CentreTo[L]);
    }
    hash_.F64(view.DetailSpan);
    hash_.Text(HoverText(view.DetailRoot));
    hash_.Text(HoverText(view.FocusTarget));
    hash_.I64(root.Size);
    hash_.I64(static_cast<std::int64_t>(root.Count()));
    hash_.I64(static_cast<std::int64_t>(root.Height()));
    if (const TTreeElement* d = view.DetailRoot) {
      hash_.I64(d->Size);
      hash_.I64(static_cast<std::int64_t>(d->Count()));
      hash_.I64(static_cast<std::int64_t>(d->Height()));
      hash_.F64(MidAngle(*d));
    }
  }

  TChart chart_;
  std::unique_ptr<TFolderTree> pending_;  // the tree Open shows
  TViewInputs inputs_;
  TBitmap32 back_;  // the paint box's
  Fnv hash_;
};

// Steps that end a session by closing its detail view ("up" until it goes), a couple of
// ticks each, so every "up" interrupts the transition before it.
void UpToTheRoot(Session& s) {
  for (int i = 0; i < 64 && s.View().DetailRoot != nullptr; ++i) {
    s.Up();
    s.Play(2);
  }
  EXPECT_EQ(s.View().DetailRoot, nullptr);
}

// Click a folder on the rings; focus down the busiest folders and back up mid-transition,
// the deepest folder, an ancestor and a descendant mid-transition, a side folder (off the line
// of descent), and "up" all the way.
void FocusWalk(Session& s, const GoldenTree& t) {
  s.Open();
  s.Play(21, {4, 21});
  const std::optional<TPoint> click = s.FolderOnTheRings();
  ASSERT_TRUE(click);
  s.Click(click->X, click->Y);
  s.Play(21, {10});
  s.FocusFolder(t.busy[2]);
  s.Play(5, {5});
  s.FocusFolder(t.busy[0]);
  s.Play(21, {21});
  s.FocusFolder(t.Deepest());
  s.Play(7, {7});
  s.Play(14);
  s.FocusFolder(t.chain[2]);
  s.Play(3, {3});
  s.FocusFolder(t.chain[5]);
  s.Play(21);
  s.FocusFolder(t.side[4]);  // beside chain[5]
  s.Play(21, {21});
  s.FocusFolder(t.chain[9]);
  s.Play(21);
  s.FocusFolder(t.chain[13]);
  s.Play(21, {21});
  UpToTheRoot(s);
  s.Play(21, {3, 21});
}

// Ring counts up and down, at rest and mid-transition, with and without a detail view.
void RingCounts(Session& s, const GoldenTree& t) {
  s.Open();
  s.Play(5, {5});
  s.SetRings(kMainLayer, 6);
  s.Play(5, {5});
  s.SetRings(kMainLayer, 2);
  s.Play(21, {21});
  s.FocusFolder(t.busy[0]);
  s.Play(8, {8});
  s.SetRings(kDetailLayer, 4);
  s.Play(4, {4});
  s.SetRings(kDetailLayer, 25);
  s.Play(21, {12, 21});
  s.SetRings(kMainLayer, 3);
  s.Play(21);
  s.FocusFolder(t.Deepest());
  s.Play(21, {21});
  s.SetRings(kMainLayer, 6);  // raised after a deep focus
  s.Play(21, {10, 21});
  s.FocusFolder(t.busy[1]);
  s.Play(6);
  s.SetRings(kDetailLayer, 7);
  s.Play(21, {21});
  s.SetRings(kDetailLayer, 1);
  s.Play(21, {21});
  s.SetRings(kMainLayer, 1);
  s.Play(3, {3});
  s.SetRings(kMainLayer, 12);
  s.Play(21, {21});
  s.FocusFolder(t.chain[12]);  // just beyond the main rings: no marker
  s.Play(21, {21});
  s.SetRings(kDetailLayer, 14);
  s.Play(21, {21});
}

// Every mode with a detail view open, switched at rest and mid-transition, then without one.
void ModeSwitch(Session& s, const GoldenTree& t) {
  s.Open();
  s.Play(21);
  s.FocusFolder(t.busy[1]);
  s.Play(21, {21});
  s.SetMode(kModeDetailOutside);
  s.Play(10, {10});
  s.SetMode(kModeDetailInside);
  s.Play(21, {6, 21});
  s.SetMode(kModeAngularDetail);
  s.Play(6, {6});
  s.Play(15);
  s.FocusFolder(t.chain[1]);
  s.Play(21);
  s.Up();
  s.Play(21, {21});
  s.Up();  // from depth 1: closes
  s.Play(21, {21});
  s.SetMode(kModeDetailInside);
  s.Play(21, {21});
  s.FocusFolder(t.Deepest());
  s.Play(21, {21});
}

// Move to Trash: an earlier sibling of the detail root (it moves to a new address, its
// subtree with it), then a folder above the detail root (the view falls back to the removed
// folder's parent), the same in a busy subtree, then a folder right below the root (the
// detail view closes).
void Removals(Session& s, const GoldenTree& t) {
  s.Open();
  s.Play(21);
  s.FocusFolder(t.chain[8]);
  s.Play(21, {21});
  s.FocusFolder(t.chain[6]);
  s.Play(5);
  s.Remove(t.side[5]);  // before chain[6] in chain[5]: the detail root moves
  s.Play(6, {6});
  s.Play(15, {15});
  s.FocusFolder(t.chain[8]);
  s.Play(21);
  // More main rings than the tree keeps levels once the chain is cut: the relayout after the
  // removal counts the rings by the tree's height as the removal left it.
  s.SetRings(kMainLayer, 25);
  s.Play(21);
  s.Remove(t.chain[6]);
  s.Play(5, {5});
  s.Play(16, {16});
  s.FocusFolder(t.busy[2]);
  s.Play(21);
  s.Remove(t.busy[1]);
  s.Play(8, {8});
  s.Play(13, {13});
  s.FocusFolder(t.side[2]);
  s.Play(21);
  s.Remove(t.chain[0]);
  s.Play(21, {4, 21});
}

struct TBox {  // paint box, pixels
  std::int32_t Width, Height;
};

struct GoldenCase {
  std::string_view name;
  std::uint64_t seed;
  void (*script)(Session&, const GoldenTree&);
  std::int32_t mode;
  PerLayer<std::int32_t> rings;  // the ring-count edits at "Open"
  TBox box;
  std::uint64_t expected;
};

std::ostream& operator<<(std::ostream& os, const GoldenCase& c) {
  return os << c.name << " (seed " << c.seed << ")";
}

class ChartGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(ChartGolden, SessionHashIsUnchanged) {
  const GoldenCase& c = GetParam();
  GoldenTree t(c.seed);
  // The tree is what the scripts expect: a chain deep enough, a few thousand entries.
  ASSERT_GE(t.chain.size(), 15u);
  ASSERT_EQ(t.busy.size(), 3u);
  ASSERT_GT(t.tree.Root().Count(), 1500);
  ASSERT_LT(t.tree.Root().Count(), 8000);
  Session s(std::move(t.owned), c.mode, c.rings, c.box.Width, c.box.Height);
  c.script(s, t);
  EXPECT_EQ(s.Hash(), c.expected) << "session " << c.name << ", seed " << c.seed << ": hash 0x"
                                  << std::hex << s.Hash() << ", recorded 0x" << c.expected;
}

// The ring-count edits start at 3 and 10; higher counts reach down the deep chain, where a
// node's depth decides whether it is drawn, hovered or marked. The window's paint box is
// 638 x 500; 300 x 260 is too small for "Detail Inside" (its main rings get no width) and
// squeezes the other modes.
constexpr TBox kWindow{638, 500};
constexpr TBox kSmall{300, 260};

constexpr GoldenCase kCases[] = {
    {"WalkAngular", 11, FocusWalk, kModeAngularDetail, {3, 10}, kWindow, 0x1be99f536b37a50c},
    {"WalkOutside", 11, FocusWalk, kModeDetailOutside, {4, 18}, kWindow, 0xad2ea862541932c2},
    {"WalkInside", 11, FocusWalk, kModeDetailInside, {3, 10}, kWindow, 0x443fb33db99ce564},
    {"RingsAngular", 11, RingCounts, kModeAngularDetail, {3, 10}, kWindow, 0x7df10b1de5c66c1c},
    {"Modes", 11, ModeSwitch, kModeAngularDetail, {6, 14}, kWindow, 0x3946fa06664284eb},
    {"RemoveOutside", 11, Removals, kModeDetailOutside, {3, 10}, kWindow, 0x440646bd153b1f6c},
    {"WalkAngular2", 2024, FocusWalk, kModeAngularDetail, {13, 15}, kWindow, 0x9699b7e0b808233a},
    {"RingsInside2", 2024, RingCounts, kModeDetailInside, {3, 10}, kWindow, 0x931b9dc11155dcbc},
    {"RemoveAngular2", 2024, Removals, kModeAngularDetail, {5, 16}, kWindow, 0x2de58020fedd0f63},
    {"WalkInsideSmall", 77, FocusWalk, kModeDetailInside, {3, 10}, kSmall, 0x7d4c400504a2a314},
    {"ModesSmall", 77, ModeSwitch, kModeDetailOutside, {3, 20}, kSmall, 0x07925de114a77634},
    {"RemoveInsideSmall", 77, Removals, kModeDetailInside, {3, 10}, kSmall, 0x8c052cb7bcccf4ef},
};

INSTANTIATE_TEST_SUITE_P(Sessions, ChartGolden, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace orrery
