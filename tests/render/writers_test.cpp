// The image and file writers over a real database and a scratch folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "img/codec.h"
#include "render/dbfile.h"
#include "render/filepath.h"
#include "render/fixture.h"
#include "render/image.h"
#include "render/renderlink.h"
#include "stor/av/av.h"
#include "testutil/images.h"

namespace render {
namespace {

namespace fs = std::filesystem;

// Sets the access time and the modification time alike, since utimensat takes both in one array. A
// failed ASSERT leaves only this helper, so the calling test goes on with the time the file had.
void SetMTime(const std::string& path, std::int64_t secs, long nsec) {
  const struct timespec times[2] = {{secs, nsec}, {secs, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(RenderTest, ImageVariantsHaveTheirMetaSizeAndFormat) {
  auto post = SavePost("Cat", [&](stor::post::Post& p) { AddPicture(p); });
  Env env = MakeEnv();
  Watermarks marks(*db_);
  int n = 0;
  for (const auto& l : post.Img.Links().Slice()) {
    const auto& il = static_cast<const lnk::Img&>(*l);
    auto st = WriteImg(env, il, marks);
    ASSERT_TRUE(st) << l->Path() << ": " << st.error().text();
    const std::string bytes = testutil::ReadFile(FilePath(dest_, il));
    auto head = img::ReadHeader(il.Meta().Mime(), bytes);
    ASSERT_TRUE(head) << l->Path();
    EXPECT_EQ(head->Width, il.Meta().X) << l->Path();
    EXPECT_EQ(head->Height, il.Meta().Y) << l->Path();
    // The loader is named after the format, so a Fmt of webp asks for webpload_buffer. A file in
    // another format fails here even when its path and size are right.
    EXPECT_EQ(head->Loader, il.Meta().Fmt + "load_buffer") << l->Path();
    ++n;
  }
  EXPECT_EQ(n, 5);  // censor, small, medium, large, teaser of a 1280 × 960 master
}

TEST_F(RenderTest, WatermarkIsLaidOnBeforeTheResize) {
  auto water = SaveWater();
  auto plain = SavePost("Plain", [&](stor::post::Post& p) { AddPicture(p, 640, 480); });
  auto marked = SavePost("Marked", [&](stor::post::Post& p) {
    AddPicture(p, 640, 480);
    p.Img.WaterID = stor::NullID{water.ID, true};
  });
  Env env = MakeEnv();
  Watermarks marks(*db_);
  // Writes the small variant and reads one pixel back from the file. The 640 × 480 master comes
  // down to 320 × 240, so (160, 120) is its middle. The lambda returns a value, so it has to use
  // EXPECT: ASSERT compiles only where the function returns void.
  auto centre = [&](const stor::post::Post& p) {
    auto small = p.Img.Small();
    EXPECT_TRUE(WriteImg(env, *small, marks));
    auto im = img::Decode("image/webp", testutil::ReadFile(FilePath(dest_, *small)));
    EXPECT_TRUE(im);
    EXPECT_EQ(im->Width(), 320);
    return im ? testutil::Pixel(*im, 160, 120) : std::array<int, 4>{};
  };
  auto red = centre(marked);
  EXPECT_GT(red[0], 200);
  EXPECT_LT(red[1], 60);
  EXPECT_LT(red[2], 60);
  // The unmarked photo is the control: were its middle red already, the check on the marked one
  // would prove nothing.
  auto photo = centre(plain);
  EXPECT_FALSE(photo[0] > 200 && photo[1] < 60 && photo[2] < 60);

  // One decoded watermark serves every variant of the pass.
  auto a = marks.Get(water.ID), b = marks.Get(water.ID);
  ASSERT_TRUE(a && b);
  // Compares the pointers, not the pixels: a second decoding would look the same yet fail here.
  EXPECT_EQ(a->get(), b->get());
}

TEST_F(RenderTest, VariantsOfOnePictureShareItsMaster) {
  auto post = SavePost("Cat", [&](stor::post::Post& p) { AddPicture(p, 400, 300); });
  const auto links = post.Img.Links().Slice();
  ASSERT_EQ(links.size(), 4u);  // censor, teaser, small, medium
  Env env = MakeEnv();
  Watermarks marks(*db_);
  auto variant = [](const lnk::LinkPtr& l) -> const lnk::Img& { return static_cast<const lnk::Img&>(*l); };

  // The first variant reads and decodes the picture; the others are made
  // from those pixels, although the stored bytes are spoilt meanwhile.
  Master master(post.Img.ID);
  ASSERT_TRUE(WriteImg(env, variant(links[0]), marks, master));
  ASSERT_TRUE(db_->Exec("UPDATE img SET data = 'not a picture' WHERE id = ?", {post.Img.ID}));
  for (const auto& l : links) {
    auto st = WriteImg(env, variant(l), marks, master);
    ASSERT_TRUE(st) << l->Path() << ": " << st.error().text();
    auto head = img::ReadHeader("image/webp", testutil::ReadFile(FilePath(dest_, *l)));
    ASSERT_TRUE(head) << l->Path();
    EXPECT_EQ(head->Width, variant(l).Meta().X) << l->Path();
  }

  // A picture that does not decode fails every variant, none leaving a file.
  fs::remove_all(dest_);
  // A new Master for the same ID holds no pixels yet, so it has to read the spoilt row. It serves
  // the whole loop, so the failed decoding must be reported again for the later variants, not just
  // for the first.
  Master broken(post.Img.ID);
  for (const auto& l : links) {
    auto st = WriteImg(env, variant(l), marks, broken);
    ASSERT_FALSE(st) << l->Path();
    EXPECT_TRUE(st.error().text().starts_with("error decoding image to render: ")) << st.error().text();
    EXPECT_FALSE(fs::exists(FilePath(dest_, *l))) << l->Path();
  }
}

TEST_F(RenderTest, FreshOutputsAreKeptStaleOnesRewritten) {
  auto post = SavePost("Cat", [&](stor::post::Post& p) { AddPicture(p, 400, 300); });
  // Not the robots file, which names the sitemap and is always written.
  auto file = SaveFile("/humans.txt", "Ann\n");
  auto file_link = stor::file::FetchByID(*db_, file.ID).value().FileLink();
  auto small = post.Img.Small();
  Env env = MakeEnv();
  Watermarks marks(*db_);

  // The file's whole second must lie past the item's mod. With a mod at second 1000, a file of
  // 1001.0 is kept and one of 1000.9 is written anew, since the nanoseconds do not count.
  struct Case {
    const char* name;
    std::int64_t after_mod;  // file time in seconds after the item's mod
    long nsec;
    bool kept;
  } cases[] = {
      {"1 a second later", 1, 0, true},
      {"2 same second, later within it", 0, 900'000'000, false},
      {"3 same second", 0, 0, false},
      {"4 earlier", -5, 0, false},
  };
  for (const auto& c : cases) {
    // Both links go through RenderLink, so pictures and stored files are held to the same rule.
    // The cast gives the braced list one element type, without which its type could not be
    // deduced.
    for (const lnk::Link* l : {static_cast<const lnk::Link*>(small.get()), file_link.get()}) {
      const std::string path = FilePath(dest_, *l);
      fs::create_directories(fs::path(path).parent_path());
      // Written afresh for each case, so no case sees the output of the one before. The time is
      // set after the write, which would otherwise move it to now.
      testutil::WriteFile(path, "kept");
      SetMTime(path, l->Mod().Unix() + c.after_mod, c.nsec);
      auto st = RenderLink(env, *l, marks);
      ASSERT_TRUE(st) << st.error().text();
      EXPECT_EQ(testutil::ReadFile(path) == "kept", c.kept) << c.name << ": " << l->Path();
    }
  }
}

TEST_F(RenderTest, FilesAreCopiedAsStored) {
  auto file = SaveFile("/docs/robots.txt", "User-agent: *\nDisallow: /\n");
  auto post = SavePost("Song", [&](stor::post::Post& p) { AddAudioWithTrack(p); });
  Env env = MakeEnv();
  auto av = stor::av::FetchByID(*db_, post.AV.ID).value();
  auto av_bytes = std::string(av.Data(*db_).value());
  // Pins the fixture: an empty recording would compare equal to an empty file, and Tracks[0] below
  // needs a track.
  ASSERT_EQ(av_bytes.size(), 3000u);
  ASSERT_EQ(post.AV.Tracks.size(), 1u);

  // An upload lands at its own path. Media and their tracks land under /-/, named by the ID of the
  // recording, with the language and kind added for a track. This robots.txt lies in /docs and
  // comes out byte for byte.
  struct Case {
    lnk::LinkPtr link;
    std::string path;
    std::string bytes;
  } cases[] = {
      {stor::file::FetchByID(*db_, file.ID).value().FileLink(), dest_ + "/docs/robots.txt", "User-agent: *\nDisallow: /\n"},
      {post.AV.FileLink(), dest_ + "/-/" + post.AV.ID.String() + ".mp3", av_bytes},
      {post.AV.Tracks[0].FileLink(), dest_ + "/-/" + post.AV.ID.String() + "-en-captions.vtt",
       "WEBVTT\n\n00:00.000 --> 00:01.000\nHello\n"},
  };
  for (const auto& c : cases) {
    auto st = WriteDBFile(env, *c.link);
    ASSERT_TRUE(st) << c.path << ": " << st.error().text();
    EXPECT_EQ(testutil::ReadFile(c.path), c.bytes) << c.path;
  }
}

// A link of a kind no writer knows.
class OddLink final : public lnk::Link {
 public:
  OddLink() : Link("/odd", "post", stor::ID("ABCDEFGHJKMNPQR"), stor::Time()) {}
  lnk::Kind kind() const override { return static_cast<lnk::Kind>(9); }
};

TEST_F(RenderTest, WriterFailuresLeaveNoFile) {
  auto post = SavePost("Broken", [&](stor::post::Post& p) { AddPicture(p, 400, 300); });
  // Spoilt after the save, so the link and its Meta stay valid and case 2 fails only at the
  // decoding.
  ASSERT_TRUE(db_->Exec("UPDATE img SET data = 'not a picture' WHERE id = ?", {post.Img.ID}));
  const stor::ID missing("ABCDEFGHJKMNPQR");
  const stor::Time t = stor::Time::FromUnix(1);
  auto meta = post.Img.Small()->Meta();

  // Only the start of the message is compared, so the cause that follows may vary. Cases 3 to 6
  // all use lnk::File, so the table name alone picks what is fetched: file, track and av are
  // known, post is refused.
  struct Case {
    const char* name;
    lnk::LinkPtr link;
    std::string want;  // start of the message
  } cases[] = {
      {"1 missing image", std::make_shared<lnk::Img>("/x-sml.webp", "img", missing, t, meta),
       "renderer failed to fetch image: "},
      {"2 undecodable image", post.Img.Small(), "error decoding image to render: decoding image type image/webp: "},
      {"3 missing file", std::make_shared<lnk::File>("/x.txt", "file", missing, t), "renderer failed to fetch file: "},
      {"4 missing track", std::make_shared<lnk::File>("/x.vtt", "track", missing, t),
       "renderer failed to fetch media track: "},
      {"5 missing media", std::make_shared<lnk::File>("/x.mp3", "av", missing, t), "renderer failed to fetch media: "},
      {"6 file of another table", std::make_shared<lnk::File>("/x.bin", "post", missing, t),
       "cannot render file for table: post"},
      {"7 unknown kind", std::make_shared<OddLink>(), "no renderer for link type: 9"},
  };
  Env env = MakeEnv();
  Watermarks marks(*db_);
  for (const auto& c : cases) {
    auto st = RenderLink(env, *c.link, marks);
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().text().substr(0, c.want.size()), c.want) << c.name << ": " << st.error().text();
  }
  // Neither outputs nor temporary files.
  std::vector<std::string> left;
  // A run that wrote nothing may leave no folder, and the iterator throws on a missing one. The
  // whole tree is searched because a temporary file need not bear the name of its output.
  if (fs::exists(dest_)) {
    for (const auto& e : fs::recursive_directory_iterator(dest_)) {
      if (!e.is_directory()) left.push_back(e.path().string());
    }
  }
  EXPECT_EQ(left, std::vector<std::string>{});
}

}  // namespace
}  // namespace render
