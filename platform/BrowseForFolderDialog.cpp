#include "platform/BrowseForFolderDialog.h"

#include <QFileDialog>
#include <QSettings>
#include <mutex>

namespace orrery {

namespace {

// Qt's file dialog keeps its history, last folder and view state in the user's "QtProject"
// settings file when it closes, and has no option against that. Orrery keeps no state between
// runs, so this process's user-scope settings live under /dev/null, where no file can be made
// and none is read.
void KeepSettingsNowhere() {
  static std::once_flag once;
  std::call_once(once, [] {
    const QString nowhere = QStringLiteral("/dev/null");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
  });
}

std::optional<QString> RunDesktopDialog(QWidget* parent) {
  KeepSettingsNowhere();  // before the dialog exists: it reads the settings as it is made
  QFileDialog dialog(parent);
  dialog.setFileMode(QFileDialog::Directory);
  // Qt's own dialog rather than the desktop's: only Qt's can be made read-only here, and the
  // desktop's may record the folder in a recently-used list.
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly |
                    QFileDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  return chosen.front();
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
