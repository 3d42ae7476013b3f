// Names and sizes on the rings at rest: where each label goes (inside its segment, along the
// arc or across it, or outside the rings with a leader line), and in which colour. Plain C++:
// the caller measures text (TLabelMetrics) and says which rectangles hold no ring pixel
// (TLabelScene), so the placement is tested without a font or a frame.
//
// Box pixels throughout (the layout's), y down; angles in radians counter-clockwise from
// 3 o'clock, as the sectors hold them. Nothing here keeps a reference past the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "render/G32_Interface.h"
#include "tree/Geometry.h"

namespace orrery {

class TTreeElement;

// A point in box pixels.
struct TLabelPoint {
  double X = 0;
  double Y = 0;
};

// A rectangle turned by Angle (radians, clockwise on screen, so that Axis is the way the text
// runs): its centre, and half its extents along the text and across it.
struct TLabelBox {
  TLabelPoint Centre;
  double HalfWidth = 0;
  double HalfHeight = 0;
  double Angle = 0;
  // The four corners, in order around the box.
  std::array<TLabelPoint, 4> Corners() const;
};

// Two boxes share some area (touching edges do not count).
bool BoxesOverlap(const TLabelBox& a, const TLabelBox& b);
// The line from `p` to `q` passes through the box.
bool SegmentCrossesBox(TLabelPoint p, TLabelPoint q, const TLabelBox& box);
// The box lies inside the ring sector `s` about `centre`, keeping `margin` pixels from every
// edge of it.
bool BoxInSector(const TLabelBox& box, TLabelPoint centre, const Sector& s, double margin);
// The point lies inside the ring sector `s` about `centre`.
bool PointInSector(TLabelPoint p, TLabelPoint centre, const Sector& s);

// One segment that may carry a label: where it is drawn at rest and in which colour.
struct TLabelSegment {
  const TTreeElement* Node = nullptr;  // the caller's, handed back with the placement
  std::int32_t Layer = 0;
  TLabelPoint Centre;     // of the segment's layer
  Sector Where;           // its Current sector at rest
  TColor32 Color = 0;     // the colour it is drawn in (tinted)
  bool Dimmed = false;    // a find dims it
  double MarkPixels = 0;  // a find's band along its outer edge: this many pixels are not its
  std::string Name;       // UTF-8, as shown
  std::string Size;       // "1.5 MiB", "+236.7 KiB"
};

// How text measures: its width in box pixels, and the height of one line.
struct TLabelMetrics {
  std::function<double(const std::string&)> Width;
  double LineHeight = 12;
};

// What the placement needs of the frame: the box it must stay in, rectangles it must keep off
// (the focus marker), and whether a rectangle holds only background (for labels outside the
// rings); null takes every rectangle as background.
struct TLabelScene {
  double BoxWidth = 0;
  double BoxHeight = 0;
  std::vector<TLabelBox> KeepOff;
  std::function<bool(const TLabelBox&)> Background;
  // The radius from each layer's centre beyond which its rings draw nothing.
  double OuterRadius[2] = {0, 0};
  // Per layer, where its rings lie (Hull about Centre), if HasHull: a leader from the other
  // layer's segment never crosses them.
  TLabelPoint Centre[2];
  Sector Hull[2];
  bool HasHull[2] = {false, false};
};

enum class TLabelKind : std::uint8_t {
  Along,   // inside, the text following the arc
  Across,  // inside, the text running outward
  Outside  // beyond the rings, a leader line to the segment
};

struct TLabelPlacement {
  const TTreeElement* Node = nullptr;
  std::int32_t Layer = 0;
  TLabelKind Kind = TLabelKind::Along;
  TLabelBox Box;                   // where the text goes, halo included
  TLabelPoint Anchor;              // inside the segment: the box's centre, or the leader's end
  TLabelPoint LeaderTo;            // Outside: where the leader meets the box; else the anchor
  std::vector<std::string> Lines;  // one or two, drawn centred in the box
  TColor32 Text = 0xFFFFFFFF;
  TColor32 Halo = 0xFF000000;
  TColor32 Behind = 0xFF000000;  // what the placement took the pixels behind it to be
  bool Dimmed = false;
};

// Pixels a label keeps from its segment's edges, and the halo around its text.
inline constexpr double kLabelMargin = 1;
inline constexpr double kLabelHalo = 1;
// Labels outside the rings: at most this many, this far beyond the outermost ring.
inline constexpr std::size_t kMostOutsideLabels = 24;
inline constexpr double kLeaderGap = 10;
// The contrast text keeps against what lies behind it at least (WCAG's ratio for body text).
inline constexpr double kLeastContrast = 4.5;

// WCAG's relative luminance of an opaque colour, and the contrast of two of them (1 to 21).
double RelativeLuminance(TColor32 color);
double ContrastRatio(TColor32 a, TColor32 b);

// The text and halo colours for text over `behind`: white or black, whichever stands out more,
// and the halo the other; dimmed text is the grey nearest `behind` that still keeps
// kLeastContrast.
void LabelColors(TColor32 behind, bool dimmed, TColor32& text, TColor32& halo);

// Places labels for `segments`, largest first (by area), one for each node at most, never two
// over each other nor over the scene's KeepOff boxes: inside their segment where the text fits
// (along the arc, else across it; name and size on two lines, else on one); the largest of the rest
// outside, as many as find background room without crossing another label. Cost: a few steps per
// segment and per label placed before it, whatever the tree.
std::vector<TLabelPlacement> PlaceLabels(std::span<const TLabelSegment> segments,
                                         const TLabelMetrics& metrics, const TLabelScene& scene);

// A segment is worth the text measuring: its arc and its ring could hold a line of this height.
bool MayCarryLabel(const Sector& s, double lineHeight);

}  // namespace orrery
