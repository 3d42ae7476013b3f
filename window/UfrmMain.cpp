#include "window/UfrmMain.h"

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
// `gap` pixels before the edit rather than running under it (the places were measured for an
// 8-point face; a wider face than that must not cover the edit).
QLabel* MakeLeadingLabel(QWidget* parent, const char* name, const QString& text, int left, int top,
                         int editLeft) {
  constexpr int gap = 4;
  QLabel* label = MakeLabel(parent, name, text, left, top);
  label->move(std::min(left, editLeft - gap - label->width()), top);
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

TfrmMain::TfrmMain(QWidget* parent, TStartOptions options) : QWidget(parent), sd(this) {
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
  SetTabOrder();
  resize(kClientWidth, kClientHeight + TStatusBar::kHeight);
  ArrangePanels();  // a hidden window gets its resize event only when shown
  FormCreate();
  LoadSettings(options.ResetSettings);
  if (options.Sizes) {
    rgSize->SetItemIndex(*options.Sizes == TSizeKind::Disk ? 1 : 0);
    rgSizeClick();
  }
  ConnectHandlers();
  ConnectEverydayUse();
  ConnectFind();
  Timer->SetEnabled(true);

  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

TfrmMain::~TfrmMain() = default;  // the loading stops its reads first: it goes before the chart

void TfrmMain::BuildControls() {
  TntPanel1 = Make<QFrame>(this, "TntPanel1");
  TntPanel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  TntPanel2 = Make<QFrame>(this, "TntPanel2");
  TntPanel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
  pb = Make<TPaintBox32>(TntPanel2, "pb");

  QWidget* p = TntPanel1;
  // Right-aligned in its 25..81 box: the right edge stays put whatever the text's width.
  TntLabel3 = MakeLabel(p, "TntLabel3", QStringLiteral("Inititial path:"), 25, 8);
  TntLabel3->setAlignment(Qt::AlignRight | Qt::AlignTop);
  TntLabel3->move(25 + 56 - TntLabel3->width(), 8);

  edPath = Make<QLineEdit>(p, "edPath");
  edPath->setGeometry(88, 4, 161, 21);
  edPath->setText(QDir::homePath());
  TntButton1 = Make<QPushButton>(p, "TntButton1", QStringLiteral("..."));
  TntButton1->setGeometry(256, 4, 25, 21);
  Button2 = Make<QPushButton>(p, "Button2", QStringLiteral("Open"));
  Button2->setGeometry(8, 28, 85, 29);
  lbTotal = MakeLabel(p, "lbTotal", QStringLiteral("Please click \"open\" first"), 8, 64);
  lbCur = MakeLabel(p, "lbCur", QStringLiteral("lbCur"), 8, 84);

  rgMode = Make<TRadioGroup>(
      p, "rgMode", QStringLiteral("rgMode"), QStringLiteral("Mode"),
      QStringList{QStringLiteral("Angular Detail"), QStringLiteral("Detail Outside"),
                  QStringLiteral("Detail Inside")});
  rgMode->setGeometry(8, 100, 117, 93);
  rgMode->SetItemIndex(kModeAngularDetail);

  TntLabel1 = MakeLeadingLabel(p, "TntLabel1", QStringLiteral("Main Rings:"), 156, 116, 216);
  spMaxL0 = Make<TSpinEdit>(p, "spMaxL0");
  spMaxL0->setGeometry(216, 112, 37, 22);
  spMaxL0->SetValue(3);
  TntLabel2 = MakeLeadingLabel(p, "TntLabel2", QStringLiteral("Detail Rings:"), 152, 148, 216);
  spMaxL1 = Make<TSpinEdit>(p, "spMaxL1");
  spMaxL1->setGeometry(216, 144, 37, 22);
  spMaxL1->SetValue(10);

  rgColor = Make<TRadioGroup>(p, "rgColor", QStringLiteral("rgColor"), QStringLiteral("Color"),
                              QStringList{QStringLiteral("Random"), QStringLiteral("Filetype"),
                                          QStringLiteral("Age"), QStringLiteral("Change")});
  rgColor->setGeometry(8, 192, 109, 97);
  rgColor->SetItemIndex(0);
  rgColor->Item(kColorChange)->setEnabled(false);  // until there is a baseline

  BuildColorLegend();
  BuildChangeLegend();

  // Below the colour group, beside the legend's foot; the list gives up the room.
  rgSize = Make<TRadioGroup>(p, "rgSize", QStringLiteral("rgSize"), QStringLiteral("Size"),
                             QStringList{QStringLiteral("Apparent"), QStringLiteral("Disk usage")});
  rgSize->setGeometry(8, 292, 109, 57);
  rgSize->SetItemIndex(0);

  Button3 = Make<QPushButton>(p, "Button3", QStringLiteral("up"));
  Button3->setGeometry(8, 352, 45, 21);
  dirBox = Make<TDirectoryListBox>(p, "dirBox");
  dirBox->setGeometry(8, 380, 273, 133);

  Timer = new TTimer(this);  // owned by the window
  Timer->setObjectName(QStringLiteral("Timer"));
  Timer->SetInterval(kTimerMilliseconds);
  loadingTimer_ = new QTimer(this);  // owned by the window
  loadingTimer_->setObjectName(QStringLiteral("LoadingTimer"));
  loadingTimer_->setSingleShot(true);
}

void TfrmMain::BuildColorLegend() {
  gbColorLegend = Make<QGroupBox>(TntPanel1, "gbColorLegend", QStringLiteral("Colorlegend"));
  gbColorLegend->setGeometry(124, 192, 169, 93);
  // Swatch places and control names, in the order of FiletypeRows(), which gives each swatch
  // its colour and label.
  struct Place {
    const char* Shape;
    const char* Label;
    int Left, Top;
  };
  constexpr Place places[] = {
      {"TntShape1", "TntLabel4", 8, 16},  {"TntShape2", "TntLabel5", 8, 40},
      {"TntShape7", "TntLabel10", 8, 64}, {"TntShape4", "TntLabel7", 80, 16},
      {"TntShape5", "TntLabel8", 80, 40},
  };
  static_assert(std::size(places) == std::tuple_size_v<std::decay_t<decltype(FiletypeRows())>>);
  constexpr int swatchSide = 21;
  constexpr QPoint labelOffset(28, 4);  // from the swatch's top-left corner
  for (std::size_t i = 0; i < std::size(places); ++i) {
    const Place& at = places[i];
    const TFiletypeRow& row = FiletypeRows()[i];
    TShape* shape = Make<TShape>(gbColorLegend, at.Shape);
    shape->setGeometry(at.Left, at.Top, swatchSide, swatchSide);
    shape->SetBrush(QColor::fromRgba(row.Swatch));
    MakeLabel(gbColorLegend, at.Label,
              QString::fromLatin1(row.Label.data(), static_cast<qsizetype>(row.Label.size())),
              at.Left + labelOffset.x(), at.Top + labelOffset.y());
  }
  gbColorLegend->setVisible(false);  // shown only while colouring by file type
}

void TfrmMain::SetTabOrder() {
  // Radio groups take focus through their buttons.
  QList<QWidget*> order{Button2, Button3, dirBox};
  for (int i = 0; i < rgMode->Count(); ++i) order << rgMode->Item(i);
  order << spMaxL0 << spMaxL1;
  for (int i = 0; i < rgColor->Count(); ++i) order << rgColor->Item(i);
  for (int i = 0; i < rgSize->Count(); ++i) order << rgSize->Item(i);
  order << edPath << TntButton1;
  order << pb;  // the chart takes focus on Tab after the panel's controls
  for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void TfrmMain::ArrangePanels() {
  const int w = width();
  const int h = std::max(height() - TStatusBar::kHeight, 0);  // the status bar goes below
  if (sbStatus != nullptr) sbStatus->setGeometry(0, h, w, TStatusBar::kHeight);
  const int chartWidth = std::max(w - kPanelWidth, 0);
  TntPanel1->setGeometry(chartWidth, 0, kPanelWidth, h);
  TntPanel2->setGeometry(0, 0, chartWidth, h);
  pb->setGeometry(kChartInset, kChartInset, std::max(chartWidth - 2 * kChartInset, 0),
                  std::max(h - 2 * kChartInset, 0));
}

void TfrmMain::ConnectHandlers() {
  connect(Button2, &QPushButton::clicked, this, &TfrmMain::Button2Click);
  connect(loadingTimer_, &QTimer::timeout, this, &TfrmMain::LoadingTick);
  auto* stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);  // owned by the window
  connect(stop, &QShortcut::activated, this, [this] {
    if (loading_.Reading() || loading_.ReadingBaseline())
      StopReading();
    else
      CloseFind();
  });
  connect(TntButton1, &QPushButton::clicked, this, &TfrmMain::TntButton1Click);
  connect(rgMode, &TRadioGroup::Clicked, this, &TfrmMain::rgModeClick);
  connect(spMaxL0, &TSpinEdit::Changed, this, &TfrmMain::rgModeClick);
  connect(spMaxL1, &TSpinEdit::Changed, this, &TfrmMain::rgModeClick);
  connect(Timer, &TTimer::Timer, this, &TfrmMain::TimerTimer);
  connect(rgColor, &TRadioGroup::Clicked, this, &TfrmMain::rgColorClick);
  connect(rgSize, &TRadioGroup::Clicked, this, &TfrmMain::rgSizeClick);
  connect(pb, &TPaintBox32::MouseMoved, this, &TfrmMain::pbMouseMove);
  connect(pb, &TPaintBox32::Clicked, this, &TfrmMain::pbClick);
  connect(pb, &TPaintBox32::PixelRatioChanged, this, &TfrmMain::FormResize);
  connect(Button3, &QPushButton::clicked, this, &TfrmMain::Button3Click);
  connect(dirBox, &TDirectoryListBox::Clicked, this, &TfrmMain::dirBoxClick);
}

TViewInputs TfrmMain::GatherViewInputs() const {
  TViewInputs in;
  in.ModeIndex = rgMode->ItemIndex();
  in.SpinValue = {spMaxL0->Value(), spMaxL1->Value()};
  return in;  // the box's size reaches the chart through Resize (FormResize)
}

TBoxSize TfrmMain::BoxSize() const {
  return {pb->width(), pb->height(), pb->DeviceWidth(), pb->DeviceHeight(), pb->PixelRatio()};
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ArrangePanels();
  FormResize();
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
  StartScan();
}

void TfrmMain::ForgetTreeReferences() {
  // The user may have hovered or moved the keyboard cursor on the placeholder while a scan ran.
  keyboardCursor_ = false;
  pb->SetOverlay(QPainterPath());
  ShowHoveredPath();
}

bool TfrmMain::KeepOrDropTreeFor(std::string_view key) {
  const bool rescan = !ShownPath.empty() && ShownPath == key;
  if (rescan) {
    chart_.KeepTreeAsBaseline(ShownAt);
    BaselineFromFile = false;
  } else {
    if (!BaselineFromFile) chart_.SetBaseline(nullptr, 0);
    chart_.DropTree();
  }
  ShownPath.clear();
  return rescan;
}

void TfrmMain::StartScan() {
  loading_.Cancel();     // a scan still running stops (quickly) and its tree goes
  CancelBaselineRead();  // so does a baseline's read: what the user opens now comes first
  const std::string path = EncodeFileName(edPath->text());
  // The old tree goes before the new one needs its memory; the chart shows the scan's note on
  // an empty placeholder until the new tree is laid out. A rescan of the tree on show keeps
  // it instead, as the baseline the new one is compared with and whose rings it starts from.
  const bool rescan = KeepOrDropTreeFor(path);
  ForgetTreeReferences();
  const std::string_view where(path);
  OpenedPath = path;
  MergedPaths.clear();
  // An export file is read in the background as a folder is scanned: the same progress, Stop
  // and partial tree. So is a rescan, whose rings move from the baseline's places at the end.
  if (ImportInsteadOfScan(where) || !growWhileScanning_ || rescan) {
    StartJob(ImportedFrom.isEmpty() ? FolderScanJob(path) : FileImportJob(path));
    return;
  }
  // A folder's rings grow on the chart while it is read.
  loading_.ScanLive(path, ScanOptions, GatherViewInputs(), LoadingDoneCallback());
  ScanStarted();
}

std::function<void()> TfrmMain::LoadingDoneCallback() {
  return [this] {
    // On the read's thread: the rest runs on the window's, at the loading's next step.
    QMetaObject::invokeMethod(this, &TfrmMain::KeepLoading, Qt::QueuedConnection);
  };
}

void TfrmMain::StartJob(TTreeJob job) {
  loading_.Read(std::move(job), ScanOptions, LoadingDoneCallback());
  ScanStarted();
}

void TfrmMain::ScanStarted() {
  ShowOpenOrStop();
  LoadingTick();  // the progress line at once, and a growth if anything was read
}

void TfrmMain::ShowOpenOrStop() {
  Button2->setText(loading_.Reading() || loading_.ReadingBaseline() ? QStringLiteral("Stop")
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
  if (step.Progress) {
    ShowScanProgress();
    ShowBaselineProgress();
  }
  if (step.Baseline) BaselineRead(std::move(*step.Baseline));
  if (step.Loaded) ShowLoaded(*step.Loaded);
  FollowComparison();
  if (step.FreedKnown) ShowStatus();  // the freed size, if the status bar still describes it
  if (!step.More) {
    loadingTimer_->stop();
    return;
  }
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(step.Next - now);
  loadingTimer_->start(static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
}

void TfrmMain::ShowScanProgress() {
  if (!loading_.Reading()) return;
  SetCaption(lbTotal, QString::fromStdString(loading_.ProgressLine()));
  // The folder being read, where the hovered path shows otherwise (and still does while the
  // growing chart has a hover); cut in the middle to fit the panel, which it never widens.
  const std::string folder = loading_.CurrentFolder();
  if (chart_.View().Hovered == nullptr) {
    const QString text = ShownFileName(DecodeFileName(folder));
    const int room = std::max(TntPanel1->width() - lbCur->x() - 8, 0);
    SetCaption(lbCur, lbCur->fontMetrics().elidedText(text, Qt::ElideMiddle, room));
  }
  if (loading_.ChartShown()) return;  // the chart is on show
  // The chart says what is going on: the old tree is gone, the new one not there yet.
  TBitmap32& buffer = pb->Buffer();
  buffer.Clear(0);
  if (!buffer.Image().isNull()) {  // a window shrunk to its panel leaves the chart no pixel
    QPainter painter(&buffer.Image());
    painter.setPen(QColor(200, 200, 200));
    painter.setFont(font());
    painter.drawText(buffer.Image().rect(), Qt::AlignCenter, QStringLiteral("Scanning..."));
  }
  pb->Repaint();
}

void TfrmMain::ShowLoaded(const TLoading::TLoaded& loaded) {
  ShowOpenOrStop();
  Sources = PendingSources && !MergedPaths.empty() ? std::move(*PendingSources)
                                                   : std::vector<TChartSource>();
  PendingSources.reset();
  // Every reference into the old tree went, whatever put it there. The tree that grew on
  // screen keeps them: the hover, the keyboard cursor, the focus.
  const bool failed = loaded.Result.NothingRead();
  ShownPath = failed ? std::string() : MergedPaths.empty() ? OpenedPath : MergedKey(MergedPaths);
  ShownAt = Clock ? Clock() : NowDateTime();
  UpdateChangeItem();
  if (!loaded.Kept) ForgetTreeReferences();
  SetCaption(lbCur, QString());  // the folder being read goes; a kept hover shows its path
  if (loaded.Kept && chart_.View().Hovered != nullptr) ShowHoveredPath();
  SetFittedCaption(lbTotal, QString::fromStdString(loaded.Totals));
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
  SetCaption(lbTotal, QString::fromStdString(TotalsLine(chart_.Root(), left)));
}

bool TfrmMain::ImportInsteadOfScan(std::string_view path) {
  ImportedFrom.clear();
  if (!IsNcduExportFile(path) && !IsDucXmlFile(path)) return false;
  ImportedFrom = DecodeFileName(path);
  return true;
}

void TfrmMain::TntButton1Click() {
  if (!sd.Execute()) return;
  QString path = sd.Directory();
  // One trailing separator goes ("/data/" names "/data"); the root keeps its only one, since
  // an empty path box would open nothing.
  if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  edPath->setText(path);
}

void TfrmMain::rgModeClick() {
  chart_.Relayout(GatherViewInputs());
}

void TfrmMain::TimerTimer() {
  Timer->SetEnabled(false);
  struct SwitchOnAgain {
    TTimer* timer;
    ~SwitchOnAgain() { timer->SetEnabled(true); }
  } const switchOnAgain{Timer};
  try {
    if (loading_.Tick(pb->Buffer())) pb->Repaint();
    FollowComparison();  // the tick may have taken its last step
    ShowFindStatus();    // a pass that ended shows its matches in this tick
  } catch (const std::exception&) {
    // Qt's event loop cannot carry an exception: the tick ends here, and since the frame was
    // counted as drawn before drawing, the next tick goes on with the next frame.
  }
}

void TfrmMain::rgColorClick() {
  const bool legend = chart_.Recolor(rgColor->ItemIndex(), Clock ? Clock() : NowDateTime());
  ShowColorLegend(legend);
  KeepLoading();  // the Change colours, a step at a time
}

void TfrmMain::FollowComparison() {
  const bool whole = chart_.Comparison() != nullptr;
  if (whole == comparisonShown_) return;
  comparisonShown_ = whole;
  ShowColorLegend(gbColorLegend->isVisible());
  ShowStatus();
}

void TfrmMain::rgSizeClick() {
  chart_.ChooseSizes(rgSize->ItemIndex() == 1 ? TSizeKind::Disk : TSizeKind::Apparent,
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
      SourceOf(hovered) != nullptr ? SourcePathOf(Sources, *hovered) : HoverText(hovered)));
  SetCaption(lbCur, text);
  if (pb->Hint() != text) {
    pb->SetHint(text);
    QToolTip::hideText();  // the new text shows at the next hover pause
  }
}

void TfrmMain::ShowFocus(const TFocusResult& focus) {
  // A merged chart's folders lie on several machines: the list stays where it is.
  if (!focus.ShowFolder || !Sources.empty()) return;
  const std::string& path = *focus.ShowFolder;
  dirBox->SetDirectory(DecodeFileName(path));
}

void TfrmMain::pbClick() {
  ShowFocus(chart_.FocusHovered(GatherViewInputs()));
}

void TfrmMain::Button3Click() {
  ShowFocus(chart_.Up(GatherViewInputs()));
}

void TfrmMain::dirBoxClick() {
  const std::string clicked = EncodeFileName(dirBox->Directory());
  ShowFocus(chart_.FocusFolder(clicked, GatherViewInputs()));
}

}  // namespace orrery
