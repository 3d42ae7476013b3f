// The main window: chart on the left, every control in a panel on the right. The chart (its
// tree, view state and layer bitmaps) is a TChart and what loads a tree into it a TLoading, both
// the window's; handlers stay thin: they read the controls (GatherViewInputs), run the chart's
// operations and write captions, and one timer runs the loading's steps when it asks.
#pragma once

#include <QImage>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/Chart.h"
#include "chart/Loading.h"
#include "io/Baseline.h"
#include "io/Sources.h"
#include "layout/Focus.h"
#include "layout/FocusHistory.h"
#include "layout/ViewModes.h"
#include "layout/ViewState.h"
#include "platform/BrowseForFolderDialog.h"
#include "render/G32_Interface.h"
#include "tree/Scan.h"
#include "tree/Sizes.h"
#include "tree/TreeElement.h"
#include "window/ChartMenu.h"
#include "window/Desktop.h"
#include "window/KeyboardCursor.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QGroupBox;
class QTimer;
class QToolButton;

namespace orrery {

class TDirectoryListBox;
class TFindBar;
class TPathBar;
class TLargestList;
class TPaintBox32;
class TRadioGroup;
class TShape;
class TSpinEdit;
class TStatusBar;
struct TStatusTexts;
class TTimer;
struct TTrashRequest;

// What names a chart of several sources among the paths the window shows (see shownPath_).
std::string MergedKey(const std::vector<std::string>& paths);

// The note over the chart when the focused element lies deeper than the detail rings reach,
// so that the detail layer draws nothing; empty while they reach it, or nothing is focused.
QString DetailRingsNote(const TViewState& view);

// What the path box says of a chart of several sources (raw paths): "Open" on it as it stands
// reads them again.
QString SourcesText(const std::vector<std::string>& paths);

struct TStartOptions {
  // Start with the default settings and forget the saved ones (--reset).
  bool ResetSettings = false;
  // The "Size" choice to start with, over the saved one (orrery --size).
  std::optional<TSizeKind> Sizes = std::nullopt;
  // Start with the labels off, over the saved choice (orrery --no-labels).
  bool NoLabels = false;
};

class TfrmMain : public QWidget {
  Q_OBJECT

 public:
  // Client area when the window first opens, above the status bar (which adds
  // TStatusBar::kHeight); the paint box is then 638 x 500 pixels.
  static constexpr int kClientWidth = 967;
  static constexpr int kClientHeight = 522;
  static constexpr int kPanelWidth = 307;  // the right-hand control panel
  static constexpr int kChartInset = 11;   // paint box to chart panel edge: border 10 + bevel 1
  // The path bar's strip above both panels: the window is this much taller than the client
  // area above, which starts below it.
  static constexpr int kPathBarHeight = 30;

  explicit TfrmMain(QWidget* parent = nullptr, TStartOptions options = {});
  ~TfrmMain() override;

  // Seams for tests and for the chart features built on the window. Root and the view state's
  // element references stay valid until the next "Open".
  const TChart& Chart() const { return chart_; }
  const TViewState& ViewState() const { return chart_.View(); }
  const TTreeElement& Root() const { return chart_.Root(); }
  TTreeElement& Root() { return chart_.Root(); }
  const TBitmap32Ex& LayerBitmap(int layer) const { return chart_.LayerBitmap(layer); }
  TBrowseForFolderDialog& FolderDialog() { return sd_; }
  // Tests play the animation one tick at a time rather than racing the 50 ms timer: they keep
  // the timer from delivering (AnimationTimer().blockSignals(true)) and call Tick, which runs
  // exactly what a timer tick runs, switching the timer off and on included.
  void Tick() { TimerTimer(); }
  TTimer& AnimationTimer() { return *animationTimer_; }
  // The local date-time (days since 1899-12-30) the Age scheme measures ages from; the
  // system clock unless a test fixes it.
  void SetClock(std::function<double()> now) { clock_ = std::move(now); }

  // The scan behind "Open": whether one runs, and the options the next one starts with
  // (Threads 0: one per core). Tests set a BeforeFolder hook here to catch a scan mid-way.
  bool Scanning() const { return loading_.Reading(); }
  // What loads a tree into the chart: its reads, the growth, the steps left.
  const TLoading& Loading() const { return loading_; }
  // A folder's rings grow on the chart while it is scanned (the default); off, the chart
  // shows the tree when the scan has ended, as before (tests and figures compare the two).
  void SetGrowWhileScanning(bool grow) { growWhileScanning_ = grow; }
  TScanOptions& NextScanOptions() { return scanOptions_; }

