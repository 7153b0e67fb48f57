#include "stor/post/post.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <deque>
#include <iterator>
#include <map>
#include <tuple>

#include "stor/errors.h"
#include "stor/item/claim.h"
#include "stor/track/tracks.h"

namespace stor::post {

namespace {

using nlohmann::json;

// A row of vpost as scanned: the post, and the columns that are turned into
// its fields after the scan.
struct PostRow {
  Post p;
  std::optional<std::string> tracks, feed, tags;  // JSON texts
  NullID show;                                    // the post whose media this one shows
  int typ = 0;                                    // EmbedType
  int ratio = 0;                                  // opt::embed::Aspect
};

// One column of vpost and the member of PostRow it is scanned into.
template <class Target>
struct Col {
  std::string_view name;
  Target target;  // PostRow& -> the member
};

// Every column a post is read from, in order: the select list and the scan
// targets both come from here.
constexpr auto kCols = std::tuple{
    Col{"id", [](PostRow& r) -> auto& { return r.p.ID; }},
    Col{"ts", [](PostRow& r) -> auto& { return r.p.Create; }},
    Col{"mod", [](PostRow& r) -> auto& { return r.p.Mod; }},
    Col{"pub", [](PostRow& r) -> auto& { return r.p.Pub; }},
    Col{"link", [](PostRow& r) -> auto& { return r.p.Link; }},
    Col{"name", [](PostRow& r) -> auto& { return r.p.Name; }},
    Col{"body", [](PostRow& r) -> auto& { return r.p.Body; }},
    Col{"caption", [](PostRow& r) -> auto& { return r.p.Caption; }},
    Col{"creator", [](PostRow& r) -> auto& { return r.p.Creator; }},
    Col{"copyright", [](PostRow& r) -> auto& { return r.p.Copyright; }},
    Col{"rating", [](PostRow& r) -> auto& { return r.p.Rating; }},
    Col{"cw", [](PostRow& r) -> auto& { return r.p.CW; }},
    Col{"av_id", [](PostRow& r) -> auto& { return r.p.AV.ID; }},
    Col{"av_ts", [](PostRow& r) -> auto& { return r.p.AV.Create; }},
    Col{"av_mod", [](PostRow& r) -> auto& { return r.p.AV.Mod; }},
    Col{"av_size", [](PostRow& r) -> auto& { return r.p.AV.Size; }},
    Col{"av_mime", [](PostRow& r) -> auto& { return r.p.AV.Mime; }},
    Col{"av_x", [](PostRow& r) -> auto& { return r.p.AV.X; }},
    Col{"av_y", [](PostRow& r) -> auto& { return r.p.AV.Y; }},
    Col{"tracks", [](PostRow& r) -> auto& { return r.tracks; }},
    Col{"img_id", [](PostRow& r) -> auto& { return r.p.Img.ID; }},
    Col{"img_ts", [](PostRow& r) -> auto& { return r.p.Img.Create; }},
    Col{"img_mod", [](PostRow& r) -> auto& { return r.p.Img.Mod; }},
    Col{"img_size", [](PostRow& r) -> auto& { return r.p.Img.Size; }},
    Col{"img_mime", [](PostRow& r) -> auto& { return r.p.Img.Mime; }},
    Col{"img_alt", [](PostRow& r) -> auto& { return r.p.Img.Alt; }},
    Col{"img_x", [](PostRow& r) -> auto& { return r.p.Img.X; }},
    Col{"img_y", [](PostRow& r) -> auto& { return r.p.Img.Y; }},
    Col{"img_logo", [](PostRow& r) -> auto& { return r.p.Img.Logo; }},
    Col{"thumb_var", [](PostRow& r) -> auto& { return r.p.Img.ThumbVar; }},
    Col{"water_id", [](PostRow& r) -> auto& { return r.p.Img.WaterID; }},
    Col{"water_incl", [](PostRow& r) -> auto& { return r.p.Img.WaterIncl; }},
    Col{"water_conf", [](PostRow& r) -> auto& { return r.p.Img.WaterConf; }},
    Col{"embed_key", [](PostRow& r) -> auto& { return r.p.EmbedKey; }},
    Col{"embed_typ", [](PostRow& r) -> auto& { return r.typ; }},
    Col{"embed_ratio", [](PostRow& r) -> auto& { return r.ratio; }},
    Col{"show_id", [](PostRow& r) -> auto& { return r.show; }},
    Col{"feed", [](PostRow& r) -> auto& { return r.feed; }},
    Col{"tags", [](PostRow& r) -> auto& { return r.tags; }},
};

// "id, ts, mod, ...": the select list of kCols.
const std::string& Columns() {
  static const std::string list = std::apply(
      [](const auto&... col) {
        std::string out;
        ((out += out.empty() ? "" : ", ", out += col.name), ...);
        return out;
      },
      kCols);
  return list;
}

util::Status ScanPostRow(Scanner& s, PostRow& r) {
  return std::apply([&](const auto&... col) { return s.Scan(col.target(r)...); }, kCols);
}

// How deep shown media is followed: a post showing a post that shows a
// post... A cycle ends at the first post already on the way.
constexpr int kMaxMediaDepth = 8;

std::string TextOr(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// A post reference of the feed list or navigation: {"id","mod","link","name"}.
item::Post PostRef(const json& j) {
  item::Post p;
  p.ID = stor::ID(TextOr(j, "id"));
  if (auto it = j.find("mod"); it != j.end() && it->is_number_integer()) p.Mod = stor::Time::FromUnix(it->get<std::int64_t>());
  p.Link = TextOr(j, "link");
  p.Name = TextOr(j, "name");
  return p;
}

util::Result<json> ParseJSON(const std::string& text) {
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    return util::Fail(e.what());
  }
}

// The navigation of every published post of a feed whose controls show:
// one row per post with its id and its Ctrls as JSON. Both the navigation
// of one post and that of a whole feed read this one window, so they agree
// on the order of posts published in the same second.
constexpr std::string_view kCtrlsSQL = R"sql(
    SELECT id, json_object('first', json(first), 'last', json(last), 'prev', json(prev), 'next', json(next))
    FROM (
      SELECT id,
             first_value(obj) OVER w AS first,
             last_value(obj) OVER w AS last,
             lag(obj) OVER w AS prev,
             lead(obj) OVER w AS next
      FROM (
        SELECT p.id AS id, coalesce(p.pub, p.ts) AS t,
               json_object('id', p.id, 'mod', p.mod, 'link', coalesce(p.link, ''), 'name', p.name) AS obj
        FROM post p JOIN feed f ON f.id = p.feed_id
        WHERE p.feed_id = ? AND p.pub IS NOT NULL AND p.pub <= unixepoch() AND f.ctrls = 1
      )
      WINDOW w AS (ORDER BY t, id ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING)
    ))sql";

// The same posts in the same order (publication time, then id, so that
// posts published in the same second have one order everywhere), for
// pairing up in code.
constexpr std::string_view kFeedOrderSQL = R"sql(
    SELECT p.id, p.mod, coalesce(p.link, ''), coalesce(p.name, '')
    FROM post p JOIN feed f ON f.id = p.feed_id
    WHERE p.feed_id = ? AND p.pub IS NOT NULL AND p.pub <= unixepoch() AND f.ctrls = 1
    ORDER BY coalesce(p.pub, p.ts), p.id)sql";

