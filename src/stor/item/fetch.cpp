// Reading the item view.
#include <fmt/format.h>

#include "stor/errors.h"
#include "stor/item/item.h"
#include "util/cleanup.h"

namespace stor::item {

namespace {

// ReadRow scans by position, so this order and its Scan call must change together.
constexpr std::string_view kColumns = "tbl, id, link, mod, mime, x, y, logo, name";

// Turns one row of the view into the item class its tbl names. It serves single rows and lists
// alike; ErrNoRows can come from a single-row query and becomes ErrNotFound.
util::Result<ItemPtr> ReadRow(Scanner& s) {
  std::string tbl;
  stor::ID id;
  std::optional<std::string> link, mime, name;
  stor::Time mod;
  int x = 0, y = 0;
  bool logo = false;
  auto st = s.Scan(tbl, id, link, mod, mime, x, y, logo, name);
  if (!st) {
    if (util::Is(st.error(), ErrNoRows)) return util::Fail(util::Wrap(ErrNotFound, "item"));
    return util::Fail(util::Wrap(st.error(), "failed scanning item row"));
  }
  // The view may hold NULL in these columns; the item classes take empty text instead.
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
    // At least two different hyphens are needed to cut out three parts; with one, first and last
    // are the same position.
    if (first == std::string::npos || first == last) {
      return util::Fail(fmt::format("failed scanning item row: malformed track name `{}`", n));
    }
    // An ID has no hyphen, so the first one ends it and the last one starts the kind. With a
    // 15-character ID followed by "-pt-BR-" and a kind, first is 15 and last is 21, so the
    // language is the 5 characters from 16.
    return std::make_unique<Track>(id, mod, stor::ID(n.substr(0, first)), n.substr(first + 1, last - first - 1),
                                   n.substr(last + 1));
  }
  return util::Fail(fmt::format("item for table `{}` unsupported", tbl));
}

// The callers must have checked that rows holds a value, as it is used here without a test. One
// unreadable row fails the whole list.
util::Result<std::vector<ItemPtr>> ReadAll(util::Result<Rows> rows) {
  std::vector<ItemPtr> out;
  while (rows->Next()) out.push_back(TRY(ReadRow(*rows)));
  // Next also returns false when reading breaks off, so without this check a cut-off list would
  // pass as complete.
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

// The bound is inclusive and in whole seconds, so an item modified in the same second as since is
// returned.
util::Result<std::vector<ItemPtr>> FetchSince(Queryable& q, const stor::Time& since) {
  auto rows = q.Query(fmt::format("SELECT {} FROM item WHERE mod >= ?", kColumns), {since.Unix()});
  if (!rows) return util::Fail(util::Wrap(rows.error(), fmt::format("fetch items modified since {}", since.Unix())));
  return ReadAll(std::move(rows));
}

// A post counts once its pub time has been reached; one with NULL there is left out. Images,
// audio, video and tracks are not returned.
util::Result<std::vector<ItemPtr>> FetchVisible(Queryable& q) {
  auto rows = q.Query(fmt::format("SELECT {} FROM item WHERE tbl IN ('feed', 'tag', 'file') OR (tbl = 'post' AND id IN "
                                  "(SELECT id FROM post WHERE pub IS NOT NULL AND pub <= unixepoch()))",
                                  kColumns));
  if (!rows) return util::Fail(util::Wrap(rows.error(), "fetch visible items"));
  return ReadAll(std::move(rows));
}

// Reads the feed table itself and not the view, and gives Feed values instead of item pointers.
// The link may be NULL, hence the coalesce.
util::Result<std::vector<Feed>> FetchFeeds(Queryable& q) {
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
