// Everyday use of the main window: the status bar, the context menu of the chart and the
// directory list, the keyboard on the chart, Move to Trash and the settings kept between runs.
// Kept apart from the chart's own handlers in UfrmMain.cpp; it hooks in beside them (second
// connections to the same signals) rather than inside them.
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>

#include "chart/Colors.h"
#include "find/Matches.h"
#include "io/Trash.h"
#include "layout/Focus.h"
#include "layout/HitTest.h"
#include "platform/DirectoryListBox.h"
#include "platform/FileNames.h"
#include "platform/PaintBox32.h"
#include "platform/RadioGroup.h"
#include "platform/SpinEdit.h"
#include "platform/Timer.h"
#include "window/Settings.h"
#include "window/StatusBar.h"
#include "window/UfrmMain.h"

namespace orrery {

namespace {

QString Decode(const std::string& raw) {
  return DecodeFileName(raw);
}

// The paint box's pixels as the screen shows them: colour channels only, opaque.
QImage ShownImage(const TBitmap32& buffer) {
  const QImage& source = buffer.Image();
  QImage out(source.size(), QImage::Format_RGB32);
  for (int y = 0; y < source.height(); ++y) {
    const auto* in = reinterpret_cast<const TColor32*>(source.constScanLine(y));
    auto* row = reinterpret_cast<TColor32*>(out.scanLine(y));
    for (int x = 0; x < source.width(); ++x) row[x] = in[x] | 0xFF000000u;
  }
  return out;
}

}  // namespace

void TfrmMain::BuildEverydayUse() {
  sbStatus_ = new TStatusBar(this);  // owned by the window
  sbStatus_->setObjectName(QStringLiteral("sbStatus"));
  dirBox_->setContextMenuPolicy(Qt::CustomContextMenu);
  desktop_ = SystemDesktop();
}

void TfrmMain::ConnectEverydayUse() {
  // Connected after the chart's own handlers, so these run once the hover is up to date.
  connect(pb_, &TPaintBox32::MouseMoved, this, &TfrmMain::ChartMouseMoved);
  connect(pb_, &TPaintBox32::MouseLeft, this, &TfrmMain::ChartMouseLeft);
  connect(pb_, &TPaintBox32::KeyPressed, this, &TfrmMain::ChartKey);
  connect(pb_, &TPaintBox32::ContextMenuAt, this, &TfrmMain::ChartMenuAt);
  connect(pb_, &TPaintBox32::ContextMenuKey, this, &TfrmMain::ChartMenuKey);
  connect(pb_, &TPaintBox32::Clicked, pb_, [this] { pb_->setFocus(Qt::MouseFocusReason); });
  connect(dirBox_, &QWidget::customContextMenuRequested, this, &TfrmMain::DirBoxMenuAt);
  // The tree changes under the status bar ("Open", Move to Trash) and segments move under the
  // cursor while a transition plays: both follow on every tick.
  connect(animationTimer_, &TTimer::Timer, this, [this] {
    UpdateCursorOverlay();
    ShowStatus();
  });

  const auto shortcut = [this](QKeySequence keys, void (TfrmMain::*command)()) {
    auto* s = new QShortcut(keys, this);  // owned by the window
    connect(s, &QShortcut::activated, this, command);
  };
  shortcut(QKeySequence(Qt::Key_F5), &TfrmMain::Rescan);
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_S), &TfrmMain::SaveChartAsImage);
  shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), &TfrmMain::SaveScan);
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), &TfrmMain::TntButton1Click);
  ShowStatus();
}

void TfrmMain::OpenFolder(const QString& path) {
  edPath_->setText(path);
  // The list shows the folder asked for (an export file or a missing folder leaves it be).
  if (QFileInfo(path).isDir()) dirBox_->SetDirectory(path);
  StartScan();  // a scan still running gives way
  ShowStatus();
}

// ---- settings --------------------------------------------------------------------------------