util::Result<post::Ctrls> ReadCtrls(const std::string& text) {
  auto j = ParseJSON(text);
  if (!j) return util::Fail(util::Wrap(j.error(), "fetch post ctrls: error parsing JSON"));
  post::Ctrls c;
  for (auto [key, slot] : {std::pair{"first", &c.First}, std::pair{"last", &c.Last}, std::pair{"prev", &c.Prev},
                           std::pair{"next", &c.Next}}) {
    if (auto it = j->find(key); it != j->end() && it->is_object()) *slot = PostRef(*it);
  }
  return c;
}

util::Result<std::optional<post::Ctrls>> FetchCtrls(Queryable& q, const stor::ID& feed, const stor::ID& id) {
  static const std::string kSQL = std::string(kCtrlsSQL) + "\n    WHERE id = ?";
  stor::ID got;
  std::string text;
  auto st = q.QueryRow(kSQL, {feed, id}).Scan(got, text);
  if (!st) {
    if (util::Is(st.error(), ErrNoRows)) return std::optional<post::Ctrls>();
    return util::Fail(util::Wrap(st.error(), "fetch post ctrls: could not scan"));
  }
  return std::optional<post::Ctrls>(TRY(ReadCtrls(text)));
}

util::Result<Post> FetchOne(Queryable& q, const stor::ID& id, std::vector<stor::ID>& chain,
                           WithCtrls ctrls = WithCtrls::Yes);

