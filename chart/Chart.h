// The chart as one object: the folder tree on show, the view state of both layers, the two
// layer bitmaps and the frame renderer that draws into them. Its operations are what a user
// does (show a tree, change the mode or ring counts, focus, "up", remove an element, choose
// colours, hover, resize) and each keeps the order of steps and every reference into the tree
// right, so the window and the tests drive the chart alike and none of them repeats the steps.
// No widgets: the back buffer the frames are composited into belongs to the caller (the paint
// box), and the caller gathers the controls' values into a TViewInputs. The box's size comes
// through Resize alone: the operations lay out for the box last given there, whatever the
// inputs' BoxWidth and BoxHeight say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chart/Animation.h"
#include "chart/FrameRenderer.h"
#include "chart/Labels.h"
#include "find/Filter.h"
#include "layout/Focus.h"
#include "layout/HitTest.h"
#include "layout/ViewModes.h"
#include "layout/ViewState.h"
#include "render/G32_Interface.h"
#include "tree/Disposer.h"
#include "tree/Random.h"
#include "tree/TreeBuilder.h"
#include "tree/TreeElement.h"

namespace orrery {

class TChangeColorPass;
class TComparison;
class TFindPass;
struct TLiveTree;
class TFindTint;
class TLabelDrawing;
class TMatches;
class TNodeIndex;

// A tree of some millions of entries costs its first relayout some hundred milliseconds: its
// new records, and the layout that fills them.
inline constexpr std::int64_t kShowInTwoStepsEntries = std::int64_t{1} << 21;

// The paint box the chart is drawn in: its size in box pixels (the layout's and the mouse's),
// in device pixels (the layer bitmaps' and the back buffer's), and the device pixels per box
// pixel.
struct TBoxSize {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t DeviceWidth = 0;
  std::int32_t DeviceHeight = 0;
  double PixelRatio = 1;
  // A box of `width` x `height` pixels, one device pixel each.
  static constexpr TBoxSize Plain(std::int32_t width, std::int32_t height) {
    return {width, height, width, height, 1};
  }
};

struct TChartOptions {
  // Threads that draw a frame, the caller's included; 0 takes one per core.
  unsigned Threads = 0;
  // Frames by the plain single-threaded walk instead of the frame renderer (a reference for
  // the renderer's tests; the pixels are the same).
  bool PlainWalk = false;
  // Every level keeps main geometry, as every node once did (a reference for the kept-levels
  // rule's tests; the chart looks the same).
  bool KeepEveryMainLevel = false;
  // Where random colours are drawn from; the program's generator unless a test brings its own.
  TRandom* Random = nullptr;
  // Nodes a step of the work Continue takes (tests take many steps of a small tree).
  std::size_t StepNodes = kStepNodes;
  // A tree of more entries than this is shown in two steps (see ShowTree); tests show small
  // trees so too.
  std::int64_t ShowInTwoStepsEntries = kShowInTwoStepsEntries;
};

class TChart {
 public:
  explicit TChart(TChartOptions options = {});
  ~TChart();
  TChart(const TChart&) = delete;
  TChart& operator=(const TChart&) = delete;

  const TTreeElement& Root() const { return Shown().Root(); }
  // The tree on show, for writing it out (Save Scan).
  const TFolderTree& Tree() const { return Shown(); }
  TTreeElement& Root() { return Shown().Root(); }
  const TViewState& View() const { return view_; }
  // Counts the changes of the tree on show (another tree, a removal, the growth's end): what
  // was worked out of it is stale once this moved on.
  std::uint64_t TreeVersion() const { return treeVersion_; }
  // Nodes a step of the chart's work takes (TChartOptions::StepNodes); a loading steps its
  // closing pass by as many.
  std::size_t StepNodes() const { return options_.StepNodes; }
  const TBitmap32Ex& LayerBitmap(int layer) const;

