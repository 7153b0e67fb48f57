/*
 * Checks how a post's video address becomes a key and how a thumbnail is fetched for it. Address
 * parsing is tested on plain strings. The fetches run against ThumbServer, a local HTTP server
 * that records the file names asked for, so both the result and the requests can be compared. The
 * last part sends name lookups through the launcher, first in this process and then in a child
 * that has changed its root and given up its rights.
 */
#include "stor/post/embed.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "ffmpeg/launcher.h"
#include "ffmpeg/resolve.h"
#include "testutil/testutil.h"

namespace stor::post {
namespace {

TEST(Embed, SetEmbedFindsTheKeyInEveryAddressForm) {
  const std::string key = "dQw4w9WgXcQ";
  // The forms differ in where the key sits: after the short host, in the v parameter before or
  // after others, or in the path after shorts or embed. The last two add a trailing slash and
  // surrounding blanks, which must not end up in the key.
  for (const std::string& url : {"https://youtu.be/" + key, "https://www.youtube.com/watch?v=" + key + "&t=10",
                                "https://m.youtube.com/watch?feature=share&v=" + key,
                                "https://youtube.com/shorts/" + key,
                                "https://www.youtube-nocookie.com/embed/" + key + "/", "  https://youtu.be/" + key + "  "}) {
    Embed e;
    ASSERT_TRUE(e.SetEmbed(url)) << url;
    EXPECT_EQ(e.EmbedKey, key) << url;
    EXPECT_EQ(e.EmbedTyp, EmbedType::YouTube);
  }
}

TEST(Embed, SetEmbedRefusals) {
  struct Case {
    std::string url, err;
  } cases[] = {
      {"https://vimeo.com/123456789012", "embed URL is not supported: https://vimeo.com/123456789012"},
      {"https://WWW.YOUTUBE.COM/watch?v=dQw4w9WgXcQ", "embed URL is not supported: https://WWW.YOUTUBE.COM/watch?v=dQw4w9WgXcQ"},
      {"https://www.youtube.com/watch?v=short", "could not find YouTube video ID in URL: https://www.youtube.com/watch?v=short"},
      {"https://youtu.be/", "could not find YouTube video ID in URL: https://youtu.be/"},
      {"https://youtu.be/dQw4w9\"WgXcQ", "could not find YouTube video ID in URL: https://youtu.be/dQw4w9\"WgXcQ"},
      {"https://www.youtube.com/watch?v=abc%22defghijk", "could not find YouTube video ID in URL: https://www.youtube.com/watch?v=abc%22defghijk"},
  };
  // Two stages can refuse. An unknown host is rejected first, and the upper-case row shows that
  // hosts are compared exactly; a known host then fails if no proper key is found. A quote in the
  // key ends in the second error, whether written plainly or as %22.
  for (const auto& c : cases) {
    Embed e;
    auto st = e.SetEmbed(c.url);
    ASSERT_FALSE(st) << c.url;
    EXPECT_EQ(st.error().text(), c.err);
  }
  Embed e;
  auto st = e.SetEmbed("http://[::1");
  ASSERT_FALSE(st);
  // Just the start is compared, because the rest is the address parser's own wording.
  EXPECT_EQ(st.error().text().rfind("failed to parse embed URL (http://[::1): ", 0), 0u) << st.error().text();
}

TEST(Embed, BlankClearsKeyAndTypeButKeepsTheAspect) {
  Embed e{"dQw4w9WgXcQ", EmbedType::YouTube, opt::embed::Aspect::Vertical};
  // Type and ratio are written as numbers, YouTube as 1 and Vertical as 2.
  EXPECT_EQ(e.EmbedJSON(), R"({"key":"dQw4w9WgXcQ","typ":1,"rat":2})");
  EXPECT_EQ(e.EmbedSrc(), "https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ");
  ASSERT_TRUE(e.SetEmbed("   "));
  EXPECT_FALSE(e.HasEmbed());
  EXPECT_EQ(e.EmbedTyp, EmbedType::None);
  EXPECT_EQ(e.EmbedRatio, opt::embed::Aspect::Vertical);
  // Without a key the JSON is empty, even though the ratio is still set.
  EXPECT_EQ(e.EmbedJSON(), "{}");
  EXPECT_EQ(e.EmbedSrc(), "");

  // Built field by field, since SetEmbed sets key and type together; Valid has to catch a key that
  // came without one.
  Embed typeless{"dQw4w9WgXcQ", EmbedType::None, opt::embed::Aspect::None};
  EXPECT_EQ(typeless.Valid().Error(), "embed validation errors:\n\t[embed.typ]: embed type must be set\n");
}

// A stand-in for the thumbnail host on 127.0.0.1 (or addr) that answers per
// file name.
class ThumbServer {
 public:
  explicit ThumbServer(std::map<std::string, std::pair<int, std::string>> answers, const std::string& addr = "127.0.0.1")
      : answers_(std::move(answers)) {
    srv_.Get(R"(/vi/([^/]+)/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
      // Requests are handled on the server's threads while the test reads the list from its own,
      // hence the lock.
      std::lock_guard lock(mu_);
      // Recorded before the lookup, so names answered with 404 show up in requested() as well.
      requested_.push_back(req.matches[2]);
      auto it = answers_.find(req.matches[2]);
      if (it == answers_.end()) {
        res.status = 404;
        return;
      }
      res.status = it->second.first;
      // The key from the path goes into the body, which lets a test see that the right video was
      // asked for.
      res.set_content("picture bytes of " + std::string(req.matches[1]), it->second.second);
    });
    port_ = srv_.bind_to_any_port(addr);
    // Thrown before the thread is started, so nothing is left running that would need joining.
    if (port_ <= 0) throw std::runtime_error("cannot listen on " + addr);
    // The port is bound already at this point, so base() can be built as soon as the constructor
    // returns.
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
    while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ThumbServer() {
    // Stopping makes the listening call return. Joining first would wait forever, and destroying
    // an unjoined thread ends the program.
    srv_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The address under a host name.
  std::string base(const std::string& host) const { return "http://" + host + ":" + std::to_string(port_); }
  int port() const { return port_; }
  std::vector<std::string> requested() {
    std::lock_guard lock(mu_);
    // Returns a copy made under the lock, so the caller can use it while requests still come in.
    return requested_;
  }

 private:
  httplib::Server srv_;
  std::map<std::string, std::pair<int, std::string>> answers_;
  std::mutex mu_;
  std::vector<std::string> requested_;
  int port_ = 0;
  std::thread thread_;
};

TEST(ThumbFromEmbed, TakesTheFirstImageAndStopsThere) {
  // The largest picture is missing here and answers 404. The next name succeeds, and
  // sddefault.jpg, though present, must not be requested.
  ThumbServer srv({{"hq720.jpg", {200, "image/jpeg"}}, {"sddefault.jpg", {200, "image/jpeg"}}});
  Embed e{"dQw4w9WgXcQ", EmbedType::YouTube, opt::embed::Aspect::None};
  std::string got_mime, got_body;
  util::InputFunc input = [&](util::Context&, std::string_view mime, util::Reader& r) -> util::Status {
    got_mime = mime;
    // TRY leaves the lambda with the read error, which then becomes the result of the input
    // function.
    got_body = TRY(util::ReadAll(r));
    return {};
  };
  util::Context ctx;
  testutil::LogCapture cap;
  ASSERT_TRUE(e.ThumbFromEmbed(ctx, input, {srv.base(), nullptr}));
  EXPECT_EQ(got_mime, "image/jpeg");
  EXPECT_EQ(got_body, "picture bytes of dQw4w9WgXcQ");
  EXPECT_EQ(srv.requested(), (std::vector<std::string>{"maxresdefault.jpg", "hq720.jpg"}));
  EXPECT_TRUE(cap.Contains("msg=\"attempting to fetch YouTube image...\" url=" + srv.base() +
                           "/vi/dQw4w9WgXcQ/maxresdefault.jpg"));
}

TEST(ThumbFromEmbed, SkipsNonImagesAndMissingThumbnailsAreNoError) {
  // Status 200 alone isn't enough: a page in place of a picture must be passed over. The other
  // names answer 404, which makes four requests and still no error.
  ThumbServer srv({{"maxresdefault.jpg", {200, "text/html"}}});
  Embed e{"dQw4w9WgXcQ", EmbedType::YouTube, opt::embed::Aspect::None};
  int calls = 0;
  util::InputFunc input = [&](util::Context&, std::string_view, util::Reader&) -> util::Status {
    ++calls;
    return {};
  };
  util::Context ctx;
  ASSERT_TRUE(e.ThumbFromEmbed(ctx, input, {srv.base(), nullptr}));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(srv.requested().size(), 4u);

  // No embed: nothing is fetched.
  Embed none;
  ASSERT_TRUE(none.ThumbFromEmbed(ctx, input, {srv.base(), nullptr}));
  // Still four: the count from the first fetch hasn't grown.
  EXPECT_EQ(srv.requested().size(), 4u);
}

TEST(ThumbFromEmbed, TransportFailureStopsAndInputFailureIsReturned) {
  Embed e{"dQw4w9WgXcQ", EmbedType::YouTube, opt::embed::Aspect::None};
  util::InputFunc input = [](util::Context&, std::string_view, util::Reader&) -> util::Status {
    return util::Fail("could not load original image data: bad");
  };
  util::Context ctx;
  // Nothing listens on port 1.
  auto st = e.ThumbFromEmbed(ctx, input, {"http://127.0.0.1:1", nullptr});
  ASSERT_FALSE(st);
  // The address is that of the first candidate: a failed connection ends the search, unlike a 404,
  // which moves on to the next name.
  EXPECT_EQ(st.error().text().rfind("GET request failed for URL http://127.0.0.1:1/vi/dQw4w9WgXcQ/maxresdefault.jpg: ", 0), 0u)
      << st.error().text();

  ThumbServer srv({{"maxresdefault.jpg", {200, "image/webp"}}});
  st = e.ThumbFromEmbed(ctx, input, {srv.base(), nullptr});
  ASSERT_FALSE(st);
  // An error from the input function comes back word for word, with no text added about the fetch.
  EXPECT_EQ(st.error().text(), "could not load original image data: bad");

  // A deadline already past ends the fetch before any request.
  util::Context late = util::Context().WithDeadline(std::chrono::steady_clock::now() - std::chrono::seconds(1));
  st = e.ThumbFromEmbed(late, input, {srv.base(), nullptr});
  ASSERT_FALSE(st);
  EXPECT_TRUE(util::Is(st.error(), util::ErrDeadlineExceeded)) << st.error().text();

  // A resolver stands in for name lookups the process cannot make itself.
  util::http::Resolver resolve = [](const util::Context&, const std::string& host) -> util::Result<std::string> {
    // Knows a single made-up name, so a successful fetch can't have come from an ordinary lookup.
    if (host != "thumbs.test") return util::Fail("unknown host " + host);
    return std::string("127.0.0.1");
  };
  std::string base = srv.base();
  // Replaces the nine characters of the numeric address and keeps the port.
  base.replace(base.find("127.0.0.1"), 9, "thumbs.test");
  st = e.ThumbFromEmbed(ctx, input, {base, resolve});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "could not load original image data: bad");  // reached the server
}

// The program's thumbnail source with a media tool launcher running, its
// resolver wrapped to record the names it is asked for: the HTTP client
// knows "localhost" by itself, so only the record shows who resolved it.
ThumbSource LauncherSource(const std::string& base, std::vector<std::string>& asked) {
  ThumbSource source = ThumbSource::Default();
  source.base = base;
  // With no launcher running there is no resolver to wrap, and the source goes back as it is so
  // that the caller can check for that.
  if (!source.resolve) return source;
  // The current resolver is copied into the lambda before source.resolve is overwritten, so the
  // wrapper doesn't call itself. The list is held by reference and must outlive the source.
  source.resolve = [&asked, inner = source.resolve](const util::Context& ctx, const std::string& host) {
    asked.push_back(host);
    return inner(ctx, host);
  };
  return source;
}

// Starts a launcher for the media operations and name lookups and stops it
// at the end of the scope.
class ScopedLauncher {
 public:
  explicit ScopedLauncher(ffmpeg::LauncherConfig config) {
    auto launcher = ffmpeg::StartLauncher(config);
    if (!launcher) {
      // A constructor has no result to return, so the failure is kept as text and callers check
      // error() before relying on the launcher.
      error_ = launcher.error().text();
      return;
    }
    ffmpeg::SetLauncher(*launcher);
  }
  // Clears the global launcher even when the start failed, so a later Default() finds none.
  ~ScopedLauncher() { ffmpeg::SetLauncher(nullptr); }
  const std::string& error() const { return error_; }

