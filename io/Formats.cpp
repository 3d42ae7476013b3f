#include "io/Formats.h"

#include <fcntl.h>

#include <array>
#include <cstring>
#include <string>

#include "io/ByteSources.h"
#include "io/InputFile.h"

namespace orrery {

namespace {

bool Space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// True when `bytes` begin as an ncdu export does: [ 1 , with any white space between.
bool BeginsLikeExport(std::string_view bytes) {
  std::size_t at = 0;
  const auto skipSpace = [&] {
    while (at < bytes.size() && std::strchr(" \t\r\n", bytes[at]) != nullptr && bytes[at] != '\0')
      ++at;
  };
  for (const char expected : {'[', '1', ','}) {
    skipSpace();
    if (at >= bytes.size() || bytes[at] != expected) return false;
    ++at;
  }
  return true;
}

}  // namespace

bool IsNcduExportFile(std::string_view path) {
  if (!IsRegularFile(path)) return false;
  if (path.size() >= 5 && Lowercase(path.substr(path.size() - 5)) == ".json") return true;
  const TFileHandle fd(::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return false;
  TFdSource file(fd.get());
  TPlainSource data(file);
  // The first 64 bytes say it; white space before them is at most a few bytes in practice.
  std::array<char, 64> first{};
  const std::size_t size = ReadUpTo(data, first);
  // Compressed data that ends, or goes wrong, before its first bytes come out (a cut-off
  // export: zstd writes nothing of a block until it has all of it) is taken as an export, so
  // that the import says what is wrong with it instead of the file passing for no folder.
  if (data.Compressed() && size < first.size() && !data.Error().empty()) return true;
  return BeginsLikeExport(std::string_view(first.data(), size));
}

// Whether `head`, the first bytes of a file, begins as a dump does: the element <duc ...>,
// after whatever XML declaration, document type and comments come before it. Where the bytes
// end within those or right after them (a file of the declaration alone, say), the file is
// XML all the same, for the reader to say what it lacks: no export of ncdu's begins so.
bool BeginsLikeDucXml(std::string_view head) {
  bool prolog = false;
  for (;;) {
    while (!head.empty() && Space(head.front())) head.remove_prefix(1);
    if (head.empty()) return prolog;
    std::size_t end = std::string_view::npos;
    if (head.starts_with("<!--")) {
      end = head.find("-->", 4);
      if (end != std::string_view::npos) end += 3;
    } else if (head.starts_with("<?")) {
      end = head.find("?>", 2);
      if (end != std::string_view::npos) end += 2;
    } else if (head.starts_with("<!")) {
      end = head.find('>', 2);
      if (end != std::string_view::npos) end += 1;
    } else {
      break;
    }
    if (end == std::string_view::npos) return true;  // longer than the bytes looked at
    prolog = true;
    head.remove_prefix(end);
  }
  if (!head.starts_with("<duc")) return false;
  return head.size() == 4 || Space(head[4]) || head[4] == '>' || head[4] == '/';
}

bool IsDucXmlFile(std::string_view path) {
  if (!IsRegularFile(path)) return false;
  const TFileHandle fd(::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return false;
  std::array<char, kDucHeadBytes> first{};
  TFdSource in(fd.get());
  return BeginsLikeDucXml(std::string_view(first.data(), ReadUpTo(in, first)));
}

}  // namespace orrery
