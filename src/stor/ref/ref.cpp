/*
 * Turns the site links in a post's or feed's Markdown into rows of the `ref` table. Saving goes
 * through one path: the old rows of the source are deleted, its texts are parsed afresh, and what
 * is found is inserted, all in the caller's transaction. Parsing also stands alone and writes
 * nothing.
 */
#include "stor/ref/ref.h"

#include <fmt/format.h>

#include <map>

#include "mark/mark.h"

namespace stor::ref {

namespace {

util::Status Replace(Tx& tx, const stor::ID& src, const stor::Table& tbl,
                     const std::vector<std::string_view>& texts) {
  if (auto r = tx.Exec("DELETE FROM ref WHERE src = ?", {src}); !r) {
    return util::Fail(util::Wrap(r.error(), fmt::format("failed to clear existing {} refs", tbl)));
  }
  // The old rows are already gone here, so after a failure the caller must roll back to keep them.
  auto refs = TRY(Parse(tx, src, tbl, texts));
  for (const Ref& r : refs) {
    auto res = tx.Exec(
        "INSERT INTO ref (src, stbl, typ, dst, dtbl, idx) VALUES (:src, :stbl, :typ, :dst, :dtbl, :idx)",
        {{":src", r.Src},
         {":stbl", r.SrcTbl},
         {":typ", static_cast<std::int64_t>(r.Media)},
         {":dst", r.Dst},
         {":dtbl", r.DstTbl},
         {":idx", r.Idx}});
    if (!res) return util::Fail(util::Wrap(res.error(), "failed to insert ref"));
  }
  return {};
}

}  // namespace

util::Result<std::vector<Ref>> Parse(Queryable& q, const stor::ID& src, const stor::Table& srcTbl,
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
      // Leaving a node is an event too; counting entries alone handles a link once.
      if (ev != CMARK_EVENT_ENTER || sl == nullptr) continue;
      // What a site link shows is not searched for further references.
      cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
      const bool isMedia = sl->kind == mark::SiteLink::Kind::Media;
      const stor::ID dst = isMedia ? sl->Post->ID : sl->Item->ID;
      auto& seen = isMedia ? media : links;
      // Links and media are kept apart but share one counter, which a repeat does not advance:
      // link A, media A, link A, link B get 0, 1, none, 2.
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
  // The maps are ordered by ID, so the order of occurrence has to be restored; no two positions
  // are equal.
  std::sort(out.begin(), out.end(), [](const Ref& a, const Ref& b) { return a.Idx < b.Idx; });
  return out;
}

util::Result<std::vector<stor::ID>> FetchDsts(Queryable& q, const stor::ID& src) {
  const std::string err = fmt::format("fetch refs of {}", src.String());
  // An item both linked and shown has two rows; DISTINCT gives it once.
  auto rows = q.Query("SELECT DISTINCT dst FROM ref WHERE src = ?", {src});
  if (!rows) return util::Fail(util::Wrap(rows.error(), err));
  std::vector<stor::ID> out;
  while (rows->Next()) {
    stor::ID dst;
    if (auto st = rows->Scan(dst); !st) return util::Fail(util::Wrap(st.error(), err));
    out.push_back(std::move(dst));
  }
  if (auto st = rows->Err(); !st) return util::Fail(util::Wrap(st.error(), err));
  return out;
}

util::Status SavePost(Tx& tx, const stor::post::Post& p) {
  // The order of the texts decides the positions: new references in the caption are numbered after
  // the body's.
  return Replace(tx, p.ID, "post", {p.Body, p.Caption, p.Creator, p.Copyright});
}

util::Status SaveFeed(Tx& tx, const stor::feed::Feed& f) { return Replace(tx, f.ID, "feed", {f.Desc}); }

}  // namespace stor::ref
