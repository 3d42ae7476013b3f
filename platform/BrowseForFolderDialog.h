// The folder chooser behind "...": runs a folder dialog and keeps the folder chosen. The dialog
// shows folders only and is read-only: it offers no new folder, rename or delete, and it writes
// no settings file (Qt's own dialog would keep its history in the user's configuration folder;
// this one turns that off for the whole process, where Qt keeps it).
// The dialog itself can be replaced (SetRunner), so the command is testable without a user.
#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace orrery {

class TBrowseForFolderDialog {
 public:
  // Shows a dialog over `parent`; the folder chosen, or nothing when cancelled.
  using Runner = std::function<std::optional<QString>(QWidget* parent)>;

  // `parent` (not owned) centres the dialog; it may be null.
  explicit TBrowseForFolderDialog(QWidget* parent = nullptr);

  // True when a folder was chosen; Directory then holds it. A cancel leaves Directory as it was.
  bool Execute();
  QString Directory() const { return directory_; }

  void SetRunner(Runner runner);

 private:
  QWidget* parent_;
  Runner runner_;
  QString directory_;
};

}  // namespace orrery
