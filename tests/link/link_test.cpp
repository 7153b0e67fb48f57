/*
 * Covers links to pages, images, files and RSS documents, and the Links map that holds them by
 * path. Cache derives a short token from a record's modification time and the build version, and
 * links to files append it to their path in String. The build version is global state, so tests
 * that expect exact tokens or log lines first pin it with a BuildVersion guard. Links combines,
 * sorts, compares and logs links through their common base.
 */
#include "link/link.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/imgmeta.h"
#include "link/links.h"
#include "stor/version/version.h"

namespace lnk {
namespace {

using opt::imgvar::ImgVar;

// Sets the build version for one test and puts the real one back.
class BuildVersion {
 public:
  // The initializer list runs before the body, so the old value is saved before it is overwritten.
  explicit BuildVersion(std::string v) : saved_(stor::version::Build) { stor::version::Build = std::move(v); }
  // Guards in one scope are destroyed in reverse order, so nested ones unwind correctly: the inner
  // puts back the outer's value, then the outer the original.
  ~BuildVersion() { stor::version::Build = saved_; }

 private:
  std::string saved_;
};

const stor::ID kID("BBBBBBBBBBBBBBB");

// Tests that care only about the path or the time use this; the fixed default time keeps links
// with equal arguments equal in content, though each call makes a new object.
LinkPtr PageAt(std::string path, std::int64_t mod = 1700000000) {
  return std::make_shared<Page>(std::move(path), "post", kID, stor::Time::FromUnix(mod));
}

// Meta holds the fitted size, not the source size. For 1280 x 1281 in a box of 1280 the height
// decides: 1280 * 1280 / 1281 is just above 1279, and the fraction is cut off.
TEST(ImgMeta, NewImgMetaFitsTheSourceIntoTheBox) {
  struct Case {
    img::Size size;
    int w, h;
    int x, y;
  } cases[] = {
      {img::Size::Small, 4000, 3000, 320, 240}, {img::Size::Small, 3000, 4000, 240, 320},
      {img::Size::Small, 4000, 3, 320, 1},      {img::Size::Small, 3, 4000, 1, 320},
      {img::Size::Small, 200, 100, 200, 100},   {img::Size::Medium, 1000, 1000, 640, 640},
      {img::Size::Large, 1280, 1281, 1279, 1280}, {img::Size(48), 48, 48, 48, 48},
  };
  for (const auto& c : cases) {
    ImgMeta m = NewImgMeta(ImgVar::Censor, c.size, img::Quality::High, "webp", c.w, c.h);
    EXPECT_EQ(std::make_pair(m.X, m.Y), std::make_pair(c.x, c.y)) << c.size.String() << " " << c.w << "x" << c.h;
    EXPECT_EQ(m.Variant, ImgVar::Censor);
    EXPECT_EQ(m.Size, c.size);
    EXPECT_EQ(m.Qual, img::Quality::High);
  }
}

TEST(ImgMeta, MimeIsTheFormatUnderImage) {
  for (const char* fmt : {"webp", "jpeg", "png", "ico"}) {
    EXPECT_EQ(NewImgMeta(ImgVar::Normal, img::Size::Small, img::Quality::Med, fmt, 1, 1).Mime(),
              std::string("image/") + fmt);
  }
}

TEST(Link, KindsShareTheRecordFields) {
  const stor::Time mod = stor::Time::FromUnix(1700000000);
  const ImgMeta meta = NewImgMeta(ImgVar::Teaser, img::Size::Small, img::Quality::Low, "jpeg", 640, 480);
  // The table name is passed in and not derived from the kind: the File here belongs to "av". The
  // arrays below run parallel to this list, so a new kind needs an entry in each at the same
  // index.
  std::vector<LinkPtr> links = {
      std::make_shared<Page>("/p/", "post", kID, mod),
      std::make_shared<Img>("/-/BBBBBBBBBBBBBBB-sml.jpg", "img", kID, mod, meta),
      std::make_shared<File>("/-/BBBBBBBBBBBBBBB.mp4", "av", kID, mod),
      std::make_shared<RSS>("/f/rss.xml", "feed", kID, mod),
  };
  const Kind kinds[] = {Kind::Page, Kind::Img, Kind::File, Kind::RSS};
  const char* names[] = {"pg", "img", "file", "rss"};
  const char* tables[] = {"post", "img", "av", "feed"};
  for (size_t i = 0; i < links.size(); ++i) {
    EXPECT_EQ(links[i]->kind(), kinds[i]);
    EXPECT_EQ(links[i]->KindName(), names[i]);
    EXPECT_EQ(links[i]->Table(), tables[i]);
    EXPECT_EQ(links[i]->ID(), kID);
    EXPECT_TRUE(links[i]->Mod().Equal(mod));
  }
  // Meta is read through the concrete type, so the base pointer has to be cast first.
  const auto* img = dynamic_cast<const Img*>(links[1].get());
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->Meta(), meta);
  EXPECT_EQ(img->Meta().X, 320);
}

// Tokens are part of URLs that browsers have stored. If one of these changes, the addresses of
// kept files change with it, even though no record was saved.
TEST(Cache, KnownTokens) {
  BuildVersion build("2026.01.00-test");
  struct Case {
    std::int64_t secs;
    const char* want;
  } cases[] = {
      {1700000000, "nJ09Rg"},
      {1700000001, "65oN0A"},
      {-62135596800, "Nw1Cjg"},  // the unset time: a leading "-"
      {1700000319, "_hwK-g"},    // URL-safe letters, not "/" and "+"
      {1700000439, "yWV-_Q"},
  };
  for (const auto& c : cases) EXPECT_EQ(Cache(stor::Time::FromUnix(c.secs)), c.want) << c.secs;
  // A default-constructed time has the same token as the explicit seconds in the table.
  EXPECT_EQ(Cache(stor::Time()), "Nw1Cjg");

  // Same second, other build, other token. This guard nests inside the first one.
  BuildVersion other("2026.02.00-test");
  EXPECT_EQ(Cache(stor::Time::FromUnix(1700000000)), "P8u77w");
}

// The build is not pinned here, so the form of the token is checked with the real version. The run
// of seconds gives many different tokens.
TEST(Cache, SixURLSafeCharacters) {
  for (std::int64_t secs = 1700000000; secs < 1700000400; ++secs) {
    const std::string token = Cache(stor::Time::FromUnix(secs));
    ASSERT_EQ(token.size(), 6u) << secs;
    for (char c : token) {
      EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_')
          << token;
    }
  }
}

// Files that browsers keep long carry the record's token; pages and RSS
// documents, which browsers revalidate, carry none, so a page's bytes do not
// change when a page it links is saved.
TEST(Link, StringChangesWithTheRecordAndWithTheBuildOnlyForKeptFiles) {
  // Only the time differs between two such links, so a difference in String comes from the token
  // alone.
  const auto file = [](std::int64_t mod) {
    return std::make_shared<File>("/-/ABCDEFGHJKMNPQR.mp3", "av", kID, stor::Time::FromUnix(mod));
  };
  LinkPtr a = file(1700000000);
  LinkPtr later = file(1700000001);
  EXPECT_EQ(a->String(), "/-/ABCDEFGHJKMNPQR.mp3?v=" + Cache(a->Mod()));
  EXPECT_NE(a->String(), later->String());
  EXPECT_EQ(a->Path(), later->Path());

  const std::string before = a->String();
  {
    // Appending to the current version makes it differ whatever it is. The link was created before
    // this, so String must work out its token on each call and not keep one from construction.
    BuildVersion build(stor::version::Build + "x");
    EXPECT_NE(a->String(), before);
    EXPECT_EQ(a->Path(), "/-/ABCDEFGHJKMNPQR.mp3");
  }
  // The guard has ended with the block, and the same link gives its first address again.
  EXPECT_EQ(a->String(), before);

  EXPECT_EQ(PageAt("/-/ABCDEFGHJKMNPQR", 1700000000)->String(), "/-/ABCDEFGHJKMNPQR");
  EXPECT_EQ(PageAt("/-/ABCDEFGHJKMNPQR", 1700000001)->String(), "/-/ABCDEFGHJKMNPQR");
  EXPECT_EQ(std::make_shared<RSS>("/-/F.rss", "feed", kID, stor::Time::FromUnix(1700000000))->String(), "/-/F.rss");
}

// For content without a record, the token comes from the bytes. Equal bytes give equal tokens
// within a build, and one added space is enough for a new one.
TEST(Cache, ContentCacheFollowsTheBytesAndTheBuild) {
  const std::string css = ContentCache("body{}");
  EXPECT_EQ(css.size(), 6u);
  EXPECT_EQ(ContentCache("body{}"), css);
  EXPECT_NE(ContentCache("body{ }"), css);
  BuildVersion build(stor::version::Build + "x");
  EXPECT_NE(ContentCache("body{}"), css);
}

TEST(Link, LogGrp) {
  BuildVersion build("2026.01.00-test");
  // UTC fixes the offset in the expected text to +00:00, whatever zone the machine is in.
  const stor::Time mod = stor::Time::FromUnix(1700000000).UTC();
  Img img("/-/BBBBBBBBBBBBBBB-sml.webp", "img", kID, mod,
          NewImgMeta(ImgVar::Normal, img::Size::Small, img::Quality::Med, "webp", 10, 10));
  Page page("/a b/", "post", kID, mod);

  // The path field is the link's String, token included, so the build must be pinned. The kind
  // name is the group's prefix, and a number passed to LogGrp follows it in brackets, as in
  // pg[12].
  EXPECT_EQ(util::log::FormatLine("T", util::log::Level::Info, "m", {img.LogGrp()}),
            "time=T level=INFO msg=m img.path=\"/-/BBBBBBBBBBBBBBB-sml.webp?v=nJ09Rg\" img.tbl=img "
            "img.id=BBBBBBBBBBBBBBB img.mod=2023-11-14T22:13:20.000+00:00 img.type=img\n");
  EXPECT_EQ(util::log::FormatLine("T", util::log::Level::Info, "m", {page.LogGrp(12)}),
            "time=T level=INFO msg=m pg[12].path=\"/a b/\" pg[12].tbl=post "
            "pg[12].id=BBBBBBBBBBBBBBB pg[12].mod=2023-11-14T22:13:20.000+00:00 pg[12].type=pg\n");
}

// The path alone is the key: a File takes the place of a Page at the same path. A null link is
// ignored, and Add returns the map itself so calls can be chained.
TEST(Links, AddReplacesTheSamePath) {
  Links l;
  LinkPtr first = PageAt("/a", 1);
  LinkPtr second = std::make_shared<File>("/a", "file", kID, stor::Time::FromUnix(2));
  EXPECT_EQ(&l.Add(first), &l);
  l.Add(second).Add(nullptr);
  EXPECT_EQ(l.Len(), 1u);
  // Compares pointers, so it must be the very object that was added last.
  EXPECT_EQ(l.Get("/a"), second);
  EXPECT_EQ(l.Get("/b"), nullptr);
}

TEST(Links, CombineKeepsTheOtherMapsLinks) {
  LinkPtr mine = PageAt("/same", 1), theirs = PageAt("/same", 2), only_mine = PageAt("/m"),
          only_theirs = PageAt("/t");
  Links a, b;
  a.Add(mine).Add(only_mine);
  b.Add(theirs).Add(only_theirs);
  EXPECT_EQ(&a.Combine(b), &a);
  EXPECT_EQ(a.Len(), 3u);
  EXPECT_EQ(a.Get("/same"), theirs);
  EXPECT_EQ(a.Get("/m"), only_mine);
  EXPECT_EQ(a.Get("/t"), only_theirs);
  EXPECT_EQ(b.Len(), 2u);  // the other map is left as it was

  // The argument may be empty or the map itself; neither changes the content.
  a.Combine(Links()).Combine(a);
  EXPECT_EQ(a.Len(), 3u);
}

TEST(Links, SliceIsInByteOrderOfPaths) {
  EXPECT_TRUE(Links().Slice().empty());

  Links l;
  // Bytes compare as unsigned: "-" is 0x2D, "A" 0x41, "a" 0x61, and the 0xC3 that starts the last
  // path comes after "z". With signed bytes it would come first.
  for (const char* p : {"/b", "/a", "/\xc3\xa9", "/-/X", "/z", "/A"}) l.Add(PageAt(p));
  std::vector<std::string> paths;
  for (const LinkPtr& p : l.Slice()) paths.push_back(p->Path());
  EXPECT_EQ(paths, (std::vector<std::string>{"/-/X", "/A", "/a", "/b", "/z", "/\xc3\xa9"}));
}

// Both sides must hold the same set of paths, in any order. Comparing the counts is not enough,
// since {a, a} has two elements like the map, and a null entry makes the answer false.
TEST(Links, HasAllPaths) {
  LinkPtr a = PageAt("/a"), b = PageAt("/b"), c = PageAt("/c");
  Links l;
  l.Add(a).Add(b);
  struct Case {
    std::vector<LinkPtr> given;
    bool want;
  } cases[] = {
      {{a, b}, true},
      {{b, PageAt("/a", 5)}, true},  // paths count, not the link values
      {{a}, false},                  // the map holds one more path
      {{a, b, c}, false},
      {{a, c}, false},
      {{a, a}, false},  // a path given twice does not stand in for /b
      {{a, b, nullptr}, false},
      {{}, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(l.HasAllPaths(cases[i].given), cases[i].want) << i;
  EXPECT_TRUE(Links().HasAllPaths({}));
}

// One counter runs over all kinds, so the image is img[1] and not img[0]. The links are added in
// reverse to show that the numbers follow the sorted paths and not the order of Add.
TEST(Links, LogGrpNumbersTheLinksInPathOrder) {
  BuildVersion build("2026.01.00-test");
  const stor::Time mod = stor::Time::FromUnix(1700000000).UTC();
  Links l;
  l.Add(std::make_shared<Img>("/b.webp", "img", kID, mod,
                              NewImgMeta(ImgVar::Normal, img::Size::Small, img::Quality::Med, "webp", 1, 1)));
  l.Add(std::make_shared<Page>("/a/", "post", kID, mod));
  const std::string line = util::log::FormatLine("T", util::log::Level::Info, "m", {l.LogGrp()});
  EXPECT_EQ(line,
            "time=T level=INFO msg=m "
            "lnks.pg[0].path=/a/ lnks.pg[0].tbl=post lnks.pg[0].id=BBBBBBBBBBBBBBB "
            "lnks.pg[0].mod=2023-11-14T22:13:20.000+00:00 lnks.pg[0].type=pg "
            "lnks.img[1].path=\"/b.webp?v=nJ09Rg\" lnks.img[1].tbl=img lnks.img[1].id=BBBBBBBBBBBBBBB "
            "lnks.img[1].mod=2023-11-14T22:13:20.000+00:00 lnks.img[1].type=img\n");
}

}  // namespace
}  // namespace lnk
