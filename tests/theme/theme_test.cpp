// The zebra theme over records read back from a real database: the skeleton,
// post, feed and tag pages and RSS item bodies, with the pieces of markup
// that visitors, search engines and feed readers rely on.
#include "theme/theme.h"

#include <gtest/gtest.h>

#include "embedded/themes.h"
#include "funcs/censor/censor.h"
#include "funcs/img/img.h"
#include "funcs/media/media.h"
#include "funcs/time/time.h"
#include "mark/simple/simple.h"
#include "stor/feed/feed.h"
#include "stor/post/post.h"
#include "stor/site/site.h"
#include "stor/tag/tag.h"
#include "testutil/db.h"
#include "testutil/images.h"
#include "util/context.h"
#include "util/reader.h"

namespace theme {
namespace {

using stor::post::Post;

// Counts matches that do not overlap, because the search goes on behind the last match: "aa" is
// found twice in "aaaa". The needle must not be empty, since the position would then never move
// on.
std::size_t Count(const std::string& s, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + needle.size())) ++n;
  return n;
}

// The markup between the first start and the next end, both included; ""
// when missing.
std::string Between(const std::string& s, const std::string& start, const std::string& end) {
  std::size_t a = s.find(start);
  if (a == std::string::npos) return "";
  // The end is looked for from the start's position onwards, so an earlier end marker is passed
  // over.
  std::size_t b = s.find(end, a);
  return b == std::string::npos ? "" : s.substr(a, b + end.size() - a);
}

// Gives a test its own migrated database, a site, one saved feed and the loaded zebra theme. Tests
// build posts with Make, which writes them and reads them back, and render them with PostPage,
// FeedPage or a PageData of their own. GoogleTest constructs a new fixture for each test, so
// changes to site_ or feed_ do not reach the next one.
class ThemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lives to the end of SetUp, so the log lines of migrating, saving and loading are collected
    // here and dropped with it.
    testutil::LogCapture quiet;
    db_ = testutil::MigratedDB(dir_);
    site_ = stor::site::New();
    site_.Title = "Ink & Paper";
    site_.SubTitle = "";
    site_.Desc = "Drawings by hand";
    site_.URL = "https://example.org";
    feed_.ID = stor::NewID();
    feed_.Name = "Sketches";
    feed_.Desc = "Daily *sketches*";
    ASSERT_TRUE(Save(feed_));
    // InFeed copies Mod and Link out of feed_, so the fixture keeps the record as the database has
    // it, not as it was filled in above.
    feed_ = stor::feed::FetchByID(*db_, feed_.ID).value();
    auto th = Load(*db_, "zebra");
    ASSERT_TRUE(th) << th.error().text();
    theme_ = std::move(*th);
  }

  // Saves one record in a transaction of its own. R is any record whose Save takes the
  // transaction; Commit comes last, so an error before it is returned with nothing committed.
  template <class R>
  util::Status Save(R& r) {
    auto tx = db_->Begin();
    if (!tx) return util::Fail(tx.error());
    TRY(r.Save(*tx));
    return tx->Commit();
  }

  // Whole Unix seconds from SQLite's clock, so the ages given to posts are measured on the same
  // clock that SQL statements see.
  std::int64_t Now() {
    std::int64_t now = 0;
    EXPECT_TRUE(db_->QueryRow("SELECT unixepoch()").Scan(now));
    return now;
  }

  // A post saved with the given changes and read back; published an hour
  // ago unless the change says otherwise.
  template <class F>
  Post Make(const std::string& name, F&& change) {
    Post p;
    p.ID = stor::NewID();
    p.Name = name;
    p.Pub = {stor::Time::FromUnix(Now() - 3600), true};
    // Runs after the defaults are set, so a test can override them: an empty Pub makes a draft,
    // and InFeed replaces the time by one of its own.
    change(p);
    auto st = Save(p);
    EXPECT_TRUE(st) << st.error().text();
    // Audio and video bytes come from the media tool in the program; their
    // content does not matter to the markup.
    if (p.AV.ID.IsSet()) {
      // Has to stand between saving and reading back: before the save there is no row for UPDATE
      // to change, and after the read the returned post would not reflect it.
      EXPECT_TRUE(db_->Exec("UPDATE av SET data = randomblob(64) WHERE id = ?", {p.AV.ID}));
    }
    auto got = stor::post::FetchByID(*db_, p.ID);
    EXPECT_TRUE(got) << got.error().text();
    // A failed read is already recorded by the EXPECT above; the empty post lets the test run on
    // without touching a value that is not there.
    return got ? std::move(*got) : Post();
  }
  Post Make(const std::string& name) {
    return Make(name, [](Post&) {});
  }

  // Meant for use inside Make's change. It sets the feed and the publishing time together, because
  // the time decides the post's place in the feed's order and so its neighbours in the navigation.
  void InFeed(Post& p, std::int64_t pub) {
    p.Feed = stor::item::Feed(feed_.ID, feed_.Mod, feed_.Link, feed_.Name);
    p.Pub = {stor::Time::FromUnix(pub), true};
  }

  // Feeds a real 64x48 PNG through the same input call that takes a picture with its MIME type.
  // ASSERT_TRUE needs a function returning void and leaves just this helper, so the calling test
  // continues after a failure here.
  static void AddPicture(Post& p) {
    util::Context ctx;
    util::MemReader r(testutil::SaveAs(testutil::Photo(64, 48), ".png"));
    ASSERT_TRUE(p.Img.ImgInput(ctx, "image/png", r));
    p.Img.Alt = "ink";
  }

  // Sets the ID and type alone. The ID being set is what makes Make put placeholder bytes into the
  // stored row.
  static void AddAV(Post& p, const std::string& mime) {
    p.AV.ID = stor::NewID();
    p.AV.Mime = mime;
  }

  // Renders a post without a menu and with a fixed Cache value, which the theme's stylesheet and
  // script links must repeat as "?v=c4che". An error is recorded as a failure and yields "", so
  // callers can go on with a plain string.
  std::string PostPage(const Post& p) {
    PageData d;
    d.Post = &p;
    d.Site = &site_;
    d.Link = p.Canonical().get();
    d.Cache = "c4che";
    auto html = theme_.ExecPost(d);
    EXPECT_TRUE(html) << html.error().text();
    return html.value_or("");
  }

  // Renders feed_ as it stands in memory, so a test can change Disp or Tease between calls without
  // saving. The page shows the posts handed in, in their order, and does not look them up: the
  // same post may be passed several times.
  std::string FeedPage(const std::vector<Post>& posts) {
    PageData d;
    d.Feed = &feed_;
    d.Posts = &posts;
    d.Site = &site_;
    d.Cache = "c4che";
    auto html = theme_.ExecFeed(d);
    EXPECT_TRUE(html) << html.error().text();
    return html.value_or("");
  }

  testutil::ScratchDir dir_;
  std::unique_ptr<stor::DB> db_;
  stor::site::Site site_;
  stor::feed::Feed feed_;
  Theme theme_;
};

