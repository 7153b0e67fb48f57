// The tag section over HTTP: the shared handler pattern's answers.
#include "stor/id.h"
#include "stor/tag/tag.h"
#include "testutil/testutil.h"
#include "web/fixture.h"

namespace web {
namespace {

// Walks one tag through the console, from saving to viewing, listing and deleting, and then
// collects the refusals. Each step is checked on the HTTP answer and, where it matters, in the
// database or in the published page under dest_. SaveTag posts the same two fields for new and for
// refused tags. Successful posts answer with a redirect whose query makes the next page show its
// notice.
class TagPagesTest : public ConsoleTest {
 protected:
  // Saves a tag through the form; returns the answer.
  httplib::Result SaveTag(const std::string& id, const std::string& name) {
    return Post("/admin/tag/save/", {Field("id", id), Field("name", name)});
  }
};

TEST_F(TagPagesTest, SaveViewListDelete) {
  testutil::LogCapture log;
  Start();
  // The sender picks the ID, and the save creates the tag under it; the answer then redirects to
  // that ID.
  const std::string id = stor::NewID().String();
  auto saved = SaveTag(id, "  Ink  ");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 302);
  EXPECT_EQ(saved->get_header_value("Location"), "/admin/tag/view/" + id + "/?saved");
  auto stored = stor::tag::FetchByID(*db_, stor::ID(id));
  ASSERT_TRUE(stored);
  // The blanks around the name were trimmed before it was stored.
  EXPECT_EQ(stored->Name, "Ink");
  EXPECT_TRUE(log.Contains("msg=\"tag save\""));

  auto view = Get("/admin/tag/view/" + id + "/?saved");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->status, 200);
  EXPECT_NE(view->body.find("Save Successful!"), std::string::npos);
  EXPECT_NE(view->body.find("No posts with this tag yet!"), std::string::npos);
  EXPECT_NE(view->body.find("<body class=\"view\">"), std::string::npos);

  // The tag's page is published after the save.
  EXPECT_NE(testutil::ReadFile(dest_ + "/-/" + id + "/index.html").find("Ink"), std::string::npos);

  auto list = Get("/admin/tag/list/");
  ASSERT_TRUE(list);
  EXPECT_NE(list->body.find(">Ink</a>"), std::string::npos);
  EXPECT_NE(list->body.find("<a href=\"/admin/tag/list/\" class=\"active\">Tag</a>"), std::string::npos);

  auto confirm = Get("/admin/tag/delete/" + id + "/");
  ASSERT_TRUE(confirm);
  EXPECT_NE(confirm->body.find("Are you sure you wish to delete this Tag?"), std::string::npos);

  auto del = Post("/admin/tag/delete/" + id + "/", {});
  ASSERT_TRUE(del);
  EXPECT_EQ(del->status, 302);
  EXPECT_EQ(del->get_header_value("Location"), "/admin/tag/list/?deleted");
  EXPECT_FALSE(stor::tag::FetchByID(*db_, stor::ID(id)));
  // Nothing may be left to read at the page's path once the tag is deleted.
  EXPECT_EQ(testutil::ReadFile(dest_ + "/-/" + id + "/index.html"), "");
  auto after = Get("/admin/tag/list/?deleted");
  ASSERT_TRUE(after);
  EXPECT_NE(after->body.find("Delete Successful!"), std::string::npos);
  EXPECT_NE(after->body.find("No tags yet!"), std::string::npos);
}

TEST_F(TagPagesTest, ErrorAnswers) {
  testutil::LogCapture log;
  Start();
  const std::string other = stor::NewID().String();
  // This tag has to exist before the cases run, since the last of them asks for its name again.
  ASSERT_EQ(SaveTag(other, "Taken")->status, 302);
  struct Case {
    const char* name;
    // Held as a function, so the request is sent inside the loop under its own trace and not while
    // the table is built.
    std::function<httplib::Result()> send;
    int status;
    std::string body;  // the start of the body
  };
  // A well-formed ID without a row, which must give 404, where a malformed one gives 400.
  const std::string missing = stor::NewID().String();
  const Case cases[] = {
      {"malformed id", [&] { return Get("/admin/tag/view/abc/"); }, 400,
       "id: abc: invalid ID not 15 upper-case base32 characters\n"},
      {"unknown id", [&] { return Get("/admin/tag/view/" + missing + "/"); }, 404, "id " + missing},
      {"unknown id to delete", [&] { return Post("/admin/tag/delete/" + missing + "/", {}); }, 404, "id " + missing},
      {"post to the list", [&] { return Post("/admin/tag/list/", {}); }, 405, "Method Not Allowed"},
      {"unknown page of the section", [&] { return Get("/admin/tag/nothing/"); }, 404, "404 page not found"},
      {"form without id", [&] { return Post("/admin/tag/save/", {Field("name", "x")}); }, 400, "id: "},
      {"blank name", [&] { return SaveTag(stor::NewID().String(), "  "); }, 400, "tag validation errors:"},
      {"name taken", [&] { return SaveTag(stor::NewID().String(), "Taken"); }, 400, "tag: failed to create new: UNIQUE constraint failed: tag.name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = c.send();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_TRUE(res->body.starts_with(c.body)) << res->body;
    // Errors are answered as plain text, not as a console page.
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  }
  EXPECT_TRUE(log.Contains("level=ERROR msg=\"id: abc: invalid ID"));
  EXPECT_TRUE(log.Contains("req.method=GET req.url=/admin/tag/view/abc/ status=400"));
  auto all = stor::tag::FetchAll(*db_);
  ASSERT_TRUE(all);
  // Only Taken is left, so the forms without an ID, with a blank name or with a used name added no
  // row.
  EXPECT_EQ(all->size(), 1u);
}

TEST_F(TagPagesTest, NewTagForm) {
  testutil::LogCapture quiet;
  Start();
  auto res = Get("/admin/tag/edit/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // A fresh ID travels in the hidden field.
  auto at = res->body.find("name=\"id\" value=\"");
  // Without this stop, a missing field would make the offset below wrap around and read from an
  // unrelated place.
  ASSERT_NE(at, std::string::npos);
  // The searched text is 17 characters long, so the ID begins there and runs for 15.
  EXPECT_TRUE(stor::ID(res->body.substr(at + 17, 15)).Valid());
  EXPECT_NE(res->body.find("action=\"/admin/tag/save/\""), std::string::npos);
}

}  // namespace
}  // namespace web
