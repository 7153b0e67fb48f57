// Links, IDs and publishing failures as the owner meets them in the
// console: every kind with a link refuses unsound ones and those another
// item holds, IDs belong to one item, and a save whose publishing fails
// says so on the page it leads to.
#include <filesystem>
#include <map>

#include "stor/feed/feed.h"
#include "stor/file/file.h"
#include "stor/id.h"
#include "stor/post/post.h"
#include "stor/site/site.h"
#include "stor/tag/tag.h"
#include "testutil/testutil.h"
#include "web/fixture.h"

namespace web {
namespace {

namespace fs = std::filesystem;

// The Save helpers send a form and hand back the answer unjudged; the tests pass it to ExpectSaved
// or ExpectRefused, or look at it themselves when a save is stored but not published.
class LinkPagesTest : public ConsoleTest {
 protected:
  // The edit forms as the browser sends them, for a new record.
  httplib::Result SavePost(const std::string& id, const std::string& name, const std::string& link) {
    // The ID comes from the caller, so sending the same one again saves the same post, and sending
    // another item's ID tests the clash.
    return Post("/admin/post/save/", {Field("id", id), Field("name", name), Field("body", "Text."), Field("link", link),
                                      Field("rating", "general")});
  }
  httplib::Result SaveFeed(const std::string& id, const std::string& name, const std::string& link) {
    return Post("/admin/feed/save/", {Field("id", id), Field("name", name), Field("desc", "Works."),
                                      Field("link", link), Field("disp", "grid"), Field("rss_lim", "25"),
                                      Field("tease", "on"), Field("ctrls", "on")});
  }
  httplib::Result SaveFile(const std::string& link) {
    // Unlike the other two forms, this one carries no ID and no name, so a test tells files apart
    // by their links.
    return Post("/admin/file/save/", {Field("link", link), Field("text", "x")});
  }

  // The form is answered 302 to the view page with ?saved.
  static void ExpectSaved(const httplib::Result& res) {
    // An ASSERT in a helper returns from the helper alone; the test that called it carries on with
    // the failure recorded.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 302) << res->body;
    // The match is on the end of the address, so "/?saved&unpublished" fails it: this helper
    // demands that publishing worked as well as the save.
    EXPECT_TRUE(res->get_header_value("Location").ends_with("/?saved")) << res->get_header_value("Location");
  }
  // The form is answered 400 with a plain-text body holding want.
  static void ExpectRefused(const httplib::Result& res, const std::string& want) {
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << res->body;
    EXPECT_TRUE(Has(res->body, want)) << res->body;
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  }

