// Writing a tree as the JSON export ncdu and gdu write (format major 1, minor 2), so a scan made
// on a machine without a desktop can be carried to one and opened there (or in ncdu).
//
// What is written: a header naming "orrery", its version, the time of writing and the host
// name of the machine (`host`, which ncdu and gdu skip); the root's
// name is its Path, the scanned path as given; folders are nested arrays; each entry has its
// raw name bytes (escaped where JSON needs it, never dropped or replaced, so names that are not
// UTF-8 stay as they are, as ncdu writes them), a file's Size as `asize` (left out when 0) and,
// `read_error` for a folder that could not be read (or only in part), and,
// when its Date is set, `mtime`: the file time that gives the same Date again (Date keeps even
// seconds, so an odd mtime is written one second earlier; a time before 1970 is written as its
// 64-bit two's complement, as ncdu does); `dsize`, the entry's own allocated bytes (a folder's
// own blocks), when not 0; and for a file with more than one link its `ino` and `nlink`
// (`hlnkc` when the count is unknown), with `dev` on the root and on a linked file of another
// device than the root's. The tree keeps no entry kinds and a folder's own size is no part of
// its Size, so `notreg` and a folder's `asize` are not written.
//
// Order: the tree keeps siblings sorted, but the random colours were drawn in the order of the
// listings, and an import draws them in the file's order. The export therefore writes the
// entries in the order their colours were drawn, found by drawing them again from the
// generator as the tree kept it when its colours were drawn (TFolderTree::ColorsDrawnFrom):
// importing the file gives the same colours. A tree whose colours do not follow it (coloured
// otherwise since, or built by hand) is written in chart order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tree/Random.h"
#include "tree/TreeElement.h"

namespace orrery {

// The entries below `root` (not the root) in the order their colours were drawn from `random`,
// each folder's entries following it; empty when the colours do not follow that generator.
std::vector<const TTreeElement*> DrawOrder(const TTreeElement& root, TRandom random);

// Writes the export of the tree to `out`; `timestamp` in seconds since 1970.
// False when writing failed.
bool WriteNcduExport(const TFolderTree& tree, std::FILE* out, std::int64_t timestamp);

// Writes the export to `file`, "-" for standard output. A file is written under a temporary
// name beside it and renamed into place when complete, so a failed export leaves an earlier
// file as it was; a replaced file keeps its permissions, less any set-id or sticky bit (and
// its owner, where permitted). Only a regular file is replaced: anything else at `file` (a
// FIFO, device, socket, folder, or a symbolic link, whatever it points to) is refused and
// nothing is written. Returns one line saying what failed, empty on success.
std::string ExportNcduFile(const TFolderTree& tree, std::string_view file);

}  // namespace orrery
