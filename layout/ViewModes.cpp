/*
 * Turns control values and focus state into ring radii, level limits, a detail span and centre
 * targets, then has the tree laid out with them. ApplyViewMode writes these settings into the
 * shared TViewState, and the two relayout functions read them back, so it must run first when a
 * control has changed. The main layer is laid out before the detail layer, because the detail fan
 * is centred on the angle the main layout has just given its root. The small helpers keep the
 * integer arithmetic in range when a control or box size is extreme.
 */
#include "layout/ViewModes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "layout/Clamp.h"
#include "layout/Rings.h"

namespace orrery {

namespace {

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr double kHalfPi = 1.5707963267948966;
// How far the "Angular Detail" centre moves away from the detail fan.
constexpr double kShift = 150.0;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Text that is empty or all blanks leaves begin equal to end, which from_chars reports as an
// error, so it gives 0 like other unreadable text.
std::int32_t TextToInt(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  const char* begin = text.data() + first;
  const char* end = text.data() + last;
  // from_chars takes no '+'; accept one the way a typed number may carry it.
  if (begin != end && *begin == '+') {
    ++begin;
    // from_chars accepts a minus by itself, so without this check "+-5" would read as -5.
    if (begin != end && *begin == '-') return 0;
  }
  std::int32_t result = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, result);
  // The ptr test rejects trailing characters: "12.5" parses as 12 but stops at the point, so the
  // result is 0.
  if (ec != std::errc() || ptr != end) return 0;
  return result;
}

std::int32_t RealToInt(double v) {
  if (!std::isfinite(v)) return 0;
  const double r = std::nearbyint(v);  // default rounding: halves to the even neighbour
  // The range is tested after rounding, so 2147483647.4 still gives 2147483647. It must come
  // before the cast, which is undefined for a value that does not fit.
  if (r < static_cast<double>(kInt32Min) || r > static_cast<double>(kInt32Max)) return 0;
  return static_cast<std::int32_t>(r);
}

// One more than a spin value, kept inside 32 bits.
std::int32_t LevelLimit(std::int32_t spinValue) {
  return spinValue == kInt32Max ? kInt32Max : spinValue + 1;
}

}  // namespace

std::int32_t VarToIntDef(const TLooseValue& value) {
  struct TVisitor {
    std::int32_t operator()(std::monostate) const { return 0; }
    std::int32_t operator()(std::int64_t v) const {
      return v < kInt32Min || v > kInt32Max ? 0 : static_cast<std::int32_t>(v);
    }
    std::int32_t operator()(double v) const { return RealToInt(v); }
    std::int32_t operator()(const std::string& v) const { return TextToInt(v); }
  };
  return std::visit(TVisitor{}, value);
}

TPoint PaintBoxCentre(std::int32_t width, std::int32_t height) {
  return {width / 2, height / 2};
}

std::int32_t HalfSide(std::int32_t width, std::int32_t height) {
  return std::min(width / 2, height / 2);
}

double MidAngle(const TTreeElement& element) {
  const Sector& s = element.Geometry(kMainLayer).Current;
  return (s.StartAngle + s.EndAngle) / 2;
}

TPoint ShiftedCentre(double mid, std::int32_t width, std::int32_t height) {
  if (!std::isfinite(mid)) return PaintBoxCentre(width, height);
  // Screen y grows downward while angles run counter-clockwise, hence minus for x and plus for y.
  // In an 800 by 600 box, mid 0 (a fan to the right) gives (250, 300).
  return {TruncToInt32(width / 2 - kShift * std::cos(mid)),
          TruncToInt32(height / 2 + kShift * std::sin(mid))};
}

std::int32_t RingCount(std::int64_t height, std::int64_t levels) {
  const std::int64_t count = std::min(height, levels);
  // A negative count, as when the detail root lies deeper than the level limit, becomes 1; the
  // upper cap keeps the narrowing cast exact.
  return count < 1 ? 1 : static_cast<std::int32_t>(std::min<std::int64_t>(count, kInt32Max));
}

std::int32_t RingWidth(std::int32_t inner, std::int32_t outer, std::int32_t count) {
  // Widened first, since the difference of two 32-bit values can overflow 32 bits.
  const std::int64_t span = static_cast<std::int64_t>(outer) - inner;
  // Radii 50 to 300 with 4 rings give 62, so the rings end at 298 and the remainder stays empty.
  return static_cast<std::int32_t>(span / std::max(count, 1));
}

