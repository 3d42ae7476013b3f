#include "tree/Collation.h"

#include <unicode/ucol.h>
#include <unicode/uiter.h>

#include <cstdlib>
#include <cstring>

namespace orrery {

std::string CollationLocaleFromEnvironment() {
  for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(var);
    if (value == nullptr || *value == '\0') continue;
    std::string locale(value);
    // "de_DE.UTF-8@euro" -> "de_DE"
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale == "C" || locale == "POSIX") return "";
    return locale;
  }
  return "";
}

void NameCollator::Closer::operator()(UCollator* c) const { ucol_close(c); }

NameCollator::NameCollator(const std::string& icuLocale) {
  UErrorCode status = U_ZERO_ERROR;
  collator_.reset(ucol_open(icuLocale.c_str(), &status));
  if (U_FAILURE(status) || !collator_) {
    status = U_ZERO_ERROR;
    collator_.reset(ucol_open("", &status));
  }
  if (collator_) ucol_setStrength(collator_.get(), UCOL_SECONDARY);
}

NameCollator::~NameCollator() = default;

int NameCollator::Compare(std::string_view a, std::string_view b) const {
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r =
      ucol_strcollUTF8(collator_.get(), a.data(), static_cast<int32_t>(a.size()), b.data(),
                       static_cast<int32_t>(b.size()), &status);
  if (U_FAILURE(status)) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

void NameCollator::AppendSortKey(std::string_view name, std::vector<std::uint8_t>& out) const {
  // The key is built in parts straight from the UTF-8 bytes (ill-formed bytes read as U+FFFD),
  // so no UTF-16 copy of the name is made.
  UCharIterator iter;
  uiter_setUTF8(&iter, name.data(), static_cast<int32_t>(name.size()));
  uint32_t state[2] = {0, 0};
  for (;;) {
    const std::size_t at = out.size();
    out.resize(at + 64);
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucol_nextSortKeyPart(collator_.get(), &iter, state, out.data() + at, 64,
                                           &status);
    if (U_FAILURE(status) || n < 0) n = 0;
    out.resize(at + static_cast<std::size_t>(n));
    if (n < 64) break;
  }
}

const NameCollator& UserCollator() {
  static const NameCollator collator;
  return collator;
}

}  // namespace orrery
