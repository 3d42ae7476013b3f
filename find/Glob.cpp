#include "find/Glob.h"

#include <string>

namespace orrery {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

unsigned char Fold(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

unsigned char OtherCase(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - ('a' - 'A'));
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + ('a' - 'A'));
  return c;
}

// The bytes of the character at `at`: a well-formed UTF-8 sequence (no overlong form, no
// surrogate, nothing past U+10FFFF), else the one byte, as the window shows the name.
std::size_t CharLength(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b = byte(at);
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's bounds
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  if (s.size() - at < n || byte(at + 1) < low || byte(at + 1) > high) return 1;
  for (std::size_t i = 2; i < n; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 1;
  return n;
}

}  // namespace

TGlob::TGlob(std::string_view text, bool caseSensitive) {
  std::string folded(text);
  if (!caseSensitive)
    for (char& c : folded) c = static_cast<char>(Fold(static_cast<unsigned char>(c)));
  const std::string_view pattern = folded;
  const auto byteItem = [&](unsigned char b) {
    items_.push_back({TKind::Byte, b, caseSensitive ? b : OtherCase(b), 0});
  };
  std::uint32_t segmentStart = 0;
  std::size_t segmentLength = 0;
  bool fixed = true;
  const auto endSegment = [&] {
    const auto end = static_cast<std::uint32_t>(items_.size());
    if (end > segmentStart) segments_.push_back({segmentStart, end, segmentLength, fixed});
    minLength_ += segmentLength;
    segmentStart = end;
    segmentLength = 0;
    fixed = true;
  };
  for (std::size_t p = 0; p < pattern.size();) {
    const char c = pattern[p];
    if (c == '*') {
      endSegment();
      if (p == 0) starFirst_ = true;
      star_ = true;
      while (p < pattern.size() && pattern[p] == '*') ++p;
      starLast_ = p == pattern.size();
      continue;
    }
    ++segmentLength;  // every item takes a byte at least
    if (c == '?') {
      items_.push_back({TKind::Char, 0, 0, 0});
      fixed = false;
      ++p;
      continue;
    }
    if (c == '[') {
      std::size_t q = p + 1;
      const bool negate = q < pattern.size() && (pattern[q] == '!' || pattern[q] == '^');
      if (negate) ++q;
      TByteSet set{};
      bool first = true;
      // One set byte at `at` (an escape takes the next byte as it is).
      const auto setByte = [&](std::size_t& at) {
        if (pattern[at] == '\\' && at + 1 < pattern.size()) ++at;
        return static_cast<unsigned char>(pattern[at++]);
      };
      while (q < pattern.size() && (first || pattern[q] != ']')) {
        first = false;
        const unsigned char low = setByte(q);
        unsigned char high = low;
        if (q + 1 < pattern.size() && pattern[q] == '-' && pattern[q + 1] != ']') {
          ++q;
          high = setByte(q);
        }
        for (unsigned b = low; b <= high; ++b) set[b / 64] |= std::uint64_t{1} << (b % 64);
      }
      if (q < pattern.size()) {  // the set is closed
        TByteSet tested{};
        // A name's byte is tested as it is: a capital stands where its small letter is.
        for (unsigned b = 0; b < 256; ++b) {
          const unsigned s = caseSensitive ? b : Fold(static_cast<unsigned char>(b));
          if (((set[s / 64] >> (s % 64)) & 1) != negate)
            tested[b / 64] |= std::uint64_t{1} << (b % 64);
        }
        items_.push_back({TKind::Set, 0, 0, static_cast<std::uint32_t>(sets_.size())});
        sets_.push_back(tested);
        p = q + 1;
        continue;
      }
      byteItem('[');  // an unclosed '[' is an ordinary byte
      ++p;
      continue;
    }
    if (c == '\\' && p + 1 < pattern.size()) ++p;
    byteItem(static_cast<unsigned char>(pattern[p]));
    ++p;
  }
  endSegment();
}

std::size_t TGlob::Walk(const TSegment& segment, std::string_view name, std::size_t at) const {
  for (std::uint32_t k = segment.First; k < segment.End; ++k) {
    if (at >= name.size()) return kNone;
    const auto c = static_cast<unsigned char>(name[at]);
    const TItem& item = items_[k];
    switch (item.Kind) {
      case TKind::Byte:
        if (c != item.Byte && c != item.Other) return kNone;
        ++at;
        break;
      case TKind::Set:
        if (((sets_[item.Set][c / 64] >> (c % 64)) & 1) == 0) return kNone;
        ++at;
        break;
      case TKind::Char:
        at += CharLength(name, at);
        break;
    }
  }
  return at;
}

bool TGlob::Matches(std::string_view name) const {
  const std::size_t size = name.size();
  if (size < minLength_) return false;
  if (!star_) return segments_.empty() ? size == 0 : Walk(segments_[0], name, 0) == size;
  std::size_t at = 0;
  std::size_t first = 0, last = segments_.size();
  if (!starFirst_) {
    at = Walk(segments_[0], name, 0);
    if (at == kNone) return false;
    first = 1;
  }
  if (!starLast_) --last;  // a star stands between, so it is not the first segment
  // A segment between two stars: the earliest end it can reach leaves the most to the rest.
  // That is the earliest start's end only when each item takes one byte: a `?` takes a whole
  // character where a later start, inside it, takes one byte.
  for (std::size_t i = first; i < last; ++i) {
    const TSegment& segment = segments_[i];
    std::size_t best = kNone;
    for (std::size_t s = at; s + segment.MinLength <= size && s + segment.MinLength < best; ++s) {
      const std::size_t end = Walk(segment, name, s);
      if (end < best) {
        best = end;
        if (segment.Fixed) break;
      }
    }
    if (best == kNone) return false;
    at = best;
  }
  if (starLast_) return true;
  // The last segment ends where the name does, from any start after the last star.
  const TSegment& segment = segments_.back();
  if (segment.Fixed)
    return size - segment.MinLength >= at && Walk(segment, name, size - segment.MinLength) == size;
  for (std::size_t s = at; s + segment.MinLength <= size; ++s)
    if (Walk(segment, name, s) == size) return true;
  return false;
}

bool GlobMatches(std::string_view pattern, std::string_view name, bool caseSensitive) {
  return TGlob(pattern, caseSensitive).Matches(name);
}

}  // namespace orrery
