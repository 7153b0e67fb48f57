// Reading the item view.
#include <fmt/format.h>

#include "stor/errors.h"
#include "stor/item/item.h"
#include "util/cleanup.h"

namespace stor::item {

namespace {

// The order must match the Scan call in ReadRow, which binds by position. Each query whose rows go
// to ReadRow, directly or through ReadAll, takes its column list from here, so a column is added
// or moved in both places together.
constexpr std::string_view kColumns = "tbl, id, link, mod, mime, x, y, logo, name";

// Turns the current row into the record class that its tbl value names. Link, mime and name may be
// NULL in the view, so they are read as optionals and become "" before the kind is chosen.
util::Result<ItemPtr> ReadRow(Scanner& s) {
  std::string tbl;
  stor::ID id;
  std::optional<std::string> link, mime, name;
  stor::Time mod;
  int x = 0, y = 0;
  bool logo = false;
  auto st = s.Scan(tbl, id, link, mod, mime, x, y, logo, name);
  if (!st) {
    // Tested before the general failure so that a caller can tell a missing item from a broken
    // read by checking for ErrNotFound.
    if (util::Is(st.error(), ErrNoRows)) return util::Fail(util::Wrap(ErrNotFound, "item"));
    return util::Fail(util::Wrap(st.error(), "failed scanning item row"));
  }
  std::string l = link.value_or(""), m = mime.value_or(""), n = name.value_or("");
  if (tbl == "av") return std::make_unique<AV>(id, mod, m, x, y);
  if (tbl == "img") return std::make_unique<Img>(id, mod, m, logo, x, y);
  if (tbl == "tag") return std::make_unique<Tag>(id, mod, n);
  if (tbl == "feed") return std::make_unique<Feed>(id, mod, l, n);
  if (tbl == "post") return std::make_unique<Post>(id, mod, l, n);
  if (tbl == "file") return std::make_unique<File>(id, mod, l);
  if (tbl == "track") {
    // The view names a track "<av id>-<lang>-<kind>"; a language may hold
    // hyphens itself (pt-BR), a kind never does.
    size_t first = n.find('-'), last = n.rfind('-');
    // At least two hyphens are needed: with none, find gives npos; with one, both searches stop at
    // the same place.
    if (first == std::string::npos || first == last) {
      return util::Fail(fmt::format("failed scanning item row: malformed track name `{}`", n));
    }
    // Splitting at the outer hyphens keeps those of the language: "ab12-pt-BR-captions" has first
    // = 4 and last = 10, giving "ab12", then five characters from 5, "pt-BR", then "captions".
    return std::make_unique<Track>(id, mod, stor::ID(n.substr(0, first)), n.substr(first + 1, last - first - 1),
                                   n.substr(last + 1));
  }
  // A kind added to the view needs a branch above, since one unknown row makes ReadAll fail for
  // the whole list.
  return util::Fail(fmt::format("item for table `{}` unsupported", tbl));
}

// Expects a successful result: rows is dereferenced unchecked, so callers handle a failed query
// first, with their own message.
util::Result<std::vector<ItemPtr>> ReadAll(util::Result<Rows> rows) {
  std::vector<ItemPtr> out;
  while (rows->Next()) out.push_back(TRY(ReadRow(*rows)));
  // Next also returns false when reading breaks off; without this check a shortened list would
  // pass for a complete one.
  if (auto st = rows->Err(); !st) return util::Fail(util::Wrap(st.error(), "error scanning items"));
  return out;
}

}  // namespace

util::Result<ItemPtr> FetchByID(Queryable& q, const stor::ID& id) {
  Row row = q.QueryRow(fmt::format("SELECT {} FROM item WHERE id = ?", kColumns), {id});
  return util::Wrap(ReadRow(row), fmt::format("item id {}", id.String()));
}

util::Result<std::vector<ItemPtr>> FetchAll(Queryable& q) {
  auto rows = q.Query(fmt::format("SELECT {} FROM item", kColumns));
  if (!rows) return util::Fail(util::Wrap(rows.error(), "fetch all items"));
  return ReadAll(std::move(rows));
}

util::Result<std::vector<ItemPtr>> FetchSince(Queryable& q, const stor::Time& since) {
  // The comparison is in whole seconds and inclusive, so an item modified in the same second as
  // since is returned.
  auto rows = q.Query(fmt::format("SELECT {} FROM item WHERE mod >= ?", kColumns), {since.Unix()});
  if (!rows) return util::Fail(util::Wrap(rows.error(), fmt::format("fetch items modified since {}", since.Unix())));
  return ReadAll(std::move(rows));
}

util::Result<std::vector<ItemPtr>> FetchIn(Queryable& q, const std::set<stor::ID>& ids) {
  if (ids.empty()) return std::vector<ItemPtr>{};
  // One bound JSON array rather than a statement per ID; IDs are base32
  // and need no escaping.
  std::string list = "[";
  for (const auto& id : ids) {
    // A length above 1 means an ID already follows the bracket, so two IDs give ["a","b"] with no
    // stray comma.
    if (list.size() > 1) list += ',';
    list += '"' + id.String() + '"';
  }
  list += ']';
  auto rows = q.Query(fmt::format("SELECT {} FROM item WHERE id IN (SELECT value FROM json_each(?))", kColumns), {list});
  if (!rows) return util::Fail(util::Wrap(rows.error(), fmt::format("fetch {} items by id", ids.size())));
  return ReadAll(std::move(rows));
}

util::Result<std::vector<stor::ID>> StoredWith(Queryable& q, const stor::ID& id) {
  const std::string err = fmt::format("items stored with {}", id.String());
  // The kind of id is not known here, so every branch tries it and those of other tables match
  // nothing. UNION drops duplicates, and the NULL tests keep absent references out of the Scan
  // into a plain ID. The last branch runs the other way, finding pictures that refer to id as
  // their watermark.
  auto rows = q.Query(
      "SELECT img_id FROM post WHERE id = :id AND img_id IS NOT NULL"
      " UNION SELECT av_id FROM post WHERE id = :id AND av_id IS NOT NULL"
      " UNION SELECT t.id FROM track t JOIN post p ON t.av_id = p.av_id WHERE p.id = :id"
      " UNION SELECT img_id FROM feed WHERE id = :id AND img_id IS NOT NULL"
      " UNION SELECT img_id FROM water WHERE id = :id AND img_id IS NOT NULL"
      " UNION SELECT id FROM img WHERE water_id = :id",
      {{":id", id}});
  if (!rows) return util::Fail(util::Wrap(rows.error(), err));
  std::vector<stor::ID> out;
  while (rows->Next()) {
    stor::ID part;
    if (auto st = rows->Scan(part); !st) return util::Fail(util::Wrap(st.error(), err));
    out.push_back(std::move(part));
  }
  if (auto st = rows->Err(); !st) return util::Fail(util::Wrap(st.error(), err));
  return out;
}

util::Result<std::vector<stor::ID>> PostsDue(Queryable& q, std::int64_t from, std::int64_t to) {
  const std::string err = fmt::format("posts due in ({}, {}]", from, to);
  // Open at from and closed at to, so back-to-back ranges report a post once: with pub = 200 it
  // falls in (100, 200], not in (200, 300]. Drafts have a NULL pub, which passes neither
  // comparison.
  auto rows = q.Query("SELECT id FROM post WHERE pub > ? AND pub <= ?", {from, to});
  if (!rows) return util::Fail(util::Wrap(rows.error(), err));
  std::vector<stor::ID> out;
  while (rows->Next()) {
    stor::ID id;
    if (auto st = rows->Scan(id); !st) return util::Fail(util::Wrap(st.error(), err));
    out.push_back(std::move(id));
  }
  if (auto st = rows->Err(); !st) return util::Fail(util::Wrap(st.error(), err));
  return out;
}

util::Result<bool> Exists(Queryable& q, const stor::ID& id) {
  std::int64_t n = 0;
  // count(*) yields a row even when nothing matches, so an unknown ID reads as 0 and a Scan error
  // is a real failure.
  if (auto st = q.QueryRow("SELECT count(*) FROM item WHERE id = ?", {id}).Scan(n); !st) {
    return util::Fail(util::Wrap(st.error(), fmt::format("item id {}", id.String())));
  }
  return n > 0;
}

util::Result<std::vector<ItemPtr>> FetchVisible(Queryable& q) {
  // Publication is judged by the database's clock when the query runs. Images, audio/video and
  // tracks match neither condition and are left out.
  auto rows = q.Query(fmt::format("SELECT {} FROM item WHERE tbl IN ('feed', 'tag', 'file') OR (tbl = 'post' AND id IN "
                                  "(SELECT id FROM post WHERE pub IS NOT NULL AND pub <= unixepoch()))",
                                  kColumns));
  if (!rows) return util::Fail(util::Wrap(rows.error(), "fetch visible items"));
  return ReadAll(std::move(rows));
}

util::Result<std::vector<Feed>> FetchFeeds(Queryable& q) {
  // Reads the feed table itself rather than the view, so the columns follow the Scan below, not
  // kColumns. A NULL link becomes "", the value Paged uses for no owner's path.
  auto rows = q.Query("SELECT id, coalesce(link, ''), mod, name FROM feed");
  if (!rows) return util::Fail(util::Wrap(rows.error(), "fetch all feeds"));
  std::vector<Feed> out;
  while (rows->Next()) {
    Feed f;
    if (auto st = rows->Scan(f.ID, f.Link, f.Mod, f.Name); !st) {
      return util::Fail(util::Wrap(st.error(), "failed scanning feed row"));
    }
    out.push_back(std::move(f));
  }
  if (auto st = rows->Err(); !st) return util::Fail(util::Wrap(st.error(), "error scanning for all feeds"));
  return out;
}

}  // namespace stor::item