  // The tree goes (a scan starts, or an import is about to be read): an empty tree takes its
  // place, every reference into the old one is cleared, and both layers stand still and blank
  // until the next tree is shown (ShowTree, ShowLive).
  void DropTree();
  // A new tree on show: its colours (drawn from the generator, in the order the producer met
  // the entries, when the tree still waits for them: at once for a tree of a step's nodes, a
  // step at a time for a bigger one, see Continue; a tree coloured already keeps its own),
  // the centres in the box's middle, the first layout and the view mode's relayout.
  // Every reference into the tree before it is cleared first, a growing tree's included. A
  // tree of more than ShowInTwoStepsEntries entries has the records of that relayout made
  // here, and the relayout (with a rescan's start from the baseline's rings, and a find pass)
  // waits for the next Continue, or for the first operation that needs it (a relayout of the
  // user's then takes its place, with its own controls).
  void ShowTree(std::unique_ptr<TFolderTree> tree, const TViewInputs& inputs);
  // The tree that grew on screen (ShowLive), now complete and totalled, ends its growth: every
  // reference into it stays (hover, focus, detail view), and its colours and the view mode's
  // relayout play as one transition from where the rings stand. True then; any other tree
  // (or none growing) is shown as ShowTree shows it, and false.
  bool EndGrowth(std::unique_ptr<TFolderTree> tree, const TViewInputs& inputs);
  // A tree that is read while it is shown (a live scan): on show at once, empty, and growing
  // with every Grow. Everything works on it as on any tree, with three exceptions until
  // EndGrowth: Remove changes nothing; find passes wait (a filter chosen
  // meanwhile applies then); the rings share by apparent size (a Size choice applies then, as
  // disk usage is known only once every folder is totalled). Colours are those of the
  // scheme chosen during the growth, else provisional random ones, which never change from
  // one Grow to the next.
  void ShowLive(std::shared_ptr<TLiveTree> live, const TViewInputs& inputs);
  // Takes in what was read since the last growth: totals of every folder from the entries
  // read so far, colours, and a short transition from where the rings stand to the new
  // layout. A growth of many entries is taken in a step of some milliseconds per call (every
  // folder totals its children after each) while GrowthUnderway, and the last call lays out.
  // No growth starts, and no layout is made, while a transition of the user's own (a focus, a
  // mode) plays: it says false then, as it does when nothing new was read.
  bool Grow(const TViewInputs& inputs);
  bool Growing() const { return growth_.Live != nullptr; }
  // A growth has listings left to take in: call Grow again soon.
  bool GrowthUnderway() const { return growth_.Left > 0; }
  // What is left of showing a tree, taken a step at a time between other events so that none
  // waits long: the relayout of a tree shown in two steps (a step of its own), then the scan's
  // colours of a tree of more than a step's nodes, then its comparison with the baseline and
  // the Change colours (of a comparison made anew for any reason: a baseline set, a size
  // chosen, a removal). Frames wait for them (Tick draws nothing meanwhile, so no frame mixes
  // the provisional colours with the final ones), and every operation that needs them whole (a
  // removal, a colour choice, a baseline kept) finishes them first, and so does every operation
  // that moves the rings of a rescan, which start from the baseline's places once it is
  // compared; no growth is taken in while a comparison is made. One step of some milliseconds;
  // true while more is left. Tick takes these steps too, so a caller that only ticks gets there
  // all the same; TLoading calls it between a window's events to get there sooner.
  bool Continue();
  // The comparison or its Change colours are under way (see Continue). They read the tree on
  // show, which nothing may change meanwhile: the chart's own operations finish them first, and
  // a growing tree's closing pass (see TLoading) waits until this is false.
  bool Comparing() const;
  // Baselines: what the tree on show is compared with (the Change scheme, the status bar). A
  // baseline stays for the trees to come until another takes its place; every tree shown is
  // compared with it by path (see TComparison), in the size the rings use.
  // F5, or "Open" on the folder on show: the tree on show leaves the chart (as DropTree) and
  // becomes the baseline, and the next ShowTree moves its rings from their places on it to
  // their new ones; elements new since grow in from nothing where they stand.
  void KeepTreeAsBaseline(double takenAt);
  // A baseline from elsewhere (an export), or none (null); compared with from now on.
  void SetBaseline(std::shared_ptr<const TFolderTree> baseline, double takenAt);
  bool HasBaseline() const { return rescan_.Baseline != nullptr; }
  const TFolderTree* Baseline() const { return rescan_.Baseline.get(); }
  // The comparison with the baseline; null without a baseline (or before a tree is shown), and
  // while it is made (see Continue).
  const TComparison* Comparison() const;
  // When the baseline was taken (a date-time); 0 when unknown.
  double BaselineTakenAt() const { return rescan_.TakenAt; }

  // The mode, the ring counts or the box changed: both layers are laid out again.
  void Relayout(const TViewInputs& inputs);

