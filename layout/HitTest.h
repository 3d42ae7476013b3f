// Which element lies under the mouse: searched on the geometry as last drawn (Current), so
// the hover follows segments while they move. Radii in pixels, angles in radians.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "layout/ViewState.h"
#include "tree/TreeElement.h"

namespace orrery {

struct TPolar {
  double Radius = 0;
  double Angle = 0;  // [0, 2pi), counter-clockwise from 3 o'clock (screen y points down)
};

// The mouse at paint-box pixel (x, y) about `centre`. The centre itself gives angle 0.
TPolar PolarPosition(std::int32_t x, std::int32_t y, TPoint centre);

// The element of `element`'s subtree whose Current sector in `layer` holds the point, or
// nullptr. Bounds are inclusive; the point is also tried one turn down (angle - 2pi, for a
// segment starting below 0) and one turn up (angle + 2pi, for one ending beyond 2pi).
// The search enters a subtree only when the point is inside its parent's angles and beyond
// its parent's outer radius, so it costs about one path from `element` to the hit. On a
// shared edge the parent wins over its children and the earlier sibling over the later.
TTreeElement* ElementAt(TTreeElement& element, std::int32_t layer, double radius, double angle);

// The element under (x, y): the detail layer (about Centre[1], while a DetailRoot is shown)
// first, then the main layer about Centre[0]. An element found at or beyond its layer's
// level limit does not count, in which case the main layer is searched next.
TTreeElement* HoveredElementAt(const TViewState& view, TTreeElement& root, std::int32_t x,
                               std::int32_t y);

// HoveredElementAt for a chart that is hovered often: the children of every folder with very
// many of them are taken in blocks, each with the angles its segments span (made at the first
// hover after the geometry or a frame changed, and kept until then), and a block the point
// lies outside of is passed over whole, since every child in it would miss. The same answers
// as HoveredElementAt, for a walk that costs the blocks of a big folder, not its children.
// The frames it knows of are those the view's transitions count, as AnimationTick draws them.
class THitIndex {
 public:
  TTreeElement* HoveredElementAt(const TViewState& view, TTreeElement& root, std::int32_t x,
                                 std::int32_t y);

  // Folders of fewer children are searched child by child; the others in blocks of this many.
  static constexpr std::size_t kIndexedChildren = 256;
  static constexpr std::size_t kBlock = 32;

  // The angles a block's children span: the least start and the greatest end over those whose
  // angles are numbers.
  struct TBlockSpan {
    double StartMin, EndMax;
  };

 private:
  // The geometry the blocks stand for: the epoch, and the frames drawn since (which write
  // Current without moving it).
  struct TKey {
    std::uint64_t Epoch = 0;
    PerLayer<std::int32_t> Frames{};
    friend bool operator==(const TKey&, const TKey&) = default;
  };
  const std::vector<TBlockSpan>& BlocksOf(const TTreeElement& folder, std::int32_t layer);

  std::optional<TKey> key_;
  struct TBlocks {
    const TTreeElement* First = nullptr;  // the children they were made of
    std::size_t Children = 0;
    std::vector<TBlockSpan> Spans;
  };
  PerLayer<std::unordered_map<const TTreeElement*, TBlocks>> blocks_;
};

// The hover text (raw file-system bytes): "-" for nothing; the parent's Path, "/" and the
// name for an element with a parent; the root's Path for the root.
std::string HoverText(const TTreeElement* element);

}  // namespace orrery
