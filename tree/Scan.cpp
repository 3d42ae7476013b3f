#include "tree/Scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tree/DateTime.h"

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace orrery {

int CompareElements(const TTreeElement& a, const TTreeElement& b, const NameCollator& collator) {
  if (a.IsFolder() != b.IsFolder()) return a.IsFolder() ? -1 : 1;
  return collator.Compare(a.Name(), b.Name());
}

namespace {

// Folders deeper than this below the oldest open one have their handle closed while the walk
// is below them, and reopened through ".." on the way back, so open handles stay bounded.
constexpr std::size_t kOpenFolderWindow = 64;
constexpr std::size_t kListingBuffer = 64 * 1024;

struct LinuxDirent64 {
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& o) noexcept {
    if (this != &o) {
      Close();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~FileDescriptor() { Close(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct FileId {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

FileId IdOf(const struct statx& st) {
  return {(std::uint64_t{st.stx_dev_major} << 32) | st.stx_dev_minor, st.stx_ino};
}

bool StatOpenFolder(int fd, FileId& id) {
  struct statx st {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_INO, &st) != 0) return false;
  id = IdOf(st);
  return true;
}

}  // namespace

class TScanner {
 public:
  TScanner(TFolderTree& tree, TRandom& random, const NameCollator& collator)
      : tree_(tree), random_(random), collator_(collator) {}

  void Run(std::string_view path) {
    TTreeElement& root = tree_.Root();
    root.name_ = tree_.StoreName(path);
    root.isFolder_ = 1;
    FileDescriptor fd;
    if (path.find('\0') == std::string_view::npos) {
      const std::string p(path);
      fd = FileDescriptor(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    Push(root, std::move(fd));
    while (!stack_.empty()) Step();
  }

 private:
  // One entry of the folder being listed, in listing order, until the nodes are made.
  struct Entry {
    std::uint32_t nameOffset;
    std::uint32_t nameLength;
    bool descend;
    std::int64_t size;
    double date;
    std::uint64_t ino;
  };
  // What is left to do for one entry of an open folder, in listing order.
  struct Pending {
    std::uint32_t slot;  // index among the sorted children
    bool descend;
  };
  struct Frame {
    TTreeElement* node;
    FileDescriptor fd;
    FileId id;
    std::vector<Pending> pending;
    std::size_t next = 0;
  };

  void Push(TTreeElement& node, FileDescriptor fd) {
    Frame frame{&node, std::move(fd), {}, {}, 0};
    if (frame.fd.valid() && !StatOpenFolder(frame.fd.get(), frame.id)) frame.fd.Close();
    if (frame.fd.valid()) List(frame);
    if (stack_.size() >= kOpenFolderWindow) stack_[stack_.size() - kOpenFolderWindow].fd.Close();
    ancestors_.insert(frame.id.ino);
    stack_.push_back(std::move(frame));
  }

  void Step() {
    Frame& frame = stack_.back();
    if (frame.next == frame.pending.size()) {
      Pop();
      return;
    }
    const Pending p = frame.pending[frame.next++];
    TTreeElement& child = frame.node->children_[p.slot];
    child.Color = RandomColor(random_);
    if (!p.descend) return;
    FileDescriptor fd;
    if (frame.fd.valid()) {
      fd = FileDescriptor(
          ::openat(frame.fd.get(), child.name_, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    Push(child, std::move(fd));
  }

  void Pop() {
    Frame done = std::move(stack_.back());
    stack_.pop_back();
    ancestors_.erase(done.id.ino);
    if (stack_.empty()) return;
    Frame& parent = stack_.back();
    parent.node->Size += done.node->Size;
    parent.node->Count += done.node->Count;
    if (!parent.fd.valid() && done.fd.valid() && parent.next < parent.pending.size()) {
      FileDescriptor up(::openat(done.fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      FileId id;
      if (up.valid() && StatOpenFolder(up.get(), id) && id == parent.id) parent.fd = std::move(up);
    }
  }

  // Reads the folder's whole listing, stats every entry, makes its children in sorted order
  // and queues them in listing order. The listing is read to its end before any child is
  // entered, so only the folder's handle stays open while the walk is below it.
  void List(Frame& frame) {
    entries_.clear();
    names_.clear();
    ReadListing(frame);

    TTreeElement& node = *frame.node;
    const std::size_t n = entries_.size();
    if (n == 0) return;
    order_.resize(n);
    std::iota(order_.begin(), order_.end(), 0u);
    if (n > 1) Sort();

    TTreeElement* children = tree_.AllocateRange(n);
    node.children_ = children;
    node.childCount_ = static_cast<std::uint32_t>(n) & 0x3FFFFFFFu;  // n <= kMaxChildren
    node.Count = static_cast<std::int64_t>(n);
    frame.pending.resize(n);
    for (std::uint32_t slot = 0; slot < n; ++slot) {
      const std::uint32_t i = order_[slot];
      const Entry& e = entries_[i];
      TTreeElement& child = children[slot];
      child.name_ = tree_.StoreName(NameOf(e));
      child.parent_ = &node;
      child.Date = e.date;
      if (e.descend) {
        child.isFolder_ = 1;
      } else {
        child.Size = e.size;
        node.Size += e.size;
      }
      frame.pending[i] = {slot, e.descend};
    }
  }

  void ReadListing(const Frame& frame) {
    buffer_.resize(kListingBuffer);
    for (;;) {
      const long got = ::syscall(SYS_getdents64, frame.fd.get(), buffer_.data(), buffer_.size());
      if (got <= 0) break;  // end, or a listing that fails part-way: keep what was read
      for (long at = 0; at < got;) {
        const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer_.data() + at);
        at += d->d_reclen;
        const std::string_view name(d->d_name);
        if (name == "." || name == "..") continue;
        Entry e{static_cast<std::uint32_t>(names_.size()),
                static_cast<std::uint32_t>(name.size()),
                false,
                0,
                0.0,
                0};
        names_.append(name);
        Stat(frame, d->d_name, e);
        entries_.push_back(e);
        if (entries_.size() == kMaxChildren) return;
      }
    }
  }

  void Stat(const Frame& frame, const char* name, Entry& e) {
    struct statx st {};
    if (::statx(frame.fd.get(), name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_INO, &st) != 0) {
      return;  // vanished since the listing: a leaf of size 0
    }
    e.date = clock_.DateTimeOf(static_cast<std::time_t>(st.stx_mtime.tv_sec));
    e.ino = st.stx_ino;
    if (!S_ISDIR(st.stx_mode)) {
      e.size = static_cast<std::int64_t>(st.stx_size);
      return;
    }
    const bool mountRoot = (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                           (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    const bool otherDevice = IdOf(st).dev != frame.id.dev;
    const bool cycle = ancestors_.contains(st.stx_ino);
    e.descend = !mountRoot && !otherDevice && !cycle;
  }

  std::string_view NameOf(const Entry& e) const {
    return std::string_view(names_).substr(e.nameOffset, e.nameLength);
  }

  // Sorts order_ by the sibling order: folders first, then names by the collator, through
  // keys made once per entry: for a folder of plain ASCII names (the usual case) the
  // collator's own per-character ranks, otherwise ICU's sort keys. Names the collator calls
  // equal keep a fixed order by their bytes.
  void Sort() {
    const bool ascii = collator_.HasAsciiOrder() &&
                       std::all_of(names_.begin(), names_.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    keys_.clear();
    keyOffsets_.assign(1, 0);
    for (const Entry& e : entries_) {
      if (ascii) {
        collator_.AppendAsciiKey(NameOf(e), keys_);
      } else {
        collator_.AppendSortKey(NameOf(e), keys_);
      }
      keyOffsets_.push_back(keys_.size());
    }
    const auto key = [&](std::uint32_t i) {
      return std::basic_string_view<std::uint8_t>(keys_.data() + keyOffsets_[i],
                                                  keyOffsets_[i + 1] - keyOffsets_[i]);
    };
    std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
      if (entries_[a].descend != entries_[b].descend) return entries_[a].descend;
      const int c = key(a).compare(key(b));
      if (c != 0) return c < 0;
      return NameOf(entries_[a]) < NameOf(entries_[b]);
    });
  }

  TFolderTree& tree_;
  TRandom& random_;
  const NameCollator& collator_;
  std::vector<Frame> stack_;
  TLocalClock clock_;
  std::unordered_set<std::uint64_t> ancestors_;  // inodes of the open chain (one device)
  // Scratch reused by every folder: the walk lists one folder at a time.
  std::vector<char> buffer_;
  std::vector<Entry> entries_;
  std::string names_;
  std::vector<std::uint32_t> order_;
  std::vector<std::uint8_t> keys_;
  std::vector<std::size_t> keyOffsets_;
};

void ScanFolder(TFolderTree& tree, std::string_view path, TRandom& random,
                const NameCollator& collator) {
  TScanner(tree, random, collator).Run(path);
}

}  // namespace orrery
