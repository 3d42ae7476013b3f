// Times F5 against "Open" through the real window on Qt's offscreen platform, in one run: a
// fresh "Open" of PATH to the last frame of the chart's transition, then "Open" on the same
// folder again, which is F5 (the tree on show kept as the baseline, the new one compared with
// it, its rings moving from their old places), to its last frame, alternately ROUNDS times each
// (default 2). Prints each time, the best of each and their ratio, and the peak memory per entry.
// Usage: orrery-rescan-figures PATH [ROUNDS]
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "chart/Animation.h"
#include "compare/Compare.h"
#include "window/UfrmMain.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: orrery-rescan-figures PATH [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 2;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  orrery::TfrmMain frm;
  frm.show();
  QApplication::processEvents();
  const QString folder = QString::fromLocal8Bit(argv[1]);

  // Runs `start`, then the event loop until the scan has ended and the main layer has drawn
  // its last frame; seconds from the start.
  const auto timed = [&](const std::function<void()>& start) {
    QElapsedTimer clock;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      if (!frm.Scanning() && frm.ViewState().FrameCount()[0] >= orrery::kTransitionFrames)
        app.quit();
    });
    clock.start();
    start();
    probe.start();
    QApplication::exec();
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
  };
  double bestOpen = 1e9, bestRescan = 1e9;
  for (int r = 0; r < rounds; ++r) {
    // "Open" on another path first, so that this one is a fresh open without a baseline.
    timed([&] { frm.OpenFolder(QStringLiteral("/nonexistent-orrery-folder")); });
    const double open = timed([&] { frm.OpenFolder(folder); });
    const double rescan = timed([&] { frm.OpenFolder(folder); });
    if (frm.Chart().Comparison() == nullptr) {
      std::fprintf(stderr, "F5 kept no baseline\n");
      return 1;
    }
    std::printf("open to last frame s     %.3f\n", open);
    std::printf("F5 to last frame s       %.3f\n", rescan);
    std::fflush(stdout);
    bestOpen = std::min(bestOpen, open);
    bestRescan = std::min(bestRescan, rescan);
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const double entries = static_cast<double>(frm.Root().Count());
  std::printf("entries                  %.0f\n", entries);
  std::printf("best open s              %.3f\n", bestOpen);
  std::printf("best F5 s                %.3f\n", bestRescan);
  std::printf("F5 / open                %.2f\n", bestRescan / bestOpen);
  std::printf("peak bytes/entry         %.1f\n",
              entries > 0 ? static_cast<double>(usage.ru_maxrss) * 1024.0 / entries : 0.0);
  return 0;
}
