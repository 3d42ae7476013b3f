#include "chart/Chart.h"

#include <utility>

#include "chart/Animation.h"
#include "chart/Colors.h"
#include "layout/HitTest.h"
#include "layout/Rings.h"
#include "tree/Scan.h"

namespace orrery {

TChart::TChart(TChartOptions options) : options_(options), tree_(std::make_unique<TFolderTree>()) {
  for (auto& layer : layers_) layer = std::make_unique<TBitmap32Ex>();
  if (!options_.PlainWalk) renderer_ = std::make_unique<TFrameRenderer>(options_.Threads);
}

TChart::~TChart() = default;

const TBitmap32Ex& TChart::LayerBitmap(int layer) const {
  return *layers_.at(static_cast<std::size_t>(layer));
}

void TChart::DropTree() {
  view_.Hovered = nullptr;
  view_.DetailRoot = nullptr;
  view_.FocusTarget = nullptr;
  // Nothing to draw until the next tree is laid out; running transitions end where they are.
  view_.Drawable = {false, false};
  view_.StopTransitions();
  tree_.reset();  // the old tree goes before the next one needs its memory
  tree_ = std::make_unique<TFolderTree>();
}

void TChart::ShowTree(std::unique_ptr<TFolderTree> tree, const TViewInputs& inputs) {
  DropTree();
  if (tree) tree_ = std::move(tree);
  if (tree_->ColorsPending()) AssignScanColors(*tree_, Random());
  const TPoint centre = PaintBoxCentre(inputs.BoxWidth, inputs.BoxHeight);
  view_.Centre = view_.CentreFrom = view_.CentreTo = {centre, centre};
  // One pixel per level: the rings grow out of these when the view mode lays them out.
  FirstMainLayout(view_, Root());
  if (options_.KeepEveryMainLevel) KeepMainLevels(Root(), view_.MainRings, INT32_MAX);
  Relayout(inputs);
}

void TChart::Relayout(const TViewInputs& inputs) {
  ViewModeRelayout(view_, Root(), inputs);
}

TFocusResult TChart::Focus(TTreeElement* element, const TViewInputs& inputs) {
  return FocusElement(view_, Root(), inputs, element);
}

TFocusResult TChart::Up(const TViewInputs& inputs) {
  return FocusParent(view_, Root(), inputs);
}

TFocusResult TChart::FocusFolder(std::string_view path, const TViewInputs& inputs) {
  return Focus(&DeepestScannedFolder(Root(), path), inputs);
}

TChart::TRemoval TChart::Remove(TTreeElement& element, const TViewInputs& inputs) {
  TTreeElement* const folder = element.Parent();
  const bool hadDetail = view_.DetailRoot != nullptr;
  const bool hadFocusTarget = view_.FocusTarget != nullptr;
  TTreeElement** refs[] = {&view_.Hovered, &view_.DetailRoot, &view_.FocusTarget};
  if (!tree_->RemoveElement(element, refs)) return {};
  TRemoval removal{true, {}};
  const bool detailGone = hadDetail && view_.DetailRoot == nullptr;
  if (detailGone && folder != &Root()) view_.DetailRoot = folder;
  if (hadFocusTarget && view_.FocusTarget == nullptr) view_.FocusTarget = view_.DetailRoot;
  Relayout(inputs);  // with a transition, as after a change of mode
  if (detailGone && view_.DetailRoot != nullptr)
    removal.Shown.ShowFolder = view_.DetailRoot->Path();
  return removal;
}

void TChart::ChooseSizes(TSizeKind sizes, const TViewInputs& inputs) {
  if (sizes == TSizeKind::Freed) return;  // no layout's: freed sizes do not add up
  view_.Sizes = sizes;
  Relayout(inputs);
}

bool TChart::Recolor(std::int32_t scheme, double now) {
  return ChooseColorScheme(view_, Root(), scheme, now, Random());
}

bool TChart::Tick(TBitmap32& backBuffer) {
  return AnimationTick(view_, Root(), {*layers_[0], *layers_[1], backBuffer}, renderer_.get());
}

TTreeElement* TChart::HoverAt(std::int32_t x, std::int32_t y) {
  view_.Hovered = ElementAt(x, y);
  return view_.Hovered;
}

TTreeElement* TChart::ElementAt(std::int32_t x, std::int32_t y) {
  return HoveredElementAt(view_, Root(), x, y);
}

bool TChart::Resize(std::int32_t width, std::int32_t height, double pixelRatio) {
  bool resized = false;
  for (const auto& layer : layers_)
    resized = resized || layer->Width() != width || layer->Height() != height ||
              layer->PixelRatio != pixelRatio;
  if (!resized) return false;
  for (auto& layer : layers_) {
    layer->SetSize(width, height);
    layer->PixelRatio = pixelRatio;
  }
  // A new size empties both bitmaps and the box's buffer: layers at rest draw their final frame
  // again, and a running transition its next frame, at the next tick, so the chart never shows
  // black and a tick that draws one layer composites the other one whole.
  view_.RedrawFinalFramesOnce();
  return true;
}

}  // namespace orrery
