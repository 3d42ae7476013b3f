#include "io/Trash.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tree/FileDescriptor.h"
#include "tree/FolderHandles.h"
#include "tree/Sizes.h"

namespace orrery {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// Enough for any desktop's own habits (they rarely pass name.10) without looping on a trash
// that refuses every name for a reason of its own.
constexpr int kMaxNameTries = 10000;
constexpr std::string_view kRecordSuffix = ".trashinfo";

std::string ErrorText(int e) {
  return std::generic_category().message(e);
}

TTrashResult Refused(TTrashStatus status, std::string why) {
  TTrashResult r;
  r.Status = status;
  r.Error = std::move(why);
  return r;
}

std::string Quoted(std::string_view name) {
  std::string q = "\"";
  q += name;
  q += '"';
  return q;
}

// "a/b/c": the first `count` names joined, for messages.
std::string Joined(const std::vector<std::string>& names, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += '/';
    out += names[i];
  }
  return out;
}

bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// The root as an absolute path without repeated or trailing slashes ("" for "/"), for the
// record. Relative roots are taken from the current folder, as the scan's open took them.
std::optional<std::string> AbsoluteRoot(const std::string& root) {
  std::string path;
  if (root.empty() || root[0] != '/') {
    std::string cwd(PATH_MAX, '\0');
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE) return std::nullopt;
      cwd.resize(cwd.size() * 2);
    }
    cwd.resize(std::strlen(cwd.c_str()));
    path = cwd + "/" + root;
  } else {
    path = root;
  }
  std::string out;
  for (char c : path)
    if (c != '/' || out.empty() || out.back() != '/') out += c;
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

