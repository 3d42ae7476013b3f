// A find on the rings: matches keep their colours, everything else is dimmed, and folders with
// matches below the ring limit are marked.
#pragma once

#include <memory>

#include "chart/LayerRenderer.h"
#include "find/Matches.h"

namespace orrery {

// The colour a segment that is no match is drawn in: a quarter of its brightness over a dark
// grey, so that the rings' shapes still show.
constexpr TColor32 DimmedColor(TColor32 color) {
  return 0xFF000000u | (((color >> 2) & 0x3F3F3Fu) + 0x181818u);
}

class TFindTint final : public TSegmentTint {
 public:
  explicit TFindTint(std::unique_ptr<TMatches> matches) : matches_(std::move(matches)) {}
  const TMatches& Matches() const { return *matches_; }

  TColor32 ColorOf(const TTreeElement& node) const override {
    return matches_->Contains(node) ? node.Color : DimmedColor(node.Color);
  }
  TColor32 RunColor() const override { return DimmedColor(kRunColor); }
  bool Marked(const TTreeElement& folder) const override { return matches_->HoldsBelow(folder); }

 private:
  std::unique_ptr<TMatches> matches_;
};

}  // namespace orrery
