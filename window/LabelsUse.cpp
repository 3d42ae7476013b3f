// Labels on the rings in the main window: the "Labels" box in the panel and the key L on the
// chart, both switching the chart's labels. Kept apart from the chart's own handlers, as
// everyday use is.
#include <QCheckBox>
#include <QFrame>
#include <QKeySequence>
#include <QShortcut>

#include "platform/PaintBox32.h"
#include "window/UfrmMain.h"

namespace orrery {

void TfrmMain::BuildLabels() {
  // Right of the "Size" group, below the legends' foot: room no other control takes.
  cbLabels_ = new QCheckBox(QStringLiteral("Labels"), tntPanel1_);  // owned by the panel
  cbLabels_->setObjectName(QStringLiteral("cbLabels"));
  cbLabels_->setGeometry(124, 328, 100, 18);
  cbLabels_->setChecked(true);
}

void TfrmMain::ConnectLabels() {
  connect(cbLabels_, &QCheckBox::toggled, this, &TfrmMain::cbLabelsClick);
  auto* key = new QShortcut(QKeySequence(Qt::Key_L), pb_);  // owned by the paint box
  key->setContext(Qt::WidgetShortcut);
  connect(key, &QShortcut::activated, this,
          [this] { cbLabels_->setChecked(!cbLabels_->isChecked()); });
}

void TfrmMain::cbLabelsClick() {
  chart_.ShowLabels(cbLabels_->isChecked());
}

}  // namespace orrery
