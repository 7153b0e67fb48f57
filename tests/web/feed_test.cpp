// The feed section over HTTP: saving from the edit form, the pages, the
// logo upload, deletion and the error answers.
#include <filesystem>
#include <functional>
#include <map>

#include "img/image.h"
#include "stor/errors.h"
#include "stor/feed/feed.h"
#include "stor/id.h"
#include "stor/img/img.h"
#include "stor/post/post.h"
#include "testutil/images.h"
#include "testutil/testutil.h"
#include "web/fixture.h"

namespace web {
namespace {

namespace fs = std::filesystem;

// Drives the feed section through the console and checks its effects in three places: the answer,
// the database and the files under dest_. Save posts what Form builds, so a test names just the
// fields it changes. PostIn goes round HTTP: it stores a post directly in the database and renders
// the site, which gives the feed something to show. The tests share the fixture's database,
// renderer and destination folder, and call Start before their first request.
class FeedPagesTest : public ConsoleTest {
 protected:
  // The edit form as the browser sends it, with some fields changed and
  // files added.
  httplib::MultipartFormDataItems Form(const std::string& id, const std::map<std::string, std::string>& change = {},
                                       const httplib::MultipartFormDataItems& files = {}) {
    // These defaults make a form the server accepts once id is well formed, so a refused save can
    // be put down to the field a test changed.
    std::map<std::string, std::string> fields = {
        {"id", id},         {"name", "Drawings"}, {"desc", "Ink on paper."}, {"alt", ""},    {"link", ""},
        {"disp", "grid"},   {"rss_lim", "25"},    {"tease", "on"},           {"ctrls", "on"},
    };
    // A change replaces the default of the same name, so {"disp", "list"} still sends one disp
    // part. A name without a default, such as del_img, is added.
    for (const auto& [k, v] : change) fields[k] = v;
    httplib::MultipartFormDataItems form;
    for (const auto& [k, v] : fields) form.push_back(Field(k, v));
    form.insert(form.end(), files.begin(), files.end());
    return form;
  }

  httplib::Result Save(const std::string& id, const std::map<std::string, std::string>& change = {},
                       const httplib::MultipartFormDataItems& files = {}) {
    return Post("/admin/feed/save/", Form(id, change, files));
  }

  // A published post in the feed, with the site rendered again.
  stor::post::Post PostIn(const stor::feed::Feed& f) {
    stor::post::Post p;
    p.ID = stor::NewID();
    p.Name = "Cat on a mat";
    p.Body = "A cat sits on a mat and looks at the sun.";
    // An hour (3600 seconds) in the past, so the post is already due when the site is rendered
    // below.
    p.Pub = stor::NullTime{stor::Time::FromUnix(stor::Time::Now().Unix() - 3600), true};
    // The reference copies the feed's modification time and link as well as its id, so pass the
    // feed as fetched after its save.
    p.Feed = stor::item::Feed(f.ID, f.Mod, f.Link, f.Name);
    // The post is committed before the render that is to publish it. The checks are EXPECT because
    // ASSERT returns without a value and does not compile in a function that returns a post.
    auto tx = db_->Begin();
    EXPECT_TRUE(tx);
    EXPECT_TRUE(p.Save(*tx));
    EXPECT_TRUE(tx->Commit());
    testutil::LogCapture quiet;
    EXPECT_TRUE(renderer_->Website({.Clean = true}));
    return p;
  }

