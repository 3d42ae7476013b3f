/*
 * Turns the text of a find filter into a TFilter and tests tree elements against it. ParseFilter
 * first cuts the text into quoted, regular expression and bare tokens, then reads each as a size,
 * age, type or case term or as a name pattern. Name patterns are built last, once the case setting
 * is known. The first error ends the parse with a message and no filter. Matches only reads what
 * was stored, cheap tests before the name patterns.
 */
#include "find/Filter.h"

#include <re2/re2.h>

#include <charconv>
#include <cmath>
#include <optional>

namespace orrery {

namespace {

unsigned char Fold(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

std::string Folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(Fold(static_cast<unsigned char>(c)));
  return out;
}

struct TToken {
  std::string_view Text;
  bool Quoted = false;
  bool Regex = false;
};

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// The number at the start of `text` and the rest after it, or nullopt.
std::optional<double> LeadingNumber(std::string_view text, std::string_view& rest) {
  // from_chars alone would also take a minus sign, `inf` or `nan`, so the first byte must be a
  // digit or a point.
  if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '.')) return std::nullopt;
  double value = 0;
  // An exponent belongs to the number only when digits follow it: `1e3` is 1000, while `1E` is 1
  // with `E` left in `rest` as the unit.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  rest = text.substr(static_cast<std::size_t>(end - text.data()));
  return value;
}

}  // namespace

// Defined here, where RE2 is a complete type: the header only declares it, and destroying the
// unique_ptrs in regexes_ needs the whole class.
TFilter::TFilter() = default;
TFilter::~TFilter() = default;
TFilter::TFilter(TFilter&&) noexcept = default;
TFilter& TFilter::operator=(TFilter&&) noexcept = default;

std::shared_ptr<const TFilter> TFilter::Copy() const {
  // Parses the stored text again with the stored now_, so the copy's ages count back from the same
  // moment as the original's.
  return ParseFilter(text_, now_).Filter;
}

bool TFilter::Matches(const TTreeElement& element, const TSizeReader& sizes) const {
  if (type_ == 3) return false;  // both a file and a folder: nothing is
  if (type_ != 0 && element.IsFolder() != (type_ == 2)) return false;
  for (const TBound<std::int64_t>& b : sizes_)
    if (!Holds(b, sizes(element))) return false;
  if (!ages_.empty()) {
    if (element.Date == 0) return false;  // no date known: no age either
    const double age = now_ - element.Date;
    for (const TBound<double>& b : ages_)
      if (!Holds(b, age)) return false;
  }
  const std::string_view name = element.Name();
  for (const TGlob& g : globs_)
    if (!g.Matches(name)) return false;
  for (const auto& re : regexes_)
    if (!re->Match(re2::StringPiece(name.data(), name.size()), 0, name.size(), re2::RE2::UNANCHORED,
                   nullptr, 0))
      return false;
  return true;
}