TEST_F(ThemeTest, LoadsTheCompiledInTheme) {
  EXPECT_EQ(theme_.Name, "zebra");
  // Water.css comes first with its licence, then the theme's own rules.
  EXPECT_TRUE(theme_.CSS.starts_with("/*! Water.css (dark)")) << theme_.CSS.substr(0, 80);
  EXPECT_NE(theme_.CSS.find("Copyright © 2019 Kognise"), std::string::npos);
  // Compares positions in the stylesheet. A missing Water.css rule gives npos, the largest value,
  // and so fails the comparison too.
  EXPECT_LT(theme_.CSS.find("--background-body: #202b38;"), theme_.CSS.find(".site-banner {"));
  EXPECT_NE(theme_.JS.find("isAnAdult"), std::string::npos);
  EXPECT_NE(theme_.JS.find("adult-popup"), std::string::npos);
}

TEST_F(ThemeTest, LoadNamesTheFileThatFails) {
  // A copy of the real theme under the name "t", with one file changed per case.
  std::map<std::string, std::string> real;
  for (const auto& path : embedded::themes().Names()) {
    ASSERT_TRUE(path.starts_with("zebra/"));
    // Cuts the six characters of "zebra/", so "zebra/post.mustache" becomes "t/post.mustache". The
    // ASSERT before it makes sure that there is such a prefix to cut.
    real["t/" + path.substr(6)] = std::string(embedded::themes().Open(path).value());
  }
  const std::string pre = "failed to load t theme's ";
  // The label in a message names the template being built, which need not be the broken file. A
  // credits.mustache with an open block is reported under the post template. A missing
  // card.mustache is also reported there, but one with an unclosed section inside its block comes
  // up under the feed template.
  struct Case {
    const char* file;
    const char* text;  // nullptr: the file is missing
    std::string err;   // the whole text, or its start when it ends in ": "
  } cases[] = {
      {"style.css", nullptr, pre + "CSS: open t/style.css: file does not exist"},
      {"script.js", nullptr, pre + "script: open t/script.js: file does not exist"},
      {"base.mustache", "<main>{{#Post}}</main>", pre + "base template: "},
      {"base.mustache", "{{$head}}", pre + "base template: t/base.mustache: block head is not closed"},
      {"post.mustache", "{{$sidebar}}x{{/sidebar}}", pre + "post template: t/post.mustache: the skeleton has no block sidebar"},
      {"credits.mustache", "{{$credits}}", pre + "post template: t/credits.mustache: block credits is not closed"},
      {"feed.mustache", "<p>{{$title}}x{{/title}}", pre + "feed template: t/feed.mustache: text outside a block"},
      {"feed.mustache", "{{$content}}{{^Posts}}{{/content}}", pre + "feed template: "},
      {"rss.mustache", "{{/Post}}", pre + "rss template: "},
      {"rss.mustache", "{{>footer}}", pre + "rss template: no block named footer"},
      {"tag.mustache", nullptr, pre + "tag template: open t/tag.mustache: file does not exist"},
      {"404.mustache", nullptr, pre + "404 template: open t/404.mustache: file does not exist"},
      {"card.mustache", nullptr, pre + "post template: open t/card.mustache: file does not exist"},
      {"card.mustache", "{{$card}}{{#Posts}}{{/card}}", pre + "feed template: "},
  };
  for (const auto& c : cases) {
    // Starts again from the complete theme, so the one change made below is the sole reason for
    // the load to fail.
    std::map<std::string, std::string> files = real;
    if (c.text) {
      files["t/" + std::string(c.file)] = c.text;
    } else {
      files.erase("t/" + std::string(c.file));
    }
    // The second half of each pair is a view into the strings of files, so files must stay alive
    // and unchanged until Load is done.
    std::vector<std::pair<std::string, std::string_view>> table(files.begin(), files.end());
    util::EmbedFS fs(table);
    auto th = Load(*db_, fs, "t");
    ASSERT_FALSE(th) << c.file;
    // Where the wanted text ends in ": ", the rest is the template engine's own wording and is not
    // pinned down. The size check still demands that something follows the colon.
    if (c.err.ends_with(": ")) {
      EXPECT_TRUE(th.error().text().starts_with(c.err)) << th.error().text();
      EXPECT_GT(th.error().text().size(), c.err.size()) << "the engine's reason is missing";
    } else {
      EXPECT_EQ(th.error().text(), c.err);
    }
  }
  // An unknown theme has no message of its own. The stylesheet is the first file asked for, so its
  // absence is what gets reported.
  EXPECT_EQ(Load(*db_, "nosuch").error().text(), "failed to load nosuch theme's CSS: open nosuch/style.css: file does not exist");
}

