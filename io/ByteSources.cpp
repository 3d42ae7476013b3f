/*
 * Layers byte sources that pull from one another: a descriptor at the bottom, a replay of bytes
 * already taken, and an optional zstd decoder on top. A caller's Read passes down the chain and
 * the bytes come back up. Since 0 means both end and failure, each layer copies the error of the
 * one below when it gets 0.
 */
#include "io/ByteSources.h"

#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orrery {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::array<unsigned char, 4> kZstdMagic = {0x28, 0xB5, 0x2F, 0xFD};

}  // namespace

std::size_t TFdSource::Read(std::span<char> out) {
  for (;;) {
    const ssize_t got = ::read(fd_, out.data(), out.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    error_ = std::string("cannot read: ") + std::strerror(errno);
    return 0;
  }
}

// Loops because one Read may come up short: a pipe can give 1 byte, then 3, for a head of 4.
std::size_t ReadUpTo(TByteSource& in, std::span<char> into) {
  std::size_t size = 0;
  while (size < into.size()) {
    const std::size_t got = in.Read(into.subspan(size));
    if (got == 0) break;
    size += got;
  }
  return size;
}

// The head goes out alone, never topped up from in_: with 4 bytes held, a 64 KiB request gets 4.
std::size_t TReplaySource::Read(std::span<char> out) {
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

struct TZstdSource::TContext {
  struct TFree {
    void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
  };
  std::unique_ptr<ZSTD_DCtx, TFree> Decoder{ZSTD_createDCtx()};
  // Kept between calls: it points into input_ and marks the compressed bytes not yet decoded.
  ZSTD_inBuffer Window{nullptr, 0, 0};
};

TZstdSource::TZstdSource(TByteSource& in)
    : in_(in), context_(std::make_unique<TContext>()), input_(kReadChunk) {
  if (!context_->Decoder) error_ = "out of memory for decompression";
}

// Defaulted here, where TContext is complete, as unique_ptr's deleter needs.
TZstdSource::~TZstdSource() = default;

std::size_t TZstdSource::Read(std::span<char> out) {
  if (!context_->Decoder || !error_.empty()) return 0;
  ZSTD_inBuffer& window = context_->Window;
  ZSTD_outBuffer o{out.data(), out.size(), 0};
  // Input such as a frame header may yield no output, and returning 0 then would look like the
  // end.
  while (o.pos == 0 && o.size > 0) {
    if (window.pos == window.size && !flushing_) {
      const std::size_t got = in_.Read(input_);
      if (got == 0) {
        if (!in_.Error().empty()) {
          error_ = in_.Error();
        } else if (frameOpen_) {
          error_ = "compressed data truncated";
        }
        return 0;
      }
      window = {input_.data(), got, 0};
    }
    const std::size_t r = ZSTD_decompressStream(context_->Decoder.get(), &o, &window);
    if (ZSTD_isError(r)) {
      error_ = std::string("damaged compressed data: ") + ZSTD_getErrorName(r);
      return 0;
    }
    frameOpen_ = r != 0;
    flushing_ = o.pos == o.size;  // the decoder may hold more output for the next call
  }
  return o.pos;
}

// The decoder reads through replay_, so it still sees the magic number; data shorter than 4 bytes
// counts as plain.
TPlainSource::TPlainSource(TByteSource& in)
    : headSize_(ReadUpTo(in, head_)), replay_(in, std::string_view(head_.data(), headSize_)) {
  if (headSize_ == kZstdMagic.size() &&
      std::memcmp(head_.data(), kZstdMagic.data(), kZstdMagic.size()) == 0)
    zstd_ = std::make_unique<TZstdSource>(replay_);
}

std::size_t TPlainSource::Read(std::span<char> out) {
  TByteSource& from = zstd_ ? static_cast<TByteSource&>(*zstd_) : replay_;
  const std::size_t got = from.Read(out);
  if (got == 0) error_ = from.Error();
  return got;
}

bool TPlainSource::DrainToEnd() {
  if (!zstd_) return true;
  std::array<char, 4096> rest;
  while (Read(rest) > 0) {
  }
  return error_.empty();
}

}  // namespace orrery
