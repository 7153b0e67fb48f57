// The reservation against text and data mining on every channel of a
// published site: the meta elements of every page, the TDM reservation
// file, the hosts' header files and the rights metadata of every picture
// (read back with exiftool), and all of it gone in the first full pass after
// the owner turns the reservation off.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>

#include "img/xmp.h"
#include "render/fixture.h"
#include "render/renderer.h"
#include "stor/site/site.h"
#include "testutil/images.h"

namespace render {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using stor::post::Post;

constexpr const char* kPolicy = "https://art.example/tdm-policy.json";
const std::string kRobotsMeta = R"(<meta name="robots" content="noai, noimageai">)";
const std::string kTDMMeta = R"(<meta name="tdm-reservation" content="1">)";
const std::string kPolicyMeta = std::string(R"(<meta name="tdm-policy" content=")") + kPolicy + "\">";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The files below root whose names end in one of exts, relative to root.
std::vector<std::string> FilesEnding(const std::string& root, std::initializer_list<std::string_view> exts) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    for (auto ext : exts) {
      if (e.is_regular_file() && name.ends_with(ext)) out.push_back(fs::relative(e.path(), root).string());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The XMP and GPS tags of each file, as exiftool reads them, by path
// relative to root.
std::map<std::string, json> Tags(const std::string& root, const std::vector<std::string>& rels) {
  std::vector<std::string> argv = {"/usr/bin/exiftool", "-j", "-n", "-XMP:all", "-GPS:all", "-MakerNotes:all",
                                   "-SerialNumber", "-LensSerialNumber", "-Make", "-Model"};
  // Names that start with a hyphen would be taken for options.
  for (const auto& rel : rels) argv.push_back("./" + rel);
  auto run = testutil::RunProgram(argv, root, {{"PATH", "/usr/bin:/bin"}});
  EXPECT_EQ(run.status, 0) << run.output;
  std::map<std::string, json> out;
  // Its count of files read goes to standard error, which run.output holds too.
  const size_t start = std::min(run.output.find("[{"), run.output.size());
  const json all = json::parse(run.output.substr(start), nullptr, false);
  EXPECT_TRUE(all.is_array()) << run.output;
  if (!all.is_array()) return out;
  for (const auto& one : all) out[one.value("SourceFile", "").substr(2)] = one;
  EXPECT_EQ(out.size(), rels.size()) << run.output;
  return out;
}

class ReserveTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    LoadZebra();
    site_.TDMPolicy = kPolicy;
    InTx([&](stor::Tx& tx) { return site_.Update(tx); });
    feed_ = SaveFeed("Art", "/art");
    tag_ = SaveTag("ink");
    dawn_ = SavePost("Dawn", [&](Post& p) {
      AddPicture(p, 1600, 1200);
      p.Link = "/dawn";
      p.Creator = "**Ann** Painter";
      p.Copyright = "© 2026 Ann Painter";
      InFeed(p, feed_);
      p.Tags = {tag_};
      p.Pub = HoursAgo(1);
    });
    // The logo's icons are pictures of the site rather than of a post.
    InTx([&](stor::Tx& tx) -> util::Status {
      stor::img::Img logo;
      util::Context ctx;
      util::MemReader r(testutil::SaveAs(testutil::Photo(300, 300), ".png"));
      TRY(logo.ImgInput(ctx, "image/png", r));
      return logo.Save(tx, stor::img::AsLogo::Yes);
    });
    auto r = NewRenderer(*db_, theme_);
    ASSERT_TRUE(r) << r.error().text();
    renderer_ = std::move(*r);
    Pass({.Clean = true});
  }

  void Pass(const Options& opts) {
    testutil::LogCapture quiet;
    auto st = renderer_->Website(opts);
    ASSERT_TRUE(st) << st.error().text();
  }

  // Stores the reservation setting and publishes the site in full, as the
  // settings page does.
  void SetReserve(bool on) {
    stor::site::Site s = renderer_->Site();
    s.Reserve = on;
    InTx([&](stor::Tx& tx) { return s.Update(tx); });
    renderer_->SetSite(s);
    Pass({.Clean = true});
  }

  std::string Read(const std::string& rel) { return testutil::ReadFile(dest_ + "/" + rel); }

  // The site's pages, less the placeholder that has nothing in it.
  std::vector<std::string> Pages() {
    auto pages = FilesEnding(dest_, {".html"});
    std::erase(pages, "-/index.html");
    return pages;
  }

  std::vector<std::string> Pictures() { return FilesEnding(dest_, {".webp", ".jpg", ".jpeg", ".png"}); }

  bool IsDawns(const std::string& rel) {
    for (const auto& l : dawn_.Img.Links().Slice()) {
      if (l->Path() == "/" + rel) return true;
    }
    return false;
  }

  stor::feed::Feed feed_;
  stor::tag::Tag tag_;
  Post dawn_;
  std::unique_ptr<Renderer> renderer_;
};

