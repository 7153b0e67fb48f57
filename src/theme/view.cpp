#include "theme/view.h"

#include <kainjow/mustache.hpp>

#include <array>
#include <string_view>
#include <vector>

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

// How wide style.css lays the cards' pictures out, whatever their own
// size, for the browser to pick a view before the page is laid out: a card
// of a grid is the whole width on a phone and at most 24rem beside others
// (columns of 15rem and more); a list's thumbnail column is 10rem. Other
// pictures show at their announced width or the window's, which media.Img
// says by itself.
const std::string kGridSizes = "sizes:(max-width: 34rem) 100vw, 24rem";
const std::string kListSizes = "sizes:10rem";
// The site logo stands 100 pixels high in the banner.
constexpr std::int64_t kLogoHeight = 100;
// The cards of a page's first rows are loaded at once; the rest when they
// come near the view.
constexpr std::size_t kEagerCards = 4;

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
  if (auto src = funcs::media::ImgSrc(opt::mediaopt::Opts({funcs::img::Normal, funcs::img::Sml, &logo}))) {
    l.set("Src", src->String());
    const auto shown = opt::mediaopt::Opts({kLogoHeight, std::string("height"), &logo});
    auto [w, h] = shown.Dimensions(src->Meta().X, src->Meta().Y);
    l.set("SrcSet", funcs::media::SrcSet(logo, funcs::img::Normal));
    l.set("Sizes", std::to_string(w) + "px");
    l.set("Width", std::to_string(w));
    l.set("Height", std::to_string(h));
  }
  l.set("Alt", logo.Alt);
  return l;
}

// The site menu: the feeds, the one whose page this is marked current, and
// whether this is the home page, which the site title links.
Data MenuView(const PageData& d) {
  Data feeds(Data::type::list);
  if (d.Menu != nullptr) {
    for (const MenuItem& m : *d.Menu) {
      Data f;
      f.set("Name", m.Name);
      f.set("Path", m.Path);
      f.set("Current", d.Feed != nullptr && d.Feed->ID == m.ID);
      feeds.push_back(f);
    }
  }
  Data v;
  v.set("Feeds", feeds);
  v.set("HasFeeds", d.Menu != nullptr && !d.Menu->empty());
  v.set("Home", d.Post != nullptr && d.Post->Canonical()->Path() == "/");
  return v;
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
  root.set("Menu", MenuView(d));
  root.set("Cache", d.Cache);
  return root;
}

