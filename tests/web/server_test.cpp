// The console's server as a browser meets it: home page, assets, the live
// preview with ranges and conditional requests, paths that try to leave the
// served folder, and the protections against other sites and machines.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "stor/id.h"
#include "testutil/testutil.h"
#include "web/fixture.h"

namespace web {
namespace {

// Gives the tests a served folder with one entry per situation they probe: a front page, a file of
// known bytes, a folder with no index, a file without extension and two symbolic links. It doesn't
// start the server, so a test calls Start() itself and can pass its own Guard.
class ServerTest : public ConsoleTest {
 protected:
  // The base set-up has to run first, since the lines below write under dest_ and dir_, which this
  // class only uses.
  void SetUp() override {
    ConsoleTest::SetUp();
    testutil::WriteFile(dest_ + "/index.html", "<!doctype html><p>front page</p>\n");
    // The value of each byte is its offset, so a range body shows which positions were sent:
    // offsets 7 to 9 read "789".
    testutil::WriteFile(dest_ + "/ten.bin", "0123456789");
    // Creates both levels and puts no index.html in either, so "/empty/" must answer with a
    // listing. The space in the next file's name shows that the link is escaped as %20 while its
    // text is not.
    std::filesystem::create_directories(dest_ + "/empty/sub");
    testutil::WriteFile(dest_ + "/empty/a b.txt", "x");
    testutil::WriteFile(dest_ + "/noext", "plain words\n");
    // Goes into dir_, not dest_. NoPathLeavesTheSite searches answers for this exact text, so
    // change both together.
    testutil::WriteFile(dir_ / "secret.txt", "outside the site\n");
    // This link leads out of dest_ and must be refused. The next one has a relative target, which
    // resolves beside the link to dest_/ten.bin, and must be served. Together they rule out both
    // following all links and refusing all of them.
    std::filesystem::create_symlink(dir_ / "secret.txt", dest_ + "/leak.txt");
    std::filesystem::create_symlink("ten.bin", dest_ + "/alias.bin");
  }
};

TEST_F(ServerTest, PagesAssetsAndPreview) {
  testutil::LogCapture quiet;
  Start();
  struct Case {
    const char* path;
    int status;
    const char* type;  // Content-Type, "" to skip
    const char* body;  // a part of the body
  };
  // Paths under /admin/ are the console's; the rest are the preview's, on
  // its own port.
  const Case cases[] = {
      {"/admin/", 200, "text/html; charset=utf-8", "Welcome to the Plinthwick app!"},
      {"/admin/unknown/", 200, "text/html; charset=utf-8", "Welcome to the Plinthwick app!"},
      {"/admin/assets/water.css", 200, "text/css; charset=utf-8", "Water.css"},
      {"/admin/assets/plinthwick.css", 200, "text/css; charset=utf-8", ".pill"},
      {"/admin/assets/plinthwick-logo.svg", 200, "image/svg+xml", "<svg"},
      {"/admin/assets/tiny-mde.v0.2.34/tiny-mde.js", 200, "text/javascript; charset=utf-8", "TinyMDE"},
      {"/admin/assets/tiny-mde.v0.2.34/LICENSE.txt", 200, "text/plain; charset=utf-8", "MIT License"},
      {"/admin/assets/missing.css", 404, "text/plain; charset=utf-8", "404 page not found"},
      {"/", 200, "text/html; charset=utf-8", "front page"},
      {"/empty/", 200, "text/html; charset=utf-8", "<a href=\"a%20b.txt\">a b.txt</a>"},
      {"/empty/", 200, "", "<a href=\"sub/\">sub/</a>"},
      {"/noext", 200, "text/plain; charset=utf-8", "plain words"},
      {"/alias.bin", 200, "", "0123456789"},
      {"/nothing-here", 404, "text/html; charset=utf-8", "<title>Page not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const bool console = std::string_view(c.path).starts_with("/admin/");
    auto res = console ? Get(c.path) : PreviewGet(c.path);
    // The result is false when no HTTP answer arrived at all. The assertion then ends the test,
    // because reading through the result would be invalid.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    // Tests the first character, so an empty string skips the check for rows that are about the
    // body.
    if (*c.type) {
      EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
    }
    EXPECT_NE(res->body.find(c.body), std::string::npos) << res->body.substr(0, 300);
    EXPECT_EQ(res->get_header_value("X-Frame-Options"), "DENY");
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
    const std::string policy = res->get_header_value("Content-Security-Policy");
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
    // Comparing with console checks both directions: console pages must carry this script rule and
    // preview pages must lack it. For "/" the search finds nothing, giving false == false.
    EXPECT_EQ(policy.find("script-src 'self'") != std::string::npos, console) << policy;
  }
}

// One address per resource: an index file goes to its folder, a folder gains the final slash, and
// a file loses it.
TEST_F(ServerTest, PreviewRedirects) {
  testutil::LogCapture quiet;
  Start();
  struct Case {
    const char* path;
    const char* location;
  };
  const Case cases[] = {
      {"/index.html", "/"},
      {"/empty", "/empty/"},
      {"/empty/sub", "/empty/sub/"},
      {"/ten.bin/", "/ten.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = PreviewGet(c.path);
    ASSERT_TRUE(res);
    // The client must not follow redirects, or the status seen here would be that of the target
    // page.
    EXPECT_EQ(res->status, 301);
    EXPECT_EQ(res->get_header_value("Location"), c.location);
  }
}

TEST_F(ServerTest, RangesAndConditionalRequests) {
  testutil::LogCapture quiet;
  Start();
  auto first = PreviewGet("/ten.bin");
  ASSERT_TRUE(first);
  // The tag and date are not known beforehand, so a plain request fetches them and the conditional
  // rows below send them back.
  const std::string etag = first->get_header_value("ETag");
  const std::string modified = first->get_header_value("Last-Modified");
  // Without these values the "unchanged" rows would send empty headers and prove nothing, so the
  // test stops here.
  ASSERT_FALSE(etag.empty());
  ASSERT_FALSE(modified.empty());
  EXPECT_EQ(first->get_header_value("Accept-Ranges"), "bytes");
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
    std::string body;
    std::string range;  // Content-Range
  };
  // Both ends of a range are inclusive, so 0-3 is four bytes. With a size of 10 the last offset is
  // 9: the suffix -2 starts at 10 - 2 = 8, an end of 100 is cut to 9, and a start of 10 already
  // overlaps nothing. The huge start exceeds 32 bits, so it must not wrap to a small offset.
  // If-Range keeps the range when the tag matches and otherwise yields the whole file.
  const Case cases[] = {
      {"first bytes", {{"Range", "bytes=0-3"}}, 206, "0123", "bytes 0-3/10"},
      {"open end", {{"Range", "bytes=7-"}}, 206, "789", "bytes 7-9/10"},
      {"suffix", {{"Range", "bytes=-2"}}, 206, "89", "bytes 8-9/10"},
      {"end past the size", {{"Range", "bytes=8-100"}}, 206, "89", "bytes 8-9/10"},
      {"start past the size", {{"Range", "bytes=10-20"}}, 416, "invalid range: failed to overlap\n", "bytes */10"},
      {"huge start", {{"Range", "bytes=99999999999999-"}}, 416, "invalid range: failed to overlap\n", "bytes */10"},
      {"several ranges get the whole file", {{"Range", "bytes=0-1,4-5"}}, 200, "0123456789", ""},
      // A range that cannot be read is ignored: the whole file.
      {"malformed range", {{"Range", "bytes=x-y"}}, 200, "0123456789", ""},
      {"other unit", {{"Range", "items=0-3"}}, 200, "0123456789", ""},
      {"reversed range", {{"Range", "bytes=5-2"}}, 200, "0123456789", ""},
      {"unchanged by tag", {{"If-None-Match", etag}}, 304, "", ""},
      {"unchanged by date", {{"If-Modified-Since", modified}}, 304, "", ""},
      {"changed tag", {{"If-None-Match", "\"other\""}}, 200, "0123456789", ""},
      {"precondition fails", {{"If-Match", "\"other\""}}, 412, "", ""},
      {"if-range matches", {{"Range", "bytes=0-0"}, {"If-Range", etag}}, 206, "0", "bytes 0-0/10"},
      {"if-range differs", {{"Range", "bytes=0-0"}, {"If-Range", "\"old\""}}, 200, "0123456789", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = PreviewGet("/ten.bin", c.headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body, c.body);
    // A missing header reads as an empty string, so rows with an empty range also check that
    // Content-Range is absent.
    EXPECT_EQ(res->get_header_value("Content-Range"), c.range);
  }
}

// Browsers accept brotli and gzip; answers still go out plain, whole or in
// part, so a byte range counts the bytes sent.
TEST_F(ServerTest, AnswersAreNotCompressed) {
  testutil::LogCapture quiet;
  Start();
  struct Case {
    const char* path;
    const char* range;  // "" for the whole answer
    int status;
  };
  const Case cases[] = {
      {"/admin/", "", 200},
      {"/admin/assets/tiny-mde.v0.2.34/tiny-mde.js", "", 200},
      {"/admin/assets/tiny-mde.v0.2.34/tiny-mde.js", "bytes=0-9", 206},
      {"/", "", 200},
  };
  // Offering gzip and br separately as well as together covers a server that would choose just one
  // of them.
  for (const char* accepted : {"gzip, deflate, br", "gzip", "br"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.path) + " " + c.range + " " + accepted);
      httplib::Headers headers{{"Accept-Encoding", accepted}};
      if (*c.range) headers.emplace("Range", c.range);
      auto res = std::string_view(c.path).starts_with("/admin/") ? Get(c.path, headers) : PreviewGet(c.path, headers);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, c.status);
      EXPECT_EQ(res->get_header_value("Content-Encoding"), "");
      // The client may unpack a compressed body before handing it over. The length header would
      // then count fewer bytes than body holds, so equality shows the bytes went out plain.
      EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(res->body.size()));
      if (*c.range) {
        EXPECT_EQ(res->body.size(), 10u);
      }
    }
  }
}

