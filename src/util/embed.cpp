/*
 * Looks files up in an ordered map from path to bytes, so listings need no sorting; the views
 * point at memory the caller must keep alive.
 */
#include "util/embed.h"

#include <fmt/format.h>
#include <fnmatch.h>

namespace util {

EmbedFS::EmbedFS(std::vector<std::pair<std::string, std::string_view>> files) {
  // With a duplicate path, emplace keeps the first entry.
  for (auto& [path, bytes] : files) files_.emplace(std::move(path), bytes);
}

Result<std::string_view> EmbedFS::Open(std::string_view path) const {
  auto it = files_.find(path);
  if (it == files_.end()) {
    return Fail(Error(Code::NotFound, fmt::format("open {}: file does not exist", path)));
  }
  return it->second;
}

std::vector<std::string> EmbedFS::Names() const {
  std::vector<std::string> names;
  for (const auto& [path, bytes] : files_) names.push_back(path);
  return names;
}

std::vector<std::string> EmbedFS::Glob(std::string_view pattern) const {
  std::string pat(pattern);
  std::vector<std::string> names;
  for (const auto& [path, bytes] : files_) {
    if (path.find('/') != std::string::npos) continue;
    // FNM_PERIOD keeps * from matching a leading dot, so .hidden needs .* instead.
    if (fnmatch(pat.c_str(), path.c_str(), FNM_PERIOD) == 0) names.push_back(path);
  }
  return names;
}

}  // namespace util
