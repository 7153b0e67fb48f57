#include "util/path.h"

#include <filesystem>

namespace util {

std::string CleanPath(std::string_view path) {
  std::string out = std::filesystem::path(path).lexically_normal().string();
  // lexically_normal keeps a trailing separator ("a/b/") and gives "" for "".
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

}  // namespace util
