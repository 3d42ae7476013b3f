/*
 * Translates between a file name's raw bytes and the QString that stands for it, and asks the
 * system about a path through that same translation. DecodeFileName walks the bytes with
 * ValidSequence, turning each sequence it accepts into one code point and each byte it rejects
 * into a lone low surrogate. EncodeFileName undoes both cases, using AppendUtf8 for ordinary text.
 * The two must agree on the escape range, which ShownFileName also tests.
 */
#include "platform/FileNames.h"

#include <sys/stat.h>

#include <cstdint>

namespace orrery {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // + the byte, for bytes 0x80..0xFF

// The length of the strict UTF-8 sequence starting at bytes[at] and its code point, or 0 when
// the bytes there do not form one.
int ValidSequence(std::string_view bytes, std::size_t at, char32_t& code) {
  // Widened through unsigned char, as a plain char may be signed and a byte such as 0xC2 would
  // then compare as negative.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  int length = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    // The lead gives the length, the top bits of the code point and the smallest value that needs
    // that length. E2 82 AC starts at 0x2, becomes 0x82, then 0x20AC.
    length = 2, code = lead & 0x1Fu, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0Fu, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() - at < static_cast<std::size_t>(length)) return 0;
  for (int k = 1; k < length; ++k) {
    const unsigned char next = byte(at + static_cast<std::size_t>(k));
    if ((next & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (next & 0x3Fu);
  }
  // Shape alone is not enough: E0 80 80 yields 0, below the minimum 0x800, and ED A0 80 yields the
  // surrogate 0xD800.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

void AppendUtf8(std::string& out, char32_t code) {
  const auto put = [&](char32_t v) {
    out.push_back(static_cast<char>(static_cast<unsigned char>(v)));
  };
  if (code < 0x80) {
    put(code);
  } else if (code < 0x800) {
    put(0xC0 | (code >> 6));
    put(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    put(0xE0 | (code >> 12));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | (code & 0x3F));
  } else {
    put(0xF0 | (code >> 18));
    put(0x80 | ((code >> 12) & 0x3F));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | (code & 0x3F));
  }
}

}  // namespace

QString DecodeFileName(std::string_view bytes) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  for (std::size_t at = 0; at < bytes.size();) {
    char32_t code = 0;
    const int length = ValidSequence(bytes, at, code);
    if (length == 0) {
      // Only bytes from 0x80 up can fail, so the result stays in U+DC80..U+DCFF; a stray 0xE9
      // becomes U+DCE9. Just one byte is consumed, since the next may start a valid sequence.
      out.append(QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[at]))));
      ++at;
      continue;
    }
    if (code >= 0x10000) {
      out.append(QChar(QChar::highSurrogate(code)));
      out.append(QChar(QChar::lowSurrogate(code)));
    } else {
      out.append(QChar(static_cast<char16_t>(code)));
    }
    at += static_cast<std::size_t>(length);
  }
  return out;
}

std::string EncodeFileName(const QString& name) {
  std::string out;
  out.reserve(static_cast<std::size_t>(name.size()));
  const qsizetype n = name.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t unit = name[i].unicode();
    // Pairs must be tested before escapes: U+10080 is D800 DC80, and its low half alone would pass
    // for the escaped byte 0x80.
    if (QChar::isHighSurrogate(unit) && i + 1 < n && QChar::isLowSurrogate(name[i + 1].unicode())) {
      AppendUtf8(out, QChar::surrogateToUcs4(unit, name[i + 1].unicode()));
      ++i;
    } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
      out.push_back(static_cast<char>(static_cast<unsigned char>(unit - kEscapeBase)));
    } else if (QChar::isSurrogate(unit)) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

QString ShownFileName(const QString& decoded) {
  QString shown;
  shown.reserve(decoded.size());
  for (const QChar c : decoded) {
    const char16_t unit = c.unicode();
    if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
      shown += QStringLiteral("\\x") + QString::number(unit - kEscapeBase, 16).toUpper();
    } else {
      shown += c;
    }
  }
  return shown;
}

bool IsFolderPath(const QString& path) {
  struct stat st {};
  // The path is encoded back to its original bytes for stat; a failed stat counts as no folder.
  return !path.isEmpty() && ::stat(EncodeFileName(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace orrery
