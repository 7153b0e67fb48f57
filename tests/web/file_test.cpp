// The file section over HTTP: uploads with the size limit, text edits,
// downloads and their file names, deletion and the error answers.
#include <filesystem>
#include <functional>

#include "stor/file/file.h"
#include "stor/id.h"
#include "testutil/images.h"
#include "testutil/testutil.h"
#include "web/fixture.h"

namespace web {
namespace {

namespace fs = std::filesystem;

// Upload and Create send a file through the console, while Stored and Count look into the database
// behind it, so a test can compare what was stored with what was sent and published. The helpers
// that return values report failures and go on, because a fatal assertion needs a function
// returning void; they then give an empty string or 0.
class FilePagesTest : public ConsoleTest {
 protected:
  // Uploads bytes as a new file at link; returns the answer.
  httplib::Result Upload(const std::string& link, const std::string& bytes, const std::string& filename = "upload") {
    // Without an ID in the address a new file is made. Downloads are later named after link,
    // whatever filename the form part carries.
    return Post("/admin/file/save/", {Field("link", link), FilePart("data", bytes, filename)});
  }

  // Uploads a new file and gives its ID, failing the test when it is refused.
  std::string Create(const std::string& link, const std::string& bytes) {
    auto res = Upload(link, bytes);
    EXPECT_TRUE(res);
    if (!res) return "";
    EXPECT_EQ(res->status, 302) << res->body;
    const std::string loc = res->get_header_value("Location");
    const std::string prefix = "/admin/file/view/";
    EXPECT_TRUE(loc.starts_with(prefix) && loc.ends_with("/?saved")) << loc;
    // A good Location is 17 characters of prefix, 15 of ID and 7 of "/?saved", 39 in all. The
    // length is tested first because substr throws when it starts beyond the end, as it would with
    // an empty header. Callers that depend on the ID check for 15 characters.
    return loc.size() > prefix.size() + 15 ? loc.substr(prefix.size(), 15) : "";
  }

  std::string Stored(const std::string& id) {
    auto f = stor::file::FetchByID(*db_, stor::ID(id));
    EXPECT_TRUE(f);
    if (!f) return "";
    auto data = f->Data(*db_);
    EXPECT_TRUE(data);
    return data ? std::string(*data) : "";
  }

  std::size_t Count() {
    auto all = stor::file::FetchList(*db_);
    EXPECT_TRUE(all);
    return all ? all->size() : 0;
  }
};

TEST_F(FilePagesTest, UploadViewDownloadDelete) {
  testutil::LogCapture log;
  Start();
  const std::string css = "body { color: red; }\n";
  const std::string id = Create("/css/site.css", css);
  ASSERT_EQ(id.size(), 15u);
  EXPECT_TRUE(log.Contains("msg=\"file save\""));
  EXPECT_EQ(Stored(id), css);
  EXPECT_EQ(testutil::ReadFile(dest_ + "/css/site.css"), css);

  auto view = Get("/admin/file/view/" + id + "/?saved");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->status, 200);
  EXPECT_TRUE(Has(view->body, "Save Successful!"));
  // An HTML parser drops one line feed right after an opening pre or textarea tag. The page writes
  // one of its own, so text that starts with a blank line keeps it.
  EXPECT_TRUE(Has(view->body, "<pre>\nbody { color: red; }\n</pre>"));
  EXPECT_TRUE(Has(view->body, "<dt>Size</dt><dd>21\u00a0B</dd>"));

  auto list = Get("/admin/file/list/");
  ASSERT_TRUE(list);
  EXPECT_TRUE(Has(list->body, "<a href=\"/admin/file/view/" + id + "/\">/css/site.css</a>"));
  EXPECT_FALSE(Has(list->body, "No files yet!"));

  auto edit = Get("/admin/file/edit/" + id + "/");
  ASSERT_TRUE(edit);
  EXPECT_TRUE(Has(edit->body, "action=\"/admin/file/save/" + id + "/\""));
  EXPECT_TRUE(Has(edit->body, "rows=\"20\">\nbody { color: red; }\n</textarea>"));

  // A style sheet could be read as a page by the browser: always a download.
  for (const auto& [query, disposition] : {std::pair{"", "attachment"}, std::pair{"?raw", "attachment"},
                                           std::pair{"?raw=0", "attachment"}}) {
    SCOPED_TRACE(query);
    auto dl = Get("/admin/file/dl/" + id + "/" + query);
    ASSERT_TRUE(dl);
    EXPECT_EQ(dl->status, 200);
    EXPECT_EQ(dl->body, css);
    EXPECT_EQ(dl->get_header_value("Content-Type"), "text/css; charset=utf-8");
    // The name is the last part of the link, not "upload", the name the form part carried.
    EXPECT_EQ(dl->get_header_value("Content-Disposition"), std::string(disposition) + "; filename*=UTF-8''site.css");
  }
  EXPECT_TRUE(log.Contains("msg=\"file download\""));