void TfrmMain::LoadSettings(bool reset) {
  if (reset) {
    ForgetSavedView();
    return;
  }
  const std::unique_ptr<QSettings> settings = OpenSavedViewFile();
  if (!settings) return;  // nothing readable there: the defaults
  const TSavedView saved = ReadSavedView(*settings);
  if (saved.LastFolder && IsFolderPath(*saved.LastFolder)) edPath_->setText(*saved.LastFolder);
  rgMode_->SetItemIndex(saved.Mode);
  spMaxL0_->SetValue(saved.MainRings);
  spMaxL1_->SetValue(saved.DetailRings);
  // Change needs a baseline, which no start has yet: Random until one comes.
  const std::int32_t scheme = saved.ColorScheme == kColorChange ? kColorRandom : saved.ColorScheme;
  if (scheme != rgColor_->ItemIndex()) {
    rgColor_->SetItemIndex(scheme);
    rgColorClick();  // the legend and ColorMode follow, as after a click
  }
  if (saved.Sizes != rgSize_->ItemIndex()) {
    rgSize_->SetItemIndex(saved.Sizes);
    rgSizeClick();
  }
  fitChart_ = saved.FitChart;
  cbLabels_->setChecked(saved.Labels);
  if (saved.WindowSize) {
    // A size from a larger screen (or a damaged file) would cost bitmaps of its size.
    const QScreen* screen = QGuiApplication::primaryScreen();
    resize(RestoredSize(*saved.WindowSize,
                        screen != nullptr ? screen->availableGeometry().size() : QSize(),
                        QSize(kClientWidth, kPathBarHeight + kClientHeight + TStatusBar::kHeight)));
  }
}

void TfrmMain::SaveSettings() const {
  const std::unique_ptr<QSettings> settings = OpenSavedViewFile();
  if (!settings) return;  // something else stands at the settings file's name: left alone
  TSavedView view = ReadSavedView(*settings);  // keeps the last folder when none was opened
  if (!openedPath_.empty()) view.LastFolder = Decode(openedPath_);
  view.Mode = rgMode_->ItemIndex() < 0 ? 0 : rgMode_->ItemIndex();
  view.MainRings = spMaxL0_->Value();
  view.DetailRings = spMaxL1_->Value();
  view.ColorScheme = rgColor_->ItemIndex() < 0 ? 0 : rgColor_->ItemIndex();
  view.Sizes = rgSize_->ItemIndex() < 0 ? 0 : rgSize_->ItemIndex();
  view.Labels = cbLabels_->isChecked();
  view.WindowSize = size() - QSize(ListRoom(), 0);  // the list's room comes with it
  view.FitChart = fitChart_;
  view.ListShown = listShown_;
  WriteSavedView(*settings, view);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  SaveSettings();
  QWidget::closeEvent(event);
}

// ---- status bar and keyboard cursor ----------------------------------------------------------

void TfrmMain::ShowStatus() {
  const bool element = keyboardCursor_ || pointerInChart_ || listHover_;
  const TTreeElement* shown = element ? chart_.View().Hovered : nullptr;
  const TSizeKind sizes = chart_.View().Sizes;
  TStatusTexts texts = StatusTexts(shown, chart_.Root(), QLocale(), sizes);
  MergedStatus(texts, shown);
  sbStatus_->Show(texts);
  sbStatus_->ShowChange(ChangeStatus(shown));
  const TTreeElement& e = shown != nullptr ? *shown : chart_.Root();
  // Disk usage and freed sizes are known once the scan has totalled every folder: a chart that
  // grows meanwhile shows the apparent sizes alone (and walks no subtree for them).
  sbStatus_->ShowOtherSizes(chart_.Growing() ? TOtherSizes{}
                                             : OtherSizes(e, chart_.Root(), FreedOf(e), sizes));
  ShowFindStatus();
}

