// Find in the main window: the box, its filter on the chart, F3 and Shift+F3, and the paths of
// the matches for the clipboard. Kept apart from the chart's own handlers, as everyday use is.
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QShortcut>

#include "find/Matches.h"
#include "platform/FileNames.h"
#include "platform/PaintBox32.h"
#include "tree/DateTime.h"
#include "window/ChartMenu.h"
#include "window/FindBar.h"
#include "window/StatusBar.h"
#include "window/UfrmMain.h"

namespace orrery {

void TfrmMain::BuildFind() {
  findBar_ = new TFindBar(tntPanel2_);  // owned by the chart's panel
}

void TfrmMain::ConnectFind() {
  connect(findBar_, &TFindBar::Changed, this, &TfrmMain::FindTextChanged);
  connect(findBar_, &TFindBar::Step, this, &TfrmMain::StepToMatch);
  connect(findBar_, &TFindBar::Closed, pb_, [this] { pb_->setFocus(Qt::OtherFocusReason); });
  const auto shortcut = [this](QKeySequence keys, QWidget* where, Qt::ShortcutContext context,
                               auto command) {
    auto* s = new QShortcut(keys, where);  // owned by `where`
    s->setContext(context);
    connect(s, &QShortcut::activated, this, command);
  };
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this, Qt::WindowShortcut,
           [this] { findBar_->Open(); });
  shortcut(QKeySequence(Qt::Key_Slash), pb_, Qt::WidgetShortcut, [this] { findBar_->Open(); });
  shortcut(QKeySequence(Qt::Key_F3), this, Qt::WindowShortcut, [this] { StepToMatch(false); });
  shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this, Qt::WindowShortcut,
           [this] { StepToMatch(true); });
}

void TfrmMain::FindTextChanged(const QString& text) {
  if (text.trimmed().isEmpty()) {
    findBar_->ShowProblem({});
    filtering_ = false;
    chart_.Find(nullptr);
  } else {
    // The box holds what the user typed; names are bytes, as the window encodes them.
    const std::string raw = EncodeFileName(text);
    TParsedFilter parsed = ParseFilter(raw, clock_ ? clock_() : NowDateTime());
    // A filter that cannot be read leaves the chart as it was.
    findBar_->ShowProblem(QString::fromStdString(parsed.Error));
    if (!parsed.Filter) return;
    filtering_ = true;
    chart_.Find(std::move(parsed.Filter));
  }
  ShowStatus();
}

void TfrmMain::StepToMatch(bool backwards) {
  TTreeElement* from = keyboardCursor_ || pointerInChart_ ? chart_.View().Hovered : nullptr;
  TTreeElement* to = chart_.NextMatch(from, backwards);
  if (to == nullptr) return;
  if (!DrawnLayer(chart_.View(), *to) && to->Parent() != nullptr)
    ShowFocus(chart_.Focus(to->Parent(), GatherViewInputs()));
  chart_.Hover(to);
  keyboardCursor_ = true;
  ShowHoveredPath();
  UpdateCursorOverlay();
  ShowStatus();
}

void TfrmMain::CopyMatchPaths() {
  const TMatches* matches = chart_.Matches();
  if (matches == nullptr) return;
  // One path a line, largest first; as Copy Path, bytes that are not UTF-8 paste as U+FFFD.
  std::string lines;
  for (const TTreeElement* m : matches->LargestFirst()) {
    // An element of a merged chart by its path where its source lies.
    lines += SourceOf(m) != nullptr ? SourcePathOf(sources_, *m) : ElementPath(*m);
    lines += '\n';
  }
  QGuiApplication::clipboard()->setText(
      QString::fromUtf8(lines.data(), static_cast<qsizetype>(lines.size())));
}

void TfrmMain::ShowFindStatus() {
  sbStatus_->ShowFind(FindStatusText(filtering_, chart_.Matches(), chart_.Root()));
}

void TfrmMain::CloseFind() {
  if (findBar_->isVisible() || filtering_) findBar_->Close();
}

}  // namespace orrery
