/*
 * Walks the parsed Markdown of the given texts and turns their site links into Refs, numbered by
 * one counter that runs on across the texts. SaveRefs passes the list to stor::ref::Replace. A
 * text that fails to parse ends the call before Replace, so the stored rows are not touched.
 */
#include "render/refs.h"

#include <algorithm>
#include <map>

#include "mark/mark.h"

namespace render {

using stor::ref::Ref;

util::Result<std::vector<Ref>> Refs(stor::Queryable& q, const stor::ID& src, const stor::Table& srcTbl,
                                    const std::vector<std::string_view>& texts) {
  mark::Converter conv = mark::Default(q, mark::NoCensor::Yes);
  std::map<stor::ID, Ref> links, media;
  std::int64_t next = 0;
  for (std::string_view text : texts) {
    auto doc = TRY(conv.Parse(text));
    cmark_iter* it = cmark_iter_new(doc.get());
    cmark_event_type ev;
    while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
      cmark_node* n = cmark_iter_get_node(it);
      const mark::SiteLink* sl = mark::Converter::LinkOf(n);
      if (ev != CMARK_EVENT_ENTER || sl == nullptr) continue;
      // What a site link shows is not searched for further references.
      cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
      const bool isMedia = sl->kind == mark::SiteLink::Kind::Media;
      const stor::ID dst = isMedia ? sl->Post->ID : sl->Item->ID;
      // Separate maps let one post count both as linked and as shown: link A, media A, link A
      // again and link B get 0, 1, nothing and 2.
      auto& seen = isMedia ? media : links;
      if (seen.contains(dst)) continue;
      seen.emplace(dst, Ref{src, srcTbl, isMedia, dst, isMedia ? stor::Table("post") : sl->Item->Table(), next++});
    }
    cmark_iter_free(it);
  }
  std::vector<Ref> out;
  out.reserve(links.size() + media.size());
  for (auto* m : {&links, &media}) {
    for (auto& [id, r] : *m) out.push_back(std::move(r));
  }
  // The maps iterate by ID, so sorting on Idx brings back the order of occurrence; no two Idx are
  // equal.
  std::sort(out.begin(), out.end(), [](const Ref& a, const Ref& b) { return a.Idx < b.Idx; });
  return out;
}

util::Status SaveRefs(stor::Tx& tx, const stor::post::Post& p) {
  auto refs = TRY(Refs(tx, p.ID, "post", {p.Body, p.Caption, p.Creator, p.Copyright}));
  return stor::ref::Replace(tx, p.ID, "post", refs);
}

util::Status SaveRefs(stor::Tx& tx, const stor::feed::Feed& f) {
  auto refs = TRY(Refs(tx, f.ID, "feed", {f.Desc}));
  return stor::ref::Replace(tx, f.ID, "feed", refs);
}

}  // namespace render
