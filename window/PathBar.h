// The strip above the chart: Back and Forward over the focus history, then the path of the
// focused element, one button a component from the opened path's first one down. The parts of
// the opened path above the scanned folder show as text (they are not in the tree); every part
// from the scanned folder down is a button, and the focused one is marked (checked, bold).
// What does not fit gives way on the left to "…" (its tooltip: the whole path), so a focus
// thousands of levels deep costs the bar only the buttons it shows. A long name is cut in
// its middle, whole in its tooltip.
// The bar knows no tree: the window hands it the parts as text and hears which one was
// clicked, by its index in what it handed over. Children are owned by the bar.
#pragma once

#include <QString>
#include <QWidget>
#include <vector>

class QLabel;
class QToolButton;

namespace orrery {

class TPathBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kButtonHeight = 22;

  struct TPart {
    QString Name;        // as shown (decoded, control characters made visible)
    bool Button = true;  // a part of the tree, which a click focuses
  };

  explicit TPathBar(QWidget* parent = nullptr);

  // Shows `parts` (outermost first) with part `marked` marked (-1: none).
  void ShowPath(std::vector<TPart> parts, int marked);
  void ShowHistory(bool back, bool forward);

  // The parts' buttons shown now, outermost first, and the index in ShowPath's parts of each.
  std::vector<QToolButton*> Buttons() const;
  int PartOf(const QToolButton* button) const;

 signals:
  void Back();
  void Forward();
  void PartClicked(int index);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Makes the widgets of the parts that fit the bar's width now.
  void Arrange();

  QToolButton* back_ = nullptr;
  QToolButton* forward_ = nullptr;
  QWidget* crumbs_ = nullptr;  // holds the parts' widgets, made anew by Arrange
  std::vector<TPart> parts_;
  int marked_ = -1;
  int arrangedWidth_ = -1;
};

}  // namespace orrery
