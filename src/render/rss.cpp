/*
 * Loads the feed, turns each of its posts into an item through the theme's template, and writes
 * the finished document in one go, recording on the way what it displays when the caller passes
 * shown.
 */
#include "render/rss.h"

#include "render/filepath.h"
#include "render/output.h"
#include "render/rssdoc.h"
#include "stor/errors.h"

namespace render {

util::Status WriteRSS(const Env& env, const lnk::Link& l, Shown* shown) {
  auto feed = TRY(util::Wrap(stor::feed::FetchByID(env.db, l.ID()), "rss renderer failed to fetch feed"));
  RSSFeed doc = RSSChannel(env.site, feed);
  // Filled as the work proceeds, so after a failure shown may hold part of the ids.
  if (shown != nullptr) {
    shown->Add(feed.ID);
    shown->Add(feed.Img.ID);
  }

  auto posts = stor::post::FetchByPubFeed(env.db, feed.ID, feed.RSSLim);
  // A feed without posts is no failure: the document is then written with the channel alone.
  if (!posts && !util::Is(posts.error(), stor::ErrNotFound)) {
    return util::Fail(util::Wrap(posts.error(), "rss renderer failed to fetch posts by feed"));
  }
  if (posts) {
    for (const auto& post : *posts) {
      theme::RSSItemData d{&post, &env.site};
      std::string html =
          TRY(util::Wrap(env.theme.ExecRSS(d), "rss render failed to execute rss template"));
      doc.Items.push_back(RSSPostItem(env.site, post, std::move(html)));
      if (shown != nullptr) {
        shown->AddEntry(post);
        for (const auto& t : post.Tags) shown->Add(t.ID);
        TRY(util::Wrap(shown->AddRefs(env.db, post.ID), "rss renderer failed to fetch references"));
      }
    }
  }

  OutputFile out = TRY(OutputFile::Create(FilePath(env.dest, l)));
  TRY(util::Wrap(out.Write(doc.Marshal()), "rss renderer failed to write RSS feed to file"));
  return out.Commit();
}

}  // namespace render
