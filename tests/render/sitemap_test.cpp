// The sitemap and the robots file's line that names it: a conforming XML
// parser reads the published sitemap back, which must list exactly the
// pages a visitor is meant to find, each at its absolute, escaped address
// with the time its item last changed; the robots file follows the site's
// address and leaves an owner's own Sitemap line alone.
#include <expat.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>

#include "render/fixture.h"
#include "render/renderer.h"
#include "render/robots.h"
#include "testutil/w3ctime.h"

namespace render {
namespace {

namespace fs = std::filesystem;
using stor::post::Post;

constexpr const char* kNS = "http://www.sitemaps.org/schemas/sitemap/0.9";

// What a namespace-aware parser finds in a sitemap.
struct Parsed {
  std::string error;  // the parser's complaint; empty when well-formed
  std::string root;   // "<namespace> <name>" of the root element
  std::map<std::string, std::string> lastmod;  // by loc
  std::vector<std::string> problems;  // elements out of place, urls without loc, repeated locs

  // Parser state.
  int depth = 0;
  std::string field, text, loc, mod;
};

Parsed ParseSitemap(const std::string& doc) {
  Parsed out;
  XML_Parser p = XML_ParserCreateNS("UTF-8", ' ');
  XML_SetUserData(p, &out);
  XML_SetElementHandler(
      p,
      [](void* data, const XML_Char* name, const XML_Char**) {
        auto& s = *static_cast<Parsed*>(data);
        const std::string n = name;
        ++s.depth;
        if (s.depth == 1) s.root = n;
        else if (s.depth == 2 && n != std::string(kNS) + " url") s.problems.push_back("in urlset: " + n);
        else if (s.depth == 3 && n != std::string(kNS) + " loc" && n != std::string(kNS) + " lastmod")
          s.problems.push_back("in url: " + n);
        else if (s.depth > 3) s.problems.push_back("too deep: " + n);
        if (s.depth == 2) s.loc = s.mod = "";
        s.field = n;
        s.text.clear();
      },
      [](void* data, const XML_Char*) {
        auto& s = *static_cast<Parsed*>(data);
        if (s.depth == 3) (s.field.ends_with(" loc") ? s.loc : s.mod) = s.text;
        if (s.depth == 2) {
          if (s.loc.empty()) s.problems.push_back("a url without loc");
          else if (!s.lastmod.emplace(s.loc, s.mod).second) s.problems.push_back("listed twice: " + s.loc);
        }
        --s.depth;
      });
  XML_SetCharacterDataHandler(p, [](void* data, const XML_Char* s, int len) {
    static_cast<Parsed*>(data)->text.append(s, static_cast<size_t>(len));
  });
  if (XML_Parse(p, doc.data(), static_cast<int>(doc.size()), XML_TRUE) != XML_STATUS_OK) {
    out.error = std::string(XML_ErrorString(XML_GetErrorCode(p))) + " at line " +
                std::to_string(XML_GetCurrentLineNumber(p));
  }
  XML_ParserFree(p);
  return out;
}

// The percent-encoded path of a URL as the file name it stands for.
std::string Decode(const std::string& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size()) {
      out.push_back(static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(path[i]);
    }
  }
  return out;
}

class SitemapTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    LoadZebra();
  }

  void Pass(Renderer& r) {
    testutil::LogCapture quiet;
    auto st = r.Website({.Clean = true});
    ASSERT_TRUE(st) << st.error().text();
  }

  std::string Read(const std::string& rel) { return testutil::ReadFile(dest_ + "/" + rel); }

  // The item's modification time as stored.
  std::int64_t Mod(const stor::ID& id) {
    auto item = stor::item::FetchByID(*db_, id);
    EXPECT_TRUE(item) << item.error().text();
    return item ? (*item)->Mod.Unix() : 0;
  }
};

