// The find box: a bar over the lower edge of the chart, opened with Ctrl+F (or "/" on the
// chart) and closed with Escape, which also clears it. It says beside the box why a filter
// cannot be read; what the text means is the window's business (Changed).
#pragma once

#include <QFrame>
#include <QString>

#include "window/StatusBar.h"

class QLabel;
class QLineEdit;

namespace orrery {

class TMatches;

// The status bar's words for a find: "N matches · X (Y % of the tree)"; "finding…" while the
// first pass runs; empty without a filter.
QString FindStatusText(bool filtering, const TMatches* matches, const TTreeElement& root,
                       const QLocale& locale = QLocale());

class TFindBar : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kHeight = 26;
  static constexpr int kWidth = 460;

  // Placed over the bottom left of `chartPanel`, hidden until opened.
  explicit TFindBar(QWidget* chartPanel);

  QLineEdit* Edit() const { return edit_; }
  QString Text() const;
  // Shows the bar with the box focused and its text selected.
  void Open();
  // Empties the box (Changed follows) and hides the bar.
  void Close();
  // Why the text is no filter, beside the box; empty: nothing to say.
  void ShowProblem(const QString& why);

 signals:
  void Changed(const QString& text);
  void Closed();
  // Enter (Shift+Enter) in the box: the next (previous) match, as F3 (Shift+F3).
  void Step(bool backwards);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Place();

  QLabel* caption_;
  QLineEdit* edit_;
  QLabel* problem_;
};

}  // namespace orrery
