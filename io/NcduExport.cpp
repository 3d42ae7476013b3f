#include "io/NcduExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <utility>

#include "tree/DateTime.h"

#ifndef ORRERY_VERSION
#define ORRERY_VERSION "0"
#endif

namespace orrery {

namespace {

constexpr std::uint32_t kTaken = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kFlushBytes = 64 * 1024;

// One folder of DrawOrder's walk: its children by colour, each index kTaken once drawn.
struct TDrawFrame {
  const TTreeElement* Folder = nullptr;
  std::vector<std::pair<TColor32, std::uint32_t>> ByColour;
  std::size_t Left = 0;

  void Open(const TTreeElement& f) {
    Folder = &f;
    ByColour.clear();
    const auto children = f.Children();
    for (std::uint32_t i = 0; i < children.size(); ++i) ByColour.emplace_back(children[i].Color, i);
    std::sort(ByColour.begin(), ByColour.end());
    Left = children.size();
  }
  // Positions in ByColour of the children not yet drawn that have colour `c`.
  void Undrawn(TColor32 c, std::vector<std::size_t>& out) const {
    out.clear();
    auto it = std::lower_bound(ByColour.begin(), ByColour.end(), std::make_pair(c, 0u));
    for (; it != ByColour.end() && it->first == c; ++it)
      if (it->second != kTaken) out.push_back(static_cast<std::size_t>(it - ByColour.begin()));
  }
};

bool AnyChildHasColour(const TTreeElement& folder, TColor32 c) {
  return std::any_of(folder.Children().begin(), folder.Children().end(),
                     [&](const TTreeElement& e) { return e.Color == c; });
}

class TExportWriter {
 public:
  explicit TExportWriter(std::FILE* out) : out_(out) {}
  bool Finish() {
    Flush();
    return ok_ && std::fflush(out_) == 0;
  }

  void Put(std::string_view s) {
    buffer_.append(s);
    if (buffer_.size() >= kFlushBytes) Flush();
  }
  template <typename Integer>
  void Number(Integer v) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    buffer_.append(digits, end);
  }
  // A JSON string of the raw bytes: quotes, backslashes and control bytes escaped, every other
  // byte as it is (ncdu writes names that are not UTF-8 so, and reads them back the same).
  void String(std::string_view s) {
    buffer_ += '"';
    for (const char ch : s) {
      const auto c = static_cast<unsigned char>(ch);
      if (c == '"' || c == '\\') {
        buffer_ += '\\';
        buffer_ += ch;
      } else if (c == '\n') {
        buffer_ += "\\n";
      } else if (c == '\t') {
        buffer_ += "\\t";
      } else if (c < 0x20 || c == 0x7F) {
        static constexpr char kHex[] = "0123456789abcdef";
        const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        buffer_.append(escaped, sizeof escaped);
      } else {
        buffer_ += ch;
      }
    }
    buffer_ += '"';
  }
  // `dev`: the device the entries inherit (the root's, written on the root).
  void Info(const TTreeElement& e, std::string_view name, std::uint64_t dev,
            std::optional<std::uint64_t> rootDev = std::nullopt) {
    Put("{\"name\":");
    String(name);
    if (!e.IsFolder() && e.Size != 0) {
      Put(",\"asize\":");
      Number(e.Size);
    }
    if (e.IsFolder() && e.CouldNotBeRead()) Put(",\"read_error\":true");
    if (e.Date != 0) {
      // ncdu reads mtime as an unsigned number and writes times before 1970 as their 64-bit
      // two's complement; so do we.
      Put(",\"mtime\":");
      Number(static_cast<std::uint64_t>(DateTimeToFileTime(e.Date)));
    }
    // Disk usage after the fields of earlier exports, which keep their place.
    if (const std::int64_t allocated = e.Allocated(); allocated != 0) {
      Put(",\"dsize\":");
      Number(allocated);
    }
    if (rootDev) {
      Put(",\"dev\":");
      Number(*rootDev);
    }
    if (const std::optional<TFileLink> link = e.Link()) {
      if (link->Device != dev) {
        Put(",\"dev\":");
        Number(link->Device);
      }
      Put(",\"ino\":");
      Number(link->Inode);
      if (link->Links > 1) {
        Put(",\"nlink\":");
        Number(link->Links);
      } else {
        Put(",\"hlnkc\":true");
      }
    }
    Put("}");
  }

 private:
  void Flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size())
      ok_ = false;
    buffer_.clear();
  }

  std::FILE* out_;
  std::string buffer_;
  bool ok_ = true;
};

