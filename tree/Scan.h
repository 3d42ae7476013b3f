// Building the folder tree from the file system.
#pragma once

#include <string_view>

#include "tree/Collation.h"
#include "tree/Random.h"
#include "tree/TreeElement.h"

namespace orrery {

// Sibling order: scanned folders first, then names by `collator` (case ignored).
// Negative when a goes first, positive when b does, 0 when they are equal.
int CompareElements(const TTreeElement& a, const TTreeElement& b,
                    const NameCollator& collator = UserCollator());

// Scans the folder `path` (raw bytes, used exactly as given: nothing trimmed or appended) into
// the root of `tree`, which must be freshly constructed. Never fails: a folder that cannot be
// listed is an empty folder, and the scan goes on around it.
//  - "." and ".." are skipped; every other entry becomes a node, in listing order for the
//    random colours (each folder's colour, then its whole subtree, then the next sibling).
//  - A real directory is descended unless it is a mount root (bind mounts included) or repeats
//    one of its ancestors; symbolic links are never followed. Undescended directories are
//    leaves of size 0.
//  - Memory and open folders do not grow with depth beyond a small fixed window, and the
//    walk is iterative, so any depth is safe.
void ScanFolder(TFolderTree& tree, std::string_view path, TRandom& random = ProgramRandom(),
                const NameCollator& collator = UserCollator());

}  // namespace orrery
