// Small hand-built trees for tests.
#pragma once

#include <string_view>

#include "tree/TreeElement.h"

namespace orrery::testing {

// Root -> d -> d -> ... (`depth` folders), the last holding nothing but Size 1; totals summed.
// Returns the deepest element. Deep chains are how stack use in proportion to depth shows.
inline TTreeElement& MakeChain(TFolderTree& tree, int depth) {
  TTreeElement* e = &tree.Root();
  const std::string_view name[] = {"d"};
  for (int i = 0; i < depth; ++i) e = &tree.MakeChildren(*e, name)[0];
  e->Size = 1;
  SumTotals(tree.Root());
  return *e;
}

}  // namespace orrery::testing