std::optional<std::int64_t> TfrmMain::FreedOf(const TTreeElement& e) {
  const std::optional<std::int64_t> freed = loading_.FreedOf(e);
  if (!freed) KeepLoading();  // walked a step at a time; the status bar shows it once known
  return freed;
}

void TfrmMain::ChartMouseMoved() {
  keyboardCursor_ = false;
  listHover_ = false;
  pointerInChart_ = true;
  UpdateCursorOverlay();
  ShowStatus();
}

void TfrmMain::ChartMouseLeft() {
  pointerInChart_ = false;
  ShowStatus();
}

void TfrmMain::UpdateCursorOverlay() {
  // The list's row under the mouse is outlined as the keyboard cursor is.
  const TTreeElement* cursor = listHover_ ? chart_.View().Hovered : KeyboardCursor();
  pb_->SetOverlay(cursor != nullptr ? CursorOutline(chart_.View(), *cursor) : QPainterPath());
}

void TfrmMain::MoveKeyboardCursor(TCursorMove move) {
  TTreeElement* from = keyboardCursor_ || pointerInChart_ ? chart_.View().Hovered : nullptr;
  TTreeElement* to = MoveCursor(chart_.View(), chart_.Root(), from, move);
  chart_.Hover(to);
  keyboardCursor_ = true;
  ShowHoveredPath();  // as a mouse move over the element would
  UpdateCursorOverlay();
  ShowStatus();
}

void TfrmMain::ChartKey(int key) {
  switch (key) {
    case Qt::Key_Left:
      MoveKeyboardCursor(TCursorMove::PreviousSibling);
      break;
    case Qt::Key_Right:
      MoveKeyboardCursor(TCursorMove::NextSibling);
      break;
    case Qt::Key_Down:
      MoveKeyboardCursor(TCursorMove::LargestChild);
      break;
    case Qt::Key_Up:
      MoveKeyboardCursor(TCursorMove::Parent);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      pbClick();  // focuses Hovered, which the cursor is
      break;
    case Qt::Key_Backspace:
      Button3Click();
      break;
    default:
      break;
  }
}

// ---- context menu ------------------------------------------------------------------------------

void TfrmMain::ChartMenuAt(QPoint pos) {
  // The element under the pointer now, whatever Hovered says.
  const TTreeElement* element = chart_.ElementAt(pos.x(), pos.y());
  ShowChartMenu(TargetOf(element), pb_->mapToGlobal(pos));
}

void TfrmMain::ChartMenuKey() {
  const TTreeElement* element =
      keyboardCursor_ || pointerInChart_ ? chart_.View().Hovered : nullptr;
  const QPainterPath outline = pb_->Overlay();
  const QPoint at =
      outline.isEmpty() ? pb_->rect().center() : outline.pointAtPercent(0.25).toPoint();
  ShowChartMenu(TargetOf(element), pb_->mapToGlobal(at));
}

void TfrmMain::DirBoxMenuAt(QPoint pos) {
  ShowChartMenu(TargetOfFolder(dirBox_->DirectoryAt(pos), chart_.Root()),
                dirBox_->viewport()->mapToGlobal(pos));
}

