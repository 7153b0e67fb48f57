/*
 * Reads tags from the table tag and writes them back. Both fetches build on kSelect and pass each
 * row through ReadRow. Save works in the caller's transaction: it validates, claims the ID,
 * inserts a row if the ID is new, then updates.
 */
#include "stor/tag/tag.h"

#include <fmt/format.h>

#include "stor/errors.h"
#include "stor/item/claim.h"
#include "util/strings.h"

namespace stor::tag {

namespace {

constexpr std::string_view kSelect = "SELECT id, ts, mod, name FROM tag";

// Scans in the column order of kSelect, so the two must change together. ErrNoRows goes back
// unwrapped, and FetchByID turns it into ErrNotFound.
util::Result<Tag> ReadRow(Scanner& s) {
  Tag t;
  auto st = s.Scan(t.ID, t.Create, t.Mod, t.Name);
  if (!st) {
    if (util::Is(st.error(), ErrNoRows)) return util::Fail(ErrNoRows);
    return util::Fail(util::Wrap(st.error(), "failed scanning tag row"));
  }
  return t;
}

}  // namespace

util::Result<Tag> FetchByID(Queryable& q, const stor::ID& id) {
  Row row = q.QueryRow(std::string(kSelect) + " WHERE id = ?", {id});
  auto t = ReadRow(row);
  if (!t && util::Is(t.error(), ErrNoRows)) return util::Fail(util::Wrap(ErrNotFound, "id " + id.String()));
  return t;
}

util::Result<std::vector<Tag>> FetchAll(Queryable& q) {
  auto rows = q.Query(std::string(kSelect) + " ORDER BY name");
  if (!rows) return util::Fail(util::Wrap(rows.error(), "list tags"));
  std::vector<Tag> out;
  while (rows->Next()) out.push_back(TRY(ReadRow(*rows)));
  // The loop also ends when reading breaks off; without this check a partial list would pass as
  // complete.
  if (auto st = rows->Err(); !st) return util::Fail(util::Wrap(st.error(), "error scanning tags"));
  return out;
}

FieldVal& Tag::Valid(FieldVal& fv) const {
  if (util::IsBlank(Name)) fv.Add("tag.name", "missing tag name");
  return fv;
}

FieldVal Tag::Valid() const {
  FieldVal fv("tag validation errors:");
  Valid(fv);
  return fv;
}

util::Status Tag::Save(Tx& tx) {
  util::log::Debug("save tag", {LogGrp()});
  if (FieldVal fv = Valid(); fv.Fail()) return util::Fail(fv.AsError());
  // Comes before the insert, so an ID held by another item stops the save with no tag row written.
  TRY(item::Claim(tx, *this));
  bool is_new = TRY(util::Wrap(IsNew(tx), "tag"));
  if (is_new) {
    auto res = tx.Exec("INSERT INTO tag (id, name) VALUES (?, ?)", {ID, Name});
    if (!res) return util::Fail(util::Wrap(res.error(), "tag: failed to create new"));
  }
  auto res = tx.Exec("UPDATE tag SET name = :name WHERE id = :id", {{":name", Name}, {":id", ID}});
  if (!res) return util::Fail(util::Wrap(res.error(), "failed to save tag"));
  return {};
}

util::log::Attr Tag::LogGrp() const { return util::log::Group("tag", LogAttrs()); }

}  // namespace stor::tag
