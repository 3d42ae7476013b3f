// The context menu of the chart and the directory list: what it acts on, captured when the
// menu opens, so that an action never lands on another element whatever the hover does while
// the menu is open (or a confirmation waits).
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "tree/TreeElement.h"

namespace orrery {

struct TMenuTarget {
  QString Path;           // the file or folder, decoded as the window decodes names; empty: none
  bool IsFolder = false;  // a folder on disk now (Scan This Folder)
  // An element of the chart's tree: its names from the root down (empty for the root), the
  // root's raw path and its totals, to find and describe it again later.
  bool InTree = false;
  std::vector<std::string> Names;
  std::string RootPath;
  bool ElementIsFolder = false;
  std::int64_t Size = 0;
  std::int64_t Count = 0;
  // What moving it out of the file system gives back (freed-if-deleted); -1 when the tree
  // knows no disk usage.
  std::int64_t Freed = -1;

  bool IsRoot() const { return InTree && Names.empty(); }
};

// The raw path of an element: the root's Path; below it, the parent's Path, "/" and the name.
std::string ElementPath(const TTreeElement& element);

// The target for an element of the tree under `root`, or for nothing (nullptr).
TMenuTarget TargetOf(const TTreeElement* element);
// The target for a folder of the directory list: the tree's element when the folder is one of
// the scanned folders, else the folder alone (which cannot be moved to the trash from here).
TMenuTarget TargetOfFolder(const QString& folder, TTreeElement& root);

// The element `target` named, found again in the tree under `root` by its names; nullptr when
// the tree no longer holds it (another folder opened, the element removed).
TTreeElement* FindTarget(const TMenuTarget& target, TTreeElement& root);

}  // namespace orrery
