#include "chart/LayerRenderer.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "chart/LayerWalk.h"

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

// What one folder's call keeps while its children are handled.
struct TFolderFrame {
  TTreeElement* element;
  std::int32_t depth;  // depth of its children
  std::size_t next = 0;
  bool entered = false;  // the child at `next` has had its subtree drawn
  bool runActive = false;
  double runStart = 0;
  bool lastRecorded = false;  // the child handled last has a record in the layer
  Sector last{};              // frame sector of the child handled last
};

// A folder whose children end short of its own end by more than this (radians) shows the rest
// as a grey remainder on its children's ring: its own blocks, where the rings share by disk
// usage. Children that add up to their folder end there but for rounding, far below it.
constexpr double kRemainderSpan = 1e-9;

class TLayerDrawing {
 public:
  TLayerDrawing(TPoint centre, std::int32_t layer, double t, bool anglesFirst,
                std::int32_t levelLimit, TSegmentPainter& painter, const TSegmentTint* tint,
                bool remainders)
      : centre_{FixedFromInt(centre.X), FixedFromInt(centre.Y)},
        layer_(layer),
        t_(t),
        anglesFirst_(anglesFirst),
        style_(t == 1.0 ? kFinalStyle : kTransitionStyle),
        levelLimit_(levelLimit),
        painter_(painter),
        tint_(tint),
        remainders_(remainders) {}

  void Draw(TTreeElement& element, std::int32_t depth) {
    if (levelLimit_ <= depth) return;
    stack_.push_back({&element, depth});
    struct TVisit {
      TLayerDrawing& frame;
      bool Skip(TFolderFrame&, std::span<TTreeElement>) const { return false; }
      void Ahead(std::span<TTreeElement> children, std::size_t next) const {
        frame.PrefetchAhead(children, next);
      }
      TFolderFrame Enter(TTreeElement& child, std::int32_t depth) const { return {&child, depth}; }
      bool Segment(TFolderFrame& f, TTreeElement& child, bool entered) const {
        frame.Segment(f, child.FrameGeometry(frame.layer_), &child, entered);
        return true;
      }
      void Close(const TFolderFrame& f) const { frame.Close(f); }
    };
    WalkLayer(stack_, layer_, levelLimit_, TVisit{*this});
  }