  static std::string PNG(int w, int h) { return testutil::SaveAs(testutil::Photo(w, h), ".png"); }
};

TEST_F(FeedPagesTest, SaveViewListDelete) {
  testutil::LogCapture log;
  Start();
  const std::string id = stor::NewID().String();
  // The blanks around the name and the newline after the description are there to be trimmed.
  // Link, display, limit and teaser differ from Form's defaults, so finding them stored shows that
  // the submitted values were used.
  auto saved = Save(id, {{"name", "  Drawings "}, {"desc", "Ink on *paper*.\n"}, {"link", "/drawings/"},
                         {"disp", "list"}, {"rss_lim", "10"}, {"tease", "off"}});
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 302) << saved->body;
  EXPECT_EQ(saved->get_header_value("Location"), "/admin/feed/view/" + id + "/?saved");
  EXPECT_TRUE(log.Contains("msg=\"feed save\""));
  auto f = stor::feed::FetchByID(*db_, stor::ID(id));
  ASSERT_TRUE(f) << f.error().text();
  EXPECT_EQ(f->Name, "Drawings");
  EXPECT_EQ(f->Desc, "Ink on *paper*.");
  EXPECT_EQ(f->Link, "/drawings/");
  EXPECT_EQ(f->Disp, stor::feed::Display::List);
  EXPECT_EQ(f->RSSLim, 10);
  EXPECT_FALSE(f->Tease);
  EXPECT_TRUE(f->Ctrls);
  // The feed's page at its own link, the same feed by id, and its RSS document. The list is used
  // again after the deletion, when all three must be gone.
  const std::vector<std::string> published = {"/drawings/index.html", "/-/" + id + "/index.html", "/-/" + id + ".rss"};
  for (const auto& p : published) EXPECT_TRUE(Has(testutil::ReadFile(dest_ + p), "Drawings")) << p;

  // Ctrls is on for this feed, so the post's page has navigation now. That is the baseline for the
  // check after the deletion.
  auto post = PostIn(*f);
  const std::string post_page = dest_ + "/-/" + post.ID.String() + "/index.html";
  EXPECT_TRUE(Has(testutil::ReadFile(post_page), "class=\"ctrls\""));

  auto view = Get("/admin/feed/view/" + id + "/?saved");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->status, 200);
  EXPECT_TRUE(Has(view->body, "Save Successful!"));
  EXPECT_TRUE(Has(view->body, "<body class=\"view\">"));
  EXPECT_TRUE(Has(view->body, "<dt>RSS Post Limit</dt><dd>10</dd>"));
  EXPECT_TRUE(Has(view->body, "Ink on <em>paper</em>."));  // the description in simple markup
  EXPECT_TRUE(Has(view->body, "class=\"feed-list\""));
  EXPECT_TRUE(Has(view->body, "<a href=\"/admin/post/view/" + post.ID.String() + "/\">Cat on a mat</a>"));

  auto list = Get("/admin/feed/list/");
  ASSERT_TRUE(list);
  EXPECT_TRUE(Has(list->body, "<a href=\"/admin/feed/view/" + id + "/\">Drawings</a>"));
  EXPECT_TRUE(Has(list->body, "Ink on paper"));  // the teaser, as plain text
  EXPECT_TRUE(Has(list->body, "<a href=\"/admin/feed/list/\" class=\"active\">Feed</a>"));

  // The GET only asks. The feed must survive it, or the POST to the same address would answer 404
  // instead of redirecting.
  auto confirm = Get("/admin/feed/delete/" + id + "/");
  ASSERT_TRUE(confirm);
  EXPECT_TRUE(Has(confirm->body, "Are you sure you wish to delete this Feed?"));
  EXPECT_TRUE(Has(confirm->body, "action=\"/admin/feed/delete/" + id + "/\""));

  auto del = Post("/admin/feed/delete/" + id + "/", {});
  ASSERT_TRUE(del);
  EXPECT_EQ(del->status, 302);
  EXPECT_EQ(del->get_header_value("Location"), "/admin/feed/list/?deleted");
  EXPECT_FALSE(stor::feed::FetchByID(*db_, stor::ID(id)));
  // Checked straight after the answer with no Settle, so the files have to be removed before the
  // server replies.
  for (const auto& p : published) EXPECT_FALSE(fs::exists(dest_ + p)) << p;
  // The post stays, without a feed, and its page without navigation.
  auto kept = stor::post::FetchByID(*db_, post.ID);
  ASSERT_TRUE(kept) << kept.error().text();
  EXPECT_FALSE(kept->Feed);
  // The same file as before, read again. The test starts no render itself, so the missing
  // navigation shows that the deletion rendered the post's page anew.
  const std::string page = testutil::ReadFile(post_page);
  EXPECT_TRUE(Has(page, "Cat on a mat"));
  EXPECT_FALSE(Has(page, "class=\"ctrls\""));
  auto after = Get("/admin/feed/list/?deleted");
  ASSERT_TRUE(after);
  EXPECT_TRUE(Has(after->body, "Delete Successful!"));
  EXPECT_TRUE(Has(after->body, "No feeds yet!"));
}

