// Times "Compare with…" through the real window on Qt's offscreen platform. For each baseline
// file: its entries, the seconds from the request to the end of the read, and the longest gap
// between two ticks of a 1 ms timer from the request until a fifth of a second after the
// baseline took its place and the chart was compared with it (how long the window could not
// answer an event: the read, putting the baseline in place, the comparison, the Change colours
// and their frame all count); then the peak resident bytes. With --stop SECONDS, Stop is pressed
// that long into each read instead, and the gap counts throwing away what was read. With --open
// PATH the chart first shows PATH, and the baselines are compared with it (a big chart: say a
// folder of a million entries, with its own export as the baseline; each baseline after the first
// replaces the one before). Usage: orrery-baseline-figures [--open PATH] [--stop SECONDS]
// BASELINE...
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "chart/Animation.h"
#include "window/UfrmMain.h"

namespace {

// Bytes: the highest resident size so far.
double PeakResidentBytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

// Events until `done` holds.
template <typename Done>
void RunUntil(Done done) {
  while (!done()) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

int main(int argc, char** argv) {
  const char* open = nullptr;
  double stopAfter = -1;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--open" && i + 1 < argc) {
      open = argv[++i];
    } else if (arg == "--stop" && i + 1 < argc) {
      stopAfter = std::atof(argv[++i]);
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: orrery-baseline-figures [--open PATH] [--stop SECONDS] FILE...\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  orrery::TfrmMain frm;
  frm.show();
  QApplication::processEvents();
  if (open != nullptr) {
    frm.findChild<QLineEdit*>(QStringLiteral("edPath"))->setText(QString::fromLocal8Bit(open));
    frm.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    RunUntil([&] {
      return !frm.Scanning() && frm.ViewState().FrameCount()[0] >= orrery::kTransitionFrames;
    });
    std::printf("chart entries            %lld\n", static_cast<long long>(frm.Root().Count()));
  }
  for (const char* file : files) {
    QElapsedTimer clock;
    qint64 last = 0, longest = 0, longestAt = 0, readEnd = -1, compareEnd = -1;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      if (now - last > longest) {
        longest = now - last;
        longestAt = now;
      }
      last = now;
      if (readEnd < 0 && !frm.ReadingBaseline()) readEnd = now;
      if (readEnd >= 0 && compareEnd < 0 && !frm.Chart().Comparing()) compareEnd = now;
      if (stopAfter >= 0 && frm.ReadingBaseline() && now > static_cast<qint64>(stopAfter * 1e9))
        frm.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    });
    clock.start();
    probe.start();
    frm.CompareWith(QString::fromLocal8Bit(file));
    RunUntil([&] { return compareEnd >= 0 && clock.nsecsElapsed() > compareEnd + 200'000'000; });
    probe.stop();
    const orrery::TFolderTree* baseline = frm.Chart().Baseline();
    std::printf("baseline                 %s\n", file);
    std::printf("baseline entries         %lld%s\n",
                baseline != nullptr ? static_cast<long long>(baseline->Root().Count()) : 0LL,
                baseline != nullptr ? "" : " (none in place)");
    std::printf("read s                   %.3f\n", static_cast<double>(readEnd) / 1e9);
    std::printf("compared s               %.3f\n", static_cast<double>(compareEnd) / 1e9);
    std::printf("max event gap ms         %.1f (ending %.3f s in)\n",
                static_cast<double>(longest) / 1e6, static_cast<double>(longestAt) / 1e9);
    std::printf("peak resident MiB        %.0f\n", PeakResidentBytes() / (1024.0 * 1024.0));
    std::fflush(stdout);
  }
  return 0;
}