  auto confirm = Get("/admin/file/delete/" + id + "/");
  ASSERT_TRUE(confirm);
  EXPECT_TRUE(Has(confirm->body, "action=\"/admin/file/delete/" + id + "/\""));
  auto del = Post("/admin/file/delete/" + id + "/", {});
  ASSERT_TRUE(del);
  EXPECT_EQ(del->status, 302);
  EXPECT_EQ(del->get_header_value("Location"), "/admin/file/list/?deleted");
  EXPECT_FALSE(fs::exists(dest_ + "/css/site.css"));
  EXPECT_EQ(Count(), 0u);
  auto after = Get("/admin/file/list/?deleted");
  ASSERT_TRUE(after);
  EXPECT_TRUE(Has(after->body, "Delete Successful!"));
  EXPECT_TRUE(Has(after->body, "No files yet!"));
}

// Only what a browser shows without running script is shown inline by the
// console; a page, an SVG picture or unknown bytes are downloads, whatever
// they hold.
TEST_F(FilePagesTest, DownloadsShowInlineOnlyWhatRunsNoScript) {
  testutil::LogCapture quiet;
  Start();
  const std::string script = "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>";
  struct Case {
    const char* link;
    std::string bytes;
    const char* disposition;
  };
  // The kind of file decides, not whether it holds a script: the XML has none and must be a
  // download all the same.
  const Case cases[] = {
      {"/a.svg", script, "attachment"},
      {"/a.html", "<script>alert(1)</script>", "attachment"},
      {"/a.xml", "<x/>", "attachment"},
      {"/noext", "<html><script>alert(1)</script>", "attachment"},
      {"/a.txt", "plain words", "inline"},
      {"/a.png", testutil::SaveAs(testutil::Photo(4, 4), ".png"), "inline"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const std::string id = Create(c.link, c.bytes);
    auto dl = Get("/admin/file/dl/" + id + "/");
    ASSERT_TRUE(dl);
    EXPECT_EQ(dl->status, 200);
    EXPECT_TRUE(dl->get_header_value("Content-Disposition").starts_with(c.disposition))
        << dl->get_header_value("Content-Disposition");
    // Keeps the browser to the declared type; otherwise it might take the bytes of a text file for
    // a page.
    EXPECT_EQ(dl->get_header_value("X-Content-Type-Options"), "nosniff");
  }
}

TEST_F(FilePagesTest, UploadLimit) {
  testutil::LogCapture quiet;
  Start();
  SetUpLimitMB(1);
  // The limit is inclusive: 1,000,000 bytes pass and 1,000,001 do not. It counts the file's data
  // alone, since the boundaries and headers of the form make even this accepted request longer
  // than the limit.
  auto at = Upload("/at-limit.bin", std::string(1'000'000, 'a'));
  ASSERT_TRUE(at);
  EXPECT_EQ(at->status, 302) << at->body;
  auto over = Upload("/over-limit.bin", std::string(1'000'001, 'b'));
  ASSERT_TRUE(over);
  EXPECT_EQ(over->status, 400);
  EXPECT_EQ(over->body, "data size exceeds the 1.00 MB (1000000 bytes) limit: 1.00 MB (1000001 bytes)\n");
  auto all = stor::file::FetchList(*db_);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(all->front().Link, "/at-limit.bin");
  EXPECT_EQ(all->front().Size, 1'000'000);
  EXPECT_FALSE(fs::exists(dest_ + "/over-limit.bin"));
}

// Past 10,000,000 bytes the form's file goes through a spool file.
TEST_F(FilePagesTest, LargeUploadStoredIntact) {
  testutil::LogCapture quiet;
  Start();
  SetUpLimitMB(20);
  std::string bytes(12'000'000, '\0');
  // A xorshift generator: the same bytes on each run, with no short repeating pattern, so a lost,
  // doubled or swapped block shows up in the comparison. The start value must not be 0, since
  // shifts and XORs of 0 give 0 for ever.
  std::uint32_t x = 2463534242u;
  for (auto& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  const std::string id = Create("/media/big.bin", bytes);
  ASSERT_EQ(id.size(), 15u);
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both 12 MB strings on a mismatch.
  EXPECT_TRUE(Stored(id) == bytes);
  EXPECT_TRUE(testutil::ReadFile(dest_ + "/media/big.bin") == bytes);
}

TEST_F(FilePagesTest, TextEdits) {
  testutil::LogCapture quiet;
  Start();
  const std::string id = Create("/robots.txt", "User-agent: *\n");
  ASSERT_EQ(id.size(), 15u);
  const std::string save = "/admin/file/save/" + id + "/";
  // The lambda returns nothing because ASSERT_TRUE needs that; a fatal failure in it ends this one
  // save and not the test. Each form repeats the link, even when only the text changes.
  auto saved = [&](const httplib::MultipartFormDataItems& form) {
    auto res = Post(save, form);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 302) << res->body;
    EXPECT_EQ(res->get_header_value("Location"), "/admin/file/view/" + id + "/?saved");
  };

  // Typed text gets its final line feed.
  saved({Field("link", "/robots.txt"), Field("text", "User-agent: *\nDisallow: /")});
  EXPECT_EQ(Stored(id), "User-agent: *\nDisallow: /\n");
  // Published, it also names the sitemap.
  EXPECT_EQ(testutil::ReadFile(dest_ + "/robots.txt"),
            "User-agent: *\nDisallow: /\n\nSitemap: https://art.example/sitemap.xml\n");

  // An emptied text area keeps the content; the file moves to its new link.
  saved({Field("link", "/robots2.txt"), Field("text", "")});
  EXPECT_EQ(Stored(id), "User-agent: *\nDisallow: /\n");
  // Equal to the stored text: the sitemap line was added for /robots.txt, and the file no longer
  // has that link.
  EXPECT_EQ(testutil::ReadFile(dest_ + "/robots2.txt"), "User-agent: *\nDisallow: /\n");
  EXPECT_FALSE(fs::exists(dest_ + "/robots.txt"));

  // An upload wins over the text.
  saved({Field("link", "/robots2.txt"), Field("text", "typed"), FilePart("data", "uploaded", "robots.txt")});
  // No line feed is added, unlike with typed text: uploaded bytes are kept as they came.
  EXPECT_EQ(Stored(id), "uploaded");
}

TEST_F(FilePagesTest, DownloadNames) {
  testutil::LogCapture quiet;
  Start();
  // Each name is the last part of the link in UTF-8, with some of its bytes percent-encoded: the
  // blank becomes %20, the percent sign itself %25, and the two bytes of ä become %C3%A4.
  const struct {
    const char* link;
    const char* name;  // as the disposition carries it
  } cases[] = {
      {"/docs/my file.txt", "my%20file.txt"},
      {"/kept-_.~$&+=@.txt", "kept-_.~$&+=@.txt"},
      {"/100%;,.txt", "100%25%3B%2C.txt"},
      {"/tr\u00e4nen.txt", "tr%C3%A4nen.txt"},
      {"/no-extension", "no-extension"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const std::string id = Create(c.link, "x");
    ASSERT_EQ(id.size(), 15u);
    // Get would hand over my%20file.txt already decoded, so the encoding has to be checked in the
    // raw header. The ?raw query makes a download even of a text file, which would otherwise be
    // inline.
    const std::string head = RawHead("/admin/file/dl/" + id + "/?raw");
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 ")) << head;
    // The line breaks on both sides pin the whole header line. The match needs another header
    // after this one, because RawHead cuts off at the blank line and takes the last header's line
    // break with it.
    EXPECT_TRUE(Has(head, std::string("\r\nContent-Disposition: attachment; filename*=UTF-8''") + c.name + "\r\n"))
        << head;
  }
}

TEST_F(FilePagesTest, ErrorAnswers) {
  testutil::LogCapture log;
  Start();
  const std::string missing = stor::NewID().String();
  ExpectErrors({
      {"malformed id", [&] { return Get("/admin/file/view/abc/"); }, 400,
       "id: abc: invalid ID not 15 upper-case base32 characters\n"},
      {"malformed id to download", [&] { return Get("/admin/file/dl/abc/"); }, 400, "id: abc: "},
      {"unknown id", [&] { return Get("/admin/file/view/" + missing + "/"); }, 404, "id " + missing},
      {"unknown id to download", [&] { return Get("/admin/file/dl/" + missing + "/"); }, 404, "id " + missing},
      {"unknown id to save", [&] { return Post("/admin/file/save/" + missing + "/", {Field("link", "/a.txt")}); },
       404, "id " + missing},
      {"unknown id to delete", [&] { return Post("/admin/file/delete/" + missing + "/", {}); }, 404, "id " + missing},
      {"post to the list", [&] { return Post("/admin/file/list/", {}); }, 405, "Method Not Allowed"},
      {"get of a save", [&] { return Get("/admin/file/save/"); }, 405, "Method Not Allowed"},
      {"edit without id", [&] { return Get("/admin/file/edit/"); }, 404, "404 page not found"},
      {"malformed form",
       [&] { return Client().Post("/admin/file/save/", "garbage", "multipart/form-data; boundary=x"); }, 400,
       "issue parsing multipart form data: "},
      {"forbidden character", [&] { return Upload("/a<b.txt", "x"); }, 400,
       "file validation errors:\n\t[file.link]: link must not hold the character '<'\n"},
      {"new file without content", [&] { return Post("/admin/file/save/", {Field("link", "/empty.txt")}); }, 500,
       "file: failed to create new: "},
  });
  EXPECT_TRUE(log.Contains("req.method=GET req.url=/admin/file/view/abc/ status=400"));
  // The forbidden character fails with 400 and the missing content with 500; neither may leave a
  // record.
  EXPECT_EQ(Count(), 0u);
}

}  // namespace
}  // namespace web