TEST_F(FeedPagesTest, NewFeedForm) {
  testutil::LogCapture quiet;
  Start();
  auto res = Get("/admin/feed/edit/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  auto at = res->body.find("name=\"id\" value=\"");
  // Stops here when the field is missing: npos + 17 would wrap round to 16 and the next line would
  // read an unrelated piece of the page.
  ASSERT_NE(at, std::string::npos);
  // The searched text name="id" value=" is 17 characters long, and the id after it has 15.
  EXPECT_TRUE(stor::ID(res->body.substr(at + 17, 15)).Valid());
  // A new feed shows as a grid with teasers and controls and 25 RSS posts.
  EXPECT_TRUE(Has(res->body, "name=\"disp\" value=\"grid\" checked"));
  EXPECT_TRUE(Has(res->body, "name=\"tease\" value=\"on\" checked"));
  EXPECT_TRUE(Has(res->body, "name=\"ctrls\" value=\"on\" checked"));
  // The form's lower bound is enforced by the server too: ErrorAnswers sends 0 and is refused.
  EXPECT_TRUE(Has(res->body, "name=\"rss_lim\" min=\"1\" max=\"200\" step=\"1\" value=\"25\""));
}

TEST_F(FeedPagesTest, ErrorAnswers) {
  testutil::LogCapture log;
  Start();
  // A megabyte here is 1,000,000 bytes, so the logo of 1,000,001 bytes below is over by one.
  SetUpLimitMB(1);
  const std::string missing = stor::NewID().String();
  // The requests are lambdas, so each is sent when its row is checked. The RSS limits fail at
  // different stages: 2147483648 is one more than a signed 32-bit integer holds and fails in
  // parsing, while 0 parses and fails in validation.
  ExpectErrors({
      {"malformed id", [&] { return Get("/admin/feed/view/abc/"); }, 400,
       "id: abc: invalid ID not 15 upper-case base32 characters\n"},
      {"unknown id", [&] { return Get("/admin/feed/view/" + missing + "/"); }, 404, "id " + missing},
      {"unknown id to edit", [&] { return Get("/admin/feed/edit/" + missing + "/"); }, 404, "id " + missing},
      {"unknown id to delete", [&] { return Post("/admin/feed/delete/" + missing + "/", {}); }, 404, "id " + missing},
      {"post to the list", [&] { return Post("/admin/feed/list/", {}); }, 405, "Method Not Allowed"},
      {"malformed id to save", [&] { return Save("abc"); }, 400, "id: abc: invalid ID"},
      {"malformed form",
       [&] {
         // Sent without Save, which can only build a well-formed body. This one never contains the
         // boundary x that its content type announces.
         return Client().Post("/admin/feed/save/?id=" + missing, "garbage", "multipart/form-data; boundary=x");
       },
       400, "issue parsing multipart form data: "},
      {"display in capitals", [&] { return Save(stor::NewID().String(), {{"disp", "Grid"}}); }, 400,
       "scan: invalid feed display type: Grid\n"},
      {"no display", [&] { return Save(stor::NewID().String(), {{"disp", ""}}); }, 400,
       "scan: invalid feed display type: \n"},
      {"empty RSS limit", [&] { return Save(stor::NewID().String(), {{"rss_lim", ""}}); }, 400,
       "failed to parse rsslim field as integer: parsing \"\": invalid syntax\n"},
      {"RSS limit beyond 32 bits", [&] { return Save(stor::NewID().String(), {{"rss_lim", "2147483648"}}); }, 400,
       "failed to parse rsslim field as integer: parsing \"2147483648\": value out of range\n"},
      {"RSS limit with blanks", [&] { return Save(stor::NewID().String(), {{"rss_lim", " 5"}}); }, 400,
       "failed to parse rsslim field as integer: parsing \" 5\": invalid syntax\n"},
      {"RSS limit 0", [&] { return Save(stor::NewID().String(), {{"rss_lim", "0"}}); }, 400,
       "feed validation errors:\n\t[feed.rsslim]: RSS limit must be 1 or greater, have: 0\n"},
      {"logo over the limit",
       [&] {
         // These bytes are no picture either, yet the answer must be about the size, so the size
         // is checked before the content is judged.
         return Save(stor::NewID().String(), {}, {FilePart("img", std::string(1'000'001, 'x'), "logo.png")});
       },
       400, "Logo size exceeds limit: 1.00 MB (1000001 bytes)\n"},
      {"logo that is no picture",
       [&] { return Save(stor::NewID().String(), {}, {FilePart("img", "not a picture", "logo.png")}); }, 400, ""},
  });
  EXPECT_TRUE(log.Contains("req.method=POST req.url=/admin/feed/save/ status=400"));
  // Nothing of the refused forms was stored.
  auto all = stor::feed::FetchList(*db_);
  ASSERT_TRUE(all);
  // The refused saves with a well-formed id each used a new one, so a feed stored by mistake would
  // show up here.
  EXPECT_TRUE(all->empty());
}

