// Media markup over posts read back from a real database: pictures, audio,
// video with tracks, embeds, censoring and posts that show another post's
// media.
#include "funcs/media/media.h"

#include <gtest/gtest.h>

#include "funcs/censor/censor.h"
#include "stor/post/post.h"
#include "render/refs.h"
#include "testutil/db.h"
#include "testutil/images.h"
#include "util/context.h"
#include "util/reader.h"

namespace funcs::media {
namespace {

using opt::mediaopt::Arg;
using stor::post::Post;

class MediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::LogCapture quiet;
    db_ = testutil::MigratedDB(dir_);
    photo_ = testutil::SaveAs(testutil::Photo(1600, 1200), ".jpg");
  }

  util::Status Save(Post& p) {
    auto tx = db_->Begin();
    if (!tx) return util::Fail(tx.error());
    TRY(p.Save(*tx));
    TRY(render::SaveRefs(*tx, p));
    return tx->Commit();
  }

  void AddPicture(Post& p, const std::string& alt) {
    util::Context ctx;
    util::MemReader r(photo_);
    ASSERT_TRUE(p.Img.ImgInput(ctx, "image/jpeg", r));
    p.Img.Alt = alt;
  }

  // A post saved with the given changes and read back.
  template <class F>
  Post Make(const std::string& name, F&& change) {
    Post p;
    p.ID = stor::NewID();
    p.Name = name;
    change(p);
    auto st = Save(p);
    EXPECT_TRUE(st) << st.error().text();
    // Media bytes come from the media tool in the program; their content
    // does not matter to the markup.
    if (p.AV.ID.IsSet()) {
      EXPECT_TRUE(db_->Exec("UPDATE av SET data = randomblob(64) WHERE id = ?", {p.AV.ID}));
    }
    auto got = stor::post::FetchByID(*db_, p.ID);
    EXPECT_TRUE(got) << got.error().text();
    return got ? std::move(*got) : Post();
  }

  static void AddAV(Post& p, const std::string& mime, int x, int y) {
    p.AV.ID = stor::NewID();
    p.AV.Mime = mime;
    p.AV.X = x;
    p.AV.Y = y;
  }

  testutil::ScratchDir dir_;
  std::unique_ptr<stor::DB> db_;
  std::string photo_;
};

std::string Show(std::initializer_list<Arg> args) { return media::Show(args).html; }

