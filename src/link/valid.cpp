#include "link/valid.h"

#include <fmt/format.h>

#include <array>

#include "util/utf8.h"

namespace lnk {

namespace {

// Paths (without the leading slash) that the publishing pass writes
// itself, and why; each with everything below it.
struct Reserved {
  std::string_view path;
  std::string_view owner;
};
constexpr std::array<Reserved, 11> kReserved = {{
    {"-", "pages and media named by ID"},
    {"theme.css", "the theme's style sheet"},
    {"theme.js", "the theme's script"},
    {"favicon.ico", "the site logo's icon"},
    {"apple-touch-icon.png", "the site logo's icon"},
    {"icon-192.png", "the site logo's icon"},
    {".well-known/tdmrep.json", "the reservation against text and data mining"},
    {"_headers", "the headers static hosts send"},
    {".htaccess", "the headers Apache sends"},
    {"sitemap.xml", "the sitemap"},
    {"404.html", "the page shown for a missing address"},
}};

// Whether rel is p or lies below it.
bool AtOrBelow(std::string_view rel, std::string_view p) {
  return rel.starts_with(p) && (rel.size() == p.size() || rel[p.size()] == '/');
}

// Characters that Windows cannot put in a file name (the site is also
// downloaded as a zip archive) or that end a URL's path.
constexpr std::string_view kForbidden = "\\:<>\"|?*#";

util::Status Bad(std::string rule) { return util::Fail(util::Error(util::Code::InvalidLink, "link " + rule)); }

}  // namespace

util::Status Valid(std::string_view path, Kind kind) {
  if (path.empty()) return Bad("must not be empty");
  if (path.front() != '/') return Bad("must start with \"/\"");
  if (path.size() > kMaxLen) return Bad(fmt::format("must be at most {} bytes long", kMaxLen));
  for (char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return Bad("must not hold control characters");
    if (kForbidden.find(c) != std::string_view::npos) return Bad(fmt::format("must not hold the character '{}'", c));
  }
  if (!util::ValidUTF8(path)) return Bad("must be valid UTF-8");

  // The segments between the slashes, after the leading one.
  size_t start = 1;
  bool first = true;
  while (true) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view seg = path.substr(start, end - start);
    const bool last = end == path.size();
    if (seg.empty()) {
      if (!last) return Bad("must not hold an empty segment (\"//\")");
      if (kind != Kind::Page) return Bad("must name a file: it must not end in \"/\"");
    }
    if (seg == "." || seg == "..") return Bad("must not hold a \".\" or \"..\" segment");
    if (seg.size() > kMaxSegment) return Bad(fmt::format("must not hold a segment longer than {} bytes", kMaxSegment));
    if (first) {
      for (const auto& r : kReserved) {
        if (AtOrBelow(path.substr(1), r.path)) {
          return Bad(fmt::format("must not be /{} or below it: the site keeps it for {}", r.path, r.owner));
        }
      }
      first = false;
    }
    if (last) return {};
    start = end + 1;
  }
}

}  // namespace lnk
