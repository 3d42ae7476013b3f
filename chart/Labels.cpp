/*
 * Decides which chart segments get a text label and where it sits, without drawing anything.
 * PlaceLabels ranks the segments by area and hands them to one TPlacer, which first tries to fit
 * the text inside a segment's ring sector and afterwards tries the largest leftovers outside the
 * rings, tied back by a leader line. Accepted labels are kept in the placer and later candidates
 * are tested against them, so the order of calls decides who wins a contested spot. The geometry
 * helpers work in screen pixels with y down, while sector angles run with y up, so points are
 * flipped before they meet a sector.
 */
#include "chart/Labels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace orrery {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTau = 2 * kPi;

// Both are unit vectors at right angles, so a dot product with one gives a distance in pixels
// along it.
struct TAxes {
  TLabelPoint U, V;  // along the text, and across it (down the lines)
};

TAxes AxesOf(const TLabelBox& b) {
  const double c = std::cos(b.Angle), s = std::sin(b.Angle);
  return {{c, s}, {-s, c}};
}

double Dot(TLabelPoint a, TLabelPoint b) {
  return a.X * b.X + a.Y * b.Y;
}

TLabelPoint Minus(TLabelPoint a, TLabelPoint b) {
  return {a.X - b.X, a.Y - b.Y};
}

// The box's reach along the unit axis `n`.
double Reach(const TLabelBox& b, const TAxes& ax, TLabelPoint n) {
  // Half the length of the box's shadow on `n`. With half sizes 20 and 5, angle 0 and n = (0.6,
  // 0.8) it is 20 * 0.6 + 5 * 0.8 = 16.
  return b.HalfWidth * std::fabs(Dot(ax.U, n)) + b.HalfHeight * std::fabs(Dot(ax.V, n));
}

// `p` about the layer's centre with y up, as the sectors' angles go.
TLabelPoint FromCentre(TLabelPoint p, TLabelPoint centre) {
  return {p.X - centre.X, centre.Y - p.Y};
}

// The angle of `p` past `start`, in [0, 2pi).
double AnglePast(TLabelPoint q, double start) {
  // fmod keeps the sign of its first operand, so a negative result needs one full turn added. A
  // point at -3 with start 3 gives -6, which becomes about 0.28.
  double rel = std::fmod(std::atan2(q.Y, q.X) - start, kTau);
  if (rel < 0) rel += kTau;
  return rel;
}

// The screen point at angle a and radius r about `centre`.
TLabelPoint At(TLabelPoint centre, double a, double r) {
  return {centre.X + r * std::cos(a), centre.Y - r * std::sin(a)};
}

// An angle that reads upright: text running leftward turns round.
double Upright(double ux, double uy) {
  // The tolerance keeps rounding noise in `ux` from deciding about vertical text; there `uy`
  // decides, so vertical text runs down the screen.
  if (ux < -1e-9 || (std::fabs(ux) <= 1e-9 && uy < 0)) {
    ux = -ux;
    uy = -uy;
  }
  return std::atan2(uy, ux);
}

// Area of a ring sector: a span of 2 between radii 10 and 20 gives 2 * (400 - 100) / 2 = 300.
double Area(const Sector& s) {
  const double span = s.EndAngle - s.StartAngle;
  return span * (s.OuterRadius * s.OuterRadius - s.InnerRadius * s.InnerRadius) / 2;
}

bool Finite(const Sector& s) {
  return std::isfinite(s.InnerRadius) && std::isfinite(s.OuterRadius) &&
         std::isfinite(s.StartAngle) && std::isfinite(s.EndAngle);
}

std::uint8_t Channel(TColor32 c, int shift) {
  return static_cast<std::uint8_t>((c >> shift) & 0xFF);
}

TColor32 Grey(int level) {
  const auto g = static_cast<TColor32>(std::clamp(level, 0, 255));
  return 0xFF000000u | g << 16 | g << 8 | g;
}

}  // namespace

