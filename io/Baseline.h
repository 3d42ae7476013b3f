// Reading a baseline: an earlier scan to compare the tree on show with, from any file Orrery
// reads (an ncdu or gdu export, compressed or not, its own export, a duc XML dump).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tree/TreeElement.h"

namespace orrery {

struct TBaseline {
  std::unique_ptr<TFolderTree> Tree;  // null when the file could not be read
  std::string Error;                  // why not, one line; empty on success
  // When the scan was made (a local date-time, days since 1899-12-30): the export's own
  // timestamp where its header has one, else the file's last write; 0 when unknown.
  double TakenAt = 0;
};

// An empty file is an empty baseline (everything is new against it); anything else must read
// as a whole. Its colours are drawn as a scan's, from the program's generator.
TBaseline ReadBaseline(std::string_view file);

}  // namespace orrery
