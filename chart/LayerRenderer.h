// One frame of one chart layer: every segment within the layer's level limit is interpolated
// between its From and To sectors, stored as Current, and drawn as a pie or ring segment.
// Neighbouring segments of one folder no wider than a tenth of a degree are drawn together
// as one grey segment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "layout/ViewState.h"
#include "render/Fixed.h"
#include "render/G32_Interface.h"
#include "tree/TreeElement.h"

namespace orrery {

inline constexpr double kThinSpan = 0.0017453292519943296;   // pi/1800 radians, 0.1 degree
inline constexpr TColor32 kRunColor = 0xFF7F7F7F;            // opaque mid grey
inline constexpr std::int32_t kTransitionStyle = StyleFill;  // fast fill, no anti-aliasing
inline constexpr std::int32_t kFinalStyle = StyleFill | StyleSubpixel | StyleAntialias;

// Where a frame's shapes go: the chart paints a bitmap; tests record the calls.
// Centre and radii in 16.16, angles in radians.
class TSegmentPainter {
 public:
  virtual ~TSegmentPainter() = default;
  virtual void Pie(TFixedPoint centre, TFixed radius, double startAngle, double endAngle,
                   TColor32 color, std::int32_t style) = 0;
  virtual void RingSegment(TFixedPoint centre, TFixed innerRadius, TFixed outerRadius,
                           double startAngle, double endAngle, TColor32 color,
                           std::int32_t style) = 0;
};

// Paints into a shape bitmap (not owned; must outlive the painter).
class TBitmapSegmentPainter final : public TSegmentPainter {
 public:
  explicit TBitmapSegmentPainter(TBitmap32Ex& bitmap) : bitmap_(bitmap) {}
  void Pie(TFixedPoint centre, TFixed radius, double startAngle, double endAngle, TColor32 color,
           std::int32_t style) override;
  void RingSegment(TFixedPoint centre, TFixed innerRadius, TFixed outerRadius, double startAngle,
                   double endAngle, TColor32 color, std::int32_t style) override;

 private:
  TBitmap32Ex& bitmap_;
};

// How a find shows on the rings: the colour every segment is drawn in, and which folders get a
// mark for matches below them that the walk does not reach. Without one every segment has its
// own Color and thin runs kRunColor. Read by the frame threads at once: const and thread-safe.
class TSegmentTint {
 public:
  virtual ~TSegmentTint() = default;
  virtual TColor32 ColorOf(const TTreeElement& node) const = 0;
  virtual TColor32 RunColor() const = 0;
  // Whether `folder`, whose children the walk does not draw, is marked.
  virtual bool Marked(const TTreeElement& folder) const = 0;
};

// The mark of a folder (TSegmentTint::Marked): a band along the outer edge of its segment,
// this share of the ring's width but at least kMarkPixels.
inline constexpr double kMarkShare = 0.3;
inline constexpr double kMarkPixels = 2;
inline constexpr TColor32 kMarkColor = 0xFFFFFFFF;

// A radius in pixels as 16.16: rounded to single precision first, then times 65536 to the
// nearest integer (halves to even); saturating, NaN gives 0. 100.3 -> 6573261.
TFixed RadiusToFixed(double pixels);

// The sector of a frame with fraction t (0 < t < 1; t <= 0.5 is the first half) between
// `from` and `to`: radii move in the first half and angles in the second, or the reverse
// when anglesFirst. Inline: a big frame's walk calls it for each of its nodes.
inline Sector InterpolateSector(const Sector& from, const Sector& to, double t, bool anglesFirst) {
  const bool firstHalf = t <= 0.5;
  const double u = firstHalf ? 2 * t : 2 * t - 1;
  // Which pair moves in this half; the other stands at From (first half) or To (second).
  const bool radiiMove = firstHalf != anglesFirst;
  Sector s = firstHalf ? from : to;
  if (radiiMove) {
    s.InnerRadius = (to.InnerRadius - from.InnerRadius) * u + from.InnerRadius;
    s.OuterRadius = (to.OuterRadius - from.OuterRadius) * u + from.OuterRadius;
  } else {
    s.StartAngle = (to.StartAngle - from.StartAngle) * u + from.StartAngle;
    s.EndAngle = (to.EndAngle - from.EndAngle) * u + from.EndAngle;
  }
  return s;
}

// Draws the children of `element` (never the element itself) and everything below them whose
// depth stays below `levelLimit`; `depth` is the depth of the children (1 with the root).
// For t < 1 each visited node's Current in `layer` becomes its frame sector; t >= 1 draws
// Current as it stands (style 7 only for t exactly 1). Subtrees are drawn before the segment
// at their top. Iterative: any depth is safe. A tint, when given, colours the segments and
// adds the marks right after their folders' segments. With `remainders` (rings laid out by
// disk usage), a folder whose children end short of its own end shows the rest on their ring
// as a grey remainder: its own blocks.
void DrawLayer(TTreeElement& element, TPoint centre, std::int32_t depth, std::int32_t layer,
               double t, bool anglesFirst, std::int32_t levelLimit, TSegmentPainter& painter,
               const TSegmentTint* tint = nullptr, bool remainders = false);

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

