#include "io/Baseline.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <stop_token>
#include <utility>

#include "io/DucImport.h"
#include "io/InputFile.h"
#include "io/NcduImport.h"
#include "tree/DateTime.h"
#include "tree/Scan.h"

namespace orrery {

namespace {

// How long one wait for bytes lasts before the stop request is looked at again.
constexpr int kWaitSliceMilliseconds = 50;

// The bytes of a descriptor that may be a FIFO, a pipe or a terminal as well as a file: each
// read waits for something to read in slices, hearing a stop request between them, and never
// sits in read() itself. A FIFO opened without blocking and no writer yet reads as ended at
// once, but polls as not ready until a writer has come: waiting here is waiting for the writer.
class TWaitingSource : public TByteSource {
 public:
  TWaitingSource(int fd, std::stop_token stop) : fd_(fd), stop_(std::move(stop)) {}
  std::size_t Read(std::span<char> out) override {
    for (;;) {
      if (stop_.stop_requested()) return Failed("stopped");
      pollfd wanted{fd_, POLLIN, 0};
      const int ready = ::poll(&wanted, 1, kWaitSliceMilliseconds);
      if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
      if (ready < 0) return Failed(std::string("cannot read: ") + std::strerror(errno));
      const ssize_t got = ::read(fd_, out.data(), out.size());
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno == EINTR || errno == EAGAIN) continue;  // woken with nothing to take after all
      return Failed(std::string("cannot read: ") + std::strerror(errno));
    }
  }

 private:
  std::size_t Failed(std::string why) {
    error_ = std::move(why);
    return 0;
  }
  int fd_;
  std::stop_token stop_;
};

double DateTimeOf(std::int64_t seconds) {
  return FileTimeToDateTime(static_cast<std::time_t>(seconds));
}

}  // namespace

TBaselineRead ReadBaselineInto(TFolderTree& tree, std::string_view file,
                               const TScanOptions& options) {
  TBaselineRead out;
  try {
    // Standard input stays open, and its last write means nothing.
    int fd = STDIN_FILENO;
    std::optional<TFileHandle> owned;
    struct stat st {};
    bool found = false;
    if (file != "-") {
      if (file.find('\0') != std::string_view::npos) {
        out.Error = "cannot open: invalid path";
        return out;
      }
      // Not blocking: a FIFO's open would wait for a writer, where no stop can reach it.
      owned.emplace(::open(std::string(file).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
      if (owned->get() < 0) {
        out.Error = std::string("cannot open: ") + std::strerror(errno);
        return out;
      }
      fd = owned->get();
      found = ::fstat(fd, &st) == 0;
    }
    if (found && S_ISDIR(st.st_mode)) {
      out.Error = "a folder, not an export";
      return out;
    }
    const double lastWrite = found ? DateTimeOf(st.st_mtime) : 0;
    if (found && S_ISREG(st.st_mode) && st.st_size == 0) {
      out.TakenAt = lastWrite;
      return out;
    }
    TWaitingSource in(fd, options.Stop);
    std::array<char, kDucHeadBytes> head{};
    const std::string_view first(head.data(), ReadUpTo(in, head));
    TReplaySource data(in, first);
    const TNcduRead read = BeginsLikeDucXml(first) ? ReadDuc(tree, data, UserCollator(), options)
                                                   : ReadNcdu(tree, data, UserCollator(), options);
    out.Stopped = read.Stopped || options.Stop.stop_requested();
    out.Error = out.Stopped ? "stopped" : read.Error;
    out.TakenAt = read.Timestamp > 0 ? DateTimeOf(read.Timestamp) : lastWrite;
  } catch (const std::bad_alloc&) {
    out.Error = "out of memory";
  }
  return out;
}

std::string BaselineProblem(std::string_view file) {
  if (file == "-") return {};
  if (file.find('\0') != std::string_view::npos) return "cannot open: invalid path";
  struct stat st {};
  if (::stat(std::string(file).c_str(), &st) != 0)
    return std::string("cannot open: ") + std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "a folder, not an export";
  return {};
}

TBaseline ReadBaseline(std::string_view file) {
  TBaseline baseline;
  auto tree = std::make_unique<TFolderTree>();
  TBaselineRead read = ReadBaselineInto(*tree, file);
  if (!read.Error.empty()) {
    baseline.Error = std::move(read.Error);
    return baseline;
  }
  if (tree->ColorsPending()) AssignScanColors(*tree, ProgramRandom());
  baseline.Tree = std::move(tree);
  baseline.TakenAt = read.TakenAt;
  return baseline;
}

TTreeJob BaselineJob(std::string file, std::shared_ptr<TBaselineRead> read) {
  return [file = std::move(file), read = std::move(read)](TFolderTree& tree,
                                                          const TScanOptions& options) {
    *read = ReadBaselineInto(tree, file, options);
    TScanResult result;
    result.Stopped = read->Stopped;
    result.Error = read->Error;
    return result;
  };
}

}  // namespace orrery