TEST_F(ThemeTest, SkeletonAndEscaping) {
  // The name holds the characters that HTML must escape, both in text and inside attributes. The
  // body mixes three things with different fates: the template tag stays as typed, the raw bold
  // tags pass through, and the starred word becomes emphasis.
  Post p = Make("Tom & \"Jerry\" <3", [](Post& p) { p.Body = "A {{Site.Title}} <b>bold</b> *claim*"; });
  // The subtitle is plain text and gets escaped, while the header and footer set below are
  // Markdown and come out as paragraphs.
  site_.SubTitle = "Works on <paper>";
  site_.Header = "Welcome *in*";
  site_.Footer = "Made by hand";
  site_.Lang = "de-AT";
  // This post has no feed and PostPage passes no menu, so neither source of a nav element applies;
  // the count of zero below depends on both.
  std::string html = PostPage(p);
  for (const std::string& want : {
           std::string("<html lang=\"de-AT\">"),
           std::string("<title>Tom &amp; &quot;Jerry&quot; &lt;3 | Ink &amp; Paper</title>"),
           std::string("<link rel=\"stylesheet\" href=\"/theme.css?v=c4che\">"),
           std::string("<script src=\"/theme.js?v=c4che\"></script>"),
           std::string("<meta property=\"og:title\" content=\"Tom &amp; &quot;Jerry&quot; &lt;3\">"),
           // The site title leads home.
           std::string("<h1><a href=\"/\" rel=\"home\">Ink &amp; Paper</a></h1>\n<em>Works on &lt;paper&gt;</em>"),
           std::string("<div class=\"site-header\"><p>Welcome <em>in</em></p>\n</div>"),
           std::string("<div class=\"site-footer\"><p>Made by hand</p>\n</div>"),
           // The body is converted once and never read as a template.
           std::string("<p>A {{Site.Title}} <b>bold</b> <em>claim</em></p>"),
       }) {
    EXPECT_NE(html.find(want), std::string::npos) << want << "\n" << html;
  }
  EXPECT_TRUE(html.find("<!DOCTYPE html>") < html.find("<header>"));
  // Controls stand above and below main; without a feed there are none.
  EXPECT_EQ(Count(html, "<nav"), 0u);
  EXPECT_NE(html.find("</header>\n"), std::string::npos);
}

TEST_F(ThemeTest, IconLinksAndLogoOnlyWithALogo) {
  // The same post is rendered before and after the site gets its logo, so the logo is what makes
  // the difference between the two pages.
  Post p = Make("Cat");
  std::string without = PostPage(p);
  EXPECT_EQ(without.find("rel=\"icon\""), std::string::npos);
  EXPECT_EQ(without.find("apple-touch-icon"), std::string::npos);
  EXPECT_EQ(without.find("site-logo"), std::string::npos);

  // Points DestPath into the scratch folder, so whatever is written there during the update goes
  // away with the fixture.
  site_.DestPath = dir_ / "www";
  util::Context ctx;
  // At 256 pixels square the picture is larger than the 192 and 180 pixel icons asked for below,
  // and its one view in the srcset is 256 wide.
  util::MemReader r(testutil::SaveAs(testutil::Photo(256, 256), ".png"));
  ASSERT_TRUE(site_.Logo.ImgInput(ctx, "image/png", r));
  site_.Logo.Alt = "A \"quill\"";
  // The site is changed with Update rather than Save, so the fixture's Save helper does not fit
  // and the transaction is written out here.
  auto tx = db_->Begin().value();
  ASSERT_TRUE(site_.Update(tx));
  ASSERT_TRUE(tx.Commit());
  // Replaces the site by its stored form, so the icon links wanted below are those of a logo that
  // went through the database, as on a real page.
  site_ = stor::site::Fetch(*db_).value();
  ASSERT_TRUE(site_.HasLogo());
  const auto& logo = site_.Logo;
  std::string with = PostPage(p);
  // Ends with the opening of the script element, which pins the three icon links as one block
  // directly in front of the theme's script.
  const std::string icons = "<link rel=\"icon\" type=\"image/x-icon\" sizes=\"48x48 32x32 16x16\" href=\"" +
                            logo.Favicon()->String() +
                            "\">\n<link rel=\"icon\" type=\"image/png\" sizes=\"192x192\" href=\"" +
                            logo.Icon192()->String() + "\">\n<link rel=\"apple-touch-icon\" sizes=\"180x180\" href=\"" +
                            logo.AppleTouchIcon()->String() + "\">\n<script";
  EXPECT_NE(with.find(icons), std::string::npos) << with;
  // Shown 100 pixels high, from the views the 256-pixel logo has.
  EXPECT_NE(with.find("<div class=\"site-banner\">\n<img class=\"site-logo\" src=\"" + logo.Small()->String() +
                      "\" srcset=\"" + logo.Small()->String() + " 256w\" sizes=\"100px\" width=\"100\" height=\"100\""
                      " alt=\"Site logo. A &quot;quill&quot;\">\n<div class=\"site-title\">"),
            std::string::npos)
      << with;
}

