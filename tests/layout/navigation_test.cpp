// Hit testing, hover text and focusing on hand-built trees, without a window.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "chart/Chart.h"
#include "layout/Focus.h"
#include "layout/HitTest.h"
#include "layout/Rings.h"
#include "layout/ViewModes.h"
#include "support/TempFolder.h"
#include "support/Trees.h"
#include "tree/HandBuilt.h"
#include "tree/Scan.h"

namespace orrery {
namespace {

constexpr double kPi = 3.141592653589793;

void SetCurrent(TTreeElement& e, int layer, Sector s) {
  e.EditGeometry(layer).Current = s;
}

TEST(HitTest, PolarPosition) {
  const struct {
    int x, y;
    double r, a;
  } cases[] = {{10, 0, 10, 0},
               {0, 0, 0, 0},
               {0, -10, 10, kPi / 2},
               {-10, 0, 10, kPi},
               {0, 10, 10, 3 * kPi / 2}};
  for (const auto& c : cases) {
    const TPolar p = PolarPosition(c.x + 100, c.y + 50, {100, 50});
    EXPECT_DOUBLE_EQ(p.Radius, c.r) << c.x << "," << c.y;
    EXPECT_NEAR(p.Angle, c.a, 1e-12) << c.x << "," << c.y;
    EXPECT_LT(p.Angle, kTwoPi);
  }
}

// Root ring 50..100; a (0..pi) and b (pi..2pi) 100..150; a holds x 150..200 over 0..pi/2.
struct Rings {
  TFolderTree tree;
  TTreeElement& root = tree.Root();
  TTreeElement *a, *b, *x;
  Rings() {
    SetRootPath(tree, "/data");
    const std::string_view top[] = {"a", "b"};
    auto c = MakeChildren(tree, root, top);
    const std::string_view in[] = {"x"};
    x = &MakeChildren(tree, c[0], in)[0];
    a = &c[0];
    b = &c[1];
    SetCurrent(root, 0, {50, 100, 0, kTwoPi});
    SetCurrent(*a, 0, {100, 150, 0, kPi});
    SetCurrent(*b, 0, {100, 150, kPi, kTwoPi});
    SetCurrent(*x, 0, {150, 200, 0, kPi / 2});
  }
};

TEST(HitTest, ElementAtBoundsAndPruning) {
  Rings t;
  const struct {
    double r, a;
    const TTreeElement* expected;
  } cases[] = {
      {40, 1, nullptr},     // inside the root's inner radius
      {50, 1, &t.root},     // inclusive inner bound
      {100, 1, &t.root},    // shared edge: the parent first
      {120, kPi, t.a},      // edge between siblings: the earlier one
      {120, 4, t.b},        //
      {175, 0.5, t.x},      //
      {175, 2, nullptr},    // beyond a, where a has no child
      {250, 0.5, nullptr},  // beyond the last ring
  };
  for (const auto& c : cases)
    EXPECT_EQ(ElementAt(t.root, 0, c.r, c.a), c.expected) << c.r << " @ " << c.a;
}

TEST(HitTest, NegativeStartAnglesAreFoundOneTurnDown) {
  Rings t;
  SetCurrent(t.root, 1, {0, 30, -0.5, 0.5});
  EXPECT_EQ(ElementAt(t.root, 1, 10, kTwoPi - 0.25), &t.root);
  EXPECT_EQ(ElementAt(t.root, 1, 10, 0.25), &t.root);
  EXPECT_EQ(ElementAt(t.root, 1, 10, kPi), nullptr);
}

TEST(HitTest, HoverTextAndLevelCutOff) {
  Rings t;
  TViewState view;
  view.Centre = {TPoint{300, 300}, TPoint{300, 300}};
  view.LayerLevels = {2, 11};
  EXPECT_EQ(HoverText(nullptr), "-");
  EXPECT_EQ(HoverText(&t.root), "/data");
  EXPECT_EQ(HoverText(t.a), "/data/a");
  EXPECT_EQ(HoverText(t.x), "/data/a/x");
  EXPECT_EQ(HoveredElementAt(view, t.root, 300 + 120, 299), t.a);
  EXPECT_EQ(HoveredElementAt(view, t.root, 300 + 175, 299), nullptr);  // x: Level 2, limit 2

  // A detail hit beyond the detail limit falls through to the main layer.
  view.DetailRoot = t.a;
  SetCurrent(*t.a, 1, {10, 40, 0, kTwoPi});
  SetCurrent(*t.x, 1, {40, 200, 0, kTwoPi});
  view.LayerLevels[1] = 2;
  EXPECT_EQ(HoveredElementAt(view, t.root, 300 + 20, 300), t.a);
  EXPECT_EQ(HoveredElementAt(view, t.root, 300 + 120, 299), t.a);  // x cut off: main layer
  view.LayerLevels[1] = 3;
  EXPECT_EQ(HoveredElementAt(view, t.root, 300 + 120, 299), t.x);

  TFolderTree never;  // before the first "Open" the root's Path is empty
  EXPECT_EQ(HoverText(&never.Root()), "");
}

// A scanned-like tree: root /r (Size 300) with folder "f" (200) holding "g" (100, holding a
// file) and a file; and a file "z" (100). Laid out as "Open" would, 638 x 500 box.
struct Scene {
  TChart chart{TChartOptions{.PlainWalk = true}};
  TTreeElement *f, *g, *file, *z;
  TViewInputs inputs{kModeAngularDetail, {3, 10}, 638, 500};
  TTreeElement& root;
  const TViewState& view = chart.View();
  explicit Scene(std::int32_t mode = kModeAngularDetail) : root(Show(mode)) {}

