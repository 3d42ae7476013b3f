// The file an importer reads: the one place that turns a path a person gave (or '-', standard
// input) into bytes, so that every reader says the same when it cannot open it.
//
// Rule: a file that cannot be opened gives the reader's result with the reason, and the reader
// is not called; standard input is read, never closed. Memory: none beyond the reader's.
// Lifetime: the file is open only while `read` runs.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "io/ByteSources.h"
#include "tree/BackgroundScan.h"
#include "tree/Scan.h"

namespace orrery {

// An open file descriptor, closed when the handle goes; negative for none.
class TFileHandle {
 public:
  explicit TFileHandle(int fd) : fd_(fd) {}
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  ~TFileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Whether `path` names a regular file: what a reader may look into to tell its format, where a
// fifo or a device could block or never end. A path holding a NUL byte names nothing.
inline bool IsRegularFile(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  struct stat st {};
  return ::stat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// What `read` (called with a TByteSource&) gives for the bytes of `file` ('-': standard input,
// which stays open). A file that cannot be opened gives a Result whose `Error` says why, and
// `read` is not called.
template <typename Result, typename Read>
Result ReadFromFile(std::string_view file, Read&& read) {
  if (file == "-") {
    TFdSource in(STDIN_FILENO);
    return read(in);
  }
  Result failed;
  if (file.find('\0') != std::string_view::npos) {
    failed.Error = "cannot open: invalid path";
    return failed;
  }
  const TFileHandle fd(::open(std::string(file).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    failed.Error = std::string("cannot open: ") + std::strerror(errno);
    return failed;
  }
  TFdSource in(fd.get());
  return read(in);
}

// The background job that reads the file at `path` into its tree with `readFile` (called as
// readFile(tree, path, options), giving an importer's result: Error, UnreadableFolders,
// Stopped), as a scan would: a file that cannot be read, or memory that runs out, ends it with
// the reason in Error (NothingRead).
template <typename ReadFile>
TTreeJob FileReadJob(std::string path, ReadFile readFile) {
  return [path = std::move(path), readFile](TFolderTree& tree, const TScanOptions& options) {
    TScanResult result;
    try {
      auto read = readFile(tree, path, options);
      result.UnreadableFolders = read.UnreadableFolders;
      result.Stopped = read.Stopped;
      result.Error = std::move(read.Error);
    } catch (const std::bad_alloc&) {
      result.Error = "out of memory";
    }
    return result;
  };
}

}  // namespace orrery
