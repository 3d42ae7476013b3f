#include "chart/LayerPlan.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "chart/LayerWalk.h"

namespace orrery {

namespace {

using TSplit = std::function<bool(const TTreeElement&)>;

// Plans of fewer entries than this are written down on one thread.
constexpr std::int64_t kParallelPlanEntries = std::int64_t{1} << 16;

// A folder of at least this many children, which hold at most kParallelPlanEntries entries
// below them all told, has its children written down in runs of as many, each run by a task:
// no split subtree ever holds a folder's children, so a folder of millions of files would be
// written down by the walk around the tasks alone. A run's entries depend on nothing before
// it but the record the plan measures from, which the walk has found before the first run.
constexpr std::size_t kPlanRunChildren = 4096;

// Room set aside for a plan's entries at most (256 MiB of them): see PlanLayer.
constexpr std::int64_t kMostReserved = std::int64_t{1} << 26;

bool ChildrenInRuns(const TTreeElement& folder) {
  return folder.ChildCount() >= kPlanRunChildren &&
         folder.Count() - static_cast<std::int64_t>(folder.ChildCount()) <= kParallelPlanEntries;
}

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

// What one walk writes down: the whole plan's, or a task's share of it, put in its place later.
struct TPiece {
  std::vector<TPlanEntry> entries;
  std::vector<const TTreeElement*> wide;
  std::vector<TLayerPlan::TSubtree> subtrees;
  bool recorded = true;  // false: a record lay out of reach, and the walk stopped there
};

// A part of the walk left to a task: where its entries go in the walk's piece (`at`, `wideAt`)
// and the task's own piece. A split subtree: `folder`'s, its children at `depth`. A run:
// children [first, end) of `folder`, at `depth`; its own walk splits as the one walk would, its
// subtrees counted from the run's start.
struct TTask {
  TTreeElement* folder;
  std::int32_t depth;
  std::size_t at, wideAt;
  bool run = false;
  std::size_t first = 0, end = 0;
  TPiece piece;
};

// The layer walk, writing down what it visits instead of drawing (the visitor of WalkLayer).
// Its records are measured from `base`, the plan's, which the first record found sets.
//  - With `split`, the folders it says yes to have their subtrees noted in the piece's
//    subtrees; without, nothing is split (a split subtree's own walk).
//  - With `tasks`, split subtrees and, once a record to measure from is known, the children of
//    folders of very many are left to tasks instead of being walked here.
class TPlanWriter {
 public:
  struct TFrame {
    TTreeElement* element;
    std::int32_t depth;  // of its children
    std::size_t next = 0;
    bool entered = false;   // the child at `next` has had its subtree written down
    bool splitTop = false;  // this folder's subtree is one of the piece's subtrees
  };

  TPlanWriter(TPiece& piece, std::int32_t layer, std::int32_t levelLimit, std::uintptr_t& base,
              const TSplit* split, std::vector<TTask>* tasks)
      : piece_(piece),
        layer_(layer),
        levelLimit_(levelLimit),
        base_(base),
        split_(split),
        tasks_(tasks) {}

  // The children of `folder` (at `depth`) and everything below them.
  void Walk(TTreeElement& folder, std::int32_t depth) {
    std::vector<TFrame> stack{{&folder, depth}};
    WalkLayer(stack, layer_, levelLimit_, *this);
  }

  // `folder`'s subtree, its children at `depth`, as the walk that enters it writes it down.
  void WalkSubtree(TTreeElement& folder, std::int32_t depth) {
    piece_.entries.push_back(TPlanEntry::Enter());
    Walk(folder, depth);
  }