 private:
  std::string error_;
};

ffmpeg::LauncherConfig LookupOnly(const std::string& root = "/") {
  ffmpeg::LauncherConfig config;
  config.root = root;
  config.tmp_dir = "/tmp/plinthwick";
  return config;
}

// Where "localhost" leads by the launcher's lookup: the address the test
// servers reached by that name listen on.
std::string LocalhostAddr() {
  ScopedLauncher launcher(LookupOnly());
  auto addr = ffmpeg::Resolve(util::Context(), "localhost");
  // On failure the error text is returned in place of an address. ThumbServer then can't bind to
  // it and throws with that text, so the cause still shows.
  return addr ? *addr : launcher.error() + addr.error().text();
}

TEST(ThumbSource, DefaultLooksNamesUpThroughTheLauncherWhenItRuns) {
  // Taken before a launcher exists: the source has the public host and no resolver.
  ThumbSource plain = ThumbSource::Default();
  EXPECT_EQ(plain.base, "https://i.ytimg.com");
  EXPECT_FALSE(plain.resolve);

  // The server must listen where the launcher will lead, which may be an IPv6 address.
  // LocalhostAddr uses a launcher of its own that is gone again before the next line starts
  // another.
  ThumbServer srv({{"maxresdefault.jpg", {200, "image/jpeg"}}}, LocalhostAddr());
  ScopedLauncher launcher(LookupOnly());
  ASSERT_EQ(launcher.error(), "");
  std::vector<std::string> asked;
  // Built after the start, because Default() decides about the resolver at the moment it is
  // called.
  ThumbSource source = LauncherSource(srv.base("localhost"), asked);
  ASSERT_TRUE(source.resolve);

  Embed e{"dQw4w9WgXcQ", EmbedType::YouTube, opt::embed::Aspect::None};
  std::string got;
  util::InputFunc input = [&](util::Context&, std::string_view, util::Reader& r) -> util::Status {
    got = TRY(util::ReadAll(r));
    return {};
  };
  util::Context ctx = util::Context().WithTimeout(std::chrono::seconds(60));
  auto st = e.ThumbFromEmbed(ctx, input, source);
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_EQ(got, "picture bytes of dQw4w9WgXcQ");
  // The first name succeeds, so there is one request and one lookup.
  EXPECT_EQ(asked, std::vector<std::string>{"localhost"});

  // The launcher's failures are the fetch's.
  source = LauncherSource(srv.base("nothing-here.invalid"), asked);
  // Names under .invalid are reserved and never resolve, so the lookup fails on any machine. Its
  // message must appear after the address in the fetch error.
  st = e.ThumbFromEmbed(ctx, input, source);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().text().starts_with("GET request failed for URL http://nothing-here.invalid:" +
                                            std::to_string(srv.port()) +
                                            "/vi/dQw4w9WgXcQ/maxresdefault.jpg: lookup nothing-here.invalid: "))
      << st.error().text();
}

// A process run as root changes its root directory; its thumbnail fetches
// still find the host by name.
TEST(ThumbFromEmbed, FindsTheHostAfterTheRootChanged) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to change the root directory";
  testutil::ScratchDir empty;
  // The child will run as another user, who needs to be able to enter this folder.
  ASSERT_EQ(::chmod(empty.path().c_str(), 0755), 0);
  // Looked up before the root changes, because the user database can't be reached from the empty
  // folder.
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ThumbServer srv({{"hq720.jpg", {200, "image/jpeg"}}}, LocalhostAddr());
  util::http::Init();

