// The site's Markdown: site links resolved against a real database, and the
// parser options the site turns on.
#include "mark/mark.h"

#include <gtest/gtest.h>

#include "funcs/media/media.h"
#include "stor/feed/feed.h"
#include "stor/post/post.h"
#include "stor/tag/tag.h"
#include "testutil/db.h"
#include "testutil/images.h"
#include "util/context.h"
#include "util/reader.h"
#include "util/strings.h"

namespace mark {
namespace {

// The img element of a picture shown through link at w by h, as the media
// functions write it.
std::string Pic(const stor::img::Img& im, const stor::item::ImgLink& link, int w, int h, const std::string& alt) {
  // The width feeds both halves of sizes: w = 400 gives "(max-width: 400px) 100vw, 400px", the
  // full viewport on narrow screens and a fixed width above that. The alt text goes in unescaped,
  // so pass it as it should stand in the HTML. The string ends in a newline, which is why the
  // cases put the closing p tag straight after it.
  const std::string px = std::to_string(w) + "px";
  return "<img loading=\"lazy\" src=\"" + link->String() + "\" srcset=\"" +
         funcs::media::SrcSet(im, opt::imgvar::ImgVar::Normal) + "\" sizes=\"(max-width: " + px + ") 100vw, " + px +
         "\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\" alt=\"" + alt + "\">\n";
}

// GoogleTest builds a new fixture for each test, so no test sees another's database or IDs. The
// fixture holds a plain post, a post with a content warning and a tag, all committed before the
// test body runs.
class MarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::LogCapture quiet;
    db_ = testutil::MigratedDB(dir_);
    post_.ID = stor::NewID();
    // The ampersand lets the cases see that a title used as link text is escaped to "&amp;".
    post_.Name = "Cat & Dog";
    post_.Link = "/cat";
    util::Context ctx;
    // Wider than the 320 of the small size, so the two sizes can be told apart in the cases: small
    // is 320 by 240 (300 × 320 / 400), while medium keeps 400 by 300.
    util::MemReader r(testutil::SaveAs(testutil::Photo(400, 300), ".png"));
    ASSERT_TRUE(post_.Img.ImgInput(ctx, "image/png", r));
    cw_.ID = stor::NewID();
    cw_.Name = "Warned";
    // This text is the only thing that sets the post up for censoring; post_ has none.
    cw_.CW = "spiders";
    // Already within the small size, so its thumbnail is expected at 300 by 300, not enlarged.
    util::MemReader r2(testutil::SaveAs(testutil::Photo(300, 300), ".png"));
    ASSERT_TRUE(cw_.Img.ImgInput(ctx, "image/png", r2));
    tag_.ID = stor::NewID();
    tag_.Name = "ink";
    auto tx = db_->Begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(post_.Save(*tx));
    ASSERT_TRUE(cw_.Save(*tx));
    ASSERT_TRUE(tag_.Save(*tx));
    ASSERT_TRUE(tx->Commit());
    // From here on the posts are the rows as read back, so expected links and picture addresses
    // come from stored data, as they do for the parser. The IDs must be read before the move
    // replaces each post.
    auto p = stor::post::FetchByID(*db_, post_.ID);
    ASSERT_TRUE(p);
    post_ = std::move(*p);
    auto c = stor::post::FetchByID(*db_, cw_.ID);
    ASSERT_TRUE(c);
    cw_ = std::move(*c);
  }

  // Returns an empty string on failure, since ASSERT macros work only in void functions; the
  // caller's comparison then normally fails as well. Log output is captured here, so a test that
  // inspects the log must call the parser directly.
  std::string Convert(const std::string& src, NoCensor nc = NoCensor::No) {
    testutil::LogCapture quiet;
    auto out = Default(*db_, nc).Convert(src);
    EXPECT_TRUE(out) << out.error().text();
    return out ? *out : "";
  }

