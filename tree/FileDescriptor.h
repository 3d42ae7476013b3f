// An open file descriptor, closed when it goes: the scan's folder handles, the trash's walk and
// its records. Move-only, so a descriptor has one owner and is closed exactly once.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace orrery {

class TFileDescriptor {
 public:
  TFileDescriptor() = default;
  // Takes `fd` over; -1 (a failed open) holds nothing.
  explicit TFileDescriptor(int fd) : fd_(fd) {}
  TFileDescriptor(TFileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  TFileDescriptor& operator=(TFileDescriptor&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  ~TFileDescriptor() { Close(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now; returns close's own error (0 when none): the last bytes written may fail only
  // here (NFS, a full disk).
  int Close() {
    int e = 0;
    if (fd_ >= 0 && ::close(fd_) != 0) e = errno;
    fd_ = -1;
    return e;
  }

 private:
  int fd_ = -1;
};

}  // namespace orrery
