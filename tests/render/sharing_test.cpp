// The sharing cards of a published site: every page names its title,
// address and kind for Open Graph and a card for the short-message
// services, pictures are shared at their published size with their
// alternative text, and a content-warned or adult post shares only its
// censored picture, on its own page and on every page that shows it.
#include <gtest/gtest.h>

#include <filesystem>

#include "render/filepath.h"
#include "render/fixture.h"
#include "render/renderer.h"

namespace render {
namespace {

namespace fs = std::filesystem;
using stor::post::Post;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The content of every meta element with the property in html.
std::vector<std::string> MetaValues(const std::string& html, const std::string& property) {
  std::vector<std::string> out;
  const std::string start = "<meta property=\"" + property + "\" content=\"";
  for (size_t i = html.find(start); i != std::string::npos; i = html.find(start, i + 1)) {
    const size_t from = i + start.size();
    out.push_back(html.substr(from, html.find('"', from) - from));
  }
  return out;
}

class SharingTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    LoadZebra();
    feed_ = SaveFeed("Art", "/art");
    tag_ = SaveTag("ink");
    auto picture_post = [&](const std::string& name, const std::function<void(Post&)>& more) {
      return SavePost(name, [&](Post& p) {
        AddPicture(p, 1000, 800);
        p.Img.Alt = name + " in oil";
        InFeed(p, feed_);
        p.Tags = {tag_};
        p.Pub = HoursAgo(static_cast<int>(posts_.size()) + 1);
        more(p);
      });
    };
    posts_.push_back(picture_post("Open", [](Post&) {}));
    posts_.push_back(picture_post("Warned", [](Post& p) { p.CW = "spiders"; }));
    posts_.push_back(picture_post("Adult", [](Post& p) { p.Rating = opt::rating::Rating::Adult; }));
    posts_.push_back(SavePost("Words", [&](Post& p) {
      p.Body = "Only words.";
      p.Tags = {tag_};
      p.Pub = HoursAgo(9);
    }));
    auto r = NewRenderer(*db_, theme_);
    ASSERT_TRUE(r) << r.error().text();
    testutil::LogCapture quiet;
    ASSERT_TRUE((*r)->Website({.Clean = true}));
  }

  std::string Page(const stor::item::Paged& p) { return testutil::ReadFile(FilePath(dest_, *p.Canonical())); }

  stor::feed::Feed feed_;
  stor::tag::Tag tag_;
  std::vector<Post> posts_;  // open, warned, adult, words
};

TEST_F(SharingTest, EveryPageHasACard) {
  std::vector<std::string> pages;
  for (const auto& e : fs::recursive_directory_iterator(dest_)) {
    // The placeholder and the page for missing addresses are never shared.
    if (e.path().extension() == ".html" && e.path() != fs::path(dest_) / "-/index.html" &&
        e.path() != fs::path(dest_) / "404.html") {
      pages.push_back(e.path());
    }
  }
  ASSERT_EQ(pages.size(), 7u);  // four posts, the feed at its two addresses, the tag
  for (const auto& path : pages) {
    const std::string html = testutil::ReadFile(path);
    for (const char* property : {"og:title", "og:site_name", "og:type", "og:url", "og:description", "twitter:card"}) {
      EXPECT_EQ(MetaValues(html, property).size(), 1u) << path << " " << property;
    }
    for (const auto& url : MetaValues(html, "og:url")) EXPECT_TRUE(url.starts_with("https://art.example/")) << path;
  }
  EXPECT_EQ(MetaValues(Page(posts_[3]), "twitter:card"), std::vector<std::string>{"summary"});
}

TEST_F(SharingTest, PicturesAreSharedAtTheirSizeAndCensoredPostsOnlyCensored) {
  const Post& open = posts_[0];
  const std::string html = Page(open);
  const auto images = MetaValues(html, "og:image");
  ASSERT_EQ(images.size(), 1u) << html;
  EXPECT_TRUE(images[0].starts_with("https://art.example/")) << images[0];
  EXPECT_EQ(MetaValues(html, "og:image:width").size(), 1u);
  EXPECT_EQ(MetaValues(html, "og:image:height").size(), 1u);
  EXPECT_EQ(MetaValues(html, "og:image:alt"), std::vector<std::string>{"Open in oil"});
  EXPECT_EQ(MetaValues(html, "twitter:card"), std::vector<std::string>{"summary_large_image"});

  // Wherever a censored post's picture is shared, it is its censored view.
  std::vector<std::string> pages;
  for (const auto& e : fs::recursive_directory_iterator(dest_)) {
    if (e.path().extension() == ".html") pages.push_back(testutil::ReadFile(e.path()));
  }
  for (const Post* p : {&posts_[1], &posts_[2]}) {
    const std::string censor = p->Img.Censor()->Path();
    const auto own = MetaValues(Page(*p), "og:image");
    ASSERT_EQ(own.size(), 1u) << p->Name;
    EXPECT_TRUE(own[0].starts_with("https://art.example" + censor + "?")) << own[0];
    EXPECT_TRUE(MetaValues(Page(*p), "og:image:alt").empty()) << p->Name;
    for (const auto& page : pages) {
      for (const char* property : {"og:image", "twitter:image"}) {
        for (const auto& shared : MetaValues(page, property)) {
          if (Has(shared, p->Img.ID.String())) {
            EXPECT_TRUE(Has(shared, censor)) << shared;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace render