  // Goes through the item lookup because tag_, unlike the posts, is not read back in SetUp.
  std::string TagPage() {
    auto item = stor::item::FetchByID(*db_, tag_.ID);
    EXPECT_TRUE(item);
    return item ? (*item)->Canonical()->String() : "";
  }

  // Declared before db_ because members are destroyed in reverse order: the database is closed
  // before its directory goes.
  testutil::ScratchDir dir_;
  std::unique_ptr<stor::DB> db_;
  stor::post::Post post_, cw_;
  stor::tag::Tag tag_;
};

TEST_F(MarkTest, SiteLinksAndOptions) {
  const std::string id = post_.ID.String();
  const std::string page = post_.Canonical()->String();
  // Fifteen characters, the length of an ID, so it is looked up and not found. Strings of 14 or 16
  // characters are left as ordinary links.
  const std::string missing = "ZZZZZZZZZZZZZZZ";
  // The HTML is compared whole, newlines included. A failed lookup is no conversion error: the
  // link stays as written and a hint follows it as an HTML comment.
  struct Case {
    const char* name;
    std::string md;
    std::string html;
  } cases[] = {
      {"link with text keeps it, emphasis too", "[see *this*](" + id + ")",
       "<p><a href=\"" + page + "\">see <em>this</em></a></p>\n"},
      {"empty link text shows the title, escaped", "[](" + id + ")",
       "<p><a href=\"" + page + "\">Cat &amp; Dog</a></p>\n"},
      {"blank link text shows the title", "[  ](" + id + ")",
       "<p><a href=\"" + page + "\">Cat &amp; Dog</a></p>\n"},
      {"link title", "[x](" + id + " \"A title\")", "<p><a href=\"" + page + "\" title=\"A title\">x</a></p>\n"},
      {"link to a tag", "[](" + tag_.ID.String() + ")",
       "<p><a href=\"" + TagPage() + "\">ink</a></p>\n"},
      {"missing item: plain link and a hint", "[gone](" + missing + ")",
       "<p><a href=\"" + missing + "\">gone</a>\n<!-- sitelinks: item id " + missing +
           ": item: not found -->\n</p>\n"},
      {"unset ID is looked up and fails", "[x](AAAAAAAAAAAAAAA)",
       "<p><a href=\"AAAAAAAAAAAAAAA\">x</a>\n<!-- sitelinks: item id AAAAAAAAAAAAAAA: item: not found -->\n</p>\n"},
      {"lower case, slash, 14 or 16 characters: ordinary links",
       "[a](" + util::ToLower(id) + ") [b](/" + id + ") [c](" + id.substr(1) + ") [d](" + id + "A)",
       "<p><a href=\"" + util::ToLower(id) + "\">a</a> <a href=\"/" + id + "\">b</a> <a href=\"" + id.substr(1) +
           "\">c</a> <a href=\"" + id + "A\">d</a></p>\n"},
      {"image of a post: thumb, size, alt", "![My cat](" + id + " \"Thumb LRG\")",
       "<p>" + Pic(post_.Img, post_.Img.Medium(), 400, 300, "My cat") + "</p>\n"},
      {"image description starting with emphasis gives no alt", "![*My* cat](" + id + " \"thumb\")",
       "<p>" + Pic(post_.Img, post_.Img.Small(), 320, 240, "") + "</p>\n"},
      {"a site image inside a site image's description is shown once",
       "![![x](" + id + ")](" + id + " \"thumb\")",
       "<p>" + Pic(post_.Img, post_.Img.Small(), 320, 240, "") + "</p>\n"},
      {"image of a tag is no post: hint", "![x](" + tag_.ID.String() + ")",
       "<p><img src=\"" + tag_.ID.String() + "\" alt=\"x\" />\n<!-- sitelinks: id " + tag_.ID.String() +
           ": post: not found -->\n</p>\n"},
      {"typographer", "\"Hi\" -- it's... ---", "<p>\u201cHi\u201d \u2013 it\u2019s\u2026 \u2014</p>\n"},
      {"strikethrough with double tildes only", "~~gone~~ ~kept~", "<p><del>gone</del> ~kept~</p>\n"},
      {"bare https address, not ftp", "see https://example.org/a and ftp://example.org",
       "<p>see <a href=\"https://example.org/a\">https://example.org/a</a> and ftp://example.org</p>\n"},
      {"heading ids, repeated and punctuated", "# Hello, World!\n\n## Hello World\n\n### ***\n",
       "<h1 id=\"hello-world\">Hello, World!</h1>\n<h2 id=\"hello-world-1\">Hello World</h2>\n"
       "<h3 id=\"heading\">***</h3>\n"},
      {"malformed UTF-8 becomes replacement characters", "caf\xe9 \xc3", "<p>caf\ufffd \ufffd</p>\n"},
      {"raw HTML passes", "<div class=\"x\">hi</div>\n\n<script>x</script>", "<div class=\"x\">hi</div>\n<script>x</script>\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Convert(c.md), c.html) << c.name;
}

// Unlike the full parser, this one puts no p element around its output and turns a line break into
// a br element.
TEST_F(MarkTest, SimpleDialectWithSiteLinks) {
  const std::string id = post_.ID.String();
  struct Case {
    const char* name;
    std::string md;
    std::string html;
  } cases[] = {
      {"site link in a credit line", "by [](" + id + ") *and* friends",
       "by <a href=\"" + post_.Canonical()->String() + "\">Cat &amp; Dog</a> <em>and</em> friends"},
      {"media never censored", "![](" + cw_.ID.String() + " \"thumb\")",
       Pic(cw_.Img, cw_.Img.Small(), 300, 300, "")},
      {"headings stay text, lines break", "# not a heading\nsecond line", "# not a heading<br />\nsecond line"},
      {"missing item: hint", "[x](ZZZZZZZZZZZZZZZ)",
       "<a href=\"ZZZZZZZZZZZZZZZ\">x</a>\n<!-- sitelinks: item id ZZZZZZZZZZZZZZZ: item: not found -->\n"},
  };
  testutil::LogCapture quiet;
  for (const auto& c : cases) {
    auto out = Simple(*db_).Convert(c.md);
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(*out, c.html) << c.name;
  }
}

TEST_F(MarkTest, CensoredMediaUnlessNoCensor) {
  // The title also asks for no caption, which the figcaption check below relies on.
  const std::string md = "![](" + cw_.ID.String() + " \"nocaption\")";
  const std::string shown = Convert(md);
  EXPECT_NE(shown.find("<figure class=\"censor cw\">"), std::string::npos) << shown;
  EXPECT_NE(shown.find("style=\"display:none;\""), std::string::npos) << shown;
  EXPECT_EQ(shown.find("figcaption"), std::string::npos) << shown;
  // Censoring can be lifted for the whole parser by the argument or for one picture by its title;
  // both must give the same start of output.
  for (const std::string& uncensored : {Convert(md, NoCensor::Yes), Convert("![](" + cw_.ID.String() + " \"nocensor\")")}) {
    // This also catches the title word "nocensor" leaking into the HTML.
    EXPECT_EQ(uncensored.find("censor"), std::string::npos) << uncensored;
    EXPECT_TRUE(uncensored.starts_with("<p><figure>\n<img loading=\"lazy\" src=\"" + cw_.Img.Medium()->String()))
        << uncensored;
  }
}

TEST_F(MarkTest, FailedLookupIsLoggedOnce) {
  testutil::LogCapture log;
  // Calls the parser directly, as the Convert helper would capture the message itself.
  ASSERT_TRUE(Default(*db_, NoCensor::No).Convert("[x](ZZZZZZZZZZZZZZZ)"));
  const std::string text = log.text();
  EXPECT_NE(text.find("sitelink transformer failure"), std::string::npos) << text;
  // First and last position agree only if the message occurs once. The check above is needed too,
  // because with no message both are npos and would compare equal.
  EXPECT_EQ(text.find("sitelink transformer failure"), text.rfind("sitelink transformer failure")) << text;
}

}  // namespace
}  // namespace mark