// In the box's own frame the corners go top left, top right, bottom right, bottom left, whatever
// its angle.
std::array<TLabelPoint, 4> TLabelBox::Corners() const {
  const TAxes ax = AxesOf(*this);
  const auto corner = [&](double su, double sv) {
    return TLabelPoint{Centre.X + su * HalfWidth * ax.U.X + sv * HalfHeight * ax.V.X,
                       Centre.Y + su * HalfWidth * ax.U.Y + sv * HalfHeight * ax.V.Y};
  };
  return {corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, 1)};
}

// Two rectangles are apart exactly when a gap shows along one of their four edge directions, so
// one such axis settles it. Boxes that merely touch do not overlap.
bool BoxesOverlap(const TLabelBox& a, const TLabelBox& b) {
  const TAxes aa = AxesOf(a), bb = AxesOf(b);
  const TLabelPoint d = Minus(b.Centre, a.Centre);
  for (const TLabelPoint n : {aa.U, aa.V, bb.U, bb.V})
    if (std::fabs(Dot(d, n)) >= Reach(a, aa, n) + Reach(b, bb, n)) return false;
  return true;
}

// `t` runs from 0 at `p` to 1 at `q`, and each side of the box trims the range [t0, t1] still
// inside. From x = -30 to 30 against a half width of 10, the left side raises t0 to 1/3 and the
// right side lowers t1 to 2/3.
bool SegmentCrossesBox(TLabelPoint p, TLabelPoint q, const TLabelBox& box) {
  // Clipped against the box in its own axes (Liang and Barsky).
  const TAxes ax = AxesOf(box);
  const TLabelPoint dp = Minus(p, box.Centre), dq = Minus(q, box.Centre);
  const double x0 = Dot(dp, ax.U), y0 = Dot(dp, ax.V);
  const double dx = Dot(dq, ax.U) - x0, dy = Dot(dq, ax.V) - y0;
  double t0 = 0, t1 = 1;
  // Keeps the part where t * denom <= num. A negative denom means the segment is entering through
  // that side, a positive one that it is leaving.
  const auto clip = [&](double denom, double num) {
    if (denom == 0) return num > 0;  // parallel: inside this slab or not
    const double t = num / denom;
    if (denom < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
    return true;
  };
  // The strict comparison leaves out a segment that only touches a corner. A segment of no length
  // strictly inside the box still counts as crossing.
  return clip(-dx, x0 + box.HalfWidth) && clip(dx, box.HalfWidth - x0) &&
         clip(-dy, y0 + box.HalfHeight) && clip(dy, box.HalfHeight - y0) && t0 < t1;
}

bool PointInSector(TLabelPoint p, TLabelPoint centre, const Sector& s) {
  if (!Finite(s)) return false;
  const TLabelPoint q = FromCentre(p, centre);
  const double r = std::hypot(q.X, q.Y);
  if (r < s.InnerRadius || r > s.OuterRadius) return false;
  // Measuring from the start angle handles sectors that pass angle zero: with start 6 and end 7, a
  // point at 0.5 lies about 0.78 past the start, within the span of 1.
  return AnglePast(q, s.StartAngle) <= s.EndAngle - s.StartAngle;
}

// True when the whole box keeps `margin` pixels from the outer arc, the inner arc and both
// straight edges. The three tests run in that order, and an empty or reversed sector holds no box.
bool BoxInSector(const TLabelBox& box, TLabelPoint centre, const Sector& s, double margin) {
  if (!Finite(s) || !(s.EndAngle > s.StartAngle) || !(s.OuterRadius > s.InnerRadius)) return false;
  const std::array<TLabelPoint, 4> corners = box.Corners();
  // The farthest point of a box from any point is a corner.
  for (const TLabelPoint& c : corners) {
    const TLabelPoint q = FromCentre(c, centre);
    if (std::hypot(q.X, q.Y) > s.OuterRadius - margin) return false;
  }
  // The nearest point of the box to the centre, in the box's own axes.
  if (s.InnerRadius > 0) {
    // Clamping the centre's box coordinates to the half sizes gives the nearest point. If the box
    // covers the centre, that point is the centre itself, at distance 0.
    const TAxes ax = AxesOf(box);
    const TLabelPoint d = Minus(centre, box.Centre);
    const double x = std::clamp(Dot(d, ax.U), -box.HalfWidth, box.HalfWidth);
    const double y = std::clamp(Dot(d, ax.V), -box.HalfHeight, box.HalfHeight);
    const TLabelPoint nearest{box.Centre.X + x * ax.U.X + y * ax.V.X,
                              box.Centre.Y + x * ax.U.Y + y * ax.V.Y};
    const TLabelPoint q = FromCentre(nearest, centre);
    if (std::hypot(q.X, q.Y) < s.InnerRadius + margin) return false;
  }
  // The wedge between the two edges; a wider one than a half turn is not convex, so the box is
  // held to the half turn about its own angle within it.
  double start = s.StartAngle, end = s.EndAngle;
  if (end - start > kPi) {
    const double mid = start + AnglePast(FromCentre(box.Centre, centre), start);
    if (mid > end) return false;
    // The window is centred on the box but pushed back inside the sector. For a sector from 0 to
    // 2pi and a box at 3pi/2, it starts at pi and ends at 2pi.
    const double from = std::clamp(mid - kPi / 2, start, end - kPi);
    start = from;
    end = from + kPi;
  }
  for (const TLabelPoint& c : corners) {
    const TLabelPoint q = FromCentre(c, centre);
    // Signed distance in pixels from the edge's line, positive on the sector's side. For start = 0
    // it is just q.Y, and for end = pi/2 the next test gives q.X. The allowed region is convex
    // here, so checking the corners covers the box.
    if (-std::sin(start) * q.X + std::cos(start) * q.Y < margin) return false;
    if (std::sin(end) * q.X - std::cos(end) * q.Y < margin) return false;
  }
  return true;
}

double RelativeLuminance(TColor32 color) {
  const auto linear = [](std::uint8_t v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(Channel(color, 16)) + 0.7152 * linear(Channel(color, 8)) +
         0.0722 * linear(Channel(color, 0));
}

// The order of the colours does not matter. The result runs from 1 for equal luminance to 1.05 /
// 0.05 = 21 for black and white; alpha plays no part.
double ContrastRatio(TColor32 a, TColor32 b) {
  const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void LabelColors(TColor32 behind, bool dimmed, TColor32& text, TColor32& halo) {
  behind |= 0xFF000000u;
  const bool white = ContrastRatio(0xFFFFFFFFu, behind) >= ContrastRatio(0xFF000000u, behind);
  text = white ? 0xFFFFFFFFu : 0xFF000000u;
  halo = white ? 0xFF000000u : 0xFFFFFFFFu;
  if (!dimmed) return;
  // The grey closest to what lies behind that still keeps the least contrast, with a little to
  // spare for the rounding of the pixels drawn.
  constexpr double kSpare = 0.25;
  // Each scan starts at the end far from the chosen text colour, so the first grey that passes is
  // the faintest one allowed. The luminance test keeps it on the same side of the background as
  // that colour, away from the halo. If no grey passes, the plain black or white set above stays.
  if (white) {
    for (int g = 0; g <= 255; ++g)
      if (ContrastRatio(Grey(g), behind) >= kLeastContrast + kSpare &&
          RelativeLuminance(Grey(g)) >= RelativeLuminance(behind)) {
        text = Grey(g);
        return;
      }
  } else {
    for (int g = 255; g >= 0; --g)
      if (ContrastRatio(Grey(g), behind) >= kLeastContrast + kSpare &&
          RelativeLuminance(Grey(g)) <= RelativeLuminance(behind)) {
        text = Grey(g);
        return;
      }
  }
}

// A cheap test that needs no text measured. The shorter of thickness and middle arc must take one
// line with margin and halo on both sides, the longer twice that: if `need` is 20, a ring 25 thick
// needs an arc of 40.
bool MayCarryLabel(const Sector& s, double lineHeight) {
  if (!Finite(s)) return false;
  const double need = lineHeight + 2 * (kLabelMargin + kLabelHalo);
  const double thick = s.OuterRadius - s.InnerRadius;
  const double arc = (s.EndAngle - s.StartAngle) * (s.InnerRadius + s.OuterRadius) / 2;
  return std::min(thick, arc) >= need && std::max(thick, arc) >= 2 * need;
}

namespace {

// Holds references to the metrics and the scene, so both must outlive it. Placements are only
// added, never moved or withdrawn.
class TPlacer {
 public:
  TPlacer(const TLabelMetrics& metrics, const TLabelScene& scene)
      : metrics_(metrics), scene_(scene) {}

  // Takes the first candidate that fits and collides with nothing. At each angle, text along the
  // ring comes before text across it, and two lines before one.
  bool Inside(const TLabelSegment& seg) {
    if (!MayCarryLabel(seg.Where, metrics_.LineHeight)) return false;
    const std::string oneLine = seg.Name + "  " + seg.Size;
    const std::vector<std::vector<std::string>> texts = {{seg.Name, seg.Size}, {oneLine}};
    Sector room = seg.Where;
    // The strip at the outer edge is kept free of text, which also moves the middle radius inward
    // by half of MarkPixels.
    room.OuterRadius -= seg.MarkPixels;
    const double mid = (room.InnerRadius + room.OuterRadius) / 2;
    const double span = room.EndAngle - room.StartAngle;
    // Each text measured once: the boxes only turn and move below.
    const std::array<TLabelBox, 2> sizes{Measure(texts[0]), Measure(texts[1])};
    // The middle of the segment first; off it when another label (or the marker) is there.
    for (const double at : {0.5, 0.25, 0.75})
      for (const TLabelKind kind : {TLabelKind::Along, TLabelKind::Across}) {
        const double a = room.StartAngle + at * span;
        for (std::size_t t = 0; t < texts.size(); ++t) {
          const std::vector<std::string>& lines = texts[t];
          TLabelBox box = sizes[t];
          // Outward direction on the screen, y down. At the top of the ring (a = pi/2) it is (0,
          // -1), and the direction along the ring comes out as (1, 0), level text.
          const TLabelPoint radial{std::cos(a), -std::sin(a)};
          box.Angle = kind == TLabelKind::Along ? Upright(-radial.Y, radial.X)
                                                : Upright(radial.X, radial.Y);
          // The middle of the ring first; along it, the text may sit lower to clear the corners.
          const double low = room.InnerRadius + kLabelMargin + box.HalfHeight + 0.5;
          for (const double r : {mid, low}) {
            // `low` is worked out from the box's half height, which is its radial reach only when
            // the text runs along the ring.
            if (kind == TLabelKind::Across && r != mid) continue;
            box.Centre = At(seg.Centre, a, r);
            if (!BoxInSector(box, seg.Centre, room, kLabelMargin) || Collides(box)) continue;
            // Anchor and leader end are both the box's centre, as an inside label has no leader.
            Add(seg, kind, box, box.Centre, box.Centre, lines, seg.Color);
            return true;
          }
        }
      }
    return false;
  }

  // Tries eight places along the ray through the segment's middle, each one line height farther
  // out, and takes the first that passes every test.
  bool Outside(const TLabelSegment& seg) {
    const Sector& s = seg.Where;
    if (!Finite(s) || !(s.EndAngle > s.StartAngle) || !(s.OuterRadius > s.InnerRadius))
      return false;
    const double a = (s.StartAngle + s.EndAngle) / 2;
    const TLabelPoint anchor = At(seg.Centre, a, (s.InnerRadius + s.OuterRadius) / 2);
    if (!PointInSector(anchor, seg.Centre, s)) return false;
    const std::vector<std::string> lines{seg.Name + "  " + seg.Size};
    TLabelBox box = Measure(lines);
    const double outer = scene_.OuterRadius[seg.Layer == 0 ? 0 : 1];
    const bool right = std::cos(a) >= 0;
    for (int step = 0; step < 8; ++step) {
      const double r = std::max(outer, s.OuterRadius) + kLeaderGap + step * metrics_.LineHeight;
      const TLabelPoint end = At(seg.Centre, a, r);
      // The box hangs beside the leader's end, 2 pixels clear of it. With the end at x = 300 and a
      // half width of 40 on the right side, the centre is 342 and the near side 302.
      box.Centre = {end.X + (right ? 1 : -1) * (box.HalfWidth + 2), end.Y};
      if (box.Centre.X - box.HalfWidth < 0 || box.Centre.X + box.HalfWidth > scene_.BoxWidth ||
          box.Centre.Y - box.HalfHeight < 0 || box.Centre.Y + box.HalfHeight > scene_.BoxHeight)
        continue;
      if (Collides(box) || LeaderCrosses(anchor, end) || CrossesOtherLayer(seg, anchor, end))
        continue;
      // Asked last, after the geometric tests, and only when the scene supplies the check.
      if (scene_.Background && !scene_.Background(box)) continue;
      // Outside text lies on black, so LabelColors gives it light text with a black halo.
      Add(seg, TLabelKind::Outside, box, anchor, end, lines, 0xFF000000u);
      return true;
    }
    return false;
  }

  // Moves the list out, so it is the last call on a placer.
  std::vector<TLabelPlacement> Placed() && { return std::move(placed_); }

 private:
  TLabelBox Measure(const std::vector<std::string>& lines) const {
    double width = 0;
    for (const std::string& line : lines) width = std::max(width, metrics_.Width(line));
    TLabelBox box;
    box.HalfWidth = width / 2 + kLabelHalo;
    box.HalfHeight = metrics_.LineHeight * static_cast<double>(lines.size()) / 2 + kLabelHalo;
    return box;
  }

  // Earlier leaders count as well as earlier boxes, otherwise a new label could cover a line
  // already placed.
  bool Collides(const TLabelBox& box) const {
    for (const TLabelBox& k : scene_.KeepOff)
      if (BoxesOverlap(box, k)) return true;
    for (const TLabelPlacement& p : placed_) {
      if (BoxesOverlap(box, p.Box)) return true;
      if (p.Kind == TLabelKind::Outside && SegmentCrossesBox(p.Anchor, p.LeaderTo, box))
        return true;
    }
    return false;
  }

  bool LeaderCrosses(TLabelPoint from, TLabelPoint to) const {
    for (const TLabelBox& k : scene_.KeepOff)
      if (SegmentCrossesBox(from, to, k)) return true;
    for (const TLabelPlacement& p : placed_) {
      if (SegmentCrossesBox(from, to, p.Box)) return true;
      if (p.Kind == TLabelKind::Outside && SegmentsCross(from, to, p.Anchor, p.LeaderTo))
        return true;
    }
    return false;
  }

  // The leader passes over the other layer's rings.
  bool CrossesOtherLayer(const TLabelSegment& seg, TLabelPoint from, TLabelPoint to) const {
    const int other = seg.Layer == 0 ? 1 : 0;
    if (!scene_.HasHull[other]) return false;
    const double length = std::hypot(to.X - from.X, to.Y - from.Y);
    // Samples lie under 2 pixels apart for leaders up to 2000 pixels: a length of 100 gives 51
    // steps. The added 1 keeps the division below from being by zero.
    const int steps = static_cast<int>(std::min(length / 2, 1000.0)) + 1;
    for (int i = 0; i <= steps; ++i) {
      const double t = static_cast<double>(i) / steps;
      const TLabelPoint p{from.X + t * (to.X - from.X), from.Y + t * (to.Y - from.Y)};
      if (PointInSector(p, scene_.Centre[other], scene_.Hull[other])) return true;
    }
    return false;
  }

  // Each segment's ends must fall on different sides of the other's line. Segments on one common
  // line give four zeros and do not count as crossing.
  static bool SegmentsCross(TLabelPoint a, TLabelPoint b, TLabelPoint c, TLabelPoint d) {
    const auto side = [](TLabelPoint p, TLabelPoint q, TLabelPoint r) {
      return (q.X - p.X) * (r.Y - p.Y) - (q.Y - p.Y) * (r.X - p.X);
    };
    const double d1 = side(c, d, a), d2 = side(c, d, b), d3 = side(a, b, c), d4 = side(a, b, d);
    return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
  }

  void Add(const TLabelSegment& seg, TLabelKind kind, const TLabelBox& box, TLabelPoint anchor,
           TLabelPoint leaderTo, const std::vector<std::string>& lines, TColor32 behind) {
    TLabelPlacement p;
    p.Node = seg.Node;
    p.Layer = seg.Layer;
    p.Kind = kind;
    p.Box = box;
    p.Anchor = anchor;
    p.LeaderTo = leaderTo;
    p.Lines = lines;
    p.Behind = behind | 0xFF000000u;
    p.Dimmed = seg.Dimmed;
    LabelColors(p.Behind, seg.Dimmed, p.Text, p.Halo);
    placed_.push_back(std::move(p));
  }

  const TLabelMetrics& metrics_;
  const TLabelScene& scene_;
  std::vector<TLabelPlacement> placed_;
};

}  // namespace

// The result lists labels in the order they were placed, inside ones before outside ones. Without
// a width function or a positive line height it is empty.
std::vector<TLabelPlacement> PlaceLabels(std::span<const TLabelSegment> segments,
                                         const TLabelMetrics& metrics, const TLabelScene& scene) {
  if (!metrics.Width || !(metrics.LineHeight > 0)) return {};
  std::vector<double> areas(segments.size());
  std::vector<std::size_t> order(segments.size());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Sector& s = segments[i].Where;
    // A sector that is not finite counts as area 0, since a NaN would break the ordering the sort
    // relies on.
    areas[i] = Finite(s) ? Area(s) : 0;
    order[i] = i;
  }
  // Largest first; ties in the segments' own order, so the same chart gets the same labels.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return areas[a] > areas[b]; });
  TPlacer placer(metrics, scene);
  std::vector<std::size_t> rest;
  // A node on both layers (the detail view's top) is labelled on the first that has room.
  std::vector<const TTreeElement*> labelled;
  // Nodes are compared by address only. Segments without a node never count as known, so several
  // of them may be labelled.
  const auto known = [&](const TLabelSegment& seg) {
    return seg.Node != nullptr &&
           std::find(labelled.begin(), labelled.end(), seg.Node) != labelled.end();
  };
  // All inside labels are settled before the first outside one, so leaders and outside boxes can
  // keep clear of them.
  for (const std::size_t i : order) {
    if (known(segments[i])) continue;
    if (placer.Inside(segments[i]))
      labelled.push_back(segments[i].Node);
    else
      rest.push_back(i);
  }
  // The largest of the rest go outside; a few tries each, so a crowded chart costs no more.
  std::size_t outside = 0, tries = 0;
  for (const std::size_t i : rest) {
    if (outside == kMostOutsideLabels || tries == 4 * kMostOutsideLabels) break;
    // Asked again because a node that failed here on one layer may have been labelled inside on
    // the other since. Such a skip does not use up a try.
    if (known(segments[i])) continue;
    ++tries;
    if (!placer.Outside(segments[i])) continue;
    ++outside;
    labelled.push_back(segments[i].Node);
  }
  return std::move(placer).Placed();
}

}  // namespace orrery