  // The table's name is joined into the SQL text, since a name cannot be bound as a parameter;
  // callers pass fixed names.
  std::size_t Count(const std::string& table) {
    // Starts at -1 so that a failed query cannot pass for an empty table: the cast below turns -1
    // into the largest size_t.
    std::int64_t n = -1;
    EXPECT_TRUE(db_->QueryRow("SELECT count(*) FROM " + table).Scan(n));
    return static_cast<std::size_t>(n);
  }
};

TEST_F(LinkPagesTest, EveryKindRefusesUnsoundLinks) {
  testutil::LogCapture quiet;
  Start();
  enum Kind { kPost, kFeed, kFile };
  // The cases share one database, and what the first six save stays there for the rest. Case 12
  // asks for "/", which the post of case 1 holds by then, yet expects the rule about file names:
  // an unsound link is refused as such before anyone asks who holds it. Case 19 is one byte above
  // the limit of 255.
  struct Case {
    const char* name;
    Kind kind;
    std::string link;
    const char* rule;  // null: saved
  } cases[] = {
      {"1 home page", kPost, "/", nullptr},
      {"2 folder page", kFeed, "/gallery/", nullptr},
      {"3 html page", kPost, "/about.html", nullptr},
      {"4 robots file", kFile, "/robots.txt", nullptr},
      {"5 file in a folder", kFile, "/css/site.css", nullptr},
      {"6 no link at all", kPost, "", nullptr},
      {"7 script", kPost, "javascript:alert(1)//", "link must start with \"/\""},
      {"8 script on a feed", kFeed, "javascript:alert(1)//", "link must start with \"/\""},
      {"9 backslashes for the zip", kFile, "/..\\..\\Users\\Public\\evil.html", "link must not hold the character '\\'"},
      {"10 drive colon", kPost, "/C:/x/", "link must not hold the character ':'"},
      {"11 parent in the ID space", kFile, "/-/..", "link must not be /-"},
      {"12 the root as a file", kFile, "/", "link must name a file"},
      {"13 parent alone", kFile, "..", "link must start with \"/\""},
      {"14 the ID space", kFile, "/-", "link must not be /-"},
      {"15 below the style sheet", kFile, "/theme.css/x", "link must not be /theme.css"},
      {"16 the style sheet", kFile, "/theme.css", "link must not be /theme.css"},
      {"17 a page on the style sheet", kPost, "/theme.css", "link must not be /theme.css"},
      {"18 the theme's script", kFeed, "/theme.js", "link must not be /theme.js"},
      {"19 a segment of 256 bytes", kFile, "/" + std::string(256, 'a'), "link must not hold a segment longer than 255 bytes"},
      {"20 doubled slash", kFeed, "/art//new/", "link must not hold an empty segment"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = stor::NewID().String();
    const std::string name = "Item " + std::to_string(++n);
    // Counted anew for each case, because the cases that are saved may have added items.
    const std::size_t before = Count("item");
    httplib::Result res = c.kind == kPost   ? SavePost(id, name, c.link)
                          : c.kind == kFeed ? SaveFeed(id, name, c.link)
                                            : SaveFile(c.link);
    if (c.rule == nullptr) {
      ExpectSaved(res);
      continue;
    }
    // The refusal names the form's field before the rule, so case 8, a feed, expects "[feed.link]:
    // link must start with "/"".
    const char* field = c.kind == kPost ? "[post.link]: " : c.kind == kFeed ? "[feed.link]: " : "[file.link]: ";
    ExpectRefused(res, field + std::string(c.rule));
    EXPECT_EQ(Count("item"), before) << "nothing is stored";
  }
  // Publishing still works, and the theme's own files are the theme's.
  EXPECT_EQ(testutil::ReadFile(dest_ + "/theme.css"), renderer_->Theme().CSS);
  // Exports the whole site to the same folder once the table is done, with the links of the saved
  // cases in the database.
  auto regen = Post("/admin/export/gen/", {Field("dest_path", dest_)});
  ASSERT_TRUE(regen);
  EXPECT_EQ(regen->status, 302) << regen->body;
}

// Three items are published first, then each clash is tried against them. A refusal must leave
// both the database and the published pages as they were. The last clash is no equal path:
// /robots.txt/x would need robots.txt to be a folder while it is a file.
TEST_F(LinkPagesTest, APathBelongsToOneItem) {
  testutil::LogCapture quiet;
  Start();
  // The IDs are kept because a refusal names the holder by kind, name and ID, and the expected
  // texts are built from them.
  const std::string feed = stor::NewID().String(), home = stor::NewID().String();
  ExpectSaved(SaveFeed(feed, "Gallery", "/gallery/"));
  ExpectSaved(SavePost(home, "Welcome", "/"));
  ExpectSaved(SaveFile("/robots.txt"));
  // Kept whole, so that the check after the refused draft notices any change to the page, not just
  // a changed title.
  const std::string gallery_page = testutil::ReadFile(dest_ + "/gallery/index.html");
  ASSERT_TRUE(Has(gallery_page, "<title>Gallery | "));

  // A draft post on the feed's page.
  const std::string draft = stor::NewID().String();
  ExpectRefused(SavePost(draft, "Draft", "/gallery/"),
                "link /gallery/ is taken: feed \"Gallery\" (" + feed + ") is published there");
  EXPECT_FALSE(stor::post::FetchByID(*db_, stor::ID(draft)));
  EXPECT_EQ(testutil::ReadFile(dest_ + "/gallery/index.html"), gallery_page);

  // The feed moved to the home page.
  ExpectRefused(SaveFeed(feed, "Gallery", "/"), "link / is taken: post \"Welcome\" (" + home + ") is published there");
  // The refused move must leave the feed's stored link alone; the next line checks the same for
  // the page of the post that holds "/".
  EXPECT_EQ(stor::feed::FetchByID(*db_, stor::ID(feed))->Link, "/gallery/");
  EXPECT_TRUE(Has(testutil::ReadFile(dest_ + "/index.html"), "<title>Welcome | "));

  // A file below another file.
  ExpectRefused(SaveFile("/robots.txt/x"), "link /robots.txt/x conflicts with file ");

  // Saving the feed again at its own link is no clash.
  ExpectSaved(SaveFeed(feed, "Gallery of works", "/gallery/"));
}

TEST_F(LinkPagesTest, IDsAreSetAndBelongToOneItem) {
  testutil::LogCapture quiet;
  Start();
  const std::string unset = stor::ID::Unset.String();
  const std::string post = stor::NewID().String();
  ExpectSaved(SavePost(post, "Cat on a mat", ""));
  // A post saved without a link is published in the ID space, at /-/ followed by its ID.
  const std::string page = dest_ + "/-/" + post + "/index.html";
  const std::string before = testutil::ReadFile(page);
  ASSERT_TRUE(Has(before, "Cat on a mat"));

  // The lambdas capture by reference, which holds because ExpectErrors runs them before it
  // returns. Each expected text is the start of the body, so "id: ", the ID and ": " are enough
  // where the reason is not checked.
  ExpectErrors({
      {"unset ID in the path", [&] { return Get("/admin/post/view/" + unset + "/"); }, 400,
       "id: " + unset + ": the unset ID names no record"},
      {"unset ID to delete", [&] { return Post("/admin/feed/delete/" + unset + "/", {}); }, 400, "id: " + unset + ": "},
      {"unset ID in the form", [&] { return SavePost(unset, "Nobody", ""); }, 400,
       "id: " + unset + ": the unset ID names no record"},
      {"unset tag ID", [&] { return Post("/admin/tag/save/", {Field("id", unset), Field("name", "ink")}); }, 400,
       "id: " + unset + ": "},
      {"a tag with the post's ID", [&] { return Post("/admin/tag/save/", {Field("id", post), Field("name", "cats")}); },
       400, "id: " + post + ": already the ID of post \"Cat on a mat\" (" + post + ")"},
      {"a feed with the post's ID", [&] { return SaveFeed(post, "Art", ""); }, 400,
       "id: " + post + ": already the ID of post"},
  });
  // This test saves no tag or feed with success, so both tables must still be empty. The post's
  // page is then compared byte for byte, as a record that took over its ID could have rewritten
  // it.
  EXPECT_EQ(Count("tag"), 0u);
  EXPECT_EQ(Count("feed"), 0u);
  EXPECT_EQ(testutil::ReadFile(page), before);
}

TEST_F(LinkPagesTest, APublishingFailureIsShownNotSuccess) {
  testutil::LogCapture log;
  Start();
  // A file where the page's folder must go: the save is kept, its page
  // cannot be written.
  testutil::WriteFile(dest_ + "/blocked", "in the way");
  const std::string id = stor::NewID().String();
  auto saved = SavePost(id, "Blocked", "/blocked/");
  ASSERT_TRUE(saved);
  // A save that is stored but not published is answered 302 too; the difference lies in the
  // "&unpublished" of the address, so ExpectSaved does not fit here.
  EXPECT_EQ(saved->status, 302);
  EXPECT_EQ(saved->get_header_value("Location"), "/admin/post/view/" + id + "/?saved&unpublished");
  ASSERT_TRUE(stor::post::FetchByID(*db_, stor::ID(id)));
  EXPECT_TRUE(log.Contains("msg=\"failed to render after saving post\""));

  // The client does not follow redirects, so the test opens the address from the answer itself.
  auto view = Get(saved->get_header_value("Location"));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->status, 200);
  EXPECT_FALSE(Has(view->body, "Save Successful!"));
  // The post's name stands in &quot; because the page escapes the message. The folder is given as
  // /blocked, its path within the site, and the check below makes sure dest_ appears nowhere on
  // the page.
  EXPECT_TRUE(Has(view->body, "Saved, but publishing failed: site link render failed: could not publish post "
                              "&quot;Blocked&quot; (" + id + "): problem making directory /blocked: mkdir /blocked: "))
      << view->body;
  EXPECT_FALSE(Has(view->body, dest_)) << "no path of the machine";

  // Mended, the next save says it was published.
  fs::remove(dest_ + "/blocked");
  auto again = SavePost(id, "Blocked", "/blocked/");
  ASSERT_TRUE(again);
  // The same ID and link as before, now with the way clear: the address must be exactly the one
  // without "&unpublished".
  EXPECT_EQ(again->get_header_value("Location"), "/admin/post/view/" + id + "/?saved");
  EXPECT_TRUE(Has(Get(again->get_header_value("Location"))->body, "Save Successful!"));
  // The old answer's page no longer has a failure to show, but still no
  // success.
  auto old = Get("/admin/post/view/" + id + "/?saved&unpublished");
  EXPECT_TRUE(Has(old->body, "Saved, but publishing failed; the site has been published without failure since."));

  // A link stored before the rules, which no save announced, fails every
  // full pass, such as the one after a change of the site's settings; a
  // deletion publishes what it changed alone, and succeeds.
  ASSERT_TRUE(db_->Exec("INSERT INTO file (id, link, data) VALUES ('FILEAAAAAAAAAAA', '/theme.css', 'evil')"));
  const std::string tag = stor::NewID().String();
  ASSERT_EQ(Post("/admin/tag/save/", {Field("id", tag), Field("name", "ink")})->status, 302);
  auto deleted = Post("/admin/tag/delete/" + tag + "/", {});
  ASSERT_TRUE(deleted);
  // An exact match, so a deletion that ran into the stored /theme.css row would show up here as a
  // longer address.
  EXPECT_EQ(deleted->get_header_value("Location"), "/admin/tag/list/?deleted");
  EXPECT_TRUE(Has(Get(deleted->get_header_value("Location"))->body, "Delete Successful!"));

  // The current settings are read so that the form can send them back along with the new title.
  // The destination above all must stay the same, because the checks below read the site in dest_.
  auto site = stor::site::Fetch(*db_);
  ASSERT_TRUE(site);
  auto config = Post("/admin/site/save/",
                     {Field("title", "Another title"), Field("sub_title", site->SubTitle), Field("desc", site->Desc),
                      Field("lang", site->Lang), Field("url", site->URL), Field("dest_path", site->DestPath),
                      Field("up_limit_mb", std::to_string(site->UpLimitMB)), Field("header", site->Header),
                      Field("footer", site->Footer), Field("def_creator", ""), Field("def_copyright", ""),
                      Field("def_watermark", ""), Field("def_preview", "1"), Field("def_rating", "general")});
  ASSERT_TRUE(config);
  ASSERT_EQ(config->status, 302) << config->body;
  // The settings are stored, and the full pass they set off fails on the row inserted above.
  EXPECT_EQ(config->get_header_value("Location"), "/admin/site/config/?saved&unpublished");
  auto shown = Get(config->get_header_value("Location"));
  EXPECT_FALSE(Has(shown->body, "Save Successful!"));
  EXPECT_TRUE(Has(shown->body, "Saved, but publishing failed: ")) << shown->body;
  // Even after the failed pass, the style sheet is the theme's and not the "evil" of the inserted
  // row.
  EXPECT_EQ(testutil::ReadFile(dest_ + "/theme.css"), renderer_->Theme().CSS);
}

}  // namespace
}  // namespace web
