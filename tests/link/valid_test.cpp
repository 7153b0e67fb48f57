/*
 * Feeds links to Valid and checks the verdict: a row with a null rule must be accepted, and any
 * other must be refused with its rule in the error's text. RunCases does this for the first two
 * tests, which therefore hold only data. The last test calls Valid itself, because it compares a
 * whole message instead of a fragment.
 */
#include "link/valid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lnk {
namespace {

struct Case {
  const char* name;
  // A std::string rather than a C string, because one row holds a NUL byte that would end a C
  // string early.
  std::string path;
  Kind kind;
  const char* rule;  // part of the failure's text; null: the link is sound
};

// n segments of len bytes each: "/aaa/aaa...".
std::string Segments(int n, size_t len) {
  // Each round adds a slash and len letters, so the result has n * (len + 1) bytes: Segments(4,
  // 255) is 4 * 256 = 1024, the longest link accepted, and adding "/a" makes the 1026 bytes of the
  // refused row.
  std::string out;
  for (int i = 0; i < n; ++i) out += "/" + std::string(len, 'a');
  return out;
}

void RunCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = Valid(c.path, c.kind);
    if (c.rule == nullptr) {
      // What follows << is evaluated only when the check fails, so error() isn't called on a link
      // that was accepted.
      EXPECT_TRUE(st) << st.error().text();
      continue;
    }
    // Leaves RunCases at the first link accepted by mistake, so later rows of that table don't
    // run; going on would read an error that isn't there.
    ASSERT_FALSE(st);
    // The code is the same for every refusal, so only the text below tells which rule was applied.
    EXPECT_EQ(st.error().code(), util::Code::InvalidLink);
    EXPECT_NE(st.error().text().find(c.rule), std::string::npos) << st.error().text();
  }
}

// Several rows sit right beside a forbidden form: a segment of exactly 255 bytes, "c..d", which
// has two dots without being a dot segment, and /docs/theme.css, whose name is reserved at the
// root but not in that folder.
TEST(Valid, LinksInUseStaySound) {
  RunCases({
      {"1 home page", "/", Kind::Page, nullptr},
      {"2 folder page", "/gallery/", Kind::Page, nullptr},
      {"3 page without a trailing slash", "/about", Kind::Page, nullptr},
      {"4 html page", "/about.html", Kind::Page, nullptr},
      {"5 home page by name", "/index.html", Kind::Page, nullptr},
      {"6 robots file", "/robots.txt", Kind::File, nullptr},
      {"7 file in a folder", "/css/site.css", Kind::File, nullptr},
      {"8 dot file", "/.well-known/security.txt", Kind::File, nullptr},
      {"9 letters beyond ASCII and a space", "/über uns/", Kind::Page, nullptr},
      {"10 dashes and dots inside names", "/a-b/c..d/-x", Kind::Page, nullptr},
      {"11 a segment of 255 bytes", "/" + std::string(255, 'a'), Kind::File, nullptr},
      {"12 the longest link", Segments(4, 255), Kind::File, nullptr},
      {"13 a name like a reserved one", "/theme.css.bak", Kind::File, nullptr},
      {"14 reserved name deeper down", "/docs/theme.css", Kind::File, nullptr},
  });
}

