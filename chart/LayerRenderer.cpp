#include "chart/LayerRenderer.h"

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

// The layer walk, written once for drawing and for planning: the children of the stack's one
// frame (the walk's element) and everything below them within the level limit, each folder's
// subtree before the folder's own segment, children in order. Iterative: any depth is safe.
// `Frame` holds at least element, depth (of its children), next and entered; `visit` has
//  - Skip(frame, children) -> bool: the walk is about to look at children[frame.next]; true
//    when the visitor took some children on from there itself and moved frame.next past them;
//  - Ahead(children, next): the walk is about to look at children[next] (a hint);
//  - Enter(child, depth) -> Frame: the walk descends into `child`, whose children are at depth;
//  - Segment(frame, child, entered) -> bool: `child`'s own segment, after its subtree when
//    entered; false ends the walk there;
//  - Close(frame): the frame's folder has no children left.
template <typename Frame, typename Visitor>
void WalkLayer(std::vector<Frame>& stack, std::int32_t layer, std::int32_t levelLimit,
               Visitor&& visit) {
  while (!stack.empty()) {
    Frame& f = stack.back();
    const std::span<TTreeElement> children = f.element->Children();
    if (f.next == children.size()) {
      visit.Close(f);
      stack.pop_back();
      continue;
    }
    if (!f.entered && visit.Skip(f, children)) continue;
    TTreeElement& child = children[f.next];
    if (!f.entered) visit.Ahead(children, f.next);
    if (!f.entered && Enters(child, f.depth, layer, levelLimit)) {
      f.entered = true;
      const std::int32_t depth = f.depth + 1;
      stack.push_back(visit.Enter(child, depth));  // f is invalid from here on
      continue;
    }
    const bool entered = f.entered;
    f.entered = false;
    ++f.next;
    if (!visit.Segment(f, child, entered)) return;
  }
}

// What one folder's call keeps while its children are handled.
struct FolderFrame {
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

class LayerFrame {
 public:
  LayerFrame(TPoint centre, std::int32_t layer, double t, bool anglesFirst, std::int32_t levelLimit,
             TSegmentPainter& painter, const TSegmentTint* tint, bool remainders)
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
    struct Visit {
      LayerFrame& frame;
      bool Skip(FolderFrame&, std::span<TTreeElement>) const { return false; }
      void Ahead(std::span<TTreeElement> children, std::size_t next) const {
        frame.PrefetchAhead(children, next);
      }
      FolderFrame Enter(TTreeElement& child, std::int32_t depth) const { return {&child, depth}; }
      bool Segment(FolderFrame& f, TTreeElement& child, bool entered) const {
        frame.Segment(f, child.FrameGeometry(frame.layer_), &child, entered);
        return true;
      }
      void Close(const FolderFrame& f) const { frame.Close(f); }
    };
    WalkLayer(stack_, layer_, levelLimit_, Visit{*this});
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
      Segment(stack_.back(), plan.Record(entry), node, (entry & TLayerPlan::kLeaves) != 0);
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
      if (const TFrameRecord g = plan.Record(plan.Entries[i + kPlannedAhead]))
        Prefetch(g.Address(), sizeof(LayerGeom));
    }
  }

  // The end of a folder's children: a grey run still open is drawn.
  void Close(const FolderFrame& f) {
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
  void Segment(FolderFrame& f, TFrameRecord g, const TTreeElement* node, bool entered) {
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
  std::vector<FolderFrame> stack_;
  // The folder whose children were handled last: whether it had any, and the last one's
  // sector, until the folder's own segment.
  bool closed_ = false;
  Sector closedLast_{};
};

}  // namespace

void DrawLayer(TTreeElement& element, TPoint centre, std::int32_t depth, std::int32_t layer,
               double t, bool anglesFirst, std::int32_t levelLimit, TSegmentPainter& painter,
               const TSegmentTint* tint, bool remainders) {
  LayerFrame(centre, layer, t, anglesFirst, levelLimit, painter, tint, remainders)
      .Draw(element, depth);
}

