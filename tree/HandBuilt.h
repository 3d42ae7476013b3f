// Trees built by hand, without the file system: tests, benchmarks and examples name the entries
// and the totals follow from the leaves.
//
// The rule: a hand-built tree is written only through these, before anything reads it, on one
// thread; each folder gets its children once. The memory: the tree's own pools, as a scan's
// (TTreeBuilder with the tree's own lane). The lifetime: the nodes are the tree's and live as
// long as it does; nothing here keeps state between calls.
#pragma once

#include <span>
#include <string_view>

#include "tree/TreeElement.h"

namespace orrery {

// The root's Path becomes `path` and the root a folder.
void SetRootPath(TFolderTree& tree, std::string_view path);

// Makes `folder` a scanned folder whose children are new files named `names`, in that order.
// Call it at most once per folder; a child becomes a folder through its own call.
std::span<TTreeElement> MakeChildren(TFolderTree& tree, TTreeElement& folder,
                                     std::span<const std::string_view> names);

// Recomputes Size and Count of every folder below and including `element` from the leaves up
// (files keep their Size; sizes saturate at kMaxSize), and every node's Height. For trees built
// with MakeChildren.
void SumTotals(TTreeElement& element);

}  // namespace orrery