  // A click: focuses `element` (nullptr changes nothing but the focus target).
  TFocusResult Focus(TTreeElement* element, const TViewInputs& inputs);
  // A click where the hover is.
  TFocusResult FocusHovered(const TViewInputs& inputs) { return Focus(view_.Hovered, inputs); }
  // "up".
  TFocusResult Up(const TViewInputs& inputs);
  // The detail view closes from any depth, as "up" closes it from the top (Back to the chart
  // before the first focus).
  void CloseDetail(const TViewInputs& inputs);
  // A folder of the directory list (raw bytes): the deepest scanned folder on its path.
  TFocusResult FocusFolder(std::string_view path, const TViewInputs& inputs);

  // `element` left the file system (Move to Trash): it leaves the tree, every reference the
  // chart holds follows (the hover, the focus target, the detail root: a detail view of what
  // went shows the folder that held it instead, and closes when that is the root) and both
  // layers are laid out again. False, changing nothing, for the root or an element of another
  // tree. The result's ShowFolder names the folder the directory list is to show.
  struct TRemoval {
    bool Removed = false;
    TFocusResult Shown;
  };
  TRemoval Remove(TTreeElement& element, const TViewInputs& inputs);

  // The rings share their angles by `sizes` (apparent or disk usage) from now on: both
  // layers are laid out again, with the usual transition.
  void ChooseSizes(TSizeKind sizes, const TViewInputs& inputs);

  // Chooses colour scheme `scheme` (the "Color" group's item): the tree is recoloured and the
  // chart redrawn at the next tick. Returns whether the Filetype legend is to be shown.
  // kColorChange without a comparison changes nothing. While the Change scheme is chosen,
  // every tree shown, a change of sizes and a removal colour the tree by its change again.
  bool Recolor(std::int32_t scheme, double now);

  // One timer tick: the next frame of each layer in transition, composited into `backBuffer`.
  // True when `backBuffer` changed and wants showing.
  bool Tick(TBitmap32& backBuffer);

  // The mouse at (x, y) in the box: the element under it becomes the hover, and is returned.
  TTreeElement* HoverAt(std::int32_t x, std::int32_t y);
  // The hover moves to `element` without the mouse (the keyboard cursor).
  void Hover(TTreeElement* element) { view_.Hovered = element; }
  // The element under (x, y), the hover left as it is.
  TTreeElement* ElementAt(std::int32_t x, std::int32_t y);

  // Find: `filter` lights up its matches; their segments keep their colours, every other one
  // is dimmed, and a folder holding matches below the ring limit gets a mark (see TFindTint).
  // The pass runs on threads of its own, and the chart shows its result at the first Tick
  // after it ended; until then the last result stays on show. A pass still running for the
  // filter before is stopped, never waited for: it goes once it ended (at a Tick, or a Find
  // after), so typing never holds the caller, however long the old filter takes. Null goes back to
  // no filter, and the pixels to what they are without one. The filter stays for the trees to come:
  // a new tree gets a pass of its own, and so does a removal (which waits for it).
  void Find(std::shared_ptr<const TFilter> filter);
  // Waits for a running pass and shows its result now (tests, and a removal).
  void FinishFind();
  const std::shared_ptr<const TFilter>& Filter() const { return filter_; }
  // The matches on show: null without a filter, and before its first pass on this tree ended.
  const TMatches* Matches() const;
  // A pass runs.
  bool Finding() const { return pass_ != nullptr; }
  // The match after `from` (before it when backwards), largest first, round at the ends (see
  // TMatches::Next); null without matches on show.
  TTreeElement* NextMatch(const TTreeElement* from, bool backwards);

  // Labels: the name and size of the segments at rest, drawn over the frame the layers make
  // (never into the layers themselves) at the tick that draws the last final frame; a frame in
  // transition shows none. Off by default: the chart's pixels are then the layers' alone.
  // Switching redraws the chart at the next tick.
  void ShowLabels(bool on);
  bool LabelsShown() const { return labelsShown_; }
  // The labels on show: empty while labels are off, during a transition and before the first
  // frame at rest; emptied whenever the tree changes, so their nodes are always the tree's.
  const std::vector<TLabelPlacement>& Labels() const { return labels_; }
  // Where labels go over `frame` (the back buffer as the layers composited it, labels left
  // out), without drawing them; Tick places so. For the figures and the tests.
  std::vector<TLabelPlacement> PlaceLabels(const TBitmap32& frame);

  // The box is now `box`: the next layouts are made for its size (the rings laid out stay as
  // they are), and the bitmaps take its device size. False when the bitmaps stay as they were;
  // else every layer draws again at the next tick (a layer at rest its final frame, one in
  // transition its next frame).
  bool Resize(const TBoxSize& box);
  const TBoxSize& Box() const { return box_; }

