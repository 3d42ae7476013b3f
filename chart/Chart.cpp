#include "chart/Chart.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "chart/Animation.h"
#include "chart/Colors.h"
#include "chart/FindTint.h"
#include "chart/LabelDrawing.h"
#include "chart/SizeText.h"
#include "compare/Compare.h"
#include "find/Matches.h"
#include "layout/HitTest.h"
#include "layout/Rings.h"
#include "tree/LiveTree.h"
#include "tree/Removal.h"
#include "tree/Scan.h"
#include "tree/TreeBuilder.h"

namespace orrery {

class TChart::TPassPause {
 public:
  explicit TPassPause(TChart& chart) : chart_(chart), running_(chart.pass_ != nullptr) {
    chart_.EndPasses();
  }
  ~TPassPause() {
    if (running_ && !chart_.pass_) chart_.StartPass();
  }
  TPassPause(const TPassPause&) = delete;
  TPassPause& operator=(const TPassPause&) = delete;

 private:
  TChart& chart_;
  bool running_;
};

TChart::TChart(TChartOptions options) : options_(options), tree_(std::make_unique<TFolderTree>()) {
  for (auto& layer : layers_) layer = std::make_unique<TBitmap32Ex>();
  if (!options_.PlainWalk) renderer_ = std::make_unique<TFrameRenderer>(options_.Threads);
}

TChart::~TChart() {
  EndPasses();  // their threads read the tree, which goes next
}

void TChart::EndPasses() {
  pass_.reset();  // stops and waits: quick, its threads look at the stop every few names
  stopping_.clear();
}

void TChart::DropEndedPasses() {
  std::erase_if(stopping_, [](const std::unique_ptr<TFindPass>& p) { return p->Done(); });
}

void TChart::Find(std::shared_ptr<const TFilter> filter) {
  FinishShowing();
  // The old pass's result would be stale: it ends by itself, while the user types on, and
  // goes once it ended, here or at a tick (or when something must write the tree).
  DropEndedPasses();
  if (pass_) {
    pass_->Stop();
    stopping_.push_back(std::move(pass_));
  }
  filter_ = std::move(filter);
  if (filter_) {
    due_.Add(TWork::FindPass);
    Settle();
    return;
  }
  tint_.reset();
  view_.RedrawFinalFramesOnce();
}

void TChart::StartPass() {
  // A pass reads nodes Grow writes, and the names the colour pass walks by (see TWork).
  if (growth_.Live || colorPass_) return;
  pass_ = std::make_unique<TFindPass>(Root(), filter_, index_, view_.Sizes, options_.Threads);
}

void TChart::FinishFind() {
  if (pass_) ShowPassResult();
}

void TChart::ShowPassResult() {
  std::unique_ptr<TMatches> matches = pass_->Take();
  pass_.reset();
  if (!matches) return;
  index_ = matches->Index();
  tint_ = std::make_unique<TFindTint>(std::move(matches));
  view_.RedrawFinalFramesOnce();  // a layer in transition shows it in its next frame anyway
}

TTreeElement* TChart::NextMatch(const TTreeElement* from, bool backwards) {
  if (!tint_) return nullptr;
  // A node of the chart's own tree, which the chart may change.
  return const_cast<TTreeElement*>(tint_->Matches().Next(from, backwards));
}

const TMatches* TChart::Matches() const {
  return tint_ ? &tint_->Matches() : nullptr;
}

const TBitmap32Ex& TChart::LayerBitmap(int layer) const {
  return *layers_.at(static_cast<std::size_t>(layer));
}

void TChart::DropTree() {
  labels_.clear();  // they point into the tree
  ++treeVersion_;
  due_ = {};
  rescan_.ChangeColors.reset();
  disposer_.Dispose(std::move(rescan_.Comparison));  // it reads the tree
  colorPass_.reset();
  rescan_.Ghosts.clear();
  EndPasses();
  tint_.reset();
  index_.reset();
  view_.Hovered = nullptr;
  view_.DetailRoot = nullptr;
  view_.FocusTarget = nullptr;
  // Nothing to draw until the next tree is laid out; running transitions end where they are.
  view_.Drawable = {false, false};
  view_.StopTransitions();
  settling_ = {false, false};
  if (growth_.Live) view_.Sizes = growth_.SizesAfter;
  if (renderer_) renderer_->Limit(0);
  growth_ = TGrowth();
  showLeft_.reset();
  tree_.reset();  // the old tree goes before the next one needs its memory
  tree_ = std::make_unique<TFolderTree>();
}

bool TChart::EndGrowth(std::unique_ptr<TFolderTree> tree, const TViewInputs& controls) {
  labels_.clear();  // they point into the tree
  const TViewInputs inputs = Boxed(controls);
  if (growth_.Live && tree && tree.get() == growth_.Tree) {
    EndGrowthOf(std::move(tree), inputs);
    return true;
  }
  ShowTree(std::move(tree), inputs);
  return false;
}

void TChart::ShowTree(std::unique_ptr<TFolderTree> tree, const TViewInputs& controls) {
  labels_.clear();  // they point into the tree
  const TViewInputs inputs = Boxed(controls);
  DropTree();
  if (tree) tree_ = std::move(tree);
  const bool twoSteps = Root().Count() > options_.ShowInTwoStepsEntries;
  StartColors({}, !twoSteps);
  const TPoint centre = PaintBoxCentre(inputs.BoxWidth, inputs.BoxHeight);
  view_.Centre = view_.CentreFrom = view_.CentreTo = {centre, centre};
  // One pixel per level: the rings grow out of these when the view mode lays them out.
  FirstMainLayout(view_, Root());
  if (options_.KeepEveryMainLevel) KeepMainLevels(Root(), view_.MainRings, INT32_MAX);
  // Begun with the tree: whole at once for a small one, else in steps (Continue).
  due_.Add(TWork::Comparison);
  if (twoSteps) {
    // The records of the levels the relayout keeps, most of what it costs beside the layout
    // itself, are made now: the relayout finds them made, whenever it comes. No find pass
    // runs on this tree yet.
    ApplyViewMode(view_, inputs, true);
    KeepMainLevels(Root(), view_.MainRings, view_.LayerLevels[0], Layouts());
    showLeft_ = inputs;
    Settle();
    return;
  }
  FinishShowing(inputs);
}

void TChart::FinishShowing(const TViewInputs& inputs) {
  showLeft_.reset();
  Relayout(inputs);
  // The rings start from the matches' places: now, or once the matches are all made.
  if (rescan_.FromBaseline) due_.Add(TWork::RingsFromBaseline);
  rescan_.FromBaseline = false;
  due_.Add(TWork::FindPass);
  Settle();
}

void TChart::FinishShowing() {
  if (showLeft_) FinishShowing(*showLeft_);
}

namespace {

// Where the provisional colours of a growing tree come from: a generator of the chart's own,
// so the program's draws, and with them the colours after the growth, are today's.
constexpr std::uint32_t kProvisionalSeed = 25;

// While the tree grows, its scan reads on every core: frames drawn on all of them too would
// take their time from the scan, and wait on threads the scan keeps busy.
constexpr unsigned kGrowingFrameThreads = 2;

}  // namespace

void TChart::ShowLive(std::shared_ptr<TLiveTree> live, const TViewInputs& controls) {
  labels_.clear();  // they point into the tree
  const TViewInputs inputs = Boxed(controls);
  DropTree();
  if (!live || !live->Tree) return;
  growth_.Live = std::move(live);
  growth_.Tree = growth_.Live->Tree.get();
  if (renderer_) renderer_->Limit(kGrowingFrameThreads);
  growth_.SizesAfter = view_.Sizes;
  view_.Sizes = TSizeKind::Apparent;
  growth_.Scheme = kColorRandom;
  growth_.Now = 0;
  growth_.Provisional = TRandom(kProvisionalSeed);
  // A folder not read yet is a leaf: one level, nothing in it. Only this thread writes the
  // nodes it can reach (see TLiveListings).
  Root().SetHeight(1);
  const TPoint centre = PaintBoxCentre(inputs.BoxWidth, inputs.BoxHeight);
  view_.Centre = view_.CentreFrom = view_.CentreTo = {centre, centre};
  FirstMainLayout(view_, Root());
  if (options_.KeepEveryMainLevel) KeepMainLevels(Root(), view_.MainRings, INT32_MAX);
}

void TChart::TakeInListing(TTreeElement& folder) {
  GrowFolders(folder, TakeInChildren(folder.Children(), 0, folder.ChildCount()));
}

std::int64_t TChart::TakeInChildren(std::span<TTreeElement> children, std::size_t first,
                                    std::size_t end) {
  std::int64_t size = 0;
  for (std::size_t i = first; i < end; ++i) {
    TTreeElement& child = children[i];
    const std::size_t position = i + 1;
    child.SetHeight(1);
    size = SaturatingAdd(size, child.Size);
    switch (growth_.Scheme) {
      case kColorFiletype: {
        const TColor32 colour = FiletypeColor(child.Name(), child.IsFolder());
        child.Color = position % 2 == 0 ? DarkenForEvenPosition(colour) : colour;
        break;
      }
      case kColorAge:
        child.Color = AgeColor(child.Date, growth_.Now, position % 2 == 0);
        break;
      default:
        child.Color = RandomColor(growth_.Provisional);
        break;
    }
  }
  return size;
}

void TChart::GrowFolders(TTreeElement& folder, std::int64_t size) {
  // The folder held nothing so far: every folder above grows by what its listing holds.
  const auto entries = static_cast<std::int64_t>(folder.ChildCount());
  for (TTreeElement* e = &folder; e != nullptr; e = e->Parent()) {
    e->Size = SaturatingAdd(e->Size, size);
    e->SetCount(e->Count() + entries);
  }
  std::int64_t height = 2;
  for (TTreeElement* e = &folder; e != nullptr && e->Height() < height; e = e->Parent(), ++height)
    e->SetHeight(height);
}

void TChart::TakeInStep() {
  const std::size_t step = std::max<std::size_t>(options_.StepNodes, 1);
  const std::optional<TPublishedListing> first = growth_.Live->Listings.First();
  if (!first) {
    growth_.Left = 0;  // the closing pass took what was left
    return;
  }
  if (first->Count <= step) {
    const std::vector<TPublishedListing> listings = growth_.Live->Listings.Take(growth_.Left, step);
    growth_.Left = listings.empty() ? 0 : growth_.Left - listings.size();
    for (const TPublishedListing& listing : listings) {
      TLiveListings::Link(listing);
      if (listing.Count > 0) TakeInListing(*listing.Folder);
    }
    return;
  }
  // The sums and the provisional colours do not depend on where the steps fall: the same as
  // the listing's taken in at once.
  const std::span<TTreeElement> children(first->Children, first->Count);
  if (growth_.Part.Children != first->Children) growth_.Part = {first->Children, 0, 0};
  const std::size_t end = std::min(children.size(), growth_.Part.Next + step);
  growth_.Part.Size =
      SaturatingAdd(growth_.Part.Size, TakeInChildren(children, growth_.Part.Next, end));
  growth_.Part.Next = end;
  if (end < children.size()) return;
  growth_.Live->Listings.Take(1);
  TLiveListings::Link(*first);
  GrowFolders(*first->Folder, growth_.Part.Size);
  growth_.Part = {};
  --growth_.Left;
}

bool TChart::Grow(const TViewInputs& controls) {
  const TViewInputs inputs = Boxed(controls);
  if (!growth_.Live) return false;
  // A comparison made in steps reads the tree, which stays as it is until it is whole: the
  // growth waits, and its calls take the comparison's steps meanwhile.
  if (Comparing()) {
    Continue();
    return false;
  }
  // A transition the user started plays to its end first (a final frame drawn once more, for
  // new colours, say, is no transition).
  const auto userTransition = [this] {
    for (const TTransition& t : view_.Transition)
      if (!t.Short() && t.FramesDrawn() < TTransition::kFrames - 1) return true;
    return false;
  };
  if (growth_.Left == 0 && !growth_.LayoutDue) {
    if (userTransition()) return false;
    // The growth takes what was read until now; what comes meanwhile waits for the next.
    growth_.Left = growth_.Live->Listings.Waiting();
    if (growth_.Left == 0) return false;
  }
  if (growth_.Left > 0) {
    TakeInStep();
    growth_.LayoutDue = true;
    if (growth_.Left > 0) return true;
  }
  if (userTransition()) return false;
  growth_.LayoutDue = false;
  GrowthRelayout(inputs);
  for (TTransition& t : view_.Transition)
    if (t.FramesDrawn() == 0 && !t.Idle()) t.StartShort(t.AnglesFirst());
  return true;
}

void TChart::EndGrowthOf(std::unique_ptr<TFolderTree> tree, const TViewInputs& inputs) {
  ++treeVersion_;
  if (renderer_) renderer_->Limit(0);  // the scan has ended
  // The closing pass linked what the growth had left, and totalled it.
  const TGrowth growth = std::exchange(growth_, TGrowth());
  tree_ = std::move(tree);
  view_.Sizes = growth.SizesAfter;
  // The colours after a scan are those of ShowTree. A scheme chosen during the growth then
  // applies to them, as when it is chosen after the scan: the draws move the generator on,
  // and each node takes the scheme's colour in the same step (a folder's last listings may
  // have come in after the growth's last step).
  TScanColorPass::TRecolor recolor;
  if (growth.Scheme != kColorRandom)
    recolor = [scheme = growth.Scheme, now = growth.Now](const TTreeElement& e) {
      return SchemeColor(e, scheme, now);
    };
  if (!StartColors(std::move(recolor)) && growth.Scheme != kColorRandom)
    AssignColors(Root(), growth.Scheme, growth.Now, Random());
  // Compared now that it is whole; its rings came from the growth, not from a baseline's.
  due_.Add(TWork::Comparison);
  rescan_.FromBaseline = false;
  GrowthRelayout(inputs);
  settling_ = {true, true};
  due_.Add(TWork::FindPass);
  Settle();
}

bool TChart::StartColors(TScanColorPass::TRecolor recolor, bool stepNow) {
  if (!tree_->ColorsPending()) return false;
  colorPass_ = std::make_unique<TScanColorPass>(*tree_, Random(), std::move(recolor));
  // A tree of a step or less is coloured at once with its first step, as every small one
  // always was.
  if (stepNow && colorPass_->Step(options_.StepNodes)) colorPass_.reset();
  return true;
}

void TChart::FinishColors() {
  if (!colorPass_) return;
  colorPass_->Step(SIZE_MAX);
  colorPass_.reset();
  Settle();
}

TChart::TWorkSet TChart::Waiting() const {
  TWorkSet waiting = due_;
  if (showLeft_) waiting.Add(TWork::Relayout);
  if (colorPass_) waiting.Add(TWork::ScanColors);
  if (rescan_.Comparison && !rescan_.Comparison->Whole()) waiting.Add(TWork::Comparison);
  if (rescan_.ChangeColors) waiting.Add(TWork::ChangeColors);
  if (pass_) waiting.Add(TWork::FindPass);
  return waiting;
}

void TChart::Settle() {
  if (due_.Has(TWork::Comparison)) {
    due_.Remove(TWork::Comparison);
    Compare();
  }
  const TWorkSet waiting = Waiting();
  const bool compared = !waiting.Has(TWork::Comparison);  // none to make, or whole
  if (due_.Has(TWork::RingsFromBaseline) && !waiting.Has(TWork::Relayout) && compared) {
    due_.Remove(TWork::RingsFromBaseline);
    if (rescan_.Comparison) StartFromBaseline();
  }
  // The Change colours go over the scan's: once both the comparison and those are whole.
  if (due_.Has(TWork::ChangeColors) && compared && !waiting.Has(TWork::ScanColors)) {
    due_.Remove(TWork::ChangeColors);
    if (rescan_.Comparison && view_.ColorMode == kColorChange) StartChangeColors();
  }
  if (due_.Has(TWork::FindPass) && !growth_.Live && !waiting.Has(TWork::Relayout) &&
      !waiting.Has(TWork::ScanColors)) {
    due_.Remove(TWork::FindPass);
    if (filter_ && !pass_) StartPass();
  }
}

bool TChart::Continue() {
  if (showLeft_) {
    FinishShowing();
    return true;
  }
  if (colorPass_) {
    if (!colorPass_->Step(options_.StepNodes)) return true;
    colorPass_.reset();
    Settle();
    return Comparing();
  }
  if (rescan_.Comparison && !rescan_.Comparison->Whole()) {
    if (rescan_.Comparison->Step(options_.StepNodes)) Settle();
    return Comparing();
  }
  if (rescan_.ChangeColors && rescan_.ChangeColors->Step(options_.StepNodes))
    rescan_.ChangeColors.reset();
  return rescan_.ChangeColors != nullptr;
}

bool TChart::Comparing() const {
  return (rescan_.Comparison && !rescan_.Comparison->Whole()) || rescan_.ChangeColors;
}

const TComparison* TChart::Comparison() const {
  return rescan_.Comparison && rescan_.Comparison->Whole() ? rescan_.Comparison.get() : nullptr;
}

TParallelFor TChart::Layouts() const {
  // On every thread even while the tree grows: the scan gives the same time to a layout on
  // two threads as on all of them, and the window waits less.
  return renderer_ ? renderer_->Threads(true) : TParallelFor{};
}

void TChart::GrowthRelayout(const TViewInputs& inputs) {
  const TPassPause pause(*this);
  rescan_.Ghosts.clear();
  // As a change of mode relays out, but the centres glide to where the focused segment now
  // lies: its angles moved with the tree, and the chart of the tree shown once scanned
  // places its centre by the final ones.
  ApplyViewMode(view_, inputs, false);
  RelayoutMainLayer(view_, Root(), false, Layouts());
  ApplyViewMode(view_, inputs, true);
  RelayoutDetailLayer(view_, Root(), Layouts());
}

namespace {

// Runs of the children of a folder of very many, settled on the frame threads.
constexpr std::size_t kSettleRun = 4096;

// Current := To for every node of `layer` on `stack` and below; with `runs`, the children of a
// folder of very many go there in runs instead.
void SettleBelow(std::vector<TTreeElement*>& stack, int layer,
                 std::vector<std::pair<TTreeElement*, std::size_t>>* runs) {
  while (!stack.empty()) {
    TTreeElement& e = *stack.back();
    stack.pop_back();
    // Main geometry below a node implies its own; detail geometry is flagged from above.
    if (layer == kMainLayer ? !e.HasGeometry(layer) : !e.HasDetailBelow()) continue;
    if (e.HasGeometry(layer)) {
      LayerGeom& g = e.MutableGeometry(layer);
      g.Current = g.To;
    }
    if (runs != nullptr && e.ChildCount() >= kSettleRun) {
      for (std::size_t first = 0; first < e.ChildCount(); first += kSettleRun)
        runs->emplace_back(&e, first);
      continue;
    }
    for (TTreeElement& c : e.Children()) stack.push_back(&c);
  }
}

}  // namespace

void TChart::SettleLayer(int layer) {
  const TParallelFor parallel = Layouts();
  std::vector<std::pair<TTreeElement*, std::size_t>> runs;
  std::vector<TTreeElement*> stack{&Root()};
  SettleBelow(stack, layer, parallel ? &runs : nullptr);
  if (runs.empty()) return;
  parallel(runs.size(), [&](std::size_t i) {
    const auto [folder, first] = runs[i];
    std::vector<TTreeElement*> below;
    for (TTreeElement& c :
         folder->Children().subspan(first, std::min(kSettleRun, folder->ChildCount() - first)))
      below.push_back(&c);
    SettleBelow(below, layer, nullptr);
  });
}

void TChart::AddGhosts(const TTreeElement& gone, const TTreeElement& old, const TTreeElement& now) {
  const Sector& o = old.Geometry(kMainLayer).Current;
  const Sector& n = now.Geometry(kMainLayer).To;
  const Sector& g = gone.Geometry(kMainLayer).Current;
  // Where the gone segment's middle falls in its folder's new sweep: its neighbours meet there.
  const double oldSweep = o.EndAngle - o.StartAngle;
  const double share =
      oldSweep > 0 ? ((g.StartAngle + g.EndAngle) / 2 - o.StartAngle) / oldSweep : 0;
  const double angle = n.StartAngle + share * (n.EndAngle - n.StartAngle);
  const double oldWidth = o.OuterRadius - o.InnerRadius;
  const double scale = oldWidth > 0 ? (n.OuterRadius - n.InnerRadius) / oldWidth : 1;
  const std::int32_t level = now.Level() + 1;
  std::vector<std::pair<const TTreeElement*, std::int32_t>> stack{{&gone, level}};
  while (!stack.empty()) {
    const auto [e, depth] = stack.back();
    stack.pop_back();
    const Sector& from = e->Geometry(kMainLayer).Current;
    Sector to{n.OuterRadius + (from.InnerRadius - o.OuterRadius) * scale,
              n.OuterRadius + (from.OuterRadius - o.OuterRadius) * scale, angle, angle};
    const TColor32 color =
        view_.ColorMode == kColorChange ? ChangeColor(TChangeStatus::Gone, 0, 0, false) : e->Color;
    rescan_.Ghosts.push_back({from, to, color, depth});
    for (const TTreeElement& c : e->Children())
      if (c.HasGeometry(kMainLayer)) stack.push_back({&c, depth + 1});
  }
}

void TChart::KeepTreeAsBaseline(double takenAt) {
  labels_.clear();  // they point into the tree
  FinishShowing();  // the rescan's rings start from where this tree's stand
  StartRingsFromBaseline();
  FinishColors();  // the rescan's ghosts take the colours drawn
  rescan_.ChangeColors.reset();
  disposer_.Dispose(std::move(rescan_.Comparison));
  disposer_.Dispose(
      std::exchange(rescan_.Baseline, std::shared_ptr<const TFolderTree>(std::move(tree_))));
  tree_ = std::make_unique<TFolderTree>();
  rescan_.TakenAt = takenAt;
  DropTree();
  rescan_.FromBaseline = true;
}

void TChart::SetBaseline(std::shared_ptr<const TFolderTree> baseline, double takenAt) {
  FinishShowing();
  StartRingsFromBaseline();
  // The comparison reads the baseline it replaces: both go, and off this thread.
  disposer_.Dispose(std::move(rescan_.Comparison));
  disposer_.Dispose(std::exchange(rescan_.Baseline, std::move(baseline)));
  rescan_.TakenAt = takenAt;
  rescan_.FromBaseline = false;
  due_.Add(TWork::Comparison);
  Settle();
}

void TChart::Compare() {
  rescan_.ChangeColors.reset();
  disposer_.Dispose(std::move(rescan_.Comparison));
  if (!rescan_.Baseline) return;
  rescan_.Comparison = std::make_unique<TComparison>(Root(), rescan_.Baseline->Root(), view_.Sizes,
                                                     TComparison::TInSteps{});
  // A tree of a step's nodes or less is compared at once, as every small one always was.
  rescan_.Comparison->Step(options_.StepNodes);
  due_.Add(TWork::ChangeColors);
}

void TChart::StartRingsFromBaseline() {
  if (due_.Has(TWork::RingsFromBaseline)) FinishComparison();
}

void TChart::FinishComparison() {
  if (rescan_.Comparison && !rescan_.Comparison->Whole()) rescan_.Comparison->Step(SIZE_MAX);
  Settle();
}

void TChart::StartChangeColors() {
  rescan_.ChangeColors = std::make_unique<TChangeColorPass>(Root(), *rescan_.Comparison);
  view_.RedrawFinalFramesOnce();
  if (rescan_.ChangeColors->Step(options_.StepNodes)) rescan_.ChangeColors.reset();
}

void TChart::StartFromBaseline() {
  // Only nodes with main geometry are drawn, and their parents all have it too.
  std::vector<TTreeElement*> stack{&Root()};
  std::vector<const TTreeElement*> matches, gone;
  while (!stack.empty()) {
    TTreeElement& e = *stack.back();
    stack.pop_back();
    const TTreeElement* was = rescan_.Comparison->Before(e);
    if (was != nullptr && was->HasGeometry(kMainLayer)) {
      TComparison::MatchChildren(e, was, matches, &gone);
      for (const TTreeElement* g : gone)
        if (g->HasGeometry(kMainLayer)) AddGhosts(*g, *was, e);
    }
    for (TTreeElement& c : e.Children()) {
      if (!c.HasGeometry(kMainLayer)) continue;
      LayerGeom& g = c.MutableGeometry(kMainLayer);
      const TTreeElement* old = rescan_.Comparison->Before(c);
      if (old != nullptr && old->HasGeometry(kMainLayer)) {
        g.From = old->Geometry(kMainLayer).Current;
      } else {
        g.From = g.To;
        g.From.EndAngle = g.From.StartAngle;
      }
      stack.push_back(&c);
    }
  }
}

void TChart::Relayout(const TViewInputs& controls) {
  const TViewInputs inputs = Boxed(controls);
  if (showLeft_) {  // the tree's first relayout comes now, with these controls
    FinishShowing(inputs);
    return;
  }
  StartRingsFromBaseline();
  const TPassPause pause(*this);
  rescan_.Ghosts.clear();
  ViewModeRelayout(view_, Root(), inputs, Layouts());
}

TFocusResult TChart::Focus(TTreeElement* element, const TViewInputs& controls) {
  const TViewInputs inputs = Boxed(controls);
  FinishShowing();
  StartRingsFromBaseline();
  const TPassPause pause(*this);
  rescan_.Ghosts.clear();
  return FocusElement(view_, Root(), inputs, element, Layouts());
}

TFocusResult TChart::Up(const TViewInputs& controls) {
  const TViewInputs inputs = Boxed(controls);
  FinishShowing();
  StartRingsFromBaseline();
  const TPassPause pause(*this);
  rescan_.Ghosts.clear();
  return FocusParent(view_, Root(), inputs, Layouts());
}

void TChart::CloseDetail(const TViewInputs& controls) {
  if (view_.DetailRoot == nullptr && view_.FocusTarget == nullptr) return;
  const TViewInputs inputs = Boxed(controls);
  FinishShowing();
  StartRingsFromBaseline();
  const TPassPause pause(*this);
  rescan_.Ghosts.clear();
  view_.DetailRoot = nullptr;
  view_.FocusTarget = nullptr;
  ViewModeRelayout(view_, Root(), inputs, Layouts());
}

TFocusResult TChart::FocusFolder(std::string_view path, const TViewInputs& inputs) {
  return Focus(&DeepestScannedFolder(Root(), path), inputs);
}

TChart::TRemoval TChart::Remove(TTreeElement& element, const TViewInputs& controls) {
  labels_.clear();  // they point into the tree
  const TViewInputs inputs = Boxed(controls);
  if (growth_.Live) return {};  // the scan still holds nodes the removal would move
  FinishShowing();
  StartRingsFromBaseline();
  FinishColors();  // its walk holds nodes the removal would move
  TTreeElement* const folder = element.Parent();
  const bool hadDetail = view_.DetailRoot != nullptr;
  const bool hadFocusTarget = view_.FocusTarget != nullptr;
  TTreeElement** refs[] = {&view_.Hovered, &view_.DetailRoot, &view_.FocusTarget};
  const bool passRan = pass_ != nullptr;
  EndPasses();
  if (!RemoveElement(*tree_, element, refs)) {
    if (passRan) due_.Add(TWork::FindPass);
    Settle();
    return {};
  }
  ++treeVersion_;
  // The matches numbered the old listings: a new pass, waited for, so that nothing shows or
  // steps to an element that left.
  tint_.reset();
  index_.reset();
  due_.Add(TWork::FindPass);
  TRemoval removal{true, {}};
  const bool detailGone = hadDetail && view_.DetailRoot == nullptr;
  if (detailGone && folder != &Root()) view_.DetailRoot = folder;
  if (hadFocusTarget && view_.FocusTarget == nullptr) view_.FocusTarget = view_.DetailRoot;
  due_.Add(TWork::Comparison);  // the comparison numbered the old listings
  Relayout(inputs);             // with a transition, as after a change of mode
  Settle();
  FinishFind();
  if (detailGone && view_.DetailRoot != nullptr)
    removal.Shown.ShowFolder = view_.DetailRoot->Path();
  return removal;
}

void TChart::ChooseSizes(TSizeKind sizes, const TViewInputs& controls) {
  const TViewInputs inputs = Boxed(controls);
  if (sizes == TSizeKind::Freed) return;  // no layout's: freed sizes do not add up
  StartRingsFromBaseline();
  if (growth_.Live) {
    growth_.SizesAfter = sizes;  // folders' disk usage is known once they are totalled
    return;
  }
  FinishShowing();
  const bool changed = sizes != view_.Sizes;
  view_.Sizes = sizes;
  Relayout(inputs);
  if (changed) {
    due_.Add(TWork::Comparison);
    // Size bounds and the matches' total are in the size in use: find again in the new one.
    due_.Add(TWork::FindPass);
  }
  Settle();
}

bool TChart::Recolor(std::int32_t scheme, double now) {
  FinishShowing();
  StartRingsFromBaseline();  // its ghosts take the colours of the scheme before
  FinishColors();            // the scheme applies to the scan's colours, and draws after them
  if (scheme == kColorChange) {
    if (!rescan_.Comparison) return false;
    view_.ColorMode = scheme;
    view_.RedrawFinalFramesOnce();
    due_.Add(TWork::ChangeColors);  // once the comparison is whole
    Settle();
    return false;
  }
  due_.Remove(TWork::ChangeColors);
  rescan_.ChangeColors.reset();  // the scheme's colours take their place
  if (growth_.Live) {
    // Entries still to come take the scheme as they come; Random stays provisional (and off
    // the program's generator) until the growth ends.
    if (scheme >= kColorRandom && scheme <= kColorAge) {
      growth_.Scheme = scheme;
      growth_.Now = now;
      growth_.Part = {};  // a listing taken in part takes the scheme from its first child on
    }
    return ChooseColorScheme(view_, Root(), scheme, now,
                             scheme == kColorRandom ? growth_.Provisional : Random());
  }
  return ChooseColorScheme(view_, Root(), scheme, now, Random());
}

bool TChart::Tick(TBitmap32& backBuffer) {
  if (Continue()) return false;  // no frame mixes provisional and final colours
  if (pass_ && pass_->Done()) ShowPassResult();
  DropEndedPasses();
  for (int layer = 0; layer < 2; ++layer) {
    const auto L = static_cast<std::size_t>(layer);
    if (!settling_[L]) continue;
    const TTransition& t = view_.Transition[L];
    if (t.FramesDrawn() == TTransition::kFrames - 1 || t.Idle()) {
      if (!t.Idle()) SettleLayer(layer);  // the final frame comes now
      settling_[L] = false;
    }
  }
  const bool drew = AnimationTick(view_, Root(), {*layers_[0], *layers_[1], backBuffer},
                                  renderer_.get(), tint_.get(), rescan_.Ghosts);
  if (view_.Transition[kMainLayer].Idle()) rescan_.Ghosts.clear();  // shrunk away
  if (drew) {
    // A frame in transition shows no labels: the composite above has none.
    labels_.clear();
    if (labelsShown_ && view_.Transition[0].Idle() && view_.Transition[1].Idle()) {
      labels_ = PlaceLabels(backBuffer);
      labelDrawing_->Draw(backBuffer, labels_, box_.PixelRatio);
    }
  }
  return drew;
}

void TChart::ShowLabels(bool on) {
  if (on == labelsShown_) return;
  labelsShown_ = on;
  if (on && !labelDrawing_) labelDrawing_ = std::make_unique<TLabelDrawing>();
  labels_.clear();
  // The back buffer holds the labels drawn over the layers: it is made again from them.
  view_.RedrawFinalFramesOnce();
}

namespace {

// Labels outside the rings are tried for at most this many of the segments too small to carry
// one inside, the largest: the texts are made only for those.
constexpr std::size_t kOutsideCandidates = 4 * kMostOutsideLabels;

struct TLabelCandidate {
  const TTreeElement* Node;
  Sector Where;
  double Area;
};

// What a segment of `color` shows on screen: a translucent one over the black background.
TColor32 OverBlack(TColor32 color) {
  const TColor32 a = color >> 24;
  const auto channel = [&](int shift) {
    return ((color >> shift & 0xFFu) * a + 127) / 255 << shift;
  };
  return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

}  // namespace

void TChart::LabelSegments(int layer, std::vector<TLabelSegment>& out) const {
  const auto L = static_cast<std::size_t>(layer);
  if (!view_.Drawable[L] || (layer == kDetailLayer && view_.DetailRoot == nullptr)) return;
  const double lineHeight = labelDrawing_->Metrics().LineHeight;
  std::vector<TLabelCandidate> carry, others;
  const auto consider = [&](const TTreeElement& node) {
    const Sector& s = node.Geometry(layer).Current;
    const double span = s.EndAngle - s.StartAngle;
    // Thin segments are drawn in grey runs, not as themselves.
    if (!(span > kThinSpan) || !(s.OuterRadius > s.InnerRadius)) return;
    const double area = span * (s.OuterRadius * s.OuterRadius - s.InnerRadius * s.InnerRadius) / 2;
    (MayCarryLabel(s, lineHeight) ? carry : others).push_back({&node, s, area});
  };
  // The plan of the layer's last frame lists every segment that may be wider than a thin run:
  // a list bounded by what the frame shows, however many entries the tree holds.
  const TLayerPlan* plan = renderer_ ? renderer_->Plan(layer) : nullptr;
  if (plan != nullptr && plan->Key->Element == &Root() && plan->Key->Depth == 1 &&
      plan->Key->LevelLimit == view_.LayerLevels[L]) {
    for (const TTreeElement* node : plan->WideNodes) consider(*node);
  } else {
    // The frame's own walk (the plain walk, or records too far apart for a plan).
    struct TAt {
      const TTreeElement* Node;
      std::int32_t Depth;
    };
    std::vector<TAt> stack{{&Root(), 0}};
    while (!stack.empty()) {
      const TAt at = stack.back();
      stack.pop_back();
      if (at.Depth + 1 >= view_.LayerLevels[L]) continue;
      for (const TTreeElement& c : at.Node->Children()) {
        if (layer == kDetailLayer && !c.HasDetailBelow()) continue;
        if (!c.HasGeometry(layer)) continue;
        consider(c);
        if (c.ChildCount() > 0) stack.push_back({&c, at.Depth + 1});
      }
    }
  }
  if (others.size() > kOutsideCandidates) {
    std::nth_element(
        others.begin(), others.begin() + kOutsideCandidates, others.end(),
        [](const TLabelCandidate& a, const TLabelCandidate& b) { return a.Area > b.Area; });
    others.resize(kOutsideCandidates);
  }
  const TPoint c = view_.Centre[L];
  const TComparison* comparison = view_.ColorMode == kColorChange ? Comparison() : nullptr;
  for (const std::vector<TLabelCandidate>* group : {&carry, &others}) {
    for (const TLabelCandidate& k : *group) {
      TLabelSegment seg;
      seg.Node = k.Node;
      seg.Layer = layer;
      seg.Centre = {static_cast<double>(c.X), static_cast<double>(c.Y)};
      seg.Where = k.Where;
      seg.Color = OverBlack(tint_ ? tint_->ColorOf(*k.Node) : k.Node->Color);
      seg.Dimmed = tint_ && !tint_->Matches().Contains(*k.Node);
      if (tint_ && k.Node->ChildCount() > 0 && tint_->Marked(*k.Node))
        seg.MarkPixels =
            std::max(kMarkPixels, kMarkShare * (k.Where.OuterRadius - k.Where.InnerRadius)) + 1;
      seg.Name = TLabelDrawing::ShownName(k.Node->Name());
      if (comparison != nullptr) {
        seg.Size = ShortChangeText(comparison->Of(*k.Node)).toStdString();
      } else {
        seg.Size = ReadableSize(LayoutSize(*k.Node, view_.Sizes)).toStdString();
      }
      out.push_back(std::move(seg));
    }
  }
}

std::vector<TLabelPlacement> TChart::PlaceLabels(const TBitmap32& frame) {
  if (!labelDrawing_) labelDrawing_ = std::make_unique<TLabelDrawing>();
  std::vector<TLabelSegment> segments;
  LabelSegments(kMainLayer, segments);
  const std::size_t mainCount = segments.size();
  LabelSegments(kDetailLayer, segments);
  TLabelScene scene;
  scene.BoxWidth = box_.Width;
  scene.BoxHeight = box_.Height;
  for (int layer = 0; layer < 2; ++layer) {
    const auto L = static_cast<std::size_t>(layer);
    const std::size_t first = layer == 0 ? 0 : mainCount;
    const std::size_t end = layer == 0 ? mainCount : segments.size();
    Sector hull{1e300, 0, 1e300, -1e300};
    for (std::size_t i = first; i < end; ++i) {
      const Sector& w = segments[i].Where;
      hull = {std::min(hull.InnerRadius, w.InnerRadius), std::max(hull.OuterRadius, w.OuterRadius),
              std::min(hull.StartAngle, w.StartAngle), std::max(hull.EndAngle, w.EndAngle)};
    }
    scene.OuterRadius[L] = hull.OuterRadius;
    scene.Centre[L] = {static_cast<double>(view_.Centre[L].X),
                       static_cast<double>(view_.Centre[L].Y)};
    scene.Hull[L] = hull;
    scene.HasHull[L] = end > first;
  }
  // A detail ring round the main rings: labels outside go round both.
  if (view_.DetailRoot != nullptr && view_.Centre[0] == view_.Centre[1])
    scene.OuterRadius[0] = scene.OuterRadius[1] =
        std::max(scene.OuterRadius[0], scene.OuterRadius[1]);
  if (view_.DetailRoot != nullptr && view_.DetailRoot->Level() < view_.LayerLevels[0]) {
    const TPoint m = MarkerPoint(view_.DetailRoot->Geometry(kMainLayer).Current, view_.Centre[0]);
    constexpr double kReach = kMarkerHalfSize + 2;
    scene.KeepOff.push_back(
        {{static_cast<double>(m.X), static_cast<double>(m.Y)}, kReach, kReach, 0});
  }
  const double ratio = box_.PixelRatio;
  scene.Background = [&frame, ratio](const TLabelBox& box) {
    return TLabelDrawing::Background(frame, box, ratio);
  };
  return orrery::PlaceLabels(segments, labelDrawing_->Metrics(), scene);
}

TTreeElement* TChart::HoverAt(std::int32_t x, std::int32_t y) {
  view_.Hovered = ElementAt(x, y);
  return view_.Hovered;
}

TTreeElement* TChart::ElementAt(std::int32_t x, std::int32_t y) {
  FinishShowing();  // the answer is of the rings laid out
  return hits_.HoveredElementAt(view_, Root(), x, y);
}

bool TChart::Resize(const TBoxSize& box) {
  box_ = box;
  bool resized = false;
  for (const auto& layer : layers_)
    resized = resized || layer->Width() != box.DeviceWidth || layer->Height() != box.DeviceHeight ||
              layer->PixelRatio != box.PixelRatio;
  if (!resized) return false;
  for (auto& layer : layers_) {
    layer->SetSize(box.DeviceWidth, box.DeviceHeight);
    layer->PixelRatio = box.PixelRatio;
  }
  // A new size empties both bitmaps and the box's buffer: layers at rest draw their final frame
  // again, and a running transition its next frame, at the next tick, so the chart never shows
  // black and a tick that draws one layer composites the other one whole.
  view_.RedrawFinalFramesOnce();
  return true;
}

TViewInputs TChart::Boxed(TViewInputs inputs) const {
  inputs.BoxWidth = box_.Width;
  inputs.BoxHeight = box_.Height;
  return inputs;
}

}  // namespace orrery
