// A small folder tree built in a fresh temporary folder, shaped so that the view-mode figures
// can be read off it (sizes in bytes, levels below the root):
//   a_empty/                      0, empty folder: first in order, so its main sector is 0..0
//   b_quarter/b1/b2/b3/f.bin   1000, a quarter of the circle, 0..pi/2; makes the tree 6 levels
//   c_half/c1/c2/g.bin         2000, pi/2..3pi/2; c1 sits at level 2 with 3 levels below it
//   d_quarter.bin              1000
// Totals: 4000 bytes in 11 entries.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tree/TreeElement.h"

namespace orrery::testing {

class ChartFixture {
 public:
  static constexpr std::int64_t kSize = 4000;
  static constexpr std::int64_t kCount = 11;

  ChartFixture() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "orrery-window-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    std::filesystem::create_directory(root_ / "a_empty");
    File("b_quarter/b1/b2/b3/f.bin", 1000);
    File("c_half/c1/c2/g.bin", 2000);
    File("d_quarter.bin", 1000);
  }
  ~ChartFixture() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  ChartFixture(const ChartFixture&) = delete;
  ChartFixture& operator=(const ChartFixture&) = delete;

  std::string Path() const { return root_.string(); }

 private:
  void File(const std::string& relative, std::size_t bytes) const {
    const std::filesystem::path p = root_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
  }

  std::filesystem::path root_;
};

// The element at a '/'-separated name path below `root`; throws when there is none.
inline TTreeElement& Find(TTreeElement& root, std::string_view relative) {
  TTreeElement* node = &root;
  while (!relative.empty()) {
    const std::size_t slash = relative.find('/');
    const std::string_view name = relative.substr(0, slash);
    TTreeElement* next = nullptr;
    for (TTreeElement& child : node->Children())
      if (child.Name() == name) next = &child;
    if (next == nullptr) throw std::runtime_error("no element " + std::string(name));
    node = next;
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
  }
  return *node;
}

}  // namespace orrery::testing
