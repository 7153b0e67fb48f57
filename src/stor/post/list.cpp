#include "stor/post/list.h"

#include <fmt/format.h>

namespace stor::post {

util::Result<State> StateFromStr(std::string_view s) {
  if (s.empty()) return State::Any;
  if (s == "draft") return State::Draft;
  if (s == "scheduled") return State::Scheduled;
  if (s == "published") return State::Published;
  return util::Fail(fmt::format("unknown post state: {}", s));
}

std::string_view StateStr(State s) {
  switch (s) {
    case State::Draft: return "draft";
    case State::Scheduled: return "scheduled";
    case State::Published: return "published";
    case State::Any: break;
  }
  return "";
}

namespace {

// The name's part as a LIKE pattern that matches it literally.
std::string LikePattern(std::string_view part) {
  std::string out = "%";
  for (char c : part) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

}  // namespace

util::Result<ListPage> FetchPage(Queryable& q, const ListFilter& filter, std::int64_t limit, std::int64_t offset) {
  // The conditions and their arguments, built together; the texts the
  // arguments refer to live in this frame.
  std::string where = "1";
  std::vector<Arg> args;
  args.reserve(5);  // every condition's and the page's: no growing on the way
  const std::string pattern = LikePattern(filter.name);
  if (!filter.name.empty()) {
    where += " AND name LIKE ? ESCAPE '\\'";
    args.emplace_back(pattern);
  }
  if (filter.feed.IsSet()) {
    where += " AND feed_id = ?";
    args.emplace_back(filter.feed.ID);
  } else if (filter.no_feed) {
    where += " AND feed_id IS NULL";
  }
  if (filter.tag.IsSet()) {
    where += " AND id IN (SELECT post_id FROM post_tag WHERE tag_id = ?)";
    args.emplace_back(filter.tag.ID);
  }
  switch (filter.state) {
    case State::Draft: where += " AND pub IS NULL"; break;
    case State::Scheduled: where += " AND pub > unixepoch()"; break;
    case State::Published: where += " AND pub <= unixepoch()"; break;
    case State::Any: break;
  }

  ListPage page;
  {
    Row row = q.QueryRow(fmt::format("SELECT count(*) FROM post WHERE {}", where), args);
    if (auto st = row.Scan(page.total); !st) return util::Fail(util::Wrap(st.error(), "count posts"));
  }
  std::vector<Arg> paged = args;
  paged.emplace_back(limit > 0 ? limit : -1);
  paged.emplace_back(limit > 0 && offset > 0 ? offset : 0);
  // The view's order, made total by the ID so that pages never overlap.
  auto rows = q.Query(
      fmt::format("SELECT id FROM post WHERE {} ORDER BY coalesce(pub, ts) DESC, id LIMIT ? OFFSET ?", where), paged);
  if (!rows) return util::Fail(util::Wrap(rows.error(), "list posts"));
  std::vector<stor::ID> ids;
  while (rows->Next()) {
    stor::ID id;
    if (auto st = rows->Scan(id); !st) return util::Fail(util::Wrap(st.error(), "list posts"));
    ids.push_back(id);
  }
  if (auto st = rows->Err(); !st) return util::Fail(util::Wrap(st.error(), "list posts"));
  page.posts = TRY(FetchByIDs(q, ids));
  return page;
}

}  // namespace stor::post
