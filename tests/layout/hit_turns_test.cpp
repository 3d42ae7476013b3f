// Hit testing over fans that cross 3 o'clock. Detail segments are laid out from mid - span/2 to
// mid + span/2, so a fan starts below 0 when its mid-angle lies near 0, and ends beyond 2pi when
// it lies in the lower half of the chart: every point drawn must be found, on either side.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "chart/Animation.h"
#include "layout/Focus.h"
#include "layout/HitTest.h"
#include "layout/Rings.h"
#include "layout/ViewModes.h"
#include "support/RandomTree.h"
#include "support/Trees.h"
#include "tree/HandBuilt.h"
#include "tree/TreeElement.h"

namespace orrery {
namespace {

constexpr double kPi = kTwoPi / 2;

TEST(HitTurns, FansCrossingThreeOClockAreFoundOnBothSides) {
  TFolderTree tree;
  TTreeElement& root = tree.Root();
  const std::string_view names[] = {"p", "q"};
  const auto children = MakeChildren(tree, root, names);
  TTreeElement& p = children[0];
  TTreeElement& q = children[1];

  struct Probe {
    double radius, angle;  // angle as the mouse gives it, in [0, 2pi)
    const TTreeElement* expected;
  };
  const struct {
    const char* what;
    double start, end;  // the fan; p takes its first half, q its second
    std::vector<Probe> probes;
  } fans[] = {
      {"full ring about 15pi/8 (\"Detail Outside\", \"Detail Inside\")",
       7 * kPi / 8,
       23 * kPi / 8,
       {{45, kPi / 4, &q},  // beyond 2pi: the fault
        {45, 0, &q},
        {45, 7 * kPi / 8 - 0.01, &q},
        {45, 7 * kPi / 8 + 0.01, &p},
        {45, 15 * kPi / 8 - 0.01, &p},
        {15, kPi / 4, &root}}},
      {"quarter fan about 15pi/8 (\"Angular Detail\")",
       13 * kPi / 8,
       17 * kPi / 8,
       {{45, kPi / 16, &q},        // beyond 2pi: the fault
        {45, kPi / 8 - 1e-9, &q},  // just inside the end, one turn on
        {45, kPi / 4, nullptr},
        {45, 14 * kPi / 8, &p},
        {45, kPi, nullptr},
        {15, kPi / 16, &root}}},
      {"quarter fan about 0",
       -kPi / 4,
       kPi / 4,
       {{45, kTwoPi - 0.1, &p}, {45, 0.1, &q}, {45, kPi, nullptr}, {15, kTwoPi - 0.1, &root}}},
  };
  for (const auto& fan : fans) {
    SCOPED_TRACE(fan.what);
    const double mid = (fan.start + fan.end) / 2;
    root.EditGeometry(kDetailLayer).Current = {0, 30, fan.start, fan.end};
    p.EditGeometry(kDetailLayer).Current = {30, 60, fan.start, mid};
    q.EditGeometry(kDetailLayer).Current = {30, 60, mid, fan.end};
    for (const Probe& probe : fan.probes)
      EXPECT_EQ(ElementAt(root, kDetailLayer, probe.radius, probe.angle), probe.expected)
          << "radius " << probe.radius << ", angle " << probe.angle;
  }
}

// The blocks of big folders pass over children only where every one of them would miss: the
// answers of the child-by-child search at every point, at rest and through a transition's
// frames (which move Current under the blocks), and with angles that are not numbers.
TEST(HitIndex, AnswersAsTheSearchChildByChild) {
  TFolderTree tree;
  testing::BuildRandomTree(tree, 4, 40'000);
  TTreeElement& root = tree.Root();
  TTreeElement* big = nullptr;  // the folder of most children
  testing::ForEachNode(root, [&](const TTreeElement& e) {
    if (big == nullptr || e.ChildCount() > big->ChildCount()) big = const_cast<TTreeElement*>(&e);
  });
  ASSERT_GE(big->ChildCount(), THitIndex::kIndexedChildren);
  constexpr int kW = 300, kH = 220;
  const TViewInputs inputs{kModeDetailOutside, {6, 9}, kW, kH};
  TViewState view;
  view.Centre = view.CentreFrom = view.CentreTo = {PaintBoxCentre(kW, kH), PaintBoxCentre(kW, kH)};
  FirstMainLayout(view, root);
  ViewModeRelayout(view, root, inputs);
  TBitmap32Ex main, detail;
  TBitmap32 back;
  for (TBitmap32* b : {static_cast<TBitmap32*>(&main), static_cast<TBitmap32*>(&detail), &back})
    b->SetSize(kW, kH);
  THitIndex index;
  std::size_t hits = 0;
  const auto compare = [&](const char* when) {
    for (int y = 0; y < kH; y += 3)
      for (int x = 0; x < kW; x += 3) {
        const TTreeElement* want = HoveredElementAt(view, root, x, y);
        ASSERT_EQ(index.HoveredElementAt(view, root, x, y), want)
            << when << " at " << x << "," << y;
        hits += want != nullptr && want->Parent() == big;
      }
  };
  for (int tick = 0; tick < 2 * kTransitionFrames; ++tick) {
    if (tick == 3) FocusElement(view, root, inputs, big);
    if (tick == 30) {  // a child whose Current is not all numbers
      big->Children()[5].MutableGeometry(kDetailLayer).Current.StartAngle = std::nan("");
      big->Children()[40].MutableGeometry(kDetailLayer).Current.EndAngle = std::nan("");
    }
    AnimationTick(view, root, {main, detail, back});
    compare(("tick " + std::to_string(tick)).c_str());
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(hits, 100u);  // the big folder's children were found
}

}  // namespace
}  // namespace orrery