std::vector<const TTreeElement*> ChartOrder(const TTreeElement& root) {
  std::vector<const TTreeElement*> order;
  std::vector<const TTreeElement*> stack;
  const auto pushChildren = [&](const TTreeElement& e) {
    const auto children = e.Children();
    for (auto c = children.rbegin(); c != children.rend(); ++c) stack.push_back(&*c);
  };
  pushChildren(root);
  while (!stack.empty()) {
    const TTreeElement* e = stack.back();
    stack.pop_back();
    order.push_back(e);
    pushChildren(*e);
  }
  return order;
}

class TFileCloser {
 public:
  explicit TFileCloser(std::FILE* f) : f_(f) {}
  TFileCloser(const TFileCloser&) = delete;
  TFileCloser& operator=(const TFileCloser&) = delete;
  ~TFileCloser() {
    if (f_) std::fclose(f_);
  }
  std::FILE* get() const { return f_; }
  // Closes now; false when the last writes failed.
  bool Close() { return std::fclose(std::exchange(f_, nullptr)) == 0; }

 private:
  std::FILE* f_;
};

std::string Failure(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

const char* KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "something other";
}

// The mode a new file gets: 0666 less the umask, read without changing it (umask(2) would,
// for every thread at once).
mode_t NewFileMode() {
  mode_t mask = 022;
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      unsigned value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value);
        break;
      }
    }
    std::fclose(status);
  }
  return 0666 & ~mask;
}

// The export's file while it is written: made in the target's folder, new (O_EXCL, never
// through a link) and readable by its owner alone until it is complete and has the final mode.
// Removed unless kept. Its name is short whatever the target's: a suffix on a name near the
// longest a folder takes (255 bytes) would make one too long.
class TTemporaryFile {
 public:
  explicit TTemporaryFile(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    name_ = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) +
            ".orrery-" + std::to_string(::getpid()) + "-XXXXXX";
    fd_ = ::mkostemp(name_.data(), O_CLOEXEC);
    created_ = fd_ >= 0;
  }
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;
  ~TTemporaryFile() {
    const int error = errno;  // a failure's reason outlives the clean-up
    if (fd_ >= 0) ::close(fd_);
    if (!kept_ && created_) ::unlink(name_.c_str());
    errno = error;
  }
  bool Created() const { return created_; }
  const std::string& Name() const { return name_; }
  int Fd() const { return fd_; }
  // A stream that owns the descriptor from now on; null (descriptor kept) when none can be made.
  std::FILE* Stream() {
    std::FILE* f = ::fdopen(fd_, "w");
    if (f != nullptr) fd_ = -1;
    return f;
  }
  void Keep() { kept_ = true; }

 private:
  std::string name_;
  int fd_ = -1;
  bool created_ = false;
  bool kept_ = false;
};

}  // namespace

std::vector<const TTreeElement*> DrawOrder(const TTreeElement& root, TRandom random) {
  std::vector<const TTreeElement*> order;
  order.reserve(static_cast<std::size_t>(std::max<std::int64_t>(root.Count(), 0)));
  // Frames past `depth` keep their buffers for the next folder at that depth.
  std::vector<TDrawFrame> frames(1);
  std::size_t depth = 0;
  if (root.ChildCount() > 0) {
    frames[0].Open(root);
    depth = 1;
  }
  std::vector<std::size_t> candidates;
  std::vector<std::size_t> nextInFolder;
  while (depth > 0) {
    TDrawFrame& frame = frames[depth - 1];
    if (frame.Left == 0) {
      --depth;
      continue;
    }
    const TColor32 colour = RandomColor(random);
    frame.Undrawn(colour, candidates);
    if (candidates.empty()) return {};
    std::size_t pick = candidates[0];
    // Siblings of the same colour: any of them will do unless one has entries of its own,
    // which take the next draws. The next draw then tells which one was listed here.
    const auto childOf = [&](std::size_t at) -> const TTreeElement& {
      return frame.Folder->Children()[frame.ByColour[at].second];
    };
    if (candidates.size() > 1 &&
        std::any_of(candidates.begin(), candidates.end(),
                    [&](std::size_t at) { return childOf(at).ChildCount() > 0; })) {
      TRandom ahead = random;
      const TColor32 next = RandomColor(ahead);
      frame.Undrawn(next, nextInFolder);
      for (const std::size_t at : candidates) {
        const TTreeElement& c = childOf(at);
        // A leaf listed here is followed by a sibling; a folder by one of its own entries.
        const bool fits = c.ChildCount() > 0 ? AnyChildHasColour(c, next)
                                             : std::any_of(nextInFolder.begin(), nextInFolder.end(),
                                                           [&](std::size_t s) { return s != at; });
        if (fits) {
          pick = at;
          break;
        }
      }
    }
    const TTreeElement& chosen = childOf(pick);
    frame.ByColour[pick].second = kTaken;
    --frame.Left;
    order.push_back(&chosen);
    if (chosen.ChildCount() > 0) {
      if (frames.size() == depth) frames.emplace_back();
      frames[depth].Open(chosen);
      ++depth;
    }
  }
  if (static_cast<std::int64_t>(order.size()) != root.Count()) return {};
  return order;
}

