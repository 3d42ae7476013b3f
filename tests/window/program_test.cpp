// The program as it starts, through the same entry as `orrery` itself (with a display, Qt's
// offscreen one): `orrery FOLDER` opens the folder at once, taken from the working folder when
// relative, and `orrery --reset` starts with the defaults and forgets what was kept.
#include "window/Program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "chart/Colors.h"
#include "compare/Compare.h"
#include "platform/RadioGroup.h"
#include "platform/SpinEdit.h"
#include "support/Fifos.h"
#include "support/TempFolder.h"
#include "support/Unprivileged.h"
#include "window/UfrmMain.h"

namespace orrery {
namespace {

// What the window showed once its start was over.
struct TStarted {
  int exitCode = -1;
  bool settled = false;  // false: the start never ended (cut short after a minute)
  std::string rootPath;
  std::int64_t count = 0;
  int mode = -1, mainRings = -1;
};

// Runs the program with `args`; once the window is shown and any scan (and baseline's read)
// has ended, `change` runs on it, its state is noted and the window closes as a user closes
// it. `shown` runs on the window as soon as it is shown.
TStarted RunProgram(std::vector<std::string> args,
                    const std::function<void(TfrmMain&)>& change = {},
                    const std::function<void(TfrmMain&)>& shown = {}) {
  args.insert(args.begin(), "orrery");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  TStarted seen;
  const auto started = [&](TfrmMain& frm) {
    if (shown) shown(frm);
    auto* poll = new QTimer(&frm);  // owned by the window
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, &frm, [&frm, &seen, &change, poll] {
      // "Open" of a FOLDER is queued at the start; wait for it and for its scan.
      // A baseline named on the command line is read first; one that cannot be read hides the
      // window as the program ends.
      if (frm.Scanning() || frm.ReadingBaseline() || !frm.isVisible()) return;
      poll->stop();
      if (change) change(frm);
      seen.settled = true;
      seen.rootPath = frm.Root().Path();
      seen.count = frm.Root().Count();
      seen.mode = frm.findChild<TRadioGroup*>(QStringLiteral("rgMode"))->ItemIndex();
      seen.mainRings = frm.findChild<TSpinEdit*>(QStringLiteral("spMaxL0"))->Value();
      frm.close();
      QApplication::quit();
    });
    QTimer::singleShot(0, poll, [poll] { poll->start(); });  // after the queued "Open"
    QTimer::singleShot(60'000, &frm, [] { QApplication::quit(); });
  };
  seen.exitCode = RunOrrery(static_cast<int>(args.size()), argv.data(), started);
  return seen;
}

TEST(Program, AFolderOnTheCommandLineOpensAtOnceFromTheWorkingFolder) {
  testing::TempFolder tmp;
  tmp.File("data/a/x", "12345");
  tmp.File("data/b", "1");
  const std::string before = [] {
    std::string cwd(4096, '\0');
    return std::string(::getcwd(cwd.data(), cwd.size()));
  }();
  ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
  const TStarted seen = RunProgram({"data"});  // relative: from the working folder
  ASSERT_EQ(::chdir(before.c_str()), 0);
  EXPECT_EQ(seen.exitCode, 0);
  ASSERT_TRUE(seen.settled);
  EXPECT_EQ(seen.rootPath, tmp / "data");
  EXPECT_EQ(seen.count, 3);
}

TEST(Program, ResetStartsWithTheDefaultsAndForgetsWhatWasKept) {
  testing::TempFolder tmp;
  // A first run changes the mode and the main rings; closing keeps them.
  const TStarted first = RunProgram({tmp.path()}, [](TfrmMain& frm) {
    frm.findChild<TRadioGroup*>(QStringLiteral("rgMode"))->SetItemIndex(2);
    frm.findChild<TSpinEdit*>(QStringLiteral("spMaxL0"))->SetValue(7);
  });
  ASSERT_TRUE(first.settled);
  const TStarted kept = RunProgram({});
  ASSERT_TRUE(kept.settled);
  EXPECT_EQ(kept.mode, 2);
  EXPECT_EQ(kept.mainRings, 7);
  EXPECT_EQ(kept.rootPath, "") << "no folder is opened without one on the command line";
  // --reset: the defaults now, and the kept values are gone for the next start too.
  const TStarted reset = RunProgram({"--reset"});
  EXPECT_EQ(reset.exitCode, 0);
  ASSERT_TRUE(reset.settled);
  EXPECT_EQ(reset.mode, 0);
  EXPECT_EQ(reset.mainRings, 3);
  const TStarted after = RunProgram({});
  ASSERT_TRUE(after.settled);
  EXPECT_EQ(after.mode, 0);
  EXPECT_EQ(after.mainRings, 3);
}

}  // namespace
}  // namespace orrery

