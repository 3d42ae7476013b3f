// Where an importer's bytes come from: a file descriptor, zstd-compressed data, the bytes read
// ahead to tell a format by. Every reader of io/ takes a TByteSource, so a file, standard input,
// a pipe or a test's memory serve alike.
//
// Rule: Read fills what it can and returns 0 at the end of the data and on a failure, which
// Error() then says in one line; nothing throws. Memory: a source holds at most one buffer of
// its own (zstd's input chunk and decoder window: bounded whatever the data claims, so a zstd
// bomb costs time, never memory). Lifetime: a source that reads from another (`in`) holds it by
// reference, and that one must outlive it; none owns a file descriptor.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orrery {

class TByteSource {
 public:
  virtual ~TByteSource() = default;
  // Up to out.size() bytes into `out`; 0 at the end of the data, and on a failure, which
  // Error() then describes.
  virtual std::size_t Read(std::span<char> out) = 0;
  // One line; empty while all is well.
  const std::string& Error() const { return error_; }

 protected:
  std::string error_;
};

// The bytes of an open file descriptor, which it does not own.
class TFdSource : public TByteSource {
 public:
  explicit TFdSource(int fd) : fd_(fd) {}
  std::size_t Read(std::span<char> out) override;

 private:
  int fd_;
};

// Reads from `in` until `into` is full or its data ends (or fails); the bytes read.
std::size_t ReadUpTo(TByteSource& in, std::span<char> into);

// The bytes a reader read ahead of `in` to tell its format by (`head`, which must outlive the
// source), then the rest of `in`, so the parser sees the data whole.
class TReplaySource : public TByteSource {
 public:
  TReplaySource(TByteSource& in, std::string_view head) : in_(in), head_(head) {}
  std::size_t Read(std::span<char> out) override;

 private:
  TByteSource& in_;
  std::string_view head_;
};

// Decompresses zstd frames (one or more, as `zstd` and ncdu -c write them) from `in`.
class TZstdSource : public TByteSource {
 public:
  explicit TZstdSource(TByteSource& in);
  ~TZstdSource() override;
  std::size_t Read(std::span<char> out) override;

 private:
  struct TContext;
  TByteSource& in_;
  std::unique_ptr<TContext> context_;
  std::vector<char> input_;
  bool frameOpen_ = true;  // no frame has been completed yet
  bool flushing_ = false;
};

// The data of `in` as it is meant to be read: decompressed when its first bytes are zstd's
// magic number, else as it is. Holds the first bytes it read ahead, and the decoder.
class TPlainSource : public TByteSource {
 public:
  explicit TPlainSource(TByteSource& in);
  std::size_t Read(std::span<char> out) override;
  bool Compressed() const { return zstd_ != nullptr; }
  // For compressed data, once the reader is done with what it wanted: reads the rest, so that
  // data cut off or damaged after its last wanted byte is an error all the same; true when the
  // data ended soundly (plain data always does).
  bool DrainToEnd();

 private:
  static constexpr std::size_t kMagicBytes = 4;
  std::array<char, kMagicBytes> head_{};
  std::size_t headSize_;
  TReplaySource replay_;
  std::unique_ptr<TZstdSource> zstd_;
};

}  // namespace orrery