  TTreeElement& Show(std::int32_t mode) {
    inputs.ModeIndex = mode;
    auto tree = std::make_unique<TFolderTree>();
    SetRootPath(*tree, "/r");
    const std::string_view top[] = {"f", "z"};
    auto c = MakeChildren(*tree, tree->Root(), top);
    f = &c[0];
    z = &c[1];
    const std::string_view inF[] = {"g", "file"};
    auto cf = MakeChildren(*tree, *f, inF);
    g = &cf[0];
    file = &cf[1];
    const std::string_view inG[] = {"leaf"};
    MakeChildren(*tree, *g, inG)[0].Size = 100;
    file->Size = 100;
    z->Size = 100;
    SumTotals(tree->Root());
    chart.Resize(TBoxSize::Plain(inputs.BoxWidth, inputs.BoxHeight));
    chart.ShowTree(std::move(tree), inputs);
    return chart.Root();
  }
  TFocusResult Focus(TTreeElement* element) { return chart.Focus(element, inputs); }
  TFocusResult Up() { return chart.Up(inputs); }
  // Plays every transition to its end, as the timer's ticks do.
  void Rest() {
    TBitmap32 back;
    for (int tick = 0; tick < 100 && !(view.Transition[0].Idle() && view.Transition[1].Idle());
         ++tick)
      chart.Tick(back);
    ASSERT_TRUE(view.Transition[0].Idle() && view.Transition[1].Idle());
  }
};

TEST(Focus, DetailRingWidthsAndBasesPerMode) {
  // Focus "f" (Level 1, Height 3): count = min(3, 11 - 1) = 3.
  const struct {
    std::int32_t mode;
    std::vector<double> rings;  // inner radius of each detail ring, then the outer of the last
  } cases[] = {
      {kModeAngularDetail, {120, 150, 180, 210}},
      {kModeDetailInside, {60, 90, 120, 150}},
      {kModeDetailOutside, {90, 120, 150, 180}},
  };
  for (const auto& c : cases) {
    Scene s(c.mode);
    const TFocusResult r = s.Focus(s.f);
    EXPECT_EQ(r.ShowFolder, std::optional<std::string>("/r/f"));
    const TTreeElement* chain[] = {s.f, s.g, &s.g->Children()[0]};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(chain[i]->Geometry(1).To.InnerRadius, c.rings[i]) << c.mode << " ring " << i;
      EXPECT_EQ(chain[i]->Geometry(1).To.OuterRadius, c.rings[i + 1]) << c.mode << " ring " << i;
    }
  }
}

TEST(Focus, FiveLevelsFillTheInsideSpanUncapped) {
  // /r: p -> q -> r -> s -> t.bin, 100 bytes. p sits at Level 1 with five levels below it:
  // count min(5, 11 - 1) = 5, width 130 / 5 = 26, not capped, so the rings start at 20.
  TFolderTree tree;
  SetRootPath(tree, "/r");
  std::vector<TTreeElement*> chain;
  TTreeElement* e = &tree.Root();
  for (const std::string_view name : {"p", "q", "r", "s", "t.bin"}) {
    const std::string_view one[] = {name};
    chain.push_back(e = &MakeChildren(tree, *e, one)[0]);
  }
  e->Size = 100;
  SumTotals(tree.Root());
  TViewState view;
  const TViewInputs inputs{kModeDetailInside, {3, 10}, 638, 500};
  LayoutRings(tree.Root(), 1, 1, 0, kTwoPi, 0, 0, false);
  ViewModeRelayout(view, tree.Root(), inputs);
  FocusElement(view, tree.Root(), inputs, chain[0]);
  ASSERT_EQ(view.DetailRoot, chain[0]);
  const double rings[] = {20, 46, 72, 98, 124, 150};
  for (std::size_t i = 0; i < chain.size(); ++i) {
    EXPECT_EQ(chain[i]->Geometry(1).To.InnerRadius, rings[i]) << chain[i]->Name();
    EXPECT_EQ(chain[i]->Geometry(1).To.OuterRadius, rings[i + 1]) << chain[i]->Name();
  }
}

TEST(Focus, FirstFocusPerModeAndTheMainLayer) {
  for (const std::int32_t mode : {kModeAngularDetail, kModeDetailOutside, kModeDetailInside}) {
    Scene s(mode);
    s.Rest();
    const TPoint centreTo = s.view.CentreTo[0];
    s.Focus(s.z);
    EXPECT_EQ(s.view.DetailRoot, s.z);
    EXPECT_EQ(s.view.FocusTarget, s.z);
    EXPECT_EQ(s.view.FrameCount()[0], 0) << "first focus relays out the main rings";
    EXPECT_EQ(s.view.FrameCount()[1], 0);
    EXPECT_FALSE(s.view.AnglesFirst()[1]);
    if (mode == kModeAngularDetail) {
      // z spans 4pi/3..2pi, mid 5pi/3: 150 pixels from (319, 250) toward 2pi/3 is
      // (319 - 75, 250 - 129.9). The X is 244 exactly, which floating point may give as
      // 243.99..., truncated to 243: a pixel either way.
      EXPECT_NEAR(s.view.CentreTo[0].X, 244, 1);
      EXPECT_EQ(s.view.CentreTo[0].Y, 120);
      EXPECT_EQ(s.view.CentreTo[1], s.view.CentreTo[0]);
      EXPECT_EQ(s.view.LayerInner[0], 20);
    } else {
      EXPECT_EQ(s.view.CentreTo[0], centreTo) << "centre targets stay";
    }
    // A later focus leaves the main layer alone except in "Angular Detail".
    s.Rest();
    s.Focus(s.f);
    EXPECT_EQ(s.view.FrameCount()[0], mode == kModeAngularDetail ? 0 : 21) << mode;
  }
}

TEST(Focus, ChildParentAndSiblingMoves) {
  Scene s(kModeDetailOutside);
  s.Focus(s.f);
  // Child: related, radii first, From angles are the detail layer's Current.
  const Sector gBefore = s.g->Geometry(1).Current;
  s.Focus(s.g);
  EXPECT_FALSE(s.view.AnglesFirst()[1]);
  EXPECT_EQ(s.g->Geometry(1).From.StartAngle, gBefore.StartAngle);
  // Parent through "up": angles first.
  const TFocusResult up = s.Up();
  EXPECT_EQ(s.view.DetailRoot, s.f);
  EXPECT_TRUE(s.view.AnglesFirst()[1]);
  EXPECT_EQ(up.ShowFolder, std::optional<std::string>("/r/f"));
  // Sibling: grows out of its place on the main rings.
  s.Focus(s.z);
  EXPECT_FALSE(s.view.AnglesFirst()[1]);
  EXPECT_EQ(s.z->Geometry(1).From.StartAngle, s.z->Geometry(0).Current.StartAngle);
  EXPECT_EQ(s.z->Geometry(1).From.EndAngle, s.z->Geometry(0).Current.EndAngle);
  // Focusing a file leaves the directory list alone; nil and the DetailRoot change nothing else.
  EXPECT_FALSE(s.Focus(s.file).ShowFolder.has_value());
  s.Rest();
  s.Focus(s.file);
  EXPECT_EQ(s.view.FrameCount()[1], 21);
  s.Focus(nullptr);
  EXPECT_EQ(s.view.FocusTarget, nullptr);
  EXPECT_EQ(s.view.DetailRoot, s.file);
}

TEST(Focus, UpAtTheTopClosesTheDetailView) {
  for (const bool focusRoot : {false, true}) {
    Scene s(kModeAngularDetail);
    s.Focus(focusRoot ? &s.root : s.f);
    s.Up();
    EXPECT_EQ(s.view.DetailRoot, nullptr);
    EXPECT_EQ(s.view.FocusTarget, nullptr);
    EXPECT_EQ(s.view.LayerInner[0], 50);
    EXPECT_EQ(s.view.CentreTo[0], (TPoint{319, 250}));
    EXPECT_EQ(s.view.CentreTo[1], (TPoint{319, 250}));
  }
  Scene idle;
  idle.Up();  // no detail view: nothing happens
  EXPECT_EQ(idle.view.DetailRoot, nullptr);
}

TEST(Focus, DirectoryListWalk) {
  TFolderTree tree;
  SetRootPath(tree, "/tmp/x");
  const std::string_view top[] = {"a", "link", "b"};
  auto c = MakeChildren(tree, tree.Root(), top);  // "link" stays a leaf (not descended)
  const std::string_view inA[] = {"deep"};
  auto deep = MakeChildren(tree, c[0], inA);
  MakeChildren(tree, deep[0], {});
  MakeChildren(tree, c[2], {});
  const struct {
    const char* clicked;
    const TTreeElement* expected;
  } cases[] = {
      {"/tmp/x", &tree.Root()},
      {"/tmp/x/", &tree.Root()},
      {"/tmp/x/a", &c[0]},
      {"/tmp/x/a/deep", &deep[0]},
      {"/tmp/x/a/deep/more", &deep[0]},
      {"/tmp/x/link/inside", &tree.Root()},
      {"/tmp/x//b", &c[2]},
      {"/tmp/xa", &tree.Root()},
      {"/elsewhere", &tree.Root()},
      {"", &tree.Root()},
  };
  for (const auto& k : cases)
    EXPECT_EQ(&DeepestScannedFolder(tree.Root(), k.clicked), k.expected) << k.clicked;

  TFolderTree slash;  // the file system's root, whose children's Paths read "//usr"
  SetRootPath(slash, "/");
  const std::string_view usr[] = {"usr"};
  auto u = MakeChildren(slash, slash.Root(), usr);
  MakeChildren(slash, u[0], {});
  EXPECT_EQ(&DeepestScannedFolder(slash.Root(), "/usr"), &u[0]);
  EXPECT_EQ(&DeepestScannedFolder(slash.Root(), "/"), &slash.Root());
}

TEST(Focus, NamesThatAreNotUtf8PassAsTheirBytes) {
  // Scanned from disk, as the window's hover and directory list see them.
  testing::TempFolder tmp;
  tmp.File("caf\xE9/in\xFF.bin", "12");
  tmp.File("caf\xE8/x", "1");
  TFolderTree tree;
  TRandom random;
  ScanFolder(tree, tmp.path(), random);
  TTreeElement& acute = tree.Root().Children()[1];  // \xE8 sorts before \xE9 as bytes
  ASSERT_EQ(acute.Name(), "caf\xE9");
  const TTreeElement& file = acute.Children()[0];
  EXPECT_EQ(HoverText(&acute), tmp / "caf\xE9");
  EXPECT_EQ(HoverText(&file), tmp / "caf\xE9/in\xFF.bin");
  EXPECT_NE(HoverText(&acute), HoverText(&tree.Root().Children()[0]));
  EXPECT_EQ(&DeepestScannedFolder(tree.Root(), tmp / "caf\xE9"), &acute);
  EXPECT_EQ(&DeepestScannedFolder(tree.Root(), tmp / "caf\xE9/in\xFF.bin"), &acute);
  EXPECT_EQ(&DeepestScannedFolder(tree.Root(), tmp / "caf\xEF\xBF\xBD"), &tree.Root());
}

TEST(Focus, TenThousandLevelsHoverAndFocus) {
  TFolderTree tree;
  TTreeElement* e = &testing::MakeChain(tree, 10000);
  TViewState view;
  TViewInputs inputs{kModeDetailOutside, {20000, 20000}, 638, 500};
  ViewModeRelayout(view, tree.Root(), inputs);
  FocusElement(view, tree.Root(), inputs, &tree.Root().Children()[0]);
  EXPECT_NE(view.DetailRoot, nullptr);
  // 10,001 main rings in 30..80 are 0 pixels wide: every ring is the circle of radius 30.
  // A point beyond it is beyond every ring, and the search walks the whole chain to say so.
  EXPECT_EQ(ElementAt(tree.Root(), 0, 31, 1), nullptr);
  EXPECT_EQ(ElementAt(tree.Root(), 0, 30, 1), &tree.Root());  // shared edge: the parent first
  FocusElement(view, tree.Root(), inputs, e);
  EXPECT_EQ(view.DetailRoot, e);
  EXPECT_EQ(HoverText(e).size(), std::string("/d").size() * 10000);
  // One-pixel rings: depth d lies in d..d+1, so the deepest element is found 10,000 levels down.
  LayoutRings(tree.Root(), 0, 1, 0, kTwoPi, 0, 0, false);
  EXPECT_EQ(ElementAt(tree.Root(), 0, 10000.5, 1), e);
  EXPECT_EQ(ElementAt(tree.Root(), 0, 9999.5, 1), e->Parent());
  EXPECT_EQ(ElementAt(tree.Root(), 0, 10001.5, 1), nullptr);
}

}  // namespace
}  // namespace orrery