TEST_F(ServerTest, NoPathLeavesTheSite) {
  testutil::LogCapture quiet;
  Start();
  // Raw targets, sent as written.
  const char* targets[] = {
      "/../secret.txt",       "/%2e%2e/secret.txt",        "/%2E%2E%2Fsecret.txt", "/empty/..%2F..%2Fsecret.txt",
      "/..%5csecret.txt",     "/empty\\..\\..\\secret.txt", "/leak.txt",            "/%00secret.txt",
      "/admin/assets/../../secret.txt", "/admin/assets/%2e%2e/base.mustache",
  };
  // The targets mix plain and encoded dots, slashes and backslashes, a zero byte and the outward
  // link. For example, "/empty/..%2F..%2Fsecret.txt" decodes to two steps up from a folder one
  // level deep, which ends one level above the root.
  for (const char* t : targets) {
    SCOPED_TRACE(t);
    auto res = std::string_view(t).starts_with("/admin/") ? Get(t) : PreviewGet(t);
    ASSERT_TRUE(res);
    // Either status will do: the target may be rejected as malformed or simply match nothing. The
    // body check below holds in both cases.
    EXPECT_TRUE(res->status == 400 || res->status == 404) << res->status;
    EXPECT_EQ(res->body.find("outside the site"), std::string::npos);
  }
}

