#include "window/UfrmMain.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <chrono>
#include <iterator>
#include <tuple>
#include <type_traits>
#include <vector>

#include "chart/Colors.h"
#include "io/DucImport.h"
#include "io/NcduImport.h"
#include "layout/Focus.h"
#include "layout/HitTest.h"
#include "layout/Rings.h"
#include "platform/DirectoryListBox.h"
#include "platform/FileNames.h"
#include "platform/PaintBox32.h"
#include "platform/RadioGroup.h"
#include "platform/Shape.h"
#include "platform/SpinEdit.h"
#include "platform/Timer.h"
#include "tree/DateTime.h"
#include "tree/Scan.h"
#include "window/LargestList.h"
#include "window/PathBar.h"
#include "window/StatusBar.h"

namespace orrery {

namespace {

// 8 point at 96 dots per inch. Given in pixels so that a desktop's DPI setting cannot grow the
// text past the fixed control sizes.
constexpr int kFontPixels = 11;
constexpr int kTimerMilliseconds = 50;

template <typename W, typename... Args>
W* Make(QWidget* parent, const char* name, Args&&... args) {
  auto* w = new W(std::forward<Args>(args)..., parent);  // owned by `parent`
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// Labels size themselves to their text.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
  QLabel* label = Make<QLabel>(parent, name, text);
  label->move(left, top);
  label->adjustSize();
  return label;
}

// A caption left of an edit: at its place when it fits, otherwise grown leftward so that it ends
// kGap pixels before the edit rather than running under it (the places were measured for an
// 8-point face; a wider face than that must not cover the edit).
QLabel* MakeLeadingLabel(QWidget* parent, const char* name, const QString& text, int left, int top,
                         int editLeft) {
  constexpr int kGap = 4;
  QLabel* label = MakeLabel(parent, name, text, left, top);
  label->move(std::min(left, editLeft - kGap - label->width()), top);
  return label;
}

void SetCaption(QLabel* label, const QString& text) {
  label->setText(text);
  label->adjustSize();
}

// A line too long for the panel ends in an ellipsis there; the whole of it is the tooltip.
void SetFittedCaption(QLabel* label, const QString& text) {
  const int room = label->parentWidget()->width() - label->x() - label->x();
  const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, room);
  label->setToolTip(shown == text ? QString() : text);
  SetCaption(label, shown);
}

}  // namespace

TfrmMain::TfrmMain(QWidget* parent, TStartOptions options) : QWidget(parent), sd_(this) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("Orrery"));
  QFont face = font();
  face.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
  face.setStyleHint(QFont::SansSerif);
  face.setPixelSize(kFontPixels);
  setFont(face);

  BuildControls();
  BuildEverydayUse();
  BuildFind();
  BuildNavigation();
  BuildLabels();
  BuildList();
  SetTabOrder();
  resize(kClientWidth, kPathBarHeight + kClientHeight + TStatusBar::kHeight);
  ArrangePanels();  // a hidden window gets its resize event only when shown
  FormCreate();
  LoadSettings(options.ResetSettings);
  if (options.Sizes) {
    rgSize_->SetItemIndex(*options.Sizes == TSizeKind::Disk ? 1 : 0);
    rgSizeClick();
  }
  ConnectHandlers();
  ConnectEverydayUse();
  ConnectFind();
  ConnectNavigation();
  ConnectLabels();
  if (options.NoLabels) cbLabels_->setChecked(false);
  cbLabelsClick();
  ConnectList();
  animationTimer_->SetEnabled(true);

  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

TfrmMain::~TfrmMain() = default;  // the loading stops its reads first: it goes before the chart