util::Result<Post> ReadRow(Queryable& q, Scanner& s, std::vector<stor::ID>& chain) {
  PostRow row;
  if (auto st = ScanPostRow(s, row); !st) {
    if (util::Is(st.error(), ErrNoRows)) return util::Fail(util::Wrap(ErrNotFound, "post"));
    return util::Fail(util::Wrap(st.error(), "failed scanning post row"));
  }
  Post& p = row.p;
  p.EmbedTyp = static_cast<EmbedType>(row.typ);
  p.EmbedRatio = static_cast<opt::embed::Aspect>(row.ratio);

  if (row.show.IsSet() && !p.HasMedia() && chain.size() < kMaxMediaDepth &&
      std::find(chain.begin(), chain.end(), row.show.ID) == chain.end()) {
    auto media = FetchOne(q, row.show.ID, chain);
    if (!media) return util::Fail(util::Wrap(media.error(), "scanning post media"));
    p.Media = std::make_shared<const Post>(std::move(*media));
  }
  if (row.tracks) {
    auto t = track::FromJSON(*row.tracks);
    if (!t) return util::Fail(util::Wrap(t.error(), "scanning post tracks"));
    p.AV.Tracks = std::move(*t);
  }
  if (row.feed) {
    auto j = ParseJSON(*row.feed);
    if (!j) return util::Fail(util::Wrap(j.error(), "scanning post feed: error parsing JSON"));
    item::Post ref = PostRef(*j);
    p.Feed = item::Feed(ref.ID, ref.Mod, ref.Link, ref.Name);
  }
  if (row.tags) {
    auto j = ParseJSON(*row.tags);
    if (!j || !j->is_array()) {
      return util::Fail(util::Wrap(j ? util::Error("not an array") : j.error(), "scanning post tags: error parsing JSON"));
    }
    for (const auto& t : *j) {
      tag::Tag tg;
      item::Post ref = PostRef(t);
      tg.ID = ref.ID;
      tg.Mod = ref.Mod;
      tg.Name = ref.Name;
      p.Tags.push_back(std::move(tg));
    }
  }
  return std::move(row.p);
}

util::Result<Post> FetchOne(Queryable& q, const stor::ID& id, std::vector<stor::ID>& chain, WithCtrls ctrls) {
  chain.push_back(id);
  Row row = q.QueryRow(fmt::format("SELECT {} FROM vpost WHERE id = ?", Columns()), {id});
  auto p = ReadRow(q, row, chain);
  chain.pop_back();
  if (!p) return util::Fail(util::Wrap(p.error(), fmt::format("id {}", id.String())));
  if (p->Feed && ctrls == WithCtrls::Yes) p->Ctrls = TRY(FetchCtrls(q, p->Feed->ID, p->ID));
  return p;
}

