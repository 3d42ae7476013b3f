// Several sources in one chart: the command line's folders and files, "Add to Chart…", and
// what the status bar, the context menu and Move to Trash make of an element of a merged chart.
// Below its top-level segment an element lies where its source lies: a folder of this machine,
// or the folder another machine's export or dump names.
#include <QLineEdit>
#include <QLocale>
#include <QStringList>

#include "platform/FileNames.h"
#include "window/StatusBar.h"
#include "window/UfrmMain.h"

namespace orrery {

std::string MergedKey(const std::vector<std::string>& paths) {
  // No path holds a NUL byte: the key cannot be taken for one path.
  std::string key(1, '\0');
  for (const std::string& p : paths) key += p + '\0';
  return key;
}

QString SourcesText(const std::vector<std::string>& paths) {
  QStringList names;
  for (const std::string& p : paths) names << DecodeFileName(p);
  return names.join(QStringLiteral(", "));
}

bool TfrmMain::OpenSourcesAgain() {
  if (mergedPaths_.empty() || edPath_->text() != SourcesText(mergedPaths_)) return false;
  OpenSources(mergedPaths_);  // as F5: the path box names them, not one folder to scan
  return true;
}

void TfrmMain::OpenSources(std::vector<std::string> paths) {
  if (paths.size() == 1) {
    OpenFolder(DecodeFileName(paths.front()));
    return;
  }
  loading_.Cancel();     // a scan still running stops, and its sources go with it
  CancelBaselineRead();  // as does a baseline's read, as for one folder
  const bool chartOnShow = chart_.View().Drawable[kMainLayer];
  // F5 on the chart on show keeps it as the baseline of the new one, as for one folder.
  KeepOrDropTreeFor(MergedKey(paths));
  sources_.clear();
  ForgetTreeReferences();
  importedFrom_.clear();
  mergedPaths_ = std::move(paths);
  edPath_->setText(SourcesText(mergedPaths_));
  pendingSources_ = std::make_shared<std::vector<TChartSource>>();
  KeepChartDimmed(true, chartOnShow);
  StartJob(SourcesJob(mergedPaths_, pendingSources_));
  ShowStatus();
}

void TfrmMain::AddToChart() {
  if (!desktop_.ChooseSource) return;
  const std::optional<QString> chosen = desktop_.ChooseSource(this);
  if (!chosen || chosen->isEmpty()) return;
  std::vector<std::string> paths = mergedPaths_;
  // A chart of one source keeps it as the first of the new chart's.
  if (paths.empty() && chart_.Root().IsFolder())
    paths.push_back(!importedFrom_.isEmpty() ? EncodeFileName(importedFrom_)
                                             : chart_.Root().Path());
  paths.push_back(EncodeFileName(*chosen));
  OpenSources(std::move(paths));
}

const TChartSource* TfrmMain::SourceOf(const TTreeElement* element) const {
  if (element == nullptr || sources_.empty()) return nullptr;
  const std::ptrdiff_t index = SourceIndexOf(*element);
  if (index < 0 || static_cast<std::size_t>(index) >= sources_.size()) return nullptr;
  return &sources_[static_cast<std::size_t>(index)];
}

TMenuTarget TfrmMain::InItsSource(TMenuTarget target) {
  if (sources_.empty() || !target.InTree) return target;
  const TTreeElement* element = FindTarget(target, chart_.Root());
  const TChartSource* source = SourceOf(element);
  if (source == nullptr || !source->Error.empty()) {
    // The root, or a source that gave nothing: no path to open or copy.
    target.Path.clear();
    target.IsFolder = false;
    return target;
  }
  target.Path = DecodeFileName(SourcePathOf(sources_, *element));
  // Only this machine's folders are opened or scanned from here.
  target.IsFolder = source->Kind == TSourceKind::Folder && IsFolderPath(target.Path);
  return target;
}

bool TfrmMain::MayTrash(const TMenuTarget& target) const {
  // Not while a scan runs: its threads hold nodes a removal would move.
  if (Scanning() || !target.InTree || target.IsRoot() || !importedFrom_.isEmpty()) return false;
  if (sources_.empty()) return true;
  // Below a segment only, and only of a folder of this machine.
  if (target.Names.size() < 2) return false;
  for (const TChartSource& s : sources_)
    if (s.Label == target.Names.front()) return s.Kind == TSourceKind::Folder && s.Error.empty();
  return false;
}

void TfrmMain::MergedStatus(TStatusTexts& texts, const TTreeElement* element) const {
  if (sources_.empty()) return;
  const QLocale locale;
  const TChartSource* source = SourceOf(element);
  if (source == nullptr) {
    texts.Name = QStringLiteral("%1 sources").arg(locale.toString(sources_.size()));
    return;
  }
  if (element->Parent() != &chart_.Root())
    texts.Name =
        QStringLiteral("%1 — in %2").arg(texts.Name, ShownFileName(DecodeFileName(source->Label)));
}

}  // namespace orrery
