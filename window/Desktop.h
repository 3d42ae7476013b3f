// What the window asks of the desktop beyond its own widgets: opening files and folders in
// other programs, asking and telling the user, choosing where to save. The window starts with
// the real ones (SystemDesktop); tests put their own in, so no program is started and no
// dialog waits for a person.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QWidget;

namespace orrery {

struct TDesktop {
  // Opens a file or folder (a local-file URL) with the desktop's default application; false
  // when that failed.
  std::function<bool(const QUrl& url)> OpenUrl;
  // A question with a default answer of no; true when the user said yes.
  std::function<bool(QWidget* parent, const QString& title, const QString& text)> Confirm;
  // A message the user must acknowledge.
  std::function<void(QWidget* parent, const QString& title, const QString& text)> Inform;
  // Where to save a PNG, starting at `suggested`; nullopt when cancelled.
  std::function<std::optional<QString>(QWidget* parent, const QString& suggested)> ChooseImageFile;
  // Where to save the scan as an export, starting at `suggested`; nullopt when cancelled.
  std::function<std::optional<QString>(QWidget* parent, const QString& suggested)> ChooseScanFile;
  // An export or dump to compare the chart with; nullopt when cancelled.
  std::function<std::optional<QString>(QWidget* parent)> ChooseBaseline;
  // A folder, export or dump to add to the chart; nullopt when cancelled.
  std::function<std::optional<QString>(QWidget* parent)> ChooseSource;
};

TDesktop SystemDesktop();

}  // namespace orrery
