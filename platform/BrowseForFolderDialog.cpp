#include "platform/BrowseForFolderDialog.h"

#include <QFileDialog>

namespace orrery {

namespace {

std::optional<QString> RunDesktopDialog(QWidget* parent) {
  const QString chosen =
      QFileDialog::getExistingDirectory(parent, QString(), QString(), QFileDialog::ShowDirsOnly);
  if (chosen.isEmpty()) return std::nullopt;  // the dialog's way of saying "cancelled"
  return chosen;
}

}  // namespace

TBrowseForFolderDialog::TBrowseForFolderDialog(QWidget* parent)
    : parent_(parent), runner_(RunDesktopDialog) {}

bool TBrowseForFolderDialog::Execute() {
  const std::optional<QString> chosen = runner_ ? runner_(parent_) : std::nullopt;
  if (!chosen) return false;
  directory_ = *chosen;
  return true;
}

void TBrowseForFolderDialog::SetRunner(Runner runner) {
  runner_ = runner ? std::move(runner) : Runner(RunDesktopDialog);
}

}  // namespace orrery
