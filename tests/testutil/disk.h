// A small file system of its own for tests of what happens when the disk is
// full: a tmpfs of a fixed size mounted on a fresh folder (which needs root,
// as the tests run), unmounted with everything in it when the object goes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "testutil/testutil.h"

namespace testutil {

class SmallDisk {
 public:
  // bytes of room, owned by uid and gid, mounted on the existing folder at
  // (by default a scratch folder of its own).
  explicit SmallDisk(std::size_t bytes, const std::string& at = "", uid_t uid = 0, gid_t gid = 0);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // "" when mounted, else why not.
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // The names of everything below the folder, relative to it, in byte
  // order.
  std::vector<std::string> Contents() const;

 private:
  ScratchDir dir_;
  std::string path_;
  std::string error_;
  bool mounted_ = false;
};

}  // namespace testutil
