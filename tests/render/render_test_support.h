// Test helpers for the shape code: a rasteriser that draws nothing and records every call, to
// observe what the shapes and the style dispatch hand over.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "render/G32_Interface.h"

namespace orrery {

inline void PrintTo(const TFixedPoint& p, std::ostream* os) {
  *os << '(' << p.X << ", " << p.Y << ')';
}

}  // namespace orrery

namespace orrery::test {

struct RasterCall {
  std::string routine;  // "PolygonTS", ...
  TArrayOfFixedPoint points;
  TColor32 color = 0;
  bool closed = false;                                  // polylines only
  TPolyFillMode fillMode = TPolyFillMode::pfAlternate;  // polygons only
};

class RecordingRasteriser final : public TRasteriser {
 public:
  std::vector<RasterCall> calls;

  std::vector<std::string> Routines() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.routine);
    return out;
  }

  void PolygonTS(TBitmap32&, const TArrayOfFixedPoint& p, TColor32 c, TPolyFillMode m) override {
    calls.push_back({"PolygonTS", p, c, false, m});
  }
  void PolygonXS(TBitmap32&, const TArrayOfFixedPoint& p, TColor32 c, TPolyFillMode m) override {
    calls.push_back({"PolygonXS", p, c, false, m});
  }
  void PolylineTS(TBitmap32&, const TArrayOfFixedPoint& p, TColor32 c, bool closed) override {
    calls.push_back({"PolylineTS", p, c, closed, TPolyFillMode::pfAlternate});
  }
  void PolylineAS(TBitmap32&, const TArrayOfFixedPoint& p, TColor32 c, bool closed) override {
    calls.push_back({"PolylineAS", p, c, closed, TPolyFillMode::pfAlternate});
  }
  void PolylineXS(TBitmap32&, const TArrayOfFixedPoint& p, TColor32 c, bool closed) override {
    calls.push_back({"PolylineXS", p, c, closed, TPolyFillMode::pfAlternate});
  }
};

inline TFixedPoint Px(double x, double y) {
  return {FixedFromDouble(x), FixedFromDouble(y)};
}

}  // namespace orrery::test
