#include "render/filepath.h"

#include <filesystem>

namespace render {

namespace {

// True when the last element of a cleaned path names an HTML file.
bool IsHTMLFile(std::string_view clean) {
  std::string_view last = clean.substr(clean.rfind('/') + 1);
  size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = last.substr(dot);
  return ext == ".html" || ext == ".htm";
}

}  // namespace

std::string CleanPath(std::string_view path) {
  std::string out = std::filesystem::path(path).lexically_normal().string();
  // lexically_normal keeps a trailing separator ("a/b/") and gives "" for "".
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

std::string FilePath(std::string_view dest, const lnk::Link& l) {
  std::string rel = CleanPath("/" + l.Path());  // absolute: ".." stops at the root
  if (l.kind() == lnk::Kind::Page && !IsHTMLFile(rel)) rel += "/index.html";
  return CleanPath(CleanPath(dest) + rel);
}

}  // namespace render