TEST_F(ServerTest, ForeignSitesAndHostsAreRefused) {
  testutil::LogCapture quiet;
  Start();
  // The accepted POST rows share this one id, so saving it again must also answer with the 302
  // redirect.
  const httplib::MultipartFormDataItems form = {Field("id", stor::NewID().String()), Field("name", "t")};
  struct Case {
    const char* name;
    const char* method;
    httplib::Headers headers;
    int status;
  };
  const std::string self = Origin();
  // Origin decides when it is present, Referer counts when Origin is missing, and a request with
  // neither is accepted. The origin check applies to the POST rows, so a read with a foreign
  // Origin passes, while a foreign Host is refused even for a read.
  const Case cases[] = {
      {"same origin", "POST", {{"Origin", self}}, 302},
      {"same origin by referer", "POST", {{"Referer", self + "/admin/tag/edit/"}}, 302},
      {"no origin or referer", "POST", {}, 302},
      {"other origin", "POST", {{"Origin", "http://evil.example"}}, 403},
      {"other port", "POST", {{"Origin", "http://127.0.0.1:1"}}, 403},
      {"opaque origin", "POST", {{"Origin", "null"}}, 403},
      {"other referer", "POST", {{"Referer", "https://evil.example/page"}}, 403},
      {"origin wins over referer", "POST", {{"Origin", "http://evil.example"}, {"Referer", self + "/"}}, 403},
      {"foreign host", "GET", {{"Host", "evil.example"}}, 421},
      {"foreign host with port", "GET", {{"Host", "rebind.example:4747"}}, 421},
      {"localhost", "GET", {{"Host", "localhost:4747"}}, 200},
      {"cross-site read is no change", "GET", {{"Origin", "http://evil.example"}}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new client per row keeps headers and connections from carrying over. Unless a row sets
    // Host, the client fills in the server's own.
    auto cl = Client();
    httplib::Result res = std::string(c.method) == "POST" ? cl.Post("/admin/tag/save/", c.headers, form)
                                                          : cl.Get("/admin/", c.headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
  }
}

TEST_F(ServerTest, CredentialsWhenSet) {
  testutil::LogCapture quiet;
  Guard g;
  g.loopback = false;
  // User and password are joined by a colon, the same form that GuardFromEnv is expected to
  // return.
  g.basic = "owner:s3cret pass";
  Start(g);
  struct Case {
    const char* name;
    const char* user;
    const char* pass;
    int status;
  };
  // The prefix row fails if the comparison stops at the end of the shorter string.
  const Case cases[] = {
      {"none", nullptr, nullptr, 401},
      {"wrong password", "owner", "guess", 401},
      {"wrong user", "other", "s3cret pass", 401},
      {"password prefix", "owner", "s3cret", 401},
      {"right", "owner", "s3cret pass", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cl = Client();
    // A null user means no credentials are sent at all, which differs from sending wrong ones.
    if (c.user) cl.set_basic_auth(c.user, c.pass);
    auto res = cl.Get("/admin/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (c.status == 401) {
      // Browsers ask for a password when this challenge comes with the 401.
      EXPECT_NE(res->get_header_value("WWW-Authenticate").find("Basic"), std::string::npos);
    }
  }
}

TEST(GuardTest, FromEnvironment) {
  testutil::ScratchDir dir;
  // The final newline must not become part of the password: the file row expects the pair without
  // it.
  testutil::WriteFile(dir / "auth", "owner:pw\n");
  testutil::WriteFile(dir / "bad", "no colon\n");
  struct Case {
    const char* name;
    const char* host;
    const char* file;  // PLINTHWICK_AUTH_FILE
    const char* user;
    const char* pass;
    // When false, an error is expected and the loopback and basic columns are not compared.
    bool ok;
    bool loopback;
    const char* basic;
  };
  // These strings must outlive the table, which keeps pointers into them from c_str().
  const std::string auth = dir / "auth", bad = dir / "bad";
  const Case cases[] = {
      {"loopback without password", "127.0.0.1", nullptr, nullptr, nullptr, true, true, ""},
      {"localhost", "localhost", nullptr, nullptr, nullptr, true, true, ""},
      {"any address without password", "0.0.0.0", nullptr, nullptr, nullptr, false, false, ""},
      {"lan address with user and password", "192.168.1.5", nullptr, "owner", "pw", true, false, "owner:pw"},
      {"user without password", "192.168.1.5", nullptr, "owner", nullptr, false, false, ""},
      {"from a file", "0.0.0.0", auth.c_str(), nullptr, nullptr, true, false, "owner:pw"},
      {"malformed file", "0.0.0.0", bad.c_str(), nullptr, nullptr, false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A null value removes the variable, so a row doesn't inherit settings from the row before it
    // or from the shell running the tests.
    auto set = [](const char* k, const char* v) { v ? setenv(k, v, 1) : unsetenv(k); };
    set("PLINTHWICK_AUTH_FILE", c.file);
    set("PLINTHWICK_USER", c.user);
    set("PLINTHWICK_PASSWORD", c.pass);
    auto g = GuardFromEnv(c.host, ::getuid());
    // The error text is read only when there is no value, as error() is not valid otherwise.
    ASSERT_EQ(g.has_value(), c.ok) << (g ? "" : g.error().text());
    if (g) {
      EXPECT_EQ(g->loopback, c.loopback);
      EXPECT_EQ(g->basic.value_or(""), c.basic);
    }
  }
  // The environment belongs to the whole process, so it is cleared for tests that run later.
  unsetenv("PLINTHWICK_AUTH_FILE");
  unsetenv("PLINTHWICK_USER");
  unsetenv("PLINTHWICK_PASSWORD");
}

}  // namespace
}  // namespace web
