/*
 * Settles one directory path and creates or empties the directory there. Emptying is removal
 * followed by creation, so it also works when the directory does not exist yet.
 */
#include "util/tmpdir.h"

#include "util/files.h"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace util {

namespace fs = std::filesystem;

const std::string& TmpDir() {
  // A static local is initialised once even when several threads make the first call together.
  static const std::string dir = [] {
    const char* env = std::getenv("TMPDIR");
    std::string base = (env != nullptr && *env != '\0') ? env : "/tmp";
    return (fs::path(base) / "plinthwick").string();
  }();
  return dir;
}

Status CreateTmpDir() {
  const std::string& dir = TmpDir();
  return Wrap(MkdirAll(dir, 0750), fmt::format("failed to make temporary directory ({})", dir));
}

Status ClearTmpDir() {
  const std::string& dir = TmpDir();
  std::error_code ec;
  fs::remove_all(dir, ec);
  // A missing directory is no error to remove_all.
  if (ec) {
    return Fail(Wrap(PathError("remove", dir, ec.value()),
                     fmt::format("failed to clear temporary directory ({})", dir)));
  }
  return CreateTmpDir();
}

}  // namespace util
