// A byte source as a RapidJSON input stream, for a reader that takes JSON of any size a buffer
// at a time.
//
// Rule: the stream ends early (as if the data ended there) once more than `maxGap` bytes pass
// without the reader marking that a JSON value ended (MarkValue), so no string can claim more
// memory than that; at the end it reads NUL, where RapidJSON stops. Memory: one buffer of its
// own; with the check made once per buffer, the reader holds at most maxGap + one buffer.
// Lifetime: `source` must outlive the stream.
#pragma once

#include <cstddef>
#include <vector>

#include "io/ByteSources.h"

namespace orrery {

class TJsonStream {
 public:
  using Ch = char;
  TJsonStream(TByteSource& source, std::size_t maxGap);
  Ch Peek() const { return *current_; }
  Ch Take() {
    const Ch c = *current_;
    if (current_ < last_) {
      ++current_;
    } else {
      Fill();
    }
    return c;
  }
  std::size_t Tell() const { return consumed_ + static_cast<std::size_t>(current_ - first_); }
  // A JSON value ended here.
  void MarkValue() { mark_ = Tell(); }
  bool OverLimit() const { return overLimit_; }
  bool Ended() const { return ended_; }
  // Needed by the stream concept, never called for reading.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

 private:
  void Fill();
  void End();

  TByteSource& source_;
  std::size_t maxGap_;
  std::vector<char> buffer_;
  const char* first_ = nullptr;
  const char* current_ = nullptr;
  const char* last_ = nullptr;
  std::size_t held_ = 0;      // bytes of the source in the buffer
  std::size_t consumed_ = 0;  // bytes before the buffer
  std::size_t mark_ = 0;
  bool ended_ = false;
  bool overLimit_ = false;
};

}  // namespace orrery
