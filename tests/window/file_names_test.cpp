// The byte <-> text mapping of file names: ordinary names as Qt reads them, odd bytes kept.
#include <gtest/gtest.h>

#include <QFile>
#include <map>
#include <random>
#include <string>

#include "platform/FileNames.h"

namespace orrery {
namespace {

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += "\\x";
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The reference: Qt's strict UTF-8 reading, which gives U+FFFD for anything broken.
bool ValidUtf8(const std::string& bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString() ==
         bytes;
}

TEST(FileNames, EdgeValuesRoundTripAndValidNamesReadAsQtReadsThem) {
  const struct {
    std::string bytes;
    int escaped;  // how many bytes must come out as U+DC80 + byte
  } cases[] = {
      {"", 0},
      {"plain", 0},
      {"caf\xC3\xA9", 0},       // é, two bytes
      {"\xE2\x82\xAC", 0},      // €, three bytes
      {"\xF0\x9F\x8C\x8D", 0},  // an emoji, a surrogate pair in UTF-16
      {"\xEF\xBF\xBD", 0},      // U+FFFD itself is a valid name
      {"\xEF\xBF\xBF", 0},      // U+FFFF
      {"\xF4\x8F\xBF\xBF", 0},  // U+10FFFF, the last code point
      {"caf\xE9", 1},           // Latin-1 é
      {"caf\xE8", 1},
      {"\x80", 1},              // stray continuation byte
      {"\xFF\xFE", 2},          // never in UTF-8
      {"\xC0\xAF", 2},          // overlong '/'
      {"\xE0\x80\xAF", 3},      // overlong, three bytes
      {"\xED\xA0\x80", 3},      // an encoded surrogate (U+D800)
      {"\xED\xB3\xA9", 3},      // an encoded U+DCE9: the escape of \xE9 itself
      {"\xF4\x90\x80\x80", 4},  // above U+10FFFF
      {"\xC3", 1},              // cut off at the end
      {"\xE2\x82", 2},
      {"\xE2\x82x", 2},       // cut off before ASCII
      {"a\xC3\xA9\xE9z", 1},  // valid and invalid side by side
      {std::string("nul\0in", 6), 0},
  };
  std::map<QString, std::string> seen;
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.bytes));
    const QString text = DecodeFileName(c.bytes);
    EXPECT_EQ(EncodeFileName(text), c.bytes);
    int escaped = 0;
    for (const QChar ch : text)
      if (ch.unicode() >= 0xDC80 && ch.unicode() <= 0xDCFF) ++escaped;
    EXPECT_EQ(escaped, c.escaped);
    if (c.escaped == 0) {
      EXPECT_EQ(text, QFile::decodeName(
                          QByteArray(c.bytes.data(), static_cast<qsizetype>(c.bytes.size()))));
    }
    const auto [it, fresh] = seen.emplace(text, c.bytes);
    EXPECT_TRUE(fresh) << "reads the same as " << Hex(it->second);
  }
  // Shown: escaped bytes as hex, so names that differ there look different; the rest as is.
  EXPECT_EQ(ShownFileName(DecodeFileName("caf\xE9/\xC3\xA9\x80")), QString("caf\\xE9/\u00E9\\x80"));
  // Text no decoding gives: a lone high surrogate has no file name and writes as U+FFFD.
  EXPECT_EQ(EncodeFileName(QString(QChar(0xD800))), "\xEF\xBF\xBD");
}

TEST(FileNames, RandomBytesRoundTripAndStayApart) {
  std::mt19937 random(20261216);
  // Mostly bytes near UTF-8's edges, so valid and broken sequences both come up often.
  const unsigned char pool[] = {'a',  '/',  0x00, 0x7F, 0x80, 0x8F, 0x9F, 0xA0, 0xAF,
                                0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xDF, 0xE0, 0xE2, 0xED,
                                0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0xB3, 0xA9, 0x82};
  std::map<QString, std::string> seen;
  for (int round = 0; round < 20000; ++round) {
    std::string bytes(random() % 9, '\0');
    for (char& c : bytes)
      c = static_cast<char>(random() % 4 == 0 ? random() % 256 : pool[random() % sizeof pool]);
    const QString text = DecodeFileName(bytes);
    ASSERT_EQ(EncodeFileName(text), bytes) << Hex(bytes);
    if (ValidUtf8(bytes)) {
      ASSERT_EQ(text, QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())))
          << Hex(bytes);
    }
    const auto [it, fresh] = seen.emplace(text, bytes);
    ASSERT_TRUE(fresh || it->second == bytes)
        << Hex(bytes) << " reads the same as " << Hex(it->second);
  }
}

}  // namespace
}  // namespace orrery
