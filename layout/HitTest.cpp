#include "layout/HitTest.h"

#include <cmath>
#include <utility>
#include <vector>

#include "layout/Rings.h"

namespace orrery {

TPolar PolarPosition(std::int32_t x, std::int32_t y, TPoint centre) {
  const double dx = static_cast<double>(x) - centre.X;
  const double dy = static_cast<double>(y) - centre.Y;
  double angle = -std::atan2(dy, dx);
  if (angle < 0) angle += kTwoPi;
  return {std::sqrt(dx * dx + dy * dy), angle};
}

namespace {

enum class Hit { Miss, Here, Beyond };

Hit Test(const TTreeElement& e, std::int32_t layer, double r, double a) {
  const Sector& s = e.Geometry(layer).Current;
  // Sectors are not normalised: a detail fan centred near 0 starts below 0, and one centred in
  // the lower half of the chart ends beyond 2pi. The point is tried at all three turns.
  const auto within = [&s](double angle) { return s.StartAngle <= angle && angle <= s.EndAngle; };
  const bool inAngle = within(a) || within(a - kTwoPi) || within(a + kTwoPi);
  if (!inAngle || r < s.InnerRadius) return Hit::Miss;
  return r <= s.OuterRadius ? Hit::Here : Hit::Beyond;
}

}  // namespace

TTreeElement* ElementAt(TTreeElement& element, std::int32_t layer, double radius, double angle) {
  const Hit top = Test(element, layer, radius, angle);
  if (top != Hit::Beyond) return top == Hit::Here ? &element : nullptr;
  // Depth-first over the subtrees the point may lie in; a frame is a folder and the next
  // child to try. Iterative, so a deep chain costs heap, not stack.
  std::vector<std::pair<TTreeElement*, std::size_t>> stack{{&element, 0}};
  while (!stack.empty()) {
    auto& [e, next] = stack.back();
    const std::span<TTreeElement> children = e->Children();
    if (next == children.size()) {
      stack.pop_back();
      continue;
    }
    TTreeElement& c = children[next++];
    switch (Test(c, layer, radius, angle)) {
      case Hit::Here:
        return &c;
      case Hit::Beyond:
        stack.push_back({&c, 0});
        break;
      case Hit::Miss:
        break;
    }
  }
  return nullptr;
}

TTreeElement* HoveredElementAt(const TViewState& view, TTreeElement& root, std::int32_t x,
                               std::int32_t y) {
  TTreeElement* p = nullptr;
  if (view.DetailRoot != nullptr) {
    const TPolar at = PolarPosition(x, y, view.Centre[1]);
    p = ElementAt(*view.DetailRoot, kDetailLayer, at.Radius, at.Angle);
    if (p != nullptr && p->Level() >= view.LayerLevels[1]) p = nullptr;
  }
  if (p == nullptr) {
    const TPolar at = PolarPosition(x, y, view.Centre[0]);
    p = ElementAt(root, kMainLayer, at.Radius, at.Angle);
    if (p != nullptr && p->Level() >= view.LayerLevels[0]) p = nullptr;
  }
  return p;
}

std::string HoverText(const TTreeElement* element) {
  if (element == nullptr) return "-";
  if (element->Parent() == nullptr) return element->Path();
  std::string text = element->Parent()->Path();
  text += '/';
  text += element->Name();
  return text;
}

}  // namespace orrery