// The selections below name posts by `p.id IN (...)`: vpost groups by id,
// so SQLite filters on id before it joins a post's picture, sound and tags.
// A filter on any other column (or a join) is applied only after the whole
// view is built, which reads every picture row of the site, and picture rows
// hold the master's bytes before the columns the view wants.
util::Result<std::vector<Post>> FetchRows(Queryable& q, const std::string& tail, Args args,
                                          const std::string& query_err, const std::string& read_err) {
  auto rows = q.Query(fmt::format("SELECT {} {}", Columns(), tail), args);
  if (!rows) return util::Fail(util::Wrap(rows.error(), query_err));
  // Gathered in a deque, then moved once into a vector of the right size:
  // a post is about 1.5 KB, and a growing vector moved a 1,000-post feed's
  // posts twice over into fresh memory, a tenth of a publishing pass.
  std::deque<Post> read;
  while (rows->Next()) {
    std::vector<stor::ID> chain;
    auto p = ReadRow(q, *rows, chain);
    if (!p) return util::Fail(util::Wrap(p.error(), read_err));
    read.push_back(std::move(*p));
  }
  if (auto st = rows->Err(); !st) return util::Fail(util::Wrap(st.error(), "error scanning posts"));
  std::vector<Post> out;
  out.reserve(read.size());
  std::move(read.begin(), read.end(), std::back_inserter(out));
  return out;
}

util::Result<std::vector<Post>> FetchRows(Queryable& q, const std::string& tail, std::initializer_list<Arg> args,
                                          const std::string& query_err, const std::string& read_err) {
  return FetchRows(q, tail, Args(args.begin(), args.size()), query_err, read_err);
}

// The posts whose IDs choose gives, in the view's order. The IDs are read
// first and bound one by one: SQLite looks a list of values up in the
// view's index of posts, where for the rows of a subquery it scans every
// post of the site (five times as long for a feed's RSS, twice for its
// page). A list longer than SQLite binds at once is left to the subquery.
util::Result<std::vector<Post>> FetchChosen(Queryable& q, std::string_view choose, std::initializer_list<Arg> args,
                                            const std::string& query_err, const std::string& read_err) {
  constexpr size_t kMaxBound = 30'000;
  std::vector<Arg> ids;
  {
    auto rows = q.Query(choose, args);
    if (!rows) return util::Fail(util::Wrap(rows.error(), query_err));
    while (rows->Next()) {
      stor::ID id;
      if (auto st = rows->Scan(id); !st) return util::Fail(util::Wrap(st.error(), query_err));
      ids.emplace_back(std::move(id));
    }
    if (auto st = rows->Err(); !st) return util::Fail(util::Wrap(st.error(), query_err));
  }
  if (ids.empty()) return std::vector<Post>{};
  if (ids.size() > kMaxBound) {
    return FetchRows(q, fmt::format("FROM vpost p WHERE p.id IN ({})", choose), args, query_err, read_err);
  }
  std::string marks = "?";
  for (size_t i = 1; i < ids.size(); ++i) marks += ",?";
  return FetchRows(q, fmt::format("FROM vpost p WHERE p.id IN ({})", marks), Args(ids), query_err, read_err);
}

}  // namespace

util::Result<Post> FetchByID(Queryable& q, const stor::ID& id, WithCtrls ctrls) {
  std::vector<stor::ID> chain;
  return FetchOne(q, id, chain, ctrls);
}

util::Result<std::map<stor::ID, post::Ctrls>> FetchFeedCtrls(Queryable& q, const stor::ID& feed) {
  // What kCtrlsSQL gives post by post, for the whole feed: the posts are
  // read once in order and paired up here, without the window query's JSON,
  // which cost a publishing pass more than the feed page itself.
  auto rows = q.Query(kFeedOrderSQL, {feed});
  if (!rows) return util::Fail(util::Wrap(rows.error(), "fetch feed ctrls: could not query"));
  std::vector<item::Post> order;
  while (rows->Next()) {
    item::Post p;
    std::int64_t mod = 0;
    if (auto st = rows->Scan(p.ID, mod, p.Link, p.Name); !st) {
      return util::Fail(util::Wrap(st.error(), "fetch post ctrls: could not scan"));
    }
    p.Mod = stor::Time::FromUnix(mod);
    order.push_back(std::move(p));
  }
  if (auto st = rows->Err(); !st) return util::Fail(util::Wrap(st.error(), "fetch post ctrls: could not scan"));
  std::map<stor::ID, post::Ctrls> out;
  for (size_t i = 0; i < order.size(); ++i) {
    post::Ctrls c{.First = order.front(), .Last = order.back(), .Prev = std::nullopt, .Next = std::nullopt};
    if (i > 0) c.Prev = order[i - 1];
    if (i + 1 < order.size()) c.Next = order[i + 1];
    out.emplace(order[i].ID, std::move(c));
  }
  return out;
}

