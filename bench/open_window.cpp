// Times "Open" through the real window on Qt's offscreen platform: from the click to the last
// frame of the chart's transition, and the longest gap between two ticks of a 10 ms timer
// meanwhile (how long the window could not answer an event). Also the peak memory per entry.
// Usage: orrery-open-figures PATH   (run a floor walker in the same run and quote ratios)
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "render/Animation.h"
#include "window/UfrmMain.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orrery-open-figures PATH\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  orrery::TfrmMain frm;
  frm.show();
  QApplication::processEvents();
  frm.findChild<QLineEdit*>(QStringLiteral("edPath"))->setText(QString::fromLocal8Bit(argv[1]));

  QElapsedTimer clock;
  qint64 lastTick = 0, maxGap = 0, scanEnd = -1, maxGapScanning = 0;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(10);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    const qint64 gap = now - lastTick;
    maxGap = std::max(maxGap, gap);
    if (frm.Scanning()) maxGapScanning = std::max(maxGapScanning, gap);
    lastTick = now;
    if (scanEnd < 0 && !frm.Scanning()) scanEnd = now;
    const auto& view = frm.ViewState();
    if (!frm.Scanning() && view.FrameCount[0] >= orrery::kTransitionFrames) app.quit();
  });
  clock.start();
  probe.start();
  frm.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
  QApplication::exec();
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const double entries = static_cast<double>(frm.Root().Count);
  std::printf("entries                  %.0f\n", entries);
  std::printf("open to last frame s     %.3f\n", seconds);
  std::printf("scan s                   %.3f\n", static_cast<double>(scanEnd) / 1e9);
  std::printf("max event gap ms         %.1f (while scanning %.1f)\n",
              static_cast<double>(maxGap) / 1e6, static_cast<double>(maxGapScanning) / 1e6);
  std::printf("peak bytes/entry         %.1f\n",
              entries > 0 ? static_cast<double>(usage.ru_maxrss) * 1024.0 / entries : 0.0);
  return 0;
}
