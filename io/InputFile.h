// The file an importer reads: the one place that turns a path a person gave (or '-', standard
// input) into bytes, so that every reader says the same when it cannot open it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "io/NcduImport.h"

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

// Reads from `in` until `into` is full or its data ends (or fails); the bytes read.
inline std::size_t ReadUpTo(TByteSource& in, std::span<char> into) {
  std::size_t size = 0;
  while (size < into.size()) {
    const std::size_t got = in.Read(into.subspan(size));
    if (got == 0) break;
    size += got;
  }
  return size;
}

// The bytes a reader read ahead of `in` to tell its format by (`head`, which must outlive the
// source), then the rest of `in`, so the parser sees the data whole.
class TReplaySource : public TByteSource {
 public:
  TReplaySource(TByteSource& in, std::string_view head) : in_(in), head_(head) {}
  std::size_t Read(std::span<char> out) override {
    if (!head_.empty()) {
      const std::size_t n = std::min(out.size(), head_.size());
      std::memcpy(out.data(), head_.data(), n);
      head_.remove_prefix(n);
      return n;
    }
    const std::size_t got = in_.Read(out);
    if (got == 0) error_ = in_.Error();
    return got;
  }

 private:
  TByteSource& in_;
  std::string_view head_;
};

// What `read` (called with a TByteSource&) gives for the bytes of `file` ('-': standard input,
// which stays open). A file that cannot be opened gives a Result whose `error` says why, and
// `read` is not called.
template <typename Result, typename Read>
Result ReadFromFile(std::string_view file, Read&& read) {
  if (file == "-") {
    TFdSource in(STDIN_FILENO);
    return read(in);
  }
  Result failed;
  if (file.find('\0') != std::string_view::npos) {
    failed.error = "cannot open: invalid path";
    return failed;
  }
  const TFileHandle fd(::open(std::string(file).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    failed.error = std::string("cannot open: ") + std::strerror(errno);
    return failed;
  }
  TFdSource in(fd.get());
  return read(in);
}

// The background job that reads the file at `path` into its tree with `readFile` (called as
// readFile(tree, path, options), giving a TNcduRead), as a scan would: a file that cannot be
// read, or memory that runs out, ends it with the reason in Error (NothingRead).
template <typename ReadFile>
TTreeJob FileReadJob(std::string path, ReadFile readFile) {
  return [path = std::move(path), readFile](TFolderTree& tree, const TScanOptions& options) {
    TScanResult result;
    try {
      TNcduRead read = readFile(tree, path, options);
      result.UnreadableFolders = read.unreadableFolders;
      result.Stopped = read.stopped;
      result.Error = std::move(read.error);
    } catch (const std::bad_alloc&) {
      result.Error = "out of memory";
    }
    return result;
  };
}

}  // namespace orrery
