/*
 * Decides whether an item may be written under its ID and link. Claim first looks for the ID in
 * other tables, then compares the output path of the item's link with those of the posts, feeds
 * and files already stored. Both checks return a Clash that names the other item, which Claim
 * passes on unchanged, while other failures gain a prefix saying what was being checked.
 */
#include "stor/item/claim.h"

#include <fmt/format.h>

#include <optional>

#include "link/output.h"

namespace stor::item {

namespace {

// An item as a message names it: its kind, its title when it has one, and
// its ID.
std::string Named(std::string_view tbl, const stor::ID& id, const std::optional<std::string>& title) {
  // Tables not listed here keep their own name, so a post titled Hello reads: post "Hello" (<id>).
  static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
      {"img", "image"}, {"av", "audio/video"}, {"track", "text track"}};
  std::string_view kind = tbl;
  for (const auto& [t, word] : kWords) {
    if (t == tbl) kind = word;
  }
  if (title && !title->empty()) return fmt::format("{} \"{}\" ({})", kind, *title, id.String());
  return fmt::format("{} {}", kind, id.String());
}

// True when b lies below a as a folder: "/a" and "/a/b".
bool Below(std::string_view a, std::string_view b) {
  // The size test guards the index that follows. The slash test keeps "/ab" from counting as below
  // "/a", and equal paths are not below each other.
  return b.size() > a.size() && b.starts_with(a) && b[a.size()] == '/';
}

// The item's own table is left out because the item may already be stored there.
util::Status CheckID(Queryable& q, const Item& it) {
  auto rows = TRY(q.Query("SELECT tbl, name FROM item WHERE id = ? AND tbl <> ? LIMIT 1", {it.ID, it.Table()}));
  // No row can mean no clash or a failed query; Err tells them apart.
  if (!rows.Next()) return rows.Err();
  std::string tbl;
  std::optional<std::string> name;
  TRY(rows.Scan(tbl, name));
  return util::Fail(util::Error(util::Code::Clash, fmt::format("id: {}: already the ID of {}", it.ID.String(),
                                                                Named(tbl, it.ID, name))));
}

util::Status CheckPath(Queryable& q, const Item& it) {
  const lnk::LinkPtr mine = it.OwnerLink();
  if (mine == nullptr) return {};
  // Output paths are compared, not link texts, since the file written is what two items must not
  // share.
  const std::string out = lnk::OutputPath(mine->kind(), mine->Path());
  // Files have no name column, so NULL fills its place in the union. The item's own ID is left out
  // so that saving it again does not clash with itself.
  auto rows = TRY(q.Query(
      "SELECT 'post', id, link, name FROM post WHERE link IS NOT NULL AND link <> '' AND id <> ?1 "
      "UNION ALL SELECT 'feed', id, link, name FROM feed WHERE link IS NOT NULL AND link <> '' AND id <> ?1 "
      "UNION ALL SELECT 'file', id, link, NULL FROM file WHERE id <> ?1",
      {it.ID}));
  while (rows.Next()) {
    std::string tbl, link;
    stor::ID id;
    std::optional<std::string> name;
    TRY(rows.Scan(tbl, id, link, name));
    // A temporary item of the right kind lets CheckLink and OwnerLink apply that kind's rules; its
    // time plays no part in the comparison.
    std::unique_ptr<Item> other;
    if (tbl == "post") other = std::make_unique<Post>(id, stor::Time(), link, name.value_or(""));
    else if (tbl == "feed") other = std::make_unique<Feed>(id, stor::Time(), link, name.value_or(""));
    else other = std::make_unique<File>(id, stor::Time(), link);
    if (!other->CheckLink()) continue;  // not published anywhere
    const lnk::LinkPtr theirs = other->OwnerLink();
    const std::string at = lnk::OutputPath(theirs->kind(), theirs->Path());
    const std::string who = Named(tbl, id, tbl == "file" ? std::nullopt : name);
    if (at == out) {
      return util::Fail(util::Error(
          util::Code::Clash, fmt::format("link {} is taken: {} is published there", mine->Path(), who)));
    }
    // Tested both ways: if one item writes a file at /a and the other at /a/b, then a would have
    // to be both a file and a folder.
    if (Below(at, out) || Below(out, at)) {
      return util::Fail(util::Error(util::Code::Clash,
                                    fmt::format("link {} conflicts with {} at {}: one would be written inside the other",
                                                mine->Path(), who, theirs->Path())));
    }
  }
  return rows.Err();
}

}  // namespace

util::Status Claim(Queryable& q, const Item& it) {
  auto fail = [&](const util::Error& err) {
    return util::Wrap(err, fmt::format("failed to check the ID and link of {} {}", it.Table(), it.ID.String()));
  };
  if (auto st = CheckID(q, it); !st) {
    return st.error().code() == util::Code::Clash ? st : util::Fail(fail(st.error()));
  }
  if (auto st = CheckPath(q, it); !st) {
    return st.error().code() == util::Code::Clash ? st : util::Fail(fail(st.error()));
  }
  return {};
}

}  // namespace stor::item
