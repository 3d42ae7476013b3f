// orrery: the window program. Takes no arguments and reads no settings.
#include <QApplication>
#include <QStringList>
#include <QStyleFactory>
#include <cstdio>
#include <cstdlib>

#include "window/UfrmMain.h"

namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Messages of the platform start-up, held back until it is known whether the display opened.
QStringList& StartupWarnings() {
  static QStringList warnings;
  return warnings;
}

// Qt ends the program on a display it cannot open; say so in one line and fail cleanly rather
// than abort with a core dump. The first warning usually names the cause.
void StartupMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtFatalMsg) {
    StartupWarnings() << message;
    return;
  }
  const QString cause = StartupWarnings().isEmpty() ? message : StartupWarnings().first();
  std::fprintf(stderr, "orrery: cannot open the display: %s\n",
               qPrintable(cause.section(QLatin1Char('\n'), 0, 0)));
  std::_Exit(EXIT_FAILURE);
}

}  // namespace

int main(int argc, char** argv) {
  if (!IsSet("QT_QPA_PLATFORM") && !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
    std::fprintf(stderr, "orrery: no display available (DISPLAY/WAYLAND_DISPLAY not set)\n");
    return EXIT_FAILURE;
  }
  const QtMessageHandler previous = qInstallMessageHandler(StartupMessages);
  QApplication app(argc, argv);
  qInstallMessageHandler(previous);
  for (const QString& warning : StartupWarnings()) qWarning("%s", qPrintable(warning));
  StartupWarnings().clear();

  // One style everywhere: the control sizes are fixed in pixels and made for it.
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion")))
    QApplication::setStyle(style);
  orrery::TfrmMain frmMain;
  frmMain.show();
  return QApplication::exec();
}
