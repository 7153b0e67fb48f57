/*
 * Maps stored records onto the RSS structs, joining the site URL to each path to make absolute
 * addresses; empty values are passed on and left to Marshal, which drops the optional ones.
 */
#include "render/rssdoc.h"

namespace render {

std::string RSSDate(const stor::Time& t) { return t.Local().Format("%a, %d %b %Y %H:%M:%S %z"); }

RSSFeed RSSChannel(const stor::site::Site& site, const stor::feed::Feed& feed) {
  RSSFeed ch;
  ch.Title = feed.Name;
  ch.Link = site.URL + feed.PermaLink()->Path();
  ch.Description = feed.Desc;
  ch.Language = site.Lang;
  ch.Copyright = site.DefaultCopyright;
  ch.ManagingEditor = site.DefaultCreator;
  ch.WebMaster = site.DefaultCreator;
  ch.PubDate = RSSDate(feed.Mod);
  ch.LastBuildDate = ch.PubDate;
  ch.Generator = kRSSGenerator;
  ch.Docs = kRSSDocs;
  ch.TTL = kRSSTTL;
  ch.Self = RSSAtomLink{site.URL + feed.RSS()->Path(), "self", "application/rss+xml"};
  // A size of 0 means no picture, so Image stays unset and Marshal writes no image element.
  if (feed.Img.Size > 0) {
    auto small = feed.Img.Small();
    ch.Image = RSSImage{site.URL + small->String(), feed.Img.Alt, ch.Link, small->Meta().X, small->Meta().Y};
  }
  return ch;
}

RSSItem RSSPostItem(const stor::site::Site& site, const stor::post::Post& post, std::string html) {
  RSSItem it;
  it.Title = post.Name;
  it.Link = site.URL + post.Canonical()->String();
  it.Author = post.Creator;
  // An unset time leaves PubDate empty, and the element is omitted.
  if (post.Pub.IsSet()) it.PubDate = RSSDate(post.Pub.Time);
  for (const auto& tag : post.Tags) it.Category.push_back(tag.Name);
  it.Description = std::move(html);
  if (post.AV.Size > 0) {
    it.Enclosure = RSSEnclosure{post.AV.Size, post.AV.Mime, site.URL + post.AV.FileLink()->String()};
  }
  // Built from the permanent path, while Link uses the canonical one, so the two can differ.
  it.GUID = RSSGuid{site.URL + post.PermaLink()->Path(), "true"};
  return it;
}

}  // namespace render
