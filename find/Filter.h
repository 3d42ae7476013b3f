// A find filter: terms that must all hold for an element to match. Read from text such as
// `*.iso size>100M age>1y` by ParseFilter; plain C++ and RE2, no Qt.
//
// Terms, separated by blanks (a term in double quotes is always a name pattern, blanks and all):
//  - a name pattern, matched against the element's own name:
//      a glob: `*` any bytes, `?` one character (one UTF-8 sequence where the name holds a
//      well-formed one, else one byte), `[abc]`, `[a-z]`, `[!abc]` / `[^abc]` one byte of (or
//      not of) the set, `\` takes the next byte literally; the whole name must match;
//      or a regular expression between slashes, `/\.(mp4|mkv)$/`, found anywhere in the name
//      (RE2 syntax, linear time whatever the pattern).
//    Names are raw file-system bytes and need not be UTF-8: both kinds match bytes, so any
//    name can be matched and none makes a pattern fail. Case is ignored by default, for ASCII
//    letters; other bytes compare exactly (an accented capital does not match its small
//    letter). A regular expression runs in RE2's Latin-1 mode, which also pairs the bytes
//    C0-DE with E0-FE as the Latin-1 capitals and small letters they are there.
//  - `size>N`, `size<N`, `size>=N`, `size<=N`: N bytes, or with an IEC unit k, M, G, T, P, E
//    (1k = 1024 bytes; `KiB`, `MB` and the like read the same), decimals allowed (1.5G);
//  - `age>N`, `age<N` (and >=, <=): days since the last write, N with a unit d (days),
//    w (weeks) or y (years of 365 days); a bare number is days. An element without a date
//    meets no age bound;
//  - `type:file`, `type:folder` (or `type:dir`);
//  - `case:sensitive`: the name patterns tell capitals from small letters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "find/Glob.h"
#include "tree/Sizes.h"
#include "tree/TreeElement.h"

namespace re2 {
class RE2;
}

namespace orrery {

struct TParsedFilter;
// Reads `text` (see above); ages count back from `now`, a local date-time as the tree's dates
// are (NowDateTime()). Text without any term is an error too.
TParsedFilter ParseFilter(std::string_view text, double now);

class TFilter {
 public:
  ~TFilter();
  TFilter(TFilter&&) noexcept;
  TFilter& operator=(TFilter&&) noexcept;

  // Whether every term holds for `element`. Reads its name, its size as `sizes` gives it (the
  // size in use: the bounds of `size>` are in it), Date and kind only.
  // Safe from several threads at once, but a regular expression then shares its cache behind a
  // lock: a pass gives each thread a copy of its own.
  bool Matches(const TTreeElement& element, const TSizeReader& sizes) const;
  // The same filter with regular expressions of its own.
  std::shared_ptr<const TFilter> Copy() const;

 private:
  friend TParsedFilter ParseFilter(std::string_view text, double now);
  TFilter();

  enum class TOp : std::uint8_t { Less, LessEqual, Greater, GreaterEqual };
  template <typename T>
  struct TBound {
    TOp Op;
    T Value;
  };
  template <typename T>
  static bool Holds(const TBound<T>& bound, T value) {
    switch (bound.Op) {
      case TOp::Less:
        return value < bound.Value;
      case TOp::LessEqual:
        return value <= bound.Value;
      case TOp::Greater:
        return value > bound.Value;
      case TOp::GreaterEqual:
        return value >= bound.Value;
    }
    return false;
  }

  std::vector<TGlob> globs_;
  std::vector<std::unique_ptr<re2::RE2>> regexes_;
  std::vector<TBound<std::int64_t>> sizes_;  // bytes
  std::vector<TBound<double>> ages_;         // days
  int type_ = 0;  // 0 any, 1 files only, 2 folders only, 3 both asked for: none
  bool caseSensitive_ = false;
  double now_ = 0;
  std::string text_;  // what it was read from, for Copy
};

// A filter read from text, or why it could not be: exactly one of the two is set.
struct TParsedFilter {
  std::shared_ptr<const TFilter> Filter;
  std::string Error;
};

}  // namespace orrery