void TfrmMain::BuildControls() {
  tntPanel1_ = Make<QFrame>(this, "TntPanel1");
  tntPanel1_->setFrameStyle(QFrame::Panel | QFrame::Raised);
  tntPanel2_ = Make<QFrame>(this, "TntPanel2");
  tntPanel2_->setFrameStyle(QFrame::Panel | QFrame::Raised);
  pb_ = Make<TPaintBox32>(tntPanel2_, "pb");

  QWidget* p = tntPanel1_;
  // Right-aligned in its 25..81 box: the right edge stays put whatever the text's width.
  tntLabel3_ = MakeLabel(p, "TntLabel3", QStringLiteral("Inititial path:"), 25, 8);
  tntLabel3_->setAlignment(Qt::AlignRight | Qt::AlignTop);
  tntLabel3_->move(25 + 56 - tntLabel3_->width(), 8);

  edPath_ = Make<QLineEdit>(p, "edPath");
  edPath_->setGeometry(88, 4, 161, 21);
  edPath_->setText(QDir::homePath());
  tntButton1_ = Make<QPushButton>(p, "TntButton1", QStringLiteral("..."));
  tntButton1_->setGeometry(256, 4, 25, 21);
  button2_ = Make<QPushButton>(p, "Button2", QStringLiteral("Open"));
  button2_->setGeometry(8, 28, 85, 29);
  lbTotal_ = MakeLabel(p, "lbTotal", QStringLiteral("Please click \"open\" first"), 8, 64);
  lbCur_ = MakeLabel(p, "lbCur", QStringLiteral("lbCur"), 8, 84);

  rgMode_ = Make<TRadioGroup>(
      p, "rgMode", QStringLiteral("rgMode"), QStringLiteral("Mode"),
      QStringList{QStringLiteral("Angular Detail"), QStringLiteral("Detail Outside"),
                  QStringLiteral("Detail Inside")});
  rgMode_->setGeometry(8, 100, 117, 93);
  rgMode_->SetItemIndex(kModeAngularDetail);

  tntLabel1_ = MakeLeadingLabel(p, "TntLabel1", QStringLiteral("Main Rings:"), 156, 116, 216);
  spMaxL0_ = Make<TSpinEdit>(p, "spMaxL0");
  spMaxL0_->setGeometry(216, 112, 37, 22);
  spMaxL0_->SetValue(3);
  tntLabel2_ = MakeLeadingLabel(p, "TntLabel2", QStringLiteral("Detail Rings:"), 152, 148, 216);
  spMaxL1_ = Make<TSpinEdit>(p, "spMaxL1");
  spMaxL1_->setGeometry(216, 144, 37, 22);
  spMaxL1_->SetValue(10);

  rgColor_ = Make<TRadioGroup>(p, "rgColor", QStringLiteral("rgColor"), QStringLiteral("Color"),
                               QStringList{QStringLiteral("Random"), QStringLiteral("Filetype"),
                                           QStringLiteral("Age"), QStringLiteral("Change")});
  rgColor_->setGeometry(8, 192, 109, 97);
  rgColor_->SetItemIndex(0);
  rgColor_->Item(kColorChange)->setEnabled(false);  // until there is a baseline

  BuildColorLegend();
  BuildChangeLegend();

  // Below the colour group, beside the legend's foot; the list gives up the room.
  rgSize_ =
      Make<TRadioGroup>(p, "rgSize", QStringLiteral("rgSize"), QStringLiteral("Size"),
                        QStringList{QStringLiteral("Apparent"), QStringLiteral("Disk usage")});
  rgSize_->setGeometry(8, 292, 109, 57);
  rgSize_->SetItemIndex(0);

  button3_ = Make<QPushButton>(p, "Button3", QStringLiteral("up"));
  button3_->setGeometry(8, 352, 45, 21);
  dirBox_ = Make<TDirectoryListBox>(p, "dirBox");
  dirBox_->setGeometry(8, 380, 273, 133);

  animationTimer_ = new TTimer(this);  // owned by the window
  animationTimer_->setObjectName(QStringLiteral("Timer"));
  animationTimer_->SetInterval(kTimerMilliseconds);
  loadingTimer_ = new QTimer(this);  // owned by the window
  loadingTimer_->setObjectName(QStringLiteral("LoadingTimer"));
  loadingTimer_->setSingleShot(true);
}