void TfrmMain::ShowChartMenu(const TMenuTarget& shown, QPoint globalPos) {
  const TMenuTarget target = InItsSource(shown);
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("chartMenu"));
  const bool any = !target.Path.isEmpty();
  // Each action holds its own copy of the target: the menu's element, whatever happens next.
  const auto add = [&](const QString& caption, bool enabled, auto command) {
    QAction* action = menu.addAction(caption);
    action->setEnabled(enabled);
    connect(action, &QAction::triggered, this,
            [this, target, command] { (this->*command)(target); });
  };
  add(QStringLiteral("Open"), any, &TfrmMain::OpenTarget);
  add(QStringLiteral("Show in Folder"), any, &TfrmMain::ShowTargetInFolder);
  add(QStringLiteral("Copy Path"), any, &TfrmMain::CopyTargetPath);
  // Only while a find has matches: the menu is as it always was otherwise.
  if (chart_.Matches() != nullptr && chart_.Matches()->Count() > 0) {
    QAction* copyMatches = menu.addAction(QStringLiteral("Copy Paths of Matches"));
    connect(copyMatches, &QAction::triggered, this, &TfrmMain::CopyMatchPaths);
  }
  add(QStringLiteral("Scan This Folder"), target.IsFolder, &TfrmMain::ScanTarget);
  QAction* addSource = menu.addAction(QStringLiteral("Add to Chart…"));
  addSource->setEnabled(!Scanning());
  connect(addSource, &QAction::triggered, this, &TfrmMain::AddToChart);
  menu.addSeparator();
  QAction* save = menu.addAction(QStringLiteral("Save Chart as Image…"));
  connect(save, &QAction::triggered, this, &TfrmMain::SaveChartAsImage);
  QAction* saveScan = menu.addAction(QStringLiteral("Save Scan…"));
  saveScan->setEnabled(chart_.Root().IsFolder() && !Scanning());
  connect(saveScan, &QAction::triggered, this, &TfrmMain::SaveScan);
  QAction* compare = menu.addAction(QStringLiteral("Compare with…"));
  connect(compare, &QAction::triggered, this, &TfrmMain::ChooseBaseline);
  QAction* fit = menu.addAction(QStringLiteral("Fit Chart to Window"));
  fit->setCheckable(true);
  fit->setChecked(fitChart_);
  connect(fit, &QAction::toggled, this, &TfrmMain::SetFitChart);
  menu.addSeparator();
  // An imported tree's paths name another machine's files (or yesterday's): never trashed here.
  add(QStringLiteral("Move to Trash…"), MayTrash(target), &TfrmMain::MoveToTrash);
  menu.exec(globalPos);
}

void TfrmMain::OpenTarget(const TMenuTarget& target) {
  if (!desktop_.OpenUrl(QUrl::fromLocalFile(target.Path)))
    desktop_.Inform(this, QStringLiteral("Open"),
                    QStringLiteral("No application could open %1.").arg(target.Path));
}

void TfrmMain::ShowTargetInFolder(const TMenuTarget& target) {
  const QString folder = QFileInfo(target.Path).absolutePath();
  if (!desktop_.OpenUrl(QUrl::fromLocalFile(folder)))
    desktop_.Inform(this, QStringLiteral("Show in Folder"),
                    QStringLiteral("No file manager could show %1.").arg(folder));
}