// What a post's page and its RSS item both print: media, body and credits.
// The media are shown with the options given, the post last.
Data PostBody(stor::Queryable& db, const Post& p, std::vector<Arg> media) {
  Data v;
  v.set("Canonical", p.Canonical()->String());
  if (p.HasMedia()) {
    media.insert(media.begin(), {funcs::img::Lrg, std::string("nocensor")});
    media.emplace_back(&p);
    SetHTML(v, "Media", funcs::media::Show(media));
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

// How a page lays out its cards: in a grid or a list, with teasers of
// their texts or without.
struct Cards {
  bool list = false;
  bool tease = false;
};

// The face of a card whose post has no picture: the kind of its medium.
Data Face(const Post& p) {
  const Post& shown = !p.HasMedia() && p.Media ? *p.Media : p;
  Data f;
  if (shown.AV.HasAud()) {
    f.set("Kind", std::string("audio"));
    f.set("Glyph", std::string("♫"));
  } else if (shown.AV.HasVid() || shown.HasEmbed()) {
    f.set("Kind", std::string("video"));
    f.set("Glyph", std::string("▶"));
  } else {
    f.set("Kind", std::string("text"));
    f.set("Glyph", std::string("¶"));
  }
  return f;
}

// The card of the n-th post of a feed or tag page.
Data Card(const Post& p, std::size_t n, Cards cards) {
  Data v;
  v.set("Canonical", p.Canonical()->String());
  v.set("Name", p.Name);
  std::vector<Arg> thumb = {std::int64_t{320}, std::string("width"), std::string("thumb"),
                            cards.list ? kListSizes : kGridSizes};
  if (n < kEagerCards) thumb.emplace_back(std::string("eager"));
  thumb.emplace_back(&p);
  funcs::SafeHTML picture = funcs::media::Show(thumb);
  if (picture.html.empty()) {
    v.set("Face", Face(p));
  } else {
    SetHTML(v, "Thumb", std::move(picture));
  }
  SetHTML(v, "Aside", funcs::censor::Aside(p));
  v.set("Attrs", funcs::censor::Attrs(p).attrs);
  if (cards.list) v.set("Pub", PubTime(p));
  if (cards.tease) {
    Data teaser;
    SetText(teaser, "Kind", std::string(MediaKind(p)));
    SetText(teaser, "Text", Tease(p.Body, cards.list ? kListTeaser : kGridTeaser));
    v.set("Teaser", teaser);
  }
  return v;
}

Data CardList(const std::vector<Post>& posts, Cards cards) {
  Data out(Data::type::list);
  for (std::size_t i = 0; i < posts.size(); ++i) out.push_back(Card(posts[i], i, cards));
  return out;
}

}  // namespace

Data PostPage(stor::Queryable& db, const PageData& d) {
  const Post& p = *d.Post;
  // The picture opens in the viewer; it comes first unless it waits
  // hidden behind a censoring notice.
  std::vector<Arg> media = {std::string("zoom")};
  if (!p.IsCensored()) media.emplace_back(std::string("priority"));
  Data post = PostBody(db, p, std::move(media));
  post.set("Name", p.Name);
  SetText(post, "Desc", PostDesc(p, *d.Site));
  SetHTML(post, "Meta", WithCard(funcs::media::Meta(d.Site->URL, opt::mediaopt::Opts({&p}))));
  post.set("PermaPath", p.PermaLink()->Path());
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
  root.set("Post", post);
  return root;
}

Data FeedPage(stor::Queryable& db, const PageData& d) {
  const stor::feed::Feed& f = *d.Feed;
  Data feed;
  feed.set("Name", f.Name);
  SetText(feed, "Tease", Tease(f.Desc.empty() ? d.Site->Desc : f.Desc));
  SetHTML(feed, "Meta", WithCard(funcs::media::Meta(d.Site->URL, opt::mediaopt::Opts({&f}))));
  feed.set("Canonical", f.Canonical()->String());
  feed.set("PermaPath", f.PermaLink()->Path());
  feed.set("RSSPath", f.RSS()->Path());
  SetHTML(feed, "Img", funcs::media::Img(opt::mediaopt::Opts(
                         {std::int64_t{160}, std::string("height"), std::string("eager"), &f})));
  SetHTML(feed, "Desc", SimpleHTML(db, f.Desc));
  feed.set("Disp", f.Disp.String());

  Data root = PageRoot(db, d);
  root.set("Feed", feed);
  root.set("Posts", CardList(*d.Posts, {.list = f.Disp.IsList(), .tease = f.Tease}));
  // A grid uses the width of the window.
  root.set("Wide", f.Disp.IsGrid());
  return root;
}

Data TagPage(stor::Queryable& db, const PageData& d) {
  const stor::tag::Tag& t = *d.Tag;
  Data tag;
  tag.set("Name", t.Name);
  tag.set("PermaLink", t.PermaLink()->String());
  tag.set("PermaPath", t.PermaLink()->Path());
  Data root = PageRoot(db, d);
  root.set("Tag", tag);
  root.set("Posts", CardList(*d.Posts, {}));
  root.set("Wide", true);
  return root;
}

Data NotFoundPage(stor::Queryable& db, const PageData& d) { return PageRoot(db, d); }

Data RSSItem(stor::Queryable& db, const RSSItemData& d) {
  Data site;
  site.set("URL", d.Site->URL);
  Data root;
  root.set("Site", site);
  root.set("Post", PostBody(db, *d.Post, {}));
  return root;
}

}  // namespace theme::view