void TfrmMain::BuildColorLegend() {
  gbColorLegend_ = Make<QGroupBox>(tntPanel1_, "gbColorLegend", QStringLiteral("Colorlegend"));
  gbColorLegend_->setGeometry(124, 192, 169, 93);
  // Swatch places and control names, in the order of FiletypeRows(), which gives each swatch
  // its colour and label.
  struct TPlace {
    const char* Shape;
    const char* Label;
    int Left, Top;
  };
  constexpr TPlace kPlaces[] = {
      {"TntShape1", "TntLabel4", 8, 16},  {"TntShape2", "TntLabel5", 8, 40},
      {"TntShape7", "TntLabel10", 8, 64}, {"TntShape4", "TntLabel7", 80, 16},
      {"TntShape5", "TntLabel8", 80, 40},
  };
  static_assert(std::size(kPlaces) == std::tuple_size_v<std::decay_t<decltype(FiletypeRows())>>);
  constexpr int kSwatchSide = 21;
  constexpr QPoint kLabelOffset(28, 4);  // from the swatch's top-left corner
  for (std::size_t i = 0; i < std::size(kPlaces); ++i) {
    const TPlace& at = kPlaces[i];
    const TFiletypeRow& row = FiletypeRows()[i];
    TShape* shape = Make<TShape>(gbColorLegend_, at.Shape);
    shape->setGeometry(at.Left, at.Top, kSwatchSide, kSwatchSide);
    shape->SetBrush(QColor::fromRgba(row.Swatch));
    MakeLabel(gbColorLegend_, at.Label,
              QString::fromLatin1(row.Label.data(), static_cast<qsizetype>(row.Label.size())),
              at.Left + kLabelOffset.x(), at.Top + kLabelOffset.y());
  }
  gbColorLegend_->setVisible(false);  // shown only while colouring by file type
}

void TfrmMain::SetTabOrder() {
  // Radio groups take focus through their buttons.
  QList<QWidget*> order{button2_, button3_, dirBox_};
  for (int i = 0; i < rgMode_->Count(); ++i) order << rgMode_->Item(i);
  order << spMaxL0_ << spMaxL1_;
  for (int i = 0; i < rgColor_->Count(); ++i) order << rgColor_->Item(i);
  for (int i = 0; i < rgSize_->Count(); ++i) order << rgSize_->Item(i);
  order << cbLabels_;
  order << edPath_ << tntButton1_;
  order << pb_;  // the chart takes focus on Tab after the panel's controls
  for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void TfrmMain::ArrangePanels() {
  const int w = std::max(width() - ListRoom(), 0);  // the design's area; the list beside it
  // The path bar above, the status bar below.
  const int top = kPathBarHeight;
  const int h = std::max(height() - top - TStatusBar::kHeight, 0);
  if (pathBar_ != nullptr) pathBar_->setGeometry(0, 0, width(), top);
  if (sbStatus_ != nullptr) sbStatus_->setGeometry(0, top + h, width(), TStatusBar::kHeight);
  if (list_ != nullptr) list_->setGeometry(w, top, ListRoom(), h);
  const int chartWidth = std::max(w - kPanelWidth, 0);
  tntPanel1_->setGeometry(chartWidth, top, kPanelWidth, h);
  tntPanel2_->setGeometry(0, top, chartWidth, h);
  pb_->setGeometry(kChartInset, kChartInset, std::max(chartWidth - 2 * kChartInset, 0),
                   std::max(h - 2 * kChartInset, 0));
}

void TfrmMain::ConnectHandlers() {
  connect(button2_, &QPushButton::clicked, this, &TfrmMain::Button2Click);
  connect(loadingTimer_, &QTimer::timeout, this, &TfrmMain::LoadingTick);
  auto* stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);  // owned by the window
  connect(stop, &QShortcut::activated, this, [this] {
    if (loading_.Reading() || loading_.ReadingBaseline())
      StopReading();
    else
      CloseFind();
  });
  connect(tntButton1_, &QPushButton::clicked, this, &TfrmMain::TntButton1Click);
  connect(rgMode_, &TRadioGroup::Clicked, this, &TfrmMain::rgModeClick);
  connect(spMaxL0_, &TSpinEdit::Changed, this, &TfrmMain::rgModeClick);
  connect(spMaxL1_, &TSpinEdit::Changed, this, &TfrmMain::rgModeClick);
  connect(animationTimer_, &TTimer::Timer, this, &TfrmMain::TimerTimer);
  connect(rgColor_, &TRadioGroup::Clicked, this, &TfrmMain::rgColorClick);
  connect(rgSize_, &TRadioGroup::Clicked, this, &TfrmMain::rgSizeClick);
  connect(pb_, &TPaintBox32::MouseMoved, this, &TfrmMain::pbMouseMove);
  connect(pb_, &TPaintBox32::Clicked, this, &TfrmMain::pbClick);
  connect(pb_, &TPaintBox32::PixelRatioChanged, this, &TfrmMain::FormResize);
  connect(button3_, &QPushButton::clicked, this, &TfrmMain::Button3Click);
  connect(dirBox_, &TDirectoryListBox::Clicked, this, &TfrmMain::dirBoxClick);
}

