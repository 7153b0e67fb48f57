/*
 * Builds the trees of values that the templates look up by key, one function per kind of page. The
 * page views attach their own objects to the root that PageRoot makes with the site and the cache
 * value; the RSS item has a smaller root. PostBody serves both the post page and the RSS item, so
 * the two agree on media, text and credits. The pointers in the page data are dereferenced without
 * a test, so the caller must check them first. The database handle is used only to convert
 * Markdown.
 */
#include "theme/view.h"

#include <kainjow/mustache.hpp>

#include <array>
#include <string_view>

#include "funcs/censor/censor.h"
#include "funcs/img/img.h"
#include "funcs/mark/mark.h"
#include "funcs/media/media.h"
#include "funcs/time/time.h"
#include "theme/jsonld.h"
#include "util/log/log.h"

namespace theme::view {
namespace {

namespace km = kainjow::mustache;
using opt::mediaopt::Arg;
using stor::post::Post;

// Teasers in a grid feed are short enough for a tile.
constexpr std::int64_t kGridTeaser = 80;
// Applies to every display other than a grid.
constexpr std::int64_t kListTeaser = 250;

// Sets key only to a text that prints something.
void SetText(Data& obj, const std::string& key, std::string text) {
  if (!text.empty()) obj.set(key, Data(text));
}

void SetHTML(Data& obj, const std::string& key, funcs::SafeHTML html) { SetText(obj, key, std::move(html.html)); }

funcs::SafeHTML Convert(stor::Queryable& db, const std::string& text) {
  std::array<funcs::mark::Arg, 1> args{text};
  return funcs::mark::Convert(db, args);
}

// Without a limit from the caller the Markdown library's own default applies, as for the
// description texts of post and feed pages; feed previews pass theirs.
std::string Tease(const std::string& text, std::int64_t limit = funcs::mark::MarkOpts().Limit) {
  std::array<funcs::mark::Arg, 2> args{limit, text};
  return funcs::mark::Tease(args);
}

// Credits and descriptions: the simple dialect with site links, sanitised.
funcs::SafeHTML SimpleHTML(stor::Queryable& db, const std::string& text) {
  std::array<funcs::mark::Arg, 1> args{text};
  return funcs::mark::Simple(db, args);
}

// The announcement of a post's medium in front of its description.
std::string_view MediaKind(const Post& p) {
  if (p.AV.HasAud()) return "🔈 (audio)";
  if (p.AV.HasVid()) return "🎥 (video)";
  return "";
}

// A post dated in the future is not published yet, so its page shows no date. The clock is read at
// each call, so the answer can change between two renders.
bool IsPublished(const Post& p) { return p.Pub.IsSet() && !p.Pub.Time.After(stor::Time::Now()); }

Data PubTime(const Post& p) {
  Data t;
  t.set("Date", funcs::time::Format(p.Pub.Time, funcs::time::Layout::Date));
  t.set("HumanDate", funcs::time::Format(p.Pub.Time.Local(), funcs::time::Layout::HumanDate));
  return t;
}

// A link to a post or feed by its canonical address, with its name.
Data PageLink(const stor::item::Paged& p) {
  Data l;
  l.set("Link", p.Canonical()->String());
  l.set("Name", p.Name);
  return l;
}

Data SiteLogo(const stor::img::Img& logo) {
  Data l;
  l.set("Favicon", logo.Favicon()->String());
  l.set("Icon192", logo.Icon192()->String());
  l.set("AppleTouchIcon", logo.AppleTouchIcon()->String());
  // ImgSrc may give nothing; Src is then left out, while the icons are set regardless.
  if (auto src = funcs::media::ImgSrc(opt::mediaopt::Opts({funcs::img::Normal, funcs::img::Sml, &logo}))) {
    l.set("Src", src->String());
  }
  l.set("Alt", logo.Alt);
  return l;
}

// A page's sharing metadata with a card for it: media.Meta names one only
// for a page with a picture or a player, and a page without still gets a
// text card.
funcs::SafeHTML WithCard(funcs::SafeHTML meta) {
  // The quotes are part of the search, so a longer property name that merely begins the same way
  // does not count. Text without a card gets one even when it is empty, so the result is never
  // empty.
  if (meta.html.find("\"twitter:card\"") == std::string::npos) {
    meta.html += "<meta property=\"twitter:card\" content=\"summary\">\n";
  }
  return meta;
}

// Everything the skeleton prints of the site.
Data SiteView(stor::Queryable& db, const stor::site::Site& s) {
  Data v;
  v.set("Title", s.Title);
  SetText(v, "SubTitle", s.SubTitle);
  v.set("Lang", s.Lang);
  v.set("URL", s.URL);
  SetHTML(v, "Header", Convert(db, s.Header));
  SetHTML(v, "Footer", Convert(db, s.Footer));
  if (s.HasLogo()) v.set("Logo", SiteLogo(s.Logo));
  // The object is set even when there is no policy text: its presence alone tells the template
  // that rights are reserved, and Policy inside it is an optional detail.
  if (s.Reserve) {
    Data reserve;
    SetText(reserve, "Policy", s.TDMPolicy);
    v.set("Reserve", reserve);
  }
  return v;
}

Data PageRoot(stor::Queryable& db, const PageData& d) {
  Data root;
  root.set("Site", SiteView(db, *d.Site));
  root.set("Cache", d.Cache);
  return root;
}

// What a post's page and its RSS item both print: media, body and credits.
Data PostBody(stor::Queryable& db, const Post& p) {
  Data v;
  v.set("Canonical", p.Canonical()->String());
  if (p.HasMedia()) {
    SetHTML(v, "Media", funcs::media::Show(opt::mediaopt::Opts({funcs::img::Lrg, std::string("nocensor"), &p})));
  }
  SetHTML(v, "Body", Convert(db, p.Body));
  SetHTML(v, "Creator", SimpleHTML(db, p.Creator));
  SetHTML(v, "Copyright", SimpleHTML(db, p.Copyright));
  Data tags(Data::type::list);
  for (const auto& t : p.Tags) {
    Data tag;
    tag.set("Link", t.PermaLink()->String());
    tag.set("Name", t.Name);
    tags.push_back(tag);
  }
  // A section on Tags repeats for each tag, so markup that should appear once around the whole
  // list needs a flag of its own.
  v.set("HasTags", !p.Tags.empty());
  v.set("Tags", tags);
  return v;
}

// The description meta of a post page: its teaser, or the site's
// description for a censored post or an empty teaser.
std::string PostDesc(const Post& p, const stor::site::Site& s) {
  // A censored post's text must not show up in the description, so it is treated like an empty
  // teaser.
  std::string desc = p.IsCensored() ? "" : Tease(p.Body);
  if (desc.empty()) desc = s.Desc;
  // Stops here so that a post with nothing to describe does not get the bare announcement of its
  // medium. With a teaser "Rain", an audio post gives "🔈 (audio) Rain".
  if (desc.empty()) return desc;
  std::string_view kind = MediaKind(p);
  return kind.empty() ? desc : std::string(kind) + " " + desc;
}

Data CtrlsView(const stor::post::Ctrls& c) {
  Data v;
  // The pairs hold addresses, so no post is copied. A neighbour that is absent leaves its key out,
  // and the template can skip that link.
  for (const auto& [key, post] : {std::pair{"First", &c.First}, std::pair{"Prev", &c.Prev},
                                  std::pair{"Next", &c.Next}, std::pair{"Last", &c.Last}}) {
    if (*post) v.set(key, PageLink(**post));
  }
  return v;
}

// One preview of a feed page.
Data FeedEntry(const Post& p, const stor::feed::Feed& f) {
  Data v;
  v.set("Canonical", p.Canonical()->String());
  v.set("Name", p.Name);
  SetHTML(v, "Thumb", funcs::media::Show(opt::mediaopt::Opts(
                          {std::int64_t{160}, std::string("width"), std::string("thumb"), &p})));
  SetHTML(v, "Aside", funcs::censor::Aside(p));
  v.set("Attrs", funcs::censor::Attrs(p).attrs);
  // There is no test for publication as on the post page, because the list handed in holds
  // published posts only.
  if (f.Disp.IsList()) v.set("Pub", PubTime(p));
  // Teaser is set whenever the feed wants teasers, even if Kind and Text both turn out empty and
  // are left out of it.
  if (f.Tease) {
    Data teaser;
    SetText(teaser, "Kind", std::string(MediaKind(p)));
    SetText(teaser, "Text", Tease(p.Body, f.Disp.IsGrid() ? kGridTeaser : kListTeaser));
    v.set("Teaser", teaser);
  }
  return v;
}

}  // namespace

Data PostPage(stor::Queryable& db, const PageData& d) {
  const Post& p = *d.Post;
  // Starts from the part shared with RSS; the keys added below are for the page alone.
  Data post = PostBody(db, p);
  post.set("Name", p.Name);
  SetText(post, "Desc", PostDesc(p, *d.Site));
  SetHTML(post, "Meta", WithCard(funcs::media::Meta(d.Site->URL, opt::mediaopt::Opts({&p}))));
  post.set("PermaPath", p.PermaLink()->Path());
  // Already escaped for a script element, so the template has to print it raw; HTML escaping would
  // turn its quotes into entities and break the JSON.
  post.set("JSONLD", PostJSONLD(*d.Site, p));
  if (p.Feed) {
    Data feed = PageLink(*p.Feed);
    feed.set("RSSPath", p.Feed->RSS()->Path());
    post.set("Feed", feed);
  }
  if (p.Ctrls) post.set("Ctrls", CtrlsView(*p.Ctrls));
  SetHTML(post, "Aside", funcs::censor::Aside(p));
  post.set("Attrs", funcs::censor::Attrs(p).attrs);
  if (IsPublished(p)) post.set("Pub", PubTime(p));

  Data root = PageRoot(db, d);
  // set stores a copy, so post must be complete by now; keys added to it later would not reach the
  // root.
  root.set("Post", post);
  return root;
}

Data FeedPage(stor::Queryable& db, const PageData& d) {
  const stor::feed::Feed& f = *d.Feed;
  Data feed;
  feed.set("Name", f.Name);
  // Falls back to the site's description for the metadata, whereas Desc below shows only the
  // feed's own text and is left out when there is none.
  SetText(feed, "Tease", Tease(f.Desc.empty() ? d.Site->Desc : f.Desc));
  SetHTML(feed, "Meta", WithCard(funcs::media::Meta(d.Site->URL, opt::mediaopt::Opts({&f}))));
  feed.set("Canonical", f.Canonical()->String());
  feed.set("PermaPath", f.PermaLink()->Path());
  feed.set("RSSPath", f.RSS()->Path());
  SetHTML(feed, "Img", funcs::media::Img(opt::mediaopt::Opts({std::int64_t{160}, std::string("height"), &f})));
  SetHTML(feed, "Desc", SimpleHTML(db, f.Desc));
  feed.set("Disp", f.Disp.String());
  Data posts(Data::type::list);
  // Keeps the order of the caller's list. The feed is passed along because its display and teaser
  // settings shape each preview.
  for (const Post& p : *d.Posts) posts.push_back(FeedEntry(p, f));

  Data root = PageRoot(db, d);
  root.set("Feed", feed);
  root.set("Posts", posts);
  return root;
}

Data TagPage(stor::Queryable& db, const PageData& d) {
  const stor::tag::Tag& t = *d.Tag;
  Data tag;
  tag.set("Name", t.Name);
  tag.set("PermaLink", t.PermaLink()->String());
  tag.set("PermaPath", t.PermaLink()->Path());
  Data posts(Data::type::list);
  // A tag page lists names and links only, so no media or teasers are computed for its posts.
  for (const Post& p : *d.Posts) posts.push_back(PageLink(p));

  Data root = PageRoot(db, d);
  root.set("Tag", tag);
  root.set("Posts", posts);
  return root;
}

Data NotFoundPage(stor::Queryable& db, const PageData& d) { return PageRoot(db, d); }

Data RSSItem(stor::Queryable& db, const RSSItemData& d) {
  Data site;
  site.set("URL", d.Site->URL);
  Data root;
  // PageRoot is not used here: an item has no skeleton around it, and converting the site's header
  // and footer for each item would be wasted work.
  root.set("Site", site);
  root.set("Post", PostBody(db, *d.Post));
  return root;
}

}  // namespace theme::view
