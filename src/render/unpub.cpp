/*
 * Gathers the files of every unpublished post, then those of their media that nothing public
 * shows. The post IDs serve twice: they name the files to collect, and they tell which pages in
 * the record do not count as public.
 */
#include "render/unpub.h"

#include "render/filepath.h"
#include "stor/errors.h"
#include "stor/item/item.h"
#include "stor/post/unpub.h"

namespace render {

namespace {

// The files of item, relative to the destination.
void AddFiles(const stor::item::Item& item, std::set<std::string>& out) {
  for (const auto& l : item.Links().Slice()) out.insert(FilePath(".", *l));
}

}  // namespace

util::Result<std::set<std::string>> UnpubFiles(stor::Queryable& db, const Record& record) {
  const stor::post::Unpub unpub = TRY(stor::post::FetchUnpub(db));
  std::set<std::string> out;
  for (const auto& id : unpub.Posts) {
    auto post = stor::item::FetchByID(db, id);
    if (!post && util::Is(post.error(), stor::ErrNotFound)) continue;  // deleted meanwhile
    const stor::item::ItemPtr item = TRY(std::move(post));
    AddFiles(*item, out);
  }
  for (const auto& id : unpub.Media) {
    if (record.SiteShows.contains(id)) continue;
    bool shown = false;
    // One public page is enough to keep a medium out of the result: shown by draft 7 and published
    // post 9, it is skipped because 9 is not in unpub.Posts.
    for (const auto& page : record.Showing({id})) shown = shown || !unpub.Posts.contains(page);
    if (shown) continue;
    auto medium = stor::item::FetchByID(db, id);
    if (!medium && util::Is(medium.error(), stor::ErrNotFound)) continue;
    const stor::item::ItemPtr item = TRY(std::move(medium));
    if (const auto* img = dynamic_cast<const stor::item::Img*>(item.get()); img != nullptr && img->Logo) continue;
    AddFiles(*item, out);
  }
  return out;
}

}  // namespace render