TViewInputs TfrmMain::GatherViewInputs() const {
  TViewInputs in;
  in.ModeIndex = rgMode_->ItemIndex();
  in.SpinValue = {spMaxL0_->Value(), spMaxL1_->Value()};
  return in;  // the box's size reaches the chart through Resize (FormResize)
}

TBoxSize TfrmMain::BoxSize() const {
  return {pb_->width(), pb_->height(), pb_->DeviceWidth(), pb_->DeviceHeight(), pb_->PixelRatio()};
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ArrangePanels();
  FormResize();
  ScheduleFit();
}

void TfrmMain::FormCreate() {
  // Device pixels, so a high-density screen gets the chart at its own resolution; the layout
  // and the mouse stay in the paint box's logical pixels, and the ratio scales what is drawn.
  chart_.Resize(BoxSize());
  created_ = true;
}

void TfrmMain::FormResize() {
  if (!created_) return;  // the first resize events come while the controls are built
  // The chart draws again in one tick now, so it never shows black.
  if (chart_.Resize(BoxSize())) TimerTimer();
}

void TfrmMain::Button2Click() {
  if (loading_.Reading() || loading_.ReadingBaseline()) {
    StopReading();  // the button reads "Stop"; the loading's next steps show what was read
    return;
  }
  if (OpenSourcesAgain()) return;
  StartScan();
}

void TfrmMain::ForgetTreeReferences() {
  // The user may have hovered or moved the keyboard cursor on the placeholder while a scan ran.
  keyboardCursor_ = false;
  pb_->SetOverlay(QPainterPath());
  ShowHoveredPath();
  ForgetFocusHistory();
}

bool TfrmMain::KeepOrDropTreeFor(std::string_view key) {
  const bool rescan = !shownPath_.empty() && shownPath_ == key;
  if (rescan) {
    chart_.KeepTreeAsBaseline(shownAt_);
    baselineFromFile_ = false;
  } else {
    if (!baselineFromFile_) chart_.SetBaseline(nullptr, 0);
    chart_.DropTree();
  }
  shownPath_.clear();
  return rescan;
}

void TfrmMain::StartScan() {
  loading_.Cancel();     // a scan still running stops (quickly) and its tree goes
  CancelBaselineRead();  // so does a baseline's read: what the user opens now comes first
  const std::string path = EncodeFileName(edPath_->text());
  const bool chartOnShow = chart_.View().Drawable[kMainLayer];
  // The old tree goes before the new one needs its memory; the chart shows the scan's note on
  // an empty placeholder until the new tree is laid out. A rescan of the tree on show keeps
  // it instead, as the baseline the new one is compared with and whose rings it starts from.
  const bool rescan = KeepOrDropTreeFor(path);
  ForgetTreeReferences();
  const std::string_view where(path);
  openedPath_ = path;
  mergedPaths_.clear();
  // An export file is read in the background as a folder is scanned: the same progress, Stop
  // and partial tree. So is a rescan, whose rings move from the baseline's places at the end.
  if (ImportInsteadOfScan(where) || !growWhileScanning_ || rescan) {
    KeepChartDimmed(rescan || !importedFrom_.isEmpty(), chartOnShow);
    StartJob(importedFrom_.isEmpty() ? FolderScanJob(path) : FileImportJob(path));
    return;
  }
  // A folder's rings grow on the chart while it is read.
  KeepChartDimmed(false, false);
  loading_.ScanLive(path, scanOptions_, GatherViewInputs(), LoadingDoneCallback());
  ScanStarted();
}

std::function<void()> TfrmMain::LoadingDoneCallback() {
  return [this] {
    // On the read's thread: the rest runs on the window's, at the loading's next step.
    QMetaObject::invokeMethod(this, &TfrmMain::KeepLoading, Qt::QueuedConnection);
  };
}

void TfrmMain::StartJob(TTreeJob job) {
  loading_.Read(std::move(job), scanOptions_, LoadingDoneCallback());
  ScanStarted();
}

void TfrmMain::ScanStarted() {
  ShowOpenOrStop();
  ShowScanProgress();  // at once; the loading's steps follow with the window's next events
  KeepLoading();
}

