/*
 * Turns names given by the caller into tree nodes through short-lived TTreeBuilders, and leaves
 * the summing to the builder's own pass.
 */
#include "tree/HandBuilt.h"

#include <vector>

#include "tree/Collation.h"
#include "tree/TreeBuilder.h"

namespace orrery {

void SetRootPath(TFolderTree& tree, std::string_view path) {
  TTreeBuilder(tree, UserCollator()).SetRoot(path);
}

std::span<TTreeElement> MakeChildren(TFolderTree& tree, TTreeElement& folder,
                                     std::span<const std::string_view> names) {
  std::vector<TListingEntry> entries(names.size());
  // Each entry only views its name, and its other fields keep their defaults.
  for (std::size_t i = 0; i < names.size(); ++i) entries[i].Name = names[i];
  return TTreeBuilder(tree, UserCollator()).AddListingInOrder(folder, entries);
}

void SumTotals(TTreeElement& element) {
  TTreeBuilder::SumFolders(element);
}

}  // namespace orrery
