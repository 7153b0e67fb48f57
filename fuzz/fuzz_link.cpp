// The rules for the owner's links on any input. The first byte chooses the
// kind (even: a page, odd: a file), the rest is the link. A link that is
// accepted must keep every rule when checked again by other means here,
// and must be published at exactly its own path inside the destination.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "link/link.h"
#include "link/valid.h"
#include "render/filepath.h"
#include "stor/id.h"
#include "util/utf8.h"

namespace {

// The rules again, segment by segment, with other means than Valid's.
bool KeepsTheRules(std::string_view path, lnk::Kind kind) {
  if (path.empty() || path[0] != '/' || path.size() > lnk::kMaxLen || !util::ValidUTF8(path)) return false;
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7f || std::string_view("\\:<>\"|?*#").find(static_cast<char>(c)) != std::string_view::npos) {
      return false;
    }
  }
  std::string_view rest = path.substr(1);
  bool first = true;
  for (;;) {
    const size_t slash = rest.find('/');
    const std::string_view seg = rest.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    if (seg.empty() && (!last || kind != lnk::Kind::Page)) return false;
    if (seg == "." || seg == ".." || seg.size() > lnk::kMaxSegment) return false;
    if (first) {
      for (std::string_view r : {"-", "theme.css", "theme.js", "favicon.ico", "apple-touch-icon.png", "icon-192.png"}) {
        if (seg == r) return false;
      }
      first = false;
    }
    if (last) return true;
    rest = rest.substr(slash + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const lnk::Kind kind = data[0] % 2 == 0 ? lnk::Kind::Page : lnk::Kind::File;
  const std::string path(reinterpret_cast<const char*>(data) + 1, size - 1);

  const bool ok = lnk::Valid(path, kind).has_value();
  fuzz::Check(ok == KeepsTheRules(path, kind), ok ? "an accepted link breaks a rule" : "a sound link is refused");
  if (!ok) return 0;

  // Published inside the destination, at the link's own path: no segment
  // is dropped or climbs, so no two sound links share a file by accident.
  const std::string dest = "/srv/www";
  const stor::ID id("ABCDEFGHJKMNPQR");
  std::string out;
  std::string want = dest + path;
  if (kind == lnk::Kind::Page) {
    out = render::FilePath(dest, lnk::Page(path, "post", id, stor::Time()));
    // A page is its folder's index.html unless it names an HTML file
    // itself; "/a.html/" is the page "/a.html".
    if (want.back() == '/') want.pop_back();
    if (!want.ends_with(".html") && !want.ends_with(".htm")) want += "/index.html";
  } else {
    out = render::FilePath(dest, lnk::File(path, "file", id, stor::Time()));
  }
  fuzz::Check(out.starts_with(dest + "/"), "published outside the destination");
  fuzz::Check(out == want, "published at another path than its own");
  return 0;
}
