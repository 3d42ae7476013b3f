#include "render/LayerRenderer.h"

#include <cmath>
#include <vector>

namespace orrery {

void TBitmapSegmentPainter::Pie(TFixedPoint centre, TFixed radius, double startAngle,
                                double endAngle, TColor32 color, std::int32_t style) {
  DrawPie(bitmap_, centre, radius, startAngle, endAngle, color, style);
}

void TBitmapSegmentPainter::RingSegment(TFixedPoint centre, TFixed innerRadius, TFixed outerRadius,
                                        double startAngle, double endAngle, TColor32 color,
                                        std::int32_t style) {
  DrawRingSegment(bitmap_, centre, innerRadius, outerRadius, startAngle, endAngle, color, style);
}

TFixed RadiusToFixed(double pixels) {
  if (std::isnan(pixels)) return 0;
  // Clamp before narrowing: a double beyond float's range has no float to round to.
  constexpr double kLimit = 1e9;
  if (pixels > kLimit) pixels = kLimit;
  if (pixels < -kLimit) pixels = -kLimit;
  return FixedFromDouble(static_cast<double>(static_cast<float>(pixels)));
}

Sector InterpolateSector(const Sector& from, const Sector& to, double t, bool anglesFirst) {
  const bool firstHalf = t <= 0.5;
  const double u = firstHalf ? 2 * t : 2 * t - 1;
  const auto move = [u](double f, double g) { return (g - f) * u + f; };
  // Which pair moves in this half; the other stands at From (first half) or To (second).
  const bool radiiMove = firstHalf != anglesFirst;
  const Sector& rest = firstHalf ? from : to;
  Sector s = rest;
  if (radiiMove) {
    s.InnerRadius = move(from.InnerRadius, to.InnerRadius);
    s.OuterRadius = move(from.OuterRadius, to.OuterRadius);
  } else {
    s.StartAngle = move(from.StartAngle, to.StartAngle);
    s.EndAngle = move(from.EndAngle, to.EndAngle);
  }
  return s;
}

namespace {

// What one folder's call keeps while its children are handled.
struct FolderFrame {
  TTreeElement* element;
  std::int32_t depth;  // depth of its children
  std::size_t next = 0;
  bool subtreeDrawn = false;  // the child at `next` has had its subtree drawn
  bool runActive = false;
  double runStart = 0;
  Sector last{};  // frame sector of the child handled last
};

class LayerFrame {
 public:
  LayerFrame(TPoint centre, std::int32_t layer, double t, bool anglesFirst, std::int32_t levelLimit,
             TSegmentPainter& painter)
      : centre_{FixedFromInt(centre.X), FixedFromInt(centre.Y)},
        layer_(layer),
        t_(t),
        anglesFirst_(anglesFirst),
        style_(t == 1.0 ? kFinalStyle : kTransitionStyle),
        levelLimit_(levelLimit),
        painter_(painter) {}

  void Draw(TTreeElement& element, std::int32_t depth) {
    if (levelLimit_ <= depth) return;
    stack_.push_back({&element, depth});
    while (!stack_.empty()) {
      FolderFrame& f = stack_.back();
      const std::span<TTreeElement> children = f.element->Children();
      if (f.next == children.size()) {
        if (f.runActive) Shape(f.last, f.runStart, f.last.EndAngle, kRunColor);
        stack_.pop_back();
        continue;
      }
      TTreeElement& child = children[f.next];
      if (!f.subtreeDrawn) PrefetchAhead(children, f.next);
      // Below a node with no detail geometry under it everything reads zeros and draws
      // nothing: the detail layer need not walk there.
      const bool subtreeMayDraw = layer_ == kMainLayer || child.HasDetailBelow();
      if (child.IsFolder() && subtreeMayDraw && !f.subtreeDrawn && levelLimit_ > f.depth + 1) {
        f.subtreeDrawn = true;
        const std::int32_t below = f.depth + 1;
        if (painter_.TakeSubtree(child, below)) continue;
        stack_.push_back({&child, below});  // f is invalid from here on
        continue;
      }
      f.subtreeDrawn = false;
      ++f.next;
      Segment(f, child);
    }
  }

