/*
 * Checks the tracks of one medium as a set and brings the `track` table in line with it. Save
 * validates, reads the stored IDs, and sorts the tracks into those to delete, insert and update.
 * It runs in the caller's transaction and stops at the first failure with earlier statements
 * already executed, so the caller must roll back to undo them. The order of the list is not
 * stored.
 */
#include "stor/track/tracks.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "stor/errors.h"
#include "util/cleanup.h"
#include "util/compids.h"
#include "util/defer.h"
#include "util/langtag.h"

namespace stor::track {

namespace {

bool IsKind(std::string_view kind) { return std::find(kKinds.begin(), kKinds.end(), kind) != kKinds.end(); }

// The IDs of the stored tracks of the media avID.
util::Result<std::vector<stor::ID>> StoredIDs(stor::Tx& tx, const stor::ID& avID) {
  auto rows = tx.Query("SELECT id FROM track WHERE av_id = ?", {avID});
  if (!rows) {
    return util::Fail(util::Wrap(rows.error(), fmt::format("av id {}: failed to scan track IDs", avID.String())));
  }
  // Closes the rows on every way out, including the early returns. A failed close is only logged,
  // and the IDs are still returned.
  util::Defer close([&] { util::LogErr([&] { return rows->Close(); }, "failed to close track rows for track IDs"); });
  std::vector<stor::ID> ids;
  while (rows->Next()) {
    stor::ID id;
    if (auto st = rows->Scan(id); !st) return util::Fail(util::Wrap(st.error(), "failed scanning track id"));
    ids.push_back(std::move(id));
  }
  if (auto st = rows->Err(); !st) return util::Fail(util::Wrap(st.error(), "error scanning tracks id"));
  return ids;
}

}  // namespace

// Adds to the violations handed in, if any, so a caller can gather several checks in one report.
// Faults of single tracks are noted in the loop; the two rules about the whole list are judged
// after it and reported once each. An empty list passes.
stor::FieldVal Tracks::Valid(std::optional<stor::FieldVal> given) const {
  stor::FieldVal fv = given ? std::move(*given) : stor::FieldVal("media track validation errors:");
  int defaults = 0;
  bool duplicate = false;
  std::unordered_set<std::string> seen;
  for (const Track& t : *this) {
    // The canonical form serves only as a test; the tag is stored as written.
    if (auto canon = util::CanonLangTag(t.Lang); !canon) {
      fv.Ins("track.lang", util::Wrap(canon.error(), fmt::format("`{}` is not BCP47 format (e.g. en, en-US, es, es-419)", t.Lang)));
    }
    if (!t.AVID.IsSet()) {
      fv.Add("track.post_id", fmt::format("track {}-{} has no audio/video ID set", t.Kind, t.Lang));
    }
    if (!IsKind(t.Kind)) {
      fv.Add("track.kind", fmt::format("track kind `{}` invalid; must be one of: captions, capters, descriptions, "
                                       "metadata, subtitles",
                                       t.Kind));
    }
    if (t.Default) ++defaults;
    // insert reports false when the key is already there: two tracks "captions" and "en" both give
    // "captionsen". No valid kind begins with another, so joining without a separator keeps valid
    // kinds apart.
    if (!seen.insert(t.Kind + t.Lang).second) duplicate = true;
  }
  if (defaults > 1) fv.Add("track.default", "media can only have one default track");
  if (duplicate) fv.Add("track.kind", "media track must have unique kind and language");
  return fv;
}

// The list is the complete wanted state: a stored track of avID that is absent from it is deleted,
// and an empty list removes them all. avID selects the stored rows to compare, while the rows
// written take each track's own AVID.
util::Status Tracks::Save(stor::Tx& tx, const stor::ID& avID) const {
  if (stor::FieldVal fv = Valid(); fv.Fail()) return util::Fail(fv.AsError());

  std::vector<stor::ID> stored = TRY(StoredIDs(tx, avID));
  std::vector<const Track*> set;
  for (const Track& t : *this) set.push_back(&t);
  // With A and B stored and B and C in the list, A is an orphan, C unmatched and B matched. The
  // pointers refer to this list's own elements, which stay put during the call.
  auto split = util::CompIDs(set, stored, [](const Track* t) -> const stor::ID& { return t->ID; });

  // Deleting comes first, so a new track can take over the kind and language of a removed one
  // without both rows existing at once.
  for (const stor::ID& id : split.orphans) {
    if (auto res = tx.Exec("DELETE FROM track WHERE id=?", {id}); !res) {
      return util::Fail(util::Wrap(res.error(), "error deleting track"));
    }
  }
  for (const Track* t : split.unmatched) {
    // A new row needs its text, which must have come from Input or Data beforehand.
    if (!t->data_ || t->data_->empty()) return util::Fail(util::Wrap(stor::ErrMissingInput, "track create"));
    auto res = tx.Exec(
        "INSERT INTO track (av_id, data, def, kind, lang, label, id) "
        "VALUES (:av_id, :data, :def, :kind, :lang, :label, :id)",
        {{":av_id", t->AVID}, {":data", stor::BlobRef{*t->data_}}, {":def", t->Default}, {":kind", t->Kind},
         {":lang", t->Lang}, {":label", t->Label}, {":id", t->ID}});
    if (!res) return util::Fail(util::Wrap(res.error(), "error creating new track"));
  }
  for (const Track* t : split.matched) {
    auto res = tx.Exec(
        "UPDATE track SET av_id = :av_id, def = :def, kind = :kind, lang = :lang, label = :label WHERE id = :id",
        {{":av_id", t->AVID}, {":def", t->Default}, {":kind", t->Kind}, {":lang", t->Lang}, {":label", t->Label},
         {":id", t->ID}});
    if (!res) return util::Fail(util::Wrap(res.error(), "error updating track info"));
    // A track without loaded text keeps what is stored, so settings such as label or default can
    // be changed without reading the text first.
    if (!t->data_) continue;
    res = tx.Exec("UPDATE track SET data = :data WHERE id = :id", {{":data", stor::BlobRef{*t->data_}}, {":id", t->ID}});
    if (!res) return util::Fail(util::Wrap(res.error(), "error updating track "));
  }
  return {};
}

bool Tracks::Less(size_t i, size_t j) const { return (*this)[i].Title() < (*this)[j].Title(); }

void Tracks::Swap(size_t i, size_t j) { std::swap((*this)[i], (*this)[j]); }

// Orders by title as Less does. Tracks with equal titles may end up in either order, since
// std::sort is not stable.
void Tracks::Sort() {
  std::sort(begin(), end(), [](const Track& a, const Track& b) { return a.Title() < b.Title(); });
}

}  // namespace stor::track
