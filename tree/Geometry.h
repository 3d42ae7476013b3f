// A segment's geometry in the two chart layers, as the nodes of a tree hold it (see
// TTreeElement::Geometry) and the geometry pool hands it out (tree/GeometryPool.h).
//
// The rule: layouts write From and To, frames write only Current (through TFrameRecord). The
// memory: plain values, 96 bytes a record, in the pool's slabs. The lifetime: a record lives
// as long as its node keeps it; a TFrameRecord must not outlive the frame it was taken for.
#pragma once

#include <cstddef>

namespace orrery {

// How far apart, in bytes, the geometry records of a process may lie for a frame's plan to
// write them all down (TLayerPlan): the geometry pool hands records out of one stretch no
// longer than this, and a plan reaches this far either way from the first record it meets.
inline constexpr std::size_t kGeometryReach = std::size_t{4} << 30;

// One ring segment. Radii in pixels from the layer's centre; angles in radians,
// counter-clockwise from 3 o'clock, not normalised (a detail segment may start below 0).
struct Sector {
  double InnerRadius = 0;
  double OuterRadius = 0;
  double StartAngle = 0;
  double EndAngle = 0;
  friend bool operator==(const Sector&, const Sector&) = default;
};

// Current: as last drawn (or being drawn); From: where the running transition started;
// To: the target of the last layout. At rest Current is what the last frame drew, not To.
struct LayerGeom {
  Sector Current;
  Sector From;
  Sector To;
  friend bool operator==(const LayerGeom&, const LayerGeom&) = default;
};

// A layer record as a frame uses it: From and To to read, Current to write. Writing Current
// leaves GeometryEpoch where it is, so frame workers may each write their own nodes at once.
// Empty (false) for a node without a record in the layer.
class TFrameRecord {
 public:
  TFrameRecord() = default;
  explicit TFrameRecord(LayerGeom* record) : record_(record) {}
  explicit operator bool() const { return record_ != nullptr; }
  const LayerGeom& Read() const { return *record_; }
  Sector& Current() const { return record_->Current; }
  // Where the record lies, for a plan that writes it down (see TLayerPlan).
  const LayerGeom* Address() const { return record_; }

 private:
  LayerGeom* record_ = nullptr;
};

inline constexpr int kMainLayer = 0;
inline constexpr int kDetailLayer = 1;

}  // namespace orrery
