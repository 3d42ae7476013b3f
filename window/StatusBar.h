// The status bar below the chart and the control panel: what the element under the mouse or
// the keyboard cursor is (name, size, share, entries, last write), or the whole tree when
// there is none. Sizes in IEC units (KiB, MiB, ...), the exact bytes in the size's tooltip;
// every number in the given locale's digits and grouping.
#pragma once

#include <QLocale>
#include <QStatusBar>
#include <QString>

#include "chart/SizeText.h"
#include "compare/Compare.h"
#include "tree/Sizes.h"
#include "tree/TreeElement.h"

class QLabel;

namespace orrery {

struct TStatusTexts {
  QString Name;     // the element's name; the root's path for the root and the whole tree
  QString Size;     // "1.5 MiB", "512 bytes"
  QString SizeTip;  // "1,572,864 bytes"
  QString Share;    // "12.5% of its folder, 3.1% of the total"; the root: "100.0% of the total"
  QString Count;    // "1,234 entries" for a folder, empty for a file
  QString Date;     // last write, the locale's short date and time; empty for the root
  friend bool operator==(const TStatusTexts&, const TStatusTexts&) = default;
};

// The texts for `element`, or for the whole tree under `root` when it is nullptr. Before any
// scan (a root that is no folder) everything is empty. Names are decoded as the window
// decodes file names. Size and shares are in `sizes`, the size the rings are laid out by.
TStatusTexts StatusTexts(const TTreeElement* element, const TTreeElement& root,
                         const QLocale& locale = QLocale(), TSizeKind sizes = TSizeKind::Apparent);

// The sizes not in use, beside the one in use: "3.4 GiB apparent · frees 0.9 GiB" (or "1.2 GiB
// on disk · ..." while the rings show apparent sizes), and ", sparse" for a file with fewer
// bytes allocated than its length. `freed` is the element's freed-if-deleted size, left out
// while unknown. Empty for a tree that knows no disk usage (a hand-built one, an export
// without it).
struct TOtherSizes {
  QString Text;
  QString Tip;  // the exact bytes
  friend bool operator==(const TOtherSizes&, const TOtherSizes&) = default;
};
TOtherSizes OtherSizes(const TTreeElement& e, const TTreeElement& root,
                       std::optional<std::int64_t> freed, TSizeKind sizes,
                       const QLocale& locale = QLocale());

// A date-time value (days since 1899-12-30 plus the fraction of the day, local time) in the
// locale's short format; empty for 0 or a value no calendar date matches.
QString DateText(double dateTime, const QLocale& locale = QLocale());

// An element's change since the baseline taken at `since` (a date-time; 0: unknown, said
// without a date): "+1.2 GiB (+35 %) since 1 Dec 2026 14:00", "−300 bytes (−60 %) since ...",
// "unchanged since ...", "new"; a folder adds what vanished below it: ", 3 entries gone,
// 120 MiB".
QString ChangeText(const TChange& change, double since, const QLocale& locale = QLocale());

class TStatusBar : public QStatusBar {
  Q_OBJECT

 public:
  static constexpr int kHeight = 22;  // pixels; the window grows by this much

  explicit TStatusBar(QWidget* parent = nullptr);

  void Show(const TStatusTexts& texts);
  void ShowOtherSizes(const TOtherSizes& sizes);
  const TStatusTexts& Shown() const { return shown_; }
  // The find's words (FindStatusText), first of the numbers; empty hides them.
  void ShowFind(const QString& text);
  QString FindShown() const;
  // The change since the baseline (ChangeText); empty hides it.
  void ShowChange(const QString& text);
  QString ChangeShown() const;

 private:
  QLabel* name_;  // the labels are owned by the bar (Qt parent)
  QLabel* size_;
  QLabel* others_;
  QLabel* share_;
  QLabel* count_;
  QLabel* date_;
  QLabel* find_;
  QLabel* change_;
  TStatusTexts shown_;
};

}  // namespace orrery
