/*
 * Loads an earlier scan into a tree and dates it. ReadBaseline stats the path once, settles
 * folders and empty files from that alone, then lets the file's first bytes choose between the duc
 * reader and the ncdu importer, which gets whatever is not a duc dump. When either fails, its
 * message goes to Error and Tree stays null.
 */
#include "io/Baseline.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstring>

#include "io/DucImport.h"
#include "io/NcduImport.h"
#include "tree/DateTime.h"
#include "tree/Scan.h"

namespace orrery {

namespace {

// The "timestamp" of an uncompressed export's header, which lies in its first bytes; 0 when
// there is none there.
std::int64_t HeaderTimestamp(const std::string& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) return 0;
  char head[4096];
  const std::size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  const std::string_view text(head, n);
  const std::string_view key = "\"timestamp\":";
  std::size_t at = text.find(key);
  // The search for '[' starts past the outer array's bracket, so a hit before the key means the
  // key lies among the entries. In [1,2,{"timestamp":1700000000},[ the key comes first and counts.
  if (at == std::string_view::npos || text.find('[', 1) < at) return 0;  // not in the header
  at += key.size();
  while (at < text.size() && text[at] == ' ') ++at;
  std::int64_t seconds = 0;
  const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), seconds);
  (void)end;
  return ec == std::errc() && seconds > 0 ? seconds : 0;
}

}  // namespace

TBaseline ReadBaseline(std::string_view file) {
  const std::string path(file);
  TBaseline baseline;
  struct stat st {};
  const bool found = ::stat(path.c_str(), &st) == 0;
  if (found && S_ISDIR(st.st_mode)) {
    baseline.Error = "a folder, not an export";
    return baseline;
  }
  // Pipes and devices can report size 0 too, so only a regular file counts as empty.
  if (found && S_ISREG(st.st_mode) && st.st_size == 0) {
    baseline.Tree = std::make_unique<TFolderTree>();
    baseline.TakenAt = FileTimeToDateTime(static_cast<std::time_t>(st.st_mtime));
    return baseline;
  }
  if (IsDucXmlFile(path)) {
    auto tree = std::make_unique<TFolderTree>();
    TNcduRead read = ReadDucFile(*tree, path);
    if (!read.error.empty()) {
      baseline.Error = std::move(read.error);
      return baseline;
    }
    // ReadDucFile leaves the colours pending, so they are drawn here.
    AssignScanColors(*tree, ProgramRandom());
    baseline.Tree = std::move(tree);
  } else {
    TNcduImport imported = ImportNcduFile(path);
    if (!imported.tree) {
      baseline.Error = std::move(imported.error);
      return baseline;
    }
    baseline.Tree = std::move(imported.tree);
  }
  const std::int64_t stamp = HeaderTimestamp(path);
  if (stamp > 0) {
    baseline.TakenAt = FileTimeToDateTime(static_cast<std::time_t>(stamp));
  } else if (found) {
    baseline.TakenAt = FileTimeToDateTime(static_cast<std::time_t>(st.st_mtime));
  }
  return baseline;
}

}  // namespace orrery
