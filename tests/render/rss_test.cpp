// RSS documents from records in memory: the channel, the items and their
// exact XML form.
#include <gtest/gtest.h>

#include <cstdlib>

#include "render/rssdoc.h"
#include "render/rssxml.h"

namespace render {
namespace {

// The machine zone for one test: one hour east of UTC, no daylight saving.
class ZoneScope {
 public:
  // The old value is copied into a string before setenv runs, since the pointer from getenv need
  // not stay valid once the variable changes. tzset then makes the C library take up the new zone.
  explicit ZoneScope(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  // A TZ that was unset is removed again rather than set to an empty string, and tzset is repeated
  // so that later tests in this process see the earlier zone.
  ~ZoneScope() {
    if (saved_) setenv("TZ", saved_->c_str(), 1); else unsetenv("TZ");
    tzset();
  }

 private:
  // Empty when TZ was not set at all, which differs from a TZ set to an empty string.
  std::optional<std::string> saved_;
};

// The feed, its picture and the audio share this time, so one cache suffix fits both media
// addresses expected below.
const stor::Time kMod = stor::Time::FromUnix(1773065109);  // Mon 9 Mar 2026 14:05:09 UTC
const stor::Time kPub = stor::Time::FromUnix(1772000000);  // Wed 25 Feb 2026 06:13:20 UTC

// Creator, tags and media stay unset, so each test adds only what it wants to see in the item. Pub
// differs from Mod, which shows that the item's pubDate comes from Pub.
stor::post::Post MakePost(const char* id, const char* link, const char* name) {
  stor::post::Post p;
  p.ID = stor::ID(id);
  p.Mod = kMod;
  p.Link = link;
  p.Name = name;
  p.Pub = stor::NullTime{kPub, true};
  return p;
}

TEST(RSS, FullChannelWithPictureEnclosureAndCategories) {
  // POSIX zone strings count westward, so "XYZ-1" is one hour east and 14:05:09 UTC is written as
  // 15:05:09 +0100. The zone must be set before the records are built, because they hold their
  // dates as finished text.
  ZoneScope zone("XYZ-1");
  stor::site::Site site;
  site.URL = "https://art.example";
  site.Lang = "en";
  site.DefaultCopyright = "CC BY 4.0";
  site.DefaultCreator = "Ada <ada@art.example>";

  stor::feed::Feed feed;
  feed.ID = stor::ID("FEEDFEEDFEEDFEE");
  feed.Mod = kMod;
  // The channel link is still expected at /-/ plus the feed's ID. A post's Link, by contrast,
  // becomes its item link, and only the guid keeps to the ID.
  feed.Link = "/art";
  feed.Name = "Art & Ink";
  feed.Desc = "Drawings";
  feed.Img.ID = stor::ID("PICTPICTPICTPIC");
  feed.Img.Mod = kMod;
  feed.Img.Mime = "image/webp";
  feed.Img.Size = 1000;
  // The small rendition is the one expected in the channel: 1280 by 960 comes out as 320 by 240, a
  // quarter of each side.
  feed.Img.X = 1280;
  feed.Img.Y = 960;
  // The alternative text becomes the image title. Double quotes stay as they are in element text,
  // while & and < are escaped.
  feed.Img.Alt = "ink \"pot\"";

  stor::post::Post song = MakePost("SONGSONGSONGSON", "/song", "Song");
  song.Creator = "Ada";
  song.Tags.resize(2);
  song.Tags[0].Name = "ink";
  song.Tags[1].Name = "paper";
  song.AV.ID = stor::ID("AUDIAUDIAUDIAUD");
  song.AV.Mod = kMod;
  song.AV.Mime = "audio/mpeg";
  song.AV.Size = 2048;
  // Without a Link the item falls back to its address by ID. The empty name still gives a title
  // element, but the missing creator gives no author element.
  stor::post::Post bare = MakePost("BAREBAREBAREBAR", "", "");
  bare.AV.Mime = "audio/mpeg";  // no bytes: no enclosure

  RSSFeed doc = RSSChannel(site, feed);
  // The body holds the mark that ends a CDATA section. The expected text splits it after "]]" and
  // opens a second section for ">", so a parser joins the two back into the same body.
  doc.Items.push_back(RSSPostItem(site, song, "<p>a ]]> b</p>"));
  doc.Items.push_back(RSSPostItem(site, bare, ""));

  const std::string v = "?v=" + lnk::Cache(kMod);
  EXPECT_EQ(doc.Marshal(),
            "<rss version=\"2.0\" xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" "
            "xmlns:atom=\"http://www.w3.org/2005/Atom\">\n"
            "  <channel>\n"
            "    <title>Art &amp; Ink</title>\n"
            "    <link>https://art.example/-/FEEDFEEDFEEDFEE</link>\n"
            "    <description>Drawings</description>\n"
            "    <language>en</language>\n"
            "    <copyright>CC BY 4.0</copyright>\n"
            "    <managingEditor>Ada &lt;ada@art.example&gt;</managingEditor>\n"
            "    <webMaster>Ada &lt;ada@art.example&gt;</webMaster>\n"
            "    <pubDate>Mon, 09 Mar 2026 15:05:09 +0100</pubDate>\n"
            "    <lastBuildDate>Mon, 09 Mar 2026 15:05:09 +0100</lastBuildDate>\n"
            "    <generator>Plinthwick https://plinthwick.example</generator>\n"
            "    <docs>https://www.rssboard.org/rss-specification</docs>\n"
            "    <ttl>3600</ttl>\n"
            "    <atom:link href=\"https://art.example/-/FEEDFEEDFEEDFEE.rss\" rel=\"self\" "
            "type=\"application/rss+xml\"></atom:link>\n"
            "    <image>\n"
            "      <url>https://art.example/-/PICTPICTPICTPIC-sml.webp" + v + "</url>\n"
            "      <title>ink \"pot\"</title>\n"
            "      <link>https://art.example/-/FEEDFEEDFEEDFEE</link>\n"
            "      <width>320</width>\n"
            "      <height>240</height>\n"
            "    </image>\n"
            "    <item>\n"
            "      <title>Song</title>\n"
            "      <link>https://art.example/song</link>\n"
            "      <author>Ada</author>\n"
            "      <pubDate>Wed, 25 Feb 2026 07:13:20 +0100</pubDate>\n"
            "      <category>ink</category>\n"
            "      <category>paper</category>\n"
            "      <description><![CDATA[<p>a ]]]]><![CDATA[> b</p>]]></description>\n"
            "      <enclosure length=\"2048\" type=\"audio/mpeg\" url=\"https://art.example/-/AUDIAUDIAUDIAUD.mp3" + v +
                "\"></enclosure>\n"
            "      <guid isPermaLink=\"true\">https://art.example/-/SONGSONGSONGSON</guid>\n"
            "    </item>\n"
            "    <item>\n"
            "      <title></title>\n"
            "      <link>https://art.example/-/BAREBAREBAREBAR</link>\n"
            "      <pubDate>Wed, 25 Feb 2026 07:13:20 +0100</pubDate>\n"
            "      <description><![CDATA[]]></description>\n"
            "      <guid isPermaLink=\"true\">https://art.example/-/BAREBAREBAREBAR</guid>\n"
            "    </item>\n"
            "  </channel>\n"
            "</rss>\n");
}

TEST(RSS, BareSiteAndFeedOmitWhatTheyLack) {
  ZoneScope zone("UTC0");
  stor::site::Site site;
  site.URL = "http://localhost:8080";
  stor::feed::Feed feed;
  feed.ID = stor::ID("FEEDFEEDFEEDFEE");
  feed.Mod = kMod;
  feed.Name = "<Empty>";
  feed.Img.Mime = "image/webp";  // a picture without bytes is no picture

  EXPECT_EQ(RSSChannel(site, feed).Marshal(),
            "<rss version=\"2.0\" xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" "
            "xmlns:atom=\"http://www.w3.org/2005/Atom\">\n"
            "  <channel>\n"
            "    <title>&lt;Empty&gt;</title>\n"
            "    <link>http://localhost:8080/-/FEEDFEEDFEEDFEE</link>\n"
            "    <description></description>\n"
            "    <pubDate>Mon, 09 Mar 2026 14:05:09 +0000</pubDate>\n"
            "    <lastBuildDate>Mon, 09 Mar 2026 14:05:09 +0000</lastBuildDate>\n"
            "    <generator>Plinthwick https://plinthwick.example</generator>\n"
            "    <docs>https://www.rssboard.org/rss-specification</docs>\n"
            "    <ttl>3600</ttl>\n"
            "    <atom:link href=\"http://localhost:8080/-/FEEDFEEDFEEDFEE.rss\" rel=\"self\" "
            "type=\"application/rss+xml\"></atom:link>\n"
            "  </channel>\n"
            "</rss>\n");
}

// "XYZ+3:30" lies west of UTC, so 14:05:09 becomes 10:35:09 -0330, which covers a negative offset
// with minutes. The first case pins the zero-padded day.
TEST(RSS, DatesInTheLocalZone) {
  struct Case {
    const char* tz;
    std::int64_t secs;
    const char* want;
  } cases[] = {
      {"UTC0", 0, "Thu, 01 Jan 1970 00:00:00 +0000"},
      {"XYZ-1", 1773065109, "Mon, 09 Mar 2026 15:05:09 +0100"},
      {"XYZ+3:30", 1773065109, "Mon, 09 Mar 2026 10:35:09 -0330"},
      {"UTC0", 1773065109 + 86400 * 6, "Sun, 15 Mar 2026 14:05:09 +0000"},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that each zone is undone before the next case sets its own.
    ZoneScope zone(c.tz);
    EXPECT_EQ(RSSDate(stor::Time::FromUnix(c.secs)), c.want) << c.tz;
    // A time already turned to UTC must still be written in the machine's zone, with the same text
    // as above.
    EXPECT_EQ(RSSDate(stor::Time::FromUnix(c.secs).UTC()), c.want) << c.tz << ", from a UTC time";
  }
}

}  // namespace
}  // namespace render