  // The controls' current say on the layout: mode and ring counts.
  TViewInputs GatherViewInputs() const;

  // Everyday use (window/EverydayUse.cpp): command line, status bar, context menu, keyboard,
  // Move to Trash and settings.
  // Puts `path` in the path box and runs "Open" (the command line, Scan This Folder).
  void OpenFolder(const QString& path);
  // Several sources in one chart (window/MultiSource.cpp): `paths` (raw bytes; folders,
  // exports, duc dumps) read in the background, each a top-level segment; F5 reads them again.
  void OpenSources(std::vector<std::string> paths);
  // "Open" with the path box naming the chart's sources as it did: they are read again (F5).
  // False, doing nothing, when the box names anything else.
  bool OpenSourcesAgain();
  // "Add to Chart…": a chosen folder or file joins the chart on screen (which is read again).
  void AddToChart();
  // Time on the rings (window/CompareUse.cpp). Starts reading `file` (an export or dump) in
  // the background as the baseline the chart is to compare with, as "Open" imports a file:
  // the status bar shows its progress, Stop (or Escape) ends it, and the chart on show stays
  // as it is meanwhile. Once read it takes the place of any baseline and the Change colours
  // are chosen. `ended` hears how the read ended, on this thread, when it was read, could not
  // be (the chart keeps what it had) or was stopped; not when "Open", another baseline or the
  // window's end cut it off.
  void CompareWith(const QString& file, std::function<void(const TBaselineRead&)> ended = {});
  // A baseline is being read; "Open" stops it.
  bool ReadingBaseline() const { return baselineRead_ != nullptr; }
  // A baseline read already takes the place of any other.
  void UseBaseline(TBaseline baseline);
  // The baseline's root path (raw bytes), for a command line that names no folder of its own.
  std::string BaselineRootPath() const;
  // "Save Scan…": the tree on show written as an export to a file the user picks.
  void SaveScan();
  // The sources of the chart on screen; empty for a chart of one folder or file.
  const std::vector<TChartSource>& ChartSources() const { return sources_; }
  // The seams to the desktop; tests replace them.
  TDesktop& Desktop() { return desktop_; }
  const TStatusBar& StatusBar() const { return *sbStatus_; }
  // The element the arrow keys put the cursor on, while the keyboard drives it; else nullptr.
  TTreeElement* KeyboardCursor() const { return keyboardCursor_ ? chart_.View().Hovered : nullptr; }
  // Writes the settings now (closing the window does too).
  void SaveSettings() const;
  // "Fit Chart to Window": once a resize has settled (this long without another), the view
  // mode's relayout runs for the new box. Off by default, the chart keeps its place then.
  static constexpr int kFitAfterMilliseconds = 200;
  bool FitsChartToWindow() const { return fitChart_; }

