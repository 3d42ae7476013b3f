// The panel and the controls follow the desktop's light or dark palette; the chart keeps its own
// black background. Qt already takes the palette from the platform theme (KDE's colour scheme,
// for one), and the Fusion style used by the window does not override it. What Qt 6.4 does not
// read is the colour scheme that GNOME and other desktops publish through the desktop portal
// (org.freedesktop.appearance color-scheme): there a desktop set to dark would still get a light
// window. This fills that gap, and only that one: a theme palette that is already dark is kept.
#pragma once

#include <QDBusMessage>  // complete, so that D-Bus can read the slot's signature
#include <QObject>
#include <QPalette>
#include <cstdint>
#include <memory>

class QApplication;
class QDBusPendingCallWatcher;

namespace orrery {

// The portal's values of color-scheme.
enum class TColorScheme : std::uint32_t { NoPreference = 0, PreferDark = 1, PreferLight = 2 };

// Dark text on a light window or the reverse, judged by the window and text colours.
bool IsDarkPalette(const QPalette& palette);
// A dark palette with every role and group set, so that Fusion draws its bevels from it.
QPalette DarkPalette();
// What the application shows given the platform theme's palette and the desktop's preference:
// the theme's, unless the theme is light while the desktop prefers dark.
QPalette PaletteFor(const QPalette& theme, TColorScheme scheme);

// Sets the application's palette from the desktop's colour scheme. Make it after the style is
// set, and keep it while the application runs.
class TDesktopPalette : public QObject {
  Q_OBJECT

 public:
  // Remembers the platform theme's palette as the application has it now.
  explicit TDesktopPalette(const QApplication& app);
  ~TDesktopPalette() override;
  // Reads the portal's colour scheme once and then follows its changes. Without a session bus
  // or a portal nothing changes.
  void ListenToPortal();
  // Applies a scheme as the desktop announced it.
  void Apply(TColorScheme scheme);

 private slots:
  void SettingChanged(const QDBusMessage& message);
  void ReadFinished();

 private:
  QPalette theme_;  // the platform theme's palette, as Qt had it before any change here
  bool overridden_ = false;
  bool heard_ = false;                             // the portal announced a change
  std::unique_ptr<QDBusPendingCallWatcher> read_;  // the first reading, while it runs and after
};

}  // namespace orrery