TEST_F(SitemapTest, ListsExactlyThePublishedPagesWithTheirTimes) {
  const auto art = SaveFeed("Art", "/art");
  const auto sketches = SaveFeed("Sketches", "");
  const auto ink = SaveTag("ink");
  const auto home = SavePost("Welcome", [&](Post& p) {
    p.Link = "/";
    p.Pub = HoursAgo(9);
  });
  const auto dawn = SavePost("Dawn", [&](Post& p) {
    AddPicture(p, 400, 300);
    AddAudioWithTrack(p);
    p.Link = "/dawn";
    InFeed(p, art);
    p.Tags = {ink};
    p.Pub = HoursAgo(5);
  });
  const auto odd = SavePost("Odd", [&](Post& p) {
    p.Link = "/tom&jerry's wörk 100%";
    p.Pub = HoursAgo(4);
  });
  const auto plain = SavePost("Plain", [&](Post& p) {
    InFeed(p, sketches);
    p.Pub = HoursAgo(3);
  });
  const auto draft = SavePost("Draft", [&](Post& p) {
    p.Link = "/draft";
    InFeed(p, art);
    p.Tags = {ink};
  });
  const auto later = SavePost("Later", [&](Post& p) {
    p.Link = "/later";
    InFeed(p, art);
    p.Pub = stor::NullTime{stor::Time::FromUnix(stor::Time::Now().Unix() + 86400), true};
  });
  const auto about = SaveFile("/about.html", "<p>About</p>");
  const auto notes = SaveFile("/old/notes.htm", "<p>Notes</p>");
  SaveFile("/style.css", "body{}");
  SaveFile("/robots.txt", "User-agent: *\n");
  // A time of its own for every item, so that one item's time given for
  // another shows.
  const std::vector<stor::ID> listed = {home.ID, dawn.ID, odd.ID, plain.ID, art.ID, sketches.ID, ink.ID,
                                        about.ID, notes.ID};
  for (size_t i = 0; i < listed.size(); ++i) {
    ASSERT_TRUE(db_->Exec("UPDATE item SET mod = ? WHERE id = ?", {1'700'000'000 + std::int64_t(i) * 86'461, listed[i]}));
  }

  auto r = NewRenderer(*db_, theme_);
  ASSERT_TRUE(r) << r.error().text();
  Pass(**r);

  const std::string doc = Read("sitemap.xml");
  EXPECT_TRUE(doc.starts_with(R"(<?xml version="1.0" encoding="UTF-8"?>)")) << doc;
  // The owner's ampersand is escaped as XML wants it.
  EXPECT_NE(doc.find("https://art.example/tom&amp;jerry%27s%20w%C3%B6rk%20100%25"), std::string::npos) << doc;
  const Parsed got = ParseSitemap(doc);
  ASSERT_EQ(got.error, "") << doc;
  EXPECT_EQ(got.root, std::string(kNS) + " urlset");
  EXPECT_TRUE(got.problems.empty()) << ::testing::PrintToString(got.problems);

  // Each page at the address its canonical link gives.
  const std::string site = "https://art.example";
  const std::map<std::string, stor::ID> want = {
      {site + "/", home.ID},
      {site + "/dawn", dawn.ID},
      {site + "/tom&jerry%27s%20w%C3%B6rk%20100%25", odd.ID},
      {site + "/-/" + plain.ID.String(), plain.ID},
      {site + "/art", art.ID},
      {site + "/-/" + sketches.ID.String(), sketches.ID},
      {site + "/-/" + ink.ID.String(), ink.ID},
      {site + "/about.html", about.ID},
      {site + "/old/notes.htm", notes.ID},
  };
  std::vector<std::string> locs, want_locs;
  for (const auto& [loc, mod] : got.lastmod) locs.push_back(loc);
  for (const auto& [loc, id] : want) want_locs.push_back(loc);
  EXPECT_EQ(locs, want_locs);

  for (const auto& [loc, id] : want) {
    SCOPED_TRACE(loc);
    auto it = got.lastmod.find(loc);
    if (it == got.lastmod.end()) continue;
    EXPECT_EQ(testutil::W3CTime(it->second), std::optional<std::int64_t>(Mod(id))) << it->second;
    // Each address is a page the pass published.
    const std::string path = Decode(loc.substr(site.size()));
    const bool file = path.ends_with(".html") || path.ends_with(".htm");
    EXPECT_TRUE(fs::is_regular_file(dest_ + path + (file ? "" : path.ends_with('/') ? "index.html" : "/index.html")));
  }
  // The draft and the scheduled post have pages, but no place in the sitemap.
  EXPECT_TRUE(fs::exists(dest_ + "/draft/index.html"));
  EXPECT_TRUE(fs::exists(dest_ + "/later/index.html"));
  EXPECT_EQ(doc.find(draft.ID.String()), std::string::npos);
  EXPECT_EQ(doc.find(later.ID.String()), std::string::npos);
}