TEST_F(MediaTest, FiguresOfEveryKindOfPost) {
  Post pic = Make("Cat", [&](Post& p) {
    AddPicture(p, "A \"cat\" & co");
    p.Caption = "*drawn* in ink";
  });
  Post cw = Make("Spider", [&](Post& p) {
    AddPicture(p, "");
    p.CW = "Spiders <8 legs>";
  });
  Post adult = Make("  ", [&](Post& p) {
    AddPicture(p, "nude");
    p.Rating = opt::rating::Rating::Adult;
  });
  Post song = Make("Song", [&](Post& p) {
    AddPicture(p, "cover");
    AddAV(p, "audio/ogg", 0, 0);
  });
  Post film = Make("Film", [&](Post& p) {
    AddPicture(p, "still");
    AddAV(p, "video/mp4", 1920, 1080);
    stor::track::Track t;
    t.ID = stor::NewID();
    t.AVID = p.AV.ID;
    t.Lang = "en";
    t.Kind = "captions";
    t.Label = "English";
    t.Default = true;
    util::Context ctx;
    util::MemReader vtt(std::string("WEBVTT\n\n00:00.000 --> 00:01.000\nHello\n"));
    ASSERT_TRUE(t.Input(ctx, "text/vtt", vtt));
    p.AV.Tracks.push_back(std::move(t));
  });
  Post yt = Make("Clip", [&](Post& p) {
    ASSERT_TRUE(p.SetEmbed("https://youtu.be/dQw4w9WgXcQ"));
    p.EmbedRatio = opt::embed::Aspect::Horizontal;
  });
  Post shows = Make("Shows", [&](Post& p) { p.Body = "![](" + pic.ID.String() + ")"; });

  const auto pg = [](const Post& p) { return p.Canonical()->String(); };
  const std::string caption = "<figcaption>\n<em class=\"media-name\"><a href=\"" + pg(pic) +
                              "\">Cat</a></em>\n : <em>drawn</em> in ink</figcaption>\n";
  const std::string cwNotice =
      "<div>\n<h2>&#x26A0; Content Warning &#x26A0;</h2>\n<p>Spiders &lt;8 legs&gt;</p>\n<div>\n"
      "<button>\n<strong>Reveal Content</strong></button>\n</div>\n</div>\n";
  const std::string adultNotice =
      "<div>\n<p class=\"censor adult\">\n<em>&#x1F51E; For <strong>adults</strong> only!</em>\n</p>\n</div>\n";

  struct Case {
    const char* name;
    std::string got;
    std::string want;
  } cases[] = {
      {"picture at the default size", Show({&pic}),
       "<figure>\n<img loading=\"lazy\" src=\"" + pic.Img.Medium()->String() +
           "\" width=\"640\" height=\"480\" alt=\"A &#34;cat&#34; &amp; co\">\n" + caption + "</figure>\n"},
      {"picture without caption, large", Show({std::string("lrg"), std::string("nocaption"), &pic}),
       "<figure>\n<img loading=\"lazy\" src=\"" + pic.Img.Large()->String() +
           "\" width=\"1280\" height=\"960\" alt=\"A &#34;cat&#34; &amp; co\">\n</figure>\n"},
      {"thumbnail", Show({std::string("thumb"), &pic}),
       "<img loading=\"lazy\" src=\"" + pic.Img.Small()->String() +
           "\" width=\"320\" height=\"240\" alt=\"A &#34;cat&#34; &amp; co\">\n"},
      {"content warning: wrapper, then the hidden figure", Show({std::string("nocaption"), &cw}),
       "<figure class=\"censor cw\">\n<img loading=\"lazy\" src=\"" + cw.Img.Censor()->String() +
           "\" width=\"640\" height=\"480\" alt=\"Blurred image to censor the details.\">\n" + cwNotice +
           "</figure>\n<figure class=\"censored cw\" style=\"display:none;\">\n<img loading=\"lazy\" src=\"" +
           cw.Img.Medium()->String() + "\" width=\"640\" height=\"480\">\n</figure>\n"},
      {"content warning with nocensor", Show({std::string("nocensor"), std::string("nocaption"), &cw}),
       "<figure>\n<img loading=\"lazy\" src=\"" + cw.Img.Medium()->String() +
           "\" width=\"640\" height=\"480\">\n</figure>\n"},
      {"adult thumbnail is blurred", Show({std::string("thumb"), &adult}),
       "<img loading=\"lazy\" src=\"" + adult.Img.Censor()->String() +
           "\" width=\"320\" height=\"240\" alt=\"Blurred image to censor the details.\">\n"},
      {"adult figure, no name", Show({&adult}),
       "<figure class=\"censor adult\">\n<img loading=\"lazy\" src=\"" + adult.Img.Censor()->String() +
           "\" width=\"640\" height=\"480\" alt=\"Blurred image to censor the details.\">\n" + adultNotice +
           "</figure>\n<figure class=\"censored adult\" style=\"display:none;\">\n<img loading=\"lazy\" src=\"" +
           adult.Img.Medium()->String() + "\" width=\"640\" height=\"480\" alt=\"nude\">\n<figcaption>\n</figcaption>\n</figure>\n"},
      {"audio with its thumbnail", Show({std::string("nocaption"), &song}),
       "<figure>\n<img loading=\"lazy\" src=\"" + song.Img.Medium()->String() +
           "\" width=\"640\" height=\"480\" alt=\"Thumbnail image for the audio.\">\n"
           "<audio controls preload=\"metadata\" aria-description=\"cover\">\n<source src=\"" +
           song.AV.FileLink()->String() + "\" type=\"audio/ogg\">\n</audio>\n</figure>\n"},
      {"video with poster and captions", Show({std::string("nocaption"), &film}),
       "<figure>\n<video width=\"640\" height=\"360\" controls preload=\"metadata\" poster=\"" +
           film.Img.Medium()->String() + "\" aria-description=\"still\">\n<source src=\"" +
           film.AV.FileLink()->String() + "\" type=\"video/mp4\">\n<track kind=\"captions\" srclang=\"en\" label=\"English\" src=\"" +
           film.AV.Tracks.at(0).FileLink()->String() + "\" default>\n</video>\n</figure>\n"},
      {"embed", Show({std::string("nocaption"), &yt}),
       "<figure>\n<iframe width=\"640\" height=\"360\" src=\"https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ\" "
       "title=\"YouTube video player\" frameborder=\"0\" allow=\"accelerometer; autoplay; clipboard-write; "
       "encrypted-media; gyroscope; picture-in-picture; web-share\" referrerpolicy=\"strict-origin-when-cross-origin\" "
       "allowfullscreen=\"\"></iframe></figure>\n"},
      {"a post showing another's media", Show({&shows}),
       "<figure>\n<img loading=\"lazy\" src=\"" + pic.Img.Medium()->String() +
           "\" width=\"640\" height=\"480\" alt=\"A &#34;cat&#34; &amp; co\">\n" + caption + "</figure>\n"},
      {"no post", Show({std::string("lrg")}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  EXPECT_TRUE(Show({std::int64_t{160}, std::string("height"), &film})
                  .starts_with("<figure>\n<video width=\"284\" height=\"160\" controls"));
}

TEST_F(MediaTest, VariantChoiceAndAnnouncedSize) {
  Post pic = Make("Square", [&](Post& p) { AddPicture(p, ""); });
  // The stored master of the 1600x1200 photo is 1280x960.
  ASSERT_EQ(pic.Img.X, 1280);
  struct Case {
    std::vector<Arg> args;
    stor::item::ImgLink want;
  } cases[] = {
      {{std::int64_t{300}}, pic.Img.Small()},
      {{std::int64_t{321}}, pic.Img.Medium()},
      {{std::int64_t{700}}, pic.Img.Large()},
      {{std::int64_t{1300}}, pic.Img.Top()},
      {{std::string("2")}, pic.Img.Censor()},
      {{std::string(" Teaser ")}, pic.Img.Teaser()},
      {{std::string("thumb")}, pic.Img.Small()},
  };
  for (auto& c : cases) {
    c.args.emplace_back(&pic);
    auto got = ImgSrc(c.args);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Path(), c.want->Path()) << got->Path();
  }
  std::vector<Arg> none = {std::string("lrg")};
  EXPECT_EQ(ImgSrc(none), nullptr);
}

TEST_F(MediaTest, MetaElements) {
  Post pic = Make("Cat", [&](Post& p) { AddPicture(p, "A cat"); });
  Post cw = Make("Spider", [&](Post& p) {
    AddPicture(p, "legs");
    p.CW = "Spiders";
  });
  Post song = Make("Song", [&](Post& p) { AddAV(p, "audio/ogg", 0, 0); });
  const std::string site = "https://example.org";
  auto meta = [&](const Post& p) {
    std::vector<Arg> args = {&p};
    return Meta(site, args).html;
  };
  const auto thumb = pic.Img.Medium();
  EXPECT_EQ(meta(pic), "<meta property=\"og:image\" content=\"" + site + thumb->String() +
                           "\">\n<meta property=\"og:image:width\" content=\"" + std::to_string(thumb->Meta().X) +
                           "\">\n<meta property=\"og:image:height\" content=\"" + std::to_string(thumb->Meta().Y) +
                           "\">\n<meta property=\"og:image:alt\" content=\"A cat\">\n"
                           "<meta property=\"twitter:card\" content=\"summary_large_image\">\n");
  const auto blurred = cw.Img.Censor();
  EXPECT_EQ(meta(cw), "<meta property=\"og:image\" content=\"" + site + blurred->String() +
                          "\">\n<meta property=\"og:image:width\" content=\"" + std::to_string(blurred->Meta().X) +
                          "\">\n<meta property=\"og:image:height\" content=\"" + std::to_string(blurred->Meta().Y) +
                          "\">\n<meta property=\"twitter:card\" content=\"summary_large_image\">\n");
  const std::string audio = site + song.AV.FileLink()->String();
  EXPECT_EQ(meta(song), "<meta property=\"og:audio\" content=\"" + audio +
                            "\">\n<meta property=\"og:audio:secure_url\" content=\"" + audio +
                            "\">\n<meta property=\"og:audio:type\" content=\"audio/ogg\">\n"
                            "<meta property=\"twitter:card\" content=\"player\">\n");
}

TEST(ImgSrcTest, SquarePictureByFit) {
  // A 1000x1000 picture fits into 1280 at 1000 (not below 700) and into 640
  // at 640 (below 700): the large variant; at 1100 the top one.
  stor::img::Img im;
  im.ID = stor::ID("AAAAAAAAAAAAAAB");
  im.X = im.Y = 1000;
  im.Size = 1;
  std::vector<Arg> at700 = {std::int64_t{700}, &im}, at1100 = {std::int64_t{1100}, &im};
  EXPECT_EQ(ImgSrc(at700)->Path(), im.Large()->Path());
  EXPECT_EQ(ImgSrc(at1100)->Path(), im.Top()->Path());
  im.Size = 0;  // a record without bytes shows nothing
  EXPECT_EQ(ImgSrc(at700), nullptr);
  EXPECT_TRUE(Img(at700).empty());
}

TEST(CensorTest, AttrsAndAsideOnlyForCensoredPosts) {
  Post plain, both;
  both.CW = "Gore";
  both.Rating = opt::rating::Rating::Adult;
  EXPECT_TRUE(censor::Attrs(plain).empty());
  EXPECT_TRUE(censor::Aside(plain).empty());
  EXPECT_EQ(censor::Attrs(both).attrs, " class=\"censored cw\" style=\"display:none;\"");
  EXPECT_EQ(censor::Aside(both).html,
            "<aside class=\"censor cw\">\n<div>\n<h2>&#x26A0; Content Warning &#x26A0;</h2>\n<p>Gore</p>\n<div>\n"
            "<button class=\"censored adult\" style=\"display:none;\">\n<strong>Reveal Content</strong></button>\n"
            "</div>\n<p class=\"censor adult\">\n<em>&#x1F51E; For <strong>adults</strong> only!</em>\n</p>\n"
            "</div>\n</aside>\n");
}

}  // namespace
}  // namespace funcs::media