TEST_F(FeedPagesTest, LogoUploadAndDeletion) {
  testutil::LogCapture quiet;
  Start();
  const std::string id = stor::NewID().String();
  auto saved = Save(id, {{"alt", " A cat "}}, {FilePart("img", PNG(800, 600), "logo.png")});
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->status, 302) << saved->body;
  auto f = stor::feed::FetchByID(*db_, stor::ID(id));
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->Img.HasImg());
  EXPECT_EQ(f->Img.Alt, "A cat");
  EXPECT_EQ(f->Img.X, 800);
  // The id and the links are kept now because f is fetched again below, and by then the feed has
  // no picture to derive them from.
  const stor::ID first = f->Img.ID;
  const lnk::Links variants = f->Img.Links();
  // No Settle comes before this, so the variants must be on disk by the time the save is answered.
  for (const auto& l : variants.Slice()) EXPECT_TRUE(fs::exists(dest_ + l->Path())) << l->Path();

  auto view = Get("/admin/feed/view/" + id + "/");
  ASSERT_TRUE(view);
  // The 800x600 upload scaled by 0.8, which keeps its 4:3 shape.
  EXPECT_TRUE(Has(view->body, f->Img.Medium()->Path() + "</a> 640x480"));
  EXPECT_TRUE(Has(view->body, "height=\"160\""));  // the heading's picture
  auto edit = Get("/admin/feed/edit/" + id + "/");
  ASSERT_TRUE(edit);
  EXPECT_TRUE(Has(edit->body, "name=\"del_img\""));

  // A new picture and the deletion together leave the feed without one.
  auto again = Save(id, {{"del_img", "on"}}, {FilePart("img", PNG(300, 200), "other.png")});
  ASSERT_TRUE(again);
  ASSERT_EQ(again->status, 302) << again->body;
  f = stor::feed::FetchByID(*db_, stor::ID(id));
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->Img.HasImg());
  EXPECT_FALSE(f->Img.ID.IsSet());
  auto old = stor::img::FetchByID(*db_, first);
  ASSERT_FALSE(old);
  // A fetch that failed for another reason would also be false above, so the kind of error is
  // checked.
  EXPECT_TRUE(util::Is(old.error(), stor::ErrNotFound));
  // Starts at -1 so that a count never filled in cannot pass for 0. Counting the whole table also
  // covers the second picture, whose id the test never learns.
  std::int64_t pictures = -1;
  ASSERT_TRUE(db_->QueryRow("SELECT count(*) FROM img").Scan(pictures));
  EXPECT_EQ(pictures, 0);
  // Nor is it left on the site.
  renderer_->Settle();
  // Looked for only after Settle, once the renderer has finished its outstanding work. These are
  // the first picture's files, by the paths kept above.
  for (const auto& l : variants.Slice()) EXPECT_FALSE(fs::exists(dest_ + l->Path())) << l->Path();
}

}  // namespace
}  // namespace web
