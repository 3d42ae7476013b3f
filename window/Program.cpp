#include "window/Program.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QStyleFactory>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/Baseline.h"
#include "platform/FileNames.h"
#include "window/CommandLine.h"
#include "window/DesktopPalette.h"
#include "window/UfrmMain.h"

namespace orrery {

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

constexpr int kUsageError = 2;

}  // namespace

int RunOrrery(int argc, char** argv, const std::function<void(TfrmMain&)>& started) {
  const TCommandLine line = ParseCommandLine({argv, static_cast<std::size_t>(argc > 0 ? argc : 0)});
  switch (line.Action) {
    case TCommandLine::TAction::Help:
      std::fputs(UsageText().c_str(), stdout);
      return EXIT_SUCCESS;
    case TCommandLine::TAction::Version:
      std::fputs(VersionText().c_str(), stdout);
      return EXIT_SUCCESS;
    case TCommandLine::TAction::UsageError:
      std::fprintf(stderr, "orrery: %s\nTry 'orrery --help' for more information.\n",
                   line.Error.c_str());
      return kUsageError;
    case TCommandLine::TAction::Run:
      break;
  }

  // A baseline that is missing, or a folder, is said before anything opens; any other is read
  // once the window is there.
  if (!line.CompareWith.empty()) {
    const std::string problem = BaselineProblem(line.CompareWith);
    if (!problem.empty()) {
      std::fprintf(stderr, "orrery: %s: %s\n", line.CompareWith.c_str(), problem.c_str());
      return EXIT_FAILURE;
    }
  }
  if (!IsSet("QT_QPA_PLATFORM") && !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
    std::fprintf(stderr, "orrery: no display available (DISPLAY/WAYLAND_DISPLAY not set)\n");
    return EXIT_FAILURE;
  }
  // QApplication keeps argc and argv for its whole life.
  std::vector<std::string> qtStrings = line.QtArguments;
  std::vector<char*> qtArgv;
  for (std::string& s : qtStrings) qtArgv.push_back(s.data());
  qtArgv.push_back(nullptr);
  int qtArgc = static_cast<int>(qtStrings.size());

  const QtMessageHandler previous = qInstallMessageHandler(StartupMessages);
  QApplication app(qtArgc, qtArgv.data());
  qInstallMessageHandler(previous);
  for (const QString& warning : StartupWarnings()) qWarning("%s", qPrintable(warning));
  StartupWarnings().clear();
  QApplication::setOrganizationName(QStringLiteral("Orrery"));
  QApplication::setApplicationName(QStringLiteral("orrery"));

  // One style everywhere: the control sizes are fixed in pixels and made for it.
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion")))
    QApplication::setStyle(style);
  // The style keeps the platform theme's palette; this adds the desktop's dark preference.
  TDesktopPalette palette(app);
  palette.ListenToPortal();
  TfrmMain frmMain(nullptr,
                   {.ResetSettings = line.Reset, .Sizes = line.Sizes, .NoLabels = line.NoLabels});
  frmMain.show();
  // Absolute, so the chart's paths, Copy Path and the directory list all agree.
  // Made absolute in bytes: Qt's own idea of the working folder would lose odd bytes in it.
  // A working folder that cannot be named leaves the path relative; the scan then says so.
  const auto absolute = [](std::string path) {
    if (path.empty() || path.front() != '/') {
      std::string cwd(4096, '\0');
      const char* got = nullptr;
      while ((got = ::getcwd(cwd.data(), cwd.size())) == nullptr && errno == ERANGE)
        cwd.resize(cwd.size() * 2);
      if (got != nullptr) {
        cwd.resize(std::strlen(cwd.c_str()));
        path = path.empty() ? cwd : cwd + '/' + path;
      }
    }
    return QDir::cleanPath(DecodeFileName(path));
  };
  const auto openGiven = [&frmMain, &line, absolute] {
    std::string openPath = line.Path;
    bool pathGiven = line.PathGiven;
    // Without a folder of its own, the folder the baseline was made of, where it still is.
    if (!pathGiven && frmMain.Chart().HasBaseline() &&
        IsFolderPath(DecodeFileName(frmMain.BaselineRootPath()))) {
      openPath = frmMain.BaselineRootPath();
      pathGiven = true;
    }
    if (!pathGiven) return;
    if (line.Paths.size() > 1) {
      std::vector<std::string> paths;
      for (const std::string& p : line.Paths) paths.push_back(EncodeFileName(absolute(p)));
      frmMain.OpenSources(std::move(paths));
    } else {
      frmMain.OpenFolder(absolute(openPath));
    }
  };
  if (!line.CompareWith.empty()) {
    // The baseline is read in the background, as "Compare with…" reads one, and what the
    // command line opens waits for it. One that cannot be read is said, still before anything
    // opens, and the program ends; one the user stops leaves the rest to open without it.
    frmMain.CompareWith(
        DecodeFileName(line.CompareWith), [&frmMain, &line, openGiven](const TBaselineRead& read) {
          if (!read.Error.empty() && !read.Stopped) {
            std::fprintf(stderr, "orrery: %s: %s\n", line.CompareWith.c_str(), read.Error.c_str());
            frmMain.hide();
            QApplication::exit(EXIT_FAILURE);
            return;
          }
          openGiven();
        });
  } else {
    QTimer::singleShot(0, &frmMain, openGiven);
  }
  if (started) started(frmMain);
  return QApplication::exec();
}

}  // namespace orrery
