/*
 * Checks how a destination folder and a link's path combine into the name of one file, and how
 * CleanPath normalises a path by itself. Both tests walk a table of inputs and exact expected
 * strings. The tables fix two main rules: a page whose last element has no .html or .htm ending
 * becomes a folder with an index.html, and parent elements in a link cannot climb above the
 * destination.
 */
#include "render/filepath.h"

#include <gtest/gtest.h>

namespace render {
namespace {

// Every link built below carries this ID, yet it appears in the result only where the path itself
// spells it out, as in case 6.
const stor::ID kID("ABCDEFGHJKMNPQR");

TEST(FilePath, MapsLinksInsideTheDestination) {
  struct Case {
    const char* name;
    const char* dest;
    // Picks the link class, and with it the index.html rule: "/about" as a Page ends in
    // about/index.html, while "/a" as a File stays a.
    lnk::Kind kind;
    const char* path;
    const char* want;
  } cases[] = {
      {"1 page with .html", "/srv/www", lnk::Kind::Page, "/about.html", "/srv/www/about.html"},
      {"2 page with .htm", "/srv/www", lnk::Kind::Page, "/a/b.htm", "/srv/www/a/b.htm"},
      {"3 page without extension", "/srv/www", lnk::Kind::Page, "/about", "/srv/www/about/index.html"},
      {"4 page with a trailing slash", "/srv/www", lnk::Kind::Page, "/about/", "/srv/www/about/index.html"},
      {"5 root page", "/srv/www", lnk::Kind::Page, "/", "/srv/www/index.html"},
      {"6 permanent link", "/srv/www", lnk::Kind::Page, "/-/ABCDEFGHJKMNPQR", "/srv/www/-/ABCDEFGHJKMNPQR/index.html"},
      {"7 dot in a folder, not the last element", "/srv/www", lnk::Kind::Page, "/v1.html/x", "/srv/www/v1.html/x/index.html"},
      {"8 destination with a trailing slash", "/srv/www/", lnk::Kind::File, "/robots.txt", "/srv/www/robots.txt"},
      {"9 destination with doubled slashes", "/srv//www//", lnk::Kind::File, "/robots.txt", "/srv/www/robots.txt"},
      {"10 relative destination", "site/./out", lnk::Kind::RSS, "/-/X.rss", "site/out/-/X.rss"},
      {"11 current folder", ".", lnk::Kind::File, "/a", "a"},
      {"12 empty destination is the current folder", "", lnk::Kind::File, "/a", "a"},
      {"13 doubled slashes in the link", "/srv/www", lnk::Kind::File, "//a//b", "/srv/www/a/b"},
      {"14 parent at the start", "/srv/www", lnk::Kind::File, "/../x", "/srv/www/x"},
      {"15 parents beyond the root", "/srv/www", lnk::Kind::File, "/a/../../../../etc/passwd", "/srv/www/etc/passwd"},
      {"16 parent page", "/srv/www", lnk::Kind::Page, "/..", "/srv/www/index.html"},
      {"17 link without a leading slash", "/srv/www", lnk::Kind::File, "../x", "/srv/www/x"},
      {"18 encoded parents stay names", "/srv/www", lnk::Kind::File, "/%2e%2e/%2E%2E/x", "/srv/www/%2e%2e/%2E%2E/x"},
      {"19 encoded slash stays a name", "/srv/www", lnk::Kind::File, "/..%2f..%2fx", "/srv/www/..%2f..%2fx"},
      {"20 dot elements", "/srv/www", lnk::Kind::Img, "/./a/./b.webp", "/srv/www/a/b.webp"},
      {"21 relative destination, climbing link", "out", lnk::Kind::File, "/../../x", "out/x"},
  };
  for (const auto& c : cases) {
    // Stays null for a kind without a case in the switch, and it is dereferenced below, so a row
    // with a new kind needs a new case too.
    std::shared_ptr<const lnk::Link> l;
    switch (c.kind) {
      case lnk::Kind::Page: l = std::make_shared<lnk::Page>(c.path, "post", kID, stor::Time()); break;
      case lnk::Kind::File: l = std::make_shared<lnk::File>(c.path, "file", kID, stor::Time()); break;
      case lnk::Kind::RSS: l = std::make_shared<lnk::RSS>(c.path, "feed", kID, stor::Time()); break;
      case lnk::Kind::Img: l = std::make_shared<lnk::Img>(c.path, "img", kID, stor::Time(), lnk::ImgMeta{}); break;
    }
    EXPECT_EQ(FilePath(c.dest, *l), c.want) << c.name;
  }
}

// A leading parent element survives in a relative path but is dropped at the root: "../a" is kept,
// "/../a" gives "/a". In "/a/./b/../c" the dot vanishes and the parent cancels b, leaving "/a/c".
TEST(FilePath, CleanPath) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."}, {"/", "/"}, {"//", "/"}, {"a/", "a"}, {"a//b/", "a/b"}, {"./a", "a"},
      {"a/..", "."}, {"../a", "../a"}, {"/../a", "/a"}, {"/a/./b/../c", "/a/c"},
  };
  // The quotes keep the empty input visible in a failure message.
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << '"' << c.in << '"';
}

}  // namespace
}  // namespace render
