/*
 * Turns a page link into a file below the destination. WritePage opens the output, fills in the
 * data common to all pages and picks a renderer by the link's table. The renderer fetches its
 * item, records in Shown what the page shows and runs the theme's template. A caller's html
 * carries the rendered page from one link to the next, so later links skip both fetching and
 * rendering.
 */
#include "render/page.h"

#include <fmt/format.h>

#include "render/filepath.h"
#include "render/output.h"
#include "stor/feed/feed.h"
#include "stor/post/post.h"
#include "stor/tag/tag.h"

namespace render {

namespace {

util::Status AddRefs(const Env& env, const stor::ID& src, Shown& shown) {
  return util::Wrap(shown.AddRefs(env.db, src), "renderer failed to fetch references");
}

// The post with its navigation, which the pass reads once per feed when it
// keeps the feeds' navigation.
util::Result<stor::post::Post> FetchPost(const Env& env, const stor::ID& id) {
  if (env.navs == nullptr) return stor::post::FetchByID(env.db, id);
  auto post = TRY(stor::post::FetchByID(env.db, id, stor::post::WithCtrls::No));
  if (!post.Feed) return post;
  const auto& navs = *TRY(FeedCtrls(env, post.Feed->ID));
  // A post absent from its feed's map keeps the Ctrls it was fetched with.
  if (auto it = navs.find(post.ID); it != navs.end()) post.Ctrls = it->second;
  return post;
}

// d is left pointing at the local post, so the template must run before this returns and d must
// not be rendered again afterwards.
util::Result<std::string> RenderPost(const Env& env, theme::PageData& d, const lnk::Link& l, Shown& shown) {
  auto post = TRY(util::Wrap(FetchPost(env, l.ID()), "renderer failed to fetch post"));
  shown.AddPostPage(post);
  TRY(AddRefs(env, post.ID, shown));
  d.Post = &post;
  return util::Wrap(env.theme.ExecPost(d), fmt::format("could not render page using {} theme", env.theme.Name));
}

util::Result<std::string> RenderFeed(const Env& env, theme::PageData& d, const lnk::Link& l, Shown& shown) {
  auto feed = TRY(util::Wrap(stor::feed::FetchByID(env.db, l.ID()), "renderer failed to fetch feed"));
  auto posts = TRY(util::Wrap(stor::post::FetchByPubFeed(env.db, l.ID()),
                              "renderer failed to fetch published posts for feed"));
  shown.Add(feed.ID);
  shown.Add(feed.Img.ID);
  if (feed.Show) shown.Add(feed.Show->ID);  // the picture it takes from a post when it has none
  for (const auto& p : posts) shown.AddEntry(p);
  TRY(AddRefs(env, feed.ID, shown));
  d.Feed = &feed;
  d.Posts = &posts;
  return util::Wrap(env.theme.ExecFeed(d), fmt::format("could not render feed using {} theme", env.theme.Name));
}

util::Result<std::string> RenderTag(const Env& env, theme::PageData& d, const lnk::Link& l, Shown& shown) {
  auto tag = TRY(util::Wrap(stor::tag::FetchByID(env.db, l.ID()), "renderer failed to fetch tag"));
  auto posts = TRY(util::Wrap(stor::post::FetchByPubTag(env.db, l.ID()),
                              "renderer failed to fetch published posts for tag"));
  shown.Add(tag.ID);
  for (const auto& p : posts) shown.AddEntry(p);
  d.Tag = &tag;
  d.Posts = &posts;
  return util::Wrap(env.theme.ExecTag(d), fmt::format("could not render tag using {} theme", env.theme.Name));
}

}  // namespace

util::Result<const std::map<stor::ID, stor::post::Ctrls>*> FeedCtrls(const Env& env, const stor::ID& feed) {
  auto it = env.navs->find(feed);
  // A failed fetch returns before the emplace, so no empty entry is kept and the feed's next post
  // tries again.
  if (it == env.navs->end()) it = env.navs->emplace(feed, TRY(stor::post::FetchFeedCtrls(env.db, feed))).first;
  return &it->second;
}

util::Status WritePage(const Env& env, const lnk::Link& l) {
  std::optional<std::string> html;
  return WritePage(env, l, html);
}

util::Status WritePage(const Env& env, const lnk::Link& l, std::optional<std::string>& html, Shown* shown) {
  // Opened before rendering, so an unusable path fails early; any later failure drops out, which
  // removes the temporary file and keeps the old page.
  OutputFile out = TRY(OutputFile::Create(FilePath(env.dest, l)));
  // With two links for one post, the first call fills html and shown; the second goes straight to
  // the write and adds nothing to shown.
  if (!html) {
    Shown ignored;
    Shown& s = shown != nullptr ? *shown : ignored;
    theme::PageData d;
    d.Site = &env.site;
    d.Link = &l;
    d.Cache = env.cache;
    d.Menu = env.menu;
    const stor::Table& tbl = l.Table();
    if (tbl == "tag") {
      html = TRY(RenderTag(env, d, l, s));
    } else if (tbl == "feed") {
      html = TRY(RenderFeed(env, d, l, s));
    } else if (tbl == "post") {
      html = TRY(RenderPost(env, d, l, s));
    } else {
      // Sets html to an empty string, since the write below dereferences it.
      html.emplace();
    }
  }
  TRY(out.Write(*html));
  return out.Commit();
}

}  // namespace render