 private:
  // Layouts and removals write beside what a find pass reads: a running pass stops while they
  // run and starts again afterwards.
  class TPassPause;
  void StartPass();
  // Stops every pass and waits for its threads: before the tree is written or goes.
  void EndPasses();
  // Lets go of the stopped passes that have ended, waiting for none.
  void DropEndedPasses();
  void ShowPassResult();

  // What the chart has waiting, each kind started (or taken a step of) in its turn.
  enum class TWork : std::uint8_t {
    // The first relayout of a tree shown in two steps.
    Relayout,
    // The scan's colours of a tree of more than a step's nodes, a step at a time.
    ScanColors,
    // The comparison with the baseline (of a new tree, a new baseline, new sizes, a removal),
    // a step at a time once begun.
    Comparison,
    // A rescan's rings start from the baseline's places: once the comparison is whole.
    RingsFromBaseline,
    // The Change colours, a step at a time once begun: after the comparison and the scan's
    // colours, while the Change scheme is on show.
    ChangeColors,
    // A find pass of the filter: once the growth has ended, the tree is laid out and its
    // colours (whose walk goes by the names the pass reads) are drawn.
    FindPass,
  };
  class TWorkSet {
   public:
    void Add(TWork w) { bits_ |= Bit(w); }
    void Remove(TWork w) { bits_ &= static_cast<std::uint8_t>(~Bit(w)); }
    bool Has(TWork w) const { return (bits_ & Bit(w)) != 0; }
    bool Empty() const { return bits_ == 0; }

   private:
    static std::uint8_t Bit(TWork w) {
      return static_cast<std::uint8_t>(1u << static_cast<unsigned>(w));
    }
    std::uint8_t bits_ = 0;
  };
  // Everything waiting: what is due and not begun (due_), and what is under way.
  TWorkSet Waiting() const;
  // The one place where waiting work begins: every operation ends here, and so does every step
  // that finishes a kind of work. Begins each kind that is due once nothing it waits for is
  // left, in the order of TWork.
  void Settle();
  // The comparison follows the tree, the baseline and the sizes: made a step at a time from
  // now on (see Continue), the first step now; the Change colours follow it.
  void Compare();
  // Makes what is left of the comparison now.
  void FinishComparison();
  // The Change colours, a step at a time from now on; the first step now.
  void StartChangeColors();
  // A rescan's rings wait for its comparison: before anything else moves them (or changes the
  // ghosts' colours, or the comparison), the comparison is finished and they start.
  void StartRingsFromBaseline();
  // From of every main-layer segment: its match's place on the baseline as last drawn, or
  // (new, or not drawn before) no sweep at its own start. What the baseline drew and the new
  // tree no longer holds becomes a ghost that shrinks away where its neighbours meet.
  void StartFromBaseline();
  // The ghosts of `gone` (a baseline element drawn on the main layer) and of what was drawn
  // below it, whose old folder `old` is `now` in the new tree.
  void AddGhosts(const TTreeElement& gone, const TTreeElement& old, const TTreeElement& now);

  TRandom& Random() const {
    return options_.Random != nullptr ? *options_.Random : ProgramRandom();
  }
  TFolderTree& Shown() const { return growth_.Tree != nullptr ? *growth_.Tree : *tree_; }
  // A listing linked into the growing tree: its children's totals, heights and colours, and
  // every folder above.
  void TakeInListing(TTreeElement& folder);
  // The heights and colours of children [first, end) of a listing, by their places in it;
  // their sizes' sum.
  std::int64_t TakeInChildren(std::span<TTreeElement> children, std::size_t first, std::size_t end);
  // The children of `folder`'s listing, which sum to `size`, are linked: every folder above
  // grows by them.
  static void GrowFolders(TTreeElement& folder, std::int64_t size);
  // One step of a growth: the next listings up to a step's children, or a step's children of
  // a listing of more.
  void TakeInStep();
  // The growing tree complete: see EndGrowth.
  void EndGrowthOf(std::unique_ptr<TFolderTree> tree, const TViewInputs& inputs);
  // The scan's colours of a tree that waits for them (each node's, or what `recolor` gives
  // it), drawn a step at a time from now on; the first step now unless not `stepNow`. False
  // when the tree waits for none.
  bool StartColors(TScanColorPass::TRecolor recolor, bool stepNow = true);
  // The rest of ShowTree for a tree shown in two steps: now, with these controls or with
  // those it was shown with (nothing when nothing waits).
  void FinishShowing(const TViewInputs& inputs);
  void FinishShowing();
  // Draws what is left of them now.
  void FinishColors();
  // The relayout of a growth (and of its end).
  void GrowthRelayout(const TViewInputs& inputs);
  // Current := To for every node with geometry in `layer`.
  void SettleLayer(int layer);
  // Where layouts of big subtrees run: on every frame thread, none with the plain walk.
  TParallelFor Layouts() const;
  // The controls' `inputs` with the box's size.
  TViewInputs Boxed(TViewInputs inputs) const;

