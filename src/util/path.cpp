/*
 * Works on path text one whole string at a time: one function rewrites it, the other only tests
 * it.
 */
#include "util/path.h"

#include <filesystem>

namespace util {

std::string CleanPath(std::string_view path) {
  std::string out = std::filesystem::path(path).lexically_normal().string();
  // lexically_normal keeps a trailing separator ("a/b/") and gives "" for "".
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

bool IsCleanRelative(std::string_view path) {
  if (path.empty()) return false;
  while (true) {
    const size_t slash = path.find('/');
    const std::string_view elem = path.substr(0, slash);
    // A leading, doubled or trailing slash shows up as an empty element: "a/b/" leaves "" after
    // its last slash and fails.
    if (elem.empty() || elem == "." || elem == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace util
