#include "link/output.h"

#include "util/path.h"

namespace lnk {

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

std::string OutputPath(Kind kind, std::string_view path) {
  // Appended, not "/" + path: GCC 12 warns falsely on that form.
  std::string rooted(1, '/');
  rooted.append(path);
  std::string out = util::CleanPath(rooted);
  if (kind != Kind::Page || IsHTMLFile(out)) return out;
  if (out != "/") out += '/';
  return out + "index.html";
}

}  // namespace lnk