util::Result<std::vector<Post>> FetchByFeed(Queryable& q, const stor::ID& feed) {
  return FetchRows(q, "FROM vpost p WHERE p.id IN (SELECT id FROM post WHERE feed_id = ?)", {feed},
                   fmt::format("feed id {}: failed to scan posts by feed", feed.String()),
                   fmt::format("feed id {}", feed.String()));
}

util::Result<std::vector<Post>> FetchByPubFeed(Queryable& q, const stor::ID& feed, std::int64_t limit,
                                               std::int64_t offset) {
  // A negative LIMIT is no limit; an offset counts only under a limit.
  const std::int64_t bound = limit > 0 ? limit : -1;
  const std::int64_t skip = limit > 0 && offset > 0 ? offset : 0;
  // The posts are chosen, and limited, before the view is read: the view
  // builds every row it is given before it sorts them.
  return FetchChosen(q,
                     "SELECT id FROM post WHERE feed_id = ? AND pub IS NOT NULL AND pub <= unixepoch() "
                     "ORDER BY pub DESC LIMIT ? OFFSET ?",
                     {feed, bound, skip}, fmt::format("feed id {}: failed to scan posts by published feed", feed.String()),
                     fmt::format("feed id {}", feed.String()));
}

util::Result<std::vector<Post>> FetchByTag(Queryable& q, const stor::ID& tag) {
  return FetchRows(q, "FROM vpost p WHERE p.id IN (SELECT post_id FROM post_tag WHERE tag_id = ?)", {tag},
                   fmt::format("tag `{}`: failed to scan posts by tag", tag.String()),
                   fmt::format("tag `{}`", tag.String()));
}

util::Result<std::vector<Post>> FetchByPubTag(Queryable& q, const stor::ID& tag) {
  return FetchChosen(q,
                     "SELECT post_id FROM post_tag JOIN post ON post.id = post_tag.post_id WHERE tag_id = ? "
                     "AND pub IS NOT NULL AND pub <= unixepoch()",
                     {tag}, fmt::format("tag `{}`: failed to scan published posts by tag", tag.String()),
                     fmt::format("tag `{}`", tag.String()));
}

util::Result<std::vector<Post>> FetchList(Queryable& q) {
  return FetchRows(q, "FROM vpost", {}, "list posts: failed to scan pages", "list");
}

util::Result<std::vector<Post>> FetchByIDs(Queryable& q, const std::vector<stor::ID>& ids) {
  std::string list = "[";
  for (const auto& id : ids) list += (list.size() > 1 ? ",\"" : "\"") + id.String() + "\"";
  list += "]";
  auto found = TRY(FetchRows(q, "FROM vpost p WHERE p.id IN (SELECT value FROM json_each(?))", {list},
                             "list posts by ID: failed to scan posts", "list by ID"));
  std::map<stor::ID, Post*> by_id;
  for (auto& p : found) by_id[p.ID] = &p;
  std::vector<Post> out;
  out.reserve(found.size());
  for (const auto& id : ids) {
    if (auto it = by_id.find(id); it != by_id.end()) out.push_back(std::move(*it->second));
  }
  return out;
}

util::Status Post::MediaInput(util::Context& ctx, std::string_view mime, util::Reader& r) {
  if (mime.rfind("image/", 0) == 0) return Img.ImgInput(ctx, mime, r);
  return AV.AVInput(ctx, mime, r);
}

FieldVal& Post::Valid(FieldVal& fv) const {
  if (auto st = CheckLink(); !st) fv.Ins("post.link", st.error());
  Img.Valid(fv);
  Embed::Valid(fv);
  return fv;
}

FieldVal Post::Valid() const {
  FieldVal fv("post validation errors:");
  Valid(fv);
  return fv;
}

