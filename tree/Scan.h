// Building the folder tree from the file system: one producer feeding the TTreeBuilder, run on
// one thread or on a pool of workers that share the folders still to be read. The tree, its
// totals and its colours are the same whatever the number of threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "tree/Collation.h"
#include "tree/Random.h"
#include "tree/TreeElement.h"

namespace orrery {

// Sibling order: scanned folders first, then names by `collator` (case ignored).
// Negative when a goes first, positive when b does, 0 when they are equal.
int CompareElements(const TTreeElement& a, const TTreeElement& b,
                    const NameCollator& collator = UserCollator());

// What a running scan has done so far. The scan's threads write it; any thread may read it.
class TScanProgress {
 public:
  // Entries found (files and folders) and bytes of the files among them, so far.
  std::int64_t Entries() const { return entries_.load(std::memory_order_relaxed); }
  std::int64_t Bytes() const { return bytes_.load(std::memory_order_relaxed); }
  // The path of a folder being read lately (raw bytes). Asking also asks the scan to
  // publish a fresh one, so a reader polling every 100 ms sees the walk move on.
  std::string CurrentFolder();

  // For the scan's threads.
  void Add(std::int64_t entries, std::int64_t bytes) {
    entries_.fetch_add(entries, std::memory_order_relaxed);
    bytes_.fetch_add(bytes, std::memory_order_relaxed);
  }
  bool FolderWanted() const { return folderWanted_.load(std::memory_order_relaxed); }
  void PublishFolder(std::string path);

 private:
  std::atomic<std::int64_t> entries_{0};
  std::atomic<std::int64_t> bytes_{0};
  std::atomic<bool> folderWanted_{true};
  std::mutex folderLock_;
  std::string folder_;
};

struct TScanOptions {
  // Threads that list and examine folders; 0 means one per core. One thread runs on the
  // caller's thread alone.
  unsigned Threads = 0;
  // Optional; must outlive the scan.
  TScanProgress* Progress = nullptr;
  // A stop ends the scan soon (within one folder's listing of a few hundred entries): what
  // was read stays, folders not yet read are empty folders, and everything is totalled.
  std::stop_token Stop;
  // Called on a scan thread before each folder is listed, the start folder included. Tests
  // use it to catch a scan at a known point; it must not touch the tree.
  std::function<void()> BeforeFolder;
};

struct TScanResult {
  std::int64_t UnreadableFolders = 0;  // folders flagged CouldNotBeRead, the root included
  bool Stopped = false;                // a stop request cut the scan short
  // Not empty when the read failed: one line saying why.
  std::string Error;
  // With an Error, what the tree holds: what was read, totalled, as after a stop, when a
  // failure on a thread (out of memory, say) ended the scan early; else nothing, as the source
  // as a whole could not be read (an export file that is damaged, say) and the tree is empty.
  bool PartialTree = false;
  bool EndedEarly() const { return !Error.empty() && PartialTree; }
  bool NothingRead() const { return !Error.empty() && !PartialTree; }
};

// Scans the folder `path` (raw bytes, used exactly as given: nothing trimmed or appended) into
// the root of `tree`, which must be freshly constructed, then totals it and draws the colours
// from `random`. Never throws and never fails as a whole: a folder that cannot be read is an
// empty folder flagged CouldNotBeRead, and the scan goes on around it.
//  - "." and ".." are skipped, and so is an entry gone by the time it is examined; every other
//    entry becomes a node (flagged CouldNotBeRead when it cannot be examined itself). Colours
//    are drawn in listing order (each entry's colour, then its whole subtree, then the next
//    sibling).
//  - A real directory is descended unless it is a mount root (bind mounts included) or repeats
//    one of its ancestors; symbolic links are never followed. Undescended directories are
//    leaves of size 0. A directory that can be listed but not examined (read permission
//    without search) has its subfolders as empty flagged folders, the rest as 0-byte leaves.
//  - Sizes saturate at kMaxSize instead of wrapping.
//  - Open folders stay at 64 per thread (plus one per handed-over folder) at any depth, fewer
//    when the limit on open files leaves less (TFolderHandleShare), and the walk is iterative,
//    so any depth is safe. Running out of handles all the same costs time, never a folder.
TScanResult ScanFolder(TFolderTree& tree, std::string_view path, TRandom& random = ProgramRandom(),
                       const NameCollator& collator = UserCollator(),
                       const TScanOptions& options = {});

// ScanFolder without the colours, for a scan on other threads while the program's generator
// belongs to the window's: the tree waits for them (ColorsPending) until they are drawn on the
// generator's thread, by AssignScanColors or by the chart that shows the tree.
TScanResult ReadFolderTree(TFolderTree& tree, std::string_view path,
                           const NameCollator& collator = UserCollator(),
                           const TScanOptions& options = {});
void AssignScanColors(TFolderTree& tree, TRandom& random);

class TTreeBuilder;
// The scan's listings of the folder `path` written through `builder` into `root` (any folder
// node, of a merged chart say), without totals or colours; UnreadableFolders is left 0.
TScanResult ScanFolderInto(TTreeBuilder& builder, TTreeElement& root, std::string_view path,
                           const TScanOptions& options = {});

}  // namespace orrery