  // Children [first, end) of `folder`, at `depth`: each as the walk meets it, its subtree first
  // when the walk enters it.
  void WalkRun(TTreeElement& folder, std::int32_t depth, std::size_t first, std::size_t end) {
    TFrame frame{&folder, depth};
    const std::span<TTreeElement> children = folder.Children();
    for (std::size_t i = first; i < end && piece_.recorded; ++i) {
      TTreeElement& child = children[i];
      const bool entered = WalkEnters(child, depth, layer_, levelLimit_);
      if (entered) {
        std::vector<TFrame> stack{Enter(child, depth + 1)};
        WalkLayer(stack, layer_, levelLimit_, *this);
        if (!piece_.recorded) break;
      }
      Segment(frame, child, entered);
    }
  }

  // The visitor's steps (see WalkLayer).
  bool Skip(TFrame& f, std::span<TTreeElement> children) {
    if (tasks_ == nullptr || inSplit_ || base_ == 0 || !ChildrenInRuns(*f.element)) return false;
    const std::size_t end = std::min(children.size(), f.next + kPlanRunChildren);
    tasks_->push_back(
        {f.element, f.depth, piece_.entries.size(), piece_.wide.size(), true, f.next, end, {}});
    f.next = end;
    return true;
  }

  void Ahead(std::span<TTreeElement>, std::size_t) const {}

  TFrame Enter(TTreeElement& child, std::int32_t depth) {
    const bool top = split_ != nullptr && !inSplit_ && (*split_)(child);
    if (top && tasks_ != nullptr) {
      tasks_->push_back(
          {&child, depth, piece_.entries.size(), piece_.wide.size(), false, 0, 0, {}});
      return {&child, depth, child.ChildCount(), false, false};  // nothing to walk here
    }
    if (top) {
      piece_.subtrees.push_back({piece_.entries.size(), 0, piece_.wide.size(), 0});
      inSplit_ = true;
    }
    piece_.entries.push_back(TPlanEntry::Enter());
    return {&child, depth, 0, false, top};
  }

  bool Segment(TFrame&, TTreeElement& child, bool entered) {
    const TFrameRecord g = child.FrameGeometry(layer_);
    if (!g) {
      piece_.entries.push_back(TPlanEntry::Segment(entered));
      return true;
    }
    const bool wide = MayBeWide(g.Read());
    const std::optional<TPlanEntry> entry = TPlanEntry::Segment(entered, wide, Distance(g));
    if (!entry) return piece_.recorded = false;
    piece_.entries.push_back(*entry);
    if (wide) piece_.wide.push_back(&child);
    return true;
  }

  void Close(const TFrame& f) {
    if (!f.splitTop) return;
    piece_.subtrees.back().End = piece_.entries.size();
    piece_.subtrees.back().EndWide = piece_.wide.size();
    inSplit_ = false;
  }

 private:
  // Addresses as integers: records of different slabs are no one array.
  std::int64_t Distance(TFrameRecord g) const {
    const auto at = reinterpret_cast<std::uintptr_t>(g.Address());
    if (base_ == 0) base_ = at;
    return static_cast<std::int64_t>(at - base_);
  }

