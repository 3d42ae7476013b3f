// Taking an element out of a tree, as when the entry left the file system (Move to Trash).
//
// The rule: the tree's one writer (the thread that shows it) removes, with no pass under way
// over it; the caller hands over every pointer it holds into the folder. The memory: the
// removed subtree stays in the tree's pools until the tree goes; a removal holds, for a
// moment, the links that counted in the subtree. The lifetime: nothing outlives the call.
#pragma once

#include <span>

#include "tree/TreeElement.h"

namespace orrery {

// Takes `element` and its subtree out of the tree, as when the entry left the file system:
//  - every ancestor's Size drops by the element's Size, its DiskUsage by the element's, and
//    an inode that counted in the subtree and has an occurrence left counts at the next one
//    in listing order from then on (its folders' DiskUsage rising by its blocks);
//  - every ancestor's Count drops by the element's
//    Count + 1, never below 0 (a damaged total cannot wrap round); a Size held at kMaxSize
//    is summed again from the folder's children, since it does not know its true value;
//  - every ancestor's Height is recomputed from its children, so a relayout sees the new depth
//    (ancestors whose Height was never set keep 0);
//  - the later siblings move down one place, in their order: the folder's children stay one
//    contiguous, sorted range, and each moved node keeps its geometry, colour and subtree.
// Node addresses are what other code holds, so the caller names its pointers in `refs`: one
// that points at the element or into its subtree becomes nullptr, one that points at a later
// sibling follows that sibling to its new address, and every other stays as it is. Pointers
// not named there must not point at the element, its subtree or its later siblings.
// The subtree's memory stays in the pools until the tree goes; the root cannot be removed.
// Returns false, changing nothing, for the root or an element of another tree.
bool RemoveElement(TFolderTree& tree, TTreeElement& element, std::span<TTreeElement** const> refs);

}  // namespace orrery