void TfrmMain::ShowOpenOrStop() {
  button2_->setText(loading_.Reading() || loading_.ReadingBaseline() ? QStringLiteral("Stop")
                                                                     : QStringLiteral("Open"));
}

void TfrmMain::StopReading() {
  loading_.Stop();
}

void TfrmMain::KeepLoading() {
  if (!loadingTimer_->isActive() || loadingTimer_->remainingTime() > 0) loadingTimer_->start(0);
}

void TfrmMain::LoadingTick() {
  const TLoading::TTime now = TLoading::TClock::now();
  TLoading::TStep step = loading_.Step(now, GatherViewInputs());
  // Set first: what the step's results start below (a comparison, a walk) asks again at once.
  if (step.More) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(step.Next - now);
    loadingTimer_->start(static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
  } else {
    loadingTimer_->stop();
  }
  if (step.Progress) {
    ShowScanProgress();
    ShowBaselineProgress();
  }
  if (step.Baseline) BaselineRead(std::move(*step.Baseline));
  if (step.Loaded) ShowLoaded(*step.Loaded);
  FollowComparison();
  if (step.FreedKnown) ShowStatus();  // the freed size, if the status bar still describes it
}

void TfrmMain::ShowScanProgress() {
  const std::string line = loading_.ProgressLine();
  if (line.empty()) return;  // no read runs, or its end is being shown
  SetFittedCaption(lbTotal_, QString::fromStdString(line));
  // The folder being read, where the hovered path shows otherwise (and still does while the
  // growing chart has a hover); cut in the middle to fit the panel, which it never widens, and
  // whole in the tooltip.
  const std::string folder = loading_.CurrentFolder();
  if (chart_.View().Hovered == nullptr) {
    const QString text = ShownFileName(DecodeFileName(folder));
    const int room = std::max(tntPanel1_->width() - lbCur_->x() - 8, 0);
    const QString shown = lbCur_->fontMetrics().elidedText(text, Qt::ElideMiddle, room);
    lbCur_->setToolTip(shown == text ? QString() : text);
    SetCaption(lbCur_, shown);
  }
  if (loading_.ChartShown()) return;  // the chart is on show
  if (ShowDimmedChart(QString::fromStdString(line))) return;
  // The chart says what is going on: the old tree is gone, the new one not there yet.
  TBitmap32& buffer = pb_->Buffer();
  buffer.Clear(0);
  if (!buffer.Image().isNull()) {  // a window shrunk to its panel leaves the chart no pixel
    QPainter painter(&buffer.Image());
    painter.setPen(QColor(200, 200, 200));
    painter.setFont(font());
    painter.drawText(buffer.Image().rect(), Qt::AlignCenter, QStringLiteral("Scanning..."));
  }
  pb_->Repaint();
}

void TfrmMain::ShowLoaded(const TLoading::TLoaded& loaded) {
  ShowOpenOrStop();
  KeepChartDimmed(false, false);  // the new tree is on show
  sources_ = pendingSources_ && !mergedPaths_.empty() ? std::move(*pendingSources_)
                                                      : std::vector<TChartSource>();
  pendingSources_.reset();
  // Every reference into the old tree went, whatever put it there. The tree that grew on
  // screen keeps them: the hover, the keyboard cursor, the focus.
  const bool failed = loaded.Result.NothingRead();
  shownPath_ = failed                 ? std::string()
               : mergedPaths_.empty() ? openedPath_
                                      : MergedKey(mergedPaths_);
  shownAt_ = clock_ ? clock_() : NowDateTime();
  UpdateChangeItem();
  if (!loaded.Kept) ForgetTreeReferences();
  FollowFocus();                  // the tree read, kept or new, on the path bar
  SetCaption(lbCur_, QString());  // the folder being read goes; a kept hover shows its path
  lbCur_->setToolTip(QString());
  if (loaded.Kept && chart_.View().Hovered != nullptr) ShowHoveredPath();
  SetFittedCaption(lbTotal_, QString::fromStdString(loaded.Totals));
  FollowTreeInList();  // the tree read, at once
}

