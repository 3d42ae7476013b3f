#include "render/LayerRenderer.h"

#include <algorithm>
#include <cmath>
#include <functional>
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

namespace {

// Whether the walk enters `child` (at depth `depth`) to draw its subtree. Below a node with
// no detail geometry under it everything reads zeros and draws nothing: the detail layer
// need not walk there.
bool Enters(const TTreeElement& child, std::int32_t depth, std::int32_t layer,
            std::int32_t levelLimit) {
  return child.IsFolder() && (layer == kMainLayer || child.HasDetailBelow()) &&
         levelLimit > depth + 1;
}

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
        Close(f);
        stack_.pop_back();
        continue;
      }
      TTreeElement& child = children[f.next];
      if (!f.subtreeDrawn) PrefetchAhead(children, f.next);
      if (!f.subtreeDrawn && Enters(child, f.depth, layer_, levelLimit_)) {
        f.subtreeDrawn = true;
        stack_.push_back({&child, f.depth + 1});  // f is invalid from here on
        continue;
      }
      f.subtreeDrawn = false;
      ++f.next;
      Segment(f, child.FrameGeometry(layer_), &child);
    }
  }

  void Follow(const TLayerPlan& plan, std::size_t subtree,
              const std::function<void(std::size_t)>& onSubtree) {
    const std::vector<std::uint32_t>& entries = plan.Entries;
    std::size_t i = 0, end = entries.size(), wide = 0;
    std::size_t nextSplit = onSubtree ? 0 : plan.Subtrees.size();
    if (subtree != kWholePlan) {
      const TLayerPlan::TSubtree& range = plan.Subtrees[subtree];
      i = range.First;
      end = range.End;
      wide = range.FirstWide;
      nextSplit = plan.Subtrees.size();
    }
    // The next wide segment's node, once per wide entry.
    const auto segment = [&](std::uint32_t entry) {
      const TTreeElement* node =
          (entry & TLayerPlan::kWide) != 0 ? plan.WideNodes[wide++] : nullptr;
      Segment(stack_.back(), plan.Record(entry), node);
    };
    // The frame of the walk's element; a subtree's own comes with its first entry, and this
    // one then gets nothing.
    stack_.push_back({nullptr, 0});
    for (; i < end; ++i) {
      PrefetchPlanned(plan, i, end);
      if (nextSplit < plan.Subtrees.size() && plan.Subtrees[nextSplit].First == i) {
        onSubtree(nextSplit);
        // On at the folder's own segment; its frame was never opened here.
        const TLayerPlan::TSubtree& range = plan.Subtrees[nextSplit++];
        i = range.End;
        wide = range.EndWide;
        segment(entries[i]);
        continue;
      }
      const std::uint32_t entry = entries[i];
      if ((entry & TLayerPlan::kEnters) != 0) {
        stack_.push_back({nullptr, 0});
        continue;
      }
      if ((entry & TLayerPlan::kLeaves) != 0) {
        Close(stack_.back());
        stack_.pop_back();
      }
      segment(entry);
    }
    for (; !stack_.empty(); stack_.pop_back()) Close(stack_.back());
  }

 private:
  // Waiting for node memory is most of a big walk's time: the nodes are far too many to stay
  // cached, and a folder's children are one array but few, so the hardware does not see the
  // stream early enough. Ask for the nodes a few steps ahead, for the geometry of nearer ones,
  // and for the first children of folders coming up. Only hints: no result depends on them.
  static constexpr std::size_t kNodesAhead = 8;
  static constexpr std::size_t kGeometryAhead = 4;

  // Every cache line of [p, p + bytes): a 96-byte record off a line boundary spans three.
  static void Prefetch(const void* p, std::size_t bytes) {
    const auto* c = static_cast<const char*>(p);
    for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(c + at);
    __builtin_prefetch(c + bytes - 1);
  }

  void PrefetchAhead(std::span<TTreeElement> children, std::size_t next) const {
    if (next + kNodesAhead < children.size())
      Prefetch(&children[next + kNodesAhead], sizeof(TTreeElement));
    if (next + kGeometryAhead < children.size()) {
      const TTreeElement& soon = children[next + kGeometryAhead];
      if (soon.HasGeometry(layer_)) Prefetch(&soon.Geometry(layer_), sizeof(LayerGeom));
      if (soon.IsFolder() && soon.ChildCount() > 0) {
        const std::span<TTreeElement> below = soon.Children();
        Prefetch(&below[0], sizeof(TTreeElement));
        if (below.size() > 1) Prefetch(&below[1], sizeof(TTreeElement));
      }
    }
  }

  // A plan's records are known ahead: far enough for memory to deliver them in time.
  static constexpr std::size_t kPlannedAhead = 16;

  void PrefetchPlanned(const TLayerPlan& plan, std::size_t i, std::size_t end) const {
    if (i + kPlannedAhead < end) {
      if (const LayerGeom* g = plan.Record(plan.Entries[i + kPlannedAhead]))
        Prefetch(g, sizeof(LayerGeom));
    }
  }

  // The end of a folder's children: a grey run still open is drawn.
  void Close(const FolderFrame& f) {
    if (f.runActive) Shape(f.last, f.runStart, f.last.EndAngle, kRunColor);
  }

  // One child's segment: `g` its record in the layer (null: all zeros, nothing to store),
  // `node` the child, whose colour a wide segment is drawn in; a plan leaves it null where the
  // segment is thin in every frame.
  void Segment(FolderFrame& f, LayerGeom* g, const TTreeElement* node) {
    Sector s;
    if (g == nullptr) {
      s = Sector{};
    } else if (t_ >= 1) {
      s = g->Current;
    } else {
      s = InterpolateSector(g->From, g->To, t_, anglesFirst_);
      g->Current = s;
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
    Shape(s, s.StartAngle, s.EndAngle, node->Color);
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

namespace {

// Whether a segment may be wider than a thin run in some frame while the plan stands, that is
// while the record's From and To stay as they are and only frames write Current. A frame's
// sweep lies between the sweeps of From and To, up to a few units in the last place of the
// angles; Current holds the last frame's, or what the plan found. The margin dwarfs that
// rounding; anything not finite counts as wide.
bool MayBeWide(const LayerGeom& g) {
  constexpr double kMargin = 1e-9;
  const auto thin = [](const Sector& s) {
    return s.EndAngle - s.StartAngle <= kThinSpan - kMargin;
  };
  return !(thin(g.From) && thin(g.To) && thin(g.Current));
}

}  // namespace

bool PlanLayer(TTreeElement& element, std::int32_t depth, std::int32_t layer,
               std::int32_t levelLimit, const std::function<bool(const TTreeElement&)>& split,
               TLayerPlan& plan) {
  plan.Entries.clear();
  plan.Subtrees.clear();
  plan.WideNodes.clear();
  plan.Base = 0;
  if (levelLimit <= depth) return true;
  // Room for every node below and one entry more per folder entered, set aside at once: the
  // pages are only taken as entries fill them, and the plan never passes through copies of
  // itself at twice its size on the way.
  constexpr std::int64_t kMostReserved = std::int64_t{1} << 26;
  plan.Entries.reserve(
      static_cast<std::size_t>(std::min(2 * std::int64_t{element.Count} + 1, kMostReserved)));
  // A record as an entry's upper bits, or false when it does not fit them.
  constexpr std::int64_t kSteps = std::int64_t{1} << (32 - TLayerPlan::kFlagBits);
  const auto recordBits = [&](LayerGeom* g, std::uint32_t& bits) {
    // Addresses as integers: records of different slabs are no one array.
    const auto at = reinterpret_cast<std::uintptr_t>(g);
    if (plan.Base == 0) plan.Base = at;
    const auto distance = static_cast<std::int64_t>(at - plan.Base);
    if (distance % 16 != 0) return false;
    const std::int64_t steps = distance / 16 + TLayerPlan::kBias;
    if (steps <= 0 || steps >= kSteps) return false;
    bits = static_cast<std::uint32_t>(steps) << TLayerPlan::kFlagBits;
    return true;
  };
  // LayerFrame::Draw's walk, writing down what it visits instead of drawing.
  struct Frame {
    TTreeElement* element;
    std::int32_t depth;  // of its children
    std::size_t next = 0;
    bool entered = false;   // the child at `next` has had its subtree written down
    bool splitTop = false;  // this folder's subtree is one of plan.Subtrees
  };
  std::vector<Frame> stack{{&element, depth}};
  bool inSplit = false;
  while (!stack.empty()) {
    Frame& f = stack.back();
    const std::span<TTreeElement> children = f.element->Children();
    if (f.next == children.size()) {
      if (f.splitTop) {
        plan.Subtrees.back().End = plan.Entries.size();
        plan.Subtrees.back().EndWide = plan.WideNodes.size();
        inSplit = false;
      }
      stack.pop_back();
      continue;
    }
    TTreeElement& child = children[f.next];
    if (!f.entered && Enters(child, f.depth, layer, levelLimit)) {
      f.entered = true;
      const bool top = !inSplit && split && split(child);
      if (top) {
        plan.Subtrees.push_back({plan.Entries.size(), 0, plan.WideNodes.size(), 0});
        inSplit = true;
      }
      plan.Entries.push_back(TLayerPlan::kEnters);
      stack.push_back({&child, f.depth + 1, 0, false, top});  // f is invalid from here on
      continue;
    }
    std::uint32_t entry = f.entered ? TLayerPlan::kLeaves : 0;
    f.entered = false;
    ++f.next;
    if (LayerGeom* g = child.FrameGeometry(layer)) {
      std::uint32_t bits = 0;
      if (!recordBits(g, bits)) return false;
      entry |= bits;
      if (MayBeWide(*g)) {
        entry |= TLayerPlan::kWide;
        plan.WideNodes.push_back(&child);
      }
    }
    plan.Entries.push_back(entry);
  }
  return true;
}

void DrawPlannedLayer(const TLayerPlan& plan, std::size_t subtree, TPoint centre,
                      std::int32_t layer, double t, bool anglesFirst, TSegmentPainter& painter,
                      const std::function<void(std::size_t)>& onSubtree) {
  // The level limit only steers the walk, which the plan already holds.
  LayerFrame(centre, layer, t, anglesFirst, 0, painter).Follow(plan, subtree, onSubtree);
}

}  // namespace orrery
