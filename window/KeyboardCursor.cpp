/*
 * Decides where a keyboard selection may go on the ring chart and how it is outlined. DrawnLayer
 * is the shared test: MoveCursor refuses a target that it finds in no layer, and CursorOutline
 * takes sector and centre from the layer it names. No state is kept here; the caller passes in the
 * view and the current element.
 */
#include "window/KeyboardCursor.h"

#include <cmath>
#include <numbers>

#include "layout/Rings.h"

namespace orrery {

namespace {

bool InSubtree(const TTreeElement* node, const TTreeElement& top) {
  for (; node != nullptr; node = node->Parent())
    if (node == &top) return true;
  return false;
}

constexpr double kDegrees = 180.0 / std::numbers::pi;

}  // namespace

std::optional<int> DrawnLayer(const TViewState& view, const TTreeElement& element) {
  // The level limits are exclusive: with a limit of 5, level 4 is drawn and level 5 is not.
  if (view.DetailRoot != nullptr && element.Level() < view.LayerLevels[1] &&
      InSubtree(&element, *view.DetailRoot))
    return kDetailLayer;
  if (element.Level() < view.LayerLevels[0]) return kMainLayer;
  return std::nullopt;
}

TTreeElement* MoveCursor(const TViewState& view, TTreeElement& root, TTreeElement* from,
                         TCursorMove move) {
  TTreeElement& start = from != nullptr              ? *from
                        : view.DetailRoot != nullptr ? *view.DetailRoot
                                                     : root;
  TTreeElement* to = nullptr;
  TTreeElement* parent = start.Parent();
  switch (move) {
    case TCursorMove::PreviousSibling:
      // Pointer steps rely on siblings lying contiguously in the parent's Children(). The ends
      // don't wrap: from the last of three, &start + 1 equals data() + 3 and the cursor stays.
      if (parent != nullptr && &start != parent->Children().data()) to = &start - 1;
      break;
    case TCursorMove::NextSibling:
      if (parent != nullptr && &start + 1 != parent->Children().data() + parent->ChildCount())
        to = &start + 1;
      break;
    case TCursorMove::LargestChild:
      for (TTreeElement& c : start.Children())
        if (to == nullptr || c.Size > to->Size) to = &c;
      break;
    case TCursorMove::Parent:
      to = parent;
      break;
  }
  if (to == nullptr || !DrawnLayer(view, *to)) return &start;
  return to;
}

QPainterPath CursorOutline(const TViewState& view, const TTreeElement& element) {
  QPainterPath path;
  const std::optional<int> layer = DrawnLayer(view, element);
  if (!layer) return path;
  const Sector s = *layer == kMainLayer ? MainGeometry(view.MainRings, element).Current
                                        : element.Geometry(*layer).Current;
  const TPoint c = view.Centre[static_cast<std::size_t>(*layer)];
  const double sweep = s.EndAngle - s.StartAngle;
  // The negated comparisons also catch NaN, which a plain <= 0 would let through.
  if (!(s.OuterRadius > 0) || !(sweep >= 0) || !std::isfinite(sweep)) return path;
  const QPointF centre(c.X, c.Y);
  const double inner = std::max(s.InnerRadius, 0.0);
  const auto box = [&](double r) { return QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r); };
  // A full turn becomes whole ellipses, as a closed sector would show a radial seam.
  if (sweep >= kTwoPi) {
    path.addEllipse(box(s.OuterRadius));
    if (inner > 0) path.addEllipse(box(inner));
    return path;
  }
  // Qt's arcs run counter-clockwise on screen from 3 o'clock, as the chart's angles do.
  const double start = s.StartAngle * kDegrees;
  // Without this move, arcTo would first draw a line from the path's origin.
  path.arcMoveTo(box(s.OuterRadius), start);
  path.arcTo(box(s.OuterRadius), start, sweep * kDegrees);
  // The inner arc runs backwards, and arcTo adds the joining edge: a sector from 30° sweeping 60°
  // goes 30 to 90 outside, then 90 to 30 inside. closeSubpath draws the other edge.
  if (inner > 0)
    path.arcTo(box(inner), start + sweep * kDegrees, -sweep * kDegrees);
  else
    path.lineTo(centre);
  path.closeSubpath();
  return path;
}

}  // namespace orrery