void TfrmMain::ShowTotals() {
  // After the tree changed without a scan (Move to Trash): the folders that could not be read
  // are those still in it.
  TScanResult left;
  std::vector<const TTreeElement*> folders{&chart_.Root()};
  while (!folders.empty()) {
    const TTreeElement* f = folders.back();
    folders.pop_back();
    if (f->CouldNotBeRead()) ++left.UnreadableFolders;
    for (const TTreeElement& c : f->Children())
      if (c.IsFolder()) folders.push_back(&c);
  }
  SetCaption(lbTotal_, QString::fromStdString(TotalsLine(chart_.Root(), left)));
}

bool TfrmMain::ImportInsteadOfScan(std::string_view path) {
  importedFrom_.clear();
  if (!IsNcduExportFile(path) && !IsDucXmlFile(path)) return false;
  importedFrom_ = DecodeFileName(path);
  return true;
}

void TfrmMain::TntButton1Click() {
  if (!sd_.Execute()) return;
  QString path = sd_.Directory();
  // One trailing separator goes ("/data/" names "/data"); the root keeps its only one, since
  // an empty path box would open nothing.
  if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  edPath_->setText(path);
}

void TfrmMain::rgModeClick() {
  chart_.Relayout(GatherViewInputs());
}

void TfrmMain::TimerTimer() {
  animationTimer_->SetEnabled(false);
  struct SwitchOnAgain {
    TTimer* timer;
    ~SwitchOnAgain() { timer->SetEnabled(true); }
  } const switchOnAgain{animationTimer_};
  try {
    if (loading_.Tick(pb_->Buffer())) {
      DrawChartNote();
      pb_->Repaint();
    }
    FollowComparison();  // the tick may have taken its last step
    FollowFocus();       // whatever moved the focus (a removal, a growing tree's end)
    ShowFindStatus();    // a pass that ended shows its matches in this tick
    FollowTreeInList();  // whatever changed the focus or the tree since the last tick
  } catch (const std::exception&) {
    // Qt's event loop cannot carry an exception: the tick ends here, and since the frame was
    // counted as drawn before drawing, the next tick goes on with the next frame.
  }
}

void TfrmMain::rgColorClick() {
  const bool legend = chart_.Recolor(rgColor_->ItemIndex(), clock_ ? clock_() : NowDateTime());
  ShowColorLegend(legend);
  KeepLoading();  // the Change colours, a step at a time
}

void TfrmMain::FollowComparison() {
  const bool whole = chart_.Comparison() != nullptr;
  if (whole == comparisonShown_) return;
  comparisonShown_ = whole;
  ShowColorLegend(gbColorLegend_->isVisible());
  ShowStatus();
}

void TfrmMain::rgSizeClick() {
  chart_.ChooseSizes(rgSize_->ItemIndex() == 1 ? TSizeKind::Disk : TSizeKind::Apparent,
                     GatherViewInputs());
  KeepLoading();  // compared again in the new size
  ShowStatus();
}

void TfrmMain::pbMouseMove(Qt::KeyboardModifiers /*shift*/, int x, int y) {
  chart_.HoverAt(x, y);
  ShowHoveredPath();
}

void TfrmMain::ShowHoveredPath() {
  const TTreeElement* hovered = chart_.View().Hovered;
  const QString text = ShownFileName(DecodeFileName(
      SourceOf(hovered) != nullptr ? SourcePathOf(sources_, *hovered) : HoverText(hovered)));
  SetCaption(lbCur_, text);
  lbCur_->setToolTip(QString());  // the chart's tooltip names the hover
  if (pb_->Hint() != text) {
    pb_->SetHint(text);
    QToolTip::hideText();  // the new text shows at the next hover pause
  }
}

void TfrmMain::ShowFocus(const TFocusResult& focus) {
  FollowFocus();
  FollowFocusInList();
  // A merged chart's folders lie on several machines: the list stays where it is.
  if (!focus.ShowFolder || !sources_.empty()) return;
  const std::string& path = *focus.ShowFolder;
  dirBox_->SetDirectory(DecodeFileName(path));
}

void TfrmMain::pbClick() {
  ShowFocus(chart_.FocusHovered(GatherViewInputs()));
}

void TfrmMain::Button3Click() {
  ShowFocus(chart_.Up(GatherViewInputs()));
}

void TfrmMain::dirBoxClick() {
  const std::string clicked = EncodeFileName(dirBox_->Directory());
  ShowFocus(chart_.FocusFolder(clicked, GatherViewInputs()));
}

}  // namespace orrery