  // Changing the root and dropping rights can't be taken back, so it happens in a child. The child
  // reports by string, and the parent compares that, since a failed check inside the child would
  // not count here.
  std::string report = testutil::InChild([&]() -> std::string {
    ffmpeg::LauncherConfig config = LookupOnly(empty.path());
    config.identity = ffmpeg::Identity{nobody->pw_uid, nobody->pw_gid};
    // Started before the root changes, while the system's lookup files can still be reached.
    ScopedLauncher launcher(config);
    if (!launcher.error().empty()) return "start: " + launcher.error();
    // The order matters. chroot needs root, chdir then moves the working directory inside the new
    // root, and the group must change before the user, because after setuid the process no longer
    // has the right to do so.
    if (::chroot(empty.path().c_str()) != 0 || ::chdir("/") != 0 || ::setgid(nobody->pw_gid) != 0 ||
        ::setuid(nobody->pw_uid) != 0) {
      return std::string("drop: ") + std::strerror(errno);
    }
    std::vector<std::string> asked;
    std::string got;
    util::InputFunc input = [&](util::Context&, std::string_view, util::Reader& r) -> util::Status {
      got = TRY(util::ReadAll(r));
      return {};
    };
    Embed e{"dQw4w9WgXcQ", EmbedType::YouTube, opt::embed::Aspect::None};
    util::Context ctx = util::Context().WithTimeout(std::chrono::seconds(60));
    auto st = e.ThumbFromEmbed(ctx, input, LauncherSource(srv.base("localhost"), asked));
    std::string out = st ? "got: " + got : "error: " + st.error().text();
    // Adds the recorded names to the report, as the child's list doesn't reach the parent by
    // itself.
    for (const auto& host : asked) out += "\nasked: " + host;
    return out;
  });
  // Two lookups for two requests: the first name gives 404, the second the picture, and each
  // request asks for the host again.
  EXPECT_EQ(report, "got: picture bytes of dQw4w9WgXcQ\nasked: localhost\nasked: localhost");
  EXPECT_EQ(srv.requested(), (std::vector<std::string>{"maxresdefault.jpg", "hq720.jpg"}));
}

}  // namespace
}  // namespace stor::post