TEST_F(ThemeTest, FeedNavigationOnPostPages) {
  std::int64_t now = Now();
  // Published 300, 200 and 100 seconds ago, and saved in the same order. For the middle post, the
  // oldest is therefore both first and previous, and the newest both next and latest.
  Post oldest = Make("Oldest", [&](Post& p) { InFeed(p, now - 300); });
  Post middle = Make("Middle", [&](Post& p) { InFeed(p, now - 200); });
  Post newest = Make("Newest", [&](Post& p) { InFeed(p, now - 100); });
  // The oldest post was read back while it was alone in the feed and the middle one before the
  // newest existed, so their neighbours were incomplete. The newest was read last and needs no
  // second fetch.
  for (Post* p : {&oldest, &middle}) *p = stor::post::FetchByID(*db_, p->ID).value();  // with their final Ctrls
  const auto link = [](const stor::item::Paged& p) { return p.Canonical()->String(); };
  // Prev and next say what they are, for the picture viewer and for
  // browsers that move by them.
  const auto item = [&](const Post& p, const std::string& text, const std::string& rel = "") {
    return "<li><a href=\"" + link(p) + "\" title=\"" + p.Name + "\"" + (rel.empty() ? "" : " rel=\"" + rel + "\"") + ">" +
           text + "</a></li>\n";
  };
  // The feed's link as the post read it: saving posts into the feed moves its mod.
  const auto feed = [&](const Post& p) {
    EXPECT_EQ(p.Feed->ID, feed_.ID);
    return "<li>·&nbsp;<a href=\"" + link(*p.Feed) +
           "\" aria-description=\"back to the post's feed\">Sketches</a>&nbsp;·</li>\n";
  };
  const std::string open =
      "<nav class=\"ctrls\">\n<menu aria-label=\"feed navigation\" aria-description=\"navigation controls to "
      "other posts in the feed\">\n";
  const std::string close = "</menu>\n</nav>";

  // Without First and Last, their entries disappear altogether. That differs from a missing Prev
  // or Next, whose label stays in the list as plain text, as the oldest and newest cases show.
  Post noFirst = middle;
  noFirst.Ctrls->First.reset();
  noFirst.Ctrls->Last.reset();
  struct Case {
    const char* name;
    const Post* post;
    std::string want;
  } cases[] = {
      {"middle", &middle,
       open + item(oldest, "≪&nbsp;First") + item(oldest, "&lt;&nbsp;Prev", "prev") + feed(middle) +
           item(newest, "Next&nbsp;&gt;", "next") + item(newest, "Latest&nbsp;≫") + close},
      {"oldest: Prev unlinked", &oldest,
       open + item(oldest, "≪&nbsp;First") + "<li>&lt;&nbsp;Prev</li>\n" + feed(oldest) +
           item(middle, "Next&nbsp;&gt;", "next") + item(newest, "Latest&nbsp;≫") + close},
      {"newest: Next unlinked", &newest,
       open + item(oldest, "≪&nbsp;First") + item(middle, "&lt;&nbsp;Prev", "prev") + feed(newest) +
           "<li>Next&nbsp;&gt;</li>\n" + item(newest, "Latest&nbsp;≫") + close},
      {"first and latest absent", &noFirst,
       open + item(oldest, "&lt;&nbsp;Prev", "prev") + feed(noFirst) + item(newest, "Next&nbsp;&gt;", "next") + close},
  };
  for (const auto& c : cases) {
    std::string html = PostPage(*c.post);
    // Between takes the first nav element, which is the feed's navigation because PostPage passes
    // no site menu that would come before it.
    EXPECT_EQ(Between(html, "<nav", "</nav>"), c.want) << c.name;
    EXPECT_EQ(Count(html, c.want), 2u) << c.name << ": above and below the content";
    EXPECT_NE(html.find("<link rel=\"alternate\" type=\"application/rss+xml\" title=\"Sketches\" href=\"/-/" +
                        feed_.ID.String() + ".rss\">"),
              std::string::npos);
  }

  // A feed without controls leaves a way back to it.
  ASSERT_TRUE(db_->Exec("UPDATE feed SET ctrls = 0"));
  // The post has to be fetched again, because its controls are read along with it: the copy in
  // middle still holds the ones from before the UPDATE.
  Post plain = stor::post::FetchByID(*db_, middle.ID).value();
  ASSERT_FALSE(plain.Ctrls);
  EXPECT_EQ(Between(PostPage(plain), "<nav", "</nav>"),
            "<nav class=\"ctrls\">\n<menu>\n<li><a href=\"" + link(*plain.Feed) +
                "\" aria-description=\"back to the post's feed\">≪ Sketches</a></li>\n</menu>\n</nav>");
}

TEST_F(ThemeTest, PostHeadAndContent) {
  Post pic = Make("Cat", [&](Post& p) {
    AddPicture(p);
    p.Body = "A cat drawn in ink.";
    p.Link = "/cat";
  });
  std::string html = PostPage(pic);
  // The page needs absolute addresses in its head, so the site's URL is put in front of the post's
  // path.
  const std::string canonical = "https://example.org" + pic.Canonical()->String();
  // The media markup is taken from funcs::media itself. What is checked here is therefore where
  // the theme puts that markup and which options it passes, such as zoom and priority for the main
  // picture, and not how a figure is written.
  for (const std::string& want : {
           "<meta name=\"description\" content=\" A cat drawn in ink.\">\n"
           "<meta property=\"og:description\" content=\" A cat drawn in ink.\">\n" +
               funcs::media::Meta(site_.URL, opt::mediaopt::Opts({&pic})).html +
               "\n<meta property=\"og:url\" content=\"" + canonical + "\">\n<link rel=\"canonical\" href=\"" + canonical +
               "\">\n<link rel=\"shortlinkUrl\" href=\"https://example.org/-/" + pic.ID.String() + "\">\n",
           // The picture comes first and opens in the viewer.
           "<main>\n<article>\n<h1>Cat</h1>\n<time datetime=\"" +
               funcs::time::Format(pic.Pub.Time, funcs::time::Layout::Date) + "\">" +
               funcs::time::Format(pic.Pub.Time, funcs::time::Layout::HumanDate) + "</time>\n<div>\n" +
               funcs::media::Show(opt::mediaopt::Opts({funcs::img::Lrg, std::string("nocensor"), std::string("zoom"),
                                                       std::string("priority"), &pic}))
                   .html +
               "\n<p>A cat drawn in ink.</p>\n\n</div>\n</article>\n</main>",
       }) {
    EXPECT_NE(html.find(want), std::string::npos) << want << "\n----\n" << html;
  }
  // A draft has no time; a post without media no figure.
  Post draft = Make("Draft", [](Post& p) { p.Pub = {}; });
  html = PostPage(draft);
  EXPECT_EQ(html.find("<time"), std::string::npos);
  EXPECT_EQ(html.find("<figure"), std::string::npos);
}

