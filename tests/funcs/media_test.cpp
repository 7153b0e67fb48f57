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

// Checks the HTML made for a post's media by comparing it with whole expected strings. The
// fixture's tests save posts in a fresh database, read them back and pass pointers to them, with
// options, to the rendering functions. The links in the expected markup are asked of the same
// posts, so the tests depend on which view is chosen and not on how a link is spelled. The tests
// after the fixture's need no database: they fill picture and post records by hand, since the
// functions under test work from the record's fields.
class MediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lives until SetUp returns, so it covers the making of the database and the photo but not the
    // test bodies.
    testutil::LogCapture quiet;
    db_ = testutil::MigratedDB(dir_);
    // Larger than the stored master on purpose: 1600x1200 is scaled by 0.8 to 1280x960, the size
    // the expected widths and heights below start from.
    photo_ = testutil::SaveAs(testutil::Photo(1600, 1200), ".jpg");
  }

  // The post and its references go into one transaction, the post first. If either step fails, TRY
  // returns before Commit is reached, so a post is not committed without its references.
  util::Status Save(Post& p) {
    auto tx = db_->Begin();
    if (!tx) return util::Fail(tx.error());
    TRY(p.Save(*tx));
    TRY(render::SaveRefs(*tx, p));
    return tx->Commit();
  }

  // Returns void because gtest's ASSERT macros need that. A failed assertion leaves this helper
  // only, before Alt is set; the calling test runs on with the failure recorded.
  void AddPicture(Post& p, const std::string& alt) {
    util::Context ctx;
    util::MemReader r(photo_);
    ASSERT_TRUE(p.Img.ImgInput(ctx, "image/jpeg", r));
    p.Img.Alt = alt;
  }

  // A post saved with the given changes and read back.
  template <class F>
  Post Make(const std::string& name, F&& change) {
    // The ID and name are set before the change runs, so the change can rely on them or replace
    // them. Saving comes last and takes in whatever the change added.
    Post p;
    p.ID = stor::NewID();
    p.Name = name;
    change(p);
    auto st = Save(p);
    EXPECT_TRUE(st) << st.error().text();
    // Media bytes come from the media tool in the program; their content
    // does not matter to the markup.
    if (p.AV.ID.IsSet()) {
      // Must come after Save, as an UPDATE finds no row before it, and before the fetch, so that
      // the post read back reflects the stored bytes.
      EXPECT_TRUE(db_->Exec("UPDATE av SET data = randomblob(64) WHERE id = ?", {p.AV.ID}));
    }
    // Tests get the post as the database returns it, not the one built above, so a field lost in
    // saving or loading shows up as wrong markup.
    auto got = stor::post::FetchByID(*db_, p.ID);
    EXPECT_TRUE(got) << got.error().text();
    // This function returns a value, so it can't use ASSERT. After a failed fetch it hands back an
    // empty post rather than reading a result that isn't there.
    return got ? std::move(*got) : Post();
  }

  // Sets the description only and no bytes; the set ID is what makes Make fill in data afterwards.
  // Audio passes 0 by 0, having no picture size.
  static void AddAV(Post& p, const std::string& mime, int x, int y) {
    p.AV.ID = stor::NewID();
    p.AV.Mime = mime;
    p.AV.X = x;
    p.AV.Y = y;
  }

  // Members are destroyed in reverse order, so the database goes before the directory it was made
  // in. Keep dir_ declared ahead of db_.
  testutil::ScratchDir dir_;
  std::unique_ptr<stor::DB> db_;
  std::string photo_;
};

// The qualified name is needed: a plain Show in here would find this wrapper first and call itself
// without end.
std::string Show(std::initializer_list<Arg> args) { return media::Show(args).html; }

// The img element of a picture shown at w by h through link in variant v,
// lazily loaded, with the sizes it says by itself.
std::string Pic(const stor::img::Img& im, const stor::item::ImgLink& link, int w, int h, const std::string& alt,
                opt::imgvar::ImgVar v = opt::imgvar::ImgVar::Normal) {
  // The alt text goes in as it is, so callers pass it already escaped. The srcset comes from the
  // code under test, which means these comparisons don't prove its content; SrcSetTest does that
  // against written-out lists.
  return "<img loading=\"lazy\" src=\"" + link->String() + "\" srcset=\"" + SrcSet(im, v) +
         "\" sizes=\"(max-width: " + std::to_string(w) + "px) 100vw, " + std::to_string(w) + "px\" width=\"" +
         std::to_string(w) + "\" height=\"" + std::to_string(h) + "\" alt=\"" + alt + "\">\n";
}