void ApplyViewMode(TViewState& view, const TViewInputs& inputs, bool setCentres) {
  for (int layer = 0; layer < 2; ++layer) {
    const auto spin = static_cast<std::int64_t>(inputs.SpinValue[static_cast<std::size_t>(layer)]);
    // A spin value of 3 gives a limit of 4: depths 0 to 3, the root's own ring included.
    view.LayerLevels[static_cast<std::size_t>(layer)] = LevelLimit(VarToIntDef(spin));
  }
  const std::int32_t half = HalfSide(inputs.BoxWidth, inputs.BoxHeight);
  // With a focus target but no detail root, mid is 0, as if the fan pointed to the right.
  const double mid = view.DetailRoot ? MidAngle(*view.DetailRoot) : 0.0;
  if (setCentres) view.CentreFrom = view.Centre;

  // One row of the mode table: radii in pixels of both layers, the detail span in radians and
  // where both centres glide.
  struct TRow {
    // The digit is the layer index: 0 for main, 1 for detail.
    std::int32_t Inner0, Outer0, Inner1, Outer1;
    double Span;
    TPoint Centre;
  };
  const TPoint boxCentre = PaintBoxCentre(inputs.BoxWidth, inputs.BoxHeight);
  TRow row{};
  // Without a detail view the mode index is not consulted, and the main rings take the whole box.
  if (view.DetailRoot == nullptr && view.FocusTarget == nullptr) {
    row = {.Inner0 = 50,
           .Outer0 = half,
           .Inner1 = 0,
           .Outer1 = 0,
           .Span = kTwoPi,
           .Centre = boxCentre};
  } else if (inputs.ModeIndex == kModeAngularDetail) {
    row = {.Inner0 = 20,
           .Outer0 = 100,
           .Inner1 = 120,
           .Outer1 = 300,
           .Span = kHalfPi,
           .Centre = ShiftedCentre(mid, inputs.BoxWidth, inputs.BoxHeight)};
  } else if (inputs.ModeIndex == kModeDetailOutside) {
    row = {.Inner0 = 30,
           .Outer0 = 80,
           .Inner1 = 90,
           .Outer1 = half,
           .Span = kTwoPi,
           .Centre = boxCentre};
  } else if (inputs.ModeIndex == kModeDetailInside) {
    row = {.Inner0 = 150,
           .Outer0 = half,
           .Inner1 = 20,
           .Outer1 = 150,
           .Span = kTwoPi,
           .Centre = boxCentre};
  } else {
    // The level limits, and CentreFrom with setCentres, have already been updated here; radii,
    // span and CentreTo keep their values.
    return;  // no mode selected: nothing to switch to
  }
  view.LayerInner = {row.Inner0, row.Inner1};
  view.LayerOuter = {row.Outer0, row.Outer1};
  view.DetailSpan = row.Span;
  if (setCentres) view.CentreTo = {row.Centre, row.Centre};
}

void FirstMainLayout(TViewState& view, TTreeElement& root) {
  // With these values a node at depth 2 lies between radii 3 and 4, which is where KeepMainLevels
  // will place it before the first relayout.
  view.MainRings = {
      .Valid = true, .BaseRadius = 1, .RingWidth = 1, .KeptLevels = 0, .Sizes = view.Sizes};
  // A tree whose totals were never summed has no Heights yet.
  if (root.Height() == 0)
    LayoutRings(root, 1, 1, 0, kTwoPi, 0, kMainLayer, false, TKeptLevels{0}, view.Sizes);
}

void RelayoutMainLayer(TViewState& view, TTreeElement& root, bool anglesFirst,
                       const TParallelFor& parallel) {
  // Levels drawn for the first time start from where the last layout put them.
  KeepMainLevels(root, view.MainRings, view.LayerLevels[0], parallel);
  // Must follow KeepMainLevels, so that newly kept nodes also have a Current sector to copy into
  // From.
  SnapshotGeometry(root, kMainLayer, parallel);
  const std::int32_t count = RingCount(root.Height(), view.LayerLevels[0]);
  const std::int32_t width = RingWidth(view.LayerInner[0], view.LayerOuter[0], count);
  // KeptLevels rather than the level limit is passed, so nodes kept under an earlier, higher limit
  // are still laid out and do not go stale.
  LayoutRings(root, view.LayerInner[0], width, 0, kTwoPi, 0, kMainLayer, false,
              TKeptLevels{.Levels = view.MainRings.KeptLevels, .HeightsKnown = root.Height() > 0},
              view.Sizes, parallel);
  // Recorded only after the layout: until then MainRings must describe the previous one, from
  // which KeepMainLevels rebuilds missing sectors.
  view.MainRings.Valid = true;
  view.MainRings.Sizes = view.Sizes;
  view.MainRings.BaseRadius = view.LayerInner[0];
  view.MainRings.RingWidth = width;
  StartTransition(view, kMainLayer, anglesFirst);
}

void RelayoutDetailLayer(TViewState& view, TTreeElement& root, const TParallelFor& parallel) {
  // Starts at the tree's root, not the detail root, so nodes left from an earlier detail view
  // elsewhere shrink away too, even when no detail view remains.
  SnapshotGeometry(root, kDetailLayer, parallel);
  TTreeElement* detail = view.DetailRoot;
  if (detail == nullptr) return;
  const std::int32_t count =
      RingCount(detail->Height(), static_cast<std::int64_t>(view.LayerLevels[1]) - detail->Level());
  const std::int32_t width = RingWidth(view.LayerInner[1], view.LayerOuter[1], count);
  const double mid = MidAngle(*detail);
  // Starting half a span before mid centres the fan on it: a quarter-circle span reaches π/4 to
  // either side. Depth restarts at 0, so the detail root takes the innermost ring.
  LayoutRings(*detail, view.LayerInner[1], width, mid - view.DetailSpan / 2, view.DetailSpan, 0,
              kDetailLayer, false, {}, view.Sizes, parallel);
  StartTransition(view, kDetailLayer, false);
}

void ViewModeRelayout(TViewState& view, TTreeElement& root, const TViewInputs& inputs,
                      const TParallelFor& parallel) {
  ApplyViewMode(view, inputs, true);
  RelayoutMainLayer(view, root, false, parallel);
  RelayoutDetailLayer(view, root, parallel);
}

}  // namespace orrery
