// Time on the rings: a baseline to compare the chart with (a rescan's previous tree, or an
// export chosen or named on the command line), the Change colours and their legend, the
// status bar's words on the change, and "Save Scan…", which writes the tree on show as an
// export to compare with another day.
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QRadioButton>
#include <QTimer>

#include "chart/Colors.h"
#include "compare/Compare.h"
#include "io/Baseline.h"
#include "io/NcduExport.h"
#include "platform/FileNames.h"
#include "platform/RadioGroup.h"
#include "platform/Shape.h"
#include "window/StatusBar.h"
#include "window/UfrmMain.h"

namespace orrery {

void TfrmMain::BuildChangeLegend() {
  gbChangeLegend_ = new QGroupBox(QStringLiteral("Change"), tntPanel1_);  // owned by the panel
  gbChangeLegend_->setObjectName(QStringLiteral("gbChangeLegend"));
  gbChangeLegend_->setGeometry(124, 192, 169, 124);
  constexpr int kSwatch = 15, kRow = 20, kTop = 21;
  int i = 0;
  for (const TChangeLegendRow& row : ChangeLegendRows()) {
    auto* shape = new TShape(gbChangeLegend_);  // owned by the group
    shape->setObjectName(QStringLiteral("shChange%1").arg(i));
    shape->setGeometry(8, kTop + i * kRow, kSwatch, kSwatch);
    shape->SetBrush(QColor::fromRgba(row.Swatch));
    auto* label =
        new QLabel(QString::fromLatin1(row.Label.data(), static_cast<qsizetype>(row.Label.size())),
                   gbChangeLegend_);  // owned by the group
    label->setObjectName(QStringLiteral("lbChange%1").arg(i));
    label->move(8 + kSwatch + 8, kTop + i * kRow);
    label->adjustSize();
    ++i;
  }
  gbChangeLegend_->setVisible(false);
}

void TfrmMain::ShowColorLegend(bool filetype) {
  gbColorLegend_->setVisible(filetype);
  gbChangeLegend_->setVisible(chart_.View().ColorMode == kColorChange &&
                              chart_.Comparison() != nullptr);
}

void TfrmMain::UpdateChangeItem() {
  const bool available = chart_.HasBaseline();
  rgColor_->Item(kColorChange)->setEnabled(available);
  if (!available && rgColor_->ItemIndex() == kColorChange) {
    rgColor_->SetItemIndex(kColorRandom);
    rgColorClick();
  }
  ShowColorLegend(gbColorLegend_->isVisible());
  ShowStatus();
}

void TfrmMain::CompareWith(const QString& file, std::function<void(const TBaselineRead&)> ended) {
  CancelBaselineRead();  // a read under way stops, and what it read goes
  auto reading = std::make_unique<TBaselineReading>();
  reading->Ended = std::move(ended);
  // Read as "Open" imports a file: on threads of its own, once, with the scan's progress and
  // stop, so a big export, a small file that unpacks to millions of entries or a FIFO whose
  // writer has not come keeps nothing on this thread waiting.
  loading_.ReadBaseline(BaselineJob(EncodeFileName(file), reading->Read), scanOptions_,
                        LoadingDoneCallback());
  baselineRead_ = std::move(reading);
  ShowOpenOrStop();
  ShowBaselineProgress();  // at once; the loading's steps follow with the window's next events
  KeepLoading();
}

void TfrmMain::CancelBaselineRead() {
  loading_.CancelBaseline();
  baselineRead_.reset();
}

void TfrmMain::ShowBaselineProgress() {
  const std::string line = loading_.BaselineProgressLine();
  if (!baselineRead_ || line.empty()) return;
  baselineRead_->Progress = QString::fromStdString(line);
  sbStatus_->ShowChange(baselineRead_->Progress);
}

void TfrmMain::BaselineRead(TLoading::TBaselineLoaded loaded) {
  if (!baselineRead_) return;
  // Its colours are never drawn: a baseline from a file is compared with, never shown, so
  // it takes no draws from the program's generator, and no time here.
  std::unique_ptr<TFolderTree> tree = std::move(loaded.Tree);
  const TBaselineRead read = *baselineRead_->Read;
  const std::function<void(const TBaselineRead&)> ended = std::move(baselineRead_->Ended);
  baselineRead_.reset();
  ShowOpenOrStop();
  if (read.Error.empty() && tree) {
    TBaseline baseline;
    baseline.Tree = std::move(tree);
    baseline.TakenAt = read.TakenAt;
    UseBaseline(std::move(baseline));
  } else {
    ShowStatus();  // the progress goes; the change with the baseline kept, if any, is back
  }
  if (ended) ended(read);
}

void TfrmMain::UseBaseline(TBaseline baseline) {
  if (!baseline.Tree) return;
  chart_.SetBaseline(std::shared_ptr<const TFolderTree>(std::move(baseline.Tree)),
                     baseline.TakenAt);
  baselineFromFile_ = true;
  UpdateChangeItem();
  rgColor_->SetItemIndex(kColorChange);
  rgColorClick();
  // The comparison is made a step at a time between events: the legend and the status bar's
  // words on the change come once it is whole.
  KeepLoading();
  ShowStatus();
}

std::string TfrmMain::BaselineRootPath() const {
  return chart_.Baseline() != nullptr ? chart_.Baseline()->Root().Path() : std::string();
}

void TfrmMain::ChooseBaseline() {
  if (!desktop_.ChooseBaseline) return;
  const std::optional<QString> chosen = desktop_.ChooseBaseline(this);
  if (!chosen || chosen->isEmpty()) return;
  CompareWith(*chosen, [this, file = *chosen](const TBaselineRead& read) {
    if (read.Error.empty() || read.Stopped) return;  // a user who stops it knows why
    desktop_.Inform(this, QStringLiteral("Compare with"),
                    QStringLiteral("%1 cannot be compared with: %2")
                        .arg(file, QString::fromStdString(read.Error)));
  });
}

QString TfrmMain::ChangeStatus(const TTreeElement* element) const {
  if (baselineRead_) return baselineRead_->Progress;
  const TComparison* comparison = chart_.Comparison();
  if (comparison == nullptr) return {};
  return ChangeText(comparison->Of(element != nullptr ? *element : chart_.Root()),
                    chart_.BaselineTakenAt());
}

void TfrmMain::SaveScan() {
  // Nothing is written before there is a scanned folder or while a scan runs, when the tree would
  // be incomplete.
  if (!chart_.Root().IsFolder() || Scanning() || !desktop_.ChooseScanFile) return;
  const std::string root = chart_.Root().Path();
  // The dialog starts beside the scanned folder, not in it: /srv/data suggests /srv/data.json. A
  // root path that is not absolute starts in the home folder.
  const QString start =
      root.starts_with('/') ? QFileInfo(DecodeFileName(root)).absolutePath() : QDir::homePath();
  const QString name = QFileInfo(DecodeFileName(root)).fileName();
  // The root folder "/" has no file name, so the suggestion becomes /scan.json.
  const QString suggested = QDir(start).filePath((name.isEmpty() ? QStringLiteral("scan") : name) +
                                                 QStringLiteral(".json"));
  const std::optional<QString> chosen = desktop_.ChooseScanFile(this, suggested);
  if (!chosen || chosen->isEmpty()) return;
  const std::string error = ExportNcduFile(chart_.Tree(), EncodeFileName(*chosen));
  if (!error.empty())
    desktop_.Inform(this, QStringLiteral("Save Scan"),
                    QStringLiteral("The scan could not be saved as %1: %2")
                        .arg(*chosen, QString::fromStdString(error)));
}

}  // namespace orrery