TEST_F(ThemeTest, DescriptionOfCensoredAndMediaPosts) {
  // The wanted texts also fix the blanks. A teaser brings one blank in front and the site's
  // description none, while a media label ends in one. So audio with a teaser has two blanks after
  // "(audio)", and a censored video with the site's text has one.
  struct Case {
    const char* name;
    std::string cw;
    bool adult;
    std::string mime;  // audio/video, "" for none
    std::string body;
    std::string want;  // the description, "" for no meta
  } cases[] = {
      {"plain", "", false, "", "Quick sketch", " Quick sketch"},
      {"content warning: the site's", "spiders", false, "", "Quick sketch", "Drawings by hand"},
      {"adult: the site's", "", true, "", "Quick sketch", "Drawings by hand"},
      {"empty teaser: the site's", "", false, "", "# Only a heading", "Drawings by hand"},
      {"audio", "", false, "audio/ogg", "Hear this", "🔈 (audio)  Hear this"},
      {"video, censored", "gore", false, "video/mp4", "Watch", "🎥 (video) Drawings by hand"},
  };
  for (const auto& c : cases) {
    Post p = Make(c.name, [&](Post& p) {
      // Either a content warning or an adult rating is enough to swap the teaser for the site's
      // description, so the head does not give away what the notice covers. The media label stays
      // in both situations.
      p.CW = c.cw;
      if (c.adult) p.Rating = opt::rating::Rating::Adult;
      if (!c.mime.empty()) AddAV(p, c.mime);
      p.Body = c.body;
    });
    std::string html = PostPage(p);
    // Both meta elements are matched in one piece, so they must carry the same text and follow
    // each other directly.
    EXPECT_NE(html.find("<meta name=\"description\" content=\"" + c.want + "\">\n<meta property=\"og:description\" content=\"" +
                        c.want + "\">"),
              std::string::npos)
        << c.name << "\n" << html;
  }
  // With the site's description empty there is nothing to fall back on, and the meta elements must
  // be left out rather than written empty.
  site_.Desc = "";
  Post censored = Make("Hidden", [](Post& p) { p.CW = "spiders"; });
  // Looks for the bare word anywhere in the page. That works because this post has no feed, whose
  // navigation would bring in aria-description attributes.
  EXPECT_EQ(PostPage(censored).find("description"), std::string::npos);
}

// The title and date stay in view above the notice whatever the visitor
// answers; what the notice hides follows it.
TEST_F(ThemeTest, CensoredPostKeepsItsContentHiddenAndItsTitleShown) {
  // Runs the same checks for both reasons to censor: an adult rating gives the class "adult", a
  // content warning the class "cw".
  for (bool adult : {false, true}) {
    const std::string name = adult ? "Nude" : "Spider";
    Post p = Make(name, [&](Post& p) {
      AddPicture(p);
      if (adult) {
        p.Rating = opt::rating::Rating::Adult;
      } else {
        p.CW = "spiders";
      }
    });
    const std::string cls = adult ? "adult" : "cw";
    std::string html = PostPage(p);
    // The notice's text comes from funcs::censor, so a change of its wording leaves this test
    // alone; the class and the position are what it holds fast.
    const std::string aside = funcs::censor::Aside(p).html;
    ASSERT_TRUE(aside.starts_with("<aside class=\"censor " + cls + "\">\n"));
    const std::string hidden = "<div class=\"censored " + cls + "\" style=\"display:none;\">\n";
    EXPECT_NE(html.find("<article>\n<h1>" + name + "</h1>\n<time datetime=\"" +
                        funcs::time::Format(p.Pub.Time, funcs::time::Layout::Date) + "\">"),
              std::string::npos)
        << html;
    // Fixes the whole order in one string: date, notice, hidden block, figure. Content moved in
    // front of the hidden block would be visible before the visitor has answered.
    EXPECT_NE(html.find("</time>\n" + aside + hidden + "<figure>\n"), std::string::npos) << html;
    // Inside the hidden block the media are not censored again, and the
    // picture waits to be revealed rather than come first.
    EXPECT_EQ(html.find("<figure class=\"censor"), std::string::npos);
    EXPECT_EQ(html.find("fetchpriority"), std::string::npos);
    EXPECT_NE(html.find("<img loading=\"lazy\""), std::string::npos);
  }
}