namespace {

std::string HostName() {
  std::array<char, 256> name{};
  if (::gethostname(name.data(), name.size() - 1) != 0) return {};
  return name.data();
}

}  // namespace

bool WriteNcduExport(const TFolderTree& tree, std::FILE* out, std::int64_t timestamp) {
  const TTreeElement& root = tree.Root();
  std::vector<const TTreeElement*> order;
  if (tree.ColorsDrawnFrom() != nullptr) order = DrawOrder(root, *tree.ColorsDrawnFrom());
  if (order.empty()) order = ChartOrder(root);

  TExportWriter w(out);
  w.Put("[1,2,{\"progname\":\"orrery\",\"progver\":\"" ORRERY_VERSION "\",\"timestamp\":");
  w.Number(timestamp);
  // The machine it was scanned on: a chart of several exports names each by it.
  if (const std::string host = HostName(); !host.empty()) {
    w.Put(",\"host\":");
    w.String(host);
  }
  w.Put("},\n[");
  // The tree keeps devices for linked files only; one of theirs (a scan's are all the root's)
  // goes on the root, and every other linked file of another device names its own.
  std::optional<std::uint64_t> rootDev;
  for (const TTreeElement* e : order) {
    if (const std::optional<TFileLink> link = e->Link()) {
      rootDev = link->Device;
      break;
    }
  }
  w.Info(root, root.IsFolder() ? root.Path() : std::string(), 0, rootDev);
  const std::uint64_t dev = rootDev.value_or(0);
  std::vector<const TTreeElement*> open{&root};
  for (const TTreeElement* e : order) {
    while (open.size() > 1 && open.back() != e->Parent()) {
      w.Put("]");
      open.pop_back();
    }
    w.Put(",\n");
    if (e->IsFolder()) {
      w.Put("[");
      w.Info(*e, e->Name(), dev);
      open.push_back(e);
    } else {
      w.Info(*e, e->Name(), dev);
    }
  }
  for (std::size_t i = 0; i < open.size(); ++i) w.Put("]");
  w.Put("]\n");
  return w.Finish();
}

std::string ExportNcduFile(const TFolderTree& tree, std::string_view file) {
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  if (file == "-") {
    if (!WriteNcduExport(tree, stdout, now)) return Failure("cannot write");
    return {};
  }
  if (file.empty() || file.find('\0') != std::string_view::npos) return "cannot write: no file";
  const std::string path(file);
  // The export only ever replaces a regular file or makes a new one. Writing into whatever
  // else stands there would hand the tree to a FIFO's or socket's reader, or to a device.
  // A symbolic link is refused too, even one to a regular file: a link may point where the
  // one who made it could not write (anyone can make one in /tmp), and replacing its target
  // would let them choose what is overwritten. Naming the file itself costs the user nothing.
  struct stat st {};
  const bool replacing = ::lstat(path.c_str(), &st) == 0;
  if (!replacing && errno != ENOENT) return Failure("cannot examine");
  if (replacing && !S_ISREG(st.st_mode))
    return std::string("not replaced: ") + KindOf(st.st_mode) + ", not a regular file";

  TTemporaryFile temporary(path);
  if (!temporary.Created()) return Failure("cannot create " + temporary.Name());
  // A replaced file keeps its owner (where we may give it away) and its permissions; a new one
  // gets the mode the user's umask gives new files. Never the set-user-ID, set-group-ID or
  // sticky bits: an export is no program, and root replacing a set-id program would otherwise
  // leave a set-id file of whatever bytes the export holds.
  if (replacing) {
    if (::fchown(temporary.Fd(), st.st_uid, st.st_gid) != 0 && errno != EPERM)
      return Failure("cannot set the owner of " + temporary.Name());
  }
  if (::fchmod(temporary.Fd(), replacing ? st.st_mode & 0777 : NewFileMode()) != 0)
    return Failure("cannot set the mode of " + temporary.Name());
  TFileCloser out(temporary.Stream());
  if (!out.get()) return Failure("cannot write");
  if (!WriteNcduExport(tree, out.get(), now) || !out.Close()) return Failure("cannot write");
  // rename replaces the name itself, whatever stands there by now: it never writes into it.
  if (::rename(temporary.Name().c_str(), path.c_str()) != 0)
    return Failure("cannot rename the export into place");
  temporary.Keep();
  return {};
}

}  // namespace orrery
