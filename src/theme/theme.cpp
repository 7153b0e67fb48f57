/*
 * Turns a theme's files into parsed templates once, then renders pages from them. Loading reads
 * the stylesheet, the script and the skeleton, then composes the skeleton with each page's blocks
 * and parses the result; the RSS body is composed without the skeleton. The first failure ends the
 * load, so a caller gets a complete theme or an error. Each Exec method checks the records its
 * page needs, has the view code build the values and renders them through the matching template.
 */
#include "theme/theme.h"

#include <fmt/format.h>
#include <kainjow/mustache.hpp>

#include "embedded/themes.h"
#include "theme/blocks.h"
#include "theme/tmpl.h"
#include "theme/view.h"

namespace theme {

struct Theme::Impl {
  stor::Queryable* db = nullptr;  // where the Markdown functions look items up
  tmpl::Template post, feed, tag, rss, notfound;
};

namespace {

// The blocks of a theme file, and what may stand outside them.
enum class Outside { Text, Nothing };

util::Result<blocks::File> ReadBlocks(const util::EmbedFS& fs, std::string_view theme, std::string_view file, Outside outside) {
  const std::string path = fmt::format("{}/{}", theme, file);
  std::string_view text = TRY(fs.Open(path));
  // Not wrapped in TRY, because the error from Split names only the block and the path has to be
  // put in front of it.
  auto f = blocks::Split(text);
  if (!f) return util::Fail(util::Wrap(f.error(), path));
  // Page builds its template from the skeleton's outer text alone, so text outside a page's blocks
  // would vanish without a message.
  if (outside == Outside::Nothing && !blocks::IsBlank(f->Rest)) {
    return util::Fail(fmt::format("{}: text outside a block", path));
  }
  return f;
}


// The skeleton's file, once it parses with its default blocks.
util::Result<blocks::File> Skeleton(const util::EmbedFS& fs, std::string_view theme) {
  blocks::File base = TRY(ReadBlocks(fs, theme, "base.mustache", Outside::Text));
  // The parsed result is dropped: this only checks the skeleton, so that a mistake in it is
  // reported as the base template's and not as that of the first page built on it.
  TRY(tmpl::Template::Parse(TRY(blocks::Compose(base.Rest, base.Blocks))));
  return base;
}

// The blocks that several pages share: a post's credits and the card of a
// post in a feed or tag page.
constexpr const char* kShared[] = {"credits.mustache", "card.mustache"};

// The skeleton with the named file's definitions in place of its defaults,
// and the shared blocks at hand.
util::Result<tmpl::Template> Page(const util::EmbedFS& fs, std::string_view theme, const blocks::File& base, std::string_view file) {
  // A copy, since the same base serves every page and one page's definitions must not reach the
  // next.
  blocks::Defs defs = base.Blocks;
  blocks::File page = TRY(ReadBlocks(fs, theme, file, Outside::Nothing));
  for (auto& [name, text] : page.Blocks) {
    auto it = defs.find(name);
    // Checked before the shared blocks are merged in, so a page can replace only what the skeleton
    // itself defines.
    if (it == defs.end()) return util::Fail(fmt::format("{}/{}: the skeleton has no block {}", theme, file, name));
    it->second = std::move(text);
  }
  for (const char* file : kShared) {
    blocks::File shared = TRY(ReadBlocks(fs, theme, file, Outside::Nothing));
    // merge leaves names already in defs alone, so a skeleton or page block wins over a shared one
    // of the same name.
    defs.merge(shared.Blocks);
  }
  return tmpl::Template::Parse(TRY(blocks::Compose(base.Rest, defs)));
}

// The RSS item body: no skeleton, the credits at hand.
util::Result<tmpl::Template> Item(const util::EmbedFS& fs, std::string_view theme) {
  blocks::File body = TRY(ReadBlocks(fs, theme, "rss.mustache", Outside::Text));
  // Compose is given only the credits' blocks, so definitions made here would be lost.
  if (!body.Blocks.empty()) return util::Fail(fmt::format("{}/rss.mustache: defines blocks", theme));
  blocks::File credits = TRY(ReadBlocks(fs, theme, "credits.mustache", Outside::Nothing));
  return tmpl::Template::Parse(TRY(blocks::Compose(body.Rest, credits.Blocks)));
}

std::unexpected<util::Error> Failed(const util::Error& cause, std::string_view theme, std::string_view what) {
  return util::Fail(util::Wrap(cause, fmt::format("failed to load {} theme's {}", theme, what)));
}

}  // namespace

util::Result<Theme> Load(stor::Queryable& db, std::string_view name) {
  return Load(db, embedded::themes(), name);
}

util::Result<Theme> Load(stor::Queryable& db, const util::EmbedFS& fs, std::string_view name) {
  Theme th;
  th.Name = name;
  auto css = fs.Open(fmt::format("{}/style.css", name));
  if (!css) return Failed(css.error(), name, "CSS");
  th.CSS = *css;
  auto js = fs.Open(fmt::format("{}/script.js", name));
  if (!js) return Failed(js.error(), name, "script");
  th.JS = *js;

  auto base = Skeleton(fs, name);
  if (!base) return Failed(base.error(), name, "base template");

  auto impl = std::make_shared<Theme::Impl>();
  impl->db = &db;
  struct Step {
    const char* what;
    const char* page;  // the page file; none for the RSS item body
    // Points into impl, which therefore stays in place until the loop is done.
    tmpl::Template* out;
  };
  const Step steps[] = {
      {"post template", "post.mustache", &impl->post},
      {"feed template", "feed.mustache", &impl->feed},
      {"rss template", nullptr, &impl->rss},
      {"tag template", "tag.mustache", &impl->tag},
      {"404 template", "404.mustache", &impl->notfound},
  };
  for (const Step& s : steps) {
    // A null page selects Item, which takes no skeleton.
    auto t = s.page ? Page(fs, name, *base, s.page) : Item(fs, name);
    if (!t) return Failed(t.error(), name, s.what);
    *s.out = std::move(*t);
  }
  // From here the templates are reachable only as const, and copies of the Theme share them.
  th.impl = std::move(impl);
  return th;
}

util::Result<std::string> Theme::ExecPost(const PageData& d) const {
  // A Theme that did not come from Load has no impl; the view dereferences Post and Site
  // unchecked.
  if (!impl || !d.Post || !d.Site) return util::Fail("post page: no theme, post or site");
  return impl->post.Render(view::PostPage(*impl->db, d), "post");
}

util::Result<std::string> Theme::ExecFeed(const PageData& d) const {
  if (!impl || !d.Feed || !d.Posts || !d.Site) return util::Fail("feed page: no theme, feed, posts or site");
  return impl->feed.Render(view::FeedPage(*impl->db, d), "feed");
}

util::Result<std::string> Theme::ExecTag(const PageData& d) const {
  if (!impl || !d.Tag || !d.Posts || !d.Site) return util::Fail("tag page: no theme, tag, posts or site");
  return impl->tag.Render(view::TagPage(*impl->db, d), "tag");
}

util::Result<std::string> Theme::ExecNotFound(const PageData& d) const {
  // Site is enough, as the menu code tests Menu, Feed and Post for null itself.
  if (!impl || !d.Site) return util::Fail("404 page: no theme or site");
  return impl->notfound.Render(view::NotFoundPage(*impl->db, d), "404");
}

util::Result<std::string> Theme::ExecRSS(const RSSItemData& d) const {
  if (!impl || !d.Post || !d.Site) return util::Fail("rss item: no theme, post or site");
  return impl->rss.Render(view::RSSItem(*impl->db, d), "rss");
}

}  // namespace theme