void TfrmMain::CopyTargetPath(const TMenuTarget& target) {
  // Other programs take the clipboard as UTF-8 text, which cannot carry bytes that are not
  // UTF-8; those paste as U+FFFD, as the other programs would show such a name themselves.
  const std::string bytes = EncodeFileName(target.Path);
  QGuiApplication::clipboard()->setText(
      QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void TfrmMain::ScanTarget(const TMenuTarget& target) {
  OpenFolder(target.Path);
}

void TfrmMain::Rescan() {
  if (!mergedPaths_.empty()) {
    OpenSources(mergedPaths_);  // every source read again
    return;
  }
  if (!importedFrom_.isEmpty()) {
    edPath_->setText(importedFrom_);  // read the file again, not this machine's folder
  } else if (chart_.Root().IsFolder()) {
    edPath_->setText(Decode(chart_.Root().Path()));
  }
  StartScan();  // a scan still running gives way
  ShowStatus();
}

void TfrmMain::SaveChartAsImage() {
  const QString start = chart_.Root().IsFolder()
                            ? QFileInfo(Decode(chart_.Root().Path())).absolutePath()
                            : QDir::homePath();
  const std::optional<QString> chosen =
      desktop_.ChooseImageFile(this, QDir(start).filePath(QStringLiteral("orrery-chart.png")));
  if (!chosen) return;
  QString file = *chosen;
  if (QFileInfo(file).suffix().isEmpty()) file += QStringLiteral(".png");
  if (!ShownImage(pb_->Buffer()).save(file, "PNG"))
    desktop_.Inform(this, QStringLiteral("Save Chart as Image"),
                    QStringLiteral("The chart could not be saved as %1.").arg(file));
}

// ---- Move to Trash -----------------------------------------------------------------------------

TTrashRequest TfrmMain::TrashRequestFor(const TMenuTarget& target,
                                        const TTreeElement& element) const {
  // By folder handles from the root the scan opened, never through a link below it, and only
  // when the entry is still what the scan saw; the record keeps the name's bytes exactly.
  TTrashRequest request;
  request.RootPath = chart_.Root().Path();
  request.Names = target.Names;
  if (const TChartSource* source = SourceOf(&element)) {
    // From the folder the source scanned, by the names below its segment.
    request.RootPath = source->Path;
    request.Names.erase(request.Names.begin());
  }
  request.IsFolder = element.IsFolder();
  request.Size = element.Size;
  request.DataHome =
      EncodeFileName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
  return request;
}

void TfrmMain::MoveToTrash(const TMenuTarget& target) {
  const QString title = QStringLiteral("Move to Trash");
  if (!target.InTree || target.IsRoot()) return;  // never the root, never outside the tree
  if (!MayTrash(target)) return;                  // nor what an export file lists
  const QLocale locale;
  QString text =
      QStringLiteral("Move this %1 to the trash?\n\n%2\n\nSize: %3 (%4)")
          .arg(target.IsFolder || target.ElementIsFolder ? QStringLiteral("folder")
                                                         : QStringLiteral("file"),
               target.Path, ReadableSize(target.Size, locale), ExactSize(target.Size, locale));
  if (target.ElementIsFolder)
    text +=
        QStringLiteral("\nEntries: %1").arg(locale.toString(static_cast<qlonglong>(target.Count)));
  // The trash keeps the blocks until it is emptied; a link elsewhere keeps them for good, but
  // one already in the trash goes with this one when it is emptied.
  if (target.Freed >= 0) {
    TFreedOnceEmptied freed{target.Freed, true};
    if (const TTreeElement* asked = FindTarget(target, chart_.Root()))
      freed = FreedOnceEmptied(*asked, TrashRequestFor(target, *asked));
    text += QStringLiteral("\nFrees: %1%2 (%3) once the trash is emptied")
                .arg(freed.Complete ? QString() : QStringLiteral("at least "),
                     ReadableSize(freed.Bytes, locale), ExactSize(freed.Bytes, locale));
  }
  if (!desktop_.Confirm(this, title, text)) return;

  // Found again only now: the tree may have changed while the question was open.
  TTreeElement* element = FindTarget(target, chart_.Root());
  if (element == nullptr || element->Parent() == nullptr) {
    desktop_.Inform(
        this, title,
        QStringLiteral("%1 is no longer part of the chart; nothing was moved.").arg(target.Path));
    return;
  }
  const QString path = sources_.empty() ? Decode(ElementPath(*element)) : target.Path;
  const TTrashResult trashed = orrery::MoveToTrash(TrashRequestFor(target, *element));
  if (!trashed.Moved()) {
    desktop_.Inform(this, title,
                    QStringLiteral("%1 could not be moved to the trash: %2.\n\nNothing was "
                                   "changed.")
                        .arg(path, Decode(trashed.Error)));
    return;
  }

  // Every reference the chart holds follows; a detail view of what went shows its folder.
  const TChart::TRemoval removal = chart_.Remove(*element, GatherViewInputs());
  KeepLoading();  // compared again without it
  if (chart_.View().Hovered == nullptr) keyboardCursor_ = false;
  ShowHoveredPath();  // never the path of what went
  ShowTotals();
  ShowFocus(removal.Shown);
  UpdateCursorOverlay();
  ShowStatus();
}

}  // namespace orrery