// What a folder handle names, for messages only (the kernel's view; never used to reach it).
std::string PathOf(int fd) {
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string out(PATH_MAX, '\0');
  const ssize_t n = ::readlink(link.c_str(), out.data(), out.size());
  if (n <= 0) return "its file system";
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// ---- the walk from the root ---------------------------------------------------------------

// The folder that holds the entry, reached from the root without following a link below it.
// Two handles at a time at any depth; a passing shortage of handles in the process is waited
// out, since it says nothing of the folders on the way.
std::optional<TFileDescriptor> OpenParent(const TTrashRequest& request, TTrashResult& refusal) {
  const auto noneToSpare = [] { return false; };
  THandlePatience patience;
  if (request.RootPath.find('\0') != std::string::npos) {
    refusal = Refused(TTrashStatus::Failed, "the scanned folder has no usable path");
    return std::nullopt;
  }
  // As the scan opened it: links in the root's own path are the user's choice of place.
  TFileDescriptor folder = OpenWithHandles(
      [&request] { return ::open(request.RootPath.c_str(), kFolderFlags); }, noneToSpare, patience);
  if (!folder) {
    const int e = errno;
    refusal =
        e == ENOENT || e == ENOTDIR
            ? Refused(TTrashStatus::Gone, "the scanned folder is no longer there")
            : Refused(TTrashStatus::Failed, "the scanned folder cannot be opened: " + ErrorText(e));
    return std::nullopt;
  }
  const std::vector<std::string>& names = request.Names;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    const char* name = names[i].c_str();
    const int at = folder.get();
    TFileDescriptor next =
        OpenWithHandles([at, name] { return ::openat(at, name, kFolderFlags | O_NOFOLLOW); },
                        noneToSpare, patience);
    if (next) {
      folder = std::move(next);
      continue;
    }
    const int e = errno;
    const std::string way = Quoted(Joined(names, i + 1));
    struct stat st {};
    if (::fstatat(folder.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      refusal = errno == ENOENT
                    ? Refused(TTrashStatus::Gone, "the folder " + way + " is no longer there")
                    : Refused(TTrashStatus::Failed,
                              "the folder " + way + " cannot be opened: " + ErrorText(e));
    } else if (S_ISLNK(st.st_mode)) {
      refusal = Refused(TTrashStatus::LinkOnTheWay,
                        "the folder " + way +
                            " on the way to it is now a symbolic link, which is never followed");
    } else if (!S_ISDIR(st.st_mode)) {
      refusal = Refused(TTrashStatus::OtherType,
                        "the folder " + way + " on the way to it is no longer a folder");
    } else {
      refusal =
          Refused(TTrashStatus::Failed, "the folder " + way + " cannot be opened: " + ErrorText(e));
    }
    return std::nullopt;
  }
  return folder;
}

// Whether the entry is still what the scan saw; nullopt when it is, else the refusal.
std::optional<TTrashResult> Mismatch(const TTrashRequest& request, const struct stat& entry,
                                     const struct stat& parent) {
  const bool isFolder = S_ISDIR(entry.st_mode);
  if (isFolder && !request.IsFolder) {
    return Refused(TTrashStatus::OtherType,
                   entry.st_dev != parent.st_dev
                       ? "it is the mount point of another file system, which the scan did not "
                         "enter"
                       : "it is a folder now, and the scan saw a file there");
  }
  if (!isFolder && request.IsFolder)
    return Refused(TTrashStatus::OtherType, "it is no longer a folder");
  if (!isFolder && entry.st_size != request.Size)
    return Refused(TTrashStatus::Changed, "it has changed since the scan (" +
                                              std::to_string(request.Size) + " bytes then, " +
                                              std::to_string(entry.st_size) + " now)");
  return std::nullopt;
}

// ---- the trash folders --------------------------------------------------------------------

struct TTrashPlace {
  TFileDescriptor Files;
  TFileDescriptor Info;
  std::string Path;  // for reading only
};

// A folder of the trash, made (0700) when missing and opened. `untrusted`: it lies where other
// users can write, so it must be a real folder (never a link's target) and the user's own.
TFileDescriptor OwnFolder(int at, const std::string& name, bool untrusted, std::string& why) {
  if (::mkdirat(at, name.c_str(), 0700) != 0 && errno != EEXIST) {
    const int e = errno;
    why = Quoted(name) + " cannot be made: " + ErrorText(e);
    return TFileDescriptor();
  }
  TFileDescriptor fd(::openat(at, name.c_str(), kFolderFlags | (untrusted ? O_NOFOLLOW : 0)));
  if (!fd) {
    const int e = errno;
    why = Quoted(name) + (e == ELOOP || e == ENOTDIR
                              ? std::string(" is not a folder (a symbolic link?)")
                              : " cannot be opened: " + ErrorText(e));
    return TFileDescriptor();
  }
  struct stat st {};
  if (untrusted && (::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid())) {
    why = Quoted(name) + " belongs to another user";
    return TFileDescriptor();
  }
  return fd;
}

// files/ and info/ below an opened trash folder.
bool OpenParts(int trash, bool untrusted, TTrashPlace& place, std::string& why) {
  place.Files = OwnFolder(trash, "files", untrusted, why);
  if (!place.Files) return false;
  place.Info = OwnFolder(trash, "info", untrusted, why);
  return static_cast<bool>(place.Info);
}

// The device the home trash is (or would be made) on: that of its nearest existing folder.
std::optional<dev_t> HomeTrashDevice(const std::string& trash) {
  std::string p = trash;
  struct stat st {};
  while (::stat(p.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::nullopt;
    const std::size_t slash = p.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return std::nullopt;
    p.resize(slash);
  }
  return st.st_dev;
}

bool MakeFolders(const std::string& path) {
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// The home trash, the user's own: links in $XDG_DATA_HOME are the user's choice of place.
std::optional<TTrashPlace> HomeTrash(const std::string& trash, std::string& why) {
  if (!MakeFolders(trash)) {
    const int e = errno;
    why = "the home trash " + trash + " cannot be made: " + ErrorText(e);
    return std::nullopt;
  }
  TFileDescriptor fd(::open(trash.c_str(), kFolderFlags));
  if (!fd) {
    const int e = errno;
    why = "the home trash " + trash + " cannot be opened: " + ErrorText(e);
    return std::nullopt;
  }
  TTrashPlace place;
  place.Path = trash;
  std::string partWhy;
  if (!OpenParts(fd.get(), false, place, partWhy)) {
    why = "in the home trash " + trash + ", " + partWhy;
    return std::nullopt;
  }
  return place;
}

struct TFolderId {
  dev_t Dev = 0;
  ino_t Ino = 0;
  std::uint64_t Mount = 0;
  bool HasMount = false;
};

std::optional<TFolderId> IdOf(int fd) {
  struct statx st {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_INO | STATX_MNT_ID, &st) != 0)
    return std::nullopt;
  TFolderId id;
  id.Dev = makedev(st.stx_dev_major, st.stx_dev_minor);
  id.Ino = st.stx_ino;
  id.HasMount = (st.stx_mask & STATX_MNT_ID) != 0;
  id.Mount = st.stx_mnt_id;
  return id;
}

// The top folder of the mount that holds `folder`: ".." from it while that stays on the same
// mount (the mount id; the device where the kernel has none). By handles, without a path.
TFileDescriptor TopOfMount(int folder) {
  // O_PATH: an ancestor may be searchable but not readable (a home folder at 0711).
  TFileDescriptor cur(::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!cur) return cur;
  std::optional<TFolderId> curId = IdOf(cur.get());
  while (curId) {
    TFileDescriptor up(::openat(cur.get(), "..", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!up) break;
    const std::optional<TFolderId> upId = IdOf(up.get());
    if (!upId || upId->Dev != curId->Dev || (upId->Ino == curId->Ino) ||
        (upId->HasMount && curId->HasMount && upId->Mount != curId->Mount))
      break;
    cur = std::move(up);
    curId = upId;
  }
  return cur;
}

// $topdir/.Trash/$uid when .Trash is a real sticky folder, else $topdir/.Trash-$uid.
std::optional<TTrashPlace> TopTrash(int parent, std::string& why) {
  TFileDescriptor top = TopOfMount(parent);
  if (!top) {
    const int e = errno;
    why = "the top of its file system cannot be found: " + ErrorText(e);
    return std::nullopt;
  }
  const std::string topPath = PathOf(top.get());
  const std::string uid = std::to_string(::geteuid());
  std::string shared;  // why $topdir/.Trash was not used, when it exists
  {
    TFileDescriptor dot(::openat(top.get(), ".Trash", kFolderFlags | O_NOFOLLOW));
    struct stat st {};
    if (!dot) {
      const int e = errno;
      if (e != ENOENT)
        shared = e == ELOOP || e == ENOTDIR ? ".Trash is not a folder (a symbolic link?)"
                                            : ".Trash cannot be opened: " + ErrorText(e);
    } else if (::fstat(dot.get(), &st) != 0 || (st.st_mode & S_ISVTX) == 0) {
      shared = ".Trash is not sticky";
    } else {
      std::string partWhy;
      TFileDescriptor mine = OwnFolder(dot.get(), uid, true, partWhy);
      TTrashPlace place;
      if (mine && OpenParts(mine.get(), true, place, partWhy)) {
        place.Path = topPath + "/.Trash/" + uid;
        return place;
      }
      shared = "in .Trash, " + partWhy;
    }
  }
  std::string partWhy;
  const std::string own = ".Trash-" + uid;
  TFileDescriptor mine = OwnFolder(top.get(), own, true, partWhy);
  TTrashPlace place;
  if (mine && OpenParts(mine.get(), true, place, partWhy)) {
    place.Path = topPath + "/" + own;
    return place;
  }
  why = "no trash can be used on its file system (" + topPath + "): ";
  if (!shared.empty()) why += shared + "; ";
  why += (mine ? "in " + own + ", " : std::string()) + partWhy;
  return std::nullopt;
}

// ---- the record ---------------------------------------------------------------------------

std::string LocalTime(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  struct tm local {};
  char text[32] = {};
  if (::localtime_r(&t, &local) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0)
    return "1970-01-01T00:00:00";
  return text;
}

// Candidate `k` (1, 2, ...) of the trash name: "name", "name.2", ... shortened so that its
// record's name still fits a file name.
std::string TrashName(const std::string& name, int k) {
  const std::string suffix = k == 1 ? std::string() : "." + std::to_string(k);
  const std::size_t room = NAME_MAX - kRecordSuffix.size() - suffix.size();
  return name.substr(0, room) + suffix;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool SameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ---- links already in the trash -----------------------------------------------------------

// A trash is looked through no deeper than this (a handle is held per level) and no further
// than so many entries, so that asking takes a moment whatever the trash holds.
constexpr std::size_t kMaxTrashDepth = 64;
constexpr std::size_t kMaxTrashEntries = std::size_t{1} << 18;

// The scan's way of writing a device (TFileLink::Device).
std::uint64_t ScanDevice(dev_t dev) {
  return (std::uint64_t{major(dev)} << 32) | minor(dev);
}

// A linked inode below the entry: how many links it has beyond the entry, and how many of
// those the trash was found to hold.
struct TSoughtInode {
  std::uint32_t Beyond = 0;
  std::uint32_t Found = 0;
};

struct TTrashSearch {
  dev_t Dev = 0;
  std::unordered_map<ino_t, TSoughtInode> Sought;  // all on `Dev`
  std::size_t Missing = 0;                         // links beyond the entry not found yet
  std::size_t Budget = kMaxTrashEntries;
  struct stat Parent {};  // the entry's folder and name: the entry itself is not "in the trash"
  std::string Name;
  bool Complete = true;
};

// files/ of the trash folder `name` at `at`: both real folders (no links followed) and the
// user's own, as a trash where others can write must be. Nothing is made.
TFileDescriptor OwnFiles(int at, const std::string& name) {
  TFileDescriptor trash(::openat(at, name.c_str(), kFolderFlags | O_NOFOLLOW));
  struct stat st {};
  if (!trash || ::fstat(trash.get(), &st) != 0 || st.st_uid != ::geteuid()) return {};
  TFileDescriptor files(::openat(trash.get(), "files", kFolderFlags | O_NOFOLLOW));
  if (!files || ::fstat(files.get(), &st) != 0 || st.st_uid != ::geteuid()) return {};
  return files;
}

// Whether `folder` lies below the folder `entry` (on its file system), by ".." from it.
bool Below(int folder, const struct stat& entry) {
  TFileDescriptor cur(::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  for (std::size_t up = 0; cur && up < PATH_MAX && ::fstat(cur.get(), &st) == 0; ++up) {
    if (st.st_dev != entry.st_dev) return false;
    if (st.st_ino == entry.st_ino) return true;
    TFileDescriptor next(::openat(cur.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat above {};
    if (!next || ::fstat(next.get(), &above) != 0 || SameEntry(above, st)) return false;
    cur = std::move(next);
  }
  return false;
}

// Counts the sought links among the entries of the folder `fd` and lists its subfolders into
// `folders`; false when it could not be read whole.
bool ReadTrashFolder(int fd, TTrashSearch& search, std::vector<std::string>& folders) {
  struct stat self {};
  if (::fstat(fd, &self) != 0) return false;
  const bool entryFolder = SameEntry(self, search.Parent);
  alignas(struct dirent64) char buffer[8192];
  for (;;) {
    const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0;
    for (ssize_t at = 0; at < got;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += d->d_reclen;
      const std::string_view name = d->d_name;
      if (name == "." || name == "..") continue;
      if (entryFolder && name == search.Name) continue;  // the entry itself, trash or not
      if (search.Budget == 0) return false;
      --search.Budget;
      unsigned char type = d->d_type;
      struct stat st {};
      bool statted = false;
      if (type == DT_UNKNOWN) {
        if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        statted = true;
        type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      if (type == DT_DIR) {
        folders.emplace_back(name);
        continue;
      }
      // The listing's inode number picks the few to look at; the entry's own says.
      const auto sought = search.Sought.find(static_cast<ino_t>(d->d_ino));
      if (sought == search.Sought.end()) continue;
      if (!statted && ::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const auto it = search.Sought.find(st.st_ino);
      if (st.st_dev != search.Dev || it == search.Sought.end() || S_ISDIR(st.st_mode)) continue;
      TSoughtInode& inode = it->second;
      if (inode.Found < inode.Beyond) --search.Missing;
      ++inode.Found;
    }
  }
}

// Looks through one trash's files/ for the sought links, by handles and never through a
// symbolic link; stops once every one is found.
void SearchTrash(TFileDescriptor files, TTrashSearch& search) {
  struct TLevel {
    TFileDescriptor Fd;
    std::vector<std::string> Folders;
    std::size_t Next = 0;
  };
  std::vector<TLevel> levels;
  levels.push_back({std::move(files), {}, 0});
  if (!ReadTrashFolder(levels.back().Fd.get(), search, levels.back().Folders))
    search.Complete = false;
  while (!levels.empty() && search.Missing > 0) {
    TLevel& level = levels.back();
    if (level.Next == level.Folders.size()) {
      levels.pop_back();
      continue;
    }
    const std::string& name = level.Folders[level.Next++];
    if (levels.size() > kMaxTrashDepth) {
      search.Complete = false;
      continue;
    }
    TFileDescriptor sub(::openat(level.Fd.get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
    struct stat st {};
    if (!sub || ::fstat(sub.get(), &st) != 0) {
      if (errno != ENOENT) search.Complete = false;  // gone meanwhile: nothing there
      continue;
    }
    if (st.st_dev != search.Dev) continue;  // another file system: none of the entry's links
    TLevel next{std::move(sub), {}, 0};
    if (!ReadTrashFolder(next.Fd.get(), search, next.Folders)) search.Complete = false;
    levels.push_back(std::move(next));
  }
}

}  // namespace

std::string PercentEncodePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    const bool keep = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                      std::string_view("-_.!~*'()/").find(c) != std::string_view::npos;
    if (keep) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

std::string PercentDecodePath(std::string_view encoded) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%' && i + 2 < encoded.size() && hex(encoded[i + 1]) >= 0 &&
        hex(encoded[i + 2]) >= 0) {
      out += static_cast<char>(hex(encoded[i + 1]) * 16 + hex(encoded[i + 2]));
      i += 2;
    } else {
      out += encoded[i];
    }
  }
  return out;
}

TTrashResult MoveToTrash(const TTrashRequest& request) {
  if (request.Names.empty())
    return Refused(TTrashStatus::Failed, "the scanned folder itself is never moved to the trash");
  for (const std::string& name : request.Names)
    if (!IsPlainName(name))
      return Refused(TTrashStatus::Failed, Quoted(name) + " is not a name of a folder's entry");

  TTrashResult refusal;
  std::optional<TFileDescriptor> parent = OpenParent(request, refusal);
  if (!parent) return refusal;
  const std::string& name = request.Names.back();
  struct stat parentStat {};
  struct stat entry {};
  if (::fstat(parent->get(), &parentStat) != 0) {
    const int e = errno;
    return Refused(TTrashStatus::Failed, "its folder cannot be read: " + ErrorText(e));
  }
  if (::fstatat(parent->get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    const int e = errno;
    return e == ENOENT ? Refused(TTrashStatus::Gone, "it is no longer there")
                       : Refused(TTrashStatus::Failed, ErrorText(e));
  }
  if (std::optional<TTrashResult> mismatch = Mismatch(request, entry, parentStat))
    return std::move(*mismatch);

  const std::optional<std::string> root = AbsoluteRoot(request.RootPath);
  if (!root)
    return Refused(TTrashStatus::Failed,
                   "the current folder, which the scanned path starts from, cannot be read");
  const std::string original = *root + "/" + Joined(request.Names, request.Names.size());

  // The home trash when the entry is on its file system, else the one at the top of the
  // entry's file system.
  std::string why;
  std::optional<TTrashPlace> place;
  if (request.DataHome.empty() || request.DataHome[0] != '/' ||
      request.DataHome.find('\0') != std::string::npos)
    return Refused(TTrashStatus::NoTrash, "there is no folder for the home trash (\"" +
                                              request.DataHome + "\" is no absolute path)");
  const std::string homeTrash = request.DataHome + "/Trash";
  const std::optional<dev_t> homeDevice = HomeTrashDevice(homeTrash);
  if (homeDevice && *homeDevice == parentStat.st_dev) {
    place = HomeTrash(homeTrash, why);
  } else {
    place = TopTrash(parent->get(), why);
  }
  if (!place) return Refused(TTrashStatus::NoTrash, why);

  const std::string record = "[Trash Info]\nPath=" + PercentEncodePath(original) +
                             "\nDeletionDate=" + LocalTime(request.DeletionTime) + "\n";
  for (int k = 1; k <= kMaxNameTries; ++k) {
    const std::string trashName = TrashName(name, k);
    const std::string recordName = trashName + std::string(kRecordSuffix);
    // The record claims the name: O_EXCL, so two trashing programs never share one.
    TFileDescriptor info(::openat(place->Info.get(), recordName.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!info) {
      const int e = errno;
      if (e == EEXIST) continue;
      return Refused(TTrashStatus::Failed,
                     "its trash record cannot be made in " + place->Path + ": " + ErrorText(e));
    }
    const auto unclaim = [&] { ::unlinkat(place->Info.get(), recordName.c_str(), 0); };
    struct stat there {};
    if (::fstatat(place->Files.get(), trashName.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
      unclaim();  // an item without its record holds the name: another one
      continue;
    }
    const bool written = WriteAll(info.get(), record);
    const int writeError = written ? 0 : errno;
    const int closeError = info.Close();
    if (!written || closeError != 0) {
      unclaim();
      return Refused(TTrashStatus::Failed, "its trash record cannot be written in " + place->Path +
                                               ": " + ErrorText(written ? closeError : writeError));
    }
    int moved = ::renameat2(parent->get(), name.c_str(), place->Files.get(), trashName.c_str(),
                            RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL)  // a file system without RENAME_NOREPLACE
      moved = ::renameat(parent->get(), name.c_str(), place->Files.get(), trashName.c_str());
    if (moved != 0) {
      const int e = errno;
      unclaim();
      if (e == EEXIST) continue;
      if (e == ENOENT) return Refused(TTrashStatus::Gone, "it is no longer there");
      if (e == EXDEV)
        return Refused(TTrashStatus::NoTrash,
                       "the trash " + place->Path + " is on another mount than it");
      return Refused(TTrashStatus::Failed, ErrorText(e));
    }
    // Between the check and the rename another entry may have taken the name in the same
    // folder: it went back where it was, and the user is told.
    struct stat movedStat {};
    if (::fstatat(place->Files.get(), trashName.c_str(), &movedStat, AT_SYMLINK_NOFOLLOW) == 0 &&
        !SameEntry(movedStat, entry)) {
      if (::renameat2(place->Files.get(), trashName.c_str(), parent->get(), name.c_str(),
                      RENAME_NOREPLACE) == 0) {
        unclaim();
        return Refused(TTrashStatus::Changed, "it was replaced while it was being moved");
      }
      // Still in the trash, with its record: restorable, but not what the scan saw.
      return Refused(TTrashStatus::Failed,
                     "it was replaced while it was being moved, and what "
                     "replaced it is now in the trash " +
                         place->Path + " as " + Quoted(trashName));
    }
    TTrashResult result;
    result.Status = TTrashStatus::Moved;
    result.TrashFolder = place->Path;
    result.TrashName = trashName;
    return result;
  }
  return Refused(TTrashStatus::Failed,
                 "the trash " + place->Path + " holds too many items named " + Quoted(name));
}

TFreedOnceEmptied FreedOnceEmptied(const TTreeElement& element, const TTrashRequest& request) {
  TFreedOnceEmptied result;
  result.Bytes = FreedIfDeleted(element);
  const std::vector<TLinksBeyond> beyond = LinksBeyond(element);
  if (beyond.empty()) return result;
  result.Complete = false;
  TTrashResult refusal;
  std::optional<TFileDescriptor> parent;
  if (!request.Names.empty()) parent = OpenParent(request, refusal);
  TTrashSearch search;
  struct stat entry {};
  if (!parent || ::fstat(parent->get(), &search.Parent) != 0 ||
      ::fstatat(parent->get(), request.Names.back().c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
    return result;
  search.Dev = entry.st_dev;
  search.Name = request.Names.back();
  for (const TLinksBeyond& inode : beyond) {
    if (inode.Link.Device != ScanDevice(entry.st_dev)) continue;  // no link of it is there
    const std::uint32_t links = inode.Link.Links - inode.Below;
    search.Sought[static_cast<ino_t>(inode.Link.Inode)] = {links, 0};
    search.Missing += links;
  }

  // Every trash of the user's on the entry's file system, each once.
  std::vector<TFileDescriptor> trashes;
  const auto add = [&](TFileDescriptor files) {
    struct stat st {};
    if (!files || ::fstat(files.get(), &st) != 0 || st.st_dev != entry.st_dev) return;
    for (const TFileDescriptor& t : trashes) {
      struct stat seen {};
      if (::fstat(t.get(), &seen) == 0 && SameEntry(seen, st)) return;
    }
    // A trash inside the entry goes with it: its links are below the entry already.
    if (S_ISDIR(entry.st_mode) && Below(files.get(), entry)) return;
    trashes.push_back(std::move(files));
  };
  if (!request.DataHome.empty() && request.DataHome[0] == '/' &&
      request.DataHome.find('\0') == std::string::npos)
    add(TFileDescriptor(::open((request.DataHome + "/Trash/files").c_str(), kFolderFlags)));
  if (const TFileDescriptor top = TopOfMount(parent->get())) {
    const std::string uid = std::to_string(::geteuid());
    TFileDescriptor shared(::openat(top.get(), ".Trash", kFolderFlags | O_NOFOLLOW));
    struct stat st {};
    if (shared && ::fstat(shared.get(), &st) == 0 && (st.st_mode & S_ISVTX) != 0)
      add(OwnFiles(shared.get(), uid));
    add(OwnFiles(top.get(), ".Trash-" + uid));
  }
  for (TFileDescriptor& files : trashes)
    if (search.Missing > 0) SearchTrash(std::move(files), search);

  for (const TLinksBeyond& inode : beyond) {
    if (inode.Link.Device != ScanDevice(entry.st_dev)) continue;
    const TSoughtInode& sought = search.Sought[static_cast<ino_t>(inode.Link.Inode)];
    if (sought.Found >= sought.Beyond) result.Bytes = SaturatingAdd(result.Bytes, inode.Allocated);
  }
  result.Complete = search.Complete || search.Missing == 0;
  return result;
}

}  // namespace orrery
