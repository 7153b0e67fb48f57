/*
 * Creates folder chains by recursing from the deepest path up to the first existing parent, then
 * making each folder on the way back.
 */
#include "util/files.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace util {

Error PathError(std::string_view op, std::string_view path, int errnum) {
  return Error(fmt::format("{} {}: {}", op, path, std::strerror(errnum)));
}

Status MkdirAll(const std::string& path, mode_t mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Fail(PathError("mkdir", path, ENOTDIR));
  }
  // Parents first, then this folder.
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return {};  // "/" exists
  size_t slash = path.find_last_of('/', end);
  // For /a/b/, end is 3 and slash is 2, so the parent is /a; there slash is 0 and the recursion
  // stops.
  if (slash != std::string::npos && slash > 0) {
    TRY(MkdirAll(path.substr(0, slash), mode));
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    // Saved because the stat below may overwrite errno.
    int err = errno;
    // Another process may have made it in between.
    if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return Fail(PathError("mkdir", path, err));
  }
  return {};
}

}  // namespace util
