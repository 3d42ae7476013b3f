/*
 * Makes a uniquely named folder, fills it with fixtures by relative path, and deletes it with its
 * contents on destruction. The creating methods first make missing parent folders, and failures to
 * make or date a fixture throw. Removal reports nothing, as it runs in a destructor.
 */
#include "support/TempFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace orrery::testing {

namespace {

void MakeParents(const std::string& path) {
  // Makes each prefix that ends before a slash: "/t/a/b" gives /t and /t/a, not b. The search
  // starts at 1 to skip the root slash. Results are ignored because existing prefixes fail
  // harmlessly, and a real failure surfaces when the caller creates its entry.
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    ::mkdir(path.substr(0, at).c_str(), 0755);
}

// Depth-first removal with an explicit stack of open folders.
void RemoveTree(const std::string& path) {
  struct Level {
    int fd;
    DIR* dir;
  };
  // O_NOFOLLOW keeps removal inside the tree: a symlink is unlinked, its target left alone.
  int top = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (top < 0) {
    ::unlink(path.c_str());
    return;
  }
  std::vector<Level> stack{{top, ::fdopendir(top)}};
  // Runs parallel to the stack: names[i] is the entry name of level i within its parent. The top
  // has none, so its slot is empty and the final rmdir removes it by path.
  std::vector<std::string> names{""};
  while (!stack.empty()) {
    Level& lv = stack.back();
    dirent* d = lv.dir ? ::readdir(lv.dir) : nullptr;
    if (d == nullptr) {
      if (lv.dir) ::closedir(lv.dir);
      stack.pop_back();
      const std::string name = names.back();
      names.pop_back();
      // A folder can go only now that it has been read to the end and its entries removed.
      if (!stack.empty()) ::unlinkat(dirfd(stack.back().dir), name.c_str(), AT_REMOVEDIR);
      continue;
    }
    const std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    const int parent = dirfd(lv.dir);
    // Doubles as the type test: plain unlinkat removes files and links but fails on a folder,
    // which then gets opened and pushed. The chmod in between lets folders that a test made
    // unreadable be entered and emptied.
    if (::unlinkat(parent, name.c_str(), 0) == 0) continue;
    ::fchmodat(parent, name.c_str(), 0755, 0);
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) continue;
    stack.push_back({fd, ::fdopendir(fd)});
    names.push_back(name);
  }
  ::rmdir(path.c_str());
}

}  // namespace

namespace {
std::string DefaultBase() {
  const char* base = std::getenv("TMPDIR");
  return base && *base ? base : "/tmp";
}
}  // namespace

TempFolder::TempFolder() : TempFolder(DefaultBase()) {}

TempFolder::TempFolder(const std::string& base) {
  std::string templ = base + "/orrery-test-XXXXXX";
  // mkdtemp overwrites the X's in place, so path_ is taken from templ afterwards.
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempFolder::~TempFolder() {
  RemoveTree(path_);
}

void TempFolder::File(std::string_view rel, std::string_view content) const {
  const std::string p = *this / rel;
  MakeParents(p);
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + p);
  const bool ok =
      ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot write " + p);
}

void TempFolder::SparseFile(std::string_view rel, long long size) const {
  const std::string p = *this / rel;
  MakeParents(p);
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Growing an empty file by ftruncate sets its length without writing data, so huge sizes cost
  // little disk where the file system supports holes.
  if (fd < 0 || ::ftruncate(fd, size) != 0) throw std::runtime_error("cannot size " + p);
  ::close(fd);
}

void TempFolder::Folder(std::string_view rel) const {
  const std::string p = *this / rel;
  // The added slash makes the last component count as a parent too.
  MakeParents(p + "/");
}

void TempFolder::Link(std::string_view rel, std::string_view target) const {
  const std::string p = *this / rel;
  MakeParents(p);
  if (::symlink(std::string(target).c_str(), p.c_str()) != 0)
    throw std::runtime_error("cannot link " + p);
}

// Sets access and modification time alike, on a link itself and not its target. Date a folder
// after filling it, since adding entries updates its time.
void TempFolder::SetModified(std::string_view rel, long long seconds) const {
  const std::string p = *this / rel;
  const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  if (::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("cannot date " + p);
}

}  // namespace orrery::testing
