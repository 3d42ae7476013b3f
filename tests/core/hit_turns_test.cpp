// Hit testing over fans that cross 3 o'clock. Detail segments are laid out from mid - span/2 to
// mid + span/2, so a fan starts below 0 when its mid-angle lies near 0, and ends beyond 2pi when
// it lies in the lower half of the chart: every point drawn must be found, on either side.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "layout/HitTest.h"
#include "layout/Rings.h"
#include "tree/TreeElement.h"

namespace orrery {
namespace {

constexpr double kPi = kTwoPi / 2;

TEST(HitTurns, FansCrossingThreeOClockAreFoundOnBothSides) {
  TFolderTree tree;
  TTreeElement& root = tree.Root();
  const std::string_view names[] = {"p", "q"};
  const auto children = tree.MakeChildren(root, names);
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

}  // namespace
}  // namespace orrery
