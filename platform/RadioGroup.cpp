/*
 * Builds a column of radio buttons whose ids in the button group are their item indexes, and
 * reports a click only when it changes the selection. lastIndex_ remembers the last selection, by
 * user or by code, for that comparison.
 */
#include "platform/RadioGroup.h"

#include <QRadioButton>
#include <QVBoxLayout>

namespace orrery {

TRadioGroup::TRadioGroup(const QString& name, const QString& caption, const QStringList& items,
                         QWidget* parent)
    : QGroupBox(caption, parent) {
  setObjectName(name);
  buttons_.setExclusive(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 0, 2, 2);
  column->setSpacing(0);
  connect(&buttons_, &QButtonGroup::idClicked, this, [this](int id) {
    // Qt reports a click on the already selected button too; that is no change.
    if (id == lastIndex_) return;
    lastIndex_ = id;
    emit Clicked();
  });
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], this);
    button->setObjectName(QStringLiteral("%1Item%2").arg(name).arg(i));
    buttons_.addButton(button, i);
    column->addWidget(button);
  }
}

QRadioButton* TRadioGroup::Item(int index) const {
  // Null when no button has this index.
  return qobject_cast<QRadioButton*>(buttons_.button(index));
}

void TRadioGroup::SetItemIndex(int index) {
  if (QAbstractButton* button = buttons_.button(index)) {
    button->setChecked(true);
    // Kept in step so that, after a click on 2 and a write of 0, clicking 2 again still counts as
    // a change.
    lastIndex_ = index;
    return;
  }
  // An exclusive group keeps one button checked; lift that to clear the selection.
  buttons_.setExclusive(false);
  for (QAbstractButton* b : buttons_.buttons()) b->setChecked(false);
  buttons_.setExclusive(true);
  lastIndex_ = -1;
}

}  // namespace orrery
