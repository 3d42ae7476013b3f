/*
 * Orders entry names through an ICU collator, with a shortcut for ASCII names: a table of ranks
 * taken from that same collator. The constructor opens the collator, sets its strength and then
 * builds the table, in that order because the ranks come from Compare. The table is used only if
 * it agrees with ICU on a set of probe names; otherwise CompareAscii hands its names to Compare.
 * Sort keys have the same two routes, but there the caller picks one.
 */
#include "tree/Collation.h"

#include <unicode/ucol.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace orrery {

std::string CollationLocaleFromEnvironment() {
  for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(var);
    // An empty variable counts as unset: LC_ALL="" with LANG="de_DE.UTF-8" gives "de_DE".
    if (value == nullptr || *value == '\0') continue;
    std::string locale(value);
    // "de_DE.UTF-8@euro" -> "de_DE"
    locale = locale.substr(0, locale.find_first_of(".@"));
    // Tested after the suffix is cut, so "C.UTF-8" gives the root locale too. It also ends the
    // search: LC_ALL=C wins over a LANG that names a language.
    if (locale == "C" || locale == "POSIX") return "";
    return locale;
  }
  return "";
}

void NameCollator::TCloser::operator()(UCollator* c) const {
  ucol_close(c);
}

NameCollator::NameCollator(const std::string& icuLocale) {
  UErrorCode status = U_ZERO_ERROR;
  collator_.reset(ucol_open(icuLocale.c_str(), &status));
  if (U_FAILURE(status) || !collator_) {
    // ICU calls do nothing when handed a failed status, so without this reset the fallback would
    // not open either.
    status = U_ZERO_ERROR;
    collator_.reset(ucol_open("", &status));
  }
  if (collator_) ucol_setStrength(collator_.get(), UCOL_SECONDARY);
  if (collator_) BuildAsciiOrder();
}

namespace {

bool IsAscii(std::string_view s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// True when the set holds a string or code point made of ASCII only.
bool HasAsciiItem(const USet* set) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t items = uset_getItemCount(set);
  for (int32_t i = 0; i < items; ++i) {
    UChar32 start = 0, end = 0;
    UChar str[64];
    status = U_ZERO_ERROR;
    const int32_t len = uset_getItem(set, i, &start, &end, str, 64, &status);
    // A string longer than the 64 units of the buffer ends here too, as an overflow.
    if (U_FAILURE(status)) return true;  // cannot tell: assume the worst
    // Length 0 means a range of code points. Its start is the lowest, so testing that alone finds
    // any ASCII in it.
    if (len == 0) {
      if (start < 0x80) return true;
      continue;
    }
    bool ascii = true;
    for (int32_t k = 0; k < len; ++k) ascii = ascii && str[k] < 0x80;
    if (ascii) return true;
  }
  return false;
}

}  // namespace

// Each early return leaves hasAsciiOrder_ false, which keeps CompareAscii on ICU.
void NameCollator::BuildAsciiOrder() {
  UErrorCode status = U_ZERO_ERROR;
  // One fixed rank per character cannot express numeric collation, which puts "a2" before "a10" by
  // the value of the digits.
  if (ucol_getAttribute(collator_.get(), UCOL_ALTERNATE_HANDLING, &status) != UCOL_NON_IGNORABLE ||
      ucol_getAttribute(collator_.get(), UCOL_NUMERIC_COLLATION, &status) != UCOL_OFF ||
      U_FAILURE(status))
    return;
  USet* contractions = uset_openEmpty();
  USet* expansions = uset_openEmpty();
  // A contraction sorts several characters as one unit and an expansion sorts one as several;
  // either one within ASCII would break a rank per character.
  ucol_getContractionsAndExpansions(collator_.get(), contractions, expansions, true, &status);
  const bool asciiSpecial =
      U_FAILURE(status) || HasAsciiItem(contractions) || HasAsciiItem(expansions);
  uset_close(contractions);
  uset_close(expansions);
  if (asciiSpecial) return;

  // Rank the characters 1..127 by the collator; ties share a rank.
  std::vector<char> chars;
  // Byte 0 is left out and keeps rank 0, so it is skipped like an ignorable character.
  for (int c = 1; c < 128; ++c) chars.push_back(static_cast<char>(c));
  const auto cmp = [this](char a, char b) {
    return Compare(std::string_view(&a, 1), std::string_view(&b, 1));
  };
  std::stable_sort(chars.begin(), chars.end(), [&](char a, char b) { return cmp(a, b) < 0; });
  std::uint8_t rank = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char c = chars[i];
    if (Compare(std::string_view(&c, 1), "") == 0) continue;  // ignorable: rank 0
    // Ignorable characters equal the empty string and so sort first. The first other one takes
    // rank 1 without a look at its predecessor, and a new rank starts where neighbours differ: two
    // ignorables, then a, A, b would get 0, 0, 1, 1, 2. At most 127 ranks arise, which fit a byte.
    if (rank == 0 || cmp(chars[i - 1], c) != 0) ++rank;
    asciiRank_[static_cast<unsigned char>(c)] = rank;
  }

  // The ranks must reproduce ICU's order; check them on names that stress it before use.
  static const char* kProbe[] = {"a",
                                 "A",
                                 "b",
                                 "B",
                                 "ab",
                                 "aB",
                                 "a b",
                                 "a-b",
                                 "a_b",
                                 "a.b",
                                 "ab.txt",
                                 "Ab.TXT",
                                 "a1",
                                 "a10",
                                 "a2",
                                 "ch",
                                 "cz",
                                 "ll",
                                 "lz",
                                 "aa",
                                 "az",
                                 "dz",
                                 "ij",
                                 "oe",
                                 "ss",
                                 "th",
                                 "~x",
                                 "!x",
                                 "#x",
                                 "x~",
                                 "Zeta",
                                 "alpha",
                                 "10",
                                 "9",
                                 "_x",
                                 "-y",
                                 "...",
                                 ".dot",
                                 "M i x",
                                 "a\x01"
                                 "b",
                                 "a\tb",
                                 "z"};
  // Set before the check, not after: while it is false CompareAscii calls Compare, and the loop
  // would only compare ICU with itself.
  hasAsciiOrder_ = true;
  for (const char* x : kProbe)
    for (const char* y : kProbe) {
      const int fast = CompareAscii(x, y);
      const int icu = Compare(x, y);
      if ((fast < 0) != (icu < 0) || (fast > 0) != (icu > 0)) {
        hasAsciiOrder_ = false;
        return;
      }
    }
}