TEST_F(ThemeTest, FeedPageInGridAndList) {
  // A hundred words of four letters make 400 characters without blanks, more than either limit
  // below, so the teaser is cut in both displays.
  std::string words;
  for (int i = 0; i < 100; ++i) words += "abcd ";
  std::int64_t now = Now();
  // Has sound and a picture at once: the picture fills the card, and the kind shows as a label in
  // the teaser.
  Post song = Make("Song", [&](Post& p) {
    InFeed(p, now - 100);
    AddAV(p, "audio/ogg");
    AddPicture(p);
    p.Body = words;
  });
  Post empty = Make("Blank", [&](Post& p) { InFeed(p, now - 200); });
  Post spider = Make("Spider", [&](Post& p) {
    InFeed(p, now - 300);
    p.CW = "spiders";
    p.Body = "Legs";
  });
  std::vector<Post> posts = stor::post::FetchByPubFeed(*db_, feed_.ID).value();
  ASSERT_EQ(posts.size(), 3u);
  ASSERT_EQ(posts[0].ID, song.ID);  // newest first
  // The earlier copy was read back before the other two posts joined the feed. The fetched one is
  // what the page shows, so the wanted links are taken from it.
  song = posts[0];
  const auto canonical = [](const Post& p) { return p.Canonical()->String(); };

  // The limits count letters, and integer division turns them into whole words: 80 / 4 is 20 for
  // the grid, and 250 / 4 is 62 for the list, where the half word left over is dropped.
  struct Case {
    stor::feed::Display disp;
    int words;  // in the teaser; blanks do not count towards the limit
  } cases[] = {{stor::feed::Display::Grid, 80 / 4}, {stor::feed::Display::List, 250 / 4}};
  for (const auto& c : cases) {
    feed_.Disp = c.disp;
    const std::string disp = c.disp.String();
    std::string html = FeedPage(posts);
    EXPECT_NE(html.find("<title>Sketches | Ink &amp; Paper</title>"), std::string::npos);
    // The description loses the stars of the feed's Markdown, while the section further down turns
    // the same stars into emphasis.
    EXPECT_NE(html.find("<meta name=\"description\" content=\" Daily sketches\">"), std::string::npos);
    EXPECT_NE(html.find("<section class=\"feed-desc\" aria-description=\"Feed description\">\n<h1>Sketches</h1>\n" +
                        funcs::media::Img(opt::mediaopt::Opts(
                                              {std::int64_t{160}, std::string("height"), std::string("eager"), &feed_}))
                            .html +
                        "<p>Daily <em>sketches</em></p>\n</section>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<section class=\"feed " + disp + "\" aria-description=\"List of posts in feed\">"),
              std::string::npos);

    // The first card belongs to the song, the newest of the three posts.
    std::string first = Between(html, "<article>", "</article>");
    const std::string teaser = Between(first, "<p>", "</p>");
    EXPECT_TRUE(teaser.starts_with("<p>🔈 (audio) abcd")) << teaser;
    EXPECT_EQ(Count(teaser, "abcd"), static_cast<std::size_t>(c.words)) << disp;
    EXPECT_TRUE(teaser.ends_with("… <a href=\"" + canonical(song) + "\">View post...</a></p>")) << teaser;
    // The picture repeats the heading's link, out of the tab order and
    // hidden from assistive technology; the first cards load at once, at
    // the width the layout gives them.
    const std::string sizes = c.disp == stor::feed::Display::Grid ? "sizes:(max-width: 34rem) 100vw, 24rem" : "sizes:10rem";
    EXPECT_TRUE(first.starts_with("<article>\n<div class=\"thumb\"><a href=\"" + canonical(song) +
                                  "\" tabindex=\"-1\" aria-hidden=\"true\">\n" +
                                  funcs::media::Show(opt::mediaopt::Opts({std::int64_t{320}, std::string("width"),
                                                                          std::string("thumb"), sizes,
                                                                          std::string("eager"), &posts[0]}))
                                      .html))
        << first;
    // Cards without a picture show the kind of their post instead.
    EXPECT_EQ(Count(html, "<span class=\"face text\">¶</span>"), 2u) << html;
    // A grid takes the window's width.
    EXPECT_EQ(html.find("<body class=\"wide\">") != std::string::npos, c.disp == stor::feed::Display::Grid) << disp;
    EXPECT_NE(first.find("<h2><a href=\"" + canonical(song) + "\">Song</a></h2>"), std::string::npos);
    // A date on the card belongs to the list display; the grid leaves it out.
    EXPECT_EQ(first.find("<time") != std::string::npos, c.disp == stor::feed::Display::List) << disp;

    // An empty teaser gets no link to the post.
    EXPECT_EQ(Count(html, "View post..."), 2u) << disp;
    // A censored preview: notice, then the hidden block.
    EXPECT_NE(html.find(funcs::censor::Aside(spider).html + "<div class=\"censored cw\" style=\"display:none;\">"),
              std::string::npos);
  }
  // Turning teasers off must remove the link as well, even though the song's text is still long
  // enough to be cut.
  feed_.Tease = false;
  EXPECT_EQ(FeedPage(posts).find("View post..."), std::string::npos);

  // Past the first row the pictures wait until they come near the view.
  std::vector<Post> many(6, song);
  const std::string html = FeedPage(many);
  EXPECT_EQ(Count(html, "<img src="), 4u) << html;
  EXPECT_EQ(Count(html, "<img loading=\"lazy\""), 2u) << html;
}

TEST_F(ThemeTest, CardFacesByKind) {
  std::int64_t now = Now();
  Post song = Make("Song", [&](Post& p) {
    InFeed(p, now - 100);
    AddAV(p, "audio/ogg");
  });
  Post film = Make("Film", [&](Post& p) {
    InFeed(p, now - 200);
    AddAV(p, "video/mp4");
  });
  Post clip = Make("Clip", [&](Post& p) {
    InFeed(p, now - 300);
    // An embedded video has no stored file of its own, yet its card must show the same sign as the
    // uploaded film.
    ASSERT_TRUE(p.SetEmbed("https://youtu.be/dQw4w9WgXcQ"));
  });
  Post note = Make("Note", [&](Post& p) {
    InFeed(p, now - 400);
    p.Body = "Words only";
  });
  // The picture wins over the kind: this is audio like the song, but its card must show the image
  // and no sign.
  Post covered = Make("Covered", [&](Post& p) {
    InFeed(p, now - 500);
    AddAV(p, "audio/ogg");
    AddPicture(p);
  });
  const std::string html = FeedPage(stor::post::FetchByPubFeed(*db_, feed_.ID).value());
  struct Case {
    const Post* post;
    std::string face;  // "" for a picture
  } cases[] = {{&song, "<span class=\"face audio\">♫</span>"},
               {&film, "<span class=\"face video\">▶</span>"},
               {&clip, "<span class=\"face video\">▶</span>"},
               {&note, "<span class=\"face text\">¶</span>"},
               {&covered, ""}};
  for (const auto& c : cases) {
    // The post's own link is part of the start marker, so each case finds its card wherever it
    // stands on the page.
    const std::string card = Between(html, "<div class=\"thumb\"><a href=\"" + c.post->Canonical()->String(), "</a></div>");
    ASSERT_FALSE(card.empty()) << c.post->Name;
    if (c.face.empty()) {
      EXPECT_NE(card.find("<img"), std::string::npos) << card;
      EXPECT_EQ(card.find("face"), std::string::npos) << card;
    } else {
      EXPECT_NE(card.find(c.face), std::string::npos) << card;
    }
  }
}