TEST_F(MediaTest, FiguresOfEveryKindOfPost) {
  // The quotes and ampersand in the alternative text must come out as entities, while the
  // asterisks in the caption must become an em element.
  Post pic = Make("Cat", [&](Post& p) {
    AddPicture(p, "A \"cat\" & co");
    p.Caption = "*drawn* in ink";
  });
  // The angle brackets show that the warning is escaped in the notice. The empty alternative text
  // serves the zoom case, where the link then needs a label of its own.
  Post cw = Make("Spider", [&](Post& p) {
    AddPicture(p, "");
    p.CW = "Spiders <8 legs>";
  });
  // A name of blanks counts as no name: the expected figcaption is empty, with no link to the
  // post.
  Post adult = Make("  ", [&](Post& p) {
    AddPicture(p, "nude");
    p.Rating = opt::rating::Rating::Adult;
  });
  // With audio present the picture is only a thumbnail. It gets a fixed alternative text, and its
  // own text, "cover", moves to the audio element's aria-description.
  Post song = Make("Song", [&](Post& p) {
    AddPicture(p, "cover");
    AddAV(p, "audio/ogg", 0, 0);
  });
  Post film = Make("Film", [&](Post& p) {
    AddPicture(p, "still");
    // Shown 640 wide, the height is 640 * 1080 / 1920 = 360, as the expected video element says.
    AddAV(p, "video/mp4", 1920, 1080);
    stor::track::Track t;
    t.ID = stor::NewID();
    // Ties the track to the recording, so AddAV has to run first to give the post its AV ID.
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
  // Refers to the first post by ID, so that one must be made earlier. The expected figure carries
  // the name and caption of the post referred to, not "Shows".
  Post shows = Make("Shows", [&](Post& p) { p.Body = "![](" + pic.ID.String() + ")"; });

  const auto pg = [](const Post& p) { return p.Canonical()->String(); };
  const std::string caption = "<figcaption>\n<em class=\"media-name\"><a href=\"" + pg(pic) +
                              "\">Cat</a></em>\n : <em>drawn</em> in ink</figcaption>\n";
  const std::string cwNotice =
      "<div>\n<h2>&#x26A0; Content Warning &#x26A0;</h2>\n<p>Spiders &lt;8 legs&gt;</p>\n<div>\n"
      "<button>\n<strong>Reveal Content</strong></button>\n</div>\n</div>\n";
  const std::string adultNotice =
      "<div>\n<p class=\"censor adult\">\n<em>&#x1F51E; For <strong>adults</strong> only!</em>\n</p>\n</div>\n";

  // Each Show call runs while the table is being built, before the first comparison. The loop uses
  // EXPECT, so one wrong figure doesn't hide the others, and the name tells which case failed.
  struct Case {
    const char* name;
    std::string got;
    std::string want;
  } cases[] = {
      {"picture at the default size", Show({&pic}),
       "<figure>\n" + Pic(pic.Img, pic.Img.Medium(), 640, 480, "A &#34;cat&#34; &amp; co") + caption + "</figure>\n"},
      {"picture without caption, large", Show({std::string("lrg"), std::string("nocaption"), &pic}),
       "<figure>\n" + Pic(pic.Img, pic.Img.Large(), 1280, 960, "A &#34;cat&#34; &amp; co") + "</figure>\n"},
      {"thumbnail", Show({std::string("thumb"), &pic}),
       Pic(pic.Img, pic.Img.Small(), 320, 240, "A &#34;cat&#34; &amp; co")},
      {"content warning: wrapper, then the hidden figure", Show({std::string("nocaption"), &cw}),
       "<figure class=\"censor cw\">\n" +
           Pic(cw.Img, cw.Img.Censor(), 640, 480, "Blurred image to censor the details.", opt::imgvar::ImgVar::Censor) +
           cwNotice + "</figure>\n<figure class=\"censored cw\" style=\"display:none;\">\n" +
           Pic(cw.Img, cw.Img.Medium(), 640, 480, "") + "</figure>\n"},
      {"content warning with nocensor", Show({std::string("nocensor"), std::string("nocaption"), &cw}),
       "<figure>\n" + Pic(cw.Img, cw.Img.Medium(), 640, 480, "") + "</figure>\n"},
      {"adult thumbnail is blurred", Show({std::string("thumb"), &adult}),
       Pic(adult.Img, adult.Img.Censor(), 320, 240, "Blurred image to censor the details.", opt::imgvar::ImgVar::Censor)},
      {"adult figure, no name", Show({&adult}),
       "<figure class=\"censor adult\">\n" +
           Pic(adult.Img, adult.Img.Censor(), 640, 480, "Blurred image to censor the details.", opt::imgvar::ImgVar::Censor) +
           adultNotice + "</figure>\n<figure class=\"censored adult\" style=\"display:none;\">\n" +
           Pic(adult.Img, adult.Img.Medium(), 640, 480, "nude") + "<figcaption>\n</figcaption>\n</figure>\n"},
      {"audio with its thumbnail", Show({std::string("nocaption"), &song}),
       "<figure>\n" + Pic(song.Img, song.Img.Medium(), 640, 480, "Thumbnail image for the audio.") +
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
       "<figure>\n" + Pic(pic.Img, pic.Img.Medium(), 640, 480, "A &#34;cat&#34; &amp; co") + caption + "</figure>\n"},
      {"zoom: the picture links its largest view", Show({std::string("zoom"), std::string("nocaption"), &pic}),
       "<figure>\n<a class=\"zoom\" href=\"" + pic.Img.Large()->String() +
           "\" data-width=\"1280\" data-height=\"960\">\n" +
           Pic(pic.Img, pic.Img.Medium(), 640, 480, "A &#34;cat&#34; &amp; co") + "</a>\n</figure>\n"},
      {"zoom without alternative text names the link",
       Show({std::string("zoom"), std::string("nocaption"), std::string("nocensor"), &cw}),
       "<figure>\n<a class=\"zoom\" href=\"" + cw.Img.Large()->String() +
           "\" data-width=\"1280\" data-height=\"960\" aria-label=\"Show the picture large\">\n" +
           Pic(cw.Img, cw.Img.Medium(), 640, 480, "") + "</a>\n</figure>\n"},
      {"zoom leaves an audio post's thumbnail alone", Show({std::string("zoom"), std::string("nocaption"), &song}),
       Show({std::string("nocaption"), &song})},
      {"no post", Show({std::string("lrg")}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  // With "height" the number limits the height instead of the width: 160 * 1920 / 1080 is 284.4,
  // written as 284.
  EXPECT_TRUE(Show({std::int64_t{160}, std::string("height"), &film})
                  .starts_with("<figure>\n<video width=\"284\" height=\"160\" controls"));
}

TEST_F(MediaTest, VariantChoiceAndAnnouncedSize) {
  Post pic = Make("Square", [&](Post& p) { AddPicture(p, ""); });
  // The stored master of the 1600x1200 photo is 1280x960.
  ASSERT_EQ(pic.Img.X, 1280);
  // An integer is a width to fill, and the choice is the smallest view that does: 300 fits the 320
  // view, 321 needs the 640 one, 700 the 1280 one, and 1300 is beyond that and gets the top view.
  // A string names a variant, even when it is a digit such as "2", and blanks around it and letter
  // case don't matter.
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
    // Compares paths because the links are pointers, and comparing those would ask whether they
    // are the same object, not whether they lead to the same view.
    EXPECT_EQ(got->Path(), c.want->Path()) << got->Path();
  }
  std::vector<Arg> none = {std::string("lrg")};
  // Options without a post give a null link, so a caller has to check before using it.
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
  // Link strings start at the site's root, so the expected addresses are the site followed by the
  // link.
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
  // A post with a content warning announces its blurred view, and the expected elements have no
  // og:image:alt: "legs" would give away what the blurring hides.
  const auto blurred = cw.Img.Censor();
  EXPECT_EQ(meta(cw), "<meta property=\"og:image\" content=\"" + site + blurred->String() +
                          "\">\n<meta property=\"og:image:width\" content=\"" + std::to_string(blurred->Meta().X) +
                          "\">\n<meta property=\"og:image:height\" content=\"" + std::to_string(blurred->Meta().Y) +
                          "\">\n<meta property=\"twitter:card\" content=\"summary_large_image\">\n");
  // Without a picture there are no image elements. The same audio address is given twice, and the
  // card type changes to "player".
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
  // A fixed ID is enough, since links are built from the record; nothing is stored or loaded. Size
  // 1 makes the record count as having bytes.
  im.ID = stor::ID("AAAAAAAAAAAAAAB");
  im.X = im.Y = 1000;
  im.Size = 1;
  // The arguments hold the address of im, so setting its Size to 0 further down changes what at700
  // shows without rebuilding the list.
  std::vector<Arg> at700 = {std::int64_t{700}, &im}, at1100 = {std::int64_t{1100}, &im};
  EXPECT_EQ(ImgSrc(at700)->Path(), im.Large()->Path());
  EXPECT_EQ(ImgSrc(at1100)->Path(), im.Top()->Path());
  im.Size = 0;  // a record without bytes shows nothing
  EXPECT_EQ(ImgSrc(at700), nullptr);
  EXPECT_TRUE(Img(at700).empty());
}

// A picture's srcset names each published view of the variant shown once,
// with its width: a high-density screen finds the 1280-pixel master there.
TEST(SrcSetTest, NamesTheViewsThatExist) {
  using opt::imgvar::ImgVar;
  // Views are given as member function pointers because the picture they are called on is built
  // later, in the loop. Widths follow from fitting both sides into a square: 960x1280 fits 320 at
  // a scale of 0.25, hence 240 wide. A picture is not enlarged, so at 600x400 the medium view is
  // already the full 600 and a large one would add nothing.
  struct Case {
    const char* name;
    int x, y;
    ImgVar v;
    std::vector<std::pair<stor::item::ImgLink (stor::img::Img::*)() const, int>> want;  // view, width
  } cases[] = {
      {"master of 1280", 1280, 960, ImgVar::Normal,
       {{&stor::img::Img::Small, 320}, {&stor::img::Img::Medium, 640}, {&stor::img::Img::Large, 1280}}},
      {"portrait: widths of the fitted views", 960, 1280, ImgVar::Normal,
       {{&stor::img::Img::Small, 240}, {&stor::img::Img::Medium, 480}, {&stor::img::Img::Large, 960}}},
      {"800 wide: large is the picture itself", 800, 600, ImgVar::Normal,
       {{&stor::img::Img::Small, 320}, {&stor::img::Img::Medium, 640}, {&stor::img::Img::Large, 800}}},
      {"600 wide: no large view", 600, 400, ImgVar::Normal,
       {{&stor::img::Img::Small, 320}, {&stor::img::Img::Medium, 600}}},
      {"300 square: the small view only", 300, 300, ImgVar::Normal, {{&stor::img::Img::Small, 300}}},
      {"censored: one blurred file", 1280, 960, ImgVar::Censor, {{&stor::img::Img::Censor, 640}}},
      {"teaser: one file", 1280, 960, ImgVar::Teaser, {{&stor::img::Img::Teaser, 640}}},
  };
  for (const auto& c : cases) {
    stor::img::Img im;
    im.ID = stor::ID("AAAAAAAAAAAAAAB");
    im.X = c.x;
    im.Y = c.y;
    im.Size = 1;
    std::string want;
    for (const auto& [view, w] : c.want) {
      // Builds the attribute as the browser reads it: link, blank, width and "w", with a comma
      // before every entry but the first.
      want += (want.empty() ? "" : ", ") + (im.*view)()->String() + " " + std::to_string(w) + "w";
    }
    EXPECT_EQ(SrcSet(im, c.v), want) << c.name;
    im.Size = 0;
    EXPECT_EQ(SrcSet(im, c.v), "") << c.name << ": without bytes";
  }
}

TEST(MediaImgTest, LoadingPriorityAndSizesByOption) {
  stor::img::Img im;
  im.ID = stor::ID("AAAAAAAAAAAAAAB");
  im.X = 1280;
  im.Y = 960;
  im.Size = 1;
  // Takes the options by value so that the picture can be appended after them, leaving the
  // caller's list alone.
  const auto img = [&](std::vector<Arg> args) {
    args.emplace_back(&im);
    return Img(args).html;
  };
  // The leading blank lets the starts_with checks below prove that nothing stands between the
  // expected attributes and src; for "eager" that means no loading attribute at all.
  const std::string src = " src=\"" + im.Medium()->String() + "\"";
  EXPECT_TRUE(img({}).starts_with("<img loading=\"lazy\"" + src)) << img({});
  EXPECT_TRUE(img({std::string("eager")}).starts_with("<img" + src)) << "eager: the browser's default";
  EXPECT_TRUE(img({std::string("priority")}).starts_with("<img fetchpriority=\"high\"" + src));
  EXPECT_NE(img({}).find(" sizes=\"(max-width: 640px) 100vw, 640px\" width=\"640\" height=\"480\""), std::string::npos);
  // The text after "sizes:" is used as it stands, in place of the value worked out from the 640
  // pixel width.
  EXPECT_NE(img({std::string("sizes:(max-width: 34rem) 100vw, 24rem")})
                .find(" sizes=\"(max-width: 34rem) 100vw, 24rem\""),
            std::string::npos);
}

TEST(CensorTest, AttrsAndAsideOnlyForCensoredPosts) {
  Post plain, both;
  both.CW = "Gore";
  both.Rating = opt::rating::Rating::Adult;
  EXPECT_TRUE(censor::Attrs(plain).empty());
  EXPECT_TRUE(censor::Aside(plain).empty());
  // With both reasons set, the class names the content warning alone. The adult mark appears in
  // the aside instead, as its own notice and as the hidden state of the reveal button.
  EXPECT_EQ(censor::Attrs(both).attrs, " class=\"censored cw\" style=\"display:none;\"");
  EXPECT_EQ(censor::Aside(both).html,
            "<aside class=\"censor cw\">\n<div>\n<h2>&#x26A0; Content Warning &#x26A0;</h2>\n<p>Gore</p>\n<div>\n"
            "<button class=\"censored adult\" style=\"display:none;\">\n<strong>Reveal Content</strong></button>\n"
            "</div>\n<p class=\"censor adult\">\n<em>&#x1F51E; For <strong>adults</strong> only!</em>\n</p>\n"
            "</div>\n</aside>\n");
}

}  // namespace
}  // namespace funcs::media