 private:
  // Waiting for node memory is most of a big walk's time: the nodes are far too many to stay
  // cached, and a folder's children are one array but few, so the hardware does not see the
  // stream early enough. Ask for the nodes a few steps ahead, for the geometry of nearer ones,
  // and for the first children of folders coming up. Only hints: no result depends on them.
  static constexpr std::size_t kNodesAhead = 8;
  static constexpr std::size_t kGeometryAhead = 4;
  static constexpr std::size_t kFirstChildren = 4;

  static void Prefetch(const void* p, std::size_t bytes) {
    const auto* c = static_cast<const char*>(p);
    __builtin_prefetch(c);
    __builtin_prefetch(c + bytes - 1);
  }

  void PrefetchAhead(std::span<TTreeElement> children, std::size_t next) const {
    // Entering a folder: the children up to the stream's distance at once (the first few
    // were asked for while the parent's walk passed this folder).
    if (next == 0)
      for (std::size_t i = kFirstChildren; i < std::min(kNodesAhead, children.size()); ++i)
        __builtin_prefetch(&children[i]);
    if (next + kNodesAhead < children.size()) __builtin_prefetch(&children[next + kNodesAhead]);
    if (next + kGeometryAhead < children.size()) {
      const TTreeElement& soon = children[next + kGeometryAhead];
      if (soon.HasGeometry(layer_)) Prefetch(&soon.Geometry(layer_), sizeof(LayerGeom));
      if (soon.IsFolder() && soon.ChildCount() > 0) {
        const std::span<TTreeElement> below = soon.Children();
        for (std::size_t i = 0; i < std::min(kFirstChildren, below.size()); ++i)
          __builtin_prefetch(&below[i]);
      }
    }
  }

  void Segment(FolderFrame& f, TTreeElement& child) {
    Sector s;
    if (t_ >= 1) {
      s = child.Geometry(layer_).Current;
    } else if (!child.HasGeometry(layer_)) {
      s = Sector{};  // never laid out in this layer: all zeros, nothing to store
    } else {
      LayerGeom& g = child.MutableGeometry(layer_);
      s = InterpolateSector(g.From, g.To, t_, anglesFirst_);
      g.Current = s;
    }
    f.last = s;
    if (s.EndAngle - s.StartAngle <= kThinSpan) {
      if (!f.runActive && s.EndAngle != s.StartAngle) {
        f.runStart = s.StartAngle;
        f.runActive = true;
      }
      return;
    }
    if (f.runActive) {
      Shape(s, f.runStart, s.StartAngle, kRunColor);
      f.runActive = false;
    }
    Shape(s, s.StartAngle, s.EndAngle, child.Color);
  }

  void Shape(const Sector& radii, double a1, double a2, TColor32 color) {
    if (radii.InnerRadius == 0) {
      if (radii.OuterRadius > 0)
        painter_.Pie(centre_, RadiusToFixed(radii.OuterRadius), a1, a2, color, style_);
      return;
    }
    painter_.RingSegment(centre_, RadiusToFixed(radii.InnerRadius),
                         RadiusToFixed(radii.OuterRadius), a1, a2, color, style_);
  }

  const TFixedPoint centre_;
  const std::int32_t layer_;
  const double t_;
  const bool anglesFirst_;
  const std::int32_t style_;
  const std::int32_t levelLimit_;
  TSegmentPainter& painter_;
  std::vector<FolderFrame> stack_;
};

}  // namespace

void DrawLayer(TTreeElement& element, TPoint centre, std::int32_t depth, std::int32_t layer,
               double t, bool anglesFirst, std::int32_t levelLimit, TSegmentPainter& painter) {
  LayerFrame(centre, layer, t, anglesFirst, levelLimit, painter).Draw(element, depth);
}

}  // namespace orrery
