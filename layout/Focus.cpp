/*
 * Moves the chart's detail rings onto an element or up to its parent, and matches a path to a
 * folder of the tree. A focus snapshots the detail layer, lays out the new subtree over that
 * snapshot, and relays the main rings last when they need it. What is shown is kept in the
 * caller's TViewState, the sectors in the nodes themselves. Going up takes the same route, except
 * that reaching the root closes the detail view.
 */
#include "layout/Focus.h"

#include "layout/Clamp.h"
#include "layout/Rings.h"

namespace orrery {

namespace {

bool OnLineAbove(const TTreeElement* from, const TTreeElement* target) {
  for (const TTreeElement* e = from; e != nullptr; e = e->Parent())
    if (e == target) return true;
  return false;
}

// Collapses runs of "/" and drops a trailing one (but keeps a lone "/").
std::string NormalisedPath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (const char c : path)
    if (c != '/' || out.empty() || out.back() != '/') out += c;
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

TFocusResult FocusElement(TViewState& view, TTreeElement& root, const TViewInputs& inputs,
                          TTreeElement* element, const TParallelFor& parallel) {
  TFocusResult result;
  view.FocusTarget = element;
  if (element == nullptr || element == view.DetailRoot) return result;
  TTreeElement& e = *element;
  // Its main geometry is read below and while it is the detail root.
  KeepMainPath(view.MainRings, e);

  bool relayoutMain = false;
  std::int32_t oldLevel = 0;
  if (view.DetailRoot == nullptr) {
    ApplyViewMode(view, inputs, false);  // FocusTarget is set: the mode's rows now apply
    relayoutMain = true;
  } else {
    oldLevel = view.DetailRoot->Level();
  }
  const std::int32_t newLevel = e.Level();
  bool anglesFirst = newLevel < oldLevel;
  bool related = false;
  if (view.DetailRoot != nullptr) {
    if (newLevel > oldLevel) related = OnLineAbove(&e, view.DetailRoot);
    if (newLevel < oldLevel) related = OnLineAbove(view.DetailRoot, &e);
  }

  view.Centre[1] = PaintBoxCentre(inputs.BoxWidth, inputs.BoxHeight);
  // Has to precede the layouts below: it saves Current as From and zeroes the radii of Current and
  // To, so nodes the new layout does not place shrink to nothing.
  SnapshotGeometry(root, kDetailLayer, parallel);
  const double mid = MidAngle(e);

  const std::int32_t count =
      RingCount(e.Height(), std::int64_t{view.LayerLevels[1]} - std::int64_t{e.Level()});
  std::int32_t width = RingWidth(view.LayerInner[1], view.LayerOuter[1], count);
  std::int32_t base = view.LayerInner[1];
  if (width > kMaxFocusRingWidth) {
    width = kMaxFocusRingWidth;
    // With an outer edge of 400 and 3 rings, base becomes 400 - 30 * 3 = 310, so the last ring
    // ends at 400.
    if (inputs.ModeIndex == kModeDetailInside)
      base = Clamp32(std::int64_t{view.LayerOuter[1]} - std::int64_t{kMaxFocusRingWidth} * count);
  }

  if (e.IsFolder()) result.ShowFolder = e.Path();

  // A move from level 5 to level 2 in another branch has set anglesFirst above; it may stand only
  // along one line of descent.
  if (!related) anglesFirst = false;
  view.DetailRoot = &e;
  StartTransition(view, kDetailLayer, anglesFirst);
  if (!related) {
    // Off the old line of descent: the new subtree starts from its place on the main rings,
    // an angles-only layout there, laid out in the same walk as its targets.
    const Sector onMain = e.Geometry(kMainLayer).Current;
    LayoutRingsFrom(e, onMain.StartAngle, onMain.EndAngle - onMain.StartAngle, base, width,
                    mid - view.DetailSpan / 2, view.DetailSpan, 0, kDetailLayer, view.Sizes,
                    parallel);
  } else {
    // The fan is centred on mid: mid 1 and a span of 3 give -0.5 to 2.5, and the negative start is
    // not normalised. From keeps the snapshot's values.
    LayoutRings(e, base, width, mid - view.DetailSpan / 2, view.DetailSpan, 0, kDetailLayer, false,
                {}, view.Sizes, parallel);
  }

  if (inputs.ModeIndex == kModeAngularDetail) {
    const TPoint shifted = ShiftedCentre(mid, inputs.BoxWidth, inputs.BoxHeight);
    view.CentreTo[0] = view.CentreTo[1] = shifted;
    relayoutMain = true;
  }
  // Runs after onMain was read, so the detail rings grow out of the main rings as they stood
  // before this relayout.
  if (relayoutMain) RelayoutMainLayer(view, root, anglesFirst, parallel);
  return result;
}

TFocusResult FocusParent(TViewState& view, TTreeElement& root, const TViewInputs& inputs,
                         const TParallelFor& parallel) {
  if (view.DetailRoot == nullptr) return {};
  TTreeElement* parent = view.DetailRoot->Parent();
  if (parent != nullptr && parent != &root)
    return FocusElement(view, root, inputs, parent, parallel);
  view.DetailRoot = nullptr;
  view.FocusTarget = nullptr;
  ViewModeRelayout(view, root, inputs, parallel);
  return {};
}

TTreeElement& DeepestScannedFolder(TTreeElement& root, std::string_view path) {
  const std::string target = NormalisedPath(path);
  TTreeElement* node = &root;
  std::string at = NormalisedPath(root.Path());
  for (;;) {
    if (at == target) return *node;
    // The next component of `target` below `at`, if `target` lies below `at` at all.
    const std::string prefix = at == "/" ? at : at + "/";
    if (target.size() <= prefix.size() || target.compare(0, prefix.size(), prefix) != 0)
      return *node;
    // For target "/usr/lib/x" and prefix "/usr/", end is 8 and name is "lib". At the last
    // component end is npos, and substr cuts the oversized count to what is left.
    const std::size_t end = target.find('/', prefix.size());
    const std::string_view name =
        std::string_view(target).substr(prefix.size(), end - prefix.size());
    TTreeElement* next = nullptr;
    const std::span<TTreeElement> children = node->Children();
    // Searched from the back, so among folders of the same name the last one wins; files of that
    // name are passed over.
    for (auto c = children.rbegin(); c != children.rend() && next == nullptr; ++c)
      if (c->IsFolder() && c->Name() == name) next = &*c;
    if (next == nullptr) return *node;
    node = next;
    at = prefix + std::string(name);
  }
}

}  // namespace orrery