TParsedFilter ParseFilter(std::string_view text, double now) {
  const auto fail = [](std::string why) { return TParsedFilter{nullptr, std::move(why)}; };
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::vector<TToken> tokens;
  for (std::size_t i = 0; i < text.size();) {
    if (blank(text[i])) {
      ++i;
      continue;
    }
    // A quote opens a pattern only at the start of a token; inside a bare term it is an ordinary
    // byte. The next quote closes it, with no way to escape one.
    if (text[i] == '"') {
      const std::size_t close = text.find('"', i + 1);
      if (close == std::string_view::npos)
        return fail("the quote " + Quoted(text.substr(i)) + " is not closed");
      if (close == i + 1) return fail("an empty name pattern \"\"");
      tokens.push_back({text.substr(i + 1, close - i - 1), true, false});
      i = close + 1;
      continue;
    }
    if (text[i] == '/') {
      // A backslash and the byte after it are skipped together, so `\/` does not end the
      // expression. A backslash at the very end carries j past the text, hence >= and not == in
      // the test for an unclosed one.
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != '/') j += text[j] == '\\' ? 2u : 1u;
      if (j >= text.size())
        return fail("the regular expression " + std::string(text.substr(i)) + " has no closing /");
      if (j == i + 1) return fail("the regular expression // is empty");
      if (j + 1 < text.size() && !blank(text[j + 1]))
        return fail("a blank must follow the regular expression " +
                    std::string(text.substr(i, j + 1 - i)));
      tokens.push_back({text.substr(i + 1, j - i - 1), false, true});
      i = j + 1;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && !blank(text[j])) ++j;
    tokens.push_back({text.substr(i, j - i)});
    i = j;
  }
  if (tokens.empty()) return fail("the filter is empty");

  TFilter filter;
  filter.now_ = now;
  filter.text_ = text;
  // Kept as views into `text` until all terms are read, since `case:` may stand after the patterns
  // it governs, as in `*.ISO case:sensitive`.
  std::vector<std::string_view> globs, regexes;
  using TOp = TFilter::TOp;
  // `size>N` and `age<N`: the operator after `key`, and the amount after it.
  const auto comparison = [](std::string_view term, std::string_view key, TOp& op,
                             std::string_view& amount) {
    // Needs a term that `keyed` accepted with < or > after the key, so rest[0] exists. `size>=1k`
    // leaves `>=1k`, which gives GreaterEqual and the amount `1k`.
    std::string_view rest = term.substr(key.size());
    const bool greater = rest[0] == '>';
    const bool equal = rest.size() > 1 && rest[1] == '=';
    op =
        greater ? (equal ? TOp::GreaterEqual : TOp::Greater) : (equal ? TOp::LessEqual : TOp::Less);
    amount = rest.substr(equal ? 2 : 1);
  };
  const auto keyed = [](std::string_view term, std::string_view key) {
    // Without an operator right after the key the term is a name: `size`, `sizes` and `age.txt`
    // fall through to the globs.
    return term.size() > key.size() && term.starts_with(key) &&
           (term[key.size()] == '<' || term[key.size()] == '>' || term[key.size()] == '=' ||
            term[key.size()] == ':');
  };
  for (const TToken& token : tokens) {
    const std::string_view term = token.Text;
    if (token.Regex) {
      regexes.push_back(term);
    } else if (token.Quoted) {
      globs.push_back(term);
    } else if (keyed(term, "size") || keyed(term, "age")) {
      const bool size = term.starts_with("size");
      const std::string_view key = size ? "size" : "age";
      const char how = term[key.size()];
      if (how == '=' || how == ':')
        return fail(std::string(key) + ": write " + std::string(key) + ">N or " + std::string(key) +
                    "<N, not " + Quoted(term));
      TOp op{};
      std::string_view amount, unit;
      comparison(term, key, op, amount);
      const std::optional<double> number = LeadingNumber(amount, unit);
      if (size) {
        std::string u = Folded(unit);
        int power = 0;
        if (!u.empty() && u != "b") {
          // A unit's place in this string plus one is its power of 1024: `g` is at 2, so 1.5G is
          // 1.5 * 1024^3 = 1610612736 bytes.
          const std::string_view units = "kmgtpe";
          const std::size_t at = units.find(u[0]);
          const std::string_view tail = std::string_view(u).substr(1);
          if (at == std::string_view::npos ||
              !(tail.empty() || tail == "b" || tail == "i" || tail == "ib"))
            power = -1;
          else
            power = static_cast<int>(at) + 1;
        }
        if (!number || power < 0)
          return fail("size: " + Quoted(amount) + " is not a size (such as 100M, 1.5G or 512)");
        const double bytes = *number * std::pow(1024.0, power);
        // The limit lies just under 2^63 (about 9.223e18), so the rounded value fits in 64 bits:
        // 7E passes, 8E does not. An infinite product fails the test as well.
        if (!(bytes < 9.2e18)) return fail("size: " + Quoted(amount) + " is too large");
        filter.sizes_.push_back({op, static_cast<std::int64_t>(std::llround(bytes))});
      } else {
        const std::string u = Folded(unit);
        // 0 days marks an unknown unit. `2w` becomes a bound of 14, in days like the ages Matches
        // computes.
        const double days = u.empty() || u == "d" ? 1 : u == "w" ? 7 : u == "y" ? 365 : 0;
        if (!number || days == 0)
          return fail("age: " + Quoted(amount) + " is not an age (such as 7d, 2w or 1y)");
        filter.ages_.push_back({op, *number * days});
      }
    } else if (term.starts_with("type:")) {
      const std::string kind = Folded(term.substr(5));
      if (kind == "file" || kind == "files") {
        filter.type_ = filter.type_ == 2 ? 3 : 1;
      } else if (kind == "folder" || kind == "folders" || kind == "dir" || kind == "directory") {
        filter.type_ = filter.type_ == 1 ? 3 : 2;
      } else {
        return fail("type: " + Quoted(term.substr(5)) + " is neither file nor folder");
      }
    } else if (term.starts_with("case:")) {
      const std::string how = Folded(term.substr(5));
      if (how != "sensitive" && how != "insensitive")
        return fail("case: " + Quoted(term.substr(5)) + " is neither sensitive nor insensitive");
      // The last `case:` term wins, and it governs every name pattern of the filter, wherever it
      // stands.
      filter.caseSensitive_ = how == "sensitive";
    } else {
      globs.push_back(term);
    }
  }
  for (const std::string_view pattern : globs)
    filter.globs_.emplace_back(pattern, filter.caseSensitive_);
  re2::RE2::Options options;
  // Bytes as Latin-1 characters: every name is valid text there, whatever its bytes.
  options.set_encoding(re2::RE2::Options::EncodingLatin1);
  options.set_case_sensitive(filter.caseSensitive_);
  options.set_dot_nl(true);  // a name may hold a newline
  options.set_never_capture(true);
  options.set_log_errors(false);
  for (const std::string_view pattern : regexes) {
    auto re = std::make_unique<re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
    // RE2 reports a bad pattern through ok() and does not throw, so it has to be asked before the
    // expression is kept.
    if (!re->ok())
      return fail("the regular expression /" + std::string(pattern) +
                  "/ cannot be read: " + re->error());
    filter.regexes_.push_back(std::move(re));
  }
  return {std::make_shared<const TFilter>(std::move(filter)), {}};
}

}  // namespace orrery
