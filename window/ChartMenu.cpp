/*
 * Captures what a menu acts on as plain values and later looks it up again. TargetOf and
 * TargetOfFolder copy paths, names and sizes out of the tree, and FindTarget walks the copied
 * names back down, so a target holds no pointer that a changed tree could leave dangling.
 */
#include "window/ChartMenu.h"

#include <QDir>
#include <QFile>

#include "layout/Focus.h"
#include "platform/FileNames.h"
#include "tree/Sizes.h"

namespace orrery {

namespace {

QString Decode(const std::string& raw) {
  return DecodeFileName(raw);
}

}  // namespace

std::string ElementPath(const TTreeElement& element) {
  if (element.Parent() == nullptr) return element.Path();
  std::string path = element.Parent()->Path();
  path += '/';
  path += element.Name();
  return path;
}

TMenuTarget TargetOf(const TTreeElement* element) {
  TMenuTarget t;
  if (element == nullptr) return t;
  const TTreeElement* root = element;
  // Climbing from the element, each name goes in front: c in a/b/c gives {c}, {b, c}, then {a, b,
  // c}. The root's own name is left out.
  for (const TTreeElement* e = element; e->Parent() != nullptr; e = e->Parent()) {
    t.Names.insert(t.Names.begin(), std::string(e->Name()));
    root = e->Parent();
  }
  if (!root->IsFolder()) return TMenuTarget{};  // the empty root before any scan
  t.Path = Decode(ElementPath(*element));
  t.IsFolder = IsFolderPath(t.Path);
  t.InTree = true;
  t.RootPath = root->Path();
  t.ElementIsFolder = element->IsFolder();
  t.Size = element->Size;
  t.Count = element->Count();
  if (root->DiskUsage() > 0) t.Freed = FreedIfDeleted(*element);
  return t;
}

TMenuTarget TargetOfFolder(const QString& folder, TTreeElement& root) {
  if (folder.isEmpty()) return {};
  const std::string raw = EncodeFileName(folder);
  TTreeElement& deepest = DeepestScannedFolder(root, raw);
  // The deepest folder found may be only an ancestor, so the paths must match. Cleaning both lets
  // "/data/" equal "/data".
  if (root.IsFolder() && QDir::cleanPath(Decode(deepest.Path())) == QDir::cleanPath(folder)) {
    TMenuTarget t = TargetOf(&deepest);
    t.Path = folder;
    return t;
  }
  TMenuTarget t;
  t.Path = folder;
  t.IsFolder = IsFolderPath(folder);
  return t;
}

TTreeElement* FindTarget(const TMenuTarget& target, TTreeElement& root) {
  // The same names could exist under another root, hence the path check.
  if (!target.InTree || !root.IsFolder() || root.Path() != target.RootPath) return nullptr;
  TTreeElement* node = &root;
  for (const std::string& name : target.Names) {
    TTreeElement* next = nullptr;
    for (TTreeElement& c : node->Children())
      if (c.Name() == name) {
        next = &c;
        break;
      }
    if (next == nullptr) return nullptr;
    node = next;
  }
  return node;
}

}  // namespace orrery
