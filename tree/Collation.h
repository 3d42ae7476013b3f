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

 private:
  struct Closer {
    void operator()(UCollator* c) const;
  };
  std::unique_ptr<UCollator, Closer> collator_;
};

// The collator of the user's locale, made once per process.
const NameCollator& UserCollator();

}  // namespace orrery
