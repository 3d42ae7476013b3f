/*
 * Turns entries that arrive nested into tree nodes, folder by folder, using stacks that grow and
 * shrink together: open folders, their entries, the entries' names and the records of closed
 * subfolders. Opening a folder saves the current height of each stack; closing it hands everything
 * above those marks to the writer, then cuts the stacks back. A closed subfolder leaves one record
 * with its nodes, which its parent picks up on closing in turn. Calls must therefore nest: the
 * root first, then each folder right after its own entry is added.
 */
#include "io/NestedListings.h"

#include <algorithm>

namespace orrery {

bool IsEntryName(std::string_view name) {
  // The explicit length 2 keeps the NUL among the characters searched for; a plain literal would
  // end at the slash.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// The next chunk, made (or made anew, when too small: nothing in it is held any more).
void TNestedListings::TNameStack::NextChunk(std::size_t atLeast) {
  const std::size_t next = chunks_.empty() ? 0 : chunk_ + 1;
  const std::size_t size = std::max(kChunk, atLeast);
  if (next == chunks_.size()) chunks_.emplace_back();
  if (chunks_[next].Size < size)
    chunks_[next] = {std::make_unique_for_overwrite<char[]>(size), size};
  chunk_ = next;
  used_ = 0;
}

TNestedListings::TNestedListings(TTreeBuilder& builder, const TScanOptions& options)
    : writer_(builder), options_(options) {}

void TNestedListings::OpenRoot(TTreeElement& root, std::string_view path) {
  root_ = &root;
  rootPath_ = path;
  names_.Pop(0, 0);
  folders_.push_back({0, 0, 0, 0, kRootSelf, false});
  Entered();
}

void TNestedListings::Open(bool unreadable) {
  // Self is the entry just added, so with 5 entries in the run, Self is 4 and the folder's own
  // begin at 5.
  folders_.push_back({entries_.size(), names_.Used(), names_.Chunk(), closed_.size(),
                      entries_.size() - 1, unreadable});
  Entered();
}

// The pointer goes into a vector, so the next Add may invalidate it.
TListingEntry* TNestedListings::Self() {
  const std::size_t self = folders_.back().Self;
  return self == kRootSelf ? nullptr : &entries_[self];
}

// The subfolders' nodes go to theirs by the place each entry had in the listing, which the
// builder tells: the records lie in listing order, as their entries do.
void TNestedListings::Close() {
  const TOpenFolder folder = folders_.back();
  folders_.pop_back();
  const std::span<const TListingEntry> entries(entries_.data() + folder.FirstChild,
                                               entries_.size() - folder.FirstChild);
  const std::span<TTreeElement> nodes = folder.Self == kRootSelf
                                            ? writer_.AddListing(*root_, entries)
                                            : writer_.AddDetachedListing(entries);
  const std::span<const TClosedFolder> subfolders(closed_.data() + folder.FirstClosed,
                                                  closed_.size() - folder.FirstClosed);
  if (!subfolders.empty()) {
    for (std::size_t slot = 0; slot < nodes.size(); ++slot) {
      TTreeElement& node = nodes[slot];
      if (!node.IsFolder()) continue;
      const std::size_t entry = folder.FirstChild + writer_.ListingIndex(slot);
      // Folders close in the order of their entries, so the records are sorted for this search:
      // FirstChild 10 and listing index 3 look for entry 13.
      const auto c =
          std::lower_bound(subfolders.begin(), subfolders.end(), entry,
                           [](const TClosedFolder& f, std::size_t e) { return f.Entry < e; });
      if (c == subfolders.end() || c->Entry != entry) continue;  // cut short by a stop
      TTreeBuilder::TWriter::Adopt(node, {c->Children, c->ChildCount});
      if (c->Unreadable) TTreeBuilder::TWriter::MarkUnreadable(node);
    }
  }
  // Trimming waits until here because the entries, their names and the records are read above.
  closed_.resize(folder.FirstClosed);
  entries_.resize(folder.FirstChild);
  names_.Pop(folder.NamesChunk, folder.Names);
  if (folder.Self == kRootSelf) {
    Report();
  } else {  // nodes.size() is checked against kMaxChildren
    closed_.push_back(
        {folder.Self, nodes.data(), static_cast<std::uint32_t>(nodes.size()), folder.Unreadable});
  }
}

bool TNestedListings::Check() {
  Report();
  return options_.Stop.stop_requested();
}

void TNestedListings::Stop() {
  while (!folders_.empty()) Close();
  Report();
}

void TNestedListings::Report() {
  // Reset even without a progress, or StopDue would check at every entry once past the threshold.
  sinceCheck_ = 0;
  if (options_.Progress == nullptr) return;
  options_.Progress->Add(newEntries_, newBytes_);
  newEntries_ = newBytes_ = 0;
}

// The folder now open, for the progress line.
void TNestedListings::Entered() {
  if (options_.BeforeFolder) options_.BeforeFolder();
  if (options_.Progress == nullptr || !options_.Progress->FolderWanted()) return;
  std::string path(rootPath_);
  // The root is skipped because its Self is kRootSelf, not an index.
  for (const TOpenFolder& f : std::span(folders_).subspan(1)) {
    path += '/';
    path += entries_[f.Self].Name;
  }
  options_.Progress->PublishFolder(std::move(path));
}

}  // namespace orrery
