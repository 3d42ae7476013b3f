// A temporary folder for fixture trees, removed with everything in it when the test ends.
// Removal works relative to open folders, so chains deeper than PATH_MAX go too.
#pragma once

#include <string>
#include <string_view>

namespace orrery::testing {

class TempFolder {
 public:
  TempFolder();
  // Below `base` instead of $TMPDIR or /tmp (a tmpfs, say, for files of any size).
  explicit TempFolder(const std::string& base);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

  // Creates the folders on the way; `bytes` of content (sparse when `sparseSize` is set).
  void File(std::string_view rel, std::string_view content = {}) const;
  void SparseFile(std::string_view rel, long long size) const;
  void Folder(std::string_view rel) const;
  void Link(std::string_view rel, std::string_view target) const;
  // Sets the last-write time (seconds since 1970, UTC) of an entry, links not followed.
  void SetModified(std::string_view rel, long long seconds) const;

 private:
  std::string path_;
};

}  // namespace orrery::testing
