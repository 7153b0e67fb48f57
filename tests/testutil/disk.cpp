/*
 * Mounts a size-limited tmpfs for the lifetime of an object and lists what is in it. A failed
 * mount does not throw; it is kept as text for the caller to check.
 */
#include "testutil/disk.h"

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace testutil {

SmallDisk::SmallDisk(std::size_t bytes, const std::string& at, uid_t uid, gid_t gid)
    : path_(at.empty() ? dir_ / "disk" : at) {
  std::filesystem::create_directories(path_);
  const std::string opts = "size=" + std::to_string(bytes) + ",mode=0755,uid=" + std::to_string(uid) +
                           ",gid=" + std::to_string(gid);
  if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, opts.c_str()) != 0) {
    error_ = "mount tmpfs on " + path_ + ": " + std::strerror(errno);
    return;
  }
  // Stays false after a failed mount, so the destructor does not unmount something else at that
  // path.
  mounted_ = true;
}

// Runs before dir_ is destroyed, so the scratch folder is no longer a mount point when it is
// removed.
SmallDisk::~SmallDisk() {
  // Detached, so that a file a failed test left open does not keep it.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

std::vector<std::string> SmallDisk::Contents() const {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(path_)) {
    out.push_back(e.path().lexically_relative(path_).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace testutil