  TChartOptions options_;
  TBoxSize box_;
  std::unique_ptr<TFolderTree> tree_;
  std::uint64_t treeVersion_ = 0;
  // While a tree grows on screen: its scan's hand-over, the tree itself (which the scan owns
  // until EndGrowth), the Size choice to apply at the end, and the colouring of new entries.
  struct TGrowth {
    std::shared_ptr<TLiveTree> Live;
    TFolderTree* Tree = nullptr;
    TSizeKind SizesAfter = TSizeKind::Apparent;
    std::int32_t Scheme = 0;
    double Now = 0;
    TRandom Provisional;
    // The listings the growth under way has still to take in, and whether its layout waits
    // for a transition of the user's own.
    std::size_t Left = 0;
    bool LayoutDue = false;
    // A listing of more children than a step's, taken in a step's children at a time while
    // it waits first in the hand-over (so that the closing pass links it, should the scan end
    // meanwhile): the children taken in so far, and their sizes' sum. It is linked once all
    // are.
    struct TListingPart {
      const TTreeElement* Children = nullptr;
      std::size_t Next = 0;
      std::int64_t Size = 0;
    };
    TListingPart Part;
  };
  TGrowth growth_;
  // The controls a tree shown in two steps was shown with, until its relayout.
  std::optional<TViewInputs> showLeft_;
  // The scan's colours of the grown tree, drawn a step at a time (see Continue).
  std::unique_ptr<TScanColorPass> colorPass_;
  // The growth's last transition is playing: its final frame draws every segment exactly at
  // its target, as the first transition of a tree shown once scanned does (whose angles never
  // move), so the chart at rest is that chart, pixel for pixel.
  PerLayer<bool> settling_{false, false};
  TViewState view_;
  PerLayer<std::unique_ptr<TBitmap32Ex>> layers_;
  std::unique_ptr<TFrameRenderer> renderer_;  // none with PlainWalk
  std::shared_ptr<const TFilter> filter_;
  std::unique_ptr<TFindPass> pass_;
  // Passes of filters that came before, stopped and ending on their own threads.
  std::vector<std::unique_ptr<TFindPass>> stopping_;
  std::unique_ptr<TFindTint> tint_;  // the matches on show
  // What the tree on show is compared with, and what comes of it: the baseline and when it
  // was taken, the comparison, its Change colours (drawn a step at a time, see Continue), and
  // a rescan's start from the baseline's rings with the ghosts of what went.
  struct TRescan {
    std::shared_ptr<const TFolderTree> Baseline;
    double TakenAt = 0;
    // The next tree's rings start from the baseline's (a rescan).
    bool FromBaseline = false;
    std::unique_ptr<TComparison> Comparison;
    std::unique_ptr<TChangeColorPass> ChangeColors;
    // Drawn during the main layer's transition after a rescan; any other transition ends them.
    std::vector<TGhost> Ghosts;
  };
  TRescan rescan_;
  // A replaced baseline and a comparison that goes are freed here, off the caller's thread:
  // a baseline of ten million entries takes tens of milliseconds to free.
  TDisposer disposer_;
  // Work due and not begun (see Settle).
  TWorkSet due_;
  // The segments that may carry a label in `layer` at rest, with their texts.
  void LabelSegments(int layer, std::vector<TLabelSegment>& out) const;
  // Labels (see ShowLabels): the font they are measured and drawn in, made when first shown.
  bool labelsShown_ = false;
  std::unique_ptr<TLabelDrawing> labelDrawing_;
  std::vector<TLabelPlacement> labels_;
  // Hover answers over folders of many children.
  THitIndex hits_;
  // The tree's node numbers, made by the first pass and kept while its listings stay.
  std::shared_ptr<const TNodeIndex> index_;
};

}  // namespace orrery
