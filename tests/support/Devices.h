// Devices of a test's own, made in its temporary folder: a test aims Orrery at a null, full or
// zero device it made, never at the machine's /dev, which every other process on the machine
// uses (a fault that replaced the machine's /dev/null would break them all).
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>

namespace orrery::testing {

struct TDeviceNumber {
  unsigned Major;
  unsigned Minor;
};
inline constexpr TDeviceNumber kNullDevice{1, 3};
inline constexpr TDeviceNumber kZeroDevice{1, 5};
inline constexpr TDeviceNumber kFullDevice{1, 7};

// Makes the character device `device` at `path` (mode 0666); false where the system refuses,
// as it does to anyone but root.
inline bool MakeCharDevice(const std::string& path, TDeviceNumber device) {
  return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(device.Major, device.Minor)) == 0;
}

// Whether `path` (not followed) is still the character device `device`.
inline bool IsCharDevice(const std::string& path, TDeviceNumber device) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
         st.st_rdev == ::makedev(device.Major, device.Minor);
}

}  // namespace orrery::testing
