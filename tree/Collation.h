// Locale-aware, case-insensitive comparison of entry names (raw bytes, read as UTF-8).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct UCollator;

namespace orrery {

// The ICU locale for collation taken from LC_ALL, LC_COLLATE, LANG (first one set);
// "C", "POSIX" or nothing give the root locale "".
std::string CollationLocaleFromEnvironment();

class NameCollator {
 public:
  // Secondary strength: case is ignored, accents are not. An unknown locale falls back to root.
  explicit NameCollator(const std::string& icuLocale = CollationLocaleFromEnvironment());
  ~NameCollator();
  NameCollator(const NameCollator&) = delete;
  NameCollator& operator=(const NameCollator&) = delete;

  // Sign of the comparison: negative when a goes first.
  int Compare(std::string_view a, std::string_view b) const;
  // Appends the sort key of `name` (bytes compared with memcmp give Compare's order).
  void AppendSortKey(std::string_view name, std::vector<std::uint8_t>& out) const;

  // Most names are plain ASCII, and for most locales their order is then just a per-character
  // rank order; ICU's sort keys cost far more than the scan's system calls save. These give
  // Compare's order without ICU when HasAsciiOrder() and both names are ASCII. A locale with
  // ASCII contractions or expansions (as Czech "ch") has no ASCII order.
  bool HasAsciiOrder() const { return hasAsciiOrder_; }
  int CompareAscii(std::string_view a, std::string_view b) const;
  // The same order as a key: bytes compared with memcmp (shorter first on a common prefix).
  // Only for ASCII names of a collator with HasAsciiOrder().
  void AppendAsciiKey(std::string_view name, std::vector<std::uint8_t>& out) const;

 private:
  struct TCloser {
    void operator()(UCollator* c) const;
  };
  void BuildAsciiOrder();

  std::unique_ptr<UCollator, TCloser> collator_;
  // Rank of each ASCII byte under the collator (equal ranks for case variants); 0 marks a
  // character the collator ignores.
  std::uint8_t asciiRank_[128] = {};
  bool hasAsciiOrder_ = false;
};

// The collator of the user's locale, made once per process.
const NameCollator& UserCollator();

}  // namespace orrery
