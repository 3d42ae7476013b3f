/*
 * Refills the buffer behind Peek and Take: Fill loads the next chunk, and End leaves a lone NUL
 * that later Takes read again.
 */
#include "io/JsonStream.h"

namespace orrery {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

}  // namespace

TJsonStream::TJsonStream(TByteSource& source, std::size_t maxGap)
    : source_(source), maxGap_(maxGap), buffer_(kReadChunk) {
  Fill();
}

void TJsonStream::Fill() {
  // Added before held_ is cleared, so Tell carries on across refills and stays put after End.
  consumed_ += held_;
  held_ = 0;
  if (ended_) return End();
  if (consumed_ - mark_ > maxGap_) {
    overLimit_ = true;
    return End();
  }
  held_ = source_.Read(buffer_);
  if (held_ == 0) return End();
  first_ = current_ = buffer_.data();
  last_ = first_ + held_ - 1;
}

void TJsonStream::End() {
  ended_ = true;
  held_ = 0;
  buffer_[0] = '\0';  // the reader stops at NUL
  first_ = current_ = last_ = buffer_.data();
}

}  // namespace orrery
