// Hostile post bodies through the site's Markdown: raw HTML passes the
// Markdown converter unchanged, so every hostile HTML input must come out of
// mark.Convert as safe as out of the sanitiser itself, and Markdown's own
// links, images and site links must not open another way in. The site's
// own media and censoring markup must survive whole.
#include <gtest/gtest.h>

#include "funcs/mark/mark.h"
#include "sanitize/corpus.h"
#include "sanitize/output_check.h"
#include "stor/post/post.h"
#include "testutil/db.h"
#include "testutil/images.h"
#include "util/context.h"
#include "util/reader.h"

namespace funcs::mark {
namespace {

using sanitize::testing::Hostile;

// gtest builds a new fixture for each TEST_F, so each test starts with its own scratch directory
// and freshly migrated database, and posts saved by one test can't be found by another.
class HostileMarkdownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::LogCapture quiet;
    db_ = testutil::MigratedDB(dir_);
  }

  // The body is passed as the single argument, so no size or censoring option comes from outside
  // it.
  std::string Convert(const std::string& body) {
    std::vector<Arg> args = {body};
    return mark::Convert(*db_, args).html;
  }

  // FindUnsafe gives an empty string when it finds nothing. The check doesn't stop at a failure,
  // so one run reports all failing inputs with their output.
  void ExpectSafe(const std::vector<Hostile>& corpus) {
    testutil::LogCapture quiet;  // unknown IDs in the corpus log their lookups
    for (const auto& c : corpus) {
      const std::string out = Convert(c.in);
      EXPECT_EQ(sanitize::testing::FindUnsafe(out), "") << c.name << "\n in: " << c.in << "\nout: " << out;
    }
  }

  // Declared before db_ because members are destroyed in reverse order: the database goes first,
  // then the directory it was opened in.
  testutil::ScratchDir dir_;
  std::unique_ptr<stor::DB> db_;
};

TEST_F(HostileMarkdownTest, HostileHTMLInABody) {
  ExpectSafe(sanitize::testing::MarkupCorpus());
  ExpectSafe(sanitize::testing::HandlerCorpus());
  ExpectSafe(sanitize::testing::URLCorpus());
}

// The post's name itself holds a quote and a tag, so a site link with empty text also tests what
// is taken from the database. The post must be committed first, as Convert looks it up through
// db_.
TEST_F(HostileMarkdownTest, MarkdownLinksAndImages) {
  stor::post::Post p;
  p.ID = stor::NewID();
  p.Name = "A \"post\" <b>";
  auto tx = db_->Begin();
  ASSERT_TRUE(tx);
  ASSERT_TRUE(p.Save(*tx));
  ASSERT_TRUE(tx->Commit());
  const std::string id = p.ID.String();
  // The title cases carry two levels of escaping: after C++ the first reads "t\"
  // onclick=\"alert(1)", and after Markdown the title is t" onclick="alert(1), which would end the
  // attribute if written unescaped.
  ExpectSafe({
      {"javascript link", "[x](javascript:alert(1))"},
      {"javascript link, entity", "[x](java&#115;cript:alert(1))"},
      {"javascript link, escaped colon", "[x](javascript&#58;alert(1))"},
      {"javascript image", "![x](javascript:alert(1))"},
      {"data image", "![x](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)"},
      {"autolink javascript", "<javascript:alert(1)>"},
      {"autolink vbscript", "<vbscript:msgbox(1)>"},
      {"reference link", "[x][r]\n\n[r]: javascript:alert(1)"},
      {"link title breaks out", "[x](/a \"t\\\" onclick=\\\"alert(1)\")"},
      {"site link title breaks out", "[x](" + id + " \"t\\\" onclick=\\\"alert(1)\")"},
      {"site link title with a tag", "[](" + id + " \"<img src=x onerror=alert(1)>\")"},
      {"site link with the post's own name", "[](" + id + ")"},
      {"site image title with handlers", "![x](" + id + " \"onerror=alert(1) thumb\")"},
      {"site image alt with a quote", "![\" onerror=\"alert(1)](" + id + ")"},
      {"missing ID comment breaks out", "[x](ZZZZZZZZZZZZZZZ)--><script>alert(1)</script>"},
      {"html block and markdown mixed", "<div\nonclick=alert(1)>\n\n*x*\n\n</div>"},
      {"code span holding a tag", "`<script>alert(1)</script>`"},
  });
}

// The post has both a content warning and an adult rating, so the two notices and their reveal
// buttons must appear together.
TEST_F(HostileMarkdownTest, SiteMediaAndCensoringSurvive) {
  stor::post::Post p;
  p.ID = stor::NewID();
  p.Name = "Warned";
  p.CW = "spiders";
  p.Rating = opt::rating::Rating::Adult;
  util::Context ctx;
  util::MemReader r(testutil::SaveAs(testutil::Photo(200, 100), ".png"));
  ASSERT_TRUE(p.Img.ImgInput(ctx, "image/png", r));
  auto tx = db_->Begin();
  ASSERT_TRUE(tx);
  ASSERT_TRUE(p.Save(*tx));
  ASSERT_TRUE(tx->Commit());

  // One body holds the picture twice, as a thumbnail and as a full figure.
  const std::string out = Convert("![A cat](" + p.ID.String() + " \"thumb\") and ![](" + p.ID.String() + ")");
  EXPECT_EQ(sanitize::testing::FindUnsafe(out), "") << out;
  // The warning sign is expected as the character itself, although media::Show writes it as a
  // numeric entity. The adult button starts hidden because the content warning comes first.
  for (const char* piece : {"<figure class=\"censor cw\">", "<h2>\u26a0 Content Warning \u26a0</h2>",
                            "<button class=\"censored adult\" style=\"display:none;\">",
                            "<strong>Reveal Content</strong>", "<p class=\"censor adult\">",
                            "<figure class=\"censored cw\" style=\"display:none;\">",
                            "alt=\"Blurred image to censor the details.\"",
                            "<em class=\"media-name\"><a href=\"/-/"}) {
    EXPECT_NE(out.find(piece), std::string::npos) << piece << "\n" << out;
  }
  // media::Show puts loading="lazy" on its pictures; here the attribute must be gone.
  EXPECT_EQ(out.find("loading="), std::string::npos) << out;
}

}  // namespace
}  // namespace funcs::mark
