#include "window/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <cerrno>
#include <limits>

#include "platform/FileNames.h"
#include "tree/FileDescriptor.h"

namespace orrery {

namespace {

// Converts at 64 bits and checks the range before narrowing: 4294967296 is refused, where a cast
// first would turn it into 0. The bounds passed in must themselves fit 32 bits.
std::optional<std::int32_t> ReadInt(QSettings& settings, const char* key, std::int64_t lowest,
                                    std::int64_t highest) {
  const QVariant value = settings.value(QString::fromLatin1(key));
  bool ok = false;
  const qlonglong n = value.toLongLong(&ok);
  if (!value.isValid() || !ok || n < lowest || n > highest) return std::nullopt;
  return static_cast<std::int32_t>(n);
}

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

QString SettingsFileName() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return folder + QStringLiteral("/Orrery/orrery.conf");
}

// Opens the settings file without ever blocking (O_NONBLOCK: a FIFO with no writer opens at
// once) and tells what stands there. Fd holds nothing when nothing does (Error says why).
struct TOpened {
  TFileDescriptor Fd;
  int Error = 0;
  struct stat Stat {};
  TOpened(const QString& name, int flags) {
    const QByteArray path = QFile::encodeName(name);
    Fd = TFileDescriptor(::open(path.constData(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    Error = Fd ? 0 : errno;
    // When fstat fails, a mode of 0 matches no file type, so Regular() says no.
    if (Fd && ::fstat(Fd.get(), &Stat) != 0) Stat.st_mode = 0;
  }
  bool Regular() const { return Fd && S_ISREG(Stat.st_mode); }
};

}  // namespace

std::unique_ptr<QSettings> OpenSavedViewFile() {
  const QString name = SettingsFileName();
  const TOpened file(name, O_RDONLY);
  // Any other error, such as EACCES, leaves Regular() false and ends in null below.
  const bool absent = file.Error == ENOENT;  // written from scratch later
  if (!absent && !(file.Regular() && file.Stat.st_size <= kLargestSettingsFile)) return nullptr;
  return std::make_unique<QSettings>(name, QSettings::IniFormat);
}

void ForgetSavedView() {
  // Neither O_CREAT nor O_TRUNC: a missing file stays missing, and nothing is cut before its type
  // is known.
  const TOpened file(SettingsFileName(), O_WRONLY);
  if (file.Regular()) (void)::ftruncate(file.Fd.get(), 0);
}

// Width and height are limited separately: 3000x400 on a 1920x1080 screen with a first size of
// 800x600 gives 1920x400; on a 640x480 screen the limit is 800x600.
QSize RestoredSize(QSize saved, QSize screen, QSize first) {
  if (screen.isEmpty()) return saved;
  return saved.boundedTo(screen.expandedTo(first));
}

TSavedView ReadSavedView(QSettings& settings) {
  TSavedView view;
  const QVariant folder = settings.value(QStringLiteral("LastFolder"));
  // A name that is not UTF-8 is kept as its bytes; see WriteSavedView.
  const QString last = folder.typeId() == QMetaType::QByteArray
                           ? DecodeFileName(folder.toByteArray().toStdString())
                           : folder.toString();
  // A NUL byte, which no file name holds, would cut the name short where it is looked up: a
  // damaged value, never a folder (one that is only missing now may come back, and is kept).
  if (folder.isValid() && !last.isEmpty() && !last.contains(QChar(u'\0'))) view.LastFolder = last;
  view.Mode = ReadInt(settings, "Mode", 0, 2).value_or(view.Mode);
  view.MainRings = ReadInt(settings, "MainRings", kInt32Min, kInt32Max).value_or(view.MainRings);
  view.DetailRings =
      ReadInt(settings, "DetailRings", kInt32Min, kInt32Max).value_or(view.DetailRings);
  view.ColorScheme = ReadInt(settings, "ColorScheme", 0, 3).value_or(view.ColorScheme);
  view.Sizes = ReadInt(settings, "Size", 0, 1).value_or(view.Sizes);
  view.Labels = ReadInt(settings, "Labels", 0, 1).value_or(view.Labels ? 1 : 0) != 0;
  const std::optional<std::int32_t> w =
      ReadInt(settings, "WindowWidth", kSmallestRestoredSize.width(), kLargestRestoredSize.width());
  const std::optional<std::int32_t> h = ReadInt(
      settings, "WindowHeight", kSmallestRestoredSize.height(), kLargestRestoredSize.height());
  if (w && h) view.WindowSize = QSize(*w, *h);
  view.FitChart = ReadInt(settings, "FitChart", 0, 1).value_or(0) == 1;
  if (const std::optional<std::int32_t> list = ReadInt(settings, "ListShown", 0, 1))
    view.ListShown = *list != 0;
  return view;
}

void WriteSavedView(QSettings& settings, const TSavedView& view) {
  // The settings file is UTF-8 text, which cannot hold the escapes of bytes that are not
  // UTF-8; such a folder goes in as its bytes (Qt's @ByteArray form), any other as plain text.
  const auto asText = [](const QString& path) {
    return QString::fromStdString(EncodeFileName(path)) == path;
  };
  if (view.LastFolder && asText(*view.LastFolder))
    settings.setValue(QStringLiteral("LastFolder"), *view.LastFolder);
  else if (view.LastFolder)
    settings.setValue(QStringLiteral("LastFolder"),
                      QByteArray::fromStdString(EncodeFileName(*view.LastFolder)));
  else
    settings.remove(QStringLiteral("LastFolder"));
  settings.setValue(QStringLiteral("Mode"), view.Mode);
  settings.setValue(QStringLiteral("MainRings"), view.MainRings);
  settings.setValue(QStringLiteral("DetailRings"), view.DetailRings);
  settings.setValue(QStringLiteral("ColorScheme"), view.ColorScheme);
  settings.setValue(QStringLiteral("Size"), view.Sizes);
  settings.setValue(QStringLiteral("FitChart"), view.FitChart ? 1 : 0);
  settings.setValue(QStringLiteral("Labels"), view.Labels ? 1 : 0);
  if (view.WindowSize) {
    settings.setValue(QStringLiteral("WindowWidth"), view.WindowSize->width());
    settings.setValue(QStringLiteral("WindowHeight"), view.WindowSize->height());
  }
  if (view.ListShown) settings.setValue(QStringLiteral("ListShown"), *view.ListShown ? 1 : 0);
  settings.sync();
}

}  // namespace orrery
