// The structured data as published: the JSON-LD of each kind of post is
// read back out of its rendered page with a real JSON parser, and must name
// the work with the stored fields and the site's settings, and point at
// pictures and recordings that the same pass published, with their real
// sizes. The home page adds the site and its owner.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <vips/vips8>

#include "render/fixture.h"
#include "render/renderer.h"
#include "testutil/w3ctime.h"

namespace render {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using stor::post::Post;

constexpr std::string_view kSite = "https://art.example";

// The contents of every JSON-LD script element of a page.
std::vector<std::string> Scripts(const std::string& html) {
  constexpr std::string_view kOpen = R"(<script type="application/ld+json">)";
  std::vector<std::string> out;
  for (size_t at = html.find(kOpen); at != std::string::npos; at = html.find(kOpen, at + 1)) {
    const size_t start = at + kOpen.size();
    const size_t end = html.find("</script>", start);
    if (end == std::string::npos) break;
    out.push_back(html.substr(start, end - start));
  }
  return out;
}

class JSONLDPagesTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    LoadZebra();
    site_.Title = "Ann's Art";
    site_.Lang = "en-GB";
    site_.DefaultCreator = "*Ann* Painter";
    site_.License = "https://art.example/licence";
    InTx([&](stor::Tx& tx) { return site_.Update(tx); });
  }

  // The one JSON-LD document of the page at rel, parsed.
  json Doc(const std::string& rel) {
    const auto scripts = Scripts(testutil::ReadFile(dest_ + "/" + rel));
    EXPECT_EQ(scripts.size(), 1u) << rel;
    if (scripts.empty()) return json();
    const json doc = json::parse(scripts.front(), nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << scripts.front();
    EXPECT_EQ(doc.value("@context", ""), "https://schema.org") << rel;
    EXPECT_TRUE(doc.contains("@graph") && doc["@graph"].is_array()) << rel;
    return doc;
  }

  // The published file an absolute address of the site names.
  std::string Published(const json& url) {
    const std::string u = url.is_string() ? url.get<std::string>() : "";
    EXPECT_TRUE(u.starts_with(kSite)) << u;
    const std::string path = dest_ + u.substr(std::min(u.size(), kSite.size()));
    EXPECT_TRUE(fs::is_regular_file(path)) << u;
    return path;
  }
};

TEST_F(JSONLDPagesTest, EachKindOfPostAndTheHomePage) {
  struct Case {
    const char* name;
    const char* link;
    std::function<void(Post&)> media;
    const char* type;
    const char* mime;  // the recording's; nullptr for none
    bool picture;
  };
  const std::vector<Case> cases = {
      {"picture", "/barn", [this](Post& p) { AddPicture(p, 1600, 1200); }, "VisualArtwork", nullptr, true},
      {"audio", "/song", [](Post& p) { AddAudioWithTrack(p); }, "AudioObject", "audio/mpeg", false},
      {"video", "/film",
       [this](Post& p) {
         AddPicture(p, 1280, 720);
         p.AV.ID = stor::NewID();
         p.AV.Mime = "video/mp4";
         p.AV.X = 1280;
         p.AV.Y = 720;
       },
       "VideoObject", "video/mp4", true},
      {"home page", "/", [](Post&) {}, "CreativeWork", nullptr, false},
  };
  std::vector<Post> posts;
  for (const auto& c : cases) {
    posts.push_back(SavePost(std::string("The ") + c.name, [&](Post& p) {
      p.Link = c.link;
      p.Creator = "**Bea** Maker";
      p.Copyright = "© 2026 Bea Maker";
      p.Pub = HoursAgo(2);
      c.media(p);
    }));
  }
  auto r = NewRenderer(*db_, theme_);
  ASSERT_TRUE(r) << r.error().text();
  {
    testutil::LogCapture quiet;
    auto st = (*r)->Website({.Clean = true});
    ASSERT_TRUE(st) << st.error().text();
  }

  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Post& p = posts[i];
    SCOPED_TRACE(c.name);
    const std::string page = std::string(c.link).substr(1) + (std::string_view(c.link) == "/" ? "" : "/") + "index.html";
    const json doc = Doc(page);
    if (!doc.contains("@graph") || doc["@graph"].empty()) continue;
    // The page at the permanent link carries the same data.
    EXPECT_EQ(Doc("-/" + p.ID.String() + "/index.html"), doc);

    const json& work = doc["@graph"].back();
    EXPECT_EQ(work.value("@type", ""), c.type);
    EXPECT_EQ(work.value("name", ""), p.Name);
    EXPECT_EQ(work.value("url", ""), std::string(kSite) + c.link);
    EXPECT_EQ(work["creator"], (json{{"@type", "Person"}, {"name", "Bea Maker"}}));
    EXPECT_EQ(work.value("copyrightNotice", ""), "© 2026 Bea Maker");
    EXPECT_EQ(work.value("license", ""), "https://art.example/licence");
    EXPECT_EQ(testutil::W3CTime(work.value("datePublished", "")), std::optional(p.Pub.Time.Unix()));

    EXPECT_EQ(work.contains("image"), c.picture);
    if (c.picture && work.contains("image")) {
      const json& image = work["image"];
      EXPECT_EQ(image.value("@type", ""), "ImageObject");
      const std::string file = Published(image["url"]);
      if (fs::exists(file)) {
        const vips::VImage shown = vips::VImage::new_from_file(file.c_str());
        EXPECT_EQ(image.value("width", 0), shown.width());
        EXPECT_EQ(image.value("height", 0), shown.height());
      }
    }
    EXPECT_EQ(work.contains("contentUrl"), c.mime != nullptr);
    if (c.mime != nullptr) {
      Published(work["contentUrl"]);
      EXPECT_EQ(work.value("encodingFormat", ""), c.mime);
    }
    if (std::string_view(c.type) == "VideoObject") {
      Published(work["thumbnailUrl"]);
      EXPECT_EQ(work["uploadDate"], work["datePublished"]);
    }

    // Only the home page names the site and its owner.
    const bool home = std::string_view(c.link) == "/";
    ASSERT_EQ(doc["@graph"].size(), home ? 3u : 1u);
    if (!home) continue;
    const json& website = doc["@graph"][0];
    const json& owner = doc["@graph"][1];
    EXPECT_EQ(website.value("@type", ""), "WebSite");
    EXPECT_EQ(website.value("name", ""), "Ann's Art");
    EXPECT_EQ(website.value("url", ""), std::string(kSite) + "/");
    EXPECT_EQ(website.value("inLanguage", ""), "en-GB");
    EXPECT_EQ(owner, (json{{"@type", "Person"}, {"name", "Ann Painter"}, {"url", std::string(kSite) + "/"}}));
    EXPECT_EQ(website["publisher"], owner);
  }
}

}  // namespace
}  // namespace render