  // The list beside the chart (window/ListUse.cpp): the window grows to the right by it.
  bool ListShown() const { return listShown_; }
  void ShowList(bool shown);
  TLargestList& LargestList() { return *list_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  void BuildColorLegend();
  void SetTabOrder();
  // Places both panels and the paint box in the client area (panel alignment and inset).
  void ArrangePanels();
  void ConnectHandlers();

  void FormCreate();
  // The paint box's size in its pixels and in device pixels, for the chart.
  TBoxSize BoxSize() const;
  // The layer bitmaps follow the paint box's new size or device pixel ratio and the chart is
  // drawn again at once, with its centres and radii as they were.
  void FormResize();
  // "Open" starts a scan on other threads and returns; while it runs the button reads "Stop"
  // and stops it (as Escape does). The loading's steps, on this thread, then do the rest of
  // "Open" (ShowLoaded).
  void Button2Click();  // "Open"
  // After the chart dropped or replaced its tree (which clears the chart's own references):
  // the window's references into the old one go too, the keyboard cursor, its outline and the
  // hover's label and tooltip.
  void ForgetTreeReferences();
  // The tree on show before a new one is read for `key` (a shownPath_): kept as the baseline
  // when it is that key's tree (a rescan), else dropped, with any baseline not from a file.
  // Returns whether it was a rescan.
  bool KeepOrDropTreeFor(std::string_view key);
  // Scans the path box's folder, stopping a scan that still runs (F5, a folder from the menu).
  void StartScan();
  // Runs `job` in the background in place of any scan, as "Open" does.
  void StartJob(TTreeJob job);
  // Tells the window, from a read's thread, that the read ended: the loading steps soon.
  std::function<void()> LoadingDoneCallback();
  // The button reads "Stop" and the progress line follows the scan.
  void ScanStarted();
  // "Open" reads "Stop" while a scan or a baseline's read runs, else "Open".
  void ShowOpenOrStop();
  // Stop or Escape: the scan and the baseline's read, whichever run, end.
  void StopReading();
  // One step of the loading (LoadingTimer's timeout), and what it shows: the progress lines,
  // a baseline or a tree read, a freed size; the timer is set for the next step it asks for.
  void LoadingTick();
  // Work was added that the loading's steps take (colours, a comparison, a freed-size walk):
  // the next step comes at once.
  void KeepLoading();
  void ShowScanProgress();
  // A comparison made in steps became whole, or one went: the legend and the status bar follow.
  void FollowComparison();
  // The rest of "Open" once the chart shows the tree read: the totals line (or why an export
  // was not read), the path kept for a rescan, and the window's references into the old tree
  // forgotten (keyboard cursor, hover label) unless the tree that grew on screen was kept.
  void ShowLoaded(const TLoading::TLoaded& loaded);
  // "Open" on a file holding an ncdu export reads the tree from it instead of scanning (in the
  // background, as a scan). False when `path` names no such file; true notes where the tree
  // comes from. A file that cannot be read ends with an empty tree and the reason on the
  // totals line.
  bool ImportInsteadOfScan(std::string_view path);
  void TntButton1Click();  // "..."
  // Handler of the "Mode" group and both ring-count edits; also the last step of "Open".
  void rgModeClick();
  // Animation timer tick: plays the layer transitions and composites the chart. The timer is off
  // while it runs and on again afterwards, whatever happened.
  void TimerTimer();
  void rgColorClick();
  void rgSizeClick();
  void pbMouseMove(Qt::KeyboardModifiers shift, int x, int y);
  // The path label and the chart's tooltip name the chart's hover (nothing when it is null).
  void ShowHoveredPath();
  void pbClick();
  void Button3Click();  // "up"
  void dirBoxClick();
  // The directory list follows a focused folder (without running its click handler).
  void ShowFocus(const TFocusResult& focus);

  // Everyday use (window/EverydayUse.cpp).
  void BuildEverydayUse();
  void ConnectEverydayUse();
  void LoadSettings(bool reset);
  // The status bar shows the hovered element (mouse or keyboard cursor), else the whole tree.
  void ShowStatus();
  // The freed-if-deleted size of `e` for the status bar; until a subtree too big to walk
  // between two events is walked (by the loading's steps), the status bar leaves it out.
  std::optional<std::int64_t> FreedOf(const TTreeElement& e);
  void ChartMouseMoved();
  void ChartMouseLeft();
  void ChartKey(int key);
  void MoveKeyboardCursor(TCursorMove move);
  void UpdateCursorOverlay();
  void ChartMenuAt(QPoint pos);
  void ChartMenuKey();
  void DirBoxMenuAt(QPoint pos);
  void ShowChartMenu(const TMenuTarget& target, QPoint globalPos);
  void OpenTarget(const TMenuTarget& target);
  void ShowTargetInFolder(const TMenuTarget& target);
  void CopyTargetPath(const TMenuTarget& target);
  void ScanTarget(const TMenuTarget& target);
  void SaveChartAsImage();
  void MoveToTrash(const TMenuTarget& target);
  // What moves `element` (the target's) to the trash, by handles from the folder scanned.
  TTrashRequest TrashRequestFor(const TMenuTarget& target, const TTreeElement& element) const;
  // F5: "Open" again on the folder on screen (the path box's text before any scan).
  void Rescan();
  // The totals line for the tree as it stands (UfrmMain.cpp, beside "Open"'s).
  void ShowTotals();

  // Several sources (window/MultiSource.cpp). The source of an element of a merged chart
  // (nullptr for the root, and for any element of a chart of one source).
  const TChartSource* SourceOf(const TTreeElement* element) const;
  // A menu target of a merged chart names the element where its source lies.
  TMenuTarget InItsSource(TMenuTarget target);
  // Move to Trash is offered for `target`: an element of this machine's folders below the root.
  bool MayTrash(const TMenuTarget& target) const;
  void MergedStatus(TStatusTexts& texts, const TTreeElement* element) const;

  // Labels on the rings (window/LabelsUse.cpp): the "Labels" box and the key L.
  void BuildLabels();
  void ConnectLabels();
  void cbLabelsClick();

  // Time on the rings (window/CompareUse.cpp).
  void BuildChangeLegend();
  // "Compare with…": a baseline chosen from the files.
  void ChooseBaseline();
  // The baseline's read ended: its tree takes its place, or `ended` hears why not.
  void BaselineRead(TLoading::TBaselineLoaded loaded);
  // A baseline's read under way stops, and what it read goes.
  void CancelBaselineRead();
  // What the status bar says of the read under way.
  void ShowBaselineProgress();
  // The Change item of "Color" is offered only while there is a baseline; a chosen Change
  // without one falls back to Random.
  void UpdateChangeItem();
  // The status bar's words on the change of `element` (null: the whole tree); empty without
  // a baseline.
  QString ChangeStatus(const TTreeElement* element) const;
  // The legend that goes with the chosen colour scheme.
  void ShowColorLegend(bool filetype);

  // Find (window/FindUse.cpp): the box, its filter on the chart, F3 and the matches' paths.
  void BuildFind();
  void ConnectFind();
  void FindTextChanged(const QString& text);
  // F3 / Shift+F3: the keyboard cursor to the next / previous match, largest first; its
  // folder is focused when the rings do not draw it.
  void StepToMatch(bool backwards);
  void CopyMatchPaths();
  // The status bar's count and size of the matches on show.
  void ShowFindStatus();
  // Escape when no scan runs: the box empties and closes, the chart shows no filter.
  void CloseFind();

  // Navigation (window/NavigationUse.cpp): the path bar, Back and Forward, the note over a
  // detail view the detail rings cannot reach, the old chart dimmed while the next is read.
  void BuildNavigation();
  void ConnectNavigation();
  // A new tree: the history starts again, and the bar follows.
  void ForgetFocusHistory();
  // The history and the path bar follow the focus (after every focus, and at every tick).
  void FollowFocus();
  void ShowPathBar(TFocusPlace place);
  void PathBarClicked(int index);
  void GoBack();
  void GoForward();
  void GoTo(const std::optional<TFocusHistory::TStep>& step);
  // Over the chart a tick drew: a note when the focused element lies below the detail rings'
  // reach, so the detail layer draws nothing.
  void DrawChartNote();
  // A read that starts keeps the chart on show (when `chartOnShow`) dimmed on screen until its
  // tree shows, when `wanted` (F5, an export, several sources); else the screen says
  // "Scanning..." as it did.
  void KeepChartDimmed(bool wanted, bool chartOnShow);
  // The dimmed chart with the read's `progress` line, when one is kept; false when none is.
  bool ShowDimmedChart(const QString& progress);
  // Fit Chart to Window: a resize waits to settle; then (and when the option is chosen) the
  // chart is laid out for the box, if it changed since the last fit and a chart is on show.
  void ScheduleFit();
  void SetFitChart(bool on);
  void FitChart();
  // The list beside the chart (window/ListUse.cpp).
  void BuildList();
  void ConnectList();
  // The width the list takes right of the design's area (0 while hidden).
  int ListRoom() const;
  // The list shows the focused folder (the folder of a focused file, the root without focus).
  void FollowFocusInList();
  // The list follows the focus and what its rows show (sizes, comparison, a growing folder).
  void FollowTreeInList();
  void ListHovered(const TTreeElement* element);
  void ListClicked(const TTreeElement* element);
  void ListEntered(const TTreeElement* element);
  void ListMenuAt(const TTreeElement* element, QPoint globalPos);

  // Controls, owned by their Qt parents; named after their objectName.
  QFrame* tntPanel1_ = nullptr;
  QFrame* tntPanel2_ = nullptr;
  TPaintBox32* pb_ = nullptr;
  QLabel* tntLabel3_ = nullptr;
  QLineEdit* edPath_ = nullptr;
  QPushButton* tntButton1_ = nullptr;
  QPushButton* button2_ = nullptr;
  QLabel* lbTotal_ = nullptr;
  QLabel* lbCur_ = nullptr;
  TRadioGroup* rgMode_ = nullptr;
  QLabel* tntLabel1_ = nullptr;
  TSpinEdit* spMaxL0_ = nullptr;
  QLabel* tntLabel2_ = nullptr;
  TSpinEdit* spMaxL1_ = nullptr;
  TRadioGroup* rgColor_ = nullptr;
  TRadioGroup* rgSize_ = nullptr;
  QGroupBox* gbColorLegend_ = nullptr;
  QGroupBox* gbChangeLegend_ = nullptr;
  QPushButton* button3_ = nullptr;
  TDirectoryListBox* dirBox_ = nullptr;
  // The animation's ticks (objectName Timer): the frames of the chart's transitions.
  TTimer* animationTimer_ = nullptr;
  // The loading's steps (see TLoading::Step): work that would hold the window up if done at
  // once (the closing pass of a tree that grew on screen, the chart's colours of it) goes a
  // step per timeout, with the window's other events, ticks and input among them, between the
  // steps; and the progress lines follow a read a few times a second.
  QTimer* loadingTimer_ = nullptr;
  TBrowseForFolderDialog sd_;
  TStatusBar* sbStatus_ = nullptr;
  TFindBar* findBar_ = nullptr;
  TPathBar* pathBar_ = nullptr;
  QCheckBox* cbLabels_ = nullptr;

  TDesktop desktop_;
  // The chart's hover was put there by the arrow keys (and not moved by the mouse since).
  bool keyboardCursor_ = false;
  bool pointerInChart_ = false;
  bool comparisonShown_ = false;  // as FollowComparison last found it
  bool created_ = false;          // FormCreate has run: the chart follows the paint box's size

  // The tree on show, its view state and frames; "Open" replaces the tree through it.
  TChart chart_;
  // What reads trees and baselines into it; after it, so that its reads end first.
  TLoading loading_{chart_};
  // The find box's text is a filter now on the chart.
  bool filtering_ = false;
  // The export file the chart's tree was read from; empty for a scanned tree. An imported tree's
  // paths are not this machine's files.
  QString importedFrom_;
  // The local date-time the Age scheme and age filters measure from; unset: the system's.
  std::function<double()> clock_;
  // The path whose tree the chart shows (as bytes) and when it was read: "Open" on the same
  // path keeps that tree as the baseline of the next. Empty while no such tree is on show.
  std::string shownPath_;
  double shownAt_ = 0;
  // The baseline came from a file: it stays when another folder is opened.
  bool baselineFromFile_ = false;
  // The path of the last "Open", as bytes, kept for the settings: while a scan runs, the
  // chart's tree is not yet the tree of that path.
  std::string openedPath_;
  // The options the next read starts with.
  TScanOptions scanOptions_;
  bool growWhileScanning_ = true;
  // A baseline read in the background (CompareWith): what it finds, who hears of its end and
  // the words the status bar shows of it meanwhile.
  struct TBaselineReading {
    std::shared_ptr<TBaselineRead> Read = std::make_shared<TBaselineRead>();
    std::function<void(const TBaselineRead&)> Ended;
    QString Progress;
  };
  std::unique_ptr<TBaselineReading> baselineRead_;
  // The sources of a merged chart: those being read, as the job fills them, and those shown.
  std::vector<std::string> mergedPaths_;
  std::shared_ptr<std::vector<TChartSource>> pendingSources_;
  std::vector<TChartSource> sources_;

  // Where the detail view has been, and what FollowFocus last saw of the chart.
  TFocusHistory history_;
  struct TFollowed {
    const TTreeElement* Root = nullptr;
    const TTreeElement* Detail = nullptr;
    std::uint64_t Version = 0;
    bool Seen = false;
    friend bool operator==(const TFollowed&, const TFollowed&) = default;
  };
  TFollowed followed_;
  // The place the path bar shows, and how many of its parts lie above the scanned folder.
  TFocusPlace barPlace_;
  std::size_t barAbove_ = 0;
  // The chart that was on show, dimmed, while the next tree is read (null: none kept).
  QImage dimmedChart_;
  bool fitChart_ = false;
  QTimer* fitTimer_ = nullptr;  // owned by the window
  QSize fittedBox_;             // the paint box's size at the last fit
  // The list beside the chart and its button; the list reads the chart's tree, so it goes
  // before the chart does (it is declared after it).
  std::unique_ptr<TLargestList> list_;
  QToolButton* listToggle_ = nullptr;
  bool listShown_ = false;
  bool listJudged_ = false;  // the first show decided whether it shows
  // The chart's hover is the list's row under the mouse.
  bool listHover_ = false;
};

}  // namespace orrery