util::Status Post::Save(Tx& tx) {
  util::log::Debug("save post", {LogGrp()});
  if (FieldVal fv = Valid(); fv.Fail()) return util::Fail(fv.AsError());
  TRY(item::Claim(tx, *this));
  bool is_new = TRY(util::Wrap(IsNew(tx), "post"));
  if (is_new) {
    auto res = tx.Exec("INSERT INTO post (id, name) VALUES (?, ?)", {ID, Name});
    if (!res) return util::Fail(util::Wrap(res.error(), "post: failed to create new"));
  }
  auto text = [](const std::string& s) { return s.empty() ? Arg(nullptr) : Arg(s); };
  // The picture's published files carry the post's creator, rights and
  // address, so a change of those is the picture's too; any other save of
  // the post leaves the picture's row, and its files, as they are.
  if (Img.ID.IsSet()) {
    auto marked = tx.Exec(
        "UPDATE img SET mod = unixepoch() WHERE id = :img_id AND EXISTS (SELECT 1 FROM post WHERE id = :id AND "
        "(link IS NOT :link OR creator IS NOT :creator OR copyright IS NOT :copyright))",
        {{":img_id", Img.ID}, {":id", ID}, {":link", text(Link)}, {":creator", text(Creator)},
         {":copyright", text(Copyright)}});
    if (!marked) return util::Fail(util::Wrap(marked.error(), "failed to save post"));
  }
  const std::string embed = EmbedJSON();
  auto res = tx.Exec(
      "UPDATE post SET pub = :pub, link = :link, name = :name, body = :body, caption = :caption, "
      "creator = :creator, copyright = :copyright, rating = :rating, cw = :cw, img_id = :img_id, av_id = :av_id, "
      "feed_id = :feed_id, embed = jsonb(:embed) WHERE id = :id",
      {{":pub", Pub},
       {":link", text(Link)},
       {":name", Name},
       {":body", text(Body)},
       {":caption", text(Caption)},
       {":creator", text(Creator)},
       {":copyright", text(Copyright)},
       {":rating", Rating},
       {":cw", text(CW)},
       {":img_id", Img.ID.IsSet() ? Arg(Img.ID) : Arg(nullptr)},
       {":av_id", AV.ID.IsSet() ? Arg(AV.ID) : Arg(nullptr)},
       {":feed_id", Feed && Feed->ID.IsSet() ? Arg(Feed->ID) : Arg(nullptr)},
       {":embed", embed},
       {":id", ID}});
  if (!res) return util::Fail(util::Wrap(res.error(), "failed to save post"));
  TRY(Img.Save(tx));
  TRY(AV.Save(tx));

  if (auto del = tx.Exec("DELETE FROM post_tag WHERE post_id = ?", {ID}); !del) {
    return util::Fail(util::Wrap(del.error(), "failed to delete post tags"));
  }
  for (const auto& t : Tags) {
    auto ins = tx.Exec("INSERT INTO post_tag (post_id, tag_id) VALUES (?, ?)", {ID, t.ID});
    if (!ins) return util::Fail(util::Wrap(ins.error(), "failed to associate tag to post"));
  }
  return {};
}

util::log::Attr Post::LogGrp() const {
  auto attrs = LogAttrs(12);
  attrs.emplace_back("rating", Rating.String());
  attrs.emplace_back("cw", CW);
  attrs.emplace_back("caption", Caption);
  attrs.emplace_back("creator", Creator);
  attrs.emplace_back("copyright", Copyright);
  if (Pub.IsSet()) attrs.emplace_back("pub", Pub.Time);
  if (Media) attrs.emplace_back("media", Media->ID);
  if (Img.Size > 0) attrs.push_back(Img.LogGrp());
  if (AV.Size > 0) attrs.push_back(AV.LogGrp());
  if (HasEmbed()) attrs.push_back(Embed::LogGrp());
  if (Feed) attrs.emplace_back("feed", Feed->Name);
  if (!Tags.empty()) {
    std::string names;
    for (const auto& t : Tags) names += (names.empty() ? "" : ", ") + t.Name;
    attrs.emplace_back("tags", names);
  }
  return util::log::Group("post", std::move(attrs));
}

}  // namespace stor::post