namespace {

// Whether a segment may be wider than a thin run in some frame while the plan stands, that is
// while the record's From and To stay as they are and only frames write Current. A frame's
// sweep lies between the sweeps of From and To, up to a few units in the last place of the
// angles; Current holds the last frame's, or what the plan found. The margin dwarfs that
// rounding; anything not finite counts as wide.
// Plans of fewer entries than this are written down on one thread.
constexpr std::int64_t kParallelPlanEntries = std::int64_t{1} << 16;

// A folder of at least this many children, which hold at most kParallelPlanEntries entries
// below them all told, has its children written down in runs of as many, each run by a task:
// no split subtree ever holds a folder's children, so a folder of millions of files would be
// written down by the walk around the tasks alone. A run's entries depend on nothing before
// it but the record the plan measures from, which the walk has found before the first run.
constexpr std::size_t kPlanRunChildren = 4096;

bool ChildrenInRuns(const TTreeElement& folder) {
  return folder.ChildCount() >= kPlanRunChildren &&
         folder.Count() - static_cast<std::int64_t>(folder.ChildCount()) <= kParallelPlanEntries;
}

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
               std::int64_t splitKey, TLayerPlan& plan, const TParallelFor& parallel) {
  plan.Key.reset();
  plan.Recorded = false;
  plan.Entries.clear();
  plan.Subtrees.clear();
  plan.WideNodes.clear();
  plan.Base = 0;
  // Walking writes no geometry: the epoch read now is the one the plan stays good for.
  const TLayerPlan::TKey key{&element, depth, layer, levelLimit, splitKey, GeometryEpoch()};
  const auto finish = [&](bool recorded) {
    if (!recorded) {
      plan.Entries.clear();
      plan.Subtrees.clear();
      plan.WideNodes.clear();
    }
    plan.Recorded = recorded;
    plan.Key = key;
    return recorded;
  };
  if (levelLimit <= depth) return finish(true);
  // Split subtrees are written down by tasks of their own (once the walk around them found a
  // record to measure theirs from) and put in their places afterwards.
  const bool tasks = parallel && split && element.Count() >= kParallelPlanEntries;
  // Room for every node below and one entry more per folder entered, set aside at once: the
  // pages are only taken as entries fill them, and the plan never passes through copies of
  // itself at twice its size on the way.
  constexpr std::int64_t kMostReserved = std::int64_t{1} << 26;
  if (!tasks) {
    plan.Entries.reserve(
        static_cast<std::size_t>(std::min(2 * std::int64_t{element.Count()} + 1, kMostReserved)));
  }
  // A record as an entry's upper bits, or false when it does not fit them.
  constexpr std::int64_t kSteps = std::int64_t{1} << (32 - TLayerPlan::kFlagBits);
  const auto recordBits = [&plan](const LayerGeom* g, std::uint32_t& bits) {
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
  // The layer walk, writing down what it visits instead of drawing.
  struct Frame {
    TTreeElement* element;
    std::int32_t depth;  // of its children
    std::size_t next = 0;
    bool entered = false;   // the child at `next` has had its subtree written down
    bool splitTop = false;  // this folder's subtree is one of plan.Subtrees
  };
  // A split subtree left to a task, or a run of a folder's children (`folder` the folder,
  // children [first, end) of it, at `depth`): where its entries go, and the task's own. A
  // run's own walk splits as the one walk would, its subtrees counted from the run's start.
  struct Task {
    TTreeElement* folder;
    std::int32_t depth;
    std::size_t at, wideAt;  // in the walk's entries and wide nodes
    std::vector<std::uint32_t> entries;
    std::vector<const TTreeElement*> wide;
    bool recorded = true;
    bool run = false;
    std::size_t first = 0, end = 0;
    std::vector<TLayerPlan::TSubtree> subtrees;
  };
  std::vector<Task> pending;
  struct Visit {
    std::vector<std::uint32_t>& entries;
    std::vector<const TTreeElement*>& wide;
    std::vector<TLayerPlan::TSubtree>* subtrees;  // null: no splits (a task's own walk)
    std::vector<Task>* tasks;                     // split subtrees go here, when given
    const std::function<bool(const TTreeElement&)>& split;
    bool& inSplit;
    bool& recorded;
    std::int32_t layer;
    decltype(recordBits)& bitsOf;
    const std::uintptr_t& base;
    // The walk around the tasks hands a folder's children out in runs once it has a record
    // to measure them from.
    bool Skip(Frame& f, std::span<TTreeElement> children) const {
      if (tasks == nullptr || inSplit || base == 0 || !ChildrenInRuns(*f.element)) return false;
      const std::size_t end = std::min(children.size(), f.next + kPlanRunChildren);
      tasks->push_back(
          {f.element, f.depth, entries.size(), wide.size(), {}, {}, true, true, f.next, end, {}});
      f.next = end;
      return true;
    }
    void Ahead(std::span<TTreeElement>, std::size_t) const {}
    Frame Enter(TTreeElement& child, std::int32_t depth) const {
      const bool top = subtrees != nullptr && !inSplit && split && split(child);
      if (top && tasks != nullptr) {
        tasks->push_back(
            {&child, depth, entries.size(), wide.size(), {}, {}, true, false, 0, 0, {}});
        return {&child, depth, child.ChildCount(), false, false};  // nothing to walk here
      }
      if (top) {
        subtrees->push_back({entries.size(), 0, wide.size(), 0});
        inSplit = true;
      }
      entries.push_back(TLayerPlan::kEnters);
      return {&child, depth, 0, false, top};
    }
    bool Segment(Frame&, TTreeElement& child, bool entered) const {
      std::uint32_t entry = entered ? TLayerPlan::kLeaves : 0;
      if (const TFrameRecord g = child.FrameGeometry(layer)) {
        std::uint32_t bits = 0;
        if (!bitsOf(g.Address(), bits)) return recorded = false;
        entry |= bits;
        if (MayBeWide(g.Read())) {
          entry |= TLayerPlan::kWide;
          wide.push_back(&child);
        }
      }
      entries.push_back(entry);
      return true;
    }
    void Close(const Frame& f) const {
      if (!f.splitTop) return;
      subtrees->back().End = entries.size();
      subtrees->back().EndWide = wide.size();
      inSplit = false;
    }
  };
  std::vector<Frame> stack{{&element, depth}};
  bool inSplit = false;
  bool recorded = true;
  WalkLayer(stack, layer, levelLimit,
            Visit{plan.Entries, plan.WideNodes, &plan.Subtrees, tasks ? &pending : nullptr, split,
                  inSplit, recorded, layer, recordBits, plan.Base});
  if (pending.empty() || !recorded) return finish(recorded);

  // The tasks' walks. They measure their records from the walk's Base, or, when it met none,
  // one after the other, the first of them finding it.
  const auto walkTask = [&](std::size_t k) {
    Task& task = pending[k];
    if (task.run) {
      // Each child as the walk meets it: its subtree first when the walk enters it.
      bool inRunSplit = false;
      const Visit visit{task.entries, task.wide,     &task.subtrees, nullptr,    split,
                        inRunSplit,   task.recorded, layer,          recordBits, plan.Base};
      Frame frame{task.folder, task.depth};
      const std::span<TTreeElement> children = task.folder->Children();
      for (std::size_t i = task.first; i < task.end && task.recorded; ++i) {
        TTreeElement& child = children[i];
        const bool entered = Enters(child, task.depth, layer, levelLimit);
        if (entered) {
          std::vector<Frame> taskStack{visit.Enter(child, task.depth + 1)};
          WalkLayer(taskStack, layer, levelLimit, visit);
          if (!task.recorded) break;
        }
        visit.Segment(frame, child, entered);
      }
      return;
    }
    task.entries.push_back(TLayerPlan::kEnters);
    bool noSplit = true;
    std::vector<Frame> taskStack{{task.folder, task.depth}};
    WalkLayer(taskStack, layer, levelLimit,
              Visit{task.entries, task.wide, nullptr, nullptr, split, noSplit, task.recorded, layer,
                    recordBits, plan.Base});
  };
  if (plan.Base != 0) {
    parallel(pending.size(), walkTask);
  } else {
    for (std::size_t k = 0; k < pending.size(); ++k) walkTask(k);
  }
  for (const Task& task : pending)
    if (!task.recorded) return finish(false);
  // Each task's entries where its folder's subtree was left out, as one walk writes them.
  std::vector<std::uint32_t> around = std::exchange(plan.Entries, {});
  std::vector<const TTreeElement*> aroundWide = std::exchange(plan.WideNodes, {});
  std::size_t total = around.size(), totalWide = aroundWide.size();
  for (const Task& task : pending) {
    total += task.entries.size();
    totalWide += task.wide.size();
  }
  plan.Entries.reserve(total);
  plan.WideNodes.reserve(totalWide);
  std::size_t subtrees = 0;
  for (const Task& task : pending) subtrees += task.run ? task.subtrees.size() : 1;
  plan.Subtrees.reserve(subtrees);
  std::size_t from = 0, fromWide = 0;
  for (Task& task : pending) {
    plan.Entries.insert(plan.Entries.end(), around.begin() + static_cast<std::ptrdiff_t>(from),
                        around.begin() + static_cast<std::ptrdiff_t>(task.at));
    plan.WideNodes.insert(plan.WideNodes.end(),
                          aroundWide.begin() + static_cast<std::ptrdiff_t>(fromWide),
                          aroundWide.begin() + static_cast<std::ptrdiff_t>(task.wideAt));
    const std::size_t first = plan.Entries.size(), firstWide = plan.WideNodes.size();
    plan.Entries.insert(plan.Entries.end(), task.entries.begin(), task.entries.end());
    plan.WideNodes.insert(plan.WideNodes.end(), task.wide.begin(), task.wide.end());
    if (task.run) {
      for (const TLayerPlan::TSubtree& k : task.subtrees)
        plan.Subtrees.push_back(
            {first + k.First, first + k.End, firstWide + k.FirstWide, firstWide + k.EndWide});
    } else {
      plan.Subtrees.push_back({first, plan.Entries.size(), firstWide, plan.WideNodes.size()});
    }
    from = task.at;
    fromWide = task.wideAt;
    task = Task{};  // its memory back at once
  }
  plan.Entries.insert(plan.Entries.end(), around.begin() + static_cast<std::ptrdiff_t>(from),
                      around.end());
  plan.WideNodes.insert(plan.WideNodes.end(),
                        aroundWide.begin() + static_cast<std::ptrdiff_t>(fromWide),
                        aroundWide.end());
  return finish(true);
}

bool DrawPlannedLayer(const TLayerPlan& plan, std::size_t subtree, TPoint centre,
                      std::int32_t layer, double t, bool anglesFirst, TSegmentPainter& painter,
                      const std::function<void(std::size_t)>& onSubtree, const TSegmentTint* tint,
                      bool remainders) {
  if (!plan.Current()) return false;
  // The level limit only steers the walk, which the plan already holds.
  LayerFrame(centre, layer, t, anglesFirst, 0, painter, tint, remainders)
      .Follow(plan, subtree, onSubtree);
  return true;
}

}  // namespace orrery