  TPiece& piece_;
  const std::int32_t layer_;
  const std::int32_t levelLimit_;
  std::uintptr_t& base_;
  const TSplit* const split_;
  std::vector<TTask>* const tasks_;
  bool inSplit_ = false;  // within a subtree already split off
};

// The tasks' walks. They measure their records from the walk's Base, or, when it met none, one
// after the other, the first of them finding it. True when every task could write its share.
bool WalkTasks(std::vector<TTask>& tasks, std::int32_t layer, std::int32_t levelLimit,
               const TSplit* split, std::uintptr_t& base, const TParallelFor& parallel) {
  const auto walk = [&](std::size_t k) {
    TTask& task = tasks[k];
    if (task.run) {
      TPlanWriter(task.piece, layer, levelLimit, base, split, nullptr)
          .WalkRun(*task.folder, task.depth, task.first, task.end);
    } else {
      TPlanWriter(task.piece, layer, levelLimit, base, nullptr, nullptr)
          .WalkSubtree(*task.folder, task.depth);
    }
  };
  if (base != 0) {
    parallel(tasks.size(), walk);
  } else {
    for (std::size_t k = 0; k < tasks.size(); ++k) walk(k);
  }
  return std::ranges::all_of(tasks, [](const TTask& task) { return task.piece.recorded; });
}

// The plan of the walk `around` the tasks, with each task's piece where its part was left out,
// as one walk writes them. Takes the tasks' memory as it goes.
void Splice(TPiece& around, std::vector<TTask>& tasks, TLayerPlan& plan) {
  std::size_t total = around.entries.size(), totalWide = around.wide.size(), subtrees = 0;
  for (const TTask& task : tasks) {
    total += task.piece.entries.size();
    totalWide += task.piece.wide.size();
    subtrees += task.run ? task.piece.subtrees.size() : 1;
  }
  plan.Entries.reserve(total);
  plan.WideNodes.reserve(totalWide);
  plan.Subtrees.reserve(subtrees);
  const auto take = [](auto& to, const auto& from, std::size_t first, std::size_t end) {
    to.insert(to.end(), from.begin() + static_cast<std::ptrdiff_t>(first),
              from.begin() + static_cast<std::ptrdiff_t>(end));
  };
  std::size_t from = 0, fromWide = 0;
  for (TTask& task : tasks) {
    take(plan.Entries, around.entries, from, task.at);
    take(plan.WideNodes, around.wide, fromWide, task.wideAt);
    const std::size_t first = plan.Entries.size(), firstWide = plan.WideNodes.size();
    take(plan.Entries, task.piece.entries, 0, task.piece.entries.size());
    take(plan.WideNodes, task.piece.wide, 0, task.piece.wide.size());
    if (task.run) {
      for (const TLayerPlan::TSubtree& k : task.piece.subtrees)
        plan.Subtrees.push_back(
            {first + k.First, first + k.End, firstWide + k.FirstWide, firstWide + k.EndWide});
    } else {
      plan.Subtrees.push_back({first, plan.Entries.size(), firstWide, plan.WideNodes.size()});
    }
    from = task.at;
    fromWide = task.wideAt;
    task.piece = TPiece{};  // its memory back at once
  }
  take(plan.Entries, around.entries, from, around.entries.size());
  take(plan.WideNodes, around.wide, fromWide, around.wide.size());
}

}  // namespace

bool PlanLayer(TTreeElement& element, std::int32_t depth, std::int32_t layer,
               std::int32_t levelLimit, const TSplit& split, std::int64_t splitKey,
               TLayerPlan& plan, const TParallelFor& parallel) {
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
  const TSplit* const splitter = split ? &split : nullptr;
  // Split subtrees are written down by tasks of their own (once the walk around them found a
  // record to measure theirs from) and put in their places afterwards.
  const bool inTasks = parallel && split && element.Count() >= kParallelPlanEntries;
  std::vector<TTask> tasks;
  TPiece walk;
  // Room for every node below and one entry more per folder entered, set aside at once: the
  // pages are only taken as entries fill them, and the plan never passes through copies of
  // itself at twice its size on the way.
  if (!inTasks) {
    walk.entries.reserve(
        static_cast<std::size_t>(std::min(2 * element.Count() + 1, kMostReserved)));
  }
  TPlanWriter(walk, layer, levelLimit, plan.Base, splitter, inTasks ? &tasks : nullptr)
      .Walk(element, depth);
  if (!walk.recorded) return finish(false);
  if (tasks.empty()) {
    plan.Entries = std::move(walk.entries);
    plan.WideNodes = std::move(walk.wide);
    plan.Subtrees = std::move(walk.subtrees);
    return finish(true);
  }
  if (!WalkTasks(tasks, layer, levelLimit, splitter, plan.Base, parallel)) return finish(false);
  Splice(walk, tasks, plan);
  return finish(true);
}

}  // namespace orrery