// The robots file follows the site's address even when the file itself has
// not changed; without an address there is no sitemap and no line naming
// one.
TEST_F(SitemapTest, FollowsTheSiteURLAndGoesWithoutOne) {
  SaveFile("/robots.txt", "User-agent: *\nDisallow: /admin/\n");
  SavePost("Dawn", [&](Post& p) { p.Pub = HoursAgo(1); });
  // Older than anything the passes write, so that only a change of the
  // settings can make the robots file new.
  ASSERT_TRUE(db_->Exec("UPDATE item SET mod = mod - 1000"));
  Renderer r(*db_, stor::Time::Now(), site_, theme_);
  Pass(r);
  EXPECT_EQ(Read("robots.txt"), "User-agent: *\nDisallow: /admin/\n\nSitemap: https://art.example/sitemap.xml\n");
  ASSERT_TRUE(fs::exists(dest_ + "/sitemap.xml"));

  for (const std::string url : {"", "https://new.example/~ann"}) {
    SCOPED_TRACE(url);
    stor::site::Site s = site_;
    s.URL = url;
    r.SetSite(s);
    Pass(r);
    if (url.empty()) {
      EXPECT_EQ(Read("robots.txt"), "User-agent: *\nDisallow: /admin/\n");
      EXPECT_FALSE(fs::exists(dest_ + "/sitemap.xml"));
    } else {
      EXPECT_EQ(Read("robots.txt"), "User-agent: *\nDisallow: /admin/\n\nSitemap: " + url + "/sitemap.xml\n");
      const Parsed got = ParseSitemap(Read("sitemap.xml"));
      ASSERT_EQ(got.lastmod.size(), 1u);
      EXPECT_TRUE(got.lastmod.begin()->first.starts_with(url + "/-/")) << got.lastmod.begin()->first;
    }
  }
}

TEST(RobotsText, AddsTheSitemapLineUnlessTheOwnerHasOne) {
  stor::site::Site site = stor::site::New();
  site.URL = "https://art.example";
  const std::string line = "Sitemap: https://art.example/sitemap.xml\n";
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {"1 ends in a newline", "User-agent: *\n", "User-agent: *\n\n" + line},
      {"2 no final newline", "User-agent: *", "User-agent: *\n\n" + line},
      {"3 ends in a blank line", "User-agent: *\n\n", "User-agent: *\n\n" + line},
      {"4 empty", "", line},
      {"5 the owner's own", "Sitemap: https://cdn.example/map.xml\nUser-agent: *\n",
       "Sitemap: https://cdn.example/map.xml\nUser-agent: *\n"},
      {"6 in another case, indented", "User-agent: *\n  SITEMAP:https://cdn.example/m.xml\n",
       "User-agent: *\n  SITEMAP:https://cdn.example/m.xml\n"},
      {"7 a comment is no record", "# Sitemap: later\n", "# Sitemap: later\n\n" + line},
      {"8 only the field name counts", "Disallow: /sitemap:\n", "Disallow: /sitemap:\n\n" + line},
      {"9 CRLF lines", "User-agent: *\r\nSitemap: https://cdn.example/m.xml\r\n",
       "User-agent: *\r\nSitemap: https://cdn.example/m.xml\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RobotsText(c.text, site), c.want);
  }
  site.URL = "";
  EXPECT_EQ(RobotsText("User-agent: *\n", site), "User-agent: *\n");
}

}  // namespace
}  // namespace render
