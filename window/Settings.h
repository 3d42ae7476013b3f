// What the window keeps between runs, in the user's settings file
// ($XDG_CONFIG_HOME/Orrery/orrery.conf, ~/.config by default): the last opened folder, the mode,
// both ring counts, the colour scheme, the size the rings share by, the window's size and
// whether the list beside the chart shows. Every
// value read is checked; one that is missing or out of range reads as the window's default.
#pragma once

#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

class QSettings;

namespace orrery {

struct TSavedView {
  std::optional<QString> LastFolder;  // as it was opened; used only while it still exists
  std::int32_t Mode = 0;              // "Mode" item, 0..2
  std::int32_t MainRings = 3;         // spin values, any 32-bit value
  std::int32_t DetailRings = 10;
  std::int32_t ColorScheme = 0;     // "Color" item, 0..3
  std::int32_t Sizes = 0;           // "Size" item, 0..1 (apparent, disk usage)
  bool Labels = true;               // the "Labels" box
  std::optional<QSize> WindowSize;  // outer client size in pixels, the list beside it left out
  bool FitChart = false;            // "Fit Chart to Window"
  std::optional<bool> ListShown;    // the list beside the chart; unset: shown where it fits
};

// Sizes outside this range are not restored (a damaged file, a screen that shrank). The
// window also restores no size beyond its screen (see RestoredSize).
inline constexpr QSize kSmallestRestoredSize{320, 240};
inline constexpr QSize kLargestRestoredSize{16384, 16384};

// The settings file is a few hundred bytes; anything much larger is not ours to read whole.
inline constexpr std::int64_t kLargestSettingsFile = 1 << 20;

// Orrery's own settings file, named explicitly rather than through QSettings' default
// user-scope path: the folder dialog points that default path at nowhere, so Qt's file dialog
// cannot leave its own state behind, and our settings must not follow it there.
// Null when something other than a regular file of at most kLargestSettingsFile bytes stands at
// that name (a FIFO would block the first read, a device or a huge file would be read whole):
// such a file is neither read nor written, and the window keeps its defaults.
std::unique_ptr<QSettings> OpenSavedViewFile();

// --reset: empties the settings file when it is a regular file, without reading it; anything
// else at its name is left alone.
void ForgetSavedView();

// The size to restore `saved` as on a screen whose free area is `screen` (empty: unknown): no
// larger than that area, or than `first` (the window's first size) where that is larger.
QSize RestoredSize(QSize saved, QSize screen, QSize first);

TSavedView ReadSavedView(QSettings& settings);
void WriteSavedView(QSettings& settings, const TSavedView& view);

}  // namespace orrery
