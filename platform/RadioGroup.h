// A captioned group of radio buttons, one per item, of which at most one is selected.
// ItemIndex is the selected item, -1 for none.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>

class QRadioButton;

namespace orrery {

class TRadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  // One button per item, none selected. The group is named `name` and button i "<name>Item<i>".
  TRadioGroup(const QString& name, const QString& caption, const QStringList& items,
              QWidget* parent = nullptr);
  int Count() const { return static_cast<int>(buttons_.buttons().size()); }
  QRadioButton* Item(int index) const;

  int ItemIndex() const { return buttons_.checkedId(); }
  // Selects without emitting Clicked; an index outside the items selects nothing.
  void SetItemIndex(int index);

 signals:
  // The user selected another item (mouse or keyboard).
  void Clicked();

 private:
  QButtonGroup buttons_;
  int lastIndex_ = -1;
};

}  // namespace orrery