namespace orrery {
namespace {

TEST(Program, CompareOpensWithTheBaselineAndTheChangeColours) {
  testing::TempFolder tmp;
  tmp.File("data/a", "12345");
  // The baseline names the folder it was made of: without a FOLDER that one opens.
  tmp.File("old.json", R"([1,2,{"timestamp":1795000000},[{"name":")" + tmp / "data" +
                           R"("},{"name":"a","asize":2},{"name":"b","asize":9}]])");
  std::int64_t change = 0, gone = 0;
  int color = -1;
  const TStarted seen = RunProgram({"--compare", tmp / "old.json"}, [&](TfrmMain& frm) {
    color = frm.ViewState().ColorMode;
    ASSERT_NE(frm.Chart().Comparison(), nullptr);
    const TChange total = frm.Chart().Comparison()->Of(frm.Root());
    change = total.SizeChange();
    gone = total.GoneEntries;
  });
  EXPECT_EQ(seen.exitCode, 0);
  ASSERT_TRUE(seen.settled);
  EXPECT_EQ(seen.rootPath, tmp / "data");
  EXPECT_EQ(color, kColorChange);
  EXPECT_EQ(change, 5 - 11);
  EXPECT_EQ(gone, 1);
}

TEST(Program, RunsWithTheSoftLimitOnOpenFilesRaisedToTheHardOne) {
  // The program itself, caught reading its baseline before any window opens.
  testing::TempFolder tmp;
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  EXPECT_EQ(testing::SoftOpenFileLimitOf(ORRERY_EXE, {"--compare"}, tmp.path(), 64),
            limit.rlim_max);
}

TEST(Program, ABaselineThatCannotBeReadSaysWhyAndEnds) {
  testing::TempFolder tmp;
  tmp.File("cut.json", R"([1,0,{},[{"name":"/x"},{"name":"f","asize")");
  ::testing::internal::CaptureStderr();
  const TStarted seen = RunProgram({"--compare", tmp / "cut.json", tmp.path()});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(seen.exitCode, 1);
  EXPECT_FALSE(seen.settled);
  EXPECT_EQ(err, "orrery: " + tmp / "cut.json" + ": truncated at byte 42\n");
  // One missing, or a folder, is said before the window opens.
  for (const std::string& bad : {tmp / "missing.json", tmp.path()}) {
    bool shown = false;
    ::testing::internal::CaptureStderr();
    const TStarted none = RunProgram({"--compare", bad}, {}, [&](TfrmMain&) { shown = true; });
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(said.starts_with("orrery: " + bad + ": ")) << said;
  }
}

TEST(Program, ABaselineFromAFifoIsReadWhileTheWindowRuns) {
  using namespace std::chrono_literals;
  testing::TempFolder tmp;
  tmp.File("data/a", "12345");
  const std::string fifo = tmp / "old.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string json = R"([1,2,{"timestamp":1795000000},[{"name":")" + tmp / "data" +
                           R"("},{"name":"a","asize":2},{"name":"b","asize":9}]])";
  // The writer comes once the window has run its events a while with the read under way; a
  // program that reads on the window's thread never gets there, and it comes after five
  // seconds all the same (as often as a reader waits, so that no second open hangs the test).
  std::atomic<int> beatsWhileReading{0};
  std::jthread writer([&](std::stop_token stop) {
    testing::NoPipeSignalOnThisThread();
    bool sent = false;
    for (int waited = 0; !stop.stop_requested(); ++waited) {
      if (sent || beatsWhileReading >= 10 || waited > 1000) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          if (!sent) (void)!::write(fd, json.data(), json.size());
          sent = true;
          ::close(fd);
        }
      }
      std::this_thread::sleep_for(5ms);
    }
  });
  const TStarted seen = RunProgram(
      {"--compare", fifo},
      [&](TfrmMain& frm) {
        ASSERT_NE(frm.Chart().Comparison(), nullptr);
        EXPECT_EQ(frm.Chart().Comparison()->Of(frm.Root()).SizeChange(), 5 - 11);
      },
      [&](TfrmMain& frm) {
        auto* beat = new QTimer(&frm);  // owned by the window
        beat->setInterval(1);
        QObject::connect(beat, &QTimer::timeout, &frm, [&frm, &beatsWhileReading] {
          if (frm.ReadingBaseline()) ++beatsWhileReading;
        });
        beat->start();
      });
  writer.request_stop();
  writer.join();
  EXPECT_EQ(seen.exitCode, 0);
  ASSERT_TRUE(seen.settled);
  EXPECT_GE(beatsWhileReading, 10);
  EXPECT_EQ(seen.rootPath, tmp / "data");
}

}  // namespace
}  // namespace orrery