TEST_F(ReserveTest, EveryChannelCarriesTheReservation) {
  const auto pages = Pages();
  ASSERT_GE(pages.size(), 4u);  // post, its permanent link, feed, tag
  for (const auto& rel : pages) {
    const std::string html = Read(rel);
    EXPECT_TRUE(Has(html, kRobotsMeta)) << rel;
    EXPECT_TRUE(Has(html, kTDMMeta)) << rel;
    EXPECT_TRUE(Has(html, kPolicyMeta)) << rel;
  }

  const json rules = json::parse(Read(".well-known/tdmrep.json"), nullptr, false);
  EXPECT_EQ(rules, json::parse(R"([{"location": "/", "tdm-reservation": 1, "tdm-policy": ")" + std::string(kPolicy) +
                               "\"}]"));

  EXPECT_EQ(Read("_headers"), std::string("/*\n  X-Robots-Tag: noai, noimageai\n  tdm-reservation: 1\n") +
                                  "  tdm-policy: " + kPolicy + "\n");
  const std::string htaccess = Read(".htaccess");
  EXPECT_TRUE(Has(htaccess, "\n  Header set X-Robots-Tag \"noai, noimageai\"\n")) << htaccess;
  EXPECT_TRUE(Has(htaccess, "\n  Header set tdm-reservation \"1\"\n")) << htaccess;
  EXPECT_TRUE(htaccess.starts_with("<IfModule mod_headers.c>\n") && htaccess.ends_with("</IfModule>\n")) << htaccess;

  const auto pictures = Pictures();
  // Five variants of the post's picture; three of the logo's and its two
  // PNG icons (the ICO holds no metadata).
  ASSERT_EQ(pictures.size(), 10u) << ::testing::PrintToString(pictures);
  for (const auto& [rel, tags] : Tags(dest_, pictures)) {
    EXPECT_EQ(tags.value("DataMining", ""), img::kDMIProhibitedAIML) << rel;
    EXPECT_FALSE(tags.contains("GPSLatitude") || tags.contains("GPSPosition")) << rel;
    if (IsDawns(rel)) {
      EXPECT_EQ(tags.value("Creator", ""), "Ann Painter") << rel;
      EXPECT_EQ(tags.value("Rights", ""), "© 2026 Ann Painter") << rel;
      EXPECT_EQ(tags.value("WebStatement", ""), "https://art.example/dawn") << rel;
      EXPECT_EQ(tags.value("Credit", ""), "Ann Painter") << rel;
    } else {
      EXPECT_EQ(tags.value("WebStatement", ""), "https://art.example/") << rel;
      EXPECT_EQ(tags.value("Credit", ""), "My Website") << rel;
    }
  }
}

TEST_F(ReserveTest, TurnedOffNothingReservesAndTheCreditsStay) {
  SetReserve(false);
  for (const char* gone : {".well-known/tdmrep.json", "_headers", ".htaccess", ".well-known"}) {
    EXPECT_FALSE(fs::exists(dest_ + "/" + gone)) << gone;
  }
  for (const auto& rel : Pages()) {
    const std::string html = Read(rel);
    EXPECT_FALSE(Has(html, "noai") || Has(html, "tdm-")) << rel;
  }
  for (const auto& [rel, tags] : Tags(dest_, Pictures())) {
    EXPECT_FALSE(tags.contains("DataMining")) << rel;
    if (IsDawns(rel)) {
      EXPECT_EQ(tags.value("Creator", ""), "Ann Painter") << rel;
    }
  }

  SetReserve(true);
  EXPECT_TRUE(fs::exists(dest_ + "/.well-known/tdmrep.json"));
  for (const auto& [rel, tags] : Tags(dest_, Pictures())) {
    EXPECT_EQ(tags.value("DataMining", ""), img::kDMIProhibitedAIML) << rel;
  }
}

// A camera's JPEG with its position and serial numbers: nothing of them
// reaches the stored master or any published variant.
TEST_F(RenderTest, NoPositionOrSerialNumberIsStoredOrPublished) {
  LoadZebra();
  const std::string camera = dir_ / "camera.jpg";
  testutil::WriteFile(camera, testutil::SaveAs(testutil::Photo(800, 600), ".jpg"));
  auto tagged = testutil::RunProgram({"/usr/bin/exiftool", "-q", "-overwrite_original", "-GPSLatitude=48.8584",
                                      "-GPSLatitudeRef=N", "-GPSLongitude=2.2945", "-GPSLongitudeRef=E",
                                      "-Make=Camera Maker", "-Model=Model 7", "-SerialNumber=SN-4711",
                                      "-LensSerialNumber=LS-0815", "camera.jpg"},
                                     dir_.path(), {{"PATH", "/usr/bin:/bin"}});
  ASSERT_EQ(tagged.status, 0) << tagged.output;
  auto source = Tags(dir_.path(), {"camera.jpg"})["camera.jpg"];
  ASSERT_TRUE(source.contains("GPSLatitude") && source.contains("SerialNumber")) << source.dump();

  auto post = SavePost("Tower", [&](Post& p) {
    util::Context ctx;
    util::MemReader r(testutil::ReadFile(camera));
    ASSERT_TRUE(p.Img.ImgInput(ctx, "image/jpeg", r));
    p.Pub = HoursAgo(1);
  });
  std::string master;
  ASSERT_TRUE(db_->QueryRow("SELECT data FROM img WHERE id = ?", {post.Img.ID}).Scan(master));
  testutil::WriteFile(dest_ + "/master.webp", master);
  auto r = NewRenderer(*db_, theme_);
  ASSERT_TRUE(r) << r.error().text();
  {
    testutil::LogCapture quiet;
    ASSERT_TRUE((*r)->Website({.Clean = true}));
  }

  const auto files = FilesEnding(dest_, {".webp", ".jpg", ".png"});
  ASSERT_EQ(files.size(), 6u) << ::testing::PrintToString(files);  // the master and five variants
  for (const auto& [rel, tags] : Tags(dest_, files)) {
    for (const auto& [key, value] : tags.items()) {
      EXPECT_TRUE(key.find("GPS") == std::string::npos && key.find("Serial") == std::string::npos) << rel << ": " << key;
    }
    const std::string text = tags.dump();
    EXPECT_EQ(text.find("SN-4711"), std::string::npos) << rel;
    EXPECT_EQ(text.find("Camera Maker"), std::string::npos) << rel;
  }
}

}  // namespace
}  // namespace render