  void Follow(const TLayerPlan& plan, std::size_t subtree,
              const std::function<void(std::size_t)>& onSubtree) {
    const std::vector<TPlanEntry>& entries = plan.Entries;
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
    const auto segment = [&](TPlanEntry entry) {
      const TTreeElement* node = entry.Wide() ? plan.WideNodes[wide++] : nullptr;
      Segment(stack_.back(), plan.Record(entry), node, entry.Leaves());
    };
    // The frame of the walk's element; a subtree's own comes with its first entry, and this
    // one then gets nothing.
    stack_.push_back({nullptr, 0});
    for (; i < end; ++i) {
      PrefetchPlanned(plan, i, end);
      if (nextSplit < plan.Subtrees.size() && plan.Subtrees[nextSplit].First == i) {
        onSubtree(nextSplit);
        // On at the folder's own segment; its frame was never opened here. Its last child,
        // drawn elsewhere, still tells where a remainder begins (From and To are only read
        // there; Current only at rest, when no frame writes it).
        const TLayerPlan::TSubtree& range = plan.Subtrees[nextSplit++];
        if (range.End > range.First) {
          if (const TFrameRecord last = plan.Record(entries[range.End - 1])) {
            closed_ = true;
            closedLast_ = FrameSector(last.Read());
          }
        }
        i = range.End;
        wide = range.EndWide;
        segment(entries[i]);
        continue;
      }
      const TPlanEntry entry = entries[i];
      if (entry.Enters()) {
        stack_.push_back({nullptr, 0});
        continue;
      }
      if (entry.Leaves()) {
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
      if (const TFrameRecord g = plan.Record(plan.Entries[i + kPlannedAhead]))
        Prefetch(g.Address(), sizeof(LayerGeom));
    }
  }

  // The end of a folder's children: a grey run still open is drawn.
  void Close(const TFolderFrame& f) {
    if (f.runActive) Shape(f.last, f.runStart, f.last.EndAngle, RunColor());
    closed_ = f.lastRecorded;
    closedLast_ = f.last;
  }

  Sector FrameSector(const LayerGeom& g) const {
    return t_ >= 1 ? g.Current : InterpolateSector(g.From, g.To, t_, anglesFirst_);
  }

  // One child's segment: `g` its record in the layer (empty: all zeros, nothing to store),
  // `node` the child, whose colour a wide segment is drawn in; a plan leaves it null where the
  // segment is thin in every frame. `entered`: the walk drew the child's subtree.
  void Segment(TFolderFrame& f, TFrameRecord g, const TTreeElement* node, bool entered) {
    Sector s;
    if (!g) {
      s = Sector{};
    } else if (t_ >= 1) {
      s = g.Read().Current;
    } else {
      s = InterpolateSector(g.Read().From, g.Read().To, t_, anglesFirst_);
      g.Current() = s;
    }
    // Right after its children: the folder's own blocks beyond them, if any. Nodes without
    // a record (the detail root's ancestors) have no sweep to compare with.
    if (std::exchange(closed_, false) && remainders_ && g &&
        s.EndAngle - closedLast_.EndAngle > kRemainderSpan)
      Shape(closedLast_, closedLast_.EndAngle, s.EndAngle, RunColor());
    f.last = s;
    f.lastRecorded = static_cast<bool>(g);
    if (s.EndAngle - s.StartAngle <= kThinSpan) {
      if (!f.runActive && s.EndAngle != s.StartAngle) {
        f.runStart = s.StartAngle;
        f.runActive = true;
      }
      return;
    }
    if (f.runActive) {
      Shape(s, f.runStart, s.StartAngle, RunColor());
      f.runActive = false;
    }
    // A plan names the node of every segment it found wide enough; were one missing, the
    // segment could only be drawn as the run it was planned as.
    if (node == nullptr) {
      Shape(s, s.StartAngle, s.EndAngle, RunColor());
      return;
    }
    Shape(s, s.StartAngle, s.EndAngle, tint_ != nullptr ? tint_->ColorOf(*node) : node->Color);
    if (tint_ != nullptr && !entered && node->ChildCount() > 0 && tint_->Marked(*node)) {
      Sector band = s;
      band.InnerRadius = std::max(
          s.InnerRadius,
          s.OuterRadius - std::max(kMarkPixels, kMarkShare * (s.OuterRadius - s.InnerRadius)));
      Shape(band, s.StartAngle, s.EndAngle, kMarkColor);
    }
  }

  TColor32 RunColor() const { return tint_ != nullptr ? tint_->RunColor() : kRunColor; }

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
  const TSegmentTint* tint_;
  const bool remainders_;
  std::vector<TFolderFrame> stack_;
  // The folder whose children were handled last: whether it had any, and the last one's
  // sector, until the folder's own segment.
  bool closed_ = false;
  Sector closedLast_{};
};

}  // namespace

void DrawLayer(TTreeElement& element, TPoint centre, std::int32_t depth, std::int32_t layer,
               double t, bool anglesFirst, std::int32_t levelLimit, TSegmentPainter& painter,
               const TSegmentTint* tint, bool remainders) {
  TLayerDrawing(centre, layer, t, anglesFirst, levelLimit, painter, tint, remainders)
      .Draw(element, depth);
}

bool DrawPlannedLayer(const TLayerPlan& plan, std::size_t subtree, TPoint centre,
                      std::int32_t layer, double t, bool anglesFirst, TSegmentPainter& painter,
                      const std::function<void(std::size_t)>& onSubtree, const TSegmentTint* tint,
                      bool remainders) {
  if (!plan.Current()) return false;
  // The level limit only steers the walk, which the plan already holds.
  TLayerDrawing(centre, layer, t, anglesFirst, 0, painter, tint, remainders)
      .Follow(plan, subtree, onSubtree);
  return true;
}

}  // namespace orrery
