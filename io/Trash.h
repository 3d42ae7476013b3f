// Moving one scanned element to the freedesktop trash, byte-exact and without following a
// symbolic link anywhere below the scanned root (POSIX only, no Qt).
//
// Why not a library's "move to trash": those look the path up by name, so a folder on the way
// that was swapped for a symbolic link after the scan sends them into another tree, and they
// write the record's Path with raw bytes, so a name holding a tab or newline restores under
// another name (or adds lines to the record). Here the path is walked with folder handles, one
// no-follow open per component from the root the scan opened; the entry is checked against what
// the scan saw; the record is percent-encoded; and the move is one renameat from the handle of
// the folder that holds it.
//
// Where it goes: the home trash ($XDG_DATA_HOME/Trash) when the entry is on the same file system
// as it, else the trash at the top of the entry's file system ($topdir/.Trash/$uid when .Trash
// is a real sticky folder, else $topdir/.Trash-$uid). With neither, nothing moves: a copy of a
// large folder across file systems would be neither quick nor atomic.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orrery {

struct TTrashRequest {
  // The scanned root as the scan opened it (symbolic links in it are followed, as the scan
  // did; a relative path is taken from the current folder). Raw bytes.
  std::string RootPath;
  // The entry's names from the root down, raw bytes (any but '/' and NUL). Empty: the root
  // itself, which is never moved.
  std::vector<std::string> Names;
  // What the scan saw: a folder or not, and for a non-folder its size in bytes (st_size of a
  // no-follow stat: a symbolic link's own size). A folder's size is not compared: what is
  // below it may have changed and it is still the folder the user chose.
  bool IsFolder = false;
  std::int64_t Size = 0;
  // $XDG_DATA_HOME as the caller resolved it (default ~/.local/share); the home trash is its
  // "Trash" folder. Must be absolute, else nothing moves (NoTrash); missing folders are made
  // (mode 0700) when the home trash is the one used.
  std::string DataHome;
  // Written as DeletionDate, in local time, to the second.
  std::chrono::system_clock::time_point DeletionTime = std::chrono::system_clock::now();
};

enum class TTrashStatus {
  Moved,
  Gone,          // the entry (or a folder on the way, or the root) is no longer there
  OtherType,     // a folder where the scan saw none, or the other way round; or a folder on
                 // the way that is no folder now
  Changed,       // a file whose size differs from the scanned one
  LinkOnTheWay,  // a folder on the way is now a symbolic link
  NoTrash,       // no trash can take an entry of that file system
  Failed,        // the system refused (permission, read-only file system, ...)
};

struct TTrashResult {
  TTrashStatus Status = TTrashStatus::Failed;
  // When moved: the trash folder (the one holding files/ and info/) as a path for reading,
  // and the name N the entry has in files/ (its record is info/N.trashinfo).
  std::string TrashFolder;
  std::string TrashName;
  // When not moved: why, as a phrase without a final stop ("it is no longer there"). Names in
  // it are raw bytes. Nothing was changed in that case, the trash included (but for a race
  // lost to another program that swaps the entry during the move itself: then Error says where
  // the stranger went).
  std::string Error;

  bool Moved() const { return Status == TTrashStatus::Moved; }
};

TTrashResult MoveToTrash(const TTrashRequest& request);

class TTreeElement;

// What emptying the trash frees once the request's entry is in it too, for the question before
// the move: what deleting `element` (the entry as the scan saw it) frees, and each linked inode
// below it whose links beyond it all lie in the trash already. That trash is each of the user's
// on the entry's file system: the home trash when it is there, $topdir/.Trash/$uid and
// $topdir/.Trash-$uid. Only the inodes with links beyond the entry are looked for; nothing is
// made or changed, and no symbolic link in a trash is followed.
struct TFreedOnceEmptied {
  std::int64_t Bytes = 0;
  // False when a trash could not be looked through whole (too large or too deep to do so in
  // a moment, or unreadable), or the entry not reached: Bytes is then what emptying frees at
  // least.
  bool Complete = true;
};
TFreedOnceEmptied FreedOnceEmptied(const TTreeElement& element, const TTrashRequest& request);

// The trash record's Path value: every byte outside RFC 2396's unreserved set (letters, digits,
// "-_.!~*'()") and '/' as %XX, upper-case hex. Exposed for tests and for anyone reading records.
std::string PercentEncodePath(std::string_view path);
// Its inverse; a '%' not followed by two hex digits stays as it is.
std::string PercentDecodePath(std::string_view encoded);

}  // namespace orrery
