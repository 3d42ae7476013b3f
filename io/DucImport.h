// Reading the XML dump of a duc index (`duc xml -d DB PATH`, duc 1.4), so a file server that
// duc catalogues can be shown as a chart without scanning it again.
//
// The tree follows Orrery's rules, as an ncdu import does: a folder's Size and Count are the
// sums over its children, a file counts its `size_apparent` (which is what Orrery's scan of the
// same folder finds), and it is written through the same TTreeBuilder, siblings sorted as a
// scan sorts them and colours drawn in the file's order. duc writes no dates: every Date is 0.
// Where a folder declares more than its listed entries hold (a dump made with `-x`, folders
// only, or `-s N`, small entries left out), one leaf named kDucNotListed carries the rest of its
// size, so every folder keeps the total duc gave it.
//
// A bad file gives one line saying why and no tree. Memory stays bounded whatever the file
// holds: the reader streams, holds at most one tag (up to TDucLimits::MaxTagBytes) and, per open
// folder level, its entries not yet placed. Folders may nest to any depth; nothing recurses.
// Names are taken byte for byte (duc writes raw file-name bytes, which need not be UTF-8).
// An import takes a scan's progress and stop, as ReadNcdu does. The parsing is this file's; the
// tree is made by the assembler every nested format shares (io/NestedListings.h), which also
// places a folder's entries whatever order the dump lists folders in. Lifetime: nothing is kept
// past a call but the tree it wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/Formats.h"
#include "io/NcduImport.h"
#include "tree/TreeBuilder.h"

namespace orrery {

// The leaf that stands for the entries a folder declares but does not list.
inline constexpr std::string_view kDucNotListed = "(files not listed)";

struct TDucLimits {
  // The longest tag the reader takes in: bounds the longest name and so the memory a hostile
  // file can claim.
  std::size_t MaxTagBytes = std::size_t{1} << 20;
};

// What reading a dump's listings found.
struct TDucListings {
  std::string Error;          // one line, empty on success
  std::string RootPath;       // the indexed path, as the dump names it
  std::int64_t RootDisk = 0;  // the root's own allocated bytes, for SetOwnDisk
  bool Stopped = false;
};

// Writes the dump's listings through `builder` with `root` as the indexed folder (any node: the
// tree's root, or one that is to hold a source of a merged chart). Neither totals nor colours.
// On an error, `root` may hold a part, to be thrown away.
TDucListings ReadDucListings(TTreeBuilder& builder, TTreeElement& root, TByteSource& source,
                             const TScanOptions& options = {}, const TDucLimits& limits = {});

// The whole tree from a dump into `tree` (fresh), totalled, colours pending, as ReadNcdu does.
TNcduRead ReadDuc(TFolderTree& tree, TByteSource& source,
                  const NameCollator& collator = UserCollator(), const TScanOptions& options = {},
                  const TDucLimits& limits = {});
TNcduRead ReadDucFile(TFolderTree& tree, std::string_view file,
                      const NameCollator& collator = UserCollator(),
                      const TScanOptions& options = {}, const TDucLimits& limits = {});

// The import of the dump `path` as a background job.
TTreeJob DucImportJob(std::string path, const NameCollator& collator = UserCollator());

}  // namespace orrery
