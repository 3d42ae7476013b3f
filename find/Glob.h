// A name pattern of the find filter (see Filter.h for its language), read once into items so
// that matching a name costs the same however long a `[...]` set was written: a set is 256
// bits, tested in one step. Plain C++, no Qt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace orrery {

class TGlob {
 public:
  // ASCII letters fold when !caseSensitive, in the pattern and in the names alike.
  TGlob(std::string_view pattern, bool caseSensitive);

  // Whether the whole of `name` matches. At most (stars + 1) walks of the pattern's items per
  // byte of the name, and none when the name is shorter than the pattern needs.
  bool Matches(std::string_view name) const;

 private:
  enum class TKind : std::uint8_t { Byte, Char, Set };
  struct TItem {
    TKind Kind;
    unsigned char Byte;   // Byte: the byte, and
    unsigned char Other;  // its other case when folding (else the byte again)
    std::uint32_t Set;    // Set: its place in sets_
  };
  // Items between two stars (or an end of the pattern).
  struct TSegment {
    std::uint32_t First, End;
    std::size_t MinLength;  // bytes of the name it takes at least
    bool Fixed;             // every item one byte: no `?`, which takes a whole character
  };
  using TByteSet = std::array<std::uint64_t, 4>;

  // Where `segment` ends when it starts at name[at], or npos when it does not match there.
  std::size_t Walk(const TSegment& segment, std::string_view name, std::size_t at) const;

  std::vector<TItem> items_;
  std::vector<TByteSet> sets_;
  std::vector<TSegment> segments_;
  bool star_ = false;       // the pattern holds a star
  bool starFirst_ = false;  // and begins with one
  bool starLast_ = false;   // and ends with one
  std::size_t minLength_ = 0;
};

// Whether `name` matches the glob `pattern`; ASCII letters fold when !caseSensitive.
bool GlobMatches(std::string_view pattern, std::string_view name, bool caseSensitive);

}  // namespace orrery