TEST_F(ThemeTest, TagPage) {
  stor::tag::Tag tag;
  tag.ID = stor::NewID();
  tag.Name = "ink & wash";
  // Saved before the posts below, which refer to it by its record.
  ASSERT_TRUE(Save(tag));
  Post a = Make("Heron", [&](Post& p) {
    p.Tags = {tag};
    AddPicture(p);
    p.Body = "A heron by the river.";
  });
  Post b = Make("Egret", [&](Post& p) { p.Tags = {tag}; });
  // The page must keep this order. The first post has a picture and the second none, so one page
  // covers both kinds of card.
  std::vector<Post> posts = {a, b};
  PageData d;
  d.Tag = &tag;
  d.Posts = &posts;
  d.Site = &site_;
  d.Cache = "c4che";
  auto html = theme_.ExecTag(d);
  ASSERT_TRUE(html) << html.error().text();
  // The canonical link uses the permalink's String, whereas the short link wanted below uses its
  // Path alone.
  const std::string perma = "https://example.org" + tag.PermaLink()->String();
  // The long string runs from the heading to the end of the section, so a teaser, a date or a
  // third card between the two articles would break the match.
  for (const std::string& want : {
           std::string("<title>ink &amp; wash | Ink &amp; Paper</title>"),
           "<meta name=\"description\" content=\"Posts tagged with ink &amp; wash\">\n"
           "<meta property=\"og:description\" content=\"Posts tagged with ink &amp; wash\">\n"
           "<meta property=\"og:url\" content=\"" + perma + "\">\n<link rel=\"canonical\" href=\"" + perma +
               "\">\n<link rel=\"shortlinkUrl\" href=\"https://example.org" + tag.PermaLink()->Path() + "\">",
           // Cards as a grid feed shows them, without teasers.
           "<h1>ink &amp; wash</h1>\n<p>Posts tagged with: <code>ink &amp; wash</code></p>\n"
           "<section class=\"tag grid\" aria-description=\"List of posts in tag\">\n<article>\n"
           "<div class=\"thumb\"><a href=\"" + a.Canonical()->String() + "\" tabindex=\"-1\" aria-hidden=\"true\">\n" +
               funcs::media::Show(opt::mediaopt::Opts({std::int64_t{320}, std::string("width"), std::string("thumb"),
                                                       std::string("sizes:(max-width: 34rem) 100vw, 24rem"),
                                                       std::string("eager"), &a}))
                   .html +
               "\n</a></div>\n<div>\n<h2><a href=\"" + a.Canonical()->String() + "\">Heron</a></h2>\n</div>\n</article>\n"
               "<article>\n<div class=\"thumb\"><a href=\"" + b.Canonical()->String() + "\" tabindex=\"-1\" aria-hidden=\"true\">\n"
               "<span class=\"face text\">¶</span>\n</a></div>\n<div>\n<h2><a href=\"" + b.Canonical()->String() +
               "\">Egret</a></h2>\n</div>\n</article>\n</section>",
           std::string("<body class=\"wide\">"),
       }) {
    EXPECT_NE(html->find(want), std::string::npos) << want << "\n----\n" << *html;
  }
}

// Every page carries the site menu: the site title leads home and the
// feeds follow in the order given, the page's own marked current; a site
// without feeds has no menu. Its button is for the script to show.
TEST_F(ThemeTest, SiteMenuOnEveryPage) {
  stor::feed::Feed other;
  other.ID = stor::NewID();
  other.Name = "Paintings";
  other.Desc = "Oil";
  ASSERT_TRUE(Save(other));
  // The labels are given apart from the feed records: the feed is called "Paintings" but its entry
  // "Paintings & oils", which shows that the menu prints the label it is handed, escaped. The
  // order is also the reverse of the one in which the feeds were saved.
  const std::vector<MenuItem> menu = {{other.ID, "Paintings & oils", "/paintings"},
                                      {feed_.ID, "Sketches", "/-/" + feed_.ID.String()}};
  const std::string open =
      "<nav class=\"site-menu\" aria-label=\"Site menu\">\n"
      "<button type=\"button\" class=\"menu-toggle\" aria-expanded=\"false\" aria-controls=\"site-menu-list\" "
      "hidden>Menu</button>\n<ul id=\"site-menu-list\">\n";
  const std::string paintings = "<li><a href=\"/paintings\">Paintings &amp; oils</a></li>\n";
  const std::string sketches = "<li><a href=\"/-/" + feed_.ID.String() + "\">Sketches</a></li>\n";
  const std::string current = "<li><a href=\"/-/" + feed_.ID.String() + "\" aria-current=\"page\">Sketches</a></li>\n";
  // Reaches into the next element, which pins the menu directly in front of the site header.
  const std::string close = "</ul>\n</nav>\n<div class=\"site-header\">";

  // The link "/" is what makes this post the home page and has the site title marked as current.
  Post home = Make("Welcome", [](Post& p) { p.Link = "/"; });
  Post other_post = Make("Cat");
  std::vector<Post> none;
  // Renders a post page when a post is given and a feed page otherwise, so callers pass exactly
  // one of the two. The feed page gets an empty list of posts, which is enough to look at the
  // menu.
  const auto render = [&](const Post* post, const stor::feed::Feed* feed, const std::vector<MenuItem>* m) {
    PageData d;
    d.Post = post;
    d.Feed = feed;
    d.Posts = &none;
    d.Site = &site_;
    d.Cache = "c4che";
    d.Menu = m;
    auto html = post ? theme_.ExecPost(d) : theme_.ExecFeed(d);
    EXPECT_TRUE(html) << html.error().text();
    return html.value_or("");
  };
  // The home page and the feed's page mark the current place differently: the first on the site
  // title, with the menu unchanged, the second on its own menu entry.
  struct Case {
    const char* name;
    std::string html;
    std::string menu;  // "" for none
    bool home;         // the site title marked as the page
  } cases[] = {
      {"a post", render(&other_post, nullptr, &menu), open + paintings + sketches + close, false},
      {"the home page", render(&home, nullptr, &menu), open + paintings + sketches + close, true},
      {"a feed's own page", render(nullptr, &feed_, &menu), open + paintings + current + close, false},
      {"no feeds", render(&other_post, nullptr, nullptr), "", false},
  };
  for (const auto& c : cases) {
    if (c.menu.empty()) {
      EXPECT_EQ(c.html.find("site-menu"), std::string::npos) << c.name;
    } else {
      // The two closing tags in front end the title and the banner, so together with the tail of
      // c.menu this fixes the menu's place from both sides.
      EXPECT_NE(c.html.find("</div>\n</div>\n" + c.menu), std::string::npos) << c.name << "\n" << c.html;
    }
    // The angle bracket follows straight after rel when the page is not the home page, so a title
    // wrongly marked as current would not match.
    const std::string title = std::string("<h1><a href=\"/\" rel=\"home\"") + (c.home ? " aria-current=\"page\"" : "") +
                              ">Ink &amp; Paper</a></h1>";
    EXPECT_NE(c.html.find(title), std::string::npos) << c.name;
  }
}

