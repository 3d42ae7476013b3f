// One layer walk written down (TLayerPlan), so that a big frame follows a list instead of
// walking the tree; DrawPlannedLayer (LayerRenderer.h) draws from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "layout/Rings.h"
#include "tree/TreeElement.h"

namespace orrery {

// Neighbouring segments of one folder no wider than this are drawn together as one run; the
// plan marks the nodes that may be wider, so a frame finds them without a look at the rest.
inline constexpr double kThinSpan = 0.0017453292519943296;  // pi/1800 radians, 0.1 degree

// One step of a written-down layer walk: the walk enters a folder, or draws a node's segment.
// Four bytes, for memory's sake (a plan holds one or two per node): three flags in the low bits
// and above them where the segment's record lies, as its distance from the plan's Base in
// kStepBytes steps, biased so that 0 means a node without a record in the layer. A record on a
// step boundary less than kGeometryReach bytes either way from Base fits; the geometry pool
// keeps a process's records that close.
class TPlanEntry {
 public:
  static constexpr std::int64_t kStepBytes = 16;

  // The walk enters a folder: the entries up to that folder's Leaves() segment are its subtree's.
  static constexpr TPlanEntry Enter() { return TPlanEntry(kEnters); }
  // The segment of a node without a record in the layer (it draws nothing of its own).
  static constexpr TPlanEntry Segment(bool leaves) { return TPlanEntry(leaves ? kLeaves : 0); }
  // The segment of a node whose record lies `distance` bytes from Base; none when the distance
  // is off a step or out of reach.
  static constexpr std::optional<TPlanEntry> Segment(bool leaves, bool wide,
                                                     std::int64_t distance) {
    if (distance % kStepBytes != 0) return std::nullopt;
    const std::int64_t steps = distance / kStepBytes + kBias;
    if (steps <= 0 || steps >= kSteps) return std::nullopt;
    return TPlanEntry(static_cast<std::uint32_t>(steps) << kFlagBits | (leaves ? kLeaves : 0u) |
                      (wide ? kWide : 0u));
  }

  constexpr bool Enters() const { return (bits_ & kEnters) != 0; }
  // The segment of a folder the walk entered: right after its subtree's entries.
  constexpr bool Leaves() const { return (bits_ & kLeaves) != 0; }
  // May be wider than a thin run in some frame: the plan keeps its node (TLayerPlan::WideNodes).
  constexpr bool Wide() const { return (bits_ & kWide) != 0; }
  constexpr bool HasRecord() const { return (bits_ >> kFlagBits) != 0; }
  // The record's distance from Base in bytes; for an entry with a record only.
  constexpr std::int64_t Distance() const {
    return (std::int64_t{bits_ >> kFlagBits} - kBias) * kStepBytes;
  }

  friend constexpr bool operator==(TPlanEntry, TPlanEntry) = default;

 private:
  static constexpr std::uint32_t kEnters = 1;
  static constexpr std::uint32_t kLeaves = 2;
  static constexpr std::uint32_t kWide = 4;
  static constexpr int kFlagBits = 3;
  static constexpr std::int64_t kSteps = std::int64_t{1} << (32 - kFlagBits);
  // Distances of less than the reach either way, and 0 left for "no record".
  static constexpr std::int64_t kBias = static_cast<std::int64_t>(kGeometryReach) / kStepBytes;
  static_assert(2 * kBias <= kSteps, "an entry holds every record within reach of Base");

  explicit constexpr TPlanEntry(std::uint32_t bits) : bits_(bits) {}
  std::uint32_t bits_;
};
static_assert(sizeof(TPlanEntry) == 4);
static_assert(sizeof(LayerGeom) % TPlanEntry::kStepBytes == 0,
              "records cut one after another from a step boundary all lie on steps");

// One layer walk written down: the records DrawLayer(element, ..., depth, layer, ...,
// levelLimit) visits, in its order, with the folders it enters. Following the plan draws the
// same shapes in the same order and writes the same Currents as that walk, but touches no node
// but those of segments that may be wide enough to need their colour, and the records come
// from a list, known far enough ahead to be fetched in time: walking the tree, a big frame
// waits on each folder's children and then on each child's record in turn.
// A plan holds record and node addresses and what it learnt of the records' sweeps: it stays
// good only while GeometryEpoch() stays where it was when it was made, and only for the same
// element, depth, layer and level limit. It carries all of these as its Key: its owner asks
// Follows() before each frame and makes it anew when it does not, and DrawPlannedLayer draws
// nothing from a plan whose epoch has passed.
struct TLayerPlan {
  // What a plan was made for. SplitKey names the `split` PlanLayer was given (its owner's
  // business: plans of different splits are different plans).
  struct TKey {
    const TTreeElement* Element = nullptr;
    std::int32_t Depth = 0, Layer = 0, LevelLimit = 0;
    std::int64_t SplitKey = 0;
    std::uint64_t Epoch = 0;
    friend bool operator==(const TKey&, const TKey&) = default;
  };
  // None before the first plan, and while one is being made (an exception leaves none).
  std::optional<TKey> Key;
  // The walk could be written down (see PlanLayer); a plan without it has no entries.
  bool Recorded = false;
  // Made for `key`, epoch included.
  bool Follows(const TKey& key) const { return Key && *Key == key; }
  // Still good to follow: the geometry has not moved since it was made.
  bool Current() const { return Key && Recorded && Key->Epoch == GeometryEpoch(); }

  std::vector<TPlanEntry> Entries;
  std::uintptr_t Base = 0;  // the address of the first record written down
  // The nodes of the Wide() entries, in order, for their colours.
  std::vector<const TTreeElement*> WideNodes;
  // Entries [First, End) of one folder's subtree: from its Enters() entry to just before its
  // own segment, with WideNodes [FirstWide, EndWide). In order, not nested.
  struct TSubtree {
    std::size_t First, End, FirstWide, EndWide;
  };
  std::vector<TSubtree> Subtrees;

  TFrameRecord Record(TPlanEntry entry) const {
    if (!entry.HasRecord()) return TFrameRecord();
    return TFrameRecord(
        reinterpret_cast<LayerGeom*>(Base + static_cast<std::uintptr_t>(entry.Distance())));
  }
};

// Makes `plan` for DrawLayer(element, centre, depth, layer, t, anglesFirst, levelLimit, ...),
// whatever centre, t and anglesFirst, and gives it its Key. `split(folder)` is asked of each
// folder the walk enters outside a subtree already split off; true makes that folder's subtree
// one of Subtrees. Recorded stays false, and so does the result, when the walk's records lie
// too far apart to be written down (kGeometryReach or more from the first one, which takes a
// process of tens of millions of nodes): then draw with DrawLayer.
// With `parallel`, the split subtrees of a big walk are written down on its threads, and so are
// the children of a folder of very many small ones, in runs; each as the one walk writes it:
// the same plan whatever the threads.
bool PlanLayer(TTreeElement& element, std::int32_t depth, std::int32_t layer,
               std::int32_t levelLimit, const std::function<bool(const TTreeElement&)>& split,
               std::int64_t splitKey, TLayerPlan& plan, const TParallelFor& parallel = {});

}  // namespace orrery