void NameCollator::AppendAsciiKey(std::string_view name, std::vector<std::uint8_t>& out) const {
  for (const char c : name) {
    const std::uint8_t rank = asciiRank_[static_cast<unsigned char>(c) & 0x7F];
    // Ignored characters leave no byte, matching the skipping in CompareAscii. No terminator is
    // added, so one key can be a prefix of another.
    if (rank != 0) out.push_back(rank);
  }
}

int NameCollator::CompareAscii(std::string_view a, std::string_view b) const {
  if (!hasAsciiOrder_ || !IsAscii(a) || !IsAscii(b)) return Compare(a, b);
  std::size_t i = 0, j = 0;
  for (;;) {
    while (i < a.size() && asciiRank_[static_cast<unsigned char>(a[i])] == 0) ++i;
    while (j < b.size() && asciiRank_[static_cast<unsigned char>(b[j])] == 0) ++j;
    // Ignored characters are skipped before this test, so trailing ones do not make a name longer.
    // If both names have ended the result is 0; for "ab" against "abc" only a has ended, giving 0
    // - 1 = -1.
    if (i == a.size() || j == b.size()) return (i == a.size() ? 0 : 1) - (j == b.size() ? 0 : 1);
    const int ra = asciiRank_[static_cast<unsigned char>(a[i++])];
    const int rb = asciiRank_[static_cast<unsigned char>(b[j++])];
    if (ra != rb) return ra < rb ? -1 : 1;
  }
}

NameCollator::~NameCollator() = default;

int NameCollator::Compare(std::string_view a, std::string_view b) const {
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r =
      ucol_strcollUTF8(collator_.get(), a.data(), static_cast<int32_t>(a.size()), b.data(),
                       static_cast<int32_t>(b.size()), &status);
  // If ICU fails, plain byte order still gives a usable sign.
  if (U_FAILURE(status)) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

void NameCollator::AppendSortKey(std::string_view name, std::vector<std::uint8_t>& out) const {
  // Names are at most a few hundred bytes: convert on the stack, with ill-formed bytes read
  // as U+FFFD, then take ICU's one-shot key (much cheaper than its incremental form).
  UChar stackUtf16[512];
  std::vector<UChar> heapUtf16;
  UChar* utf16 = stackUtf16;
  int32_t capacity = 512;
  int32_t length = 0;
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(utf16, capacity, &length, name.data(), static_cast<int32_t>(name.size()),
                         0xFFFD, nullptr, &status);
    // On overflow ICU reports the full length needed, so the second round fits. A name of exactly
    // 512 units is no overflow: it only lacks a terminator, which is not needed since the length
    // is passed on.
    if (status == U_BUFFER_OVERFLOW_ERROR && length > capacity) {
      heapUtf16.resize(static_cast<std::size_t>(length));
      utf16 = heapUtf16.data();
      capacity = length;
      continue;
    }
    // A name that cannot be converted gets the key of an empty name.
    if (U_FAILURE(status)) length = 0;
    break;
  }
  // Kept as an index, since the resizes below may move the buffer.
  const std::size_t at = out.size();
  out.resize(at + 64);
  int32_t need = ucol_getSortKey(collator_.get(), utf16, length, out.data() + at, 64);
  // ICU returns the full key size even when the buffer is too small. A key of 100 bytes fails to
  // fit the first 64, so the space grows to 100 and the key is written again from its start.
  if (need > 64) {
    out.resize(at + static_cast<std::size_t>(need));
    need = ucol_getSortKey(collator_.get(), utf16, length, out.data() + at, need);
  }
  // The key ends with a zero byte, which keeps keys prefix-free; it is kept.
  out.resize(at + static_cast<std::size_t>(std::max(need, 0)));
}

const NameCollator& UserCollator() {
  // Made on the first call, which is when the environment is read; later changes to it are not
  // seen. Threads calling at once share one construction.
  static const NameCollator collator;
  return collator;
}

}  // namespace orrery
