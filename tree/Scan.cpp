#include "tree/Scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tree/DateTime.h"
#include "tree/FileDescriptor.h"
#include "tree/FolderHandles.h"
#include "tree/TreeBuilder.h"

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace orrery {

int CompareElements(const TTreeElement& a, const TTreeElement& b, const NameCollator& collator) {
  if (a.IsFolder() != b.IsFolder()) return a.IsFolder() ? -1 : 1;
  return collator.Compare(a.Name(), b.Name());
}

std::string TScanProgress::CurrentFolder() {
  folderWanted_.store(true, std::memory_order_relaxed);
  const std::lock_guard lock(folderLock_);
  return folder_;
}

void TScanProgress::PublishFolder(std::string path) {
  folderWanted_.store(false, std::memory_order_relaxed);
  const std::lock_guard lock(folderLock_);
  folder_ = std::move(path);
}

namespace {

constexpr std::size_t kListingBuffer = 64 * 1024;
// Folders deeper than this below the scanned folder are not handed to other threads.
constexpr std::size_t kShareDepth = 1024;
// Entries examined between two looks at the stop request.
constexpr std::size_t kStopCheckEvery = 256;

struct TLinuxDirent64 {
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

struct TFileId {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  friend bool operator==(const TFileId&, const TFileId&) = default;
};

TFileId IdOf(const struct statx& st) {
  return {(std::uint64_t{st.stx_dev_major} << 32) | st.stx_dev_minor, st.stx_ino};
}

// Allocated bytes: the blocks statx counts are 512 bytes each, whatever the file system's.
std::int64_t AllocatedOf(const struct statx& st) {
  constexpr std::uint64_t kMaxBlocks = static_cast<std::uint64_t>(kMaxSize) / 512;
  return static_cast<std::int64_t>(std::min<std::uint64_t>(st.stx_blocks, kMaxBlocks) * 512);
}

bool StatOpenFolder(int fd, TFileId& id, std::int64_t* allocated = nullptr) {
  struct statx st {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_INO | STATX_BLOCKS, &st) != 0)
    return false;
  id = IdOf(st);
  if (allocated != nullptr) *allocated = AllocatedOf(st);
  return true;
}

int OpenFolderAt(int dirFd, const char* name) {
  return ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The path of a node below the scanned folder `root`, found at `rootPath`: like Path(), but it
// reads only names and parent links, which no other thread writes once the node exists (a live
// tree's reader writes the rest of the nodes it shows).
std::string ProgressPath(const TTreeElement& node, const TTreeElement& root,
                         std::string_view rootPath) {
  std::vector<std::string_view> names;
  for (const TTreeElement* e = &node; e != &root && e->Parent() != nullptr; e = e->Parent())
    names.push_back(e->Name());
  std::string path(rootPath);
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    path += '/';
    path += *it;
  }
  return path;
}

// A folder handed to a walk: its node (a Folder entry of an earlier listing, or the root), its
// open handle, the inodes of the folders above it on the same device, for cycles, and its own
// device and inode as its listing entry gave them (none for the root: read from the handle).
struct TWalkTask {
  TTreeElement* node = nullptr;
  TFileDescriptor fd;
  std::vector<std::uint64_t> ancestors;
  std::optional<TFileId> id;
};

// What the walks of one scan share: the folders handed over between threads, the stop
// request, the progress and the first failure.
class TScanShared {
 public:
  TScanShared(const TScanOptions& options, const TTreeElement& top, std::string_view path)
      : progress(options.Progress),
        beforeFolder(options.BeforeFolder),
        scanRoot(top),
        rootPath(path),
        stopForward_(options.Stop, [this] { stop_.request_stop(); }) {}

  TScanProgress* const progress;
  const std::function<void()>& beforeFolder;
  const TTreeElement& scanRoot;
  const std::string_view rootPath;

  std::stop_token StopToken() const { return stop_.get_token(); }
  bool StopRequested() const { return stop_.stop_requested(); }

  void Fail(std::string what) {
    {
      const std::lock_guard lock(lock_);
      if (failure_.empty()) failure_ = std::move(what);
    }
    stop_.request_stop();
  }
  std::string Failure() {
    const std::lock_guard lock(lock_);
    return failure_;
  }

  // True while some waiting thread has no folder promised to it yet: a walk then hands one
  // over. Never once the process ran short of handles: a folder waiting for its thread would
  // hold one that a walk needs to go on.
  bool Hungry() const {
    return unpromised_.load(std::memory_order_relaxed) > 0 &&
           !shortOfHandles_.load(std::memory_order_relaxed);
  }
  void ShortOfHandles() { shortOfHandles_.store(true, std::memory_order_relaxed); }
  THandlePatience& Patience() { return patience_; }

  // Promises a folder to a waiting thread before the walk opens it; false when every waiting
  // thread has one coming. Without the promise, every walk that saw a thread waiting opened a
  // folder and queued for the lock, and all but one closed it again.
  bool Promise() {
    int left = unpromised_.load(std::memory_order_relaxed);
    while (left > 0)
      if (unpromised_.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
    return false;
  }
  // A promised folder that could not be opened after all.
  void Unpromise() { unpromised_.fetch_add(1, std::memory_order_relaxed); }
  // Hands the folder promised by Promise to a waiting thread.
  void Offer(TWalkTask& task) {
    {
      const std::lock_guard lock(lock_);
      queue_.push_back(std::move(task));
    }
    wake_.notify_one();
  }

  // The next folder to walk; nothing when the scan is over (all walked, or stopped).
  std::optional<TWalkTask> Take() {
    std::unique_lock lock(lock_);
    unpromised_.fetch_add(1, std::memory_order_relaxed);
    const std::stop_token stop = stop_.get_token();
    wake_.wait(lock, stop, [this] { return !queue_.empty() || busy_ == 0; });
    if (queue_.empty() || stop.stop_requested()) {
      // Over (no walk left to keep a promise) or stopped (a folder still offered stays empty).
      unpromised_.fetch_sub(1, std::memory_order_relaxed);
      return std::nullopt;
    }
    TWalkTask task = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    return task;
  }
  void Finished() {
    bool over;
    {
      const std::lock_guard lock(lock_);
      --busy_;
      over = busy_ == 0 && queue_.empty();
    }
    if (over) wake_.notify_all();
  }
  void Start(TWalkTask root) {
    const std::lock_guard lock(lock_);
    unpromised_.fetch_sub(1, std::memory_order_relaxed);  // the start folder is promised too
    queue_.push_back(std::move(root));
  }

 private:
  std::stop_source stop_;
  std::mutex lock_;
  std::condition_variable_any wake_;
  std::deque<TWalkTask> queue_;
  int busy_ = 0;
  // Waiting threads less the folders offered or promised to them.
  std::atomic<int> unpromised_{0};
  std::atomic<bool> shortOfHandles_{false};
  THandlePatience patience_;
  std::string failure_;
  std::stop_callback<std::function<void()>> stopForward_;
};

// One thread's depth-first walk below a handed-over folder: lists each folder completely
// (one statx per entry), hands it to the builder, then descends into its subfolders in
// listing order. Only the handles of the last `window` folders on the way down stay open (fewer
// once the process ran out of handles); an older one is reopened through ".." from its child
// when the walk comes back to it.
class TFolderWalk {
 public:
  TFolderWalk(TScanShared& shared, TTreeBuilder& builder, std::size_t window)
      : shared_(shared), writer_(builder), window_(window) {}

  void Run(TWalkTask task) {
    inherited_ = std::move(task.ancestors);
    ancestors_.clear();
    ancestors_.insert(inherited_.begin(), inherited_.end());
    Push(*task.node, std::move(task.fd), task.id);
    while (!stack_.empty()) {
      if (shared_.StopRequested()) {
        stack_.clear();  // folders not yet read stay empty folders
        break;
      }
      Step();
    }
  }

 private:
  // A subfolder to descend into: its child slot and its inode (on the folder's device).
  struct TSubfolder {
    std::uint32_t slot;
    std::uint64_t ino;
  };
  struct TFrame {
    TTreeElement* node;
    // The node's children as its listing made them: a live tree's folder holds them only
    // once its reader took them.
    std::span<TTreeElement> children;
    TFileDescriptor fd;
    TFileId id;
    std::vector<TSubfolder> descend;  // in listing order
    std::size_t next = 0;
  };
  struct TRaw {
    std::uint32_t nameOffset;
    std::uint32_t nameLength;
    std::int64_t size;
    double date;
    TEntryKind kind;
    std::uint64_t ino;  // folders to descend into, and linked files
    std::int64_t disk;
    std::uint64_t dev;    // linked files
    std::uint32_t nlink;  // more than 1: a linked file
    bool unexamined;
  };

  void Step() {
    TFrame& frame = stack_.back();
    if (frame.next == frame.descend.size()) {
      Pop();
      return;
    }
    if (shared_.Hungry()) Share();
    TFrame& top = stack_.back();  // Share may drop entries, never frames
    if (top.next == top.descend.size()) return;
    const TSubfolder sub = top.descend[top.next++];
    TTreeElement& child = top.children[sub.slot];
    // Close the oldest handle first, so that even with the new one open the walk holds at
    // most its window.
    if (stack_.size() >= window_) stack_[stack_.size() - window_].fd.Close();
    TFileDescriptor fd;
    if (top.fd) {
      const int at = top.fd.get();
      fd = Open([&] { return OpenFolderAt(at, child.Name().data()); }, stack_.size() - 1);
    }
    Push(child, std::move(fd), TFileId{top.id.dev, sub.ino});
  }

  // `id`: the folder's device and inode as its listing entry gave them, which saves a statx a
  // folder. The handle opened by name may in a race be another folder; a cycle through it is
  // then still cut, one level further down, where its entries meet the inodes above.
  void Push(TTreeElement& node, TFileDescriptor fd, std::optional<TFileId> id) {
    TFrame frame{&node, {}, std::move(fd), id.value_or(TFileId{}), {}, 0};
    // The start folder's own blocks: every other folder's came with its listing entry.
    std::int64_t allocated = 0;
    if (frame.fd && !id) {
      if (StatOpenFolder(frame.fd.get(), frame.id, &allocated)) {
        writer_.OwnDisk(node, allocated);
      } else {
        frame.fd.Close();
      }
    }
    if (frame.fd) {
      List(frame);
    } else {
      writer_.Unreadable(node);
    }
    ancestors_.insert(frame.id.ino);
    stack_.push_back(std::move(frame));
  }

  void Pop() {
    TFrame done = std::move(stack_.back());
    stack_.pop_back();
    ancestors_.erase(ancestors_.find(done.id.ino));
    if (stack_.empty() || stack_.back().fd) return;
    // The parent's handle was closed on the way down: reopen it while the child's is open.
    TFrame& parent = stack_.back();
    if (done.fd) {
      const int at = done.fd.get();
      TFileDescriptor up = Open(
          [at] { return ::openat(at, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }, stack_.size());
      TFileId id;
      if (up && StatOpenFolder(up.get(), id) && id == parent.id) {
        parent.fd = std::move(up);
        return;
      }
    }
    done.fd.Close();
    ReopenDown(stack_.size() - 1);
  }

  // The slow way back, when ".." no longer leads to the folder (it was moved, or its child
  // could not be opened): down by name from the nearest open folder above, or from the
  // walk's first folder's path, checking every step. On failure the folder's remaining
  // subfolders are read as unreadable.
  void ReopenDown(std::size_t target) {
    std::size_t from = target;
    while (from > 0 && !stack_[from].fd) --from;
    TFileDescriptor fd;
    if (stack_[from].fd) {
      const int kept = stack_[from].fd.get();
      fd = Open([kept] { return ::dup(kept); }, from);
    } else {
      const std::string path = ProgressPath(*stack_[0].node, shared_.scanRoot, shared_.rootPath);
      fd = Open([&path] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }, 0);
      TFileId id;
      if (!fd || !StatOpenFolder(fd.get(), id) || id != stack_[0].id) return;
    }
    // On the way down the walk holds a handle of its own, so every frame's may go.
    for (std::size_t i = from + 1; i <= target && fd; ++i) {
      const int at = fd.get();
      fd = Open([&] { return OpenFolderAt(at, stack_[i].node->Name().data()); }, target + 1);
      TFileId id;
      if (!fd || !StatOpenFolder(fd.get(), id) || id != stack_[i].id) return;
    }
    stack_[target].fd = std::move(fd);
  }

  // `open()` of a folder handle; while the process has none left, the walk closes its oldest
  // ones below frame `keep` (their folders are reopened from a kept one on the way back up).
  template <class TOpen>
  TFileDescriptor Open(TOpen open, std::size_t keep) {
    return OpenWithHandles(
        open, [this, keep] { return DropOldest(keep); }, shared_.Patience());
  }

  // Closes the oldest handle below frame `keep`; false when there is none. From then on the
  // walk keeps no more open than it had, and hands no more folders over.
  bool DropOldest(std::size_t keep) {
    shared_.ShortOfHandles();
    std::size_t held = 0;
    std::size_t oldest = stack_.size();
    for (std::size_t i = 0; i < stack_.size(); ++i) {
      if (!stack_[i].fd) continue;
      ++held;
      if (oldest == stack_.size() && i < keep) oldest = i;
    }
    window_ = std::clamp(held, TFolderHandleShare::kMinWindow, window_);
    if (oldest == stack_.size()) return false;
    stack_[oldest].fd.Close();
    return true;
  }

  // Gives waiting threads folders from the shallowest level that has some left: those are
  // the biggest pieces of work.
  void Share() {
    // Only the folders in the open window have handles to open their subfolders through.
    // Deeper than kShareDepth, a walk keeps its folders: a hand-over copies the inodes of
    // every folder above for the cycle check, which would cost depth squared in long chains.
    const std::size_t first = stack_.size() > window_ ? stack_.size() - window_ : 0;
    const std::size_t end = std::min(
        stack_.size(), kShareDepth > inherited_.size() ? kShareDepth - inherited_.size() : 0);
    for (std::size_t level = first; level < end; ++level) {
      TFrame& f = stack_[level];
      while (f.fd && f.descend.size() - f.next > (level + 1 == stack_.size() ? 1 : 0)) {
        if (!shared_.Promise()) return;
        const TSubfolder sub = f.descend.back();
        TTreeElement& child = f.children[sub.slot];
        TWalkTask task{&child,
                       TFileDescriptor(OpenFolderAt(f.fd.get(), child.Name().data())),
                       {},
                       TFileId{f.id.dev, sub.ino}};
        // Its own walk would say why, or this one finds a handle for it later: leave it here.
        if (!task.fd) {
          shared_.Unpromise();
          break;
        }
        task.ancestors = inherited_;
        for (std::size_t i = 0; i <= level; ++i) task.ancestors.push_back(stack_[i].id.ino);
        shared_.Offer(task);
        f.descend.pop_back();
      }
    }
  }

  // Reads the folder's whole listing and stats every entry, then hands it to the builder and
  // notes the subfolders to descend into. The listing is read to its end before any child is
  // entered, so only the folder's handle stays open while the walk is below it.
  void List(TFrame& frame) {
    TTreeElement& node = *frame.node;
    if (shared_.beforeFolder) shared_.beforeFolder();
    if (shared_.progress != nullptr && shared_.progress->FolderWanted())
      shared_.progress->PublishFolder(ProgressPath(node, shared_.scanRoot, shared_.rootPath));
    raw_.clear();
    names_.clear();
    if (!ReadListing(frame)) writer_.Unreadable(node);
    entries_.resize(raw_.size());
    std::int64_t bytes = 0;
    for (std::size_t i = 0; i < raw_.size(); ++i) {
      const TRaw& r = raw_[i];
      entries_[i] = {std::string_view(names_).substr(r.nameOffset, r.nameLength),
                     r.size,
                     r.date,
                     r.kind,
                     r.disk,
                     std::nullopt,
                     r.unexamined};
      if (r.nlink > 1) entries_[i].Link = TFileLink{r.dev, r.ino, r.nlink};
      bytes = SaturatingAdd(bytes, r.size);
    }
    const std::span<TTreeElement> children = writer_.AddListing(node, entries_);
    frame.children = children;
    if (shared_.progress != nullptr)
      shared_.progress->Add(static_cast<std::int64_t>(children.size()), bytes);
    constexpr std::uint32_t kNotAFolder = UINT32_MAX;
    frame.descend.assign(children.size(), {kNotAFolder, 0});
    std::size_t folders = 0;
    for (std::uint32_t slot = 0; slot < children.size(); ++slot) {
      const std::uint32_t i = writer_.ListingIndex(slot);
      if (entries_[i].Kind == TEntryKind::Folder) frame.descend[i] = {slot, raw_[i].ino};
    }
    // Keep the listing order of the subfolders only.
    for (const TSubfolder& s : frame.descend)
      if (s.slot != kNotAFolder) frame.descend[folders++] = s;
    frame.descend.resize(folders);
  }

  // False when the listing failed part-way or the folder let no entry be examined.
  bool ReadListing(const TFrame& frame) {
    buffer_.resize(kListingBuffer);
    bool complete = true;
    for (;;) {
      const long got = ::syscall(SYS_getdents64, frame.fd.get(), buffer_.data(), buffer_.size());
      if (got < 0) complete = false;
      if (got <= 0) return complete;  // end, or a listing that fails part-way: keep what was read
      for (long at = 0; at < got;) {
        const auto* d = reinterpret_cast<const TLinuxDirent64*>(buffer_.data() + at);
        at += d->d_reclen;
        const std::string_view name(d->d_name);
        if (name == "." || name == "..") continue;
        TRaw r{static_cast<std::uint32_t>(names_.size()),
               static_cast<std::uint32_t>(name.size()),
               0,
               0.0,
               TEntryKind::Leaf,
               0,
               0,
               0,
               0,
               false};
        const TExamined examined = Stat(frame, d->d_name, d->d_type, r);
        // Gone since the listing: left out, as du leaves it, rather than a leaf of no size
        // and no date.
        if (examined == TExamined::Gone) continue;
        if (examined == TExamined::FolderFailed) complete = false;
        names_.append(name);
        raw_.push_back(r);
        if (raw_.size() == kMaxChildren) return false;
        if (raw_.size() % kStopCheckEvery == 0 && shared_.StopRequested()) return complete;
      }
    }
  }

  enum class TExamined : std::uint8_t {
    Done,
    Gone,          // vanished since the listing
    EntryFailed,   // could not be examined for a reason of its own (an I/O error)
    FolderFailed,  // could not be examined because the folder may not be searched
  };

  TExamined Stat(const TFrame& frame, const char* name, unsigned char type, TRaw& r) {
    struct statx st {};
    if (::statx(frame.fd.get(), name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_INO | STATX_BLOCKS | STATX_NLINK,
                &st) != 0) {
      const int error = errno;
      if (error == ENOENT) return TExamined::Gone;
      // The listing's own type still tells a folder from a file.
      if (type == DT_DIR) {
        r.kind = TEntryKind::ClosedFolder;
      } else if (error != EACCES) {
        r.unexamined = true;
      }
      return error == EACCES ? TExamined::FolderFailed : TExamined::EntryFailed;
    }
    r.date = clock_.DateTimeOf(static_cast<std::time_t>(st.stx_mtime.tv_sec));
    if (!S_ISDIR(st.stx_mode)) {
      r.size = static_cast<std::int64_t>(std::min<std::uint64_t>(st.stx_size, kMaxSize));
      r.disk = AllocatedOf(st);
      if (st.stx_nlink > 1) {
        r.nlink = st.stx_nlink;
        r.ino = st.stx_ino;
        r.dev = IdOf(st).dev;
      }
      return TExamined::Done;
    }
    const bool mountRoot = (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                           (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    const bool otherDevice = IdOf(st).dev != frame.id.dev;
    const bool cycle = ancestors_.contains(st.stx_ino);
    // A folder not descended counts no blocks, as du -x leaves out what it does not enter.
    if (!mountRoot && !otherDevice && !cycle) {
      r.kind = TEntryKind::Folder;
      r.disk = AllocatedOf(st);
    }
    r.ino = st.stx_ino;
    return TExamined::Done;
  }

  TScanShared& shared_;
  TTreeBuilder::TWriter writer_;
  std::size_t window_;
  std::vector<TFrame> stack_;
  TLocalClock clock_;
  std::vector<std::uint64_t> inherited_;
  std::unordered_multiset<std::uint64_t> ancestors_;  // inodes of the walk's chain (one device)
  // Scratch reused by every folder: a walk lists one folder at a time.
  std::vector<char> buffer_;
  std::vector<TRaw> raw_;
  std::string names_;
  std::vector<TListingEntry> entries_;
};

unsigned ThreadCount(unsigned asked) {
  if (asked > 0) return std::min(asked, 256u);
  // One per core of the machine, even where the process may run on fewer (UsableCores): a
  // scan waits in the kernel more than it computes, and on two of fifteen cores a 10,000,000
  // entry tree took 16 s on fifteen threads and 72 s on two.
  return std::max(1u, std::thread::hardware_concurrency());
}

std::string Describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace

TScanResult ReadFolderTree(TFolderTree& tree, std::string_view path, const NameCollator& collator,
                           const TScanOptions& options) {
  TTreeBuilder builder(tree, collator);
  TScanResult result;
  try {
    result = ScanFolderInto(builder, builder.SetRoot(path), path, options);
  } catch (...) {
    result.Error = Describe(std::current_exception());
    result.PartialTree = true;
  }
  result.UnreadableFolders = builder.CloseFolders().UnreadableFolders;
  return result;
}

TScanResult ScanFolderInto(TTreeBuilder& builder, TTreeElement& root, std::string_view path,
                           const TScanOptions& options) {
  TScanResult result;
  try {
    const TFolderHandleShare handles(ThreadCount(options.Threads));
    TScanShared shared(options, root, path);
    TWalkTask first{&root, {}, {}, std::nullopt};
    if (path.find('\0') == std::string_view::npos) {
      const std::string p(path);
      first.fd =
          OpenWithHandles([&p] { return ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); },
                          [] { return false; }, shared.Patience());
    }
    shared.Start(std::move(first));
    const auto work = [&shared, &builder, &handles] {
      try {
        TFolderWalk walk(shared, builder, handles.Window());
        while (std::optional<TWalkTask> task = shared.Take()) {
          walk.Run(std::move(*task));
          shared.Finished();
        }
      } catch (...) {
        shared.Fail(Describe(std::current_exception()));
      }
    };
    {
      std::vector<std::jthread> helpers;
      const unsigned threads = handles.Threads();
      try {
        for (unsigned i = 1; i < threads; ++i) helpers.emplace_back(work);
      } catch (...) {
        // Fewer threads than asked still give the same tree.
      }
      work();
    }  // every helper has ended here
    result.Stopped = shared.StopRequested();
    result.Error = shared.Failure();
    result.PartialTree = !result.Error.empty();
    if (result.EndedEarly()) result.Stopped = false;
  } catch (...) {
    result.Error = Describe(std::current_exception());
    result.PartialTree = true;
  }
  return result;
}

void AssignScanColors(TFolderTree& tree, TRandom& random) {
  TTreeBuilder(tree, UserCollator()).AssignColors(random);
}

TScanResult ScanFolder(TFolderTree& tree, std::string_view path, TRandom& random,
                       const NameCollator& collator, const TScanOptions& options) {
  TScanResult result = ReadFolderTree(tree, path, collator, options);
  TTreeBuilder(tree, collator).AssignColors(random);
  return result;
}

}  // namespace orrery
