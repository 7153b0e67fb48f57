// The structured data of post pages: the schema.org object of each kind of
// post, the home page's site and owner, and hostile texts that must not end
// the script element they stand in.
#include "theme/jsonld.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "opt/rating/rating.h"

namespace theme {
namespace {

using nlohmann::json;
using stor::post::Post;

// The creator carries Markdown emphasis on purpose: the tests expect the plain name Ann Painter,
// so markup left in the output would show up as a mismatch.
stor::site::Site Site() {
  stor::site::Site s = stor::site::New();
  s.URL = "https://art.example";
  s.Title = "Ann's Art";
  s.License = "https://creativecommons.org/licenses/by-nc-nd/4.0/";
  s.AcquireLicense = "https://art.example/licensing";
  s.DefaultCreator = "*Ann* Painter";
  return s;
}

Post Base(const std::string& name) {
  Post p;
  p.ID = stor::ID("POSTPOSTPOSTPST");
  p.Name = name;
  p.Link = "/work";
  p.Creator = "**Ann** Painter";
  p.Copyright = "© 2026 Ann Painter";
  p.Pub = stor::NullTime{stor::Time::FromUnix(1'780'000'000), true};
  return p;
}

// Fills in the record's fields directly; no image is decoded or stored, because PostJSONLD is
// given nothing but the records.
void WithPicture(Post& p) {
  p.Img.ID = stor::ID("IMAGEIMAGEIMAGE");
  p.Img.Size = 1000;
  p.Img.X = 1280;
  p.Img.Y = 960;
  p.Img.Alt = "A red barn";
}

// The ID turns up in the expected contentUrl, and mime decides its ending: .mp3 for audio/mpeg,
// .mp4 for video/mp4.
void WithAV(Post& p, const std::string& mime) {
  p.AV.ID = stor::ID("AVAVAVAVAVAVAVA");
  p.AV.Size = 1000;
  p.AV.Mime = mime;
}

// The one work of a page's graph (its last node).
json Work(const std::string& text) {
  // Text that is not valid JSON makes parse throw, which fails the calling test.
  const json doc = json::parse(text);
  EXPECT_EQ(doc["@context"], "https://schema.org");
  return doc["@graph"].back();
}

// Audio or video decides the type even when a picture is there too; the picture then serves as the
// poster. A content warning or an adult rating swaps the large image for the censored variant but
// leaves the type alone.
TEST(JSONLD, EachKindOfPost) {
  struct Case {
    const char* name;
    std::function<void(Post&)> make;
    const char* type;
    const char* image_variant;  // "" for none
  } cases[] = {
      {"picture", [](Post& p) { WithPicture(p); }, "VisualArtwork", "-lrg.webp"},
      {"warned picture", [](Post& p) { WithPicture(p); p.CW = "spiders"; }, "VisualArtwork", "-censor.webp"},
      {"adult picture", [](Post& p) { WithPicture(p); p.Rating = opt::rating::Rating::Adult; }, "VisualArtwork",
       "-censor.webp"},
      {"audio", [](Post& p) { WithAV(p, "audio/mpeg"); }, "AudioObject", ""},
      {"video with poster", [](Post& p) { WithAV(p, "video/mp4"); WithPicture(p); }, "VideoObject", "-lrg.webp"},
      {"text", [](Post&) {}, "CreativeWork", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Post p = Base("Barn");
    c.make(p);
    const json w = Work(PostJSONLD(Site(), p));
    EXPECT_EQ(w["@type"], c.type);
    EXPECT_EQ(w["name"], "Barn");
    EXPECT_EQ(w["url"], "https://art.example/work");
    // Compares the whole object, so an extra key would fail as well as a wrong name.
    EXPECT_EQ(w["creator"], (json{{"@type", "Person"}, {"name", "Ann Painter"}}));
    EXPECT_EQ(w["copyrightHolder"]["name"], "Ann Painter");
    EXPECT_EQ(w["copyrightNotice"], "© 2026 Ann Painter");
    EXPECT_EQ(w["copyrightYear"], 2026);
    // The first ten characters are the date; the time and zone after it are left open.
    EXPECT_EQ(w["datePublished"].get<std::string>().substr(0, 10), "2026-05-28");
    EXPECT_EQ(w["creditText"], "Ann Painter");
    EXPECT_EQ(w["license"], "https://creativecommons.org/licenses/by-nc-nd/4.0/");
    EXPECT_EQ(w["acquireLicensePage"], "https://art.example/licensing");
    if (*c.image_variant != '\0') {
      ASSERT_TRUE(w.contains("image"));
      EXPECT_TRUE(w["image"]["url"].get<std::string>().ends_with(c.image_variant)) << w["image"];
      EXPECT_GT(w["image"]["width"].get<int>(), 0);
      EXPECT_GT(w["image"]["height"].get<int>(), 0);
    } else {
      EXPECT_FALSE(w.contains("image"));
    }
    if (p.AV.HasAV()) {
      EXPECT_EQ(w["contentUrl"], "https://art.example/-/AVAVAVAVAVAVAVA" + std::string(p.AV.HasVid() ? ".mp4" : ".mp3"));
      EXPECT_EQ(w["encodingFormat"], p.AV.Mime);
    }
  }
}

TEST(JSONLD, HomePageNamesTheSiteAndItsOwner) {
  Post home = Base("Welcome");
  // The link "/" is what makes this the home page. Its graph then holds the site, the owner and
  // the post's own work, in that order, which is why Work takes the last node.
  home.Link = "/";
  const json doc = json::parse(PostJSONLD(Site(), home));
  ASSERT_EQ(doc["@graph"].size(), 3u);
  EXPECT_EQ(doc["@graph"][0]["@type"], "WebSite");
  EXPECT_EQ(doc["@graph"][0]["url"], "https://art.example/");
  EXPECT_EQ(doc["@graph"][0]["name"], "Ann's Art");
  EXPECT_EQ(doc["@graph"][1], (json{{"@type", "Person"}, {"name", "Ann Painter"}, {"url", "https://art.example/"}}));
  EXPECT_EQ(Work(PostJSONLD(Site(), Base("Not home")))["@type"], "CreativeWork");
  EXPECT_EQ(json::parse(PostJSONLD(Site(), Base("Not home")))["@graph"].size(), 1u);
}

// The three characters that could start or end markup must not appear raw anywhere in the text,
// yet parsing it must give the original strings back. So they have to be escaped within the JSON
// strings, not removed.
TEST(JSONLD, NoFieldCanEndTheScriptElement) {
  Post p = Base("</script><script>alert(1)</script><!--");
  p.Creator = "</SCRIPT>&amp;";
  WithPicture(p);
  // nlohmann's dump throws on invalid UTF-8 by default, so this byte checks that a damaged alt
  // text still yields a document.
  p.Img.Alt = "<b>\xff";  // markup and a byte that is not UTF-8
  stor::site::Site s = Site();
  s.License = "https://art.example/</script>";
  const std::string text = PostJSONLD(s, p);
  EXPECT_EQ(text.find('<'), std::string::npos) << text;
  EXPECT_EQ(text.find('>'), std::string::npos) << text;
  EXPECT_EQ(text.find('&'), std::string::npos) << text;
  const json w = Work(text);
  EXPECT_EQ(w["name"], "</script><script>alert(1)</script><!--");
  EXPECT_EQ(w["license"], "https://art.example/</script>");
}

}  // namespace
}  // namespace theme
