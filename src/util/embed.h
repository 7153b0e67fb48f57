// A read-only set of files compiled into the program (migration scripts,
// templates, assets), addressed by their path relative to the embedded
// folder. Lookups never touch the disk, so they work after the process has
// changed its root.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"

namespace util {

class EmbedFS {
 public:
  explicit EmbedFS(std::vector<std::pair<std::string, std::string_view>> files);

  // The bytes of the file at path. Failure (code NotFound):
  // "open <path>: file does not exist".
  Result<std::string_view> Open(std::string_view path) const;

  // Every path, in ascending byte order.
  std::vector<std::string> Names() const;

  // The paths at the root (no "/") that match the shell pattern, in
  // ascending byte order.
  std::vector<std::string> Glob(std::string_view pattern) const;

 private:
  std::map<std::string, std::string_view, std::less<>> files_;
};

}  // namespace util