// Shown for any address the site lacks, so it links only by absolute path.
TEST_F(ThemeTest, NotFoundPageInTheSiteFrame) {
  site_.Header = "Welcome *in*";
  site_.Footer = "Made by hand";
  const std::vector<MenuItem> menu = {{feed_.ID, "Sketches", "/sketches"}};
  // Neither a record nor a link is set: the page has to do with the site, the cache value and the
  // menu.
  PageData d;
  d.Site = &site_;
  d.Cache = "c4che";
  d.Menu = &menu;
  auto html = theme_.ExecNotFound(d);
  ASSERT_TRUE(html) << html.error().text();
  for (const std::string& want : {
           std::string("<title>Page not found | Ink &amp; Paper</title>"),
           std::string("<meta name=\"robots\" content=\"noindex\">"),
           std::string("<link rel=\"stylesheet\" href=\"/theme.css?v=c4che\">"),
           std::string("<h1><a href=\"/\" rel=\"home\">Ink &amp; Paper</a></h1>"),
           std::string("<li><a href=\"/sketches\">Sketches</a></li>"),
           std::string("<div class=\"site-header\"><p>Welcome <em>in</em></p>\n</div>"),
           std::string("<div class=\"site-footer\"><p>Made by hand</p>\n</div>"),
           std::string("<h1>Page not found</h1>"),
           std::string("<a href=\"/\">Go to the home page of Ink &amp; Paper</a>"),
       }) {
    EXPECT_NE(html->find(want), std::string::npos) << want << "\n----\n" << *html;
  }
  // On a page shown for /a/b, a browser would resolve a relative theme.css to /a/theme.css, which
  // is not where the stylesheet is served.
  EXPECT_EQ(html->find("href=\"theme"), std::string::npos) << "a relative link breaks below the root";
}

TEST_F(ThemeTest, RSSItemBody) {
  stor::tag::Tag tag;
  tag.ID = stor::NewID();
  tag.Name = "ink";
  ASSERT_TRUE(Save(tag));
  // The post carries a content warning, yet the wanted body below has no notice and its picture is
  // asked for with nocensor.
  Post p = Make("Cat", [&](Post& p) {
    AddPicture(p);
    p.CW = "claws";
    p.Body = "A *cat*.";
    // Unlike a post's body, this field has its HTML escaped, while its Markdown still works: the
    // bold tags come out as text and the starred name as emphasis.
    p.Creator = "Ann <b>&</b> *Bo*";
    p.Tags = {tag};
  });
  RSSItemData d{&p, &site_};
  auto html = theme_.ExecRSS(d);
  ASSERT_TRUE(html) << html.error().text();
  const std::string want =
      funcs::media::Show(opt::mediaopt::Opts({funcs::img::Lrg, std::string("nocensor"), &p})).html +
      "\n<p>A <em>cat</em>.</p>\n\n<dl>\n<dt>Creator(s)</dt>\n<dd>Ann &lt;b&gt;&amp;&lt;/b&gt; <em>Bo</em></dd>\n"
      "<dt>Tags</dt>\n<dd><a href=\"" + p.Tags.at(0).PermaLink()->String() + "\">ink</a></dd>\n</dl>\n"
      "<p><a href=\"https://example.org" + p.Canonical()->String() + "\">Read on Website</a></p>\n";
  // Compares the whole body, so anything added to the item fails the test, not just a missing
  // piece.
  EXPECT_EQ(*html, want);

  Post bare = Make("Bare", [](Post& p) { p.Copyright = "CC BY"; });
  d.Post = &bare;
  EXPECT_EQ(theme_.ExecRSS(d).value(), "<dl>\n<dt>Copyright(s)</dt>\n<dd>CC BY</dd>\n</dl>\n<p><a href=\"https://example.org" +
                                           bare.Canonical()->String() + "\">Read on Website</a></p>\n");
}

TEST_F(ThemeTest, MissingRecordsAreErrors) {
  // Has a site but no post, feed or tag, so each of the first three calls lacks the record its
  // page is about. The not-found page needs no record and is therefore tried without a site.
  PageData d;
  d.Site = &site_;
  EXPECT_FALSE(theme_.ExecPost(d));
  EXPECT_FALSE(theme_.ExecFeed(d));
  EXPECT_FALSE(theme_.ExecTag(d));
  EXPECT_FALSE(theme_.ExecNotFound(PageData{}));
  EXPECT_FALSE(theme_.ExecRSS(RSSItemData{nullptr, &site_}));
  // A Theme that was never loaded must also answer with an error; the post is missing in this call
  // too.
  EXPECT_FALSE(Theme().ExecRSS(RSSItemData{nullptr, &site_}));
}

}  // namespace
}  // namespace theme
