#include "chart/Colors.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <span>
#include <vector>

#include "chart/Animation.h"

namespace orrery {

namespace {

constexpr TColor32 kOpaque = 0xFF000000u;
constexpr TColor32 kFolderGrey = 0xFFBFBFBFu;
constexpr TColor32 kFileOlive = 0xFF7F7F00u;
constexpr double kDaysPerYear = 365.0;

// NaN and anything outside 0..1 land on the nearest end, so the byte conversion below is
// always defined.
float Clamp01(float v) {
  if (!(v > 0)) return 0;
  return v < 1 ? v : 1.0f;
}

std::uint32_t ToByte(float v) {
  // nearbyint in the default rounding mode sends halves to the even neighbour.
  return static_cast<std::uint32_t>(std::nearbyint(Clamp01(v) * 255.0f));
}

float HueToChannel(float m1, float m2, float h) {
  if (h < 0) h += 1;
  if (h > 1) h -= 1;
  if (h * 6 < 1) return m1 + (m2 - m1) * h * 6;
  if (h * 2 < 1) return m2;
  if (h * 3 < 2) return m1 + (m2 - m1) * (2.0f / 3.0f - h) * 6;
  return m1;
}

}  // namespace

TColor32 HslToRgb(THsl hsl) {
  float h = std::isfinite(hsl.H) ? hsl.H : 0.0f;
  h -= std::floor(h);
  const float s = Clamp01(hsl.S);
  const float l = Clamp01(hsl.L);
  const float m2 = l <= 0.5f ? l * (s + 1) : l + s - l * s;
  const float m1 = l * 2 - m2;
  const std::uint32_t r = ToByte(HueToChannel(m1, m2, h + 1.0f / 3.0f));
  const std::uint32_t g = ToByte(HueToChannel(m1, m2, h));
  const std::uint32_t b = ToByte(HueToChannel(m1, m2, h - 1.0f / 3.0f));
  return kOpaque | (r << 16) | (g << 8) | b;
}

THsl RgbToHsl(TColor32 color) {
  const float r = static_cast<float>((color >> 16) & 0xFFu) / 255.0f;
  const float g = static_cast<float>((color >> 8) & 0xFFu) / 255.0f;
  const float b = static_cast<float>(color & 0xFFu) / 255.0f;
  const float max = std::max({r, g, b});
  const float min = std::min({r, g, b});
  THsl hsl;
  hsl.L = (max + min) / 2;
  if (max == min) return hsl;
  const float d = max - min;
  hsl.S = hsl.L < 0.5f ? d / (max + min) : d / (2 - max - min);
  if (r == max) {
    hsl.H = (g - b) / d;
  } else if (g == max) {
    hsl.H = 2 + (b - r) / d;
  } else {
    hsl.H = 4 + (r - g) / d;
  }
  hsl.H /= 6;
  if (hsl.H < 0) hsl.H += 1;
  return hsl;
}

TColor32 DarkenForEvenPosition(TColor32 color) {
  THsl hsl = RgbToHsl(color);
  hsl.L = hsl.L * 2 / 3;
  return HslToRgb(hsl);
}

const std::array<TFiletypeRow, 5>& FiletypeRows() {
  static const std::array<TFiletypeRow, 5> rows{{
      {"Image", 0xFF0000FFu, 0xFF0000FFu, {".jpg", ".tif", ".bmp", ".psd", ".gif"}},
      {"Movie", 0xFF7F007Fu, 0xFF800080u, {".avi", ".mov", ".divx", ".xvid", ".mpg"}},
      {"Data", 0xFF7F0000u, 0xFF800000u, {".dat", ".img"}},
      {"EXE", 0xFFFF0000u, 0xFFFF0000u, {".exe", ".com", ".cmd"}},
      {"Source", 0xFFFFFF00u, 0xFFFFFF00u, {".pas", ".dfm", ".c", ".h"}},
  }};
  return rows;
}

TColor32 FiletypeColor(std::string_view name, bool isFolder) {
  const TColor32 plain = isFolder ? kFolderGrey : kFileOlive;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return plain;
  const std::string_view extension = name.substr(dot);
  // No listed extension is longer than 5 bytes; longer ones cannot match.
  constexpr std::size_t kLongest = 5;
  if (extension.size() > kLongest) return plain;
  char lower[kLongest];
  for (std::size_t i = 0; i < extension.size(); ++i) {
    const char c = extension[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view key(lower, extension.size());
  for (const TFiletypeRow& row : FiletypeRows()) {
    for (std::string_view listed : row.Extensions) {
      if (!listed.empty() && listed == key) return row.Color;
    }
  }
  return plain;
}

TColor32 AgeColor(double date, double now, bool evenPosition) {
  double years = (now - date) / kDaysPerYear;
  if (years > 1) years = 1;
  // Far-future dates would not fit a float; past -FLT_MAX the hue carries no meaning anyway.
  if (years < -static_cast<double>(FLT_MAX)) years = -static_cast<double>(FLT_MAX);
  const float a = static_cast<float>(years);  // NaN stays NaN and reads as hue 0
  THsl hsl;
  hsl.H = (1 - a + 2) / 3;
  hsl.S = 1;
  hsl.L = 0.5f;
  if (evenPosition) hsl.L = 2 * hsl.L / 3;
  return HslToRgb(hsl);
}

namespace {

// Visits every element below `element`, each child after its own subtree, children in list
// order: exactly the order of the recursive "recolour the child's subtree, then the child".
// `colour(child, position)` gets the child's 1-based position among its siblings.
// An explicit stack instead of recursion, since a tree may be deeper than the call stack.
template <typename Colour>
void WalkSubtreesFirst(TTreeElement& element, Colour colour) {
  struct TFrame {
    TTreeElement* folder;
    std::size_t next;  // index of the child being worked on
    bool descended;    // that child's subtree is done
  };
  std::vector<TFrame> stack;
  stack.push_back({&element, 0, false});
  while (!stack.empty()) {
    TFrame& top = stack.back();
    const std::span<TTreeElement> children = top.folder->Children();
    if (top.next == children.size()) {
      stack.pop_back();
      continue;
    }
    TTreeElement& child = children[top.next];
    if (child.IsFolder() && !top.descended && child.ChildCount() != 0) {
      top.descended = true;
      stack.push_back({&child, 0, false});  // `top` is not used past this point
      continue;
    }
    colour(child, top.next + 1);
    ++top.next;
    top.descended = false;
  }
}

// kColorFiletype and kColorAge: `position` counts from 1 in each folder.
TColor32 SchemeColorAt(const TTreeElement& e, std::int32_t colorMode, double now,
                       std::size_t position) {
  if (colorMode == kColorAge) return AgeColor(e.Date, now, position % 2 == 0);
  const TColor32 colour = FiletypeColor(e.Name(), e.IsFolder());
  return position % 2 == 0 ? DarkenForEvenPosition(colour) : colour;
}

}  // namespace

void AssignColors(TTreeElement& element, std::int32_t colorMode, double now, TRandom& random) {
  switch (colorMode) {
    case kColorRandom:
      WalkSubtreesFirst(element, [&random](TTreeElement& child, std::size_t) {
        child.Color = RandomColor(random);
      });
      break;
    case kColorFiletype:
    case kColorAge:
      WalkSubtreesFirst(element, [colorMode, now](TTreeElement& child, std::size_t position) {
        child.Color = SchemeColorAt(child, colorMode, now, position);
      });
      break;
    default:
      break;
  }
}

TColor32 SchemeColor(const TTreeElement& element, std::int32_t colorMode, double now) {
  const TTreeElement* parent = element.Parent();
  const auto position =
      parent != nullptr ? static_cast<std::size_t>(&element - parent->Children().data()) + 1 : 1;
  return SchemeColorAt(element, colorMode, now, position);
}

TColor32 ChangeColor(TChangeStatus status, std::int64_t oldSize, std::int64_t newSize,
                     bool evenPosition) {
  THsl hsl{0, 0, 0.5f};
  switch (status) {
    case TChangeStatus::Grown: {
      // Relative growth on a log scale: x2 a third of the way, x10 and beyond full strength.
      const double ratio =
          oldSize > 0 ? static_cast<double>(newSize) / static_cast<double>(oldSize) : 10.0;
      const float strength = Clamp01(static_cast<float>(std::log(ratio) / std::log(10.0)));
      hsl = {0.1f * (1 - strength), 0.45f + 0.55f * strength, 0.6f - 0.1f * strength};
      break;
    }
    case TChangeStatus::Shrunk: {
      const double lost =
          oldSize > 0 ? static_cast<double>(oldSize - newSize) / static_cast<double>(oldSize) : 1.0;
      const float strength = Clamp01(static_cast<float>(lost));
      hsl = {0.6f, 0.35f + 0.65f * strength, 0.65f - 0.15f * strength};
      break;
    }
    case TChangeStatus::New:
      hsl = {0.36f, 1.0f, 0.55f};
      break;
    case TChangeStatus::Same:
      hsl = {0, 0, 0.5f};
      break;
    case TChangeStatus::Gone:
      hsl = {0, 0, 0.25f};
      break;
  }
  if (evenPosition) hsl.L = 2 * hsl.L / 3;
  return HslToRgb(hsl);
}

const std::array<TChangeLegendRow, 5>& ChangeLegendRows() {
  static const std::array<TChangeLegendRow, 5> rows = {{
      {"grown a little", ChangeColor(TChangeStatus::Grown, 100, 120, false)},
      {"grown x10", ChangeColor(TChangeStatus::Grown, 100, 1000, false)},
      {"shrunk", ChangeColor(TChangeStatus::Shrunk, 100, 20, false)},
      {"new", ChangeColor(TChangeStatus::New, 0, 1, false)},
      {"unchanged", ChangeColor(TChangeStatus::Same, 1, 1, false)},
  }};
  return rows;
}

void AssignChangeColors(TTreeElement& element, const TComparison& comparison) {
  WalkSubtreesFirst(element, [&comparison](TTreeElement& child, std::size_t position) {
    const TChange change = comparison.Of(child);
    child.Color = ChangeColor(change.Status, change.OldSize, change.NewSize, position % 2 == 0);
  });
}

TChangeColorPass::TChangeColorPass(TTreeElement& element, const TComparison& comparison)
    : comparison_(comparison) {
  if (element.ChildCount() > 0) stack_.push_back({&element, 0});
}

bool TChangeColorPass::Step(std::size_t nodes) {
  std::size_t done = 0;
  while (!stack_.empty() && done < nodes) {
    const TAt at = stack_.back();
    stack_.pop_back();
    const std::span<TTreeElement> children = at.Folder->Children();
    const std::size_t end =
        std::min(children.size(), at.Next + std::max<std::size_t>(nodes - done, 1));
    if (end < children.size()) stack_.push_back({at.Folder, end});
    for (std::size_t i = at.Next; i < end; ++i) {
      TTreeElement& child = children[i];
      const TChange change = comparison_.Of(child);
      child.Color = ChangeColor(change.Status, change.OldSize, change.NewSize, (i + 1) % 2 == 0);
      if (child.ChildCount() > 0) stack_.push_back({&child, 0});
    }
    done += end - at.Next;
  }
  return stack_.empty();
}

bool ChooseColorScheme(TViewState& view, TTreeElement& root, std::int32_t itemIndex, double now,
                       TRandom& random) {
  view.ColorMode = itemIndex;
  // A layer at rest draws its final frame once more at the next tick. A running transition
  // reads the colours afresh in each frame, so it plays on to its end in the new ones; ending
  // it here would freeze it half-morphed.
  view.RedrawFinalFramesOnce();
  AssignColors(root, view.ColorMode, now, random);
  return itemIndex == kColorFiletype;
}

}  // namespace orrery
