// Reading a baseline: one open and one read of the file, which may be a FIFO, with the date
// taken from that read; a stop heard while a FIFO waits for its writer.
#include "io/Baseline.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stop_token>
#include <string>
#include <thread>

#include "io/NcduImport.h"
#include "support/Fifos.h"
#include "support/TempFolder.h"
#include "support/Zstd.h"
#include "tree/DateTime.h"

namespace orrery {
namespace {

using testing::Packed;

using namespace std::chrono_literals;

constexpr std::int64_t kStamp = 1700000000;
const std::string kExport = R"([1,2,{"progname":"ncdu","timestamp":1700000000},
[{"name":"/base"},{"name":"a","asize":5},[{"name":"d"},{"name":"b","asize":7}]]])";

// Feeds the FIFO `path` once; gives up after `patience`. Whether it wrote.
bool FeedOnce(const std::string& path, const std::string& bytes,
              std::chrono::milliseconds patience) {
  const auto until = std::chrono::steady_clock::now() + patience;
  return testing::FeedOnce(
      path, bytes, [] { return true; }, [&] { return std::chrono::steady_clock::now() > until; });
}

// Runs `read` on a thread of its own; should it still wait after a while (a second open of the
// FIFO, which no writer will ever serve), a writer comes and goes to free it and the test fails.
template <typename Read>
auto Watched(const std::string& fifo, Read read) {
  std::packaged_task<decltype(read())()> task(read);
  auto result = task.get_future();
  std::jthread reader(std::move(task));
  const bool inTime = result.wait_for(20s) == std::future_status::ready;
  EXPECT_TRUE(inTime) << "the read still waits on " << fifo;
  while (result.wait_for(50ms) != std::future_status::ready) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  return result.get();
}

TEST(Baseline, AFifoIsOpenedOnceAndItsExportsTimestampComesFromThatRead) {
  for (const bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "zstd" : "plain");
    testing::TempFolder tmp;
    const std::string fifo = tmp / "old.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> fed{false};
    std::jthread writer([&] { fed = FeedOnce(fifo, packed ? Packed(kExport) : kExport, 20s); });
    const TBaseline read = Watched(fifo, [&] { return ReadBaseline(fifo); });
    writer.join();
    EXPECT_TRUE(fed);
    ASSERT_NE(read.Tree, nullptr) << read.Error;
    EXPECT_EQ(read.Tree->Root().Path(), "/base");
    EXPECT_EQ(read.Tree->Root().Size, 12);
    EXPECT_EQ(read.Tree->Root().Count(), 3);
    EXPECT_FALSE(read.Tree->ColorsPending());
    EXPECT_EQ(read.TakenAt, FileTimeToDateTime(kStamp));
  }
}

TEST(Baseline, ItKeepsTheImportsBounds) {
  // What "Open" refuses of an export, a baseline refuses alike, for the same reason.
  testing::TempFolder tmp;
  tmp.File("long.json", R"([1,2,{},[{"name":")" + std::string(2 << 20, 'n') + R"("}]])");
  tmp.File("deep.json", R"([1,2,{"x":)" + std::string(300, '[') + std::string(300, ']') +
                            R"(},[{"name":"/b"}]])");
  for (const char* name : {"long.json", "deep.json"}) {
    SCOPED_TRACE(name);
    TFolderTree opened;
    // Where the reader noticed may differ by a buffer; what it refused may not.
    const auto why = [](const std::string& error) { return error.substr(0, error.find(" at ")); };
    const std::string refused = ReadNcduFile(opened, tmp / name).Error;
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(why(ReadBaseline(tmp / name).Error), why(refused));
  }
}

TEST(Baseline, TheDateIsTheHeadersTimestampElseTheLastWrite) {
  testing::TempFolder tmp;
  constexpr long long kWritten = 1600000000;
  const std::string noStamp = R"([1,2,{"progname":"x"},[{"name":"/b"},{"name":"timestamp"}]])";
  const std::string duc =
      "<?xml version=\"1.0\"?>\n<duc root=\"/srv\" size_apparent=\"0\" "
      "size_actual=\"0\" count=\"0\">\n</duc>\n";
  const struct {
    const char* Name;
    std::string Bytes;
    double TakenAt;
  } cases[] = {
      {"plain.json", kExport, FileTimeToDateTime(kStamp)},
      {"packed.json.zst", Packed(kExport), FileTimeToDateTime(kStamp)},
      {"late.json", R"([1,2,{"progname":")" + std::string(8000, 'p') + R"(","timestamp":1700000000},
          [{"name":"/b"}]])",
       FileTimeToDateTime(kStamp)},
      {"none.json", noStamp, FileTimeToDateTime(kWritten)},
      {"empty.json", "", FileTimeToDateTime(kWritten)},
      {"dump.xml", duc, FileTimeToDateTime(kWritten)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    tmp.File(c.Name, c.Bytes);
    tmp.SetModified(c.Name, kWritten);
    const TBaseline read = ReadBaseline(tmp / c.Name);
    ASSERT_NE(read.Tree, nullptr) << read.Error;
    EXPECT_EQ(read.TakenAt, c.TakenAt);
  }
}

TEST(Baseline, AStopEndsTheWaitForAFifosWriter) {
  testing::TempFolder tmp;
  const std::string fifo = tmp / "silent.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const bool writerStays : {false, true}) {
    SCOPED_TRACE(writerStays ? "a writer that sends nothing" : "no writer");
    std::stop_source stop;
    TScanOptions options;
    options.Stop = stop.get_token();
    std::jthread stopper([&] {
      std::this_thread::sleep_for(100ms);
      stop.request_stop();
    });
    int writer = -1;
    TFolderTree tree;
    const TBaselineRead read = Watched(fifo, [&] {
      if (writerStays) writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      return ReadBaselineInto(tree, fifo, options);
    });
    if (writer >= 0) ::close(writer);
    EXPECT_TRUE(read.Stopped);
    EXPECT_FALSE(read.Error.empty());
  }
}

TEST(Baseline, InTheBackgroundItCountsWhatItReadsAndEndsWithItsOwner) {
  testing::TempFolder tmp;
  tmp.File("old.json", kExport);
  auto read = std::make_shared<TBaselineRead>();
  {
    TBackgroundScan job(BaselineJob(tmp / "old.json", read), {});
    for (int i = 0; i < 2000 && !job.Done(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(job.Done());
    EXPECT_EQ(job.Progress().Entries(), 3);
    EXPECT_EQ(job.Progress().Bytes(), 12);
    const std::unique_ptr<TFolderTree> tree = job.TakeTree();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->Root().Count(), 3);
    EXPECT_TRUE(tree->ColorsPending());  // drawn, if at all, on the generator's thread
    EXPECT_EQ(job.Result().Error, "");
    EXPECT_EQ(read->TakenAt, FileTimeToDateTime(kStamp));
  }
  // A FIFO no writer comes to: the job goes when its owner does, at once.
  const std::string fifo = tmp / "silent.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const bool stopped = Watched(fifo, [&] {
    TBackgroundScan job(BaselineJob(fifo, read), {});
    std::this_thread::sleep_for(30ms);
    return !job.Done();
  });
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(read->Stopped);
}

}  // namespace
}  // namespace orrery