TEST(Valid, RefusesLinksThatBreakThePagesOrThePass) {
  // Some rows break two rules and so fix which one is reported: "/-/.." is refused for /- and not
  // for its parent segment, and an empty file link for being empty and not for lacking a slash.
  // The 256-letter segment makes a link of 257 bytes, far below 1024, so the total length can't be
  // what refuses it. Rows with a null rule are near misses that must pass, such as /_headers.txt
  // beside /_headers.
  RunCases({
      {"1 script", "javascript:alert(1)//", Kind::Page, "must start with \"/\""},
      {"2 relative", "about/", Kind::Page, "must start with \"/\""},
      {"3 parent alone", "..", Kind::File, "must start with \"/\""},
      {"4 empty file link", "", Kind::File, "must not be empty"},
      {"5 backslashes", "/..\\..\\Users\\Public\\evil.html", Kind::File, "'\\'"},
      {"6 drive colon", "/C:/x.txt", Kind::File, "':'"},
      {"7 question mark", "/about?x", Kind::Page, "'?'"},
      {"8 fragment", "/about#top", Kind::Page, "'#'"},
      {"9 angle bracket", "/<b>/", Kind::Page, "'<'"},
      {"10 line feed", "/a\nb/", Kind::Page, "control characters"},
      {"11 NUL", std::string("/a\0b", 4), Kind::File, "control characters"},
      {"12 delete", "/a\x7f", Kind::File, "control characters"},
      {"13 broken UTF-8", "/caf\xc3", Kind::File, "valid UTF-8"},
      {"14 doubled slash", "/a//b", Kind::Page, "empty segment"},
      {"15 doubled slash first", "//a", Kind::Page, "empty segment"},
      {"16 dot segment", "/a/./b", Kind::Page, "\".\" or \"..\" segment"},
      {"17 parent segment", "/a/../b", Kind::File, "\".\" or \"..\" segment"},
      {"18 parent at the end", "/-/..", Kind::File, "must not be /-"},
      {"19 climbing page", "/..", Kind::Page, "\".\" or \"..\" segment"},
      {"20 segment of 256 bytes", "/" + std::string(256, 'a'), Kind::File, "longer than 255 bytes"},
      {"21 too long", Segments(4, 255) + "/a", Kind::File, "at most 1024 bytes"},
      {"22 file at the root", "/", Kind::File, "must name a file"},
      {"23 file as a folder", "/docs/", Kind::File, "must name a file"},
      {"24 the ID space", "/-", Kind::File, "must not be /-"},
      {"25 below the ID space", "/-/ABCDEFGHJKMNPQR/", Kind::Page, "must not be /-"},
      {"26 theme style sheet", "/theme.css", Kind::File, "must not be /theme.css"},
      {"27 theme style sheet as a page", "/theme.css", Kind::Page, "must not be /theme.css"},
      {"28 below the style sheet", "/theme.css/x", Kind::File, "must not be /theme.css"},
      {"29 theme script", "/theme.js/", Kind::Page, "must not be /theme.js"},
      {"30 logo icons", "/favicon.ico", Kind::File, "the site logo's icon"},
      {"31 touch icon", "/apple-touch-icon.png", Kind::File, "the site logo's icon"},
      {"32 large icon", "/icon-192.png", Kind::File, "the site logo's icon"},
      {"33 reservation file", "/.well-known/tdmrep.json", Kind::File, "must not be /.well-known/tdmrep.json"},
      {"34 hosts' headers", "/_headers", Kind::File, "the headers static hosts send"},
      {"35 Apache's headers", "/.htaccess", Kind::File, "the headers Apache sends"},
      {"36 beside the reservation file", "/.well-known/security.txt", Kind::File, nullptr},
      {"37 a name that begins like one", "/_headers.txt", Kind::File, nullptr},
      {"38 sitemap", "/sitemap.xml", Kind::File, "must not be /sitemap.xml or below it: the site keeps it for the sitemap"},
      {"39 sitemap as a page", "/sitemap.xml", Kind::Page, "must not be /sitemap.xml"},
      {"40 another sitemap name", "/sitemap-art.xml", Kind::File, nullptr},
      {"41 missing-page page", "/404.html", Kind::File, "must not be /404.html"},
      {"42 missing-page page as a folder", "/404.html/", Kind::Page, "the page shown for a missing address"},
      {"43 another page of that name below", "/art/404.html", Kind::File, nullptr},
  });
}

TEST(Valid, MessageNamesTheRuleOnly) {
  auto st = Valid("/theme.css/evil", Kind::File);
  ASSERT_FALSE(st);
  // Compared whole, which also shows that the "evil" part of the link isn't repeated in the
  // message.
  EXPECT_EQ(st.error().text(), "link must not be /theme.css or below it: the site keeps it for the theme's style sheet");
}

}  // namespace
}  // namespace lnk
