// Reading the JSON export that ncdu (1.9 and later, 2.x) and gdu write, so a tree scanned on
// another machine, or earlier, can be shown as a chart.
//
// The tree follows Orrery's rules, not the file's sums: a folder's Size and Count are the sums
// over its children; a file counts its `asize`; hard links count each time in Size, and once
// in DiskUsage, which comes from `dsize` (a folder's own included) with `dev`, `ino`, `nlink`
// and 1.x's `hlnkc` (gdu marks only an inode's later occurrences: they count nothing there);
// an excluded folder is a leaf of size 0 (as a mount point the scan does not enter); a folder
// marked `read_error` keeps whatever entries the file lists for it and is flagged CouldNotBeRead.
// The tree is written through the same TTreeBuilder as a scan's: siblings sorted as a scan sorts
// them, sizes saturating alike, and random colours drawn in the file's order, which is the order of
// the listings it was written from (each entry, then its subtree, then the next): a scan of the
// same folders gives the same chart. Dates come from `mtime` where present, else 0; the root's
// is 0.
//
// A bad file gives one line saying why and no tree: never a crash, nor part of a tree. Memory
// stays bounded whatever the file holds: the reader streams, holds at most the longest string
// (up to TNcduLimits::MaxGapBytes) and, per open folder level, its entries not yet placed, as
// the listing the tree builder takes (the scan holds a folder's listing alike). Folders may
// nest to any depth; nothing recurses.
//
// An import takes a scan's progress and stop (TScanOptions: Progress, Stop, BeforeFolder, which
// runs as each folder of the file begins; Threads means nothing here). A stop ends the reading
// at the next folder or within a few thousand entries; the tree then holds what was read, every
// folder open at the stop closed with the entries read so far, and is totalled as a whole one.
// The parsing is this file's; the tree is made by the assembler every nested format shares
// (io/NestedListings.h). Lifetime: nothing is kept past a call but the tree it returns or wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "io/ByteSources.h"
#include "io/Formats.h"
#include "tree/BackgroundScan.h"
#include "tree/Collation.h"
#include "tree/Random.h"
#include "tree/Scan.h"
#include "tree/TreeElement.h"

namespace orrery {

class TTreeBuilder;

struct TNcduLimits {
  // The most bytes the reader takes in without one JSON value ending: bounds the longest
  // string (names are at most a few KiB) and so the memory a hostile file can claim.
  std::size_t MaxGapBytes = std::size_t{1} << 20;
};

struct TNcduImport {
  std::unique_ptr<TFolderTree> Tree;   // null when the file could not be read
  std::string Error;                   // one line, empty on success
  std::int64_t UnreadableFolders = 0;  // folders the file marks `read_error`, the root included
  bool Stopped = false;                // a stop request cut the import short
};

// Builds a tree from an export. Draws one random colour per entry from `random`, as a scan does.
TNcduImport ImportNcdu(TByteSource& source, TRandom& random = ProgramRandom(),
                       const NameCollator& collator = UserCollator(),
                       const TNcduLimits& limits = {}, const TScanOptions& options = {});
// The same from a file; "-" reads standard input.
TNcduImport ImportNcduFile(std::string_view file, TRandom& random = ProgramRandom(),
                           const NameCollator& collator = UserCollator(),
                           const TNcduLimits& limits = {}, const TScanOptions& options = {});

// What reading an export into a given tree found. On an error the tree holds an unfinished
// part, to be thrown away.
struct TNcduRead {
  std::string Error;  // one line, empty on success
  std::int64_t UnreadableFolders = 0;
  bool Stopped = false;
  // When the export says it was made (its metadata's `timestamp`, seconds since 1970); 0
  // where it says nothing of it.
  std::int64_t Timestamp = 0;
};
// ImportNcdu without the colours, into `tree` (freshly constructed), for an import on another
// thread than the generator's: the tree waits for them as a scan's does (ColorsPending).
TNcduRead ReadNcdu(TFolderTree& tree, TByteSource& source,
                   const NameCollator& collator = UserCollator(), const TScanOptions& options = {},
                   const TNcduLimits& limits = {});
TNcduRead ReadNcduFile(TFolderTree& tree, std::string_view file,
                       const NameCollator& collator = UserCollator(),
                       const TScanOptions& options = {}, const TNcduLimits& limits = {});

// What reading an export's listings into a given node found (see ReadNcduListings).
struct TNcduListings {
  std::string Error;     // one line, empty on success
  std::string RootPath;  // the scanned path, as the export names it
  std::string Host;      // the machine scanned, where the metadata names it (`host`)
  bool Stopped = false;
};
// Writes the export's listings through `builder` with `root` as the export's root folder (any
// node: one that is to hold a source of a merged chart, say). Neither totals nor colours. On
// an error `root` may hold a part, to be thrown away.
TNcduListings ReadNcduListings(TTreeBuilder& builder, TTreeElement& root, TByteSource& source,
                               const TScanOptions& options = {}, const TNcduLimits& limits = {});

// The import of the export file `path` as a background job (TBackgroundScan): its progress,
// its stop, its partial tree when stopped; a file that cannot be read sets Error.
TTreeJob NcduImportJob(std::string path, const NameCollator& collator = UserCollator());

}  // namespace orrery