  // Four bytes an entry, for memory's sake: flags in the three low bits, and above them the
  // record's distance from Base in 16-byte steps (records sit on 16-byte boundaries of the
  // geometry pool), biased so that 0 means a node without a record in the layer.
  static constexpr std::uint32_t kEnters = 1;  // the walk enters a folder (no record)
  static constexpr std::uint32_t kLeaves = 2;  // the segment of a folder the walk entered
  static constexpr std::uint32_t kWide = 4;    // may be wider than a thin run: see WideNodes
  static constexpr int kFlagBits = 3;
  static constexpr std::int64_t kBias = std::int64_t{1} << 28;
  std::vector<std::uint32_t> Entries;
  std::uintptr_t Base = 0;  // the address of the first record written down
  // The nodes of the kWide entries, in order, for their colours.
  std::vector<const TTreeElement*> WideNodes;
  // Entries [First, End) of one folder's subtree: from its kEnters entry to just before its
  // own segment, with WideNodes [FirstWide, EndWide). In order, not nested.
  struct TSubtree {
    std::size_t First, End, FirstWide, EndWide;
  };
  std::vector<TSubtree> Subtrees;

  TFrameRecord Record(std::uint32_t entry) const {
    const std::int64_t steps = entry >> kFlagBits;
    if (steps == 0) return TFrameRecord();
    return TFrameRecord(
        reinterpret_cast<LayerGeom*>(Base + static_cast<std::uintptr_t>((steps - kBias) * 16)));
  }
};

// Makes `plan` for DrawLayer(element, centre, depth, layer, t, anglesFirst, levelLimit, ...),
// whatever centre, t and anglesFirst, and gives it its Key. `split(folder)` is asked of each
// folder the walk enters outside a subtree already split off; true makes that folder's subtree
// one of Subtrees. Recorded stays false, and so does the result, when the walk's records lie
// too far apart to be written down (over 4 GiB from the first one, which takes a process of
// tens of millions of nodes): then draw with DrawLayer.
// With `parallel`, the split subtrees of a big walk are written down on its threads, and so are
// the children of a folder of very many small ones, in runs; each as the one walk writes it:
// the same plan whatever the threads.
bool PlanLayer(TTreeElement& element, std::int32_t depth, std::int32_t layer,
               std::int32_t levelLimit, const std::function<bool(const TTreeElement&)>& split,
               std::int64_t splitKey, TLayerPlan& plan, const TParallelFor& parallel = {});

// Draws as the planned DrawLayer would, with these centre, t and anglesFirst. A plan that is
// not Current() draws nothing and gives false: its records may be gone.
//  - Whole plan (subtree npos): every entry; where one of Subtrees starts, `onSubtree(k)` is
//    called instead of drawing it, so that the caller can have it drawn elsewhere, and the
//    walk goes on with the folder's own segment.
//  - One subtree k: its entries alone, as DrawLayer(folder, centre, its depth, ...) draws them.
inline constexpr std::size_t kWholePlan = static_cast<std::size_t>(-1);
bool DrawPlannedLayer(const TLayerPlan& plan, std::size_t subtree, TPoint centre,
                      std::int32_t layer, double t, bool anglesFirst, TSegmentPainter& painter,
                      const std::function<void(std::size_t)>& onSubtree = {},
                      const TSegmentTint* tint = nullptr, bool remainders = false);

}  // namespace orrery
