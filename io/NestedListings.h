// The one assembler of a tree from listings that arrive nested, as an export or a dump writes
// them: a folder's entry, then its own entries (its subfolders' within), then the next entry.
// Each format only parses and hands its entries over here; this builds the tree through the
// project's one TTreeBuilder, tells the progress and hears a stop as a scan does.
//
// Rule: bottom-up. An entry's node is made when its folder closes, with all its siblings,
// sorted; a subfolder's nodes, made when it closed, wait aside (one record per subfolder) until
// the folder that holds it closes and they are handed to its new node, so folders may nest to
// any depth and nothing recurses. Where its entry stood among its siblings is told by the
// builder, so a folder keeps its own entries whatever order the file lists them in. Progress:
// every entry added (and its size) is told each few thousand entries and as each folder begins
// (BeforeFolder, and the folder's path where the progress wants it); a stop is heard there too
// (StopDue), and Stop then closes every open folder with what was read of it, so the tree is
// whole. Memory: the entries and names of the open folders only, as the listings the builder
// takes; a folder's go when it closes. Lifetime: the builder, the options and the root node
// must outlive the assembler; the nodes it made belong to the builder's tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tree/Scan.h"
#include "tree/Sizes.h"
#include "tree/TreeBuilder.h"

namespace orrery {

// One component of a path, as a listing can deliver it.
bool IsEntryName(std::string_view name);

class TNestedListings {
 public:
  TNestedListings(TTreeBuilder& builder, const TScanOptions& options);
  TNestedListings(const TNestedListings&) = delete;
  TNestedListings& operator=(const TNestedListings&) = delete;

  // Begins with the root folder: `root` is to hold its listing; `path` names it in the progress.
  void OpenRoot(TTreeElement& root, std::string_view path);
  // The folders open: 0 before the root opens and after it closed.
  std::size_t Depth() const { return folders_.size(); }
  // True when the innermost open folder holds as many entries as a folder can.
  bool Full() const { return entries_.size() - folders_.back().FirstChild >= kMaxChildren; }

  // Adds `entry` to the innermost open folder, its name copied; told to the progress unless
  // `untold` (an entry the file does not list, but stands for).
  void Add(const TListingEntry& entry, bool untold = false) {
    entries_.push_back(entry);
    entries_.back().Name = names_.Push(entry.Name);
    if (untold) return;
    ++newEntries_;
    newBytes_ = SaturatingAdd(newBytes_, entry.Size);
    ++sinceCheck_;
  }
  // The entry added last, a folder, is open now: what follows is its own until it closes.
  // `unreadable`: its node is flagged could-not-be-read.
  void Open(bool unreadable = false);
  // Where the innermost open folder's entries begin in the run of every open folder's entries
  // (in the order added, so a format may keep figures of its own beside them), and that run's
  // length.
  std::size_t FolderBegin() const { return folders_.back().FirstChild; }
  std::size_t EntryCount() const { return entries_.size(); }
  // The entry of the innermost open folder, as its parent lists it; null for the root.
  TListingEntry* Self();
  // Makes the innermost open folder's nodes, now that all its entries are known.
  void Close();

  // True when a stop was asked for, checked (and the progress told) at a folder (`atFolder`) and
  // every few thousand entries.
  bool StopDue(bool atFolder) { return (atFolder || sinceCheck_ >= kStopCheckEvery) && Check(); }
  // After a stop: closes every open folder, innermost first, with what was read of it (an entry
  // cut off by the stop is simply not there).
  void Stop();
  // Tells the progress what was added since it was last told.
  void Report();

 private:
  // The names of the entries of open folders. A name keeps its address until it is popped,
  // so listings can point at it; a folder's names go at once when it closes.
  class TNameStack {
   public:
    std::size_t Chunk() const { return chunk_; }
    std::size_t Used() const { return used_; }
    void Pop(std::size_t chunk, std::size_t used) {
      chunk_ = chunk;
      used_ = used;
    }
    std::string_view Push(std::string_view name) {
      if (chunks_.empty() || used_ + name.size() > chunks_[chunk_].Size) NextChunk(name.size());
      char* at = chunks_[chunk_].Bytes.get() + used_;
      if (!name.empty()) std::memcpy(at, name.data(), name.size());
      used_ += name.size();
      return {at, name.size()};
    }

   private:
    void NextChunk(std::size_t atLeast);
    static constexpr std::size_t kChunk = 64 * 1024;
    struct TChunk {
      std::unique_ptr<char[]> Bytes;
      std::size_t Size = 0;
    };
    std::vector<TChunk> chunks_;
    std::size_t chunk_ = 0;
    std::size_t used_ = 0;
  };
  struct TOpenFolder {
    std::size_t FirstChild;  // in entries_
    std::size_t Names;       // its entries' names start here (a TNameStack mark)
    std::size_t NamesChunk;
    std::size_t FirstClosed;  // in closed_
    std::size_t Self;         // its own entry in entries_; kRootSelf for the root
    bool Unreadable;
  };
  // A subfolder closed, waiting for its folder: its own entry and its nodes.
  struct TClosedFolder {
    std::size_t Entry;  // in entries_
    TTreeElement* Children;
    std::uint32_t ChildCount;  // at most kMaxChildren
    bool Unreadable;
  };
  static constexpr std::size_t kRootSelf = SIZE_MAX;
  static constexpr std::size_t kStopCheckEvery = 4096;
  // Tells the progress; true when a stop was asked for.
  bool Check();
  void Entered();

  TTreeBuilder::TWriter writer_;
  const TScanOptions& options_;
  TTreeElement* root_ = nullptr;
  std::string rootPath_;
  std::vector<TOpenFolder> folders_;
  std::vector<TListingEntry> entries_;  // of the open folders, each folder's in a row
  TNameStack names_;
  std::vector<TClosedFolder> closed_;
  std::size_t sinceCheck_ = 0;
  std::int64_t newEntries_ = 0;  // not yet told to the progress
  std::int64_t newBytes_ = 0;
};

}  // namespace orrery
