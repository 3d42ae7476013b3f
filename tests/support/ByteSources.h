// Byte sources for the importers' tests: data served in small pieces, and data that never ends.
#pragma once

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "io/NcduImport.h"

namespace orrery::testing {

// Serves `data` at most `chunk` bytes per read, so values and tags straddle every buffer
// boundary.
class MemorySource : public TByteSource {
 public:
  explicit MemorySource(std::string_view data, std::size_t chunk = 7)
      : data_(data), chunk_(chunk) {}
  std::size_t Read(std::span<char> out) override {
    const std::size_t n = std::min({out.size(), chunk_, data_.size() - at_});
    std::memcpy(out.data(), data_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string_view data_;
  std::size_t chunk_;
  std::size_t at_ = 0;
};

// `prefix`, then up to `total` bytes of 'a', made as they are read: a value or tag that never
// ends, without holding it in memory.
class EndlessSource : public TByteSource {
 public:
  EndlessSource(std::string prefix, std::size_t total) : prefix_(std::move(prefix)), left_(total) {}
  std::size_t Read(std::span<char> out) override {
    std::size_t n = 0;
    for (; n < out.size() && at_ < prefix_.size(); ++n) out[n] = prefix_[at_++];
    const std::size_t fill = std::min(out.size() - n, left_);
    std::memset(out.data() + n, 'a', fill);
    left_ -= fill;
    served += n + fill;
    return n + fill;
  }
  std::size_t served = 0;  // bytes handed out so far

 private:
  std::string prefix_;
  std::size_t at_ = 0;
  std::size_t left_;
};

}  // namespace orrery::testing
