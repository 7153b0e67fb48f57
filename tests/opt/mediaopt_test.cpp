// Parsing display options and the announced dimensions of media.
#include "opt/mediaopt/mediaopt.h"

#include <gtest/gtest.h>

namespace opt::mediaopt {
namespace {

using imgvar::ImgVar;

// Feeds Opts lists of mixed arguments (words, integers, typed values, earlier options, pointers to
// records) and checks the single ShowOpts that comes out. Two tests are tables whose rows name
// themselves in a failure message; the other compares addresses of posts and images. The last one
// goes a step further and asks the resulting options for the width and height of media with given
// original sides.
TEST(OptsTest, WordsAndValues) {
  struct Case {
    const char* name;
    std::vector<Arg> args;
    Display display;
    ImgVar variant;
    int size;
  } cases[] = {
      {"nothing: media at 640", {}, Display::Media, ImgVar::None, 640},
      {"thumb defaults to 320", {std::string("thumb")}, Display::Thumb, ImgVar::None, 320},
      {"size words ignore case and blanks", {std::string(" LRG ")}, Display::Media, ImgVar::None, 1280},
      {"\"2\" is the censor variant, not a size", {std::string("2")}, Display::Media, ImgVar::Censor, 640},
      {"\"160\" is a size", {std::string("160")}, Display::Media, ImgVar::None, 160},
      {"integers and sizes", {std::int64_t{700}, ::img::Size::Top}, Display::Media, ImgVar::None, 2560},
      {"typed display and variant", {Display::Thumb, ImgVar::Teaser}, Display::Thumb, ImgVar::Teaser, 320},
      {"unknown words are ignored", {std::string("sparkle"), std::string("Thumb")}, Display::Media, ImgVar::None, 640},
  };
  for (const auto& c : cases) {
    // Display words are case-sensitive while size words are not: "Thumb" is ignored, yet " LRG "
    // gives 1280. Without a size, the display decides: 640 for media, 320 for a thumb.
    ShowOpts o = Opts(c.args);
    EXPECT_EQ(o.Display, c.display) << c.name;
    EXPECT_EQ(o.Variant, c.variant) << c.name;
    EXPECT_EQ(o.Size.px(), c.size) << c.name;
  }
  ShowOpts o = Opts({std::string("width"), std::string("height"), std::string("nocensor"),
                     std::string("nocaption"), std::string("alt:My Cat")});
  EXPECT_TRUE(o.Width && o.Height && o.NoCensor && o.NoCaption);
  EXPECT_EQ(o.Alt, "My Cat");
  EXPECT_FALSE(o.Eager || o.Priority || o.Zoom);
  EXPECT_EQ(o.Sizes, "");
  // The value after "sizes:" must keep its own colon, blanks and comma.
  o = Opts({std::string("eager"), std::string("priority"), std::string("zoom"),
            std::string("sizes:(max-width: 34rem) 100vw, 24rem")});
  EXPECT_TRUE(o.Eager && o.Priority && o.Zoom);
  EXPECT_EQ(o.Sizes, "(max-width: 34rem) 100vw, 24rem");
}

TEST(OptsTest, CopiedOptionsAndSubjects) {
  stor::post::Post shown;
  shown.Img.ID = stor::NewID();
  shown.Img.Size = 10;
  stor::post::Post showing;
  showing.Media = std::make_shared<const stor::post::Post>(shown);

  ShowOpts base = Opts({std::string("nocaption"), std::string("lrg")});
  // The copied base brings NoCaption along, and the later "thumb" sets the display.
  ShowOpts o = Opts({base, std::string("thumb"), &showing});
  EXPECT_TRUE(o.NoCaption);
  EXPECT_EQ(o.Display, Display::Thumb);
  // A post that shows another's media resolves to that other post. The options point into the
  // caller's records, so showing must outlive o.
  EXPECT_EQ(o.Post, showing.Media.get());
  EXPECT_EQ(o.Img, &showing.Media->Img);

  stor::feed::Feed bare, withPicture;
  bare.Show = shown.Img;
  withPicture.Img = shown.Img;
  // With no picture of its own, the feed falls back to the one in Show.
  EXPECT_EQ(Opts({&bare}).Img, &*bare.Show);
  EXPECT_EQ(Opts({&withPicture}).Img, &withPicture.Img);
  stor::feed::Feed none;
  EXPECT_EQ(Opts({&none}).Img, nullptr);

  stor::water::Water w, empty;
  w.Img = shown.Img;
  EXPECT_EQ(Opts({&w}).Img, &w.Img);
  EXPECT_EQ(Opts({&empty}).Img, nullptr);
}

TEST(OptsTest, Dimensions) {
  struct Case {
    const char* name;
    std::vector<Arg> args;
    int x, y, w, h;
  } cases[] = {
      {"video at the default size", {}, 1920, 1080, 640, 360},
      {"by height", {std::int64_t{160}, std::string("height")}, 1920, 1080, 284, 160},
      {"by width, exact", {std::int64_t{1920}, std::string("width")}, 1920, 1080, 1920, 1080},
      {"by width, enlarged", {std::int64_t{400}, std::string("width")}, 200, 100, 400, 200},
      {"smaller than the box keeps its size", {}, 300, 200, 300, 200},
      {"portrait fitted", {std::int64_t{100}}, 50, 1000, 5, 100},
      {"a thin strip keeps one pixel", {std::int64_t{10}}, 5000, 1, 10, 1},
      {"width and height: fitted", {std::int64_t{100}, std::string("width"), std::string("height")}, 400, 200, 100, 50},
  };
  for (const auto& c : cases) {
    // By height, 160 * 1920 / 1080 = 284.4 gives 284. The 5000 by 1 strip would shrink to a height
    // of 0.002, which is held at 1.
    auto [w, h] = Opts(c.args).Dimensions(c.x, c.y);
    EXPECT_EQ(w, c.w) << c.name;
    EXPECT_EQ(h, c.h) << c.name;
  }
}

}  // namespace
}  // namespace opt::mediaopt
